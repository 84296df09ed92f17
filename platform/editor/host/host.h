// The stand-in editor as tests and vellora drive it: configuration, application, plug-ins, faults.
#pragma once

#include "com/comptr.h"
#include "editor/sdk/sdk.h"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vl::editor {

// A page image for the editor's OCR ("op.document.OCRPages2") and the words found on it.
struct OcrImage {
  const BYTE* grey = nullptr;  // 8-bit rows, top-down, width bytes apart
  LONG width = 0, height = 0, dpi = 0;
  std::u16string languages;  // codes joined by "+"
  // Called with each whole percent; returning true asks the recognition to stop.
  std::function<bool(int percent)> progress;
};
struct OcrWordBox {
  std::u16string text;
  double left = 0, top = 0, right = 0, bottom = 0;  // pixels of the image, y downwards
};
// One "op.document.OCRPages2" run, whose pages the provider recognises one after another (one
// recognition engine for them all). nextPage gives the next page image, valid until its words are
// handed back (S_FALSE: no page is left); pageDone takes the words of that page. A failure of
// either ends the run with it.
struct OcrRun {
  std::u16string languages;  // codes joined by "+"
  std::function<HRESULT(OcrImage& image)> nextPage;
  std::function<HRESULT(std::vector<OcrWordBox>& words)> pageDone;
};
using OcrProvider = std::function<HRESULT(OcrRun& run)>;
// A provider that recognises each page on its own.
OcrProvider OcrEachPage(std::function<HRESULT(const OcrImage& image, std::vector<OcrWordBox>& words)> recognise);

struct HostConfig {
  // Folder 29, where the editor's own modules live; empty: the folder of the running program.
  std::filesystem::path programFolder;
  // Folder 22; empty: $XDG_CONFIG_HOME/vellora, else ~/.config/vellora.
  std::filesystem::path userDataFolder;
  LONG quietFlags = 0;
  // What MessageBox answers (1 OK, 6 yes, 7 no).
  LONG messageBoxAnswer = 1;
  // The folder of the OCR's *.traineddata files; empty: TESSDATA_PREFIX, else the system's.
  std::filesystem::path ocrDataFolder;
  // The files the open-file dialog answers with; none: the user cancels it.
  std::vector<std::filesystem::path> openFileAnswer;
  // GetDefaultUnit's answer (a UiUnit).
  LONG defaultUnit = 0;
  // What the font dialog answers: these keys of the text-style node get these values (numbers are
  // written to number nodes); with fontDialogCancels it changes nothing and reports a cancel.
  std::vector<std::pair<std::u16string, std::u16string>> fontDialogAnswer;
  bool fontDialogCancels = false;
  // Recognises page images for "op.document.OCRPages2"; empty: the editor has no OCR.
  OcrProvider ocr;
  // IHostApplication::PostJob runs the job and its completion before it returns, on the caller's
  // thread; otherwise a worker thread runs jobs and the UI thread gets their completions, before
  // each timer tick of the editor's clock at the latest.
  bool synchronousJobs = false;
  // The worker thread tells a job's completion itself, right after the job, as an editor whose
  // completions arrive on any thread does; the clock then waits for nothing.
  bool completionsOnWorker = false;
};

// One scripted user action on a modal dialog, by control id.
struct UiStep {
  enum Kind {
    kSetText,    // edit, number field (a number in its unit), combo text, colour ("#AARRGGBB")
    kSetCheck,   // check box to value (a click when it differs)
    kCheckItem,  // checkable combo: the item whose data or text is text, to value
    kSelect,     // combo box, units or tabs: item index
    kPress,      // button (a check box toggles)
    kEditCell,   // list: in-place edit of row, column with number
    kNotify,     // a raw notification of type value from the control
    kAdvance,    // the editor's clock moves value milliseconds
    kWaitMessage,  // pumps posted messages until message value has arrived
    kClose,      // the user closes the dialog
    kSnapshot,   // preview control: its page written as a PNG to the file text (a look for a person)
    kSelectRows,  // list: exactly the rows of text ("1,3,4"; empty: none) become selected
    kCommand,     // runs the command text, as a click on its toolbar button or menu item (when enabled)
    kDrag,        // control: button down at (row, column), moves to (value, number), button up
    kKey,         // the dialog gets key value
    kChooseFile,  // button or edit: pressed (or committed), its open-file dialog answered with file text (empty: cancelled)
    kPaint,       // the whole dialog painted as it stands into the PNG file text (a look for a person)
    kCall,        // the program driving the editor looks at the dialog (call; false: refused)
    kDpi,         // the dialog moves to a screen of value dots per inch and is asked to lay out again
  };
  Kind kind = kPress;
  std::u16string control = {};
  std::u16string text = {};
  LONG value = 0;
  LONG row = 0, column = 0;
  double number = 0;
  std::function<bool(IWindow* dialog)> call = {};

  static UiStep SetText(std::u16string control, std::u16string text) { return {kSetText, control, text}; }
  static UiStep SetCheck(std::u16string control, bool on) { return {kSetCheck, control, {}, on ? 1 : 0}; }
  static UiStep CheckItem(std::u16string control, std::u16string item, bool on) {
    return {kCheckItem, control, item, on ? 1 : 0};
  }
  static UiStep Select(std::u16string control, LONG index) { return {kSelect, control, {}, index}; }
  static UiStep Press(std::u16string control) { return {kPress, control}; }
  static UiStep EditCell(std::u16string list, LONG row, LONG column, double value) {
    return {kEditCell, list, {}, 0, row, column, value};
  }
  static UiStep Notify(std::u16string control, LONG type) { return {kNotify, control, {}, type}; }
  static UiStep Advance(LONG ms) { return {kAdvance, {}, {}, ms}; }
  static UiStep WaitMessage(LONG message) { return {kWaitMessage, {}, {}, message}; }
  static UiStep Close() { return {kClose}; }
  static UiStep Snapshot(std::u16string preview, std::u16string file) { return {kSnapshot, preview, file}; }
  static UiStep SelectRows(std::u16string list, std::u16string rows) { return {kSelectRows, list, rows}; }
  static UiStep Command(std::u16string command) { return {kCommand, {}, command}; }
  static UiStep Drag(std::u16string control, LONG x0, LONG y0, LONG x1, LONG y1) {
    return {kDrag, control, {}, x1, x0, y0, static_cast<double>(y1)};
  }
  static UiStep Key(LONG code) { return {kKey, {}, {}, code}; }
  static UiStep ChooseFile(std::u16string control, std::u16string file) { return {kChooseFile, control, file}; }
  static UiStep Paint(std::u16string file) { return {kPaint, {}, file}; }
  static UiStep Call(std::function<bool(IWindow* dialog)> call) { return {kCall, {}, {}, 0, 0, 0, 0, std::move(call)}; }
  static UiStep Dpi(LONG dpi) { return {kDpi, {}, {}, dpi}; }
};
// "text:ID=TEXT", "check:ID=0|1", "item:ID=ITEM=0|1" (a list's ITEM is a row number), "select:ID=N",
// "press:ID", "cell:ID=ROW,COL,VALUE", "notify:ID=TYPE", "advance:MS", "wait:MESSAGE", "close",
// "snapshot:ID=FILE", "rows:ID=R,R,...", "command:ID", "drag:ID=X0,Y0,X1,Y1", "key:CODE",
// "choose:ID=FILE", "paint:FILE", "dpi:N"; false for anything else.
bool ParseUiStep(std::string_view text, UiStep& step);
// The height a list window's rows are drawn with: measured from its item provider's text and
// picture boxes when first drawn and again after IListControl::Refresh. 0 for no list.
LONG ListRowHeight(IWindow* list);
// The item provider a list window asks for its rows; null for none.
ComPtr<IListItemProvider> ListItemProviderOf(IWindow* list);

struct ShownMessage {
  std::u16string caption, title, text;
  LONG flags = 0;
};

struct NoticeRecord {
  std::u16string text;
  ULONG textColour = 0, frameColour = 0;
  LONG duration = 0;
};

struct InfoBarRecord {
  std::u16string id, text, description;
  LONG height = 0;
  ULONG colour = 0;
  ComPtr<IIcon> icon;
};

struct MessageBoxRecord {
  std::u16string text;
  ULONG flags = 0;
};

// The user's answer to a text prompt: the text typed (none: the initial text kept), or a cancel.
struct PromptAnswer {
  bool cancel = false;
  std::optional<std::u16string> text;
};
struct PromptRecord {
  std::u16string label, initialText;
  ULONG flags = 0;
};

struct HostState;

// One running editor. Owns the application object and every registry behind it.
class Host {
 public:
  explicit Host(HostConfig config = {});
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  IHostApplication* application() const;
  const HostConfig& config() const;

  // Test hooks.
  // GetExtension(name) answers S_FALSE and no object.
  void SetExtensionMissing(std::u16string_view name, bool missing = true);
  // The call named "Interface::Method" (or "Interface::Method(argument)") returns hr, doing nothing.
  void FailCall(std::string key, HRESULT hr);
  void ClearFaults();
  // Every editor call made by a plug-in, as "Interface::Method" or "Interface::Method(argument)".
  const std::vector<std::string>& calls() const;
  void ClearCalls();

  // Registries, as plug-ins filled them.
  size_t SubscriberCount(EditorAtom event) const;
  size_t SubscriberCount(std::u16string_view event) const;
  // Calls every listener of the event in subscription order; the first failure is returned.
  HRESULT FireEvent(EditorAtom event, IUnknown* argument, IUnknown* data);
  const std::vector<InfoBarRecord>& infoBars() const;
  const std::vector<ComPtr<IUnknown>>& tools() const;
  const std::vector<ComPtr<IOperationFactory>>& operationFactories() const;
  ComPtr<IUnknown> FindExtensionObject(std::u16string_view name) const;
  // The UI layouts handed to LoadUiLayout, as UTF-8 XML text.
  const std::vector<std::string>& uiLayouts() const;
  const std::vector<MessageBoxRecord>& messageBoxes() const;
  // Writes the settings file now (the host also does so when it ends).
  HRESULT SaveSettings();
  // The texts of the editor's message log.
  std::vector<std::u16string> messages() const;

  // The texts and titles the runs' progress objects showed, in order.
  const std::vector<std::u16string>& progressTexts() const;
  const std::vector<std::u16string>& progressTitles() const;
  // A run's progress that shows exactly this text reports a cancellation from then on.
  void CancelProgressAtText(std::u16string text);
  // The step texts (SetExtraText) of every progress object, in order.
  const std::vector<std::u16string>& progressExtraTexts() const;

  // The UI. A modal dialog runs the steps scripted for it (dialog: its id; empty: the next dialog),
  // then is confirmed with its default button as it stands.
  void ScriptDialog(std::u16string dialog, std::vector<UiStep> steps);
  // The answers of the next message boxes, in order; then HostConfig::messageBoxAnswer.
  void ScriptMessageBoxAnswers(std::vector<LONG> answers);
  // The answers of the next text prompts, in order; then the initial text is accepted.
  void ScriptPromptAnswers(std::vector<PromptAnswer> answers);
  const std::vector<PromptRecord>& prompts() const;
  // The editor's clock (milliseconds); it moves only here and by scripted steps.
  void AdvanceClock(LONG ms);
  // Waits for the jobs of IHostApplication::PostJob to finish (and tells their completions), as
  // the editor does before it lets a plug-in go.
  void WaitForJobs();
  LONGLONG clock() const;
  // Delivers the posted window messages on the calling thread; how many.
  size_t PumpMessages();
  // A dialog that was created and not destroyed yet, by id.
  ComPtr<IWindow> FindDialog(std::u16string_view id) const;
  // What IInteractionServices::ShowMessage and IPagesView::ShowNotice showed, and the scripted steps
  // a dialog refused (disabled, hidden or missing controls).
  const std::vector<ShownMessage>& shownMessages() const;
  const std::vector<NoticeRecord>& notices() const;
  std::vector<std::string> uiScriptLog() const;
  // Executes a plug-in's command as the user does (code 1) on a target such as a document view;
  // E_INVALIDARG when no plug-in created it.
  HRESULT ExecuteCommand(std::u16string_view id, IUnknown* target);
  // Shows the document in a window: its view (with the undo history) is the one GetDocumentView
  // answers from now on.
  ComPtr<IDocumentView> OpenView(IPdfDocument* document);
  // Undoes the document's last undo group: S_FALSE when there is none.
  HRESULT Undo(IPdfDocument* document);
  // The region the user selected in the view (what a region command's page range starts from).
  void SelectRegion(LONG page, const double rect[4]);
  // Called on every change of a run's progress: its position as a share of its total, and its
  // latest text (the step text when there is one).
  void SetProgressObserver(std::function<void(double fraction, std::u16string_view text)> observer);

  // Runs a plug-in's command by its id as a click would (Execute code 1, a headless target).
  HRESULT ExecuteCommand(std::u16string_view id);
  // The documents handed to the document manager's OpenDocument, in order.
  const std::vector<ComPtr<IPdfDocument>>& openedDocuments() const;
  // The last document a dialog's preview control showed (null when none did).
  ComPtr<IPdfDocument> lastPreviewDocument() const;
  // Every document the dialogs' preview controls showed, and the texts they showed in place of one.
  const std::vector<ComPtr<IPdfDocument>>& previewDocuments() const;
  const std::vector<std::u16string>& previewTips() const;
  // The files the next open-file dialogs answer with, one list per dialog (empty: a cancel); then
  // HostConfig::openFileAnswer.
  void ScriptOpenFileAnswers(std::vector<std::vector<std::filesystem::path>> answers);
  // The converters plug-ins registered (RegisterConverter), in order.
  const std::vector<ComPtr<IUnknown>>& converters() const;
  // Listeners that answer every before-event with this answer (0: no answer).
  void AnswerEvents(std::u16string_view event, LONGLONG answer);

  // The command bars. Builds the editor's own menu bar (ribbonMode false) or ribbon afresh and lets
  // the plug-ins add to it ("e.mainView.customizeCmdBars").
  HRESULT BuildCommandBars(bool ribbonMode);
  // The editor's "reset settings": fires "e.app.resetSettings" to every plug-in that listens.
  HRESULT ResetSettings();
  // One line per menu ("menu ID: ITEM ...") or ribbon group ("ribbon TAB/GROUP: [ITEM ...] ..."); "|"
  // is a separator, "BAR: [...]" a nested bar; with states each plug-in command shows "=STATE" as its
  // handler answers for target (null: the active document's window).
  std::vector<std::string> CommandBarLines(bool states, IUnknown* target = nullptr) const;
  // A context menu of the editor's items ("" a separator) as "e.beforeShowContextMenu" leaves it.
  HRESULT ShowContextMenu(const std::vector<std::u16string>& editorItems, std::vector<std::string>& lines,
                          bool states);
  // Chooses the command's first item in the last context menu, then the bars: E_INVALIDARG when no
  // item has it, S_FALSE when it is disabled, else the result of its Execute.
  HRESULT ChooseCommandBarItem(std::u16string_view id, IUnknown* target = nullptr);

  // Drops what the registries hold (subscriptions, tools, factories, extension objects).
  void ClearRegistries();

  HostState& state() const { return *state_; }

 private:
  std::unique_ptr<HostState> state_;
};

// Process-wide atoms: the same text gives the same atom for the life of the process.
EditorAtom AtomOf(std::u16string_view text);
// The text of an atom, empty when the atom is unknown.
std::u16string AtomText(EditorAtom atom);
// Atoms of PDF names (a space of their own).
EditorAtom PdfNameOf(std::u16string_view name);
std::u16string PdfNameText(EditorAtom atom);

// A loaded plug-in module and the plug-in object its factory made.
struct LoadedPlugin {
  std::filesystem::path file;
  void* module = nullptr;
  ComPtr<IEditorPlugin> plugin;
};

// Opens the module, finds its one exported factory and creates the plug-in object.
// On failure message says why.
HRESULT LoadPluginModule(const std::filesystem::path& file, LoadedPlugin& out, std::string& message);
// Releases the plug-in object and closes the module.
void UnloadPluginModule(LoadedPlugin& plugin);
// Drives SetHost, RegisterExtensions, Init and AfterInit; stops at the first failure and names it.
HRESULT StartPlugin(Host& host, IEditorPlugin* plugin, std::string& failedStep);
// The functions a module exports.
std::vector<std::string> ModuleExports(const std::filesystem::path& file);
// Every plug-in module (*.dll) in a folder, sorted by name: modules with one exported function and a
// version block; the editor's own libraries are skipped.
std::vector<std::filesystem::path> FindPluginModules(const std::filesystem::path& folder);

// A new empty value node, and a readable text of a node's values (for vellora and tests).
ComPtr<IValueNode> MakeValueNode();
std::string DescribeValues(IValueNode* node);

// UTF-16 and UTF-8 conversions for the host and its programs.
std::string ToUtf8(std::u16string_view text);
std::u16string ToUtf16(std::string_view text);

// Opens a file as the editor does: a PDF itself, any other file through the first registered
// converter whose file-type test accepts it. On failure message says why.
HRESULT OpenFileAsDocument(Host& host, const std::filesystem::path& file, IPdfDocument** document,
                           std::string& message);

}  // namespace vl::editor
