// CaptureImageDialog: the modal "captureimage.dlg" that shows a camera's live picture with the
// detected document outline, takes a still, lets the user correct the corners, rectifies the
// picture and hands it over; and the "cmd.takephoto" command that runs it.
#pragma once

#include "editor/sdk/capture.h"
#include "core/ui_event_handler.h"
#include "edges/picture_container.h"
#include "pixelsift/pixelsift.h"

#include <string>
#include <vector>

namespace fieldscout {

class FieldScoutPlugin;

// Timer ids of the dialog ('UFTT' the live frame tick, 'UHTT' its companion).
inline constexpr ULONG_PTR kLiveFrameTimer = 0x55465454;
inline constexpr ULONG_PTR kLiveCompanionTimer = 0x55485454;

class CaptureImageDialog : public UiEventHandler {
 public:
  CaptureImageDialog(IWindow* owner, FieldScoutPlugin* plugin, ICaptureSink* sink);

  // Each non-null text replaces the stored one.
  void SetCaptureTexts(LPCWSTR description, LPCWSTR caption);
  void SetImageFilter(ICaptureImageFilter* filter) { filter_ = vl::ComPtr<ICaptureImageFilter>(filter); }
  // The end code: 1 OK, 8 closed, 2 when the dialog could not be shown.
  LONG RunCaptureDialog();
  // Moves the accepted picture out (null when none).
  vl::ComPtr<IHostBitmap> TakeResult() { return std::move(result_); }

  // The eight bottom controls and the dialog's bottom move up by d (down when negative).
  void ShiftCaptureControls(LONG d);

  PictureContainerControl* container() const { return container_.get(); }
  const std::vector<std::u16string>& cameraNames() const { return cameraNames_; }
  LONG gap() const { return gap_; }

 protected:
  ~CaptureImageDialog() override;
  LONG OnEvent(IWindow* window, UiEventRecord* record, IWindowEvent* event) override;
  void OnInit() override;
  void OnDetachFirst() override { StopTimers(); }

 private:
  void EnumerateCameras();
  void CaptureLayout();
  void SetCaptureMode(bool live);
  void OpenSelectedCamera();
  void LiveTick();
  void TakePhoto();
  void AcceptCapture();
  void StopTimers();
  void Confirm();
  vl::ComPtr<IPixelSiftInstance> Root();
  EditorAtom Atom(const char16_t* id) const;
  void Show(const char16_t* id, bool show);
  void Enable(const char16_t* id, bool enable);
  vl::ComPtr<IWindow> Control(const char16_t* id);
  int Dpi() const;

  vl::ComPtr<IHostBitmap> result_;
  vl::ComPtr<ICaptureImageFilter> filter_;
  vl::ComPtr<ICaptureSink> sink_;
  std::u16string caption_;
  std::u16string description_;
  vl::ComPtr<IWindow> owner_;
  vl::ComPtr<IUnknown> pluginRef_;
  FieldScoutPlugin* plugin_;
  std::vector<std::u16string> cameraNames_;
  vl::ComPtr<PictureContainerControl> container_;
  vl::ComPtr<IWindow> containerWindow_;
  LONG gap_ = 4;
  vl::ComPtr<ICamera> camera_;
};

// Runs the capture dialog for the plug-in's own command: S_OK after the dialog; the failure of
// loading PixelSift (reported to the user); S_FALSE when PixelSift gave no root object.
HRESULT RunTakePhotoCommand(FieldScoutPlugin& plugin);

}  // namespace fieldscout
