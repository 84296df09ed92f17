// The stand-in editor's application object: the root of every service a plug-in reaches.
#include "editor/host/host_internal.h"
#include "editor/host/ui/ui_internal.h"

#include "editor/host/text/codepages.h"
#include "editor/host/documents/documents.h"
#include "editor/sdk/ocr_languages.h"
#include "com/apartment.h"
#include "com/classobj.h"
#include <algorithm>
#include <cstdlib>
#include <unistd.h>

namespace vl::editor {
namespace {

// Implements the application object that plug-ins call, and the Host through which its owner
// configures it, queues scripted answers and reads back what plug-ins did. Both work on one
// HostState, owned by Host and held by reference in the application, so the state must outlive it.
// An application method calls HostState::Enter with its own name before it acts, and apart from
// GetQuietFlags a failure there ends the call; it then checks arguments and updates the state or
// passes on to a helper. Host's constructor fills the state before plug-ins can use it, and its
// destructor saves settings, releases plug-in objects and leaves COM, in that order.
std::filesystem::path RunningProgramFolder() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // When the link cannot be read, for instance where /proc is not mounted, the current folder
  // stands in.
  return ec ? std::filesystem::current_path() : exe.parent_path();
}

// A variable that is set but empty counts as unset, so it cannot produce a path relative to the
// current folder. The temporary folder is the last resort.
std::filesystem::path DefaultUserDataFolder() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) return std::filesystem::path(xdg) / "vellora";
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::filesystem::path(home) / ".config" / "vellora";
  return std::filesystem::temp_directory_path() / "vellora";
}

// Windows form of a folder path: backslashes, ending in one.
std::u16string FolderText(const std::filesystem::path& folder) {
  // /opt/app becomes \opt\app\, and a path that already ends in a slash gets no second one. An
  // empty path becomes a single backslash.
  std::u16string text = ToUtf16(folder.string());
  std::replace(text.begin(), text.end(), u'/', u'\\');
  if (text.empty() || text.back() != u'\\') text += u'\\';
  return text;
}

// Headless: an opened document is kept for the host's caller (vellora saves it).
class DocumentManager : public ComObject<IDocumentManager> {
 public:
  explicit DocumentManager(HostState& s) : state_(s) {}
  HRESULT STDMETHODCALLTYPE OpenDocument(IPdfDocument* document, LONG, IDocumentView** view) override {
    if (HRESULT hr = state_.Enter("IDocumentManager::OpenDocument"); FAILED(hr)) return hr;
    // The view stays null even on success, so a caller must test the pointer and not only the
    // result.
    if (view) *view = nullptr;
    if (!document) return E_INVALIDARG;
    // Stored in the shared state and not in this object, so the document stays after the manager
    // is released.
    state_.openedDocuments.emplace_back(document);
    return S_OK;
  }

 private:
  HostState& state_;
};

// The multi-language object is made in process by its class id, as the system's is.
class MultiLanguageFactory : public ComObject<IClassFactory> {
 public:
  // object is tested before anything else because the later failures must leave it null.
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    return CreateMultiLanguage(iid, object);
  }
  // No lock count is kept: the class object stays available until RevokeMultiLanguage withdraws
  // it.
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

// Class objects belong to an apartment: the host joins (or opens) its thread's apartment for its life.
void RegisterMultiLanguage(HostState& state) {
  const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // S_FALSE, meaning the thread had already joined, also counts as success and needs its own
  // CoUninitialize. A failure, as when the thread uses another threading model, must not be
  // balanced, hence the flag.
  state.comInitialized = SUCCEEDED(init);
  auto factory = MakeCom<MultiLanguageFactory>();
  // Without a factory the host still starts, only without this class registered.
  if (!factory) return;
  // The class table holds its own reference, so the local one may end here. The cookie is what
  // RevokeMultiLanguage needs to take the entry out again.
  CoRegisterClassObject(CLSID_CMultiLanguage, factory.get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                        &state.multiLanguageCookie);
}

// Undoes RegisterMultiLanguage in reverse: the class object is revoked while the apartment still
// exists. It must run on the thread that registered, as COM initialisation is counted per thread.
// Both fields are reset, so a second call does nothing.
void RevokeMultiLanguage(HostState& state) {
  if (state.multiLanguageCookie) CoRevokeClassObject(state.multiLanguageCookie);
  state.multiLanguageCookie = 0;
  if (state.comInitialized) CoUninitialize();
  state.comInitialized = false;
}

class HostApplication : public ComObject<IHostApplication> {
 public:
  explicit HostApplication(HostState& s) : state_(s) {}

  HRESULT STDMETHODCALLTYPE GetExtension(BSTR name, IUnknown** object) override {
    if (HRESULT hr = state_.Enter("IHostApplication::GetExtension", BstrView(name)); FAILED(hr)) return hr;
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!name) return E_INVALIDARG;
    std::u16string key(BstrView(name));
    auto& missing = state_.missingExtensions;
    // Tested before both maps, so a name marked missing hides an object that is present. The
    // answer is S_FALSE with a null object, which SUCCEEDED accepts; an unknown name gives
    // E_INVALIDARG instead.
    if (std::find(missing.begin(), missing.end(), key) != missing.end()) return S_FALSE;
    // The editor's own services are searched before the objects plug-ins registered.
    if (auto it = state_.extensions.find(key); it != state_.extensions.end()) return it->second.copy_to(object);
    if (auto it = state_.extensionObjects.find(key); it != state_.extensionObjects.end())
      return it->second.copy_to(object);
    return E_INVALIDARG;
  }
  HRESULT STDMETHODCALLTYPE RegisterExtensionObject(BSTR name, IUnknown* object) override {
    if (HRESULT hr = state_.Enter("IHostApplication::RegisterExtensionObject", BstrView(name)); FAILED(hr))
      return hr;
    if (!name || !object || BstrView(name).empty()) return E_INVALIDARG;
    std::u16string key(BstrView(name));
    if (state_.extensions.count(key)) return E_ACCESSDENIED;  // the editor's own names stay its own
    // Registering a name again replaces the plug-in object stored under it.
    state_.extensionObjects[key] = ComPtr<IUnknown>(object);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE LoadUiLayout(IStream* layout) override {
    if (HRESULT hr = state_.Enter("IHostApplication::LoadUiLayout"); FAILED(hr)) return hr;
    if (!layout) return E_INVALIDARG;
    std::string text;
    char chunk[4096];
    for (;;) {
      // Set to zero for each pass, so a stream that reports no count ends the loop and does not
      // append old data twice.
      ULONG got = 0;
      HRESULT hr = layout->Read(chunk, sizeof chunk, &got);
      if (FAILED(hr)) return hr;
      text.append(chunk, got);
      // The end shows either as zero bytes or as S_FALSE with a short last chunk, so the chunk is
      // appended before this test. A layout of 10000 bytes arrives as 4096, 4096 and 1808.
      if (got == 0 || hr == S_FALSE) break;
    }
    return ParseUiLayout(state_, std::move(text));
  }
  HRESULT STDMETHODCALLTYPE RegisterAtom(LPCWSTR text, LONG length, EditorAtom* atom) override {
    // Built before the argument checks because Enter receives the text; a null pointer leaves it
    // empty. For "abc", length 2 gives "ab" and length 0 or -1 gives "abc".
    std::u16string_view view;
    // 0 counts as zero-terminated too: plug-ins pass it for their event ids.
    if (text) view = length <= 0 ? std::u16string_view(text) : std::u16string_view(text, length);
    if (HRESULT hr = state_.Enter("IHostApplication::RegisterAtom", view); FAILED(hr)) return hr;
    if (!atom) return E_POINTER;
    if (!text) return E_INVALIDARG;
    if (view.empty()) return E_INVALIDARG;
    *atom = AtomOf(view);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetAtomText(EditorAtom atom, BSTR* text) override {
    if (HRESULT hr = state_.Enter("IHostApplication::GetAtomText", AtomText(atom)); FAILED(hr)) return hr;
    return LocalizedText(AtomText(atom), text);
  }
  // Gives the same answer as GetAtomText; only the name passed to Enter differs, so each can be
  // made to fail on its own.
  HRESULT STDMETHODCALLTYPE GetText(EditorAtom atom, BSTR* text) override {
    if (HRESULT hr = state_.Enter("IHostApplication::GetText", AtomText(atom)); FAILED(hr)) return hr;
    return LocalizedText(AtomText(atom), text);
  }
  HRESULT STDMETHODCALLTYPE GetTextByKey(LPCWSTR key, BSTR* text) override {
    if (HRESULT hr = state_.Enter("IHostApplication::GetTextByKey"); FAILED(hr)) return hr;
    // A null key is looked up as an empty one and not refused here.
    return LocalizedText(key ? std::u16string(key) : std::u16string(), text);
  }
  // Hands out the host's single event server, with a reference added that the caller must release.
  HRESULT STDMETHODCALLTYPE GetEventServer(IEventServer** server) override {
    if (HRESULT hr = state_.Enter("IHostApplication::GetEventServer"); FAILED(hr)) return hr;
    if (!server) return E_POINTER;
    *server = state_.events.get();
    (*server)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RegisterInfoBar(LPCWSTR id, LPCWSTR text, LPCWSTR description, LONG height,
                                            ULONG colour, IIcon* icon) override {
    if (HRESULT hr = state_.Enter("IHostApplication::RegisterInfoBar", id ? id : u""); FAILED(hr)) return hr;
    if (!id || !*id) return E_INVALIDARG;
    for (auto& bar : state_.infoBars)
      if (bar.id == id) return E_INVALIDARG;  // one bar per id
    // Only the id is required; a null text or description is stored as empty.
    state_.infoBars.push_back({id, text ? text : u"", description ? description : u"", height, colour,
                               ComPtr<IIcon>(icon)});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RegisterOperationFactory(IOperationFactory* factory) override {
    if (HRESULT hr = state_.Enter("IHostApplication::RegisterOperationFactory"); FAILED(hr)) return hr;
    if (!factory) return E_INVALIDARG;
    // Duplicates are not checked: a factory registered twice is listed twice and needs two calls
    // to unregister.
    state_.factories.push_back(ComPtr<IOperationFactory>(factory));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE UnregisterOperationFactory(IOperationFactory* factory) override {
    if (HRESULT hr = state_.Enter("IHostApplication::UnregisterOperationFactory"); FAILED(hr)) return hr;
    auto& list = state_.factories;
    // Compares raw interface pointers, so the plug-in must pass the same pointer it registered.
    // The first match is removed, and an unknown factory gives E_INVALIDARG.
    auto it = std::find_if(list.begin(), list.end(), [&](auto& f) { return f.get() == factory; });
    if (it == list.end()) return E_INVALIDARG;
    list.erase(it);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RegisterTool(IUnknown* tool) override {
    if (HRESULT hr = state_.Enter("IHostApplication::RegisterTool"); FAILED(hr)) return hr;
    if (!tool) return E_INVALIDARG;
    // The position in this list is the index GetTool takes, so tools are numbered from 0 in order
    // of registration.
    state_.tools.push_back(ComPtr<IUnknown>(tool));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTool(LONG index, IUnknown** tool) override {
    if (HRESULT hr = state_.Enter("IHostApplication::GetTool"); FAILED(hr)) return hr;
    if (!tool) return E_POINTER;
    *tool = nullptr;
    // The negative test comes first, because -1 cast to size_t would be a huge index. With two
    // tools, 0 and 1 are valid and 2 is refused.
    if (index < 0 || static_cast<size_t>(index) >= state_.tools.size()) return E_INVALIDARG;
    return state_.tools[index].copy_to(tool);
  }
  // The stand-in calls the listener at once.
  HRESULT STDMETHODCALLTYPE RefreshTool(IUnknown* listener, LONG) override {
    if (HRESULT hr = state_.Enter("IHostApplication::RefreshTool"); FAILED(hr)) return hr;
    auto closed = ComPtr<IUnknown>(listener).query<IToolClosedListener>();
    if (!closed) return E_INVALIDARG;
    // The listener's own result becomes the result of this call. It runs inside the call and may
    // enter the host again before RefreshTool returns.
    return closed->OnToolClosed();
  }
  HRESULT STDMETHODCALLTYPE GetToolCount(LONG* count) override {
    if (HRESULT hr = state_.Enter("IHostApplication::GetToolCount"); FAILED(hr)) return hr;
    if (!count) return E_POINTER;
    *count = static_cast<LONG>(state_.tools.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RegisterConverter(IUnknown* converter, LONG, LONG) override {
    if (HRESULT hr = state_.Enter("IHostApplication::RegisterConverter"); FAILED(hr)) return hr;
    if (!converter) return E_INVALIDARG;
    state_.converters.emplace_back(converter);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetFolderPath(LONG folder, LONG, LONG, BSTR* path) override {
    if (HRESULT hr = state_.Enter("IHostApplication::GetFolderPath"); FAILED(hr)) return hr;
    if (!path) return E_POINTER;
    *path = nullptr;
    std::u16string text;
    if (folder == kFolderUserData) {
      std::error_code ec;
      // The user data folder is made on request so that a plug-in can write there at once. An
      // error is dropped and the path is still returned; the program folder is never created.
      std::filesystem::create_directories(state_.config.userDataFolder, ec);
      text = FolderText(state_.config.userDataFolder);
    } else if (folder == kFolderProgram) {
      text = FolderText(state_.config.programFolder);
    } else {
      return E_INVALIDARG;
    }
    *path = NewBstr(text);
    return *path ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE GetPluginSettings(IEditorPlugin* plugin, LONG, IValueNode** node) override {
    if (HRESULT hr = state_.Enter("IHostApplication::GetPluginSettings"); FAILED(hr)) return hr;
    return PluginSettingsNode(state_, plugin, node);
  }
  HRESULT STDMETHODCALLTYPE CreateOperation(EditorAtom id, IOperation** operation) override {
    if (HRESULT hr = state_.Enter("IHostApplication::CreateOperation", AtomText(id)); FAILED(hr)) return hr;
    return CreateOperationByAtom(state_, this, id, operation);
  }
  HRESULT STDMETHODCALLTYPE ExecuteOperation(IOperation* operation, LONG flags) override {
    if (HRESULT hr = state_.Enter("IHostApplication::ExecuteOperation"); FAILED(hr)) return hr;
    return ExecuteOperationNow(operation, flags);
  }
  HRESULT STDMETHODCALLTYPE CreateProgress(IProgress** progress) override {
    // A success code set as a fault gives no progress: the editor need not make one.
    if (HRESULT hr = state_.Enter("IHostApplication::CreateProgress"); hr != S_OK) return hr;
    return NewProgress(state_, nullptr, 1.0, progress);
  }
  HRESULT STDMETHODCALLTYPE NewDocument(LONG, IPdfDocument** document) override {
    if (HRESULT hr = state_.Enter("IHostApplication::NewDocument"); FAILED(hr)) return hr;
    return NewPdfDocument(document);
  }
  HRESULT STDMETHODCALLTYPE GetMainWindow(IWindow** window) override {
    if (HRESULT hr = state_.Enter("IHostApplication::GetMainWindow"); FAILED(hr)) return hr;
    return UiMainWindow(state_, window);
  }
  // The document is ignored: every dialog gets the main window as owner, as from GetMainWindow.
  HRESULT STDMETHODCALLTYPE GetDialogOwner(IPdfDocument*, IWindow** owner) override {
    if (HRESULT hr = state_.Enter("IHostApplication::GetDialogOwner"); FAILED(hr)) return hr;
    return UiMainWindow(state_, owner);
  }
  HRESULT STDMETHODCALLTYPE GetDocumentWindow(IUnknown* target, LONG, IDocumentWindow** window) override {
    // Cleared before Enter, so the caller finds null even when Enter fails. Other methods that
    // clear their output first do it for the same reason.
    if (window) *window = nullptr;
    if (HRESULT hr = state_.Enter("IHostApplication::GetDocumentWindow"); FAILED(hr)) return hr;
    return DocumentWindowOf(state_, target, window);
  }
  HRESULT STDMETHODCALLTYPE GetDocumentView(IPdfDocument* document, IDocumentView** view) override {
    if (view) *view = nullptr;
    if (HRESULT hr = state_.Enter("IHostApplication::GetDocumentView"); FAILED(hr)) return hr;
    return FindDocumentView(state_, document, view);
  }
  HRESULT STDMETHODCALLTYPE GetActivePagesView(IPagesView** view) override {
    if (HRESULT hr = state_.Enter("IHostApplication::GetActivePagesView"); FAILED(hr)) return hr;
    return UiActivePagesView(state_, view);
  }
  HRESULT STDMETHODCALLTYPE InitPageRangeControl(IPdfDocument*, IValueNode* range, LONG flags, LONG type) override {
    if (HRESULT hr = state_.Enter("IHostApplication::InitPageRangeControl"); FAILED(hr)) return hr;
    return InitPageRangeNode(state_, range, flags, type);
  }
  HRESULT STDMETHODCALLTYPE GetOcrLanguageProvider(IOcrLanguageProvider** provider) override {
    if (provider) *provider = nullptr;
    if (HRESULT hr = state_.Enter("IHostApplication::GetOcrLanguageProvider"); FAILED(hr)) return hr;
    return NewOcrLanguageProvider(state_, provider);
  }
  HRESULT STDMETHODCALLTYPE NewFieldSelection(IFormFieldSet** selection) override {
    if (selection) *selection = nullptr;
    if (HRESULT hr = state_.Enter("IHostApplication::NewFieldSelection"); FAILED(hr)) return hr;
    return NewFieldSelectionObject(selection);
  }
  HRESULT STDMETHODCALLTYPE GetActiveView(IDocumentView** view) override {
    if (view) *view = nullptr;
    if (HRESULT hr = state_.Enter("IHostApplication::GetActiveView"); FAILED(hr)) return hr;
    if (!view) return E_POINTER;
    // Having no active view is not an error: the result is S_FALSE and the pointer stays null.
    if (!state_.activeView) return S_FALSE;
    return state_.activeView.copy_to(view);
  }
  LONG STDMETHODCALLTYPE GetQuietFlags() override {
    // The result is ignored because the method returns flags and has no way to report a failure.
    state_.Enter("IHostApplication::GetQuietFlags");
    return state_.config.quietFlags;
  }
  HRESULT STDMETHODCALLTYPE MessageBox(LPCWSTR text, LPCWSTR, LONG, LONG, ULONG flags, LONG* answer) override {
    if (HRESULT hr = state_.Enter("IHostApplication::MessageBox"); FAILED(hr)) return hr;
    if (!text) return E_INVALIDARG;
    // Recorded before an answer is chosen, so the box is listed even when the caller passes no
    // answer pointer.
    state_.messageBoxes.push_back({text, flags});
    LONG scripted = state_.config.messageBoxAnswer;
    // Queued answers are used up from the front, one per box, and then the configured one repeats.
    // With 6 and 7 queued and 1 configured, four boxes answer 6, 7, 1 and 1.
    if (!state_.messageBoxAnswers.empty()) {
      scripted = state_.messageBoxAnswers.front();
      state_.messageBoxAnswers.erase(state_.messageBoxAnswers.begin());
    }
    if (answer) *answer = scripted;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PromptText(const UiPromptRequest* request, LONG, LONG, BSTR* text,
                                       LONG* answer) override {
    if (text) *text = nullptr;
    // 2 is the answer for a cancelled prompt and is set first, so each early return reports it.
    // Only a completed prompt changes it to 1.
    if (answer) *answer = 2;
    if (HRESULT hr = state_.Enter("IHostApplication::PromptText"); FAILED(hr)) return hr;
    if (!request || !text || !answer) return E_POINTER;
    // The size must match exactly; a caller built with another layout of the request is refused
    // before its fields are read.
    if (request->size != sizeof(UiPromptRequest)) return E_INVALIDARG;
    std::u16string initial = request->initialText ? request->initialText : u"";
    // The prompt is recorded with its initial text before the scripted answer is taken, so
    // cancelled prompts are listed too.
    state_.prompts.push_back({request->label ? request->label : u"", initial, request->flags});
    PromptAnswer scripted;
    if (!state_.promptAnswers.empty()) {
      scripted = state_.promptAnswers.front();
      state_.promptAnswers.erase(state_.promptAnswers.begin());
    }
    // A cancelled prompt succeeds with a null text and answer 2. Otherwise the scripted text is
    // used, or the initial text when the script gives none.
    if (scripted.cancel) return S_OK;
    *text = NewBstr(scripted.text ? *scripted.text : initial);
    // Checked before the answer is set to 1, so a failed allocation never looks like a confirmed
    // prompt.
    if (!*text) return E_OUTOFMEMORY;
    *answer = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostJob(IUnknown* job, LONG, IUnknown* completion) override {
    if (HRESULT hr = state_.Enter("IHostApplication::PostJob"); FAILED(hr)) return hr;
    return UiPostJob(state_, job, completion);
  }
  HRESULT STDMETHODCALLTYPE ShowOpenFileDialog(LPCWSTR filter, LPCWSTR, LONG, LPCWSTR, IWindow*, SHORT, LONG,
                                               IFileDialogResult** result) override {
    if (HRESULT hr = state_.Enter("IHostApplication::ShowOpenFileDialog"); FAILED(hr)) return hr;
    if (!result) return E_POINTER;
    *result = nullptr;
    state_.openFileFilters.push_back(filter ? filter : u"");
    std::vector<std::filesystem::path> chosen = state_.config.openFileAnswer;
    // A queued entry replaces the configured answer for one call. An empty queued entry therefore
    // acts as a cancel even when the configuration names files.
    if (!state_.openFileAnswers.empty()) {
      chosen = std::move(state_.openFileAnswers.front());
      state_.openFileAnswers.pop_front();
    }
    // The result is S_OK with a null object, so callers must test the pointer.
    if (chosen.empty()) return S_OK;  // cancelled
    return NewOpenFileResult(std::move(chosen), result);
  }
  HRESULT STDMETHODCALLTYPE GetFileFilter(LPCWSTR kind, LONG, BSTR* filter) override {
    if (HRESULT hr = state_.Enter("IHostApplication::GetFileFilter"); FAILED(hr)) return hr;
    if (!filter) return E_POINTER;
    *filter = nullptr;
    // One kind is supported, compared exactly and with case.
    if (!kind || std::u16string_view(kind) != u"<allSupp>") return E_INVALIDARG;
    *filter = NewBstr(OpenableFileFilter());
    return *filter ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE GetDocumentManager(IDocumentManager** manager) override {
    if (HRESULT hr = state_.Enter("IHostApplication::GetDocumentManager"); FAILED(hr)) return hr;
    // Each call makes a new manager, but they all add to the same list of opened documents, so it
    // doesn't matter which one a plug-in keeps.
    if (!manager) return E_POINTER;
    *manager = MakeCom<DocumentManager>(state_).detach();
    return *manager ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE GetDefaultProgress(IProgress** progress) override {
    // Differs from CreateProgress in that a success code other than S_OK from Enter does not stop
    // the call.
    if (HRESULT hr = state_.Enter("IHostApplication::GetDefaultProgress"); FAILED(hr)) return hr;
    return NewProgress(state_, nullptr, 1.0, progress);
  }
  HRESULT STDMETHODCALLTYPE GetUnitInfo(LONG unit, LONG, BSTR* name, double* factor, LONG) override {
    if (HRESULT hr = state_.Enter("IHostApplication::GetUnitInfo"); FAILED(hr)) return hr;
    return UiGetUnitInfo(unit, name, factor);
  }
  HRESULT STDMETHODCALLTYPE ShowFontDialog(IWindow*, IUnknown* font) override {
    if (HRESULT hr = state_.Enter("IHostApplication::ShowFontDialog"); FAILED(hr)) return hr;
    return UiShowFontDialog(state_, font);
  }
  HRESULT STDMETHODCALLTYPE GetDefaultUnit(LONG* unit) override {
    if (HRESULT hr = state_.Enter("IHostApplication::GetDefaultUnit"); FAILED(hr)) return hr;
    if (!unit) return E_POINTER;
    *unit = state_.config.defaultUnit;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateUnitsControl(IUnitsControl** control) override {
    if (HRESULT hr = state_.Enter("IHostApplication::CreateUnitsControl"); FAILED(hr)) return hr;
    return UiCreateUnitsControl(control);
  }
  HRESULT STDMETHODCALLTYPE CreatePageSizeControl(IPageSizeControl** control) override {
    if (HRESULT hr = state_.Enter("IHostApplication::CreatePageSizeControl"); FAILED(hr)) return hr;
    return UiCreatePageSizeControl(control);
  }
  HRESULT STDMETHODCALLTYPE CreatePageRangeControl(IWindow* dialog, IPageRangeControl* range,
                                                   IWindowEventHandler** control) override {
    if (HRESULT hr = state_.Enter("IHostApplication::CreatePageRangeControl"); FAILED(hr)) return hr;
    return UiCreatePageRangeControl(dialog, range, control);
  }
  // Only the parent reaches the helper; the rectangle, text and numbers are accepted and ignored.
  HRESULT STDMETHODCALLTYPE CreatePreviewControl(IWindow* parent, const UiRect*, LPCWSTR, ULONG, LONG, LONG,
                                                 IDocumentPreview** preview) override {
    if (HRESULT hr = state_.Enter("IHostApplication::CreatePreviewControl"); FAILED(hr)) return hr;
    return UiCreatePreviewControl(parent, preview);
  }
  HRESULT STDMETHODCALLTYPE BindNumberField(INumberField* field, LONG unit, LONG, double maximum, double step,
                                            LONG decimals) override {
    if (HRESULT hr = state_.Enter("IHostApplication::BindNumberField"); FAILED(hr)) return hr;
    // Same binding as BindNumberFieldEx with kind fixed at 0. Both ignore the third argument, so
    // it has no effect on the field.
    return UiBindNumberField(field, unit, maximum, step, decimals, 0);
  }
  HRESULT STDMETHODCALLTYPE BindNumberFieldEx(INumberField* field, LONG unit, LONG, double maximum, double step,
                                              LONG decimals, LONG kind) override {
    if (HRESULT hr = state_.Enter("IHostApplication::BindNumberFieldEx"); FAILED(hr)) return hr;
    return UiBindNumberField(field, unit, maximum, step, decimals, kind);
  }

 private:
  HostState& state_;
};

}  // namespace

// Returns null when the object cannot be made. The application keeps a reference to state, which
// must outlive it.
ComPtr<IHostApplication> MakeHostApplication(HostState& state) {
  auto app = MakeCom<HostApplication>(state);
  return app ? ComPtr<IHostApplication>(app.get()) : nullptr;
}

Host::Host(HostConfig config) : state_(std::make_unique<HostState>()) {
  // Empty folders are filled in before the path is made absolute, so a default goes through the
  // same treatment as a given one.
  if (config.programFolder.empty()) config.programFolder = RunningProgramFolder();
  if (config.userDataFolder.empty()) config.userDataFolder = DefaultUserDataFolder();
  // The editor's folder paths are absolute: the file system refuses relative names.
  std::error_code ec;
  // A relative path is fixed against the folder current now, so a later change of directory has no
  // effect. Started in /srv, "data/../cfg" becomes /srv/cfg; the dots are resolved as text,
  // without looking at links. If no absolute path can be found, the given one is kept.
  if (auto absolute = std::filesystem::absolute(config.userDataFolder, ec); !ec)
    config.userDataFolder = absolute.lexically_normal();
  // From here on only the copy in the state is valid, as config has been moved from. It is in
  // place before any service receives the state.
  state_->config = std::move(config);
  AtomText(AtomOf(u"e.app.initialized"));  // the editor's own ids exist before any plug-in loads
  // Made before the services and the application, which get the same state and may look for it
  // there.
  state_->events = MakeCom<EventServer>(*state_);
  state_->messageLog = MakeMessageLog();
  // These keys are the exact names GetExtension looks up, and being present here is what makes
  // RegisterExtensionObject refuse them to plug-ins.
  state_->extensions[u"KOR"] = MakeInteractionServices(*state_);
  state_->extensions[u"ZOL"] = MakeStorageServices(*state_);
  state_->extensions[u"TEV"] = MakeUtilityServices(*state_);
  state_->extensions[u"WIM"] = MakePdfCoreServices(*state_);
  state_->extensions[u"NOB"] = MakeImagingServices(*state_);
  state_->extensions[u"GUH"] = MakePdfNameServices(*state_);
  state_->extensions[u"GridPress.FileItems"] = MakeFileItemSource();
  state_->extensions[u"GridPress.TextOptions"] = MakeTextOptionsSource();
  state_->application = MakeHostApplication(*state_);
  RegisterMultiLanguage(*state_);
}

Host::~Host() {
  // Settings are saved first, while the plug-in objects and the state are still whole. The result
  // is dropped, as a destructor cannot report it.
  vl::editor::SaveSettings(*state_);
  UiShutdown(*state_);
  ClearRegistries();
  // Cleared again although ClearRegistries has just done so, because objects released there may
  // have called back and added new entries.
  state_->openedDocuments.clear();
  state_->commands.clear();
  state_->commandRegistry = nullptr;
  // Comes after the releases above, so that those objects still find their apartment while they
  // shut down.
  RevokeMultiLanguage(*state_);
}

const std::vector<ComPtr<IPdfDocument>>& Host::openedDocuments() const { return state_->openedDocuments; }

HRESULT Host::SaveSettings() { return vl::editor::SaveSettings(*state_); }

std::vector<std::u16string> Host::messages() const {
  std::vector<std::u16string> out;
  // The count is read once. A message that cannot be read is skipped, so the result can be shorter
  // than the log and its positions need not match.
  for (LONG i = 0, n = state_->messageLog->GetCount(); i < n; ++i) {
    vl::Bstr text;
    if (SUCCEEDED(state_->messageLog->GetMessage(i, nullptr, text.put()))) out.emplace_back(text.view());
  }
  return out;
}

// A borrowed pointer without an added reference, valid while the host lives.
IHostApplication* Host::application() const { return state_->application.get(); }
const HostConfig& Host::config() const { return state_->config; }

void Host::SetExtensionMissing(std::u16string_view name, bool missing) {
  auto& list = state_->missingExtensions;
  // Removing the name first keeps it in the list at most once, so a single call with false undoes
  // any number of calls with true.
  list.erase(std::remove(list.begin(), list.end(), name), list.end());
  if (missing) list.emplace_back(name);
}
// One result is kept per key: a second call with the same key replaces the first.
void Host::FailCall(std::string key, HRESULT hr) { state_->faults[std::move(key)] = hr; }
void Host::ClearFaults() { state_->faults.clear(); }
const std::vector<std::string>& Host::calls() const { return state_->calls; }
void Host::ClearCalls() { state_->calls.clear(); }

size_t Host::SubscriberCount(EditorAtom event) const { return state_->events->Count(event); }
size_t Host::SubscriberCount(std::u16string_view event) const { return SubscriberCount(AtomOf(event)); }
HRESULT Host::FireEvent(EditorAtom event, IUnknown* argument, IUnknown* data) {
  return state_->events->Fire(event, argument, data);
}
const std::vector<InfoBarRecord>& Host::infoBars() const { return state_->infoBars; }
const std::vector<ComPtr<IUnknown>>& Host::tools() const { return state_->tools; }
const std::vector<ComPtr<IOperationFactory>>& Host::operationFactories() const { return state_->factories; }
const std::vector<std::u16string>& Host::progressTexts() const { return state_->progressTexts; }
const std::vector<std::u16string>& Host::progressTitles() const { return state_->progressTitles; }
void Host::CancelProgressAtText(std::u16string text) { state_->cancelAtText = std::move(text); }
const std::vector<std::u16string>& Host::progressExtraTexts() const { return state_->progressExtraTexts; }
// The result code is dropped, so a failure to open can show only as a null view.
ComPtr<IDocumentView> Host::OpenView(IPdfDocument* document) {
  ComPtr<IDocumentView> view;
  OpenDocumentView(*state_, document, view.put());
  return view;
}
HRESULT Host::Undo(IPdfDocument* document) {
  HRESULT hr = UndoDocumentGroup(document);
  ComPtr<IDocumentView> view;
  // The events fire only when the undo returned S_OK and the document has a view. Otherwise the
  // undo's own result goes back unchanged, so an S_FALSE reaches the caller as S_FALSE.
  if (hr != S_OK || FindDocumentView(*state_, document, view.put()) != S_OK || !state_->events) return hr;
  // The history moved and the document changed under its window.
  for (const char16_t* event : {u"e.document.historyChanged", u"e.document.modStateChanged"})
    if (HRESULT fired = state_->events->Fire(AtomOf(event), state_->application.get(), view.get()); FAILED(fired))
      return fired;
  // Reached when both events succeeded. A failing event is returned in its place and skips the
  // next one, though the undo itself has already happened.
  return hr;
}
void Host::SelectRegion(LONG page, const double rect[4]) {
  state_->selectionPage = page;
  // Copied as given: neither the page nor the order of the corners is checked.
  for (int k = 0; k < 4; ++k) state_->selectionRect[k] = rect[k];
}
void Host::SetProgressObserver(std::function<void(double fraction, std::u16string_view text)> observer) {
  state_->progressObserver = std::move(observer);
}
ComPtr<IUnknown> Host::FindExtensionObject(std::u16string_view name) const {
  // Searches only what plug-ins registered; the editor's own services and names marked missing
  // play no part.
  auto it = state_->extensionObjects.find(std::u16string(name));
  return it == state_->extensionObjects.end() ? nullptr : it->second;
}
const std::vector<std::string>& Host::uiLayouts() const { return state_->uiLayouts; }
const std::vector<MessageBoxRecord>& Host::messageBoxes() const { return state_->messageBoxes; }
void Host::ScriptPromptAnswers(std::vector<PromptAnswer> answers) {
  // Added behind answers not yet used, so prompts take them in the order they were scripted.
  state_->promptAnswers.insert(state_->promptAnswers.end(), answers.begin(), answers.end());
}
const std::vector<PromptRecord>& Host::prompts() const { return state_->prompts; }

void Host::ClearRegistries() {
  // Moved out first: a released object may call back into the host.
  auto objects = std::move(state_->extensionObjects);
  auto tools = std::move(state_->tools);
  auto factories = std::move(state_->factories);
  auto bars = std::move(state_->infoBars);
  auto converters = std::move(state_->converters);
  auto commands = std::move(state_->commands);
  auto opened = std::move(state_->openedDocuments);
  auto commandBars = std::move(state_->commandBars);  // its items hold plug-ins' handlers
  // A moved-from container need not be empty, so each is cleared to make sure that a callback
  // finds empty lists. The objects themselves are released when the locals go at the end of the
  // function, last declared first: command bars before the extension objects.
  state_->commands.clear();
  state_->openedDocuments.clear();
  state_->converters.clear();
  state_->extensionObjects.clear();
  state_->tools.clear();
  state_->factories.clear();
  state_->infoBars.clear();
  // Runs before the locals release their objects, so the subscriptions are gone by the time a
  // callback can fire an event.
  state_->events->Clear();
}

}  // namespace vl::editor
