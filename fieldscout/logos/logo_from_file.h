// The logo-from-file dialog ("logofromfile.dlg"): the user picks a PDF or picture, pages through
// it in the editor's document preview, and draws a crop frame over the page; on OK the dialog
// gives the page and the frame in page space, which is drawn at the logo resolution and added.
#pragma once

#include "core/ui_event_handler.h"
#include "logos/crop_frame.h"
#include "logos/logo_add.h"

namespace fieldscout {

class FieldScoutPlugin;
class LogoFromFileDialog;
class LogoList;

// The mouse on the preview: a press on a handle or inside the frame drags it.
class LogoPreviewControl : public UiEventHandler {
 public:
  explicit LogoPreviewControl(LogoFromFileDialog* dialog) : dialog_(dialog) {}
  void Detach() { dialog_ = nullptr; }

 protected:
  LONG OnEvent(IWindow* window, UiEventRecord* record, IWindowEvent* event) override;

 private:
  LogoFromFileDialog* dialog_;  // the dialog owns this control
  int drag_ = kCropNothing;
  CropRect start_{};
  float startX_ = 0, startY_ = 0;  // page units
};

class LogoFromFileDialog : public UiEventHandler {
 public:
  explicit LogoFromFileDialog(FieldScoutPlugin& plugin);

  // 1 after OK (then page() and cropRect() hold the choice), 2 otherwise.
  LONG RunLogoFromFileDialog(IWindow* owner);
  IPdfPage* page() const { return resultPage_.get(); }
  // x0, y0, x1, y1 in the page's user space.
  const double* cropRect() const { return cropRect_; }

  // What the preview control and the painter use.
  bool frameShown() const { return shown_; }
  const CropRect& frame() const { return frame_; }
  const CropRect& pictureBounds() const { return bounds_; }
  IDocumentPreview* preview() const { return preview_.get(); }
  IPdfDocument* document() const { return document_.get(); }
  // The frame's page units to the preview window's pixels (identity-free: false without a page).
  bool PageMatrix(double matrix[6]) const;
  int WindowDpi() const;
  // Stores a frame, repainting the old and the new one with their handles.
  void SetCropFrame(const CropRect& frame);
  void PaintFrame(IDrawContext* dc);
  // The file dialog, then the chosen file opened for preview.
  void ChooseLogoFile();
  IInteractionServices* interaction() const;

 protected:
  ~LogoFromFileDialog() override;
  LONG OnEvent(IWindow* window, UiEventRecord* record, IWindowEvent* event) override;
  void OnInit() override;
  void HookL(LONG value) override { Layout(); (void)value; }

 private:
  void Layout();
  void ResetPreview(const std::u16string& tip);
  void PageChanged();
  void ResetFrame();
  void EnableOk();
  HRESULT TakeResult();
  IWindow* Child(const char16_t* id) const;

  FieldScoutPlugin& plugin_;
  vl::ComPtr<IUnknown> pluginRef_;
  double cropRect_[4] = {0, 0, 0, 0};
  vl::ComPtr<IPdfPage> resultPage_;
  vl::ComPtr<IPdfDocument> document_;
  vl::ComPtr<IDocumentPreview> preview_;
  vl::ComPtr<IPreviewControl> navigator_;
  vl::ComPtr<IPreviewNavigator> group_;
  vl::ComPtr<IPreviewView> view_;
  vl::ComPtr<IWindow> previewWindow_;
  LONG pageIndex_ = 0;
  CropRect frame_{};
  bool shown_ = false;
  CropFrameStyle style_;
  CropRect bounds_{};
  vl::ComPtr<LogoPreviewControl> mouse_;
  vl::ComPtr<IPreviewPainter> painter_;
};

// Opens a file item through the editor's "op.openDoc": document is closed and dropped first when it
// holds one. The run's HRESULT (S_FALSE when the editor has no such operation); E_INVALIDARG without
// an item.
HRESULT OpenPreviewDocument(IHostApplication* app, IUnknown* item, vl::ComPtr<IPdfDocument>& document);

// The logo-from-file dialog, then the chosen page area drawn and added: S_OK when the dialog was
// confirmed and the area drawn (the add reports its own failures), S_FALSE otherwise.
HRESULT AddLogoFromFile(FieldScoutPlugin& plugin, LogoList& list, IWindow* owner, const LogoNamePrompt& prompt);

}  // namespace fieldscout
