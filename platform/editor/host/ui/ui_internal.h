// The headless UI manager's model: windows from dialog layouts, control state, clock, scripts.
#pragma once

#include "editor/host/host_internal.h"
#include "editor/host/views/draw_context.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace vl::editor::ui {

enum class Kind {
  Dialog,
  Group,
  Tabs,
  Tab,
  Label,
  Button,
  CheckBox,
  ComboBox,
  Edit,
  NumberField,
  Units,
  PageSize,
  PageRange,
  ColorPicker,
  List,
  Preview,
  Placeholder,
  Custom,  // a plug-in's child control, named by its class
  Cell,  // the window over a list cell that an in-place editor takes
  Navigator,  // a preview's page navigator
  Toolbar,    // a toolbar strip at the top of a frame, or a toolbar it holds
};

class Window;

// One button of a toolbar: a command (with the menu it drops down), a separator, or a toolbar it
// holds.
struct ToolbarEntry {
  enum Kind { kCommand, kSeparator, kToolbar } kind = kCommand;
  EditorAtom id = 0;
  ComPtr<ICommandHandler> handler;
  ComPtr<IMenu> menu;
  ComPtr<Window> toolbar;
};

class Manager;

struct ComboItem {
  std::u16string text, data;
  bool checked = false;
};

struct ListColumn {
  std::u16string header;
  LONG width = 0;
};

// One window or control. Only the UI thread touches a window's state; PostMessage goes through the
// manager's queue.
class Window : public ComObject<IWindow> {
 public:
  Window(std::shared_ptr<Manager> manager, Kind kind, std::u16string name);

  // IWindow
  HRESULT STDMETHODCALLTYPE GetId(EditorAtom* id) override;
  HRESULT STDMETHODCALLTYPE GetHandle(HWND* handle) override;
  HRESULT STDMETHODCALLTYPE GetNativeWindow(HWND* handle) override;
  HRESULT STDMETHODCALLTYPE GetRootWindow(IWindow** root) override;
  HRESULT STDMETHODCALLTYPE GetParent(IWindow** parent) override;
  HRESULT STDMETHODCALLTYPE RunModal(LONG flags, LONG* result) override;
  HRESULT STDMETHODCALLTYPE EndDialog(LONG code) override;
  HRESULT STDMETHODCALLTYPE Destroy() override;
  HRESULT STDMETHODCALLTYPE GetClientRect(UiRect* rect) override;
  HRESULT STDMETHODCALLTYPE GetWindowRect(UiRect* rect) override;
  HRESULT STDMETHODCALLTYPE SetWindowRect(const UiRect* rect) override;
  HRESULT STDMETHODCALLTYPE SetRect(const UiRect* rect, LONG flags) override;
  HRESULT STDMETHODCALLTYPE GetDpi(LONG* dpi) override;
  HRESULT STDMETHODCALLTYPE SetText(LPCWSTR text) override;
  HRESULT STDMETHODCALLTYPE GetText(BSTR* text) override;
  HRESULT STDMETHODCALLTYPE Show(LONG command, LONG reserved) override;
  HRESULT STDMETHODCALLTYPE IsVisible() override;
  HRESULT STDMETHODCALLTYPE Enable(LONG enable) override;
  HRESULT STDMETHODCALLTYPE IsEnabled() override;
  HRESULT STDMETHODCALLTYPE SetStyle(ULONG mask, ULONG value) override;
  HRESULT STDMETHODCALLTYPE SetExtendedStyle(ULONG value) override;
  HRESULT STDMETHODCALLTYPE SetEventHandler(IWindowEventHandler* handler, IWindowEventHandler* reserved) override;
  HRESULT STDMETHODCALLTYPE AddEventHandler(IWindowEventHandler* handler) override;
  HRESULT STDMETHODCALLTYPE QueryControl(REFIID iid, LONG flags, void** control) override;
  HRESULT STDMETHODCALLTYPE SetTimer(ULONG_PTR id, LONG ms, LONG flags) override;
  HRESULT STDMETHODCALLTYPE KillTimer(ULONG_PTR id) override;
  HRESULT STDMETHODCALLTYPE PostMessage(UINT message, ULONG_PTR first, LONG_PTR second) override;
  HRESULT STDMETHODCALLTYPE CaptureMouse() override;
  HRESULT STDMETHODCALLTYPE ReleaseMouse() override;
  HRESULT STDMETHODCALLTYPE HasMouseCapture() override;
  HRESULT STDMETHODCALLTYPE InvalidateRect(const UiRect* rect, LONG erase) override;
  HRESULT STDMETHODCALLTYPE GetSystemMetric(LONG metric, LONG* value) override;
  HRESULT STDMETHODCALLTYPE HasFocus() override;
  HRESULT STDMETHODCALLTYPE SetFocus(LONG reserved) override;

  // The model.
  Kind kind;
  std::u16string name;
  EditorAtom id = 0;
  std::u16string text;
  UiRect rect{};
  bool visible = true, enabled = true;
  Window* parent = nullptr;  // null for a dialog and once destroyed
  std::vector<ComPtr<Window>> children;
  // Lists: the number editors put on their cells (over a cell, not among the children).
  std::vector<ComPtr<Window>> cellEditors;
  std::vector<ComPtr<IWindowEventHandler>> handlers;  // the main one first
  std::shared_ptr<Manager> manager;
  std::atomic<bool> alive{true};

  // Buttons and check boxes.
  bool checked = false;
  bool isDefault = false;
  // Edits, combo boxes.
  LONG maxLength = 0;
  bool checkable = false;
  std::vector<ComboItem> items;
  LONG selected = -1;
  // Number fields: value in points, shown in unit.
  double number = 0, minimum = 0, maximum = 1e9, step = 1;
  LONG unit = 0, decimals = 2, numberKind = 0;
  std::u16string unitText;  // shown in place of the unit's name, the value then unconverted
  // Colour pickers.
  ULONG argb = 0xFF000000;
  // Lists.
  ComPtr<IListItemProvider> provider;
  std::vector<ListColumn> columns;
  LONG itemCount = 0;
  std::vector<std::vector<std::u16string>> cells;
  UiListViewState view{-1, 0};
  std::vector<char> rowChecked, rowSelected;  // per row
  std::u16string emptyText;
  LONG rowHeight = 0;  // measured when the rows are next drawn while 0 (IListControl::Refresh)
  // The list's owner is told of a user's check or selection change.
  void ListRowChecked(LONG row);
  void ListSelectionChanged();
  LONG cellRow = -1, cellColumn = -1;  // Cell: where it sits
  // Previews.
  ComPtr<IPdfDocument> document;
  ComPtr<IUnknown> painter;
  std::u16string placeholderText;
  LONG page = 0;
  double zoom = 1.0, scrollX = 0, scrollY = 0;
  // Navigators: page = the current page.
  LONG pageCount = 0;
  // Toolbars: their buttons; a strip's held toolbars are entries of kind kToolbar.
  std::vector<ToolbarEntry> toolbarEntries;
  // Page-size placeholders: the control attached to it.
  IUnknown* attachment = nullptr;  // borrowed; cleared when the control goes
  // Dialogs.
  bool initialised = false, ended = false, closed = false, running = false;
  LONG endCode = 0;
  LONG dpi = 96;  // of the screen the dialog is on; its controls report the dialog's
  std::thread::id thread;
  bool focused = false, captured = false;
  // Plug-in controls: the last painting (32-bit rows, 4 × width bytes each).
  std::vector<uint8_t> painted;

  Window* Root();
  // Depth first over this window and its descendants.
  template <class F>
  void Visit(F&& f) {
    f(*this);
    for (auto& c : children) c->Visit(f);
  }
  Window* Find(EditorAtom id);
  Window* FindName(std::u16string_view name);
  // Sends an event to the window's handlers; the main handler's answer.
  LONG Send(UiEventRecord& record);
  LONG SendCode(LONG code, LONGLONG sender = 0, LONGLONG reserved = 0);
  // A control notification to the dialog, sent by this control.
  LONG Notify(LONG type);
  // Detaches every handler of the tree, drops its timers and its children.
  void DestroyTree();

 protected:
  void OnFinalRelease() override;
};

// The host's window behind an IWindow; null for another's.
inline Window* AsWindow(IWindow* w) { return w ? dynamic_cast<Window*>(w) : nullptr; }

// Builds the dialog named name from a layout (UTF-8 XML); E_INVALIDARG for a malformed layout,
// HRESULT_FROM_WIN32(ERROR_RESOURCE_NAME_NOT_FOUND) when it has no such dialog.
HRESULT BuildDialog(const std::shared_ptr<Manager>& manager, std::string_view layout, std::u16string_view name,
                    ComPtr<Window>& dialog);

// Control facets answered by IWindow::QueryControl.
HRESULT QueryControlOf(Window& window, REFIID iid, void** control);
// The factor from points to unit and its short name; false for an unknown unit.
bool UnitInfo(LONG unit, double& factor, std::u16string& name);
std::u16string FormatNumber(double points, LONG unit, LONG decimals, const std::u16string& unitText = {});

struct Posted {
  ComPtr<Window> window;
  UINT message;
  ULONG_PTR first;
  LONG_PTR second;
};

struct Job {
  ComPtr<IOperation> job;
  ComPtr<IJobCompletion> completion;
  HRESULT result = S_OK;
};

struct Timer {
  ComPtr<Window> window;
  ULONG_PTR id;
  LONG interval;
  LONGLONG due;
  uint64_t order;
};

class Manager {
 public:
  explicit Manager(HostState& state) : state(&state) {}

  HostState* state;  // null once the host is gone

  // Posted messages (any thread).
  void Post(Posted message);
  // Delivers the queued messages on the calling thread; how many were delivered.
  size_t Pump();
  // Pumps until message has been delivered once; false when it did not come within the wait.
  bool WaitFor(UINT message);

  // The clock and timers (UI thread).
  LONGLONG now = 0;
  void SetTimer(Window* window, ULONG_PTR id, LONG ms);
  bool KillTimer(Window* window, ULONG_PTR id);
  void DropTimers(Window* window);
  // Moves the clock ms forward, delivering due timers in order (posted messages first).
  void Advance(LONGLONG ms);

  // Scripts for the next modal run of a dialog ("" for any dialog).
  std::map<std::u16string, std::deque<std::vector<UiStep>>> scripts;
  std::vector<std::string> log;  // steps the dialog refused, and why
  std::vector<ComPtr<Window>> dialogs;  // created and not yet destroyed
  ComPtr<Window> main;                  // the editor's main window, made on first use

  // Runs a modal dialog's script, then confirms it.
  void RunScript(Window& dialog);

  // The job queue: a worker thread runs the jobs in posting order; completions wait for the UI
  // thread (DeliverCompletions).
  HRESULT PostJob(ComPtr<IOperation> job, ComPtr<IJobCompletion> completion);
  // Waits until every posted job has run, then tells their completions; how many.
  size_t DeliverCompletions();
  // Waits until no job runs or waits, whoever tells the completions.
  void WaitForJobs();
  // Plug-in controls that asked for a repaint (InvalidateRect) are painted, as a window system
  // paints after the messages: into a picture of their size that is kept for a look.
  void MarkDirty(Window* window);
  void PaintDirty();
  // Joins the worker after the last job.
  void StopJobs();

 private:
  bool Step(Window& dialog, const UiStep& step);

  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<Posted> queue_;
  std::vector<Timer> timers_;
  uint64_t order_ = 0;
  std::vector<UINT> delivered_;  // messages delivered since the last WaitFor began

  void RunJobs();
  std::vector<ComPtr<Window>> dirty_;
  std::mutex jobMutex_;
  std::condition_variable jobChanged_;
  std::deque<Job> jobs_;      // waiting to run
  std::deque<Job> finished_;  // run, completion not yet told
  size_t running_ = 0;
  bool stopping_ = false;
  bool onWorker_ = false;  // the worker tells the completions
  std::thread worker_;
};

// The manager of a host, made on first use.
std::shared_ptr<Manager> ManagerOf(HostState& state);

// The editor's page-range control, units control, page-size control and preview (ui_helpers.cpp).
HRESULT NewPageRangeControl(Window& dialog, IPageRangeControl* range, IWindowEventHandler** control);
HRESULT NewUnitsControl(HostState& state, IUnitsControl** control);
HRESULT NewPageSizeControl(HostState& state, IPageSizeControl** control);
HRESULT NewPreview(Window& window, IDocumentPreview** preview);
// The page-range control reacts to a scripted change of one of its controls; false: not one of them.
bool PageRangeChanged(Window& control);
// The units control of a selector combo reacts to a new selection.
void UnitsChanged(Window& selector);
// The preview's current page rendered at its zoom (96 dpi at zoom 1) into a PNG file; S_FALSE and
// no file when it shows no document.
HRESULT SavePreviewPng(Window& preview, const std::u16string& file);
// The page-size control attached to a placeholder takes the user's choice; false: refused.
bool PageSizeChosen(Window& placeholder, const std::u16string& choice);

// Previews and their navigators (preview/preview_control.cpp).
HRESULT NewPreviewControlFacet(Window& navigator, void** control);
HRESULT NewPreviewNavigatorFacet(Window& group, void** control);
// The displayed box of the preview's page (page -1: the one shown) to the window's pixels; false
// without a document or such a page.
bool PreviewPageMatrix(Window& preview, LONG page, double matrix[6]);
// The user picks a page in the navigator: it becomes current and the dialog is told.
bool NavigatorPicked(Window& navigator, LONG page);
// The preview's page fitted into its window, or its placeholder text, then its overlay painter.
void PaintPreview(Window& preview, IDrawContext* dc, const PixelSurface& surface);

// Toolbars in dialogs (toolbars/dialog_toolbar.cpp).
HRESULT NewToolbarWindow(Window& parent, std::u16string name, IToolbar** toolbar);
HRESULT NewToolbarHostFacet(Window& frame, void** control);
HRESULT NewToolbarFacet(Window& toolbar, void** control);
HRESULT NewDialogMenu(IMenu** menu);
// The commands of a dialog menu, in order (0 for a separator).
std::vector<EditorAtom> DialogMenuCommands(IMenu* menu);

// The whole dialog painted as it stands, at 96 dpi, into a PNG file (painting/dialog_paint.cpp).
HRESULT SaveDialogPng(Window& dialog, const std::u16string& file);

}  // namespace vl::editor::ui

namespace vl::editor {

// What the application and the interaction services answer for the UI.
HRESULT UiCreateDialog(HostState& state, const UiDialogDescriptor* descriptor, IWindow** window);
HRESULT UiShowMessage(HostState& state, LPCWSTR caption, LPCWSTR title, LPCWSTR text, LONG flags);
HRESULT UiCreateNumberField(IWindow* placeholder, INumberField** field);
HRESULT UiBindNumberField(INumberField* field, LONG unit, double maximum, double step, LONG decimals, LONG kind);
HRESULT UiGetUnitInfo(LONG unit, BSTR* name, double* factor);
HRESULT UiCreatePageRangeControl(IWindow* dialog, IPageRangeControl* range, IWindowEventHandler** control);
HRESULT UiCreateUnitsControl(IUnitsControl** control);
HRESULT UiCreatePageSizeControl(IPageSizeControl** control);
HRESULT UiCreatePreviewControl(IWindow* parent, IDocumentPreview** preview);
HRESULT UiReplaceControl(IWindow* placeholder, IWindow* window);
HRESULT UiShowFontDialog(HostState& state, IUnknown* font);
// documentView: the view the pages view belongs to; null follows the active view.
HRESULT UiActivePagesView(HostState& state, IPagesView** view, IDocumentView* documentView = nullptr);
HRESULT UiPostJob(HostState& state, IUnknown* job, IUnknown* completion);
// A plug-in child control's paint: the window's handlers get kUiPaint with a context over the
// surface (sender: the IDrawContext*), then its child controls at their places.
HRESULT UiPaintWindow(IWindow* window, const PixelSurface& surface);
// The editor's main window, the owner of every dialog.
HRESULT UiMainWindow(HostState& state, IWindow** window);
// Destroys the dialogs still open and lets the manager go.
void UiShutdown(HostState& state);

}  // namespace vl::editor
