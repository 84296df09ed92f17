// What the host's areas share: the state behind one Host, fault injection and call recording.
#pragma once

#include "editor/host/host.h"

#include "com/object.h"
#include "editor/sdk/files.h"

#include <deque>
#include <functional>
#include <mutex>
#include <set>

namespace vl::editor {

class EventServer;
namespace ui {
class Manager;
}

struct HostState {
  HostConfig config;
  ComPtr<IHostApplication> application;
  ComPtr<EventServer> events;
  std::map<std::u16string, ComPtr<IUnknown>> extensions;        // the editor's own six
  std::map<std::u16string, ComPtr<IUnknown>> extensionObjects;  // registered by plug-ins
  std::vector<std::u16string> missingExtensions;
  std::map<std::string, HRESULT> faults;
  std::vector<std::string> calls;
  std::vector<InfoBarRecord> infoBars;
  std::vector<ComPtr<IUnknown>> tools;
  std::vector<LONG> cursors;  // IInteractionServices::SetCursor, in order
  std::vector<ComPtr<IOperationFactory>> factories;
  std::vector<ComPtr<IUnknown>> converters;
  std::vector<std::string> uiLayouts;
  std::vector<MessageBoxRecord> messageBoxes;
  ComPtr<IMessageLog> messageLog;
  ComPtr<IValueTree> settings;  // loaded on first use from the user data folder
  std::vector<std::u16string> progressTexts;   // texts and titles of the runs' progress, in order
  std::vector<std::u16string> progressTitles;
  std::u16string cancelAtText;  // a run's progress showing this text is cancelled
  std::map<EditorAtom, ComPtr<ICommand>> commands;
  ComPtr<IUnknown> commandRegistry;
  std::vector<ComPtr<IPdfDocument>> openedDocuments;
  DWORD multiLanguageCookie = 0;  // the multi-language class object's registration
  bool comInitialized = false;    // the host initialised its thread's apartment
  std::shared_ptr<ui::Manager> ui;  // the UI manager, made on first use
  std::vector<ShownMessage> shownMessages;
  std::vector<NoticeRecord> notices;
  std::vector<LONG> messageBoxAnswers;  // scripted answers, first one next
  std::vector<PromptAnswer> promptAnswers;  // likewise for text prompts
  // The files the next open-file dialogs answer with, in order (an empty one: a cancel); then
  // HostConfig::openFileAnswer.
  std::deque<std::vector<std::filesystem::path>> openFileAnswers;
  std::vector<std::u16string> openFileFilters;  // the filters the open-file dialogs were shown
  std::vector<PromptRecord> prompts;
  std::vector<std::u16string> progressExtraTexts;  // the steps' texts of every progress, in order
  std::vector<std::pair<ComPtr<IUnknown>, ComPtr<IDocumentView>>> views;  // document identity → view
  ComPtr<IDocumentView> activeView;  // the view opened last
  LONG selectionPage = -1;  // the region selected in the view: page index and rectangle
  double selectionRect[4] = {0, 0, 0, 0};
  std::function<void(double fraction, std::u16string_view text)> progressObserver;

  ComPtr<IPdfDocument> lastPreviewDocument;  // the last document a preview control showed
  std::vector<ComPtr<IPdfDocument>> previewDocuments;  // every document preview controls showed
  std::vector<std::u16string> previewTips;             // their placeholder texts, in order
  std::shared_ptr<struct CommandBarsState> commandBars;  // menus, ribbon, context menu, windows

  // Records the call and answers the injected failure for it, or S_OK.
  HRESULT Enter(const char* key, std::u16string_view argument = {});
};

// Extension objects of the editor, made once per host.
ComPtr<IUnknown> MakeInteractionServices(HostState& state);
ComPtr<IUnknown> MakeStorageServices(HostState& state);
ComPtr<IUnknown> MakeUtilityServices(HostState& state);
ComPtr<IUnknown> MakePdfCoreServices(HostState& state);
ComPtr<IUnknown> MakeImagingServices(HostState& state);
ComPtr<IUnknown> MakePdfNameServices(HostState& state);

ComPtr<IHostApplication> MakeHostApplication(HostState& state);
HRESULT CommandUpdaterOf(HostState& state, ICommandUpdater** updater);

// File items (files.cpp) and the extension objects of the table importer.
HRESULT NewFileItem(const std::filesystem::path& file, IFileItem** item);
HRESULT NewFileReference(const std::filesystem::path& file, IUnknown** reference);
HRESULT NewOpenFileResult(std::vector<std::filesystem::path> files, IFileDialogResult** result);
// "op.openDoc" (preview/open_doc.cpp): "Input" a file item, "Output" the document it opened.
HRESULT CreateOpenDocOperation(HostState& state, EditorAtom id, IOperation** operation);
// The open-file dialog's filter of every file "op.openDoc" opens.
std::u16string OpenableFileFilter();
ComPtr<IUnknown> MakeFileItemSource();
ComPtr<IUnknown> MakeTextOptionsSource();

// An operation's inputs and output in its parameter tree (operation_io.cpp).
HRESULT AddOperationInputTo(IOperation* operation, IUnknown* input);
HRESULT OperationInputCount(IOperation* operation, LONG* count);
// S_OK and null past the end.
HRESULT OperationInput(IOperation* operation, LONG index, IUnknown** input);
HRESULT SetOperationOutputOf(IOperation* operation, IUnknown* output);
HRESULT OperationOutput(IOperation* operation, LONG index, IUnknown** output);
ComPtr<IMessageLog> MakeMessageLog();

// The plug-in's node of the settings tree (made on first request), keyed by the plug-in's id.
HRESULT PluginSettingsNode(HostState& state, IEditorPlugin* plugin, IValueNode** node);
// Writes the settings file (temporary file, then rename); nothing when settings were never used.
HRESULT SaveSettings(HostState& state);
std::filesystem::path SettingsFile(const HostState& state);
void LogMessage(HostState& state, LONG kind, const std::string& text);

class EventServer : public ComObject<IEventServer> {
 public:
  explicit EventServer(HostState& state) : state_(state) {}
  HRESULT STDMETHODCALLTYPE Subscribe(EditorAtom event, IEventListener* listener, LONG flags) override;
  HRESULT STDMETHODCALLTYPE Unsubscribe(EditorAtom event, IEventListener* listener) override;
  HRESULT STDMETHODCALLTYPE AddListener(LONG channel, IEventListener* listener, LONG flags) override;
  HRESULT STDMETHODCALLTYPE CreateEvent(EditorAtom event, LONGLONG argument, LONG reserved,
                                        IEditorEvent** created) override;
  HRESULT STDMETHODCALLTYPE FireEvent(IEditorEvent* event, IUnknown* argument) override;

  size_t Count(EditorAtom event) const;
  HRESULT Fire(EditorAtom event, IUnknown* argument, IUnknown* data);
  void Clear();

 private:
  HostState& state_;
  std::map<EditorAtom, std::vector<ComPtr<IEventListener>>> listeners_;
  std::map<LONG, std::vector<ComPtr<IEventListener>>> channels_;
};

// Parses and keeps a UI layout (UTF-8 XML); E_INVALIDARG when it is not well-formed.
HRESULT ParseUiLayout(HostState& state, std::string text);
// The localized text of an id; an id without a text shows as itself.
HRESULT LocalizedText(const std::u16string& id, BSTR* text);
// The English text of an id, null when the editor has none.
const char16_t* EnglishText(std::u16string_view id);

// A new BSTR copy of text; null when out of memory.
BSTR NewBstr(std::u16string_view text);
std::u16string_view BstrView(BSTR text);

// Operations (operations.cpp).
HRESULT CreateOperationByAtom(HostState& state, IHostApplication* application, EditorAtom id,
                              IOperation** operation);
HRESULT ExecuteOperationNow(IOperation* operation, LONG flags);
// parent null: a run's progress; else a sub-progress of the weight.
HRESULT NewProgress(HostState& state, IProgress* parent, double weight, IProgress** progress);
HRESULT NewIndexSetObject(IIndexSet** set);
// The PDF core's resource list: the engine's colour profiles.
HRESULT NewResourceList(IResourceList** list);
HRESULT NewPageRangeObject(IPageRangeControl** range);

// The OCR language provider over the recognition data folder (ocr_languages.cpp).
HRESULT NewOcrLanguageProvider(HostState& state, IOcrLanguageProvider** provider);
std::filesystem::path OcrDataFolder(const HostState& state);

// Document views (views/document_views.cpp): one per document shown in a window.
HRESULT OpenDocumentView(HostState& state, IPdfDocument* document, IDocumentView** view);
// S_FALSE and null when the document has no view.
HRESULT FindDocumentView(HostState& state, IPdfDocument* document, IDocumentView** view);
// Fills a page-range node for a command: type 10 from the view's selected region.
HRESULT InitPageRangeNode(HostState& state, IValueNode* node, LONG flags, LONG type);
// What the view was last given to select (null for none or another editor's view).
ComPtr<IUnknown> ViewSelection(IDocumentView* view);
// A new empty field selection (forms.cpp).
HRESULT NewFieldSelectionObject(IFormFieldSet** selection);

// Command bars (command_bars.cpp) and command calls (commands.cpp). A command target leads to the
// window of the view it names, or of the active view for the editor's own targets; S_FALSE and null
// when there is none.
HRESULT DocumentWindowOf(HostState& state, IUnknown* target, IDocumentWindow** window);
HRESULT NewCommandTarget(ICommandTarget** target);
// The state the command's handler (handler, else the command's own) gives for target, preset 0;
// S_FALSE when no plug-in created the command (an editor command).
HRESULT QueryCommandState(HostState& state, EditorAtom id, ICommandHandler* handler, IUnknown* target, LONG* value);
// What the editor hands a handler as the target of a bar's command: the active document's window,
// else the headless main window.
ComPtr<IUnknown> DefaultTarget(HostState& state);
// The caption a plug-in gave its command; the id's text when it gave none.
std::u16string CommandCaption(HostState& state, EditorAtom id);
// Commands named by the UI layouts a plug-in loaded from firstLayout on that no plug-in created
// (its ribbon's development commands): created with the handler of the plug-in's own new commands,
// those not in before.
void BindLayoutCommands(HostState& state, size_t firstLayout, const std::set<EditorAtom>& before);
// Execute (code 1) through handler, else the command's own.
HRESULT ExecuteCommandItem(HostState& state, EditorAtom id, ICommandHandler* handler, IUnknown* target);
// Execute with another code through the command's own handler; E_INVALIDARG when no plug-in created it.
HRESULT ExecuteCommandCode(HostState& state, EditorAtom id, LONG code, IUnknown* target);

}  // namespace vl::editor
