// GridPressDialog: the modal table settings dialog with its live preview. It edits a copy of
// the table settings; every change restarts a 300 ms timer, after which the controls are applied
// and one page of the text is rendered on a preview thread and shown beside the column list.
#pragma once

#include "com/object.h"
#include "editor/sdk/sdk.h"
#include "editor/sdk/ui_controls.h"
#include "editor/sdk/ui_preview.h"
#include "editor/sdk/ui_window.h"
#include "gridpress/column_width_list.h"
#include "gridpress/preview.h"

#include <map>
#include <memory>
#include <string>

namespace gridpress {

class GridPressPlugin;
class TableSettings;

constexpr LONG kDialogOk = 1;
constexpr LONG kDialogCancel = 2;
constexpr ULONG_PTR kPreviewTimer = 0x435450;
constexpr LONG kPreviewDelay = 300;
constexpr ULONG kDialogStyle = 0x86C80000;

inline constexpr char16_t kDialogName[] = u"GridPressSettingsDlg";
inline constexpr char16_t kDialogRoot[] = u"GridPressDialogRoot";

// The dialog layout (resource 101) byte for byte; its length, 0 when the resource is missing.
size_t LoadDialogLayout(std::string& layout);

// GridPress's handler base: the editor's events turned into hooks, then OnEvent.
class GridPressDialogBase : public vl::ComObject<IWindowEventHandler, IChangeListener> {
 public:
  GridPressDialogBase() = default;

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetWindow(IWindow** window) override;
  LONG STDMETHODCALLTYPE Reserved8() override { return 0; }
  LONG STDMETHODCALLTYPE HandleEvent(IWindow* window, IWindowEvent* event) override;
  LONG STDMETHODCALLTYPE Reserved10() override { return 0; }

 protected:
  ~GridPressDialogBase() override = default;
  void* QueryExtra(REFIID iid) override {
    return IsEqualIID(iid, __uuidof(IDispatch)) ? static_cast<IDispatch*>(static_cast<IWindowEventHandler*>(this))
                                                : nullptr;
  }
  virtual LONG OnEvent(IWindow* window, UiEventRecord* record, IWindowEvent* event) = 0;
  virtual HRESULT OnInit() { return S_OK; }
  // Called when the window goes away (detach), before the window is forgotten.
  virtual void OnDetach() {}
  void Attach(IWindow* window);

  IWindow* window_ = nullptr;              // borrowed while attached
  IControlContainer* container_ = nullptr;  // while attached; held by containerRef_
  // The editor may hand out the container as an object of its own, so the handler holds it.
  vl::ComPtr<IControlContainer> containerRef_;
  uint32_t flags_ = 1;
};

class GridPressDialog final : public GridPressDialogBase, private ColumnListOwner {
 public:
  explicit GridPressDialog(GridPressPlugin* plugin);

  // The dialog's settings tree from the defaults, filled from the options; the settings copy
  // loaded from it (without widths).
  void SetOptions(IValueNode* options);
  void SetPreviewText(const WCHAR* text, size_t length);
  // The tree OK saved into; null before SetOptions.
  IValueTree* settingsTree() const { return tree_.get(); }
  TableSettings& settings() { return *settings_; }
  // The document the preview control shows (null before the first preview).
  vl::ComPtr<IPdfDocument> previewDocument() const { return previewDocument_; }
  // The render the preview thread runs and how that thread starts (tests put ones that they
  // control).
  void SetPreviewRender(PreviewRender render, PreviewThreadStart start = StartPreviewThread);
  int previewsStarted() const { return previewsStarted_; }
  // The column list's in-place number editor (kept from its first edit) and how many were made.
  INumberField* numberEditor() const { return cellEditor_.get(); }
  int numberEditorsMade() const { return numberEditorsMade_; }

  HRESULT STDMETHODCALLTYPE OnChanged(IUnknown* sender) override;

  HRESULT Apply(bool final);
  void JoinPreview();

 protected:
  ~GridPressDialog() override;
  void OnFinalRelease() override;
  LONG OnEvent(IWindow* window, UiEventRecord* record, IWindowEvent* event) override;
  HRESULT OnInit() override;
  void OnDetach() override;

 private:
  class ListProvider;
  friend class ListProvider;

  // The editor's id of a control, looked up once by name; 0 when the layout lacks it.
  EditorAtom IdOf(const char16_t* name);
  template <class I>
  vl::ComPtr<I> Control(const char16_t* name);
  vl::ComPtr<IWindow> ControlWindow(const char16_t* name);
  bool Checked(const char16_t* name);
  std::u16string EditText(const char16_t* name);
  void SetEditChar(const char16_t* name, WCHAR c);
  void RestartTimer();
  HRESULT StartPreview();
  HRESULT OnNotify(const UiNotification& note);
  LONG OnPreviewDone(HRESULT result);
  void OnEditChanged();
  void OnAutoDetect();
  void OnFont();
  void OnOk();
  void OnUnitsChanged();
  bool OnTabKey();
  void OnClose();
  void BindNumberFields(LONG unit, bool withValues);
  WCHAR DetectedDelimiter();
  double PageHeight() const;
  double PageWidth() const;

  // ColumnListOwner
  TableSettings& ListSettings() override { return *settings_; }
  HRESULT UnitInfo(LONG unit, std::u16string& name, double& factor) override;
  std::u16string TextByKey(const char16_t* key) override;
  bool HasListControl() override;
  bool RedrawList() override;
  void SetWidthHeader(const std::u16string& text) override;
  void RestartPreviewTimer() override;
  bool PlaceNumberEditor(int row, int column, double value, LONG unit, bool share) override;
  double NumberEditorValue() override;
  void ShowHint(int row, int column, const std::u16string& text) override;
  void HideHint() override;

  struct Applying;

  GridPressPlugin* plugin_;  // counted
  vl::ComPtr<IValueTree> tree_;
  vl::ComPtr<IInteractionServices> interaction_;
  vl::ComPtr<IPageSizeControl> pageSize_;
  vl::ComPtr<IUnitsControl> units_;
  TableSettings* settings_;  // counted; the settings copy
  std::u16string previewText_;
  vl::ComPtr<IDocumentPreview> preview_;
  vl::ComPtr<IPdfDocument> previewDocument_;
  vl::ComPtr<INumberField> left_, right_, top_, bottom_, padding_;
  vl::ComPtr<INumberField> cellEditor_;
  IWindow* editCell_ = nullptr;  // the cell of the edit that is starting
  LONG unit_ = 0;
  int applying_ = 0;
  int previewsStarted_ = 0;
  int numberEditorsMade_ = 0;
  std::unique_ptr<ColumnWidthList> columns_;
  vl::ComPtr<ListProvider> provider_;
  std::map<std::u16string, EditorAtom> ids_;
  PreviewRunner runner_;
};

// Runs the dialog of `handler` from the layout (loaded into the cache on first use) as a modal
// dialog of the interaction services; its end code (1 OK, 2 Cancel), 0 when it could not run.
LONG RunDialogFromResource(IInteractionServices* interaction, LPCWSTR name, std::string& layoutCache, IWindow* owner,
                           IWindowEventHandler* handler);

// The settings dialog over a copy of the options: OK leaves the confirmed settings tree.
LONG RunSettingsDialog(GridPressPlugin* plugin, IValueNode* options, std::u16string_view previewText,
                       std::string& layoutCache, IValueTree** confirmed);

}  // namespace gridpress
