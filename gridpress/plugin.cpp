// GridPressPlugin: identity, start-up stages, commands, defaults and the settings reset.
#include "gridpress/plugin.h"

#include "com/bstr.h"
#include "com/classobj.h"
#include "com/stream.h"
#include "com/variant.h"
#include "gridpress/atoms.h"
#include "gridpress/operation_options.h"
#include "gridpress/operation_run.h"
#include "gridpress/settings_keys.h"
#include "gridpress/table_document.h"
#include "gridpress/table_settings.h"
#include "gridpress/text_table_converter.h"
#include "win32/global.h"
#include "win32/module.h"
#include "win32/resource.h"

#include <cstring>

namespace gridpress {
namespace {

// Connects the plugin to the editor and carries its command, its events and its operations.
// SetHost has to come first, because the later stages use the host without a check. Init then
// fetches the editor's services and registers the atoms, and AfterInit builds on both to offer the
// operation factory, the import command and the default settings. The defaults text stays in the
// plugin, where new operations pick it up for their own parameter tree. An operation's Do packs
// that tree, its settings and a few callbacks into a RunContext and leaves the work to
// RunConversion.
constexpr GUID kPluginId = VL_GUID("FE41CFD9-55F1-47A2-8198-8833EE1AA4F5");
constexpr LONG kVersion = 0x10000;
constexpr char16_t kTitle[] = u"Delimited Text Table Import";
constexpr char16_t kNotice[] = u"Copyright (c) 2026 The GridPress authors.";
constexpr char16_t kDescription[] = u"Imports delimited text files as ruled table pages of a new PDF document.";
constexpr char16_t kMaker[] = u"The GridPress authors";
constexpr char16_t kInteractionExtension[] = u"KOR";
constexpr char16_t kFileItemSourceExtension[] = u"GridPress.FileItems";
constexpr char16_t kUtilitiesExtension[] = u"TEV";
// Execute acts on this code; for other codes it returns S_OK and does nothing.
constexpr LONG kExecuteCode = 1;

// The string is a fresh BSTR that the caller frees. SysAllocStringLen returns a non-null BSTR even
// for empty text, so null here means that memory ran out.
HRESULT ReturnText(std::u16string_view text, BSTR* out) {
  if (!out) return E_POINTER;
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

// Asks for an extension object by name; a missing one leaves the result null.
template <class I>
vl::ComPtr<I> Extension(IHostApplication* app, LPCWSTR name) {
  vl::Bstr text(name);
  vl::ComPtr<IUnknown> object;
  if (!text || FAILED(app->GetExtension(text.get(), object.put())) || !object) return nullptr;
  // The query adds a second way to end up null: the object exists but does not offer the interface
  // asked for.
  return object.query<I>();
}

// The UI description (resource 102) goes to the editor as a stream over a movable block.
void LoadUiDescription(IHostApplication* app) {
  std::string layout;
  if (!LoadModuleResource(102, layout)) return;
  // CreateStreamOnHGlobal needs a movable block. It takes the stream's length from the block's
  // real size, which may be rounded up past the layout's; zero filling makes such a tail zero
  // bytes rather than leftovers.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, layout.size());
  if (!block) return;
  if (void* p = GlobalLock(block)) {
    std::memcpy(p, layout.data(), layout.size());
    GlobalUnlock(block);
  }
  vl::ComPtr<IStream> stream;
  // TRUE makes the stream the owner of the block, which is freed with the stream's last reference.
  // Until the stream exists the block is still ours, hence the GlobalFree on this path and none
  // after it.
  if (FAILED(CreateStreamOnHGlobal(block, TRUE, stream.put())) || !stream) {
    GlobalFree(block);
    return;
  }
  app->LoadUiLayout(stream.get());
}

}  // namespace

// The converter is made here and not in Init, so RegisterExtensions can hand it over without
// depending on Init having run.
GridPressPlugin::GridPressPlugin() : converter_(vl::MakeCom<TextTableConverter>(this)) { ResetAtomsFlag(); }

// Drops the plugin's own helpers first, then the services obtained from the editor, and the host
// last, since the others were made for it or came from it.
void GridPressPlugin::OnFinalRelease() {
  factory_ = nullptr;
  sink_ = nullptr;
  defaults_.clear();
  converter_ = nullptr;
  utilities_ = nullptr;
  fileItemSource_ = nullptr;
  interaction_ = nullptr;
  application_ = nullptr;
}

HRESULT GridPressPlugin::GetId(GUID* id) {
  if (!id) return E_POINTER;
  *id = kPluginId;
  return S_OK;
}
HRESULT GridPressPlugin::GetTitle(BSTR* title) { return ReturnText(kTitle, title); }
HRESULT GridPressPlugin::GetShortNotice(BSTR* text) { return ReturnText(kNotice, text); }
// A null pointer is tolerated here and in the two query methods, unlike in GetId and the text
// getters, which return E_POINTER.
HRESULT GridPressPlugin::GetVersion(LONG* version) {
  if (version) *version = kVersion;
  return S_OK;
}
HRESULT GridPressPlugin::GetQueryA(LONG* value) {
  if (value) *value = 0;
  return S_OK;
}
HRESULT GridPressPlugin::GetDescription(BSTR* text) { return ReturnText(kDescription, text); }
HRESULT GridPressPlugin::GetLongNotice(BSTR* text) { return ReturnText(kNotice, text); }
HRESULT GridPressPlugin::GetMakerName(BSTR* text) { return ReturnText(kMaker, text); }
HRESULT GridPressPlugin::GetQueryB(LONG* value) {
  if (value) *value = 0;
  return S_OK;
}

// A null host is refused and leaves the current one in place. Setting the same host again changes
// nothing, while a different one replaces it.
HRESULT GridPressPlugin::SetHost(IHostApplication* host) {
  if (!host) return E_INVALIDARG;
  if (host == application_.get()) return S_OK;
  application_ = vl::ComPtr<IHostApplication>(host);
  return S_OK;
}

HRESULT GridPressPlugin::RegisterExtensions() {
  return application_->RegisterConverter(converter_ ? converter_->Identity() : nullptr, 0, 0);
}

HRESULT GridPressPlugin::Init() {
  IHostApplication* app = application_.get();
  // A missing extension object leaves its field null rather than failing the start-up.
  interaction_ = Extension<IInteractionServices>(app, kInteractionExtension);
  fileItemSource_ = Extension<IUnknown>(app, kFileItemSourceExtension);
  utilities_ = Extension<IUtilityServices>(app, kUtilitiesExtension);
  LoadUiDescription(app);
  // The atoms have to be registered before the listeners below, which name their events by them. A
  // failure ends Init before the sink exists.
  if (HRESULT hr = RegisterAtoms(app); FAILED(hr)) return hr;
  sink_ = vl::MakeCom<GridPressEventSink>(this);
  vl::ComPtr<IEventServer> events;
  // Without an event server the start-up goes on with S_FALSE. The sink already exists by then, so
  // the import command can still get its handler, but the customize and reset events do not
  // arrive.
  if (FAILED(app->GetEventServer(events.put())) || !events) return S_FALSE;
  events->AddListener(Atom(kIdCustomizeEvent), sink_.get(), 0);
  events->AddListener(Atom(kIdResetEvent), sink_.get(), 0);
  return S_OK;
}

// Needs Init's results: the interaction services for the command and the sink as its handler. The
// outcomes of the single steps are ignored, so a command that cannot be registered does not keep
// the defaults from being merged.
HRESULT GridPressPlugin::AfterInit() {
  factory_ = vl::MakeCom<GridPressOperationFactory>(this);
  if (factory_) application_->RegisterOperationFactory(factory_.get());
  RegisterCommands();
  MergeSettingsDefaults();
  return S_OK;
}

HRESULT GridPressPlugin::Shutdown() {
  // Unregisters the same object that AfterInit registered, so the pointer has to be kept until
  // this call. A second Shutdown finds it null and does nothing.
  if (factory_) application_->UnregisterOperationFactory(factory_.get());
  factory_ = nullptr;
  return S_OK;
}

// Works down from the interaction services to the updater, the registry and the new command. A
// failure on that path ends the method, while the icon, tooltip and caption are optional and their
// absence still gives S_OK.
HRESULT GridPressPlugin::RegisterCommands() {
  if (!interaction_) return E_POINTER;
  vl::ComPtr<ICommandUpdater> updater;
  HRESULT hr = interaction_->GetCommandUpdater(updater.put());
  if (FAILED(hr)) return hr;
  if (!updater) return E_POINTER;
  vl::ComPtr<ICommandRegistry> registry;
  hr = updater->GetCommandRegistry(registry.put());
  if (FAILED(hr)) return hr;
  if (!registry) return E_POINTER;
  vl::ComPtr<ICommand> command;
  // The sink implements two interfaces, so the cast selects its command handler side. The
  // conditional needs that explicit type to match the null alternative.
  hr = registry->CreateCommand(Atom(kIdImportCommand), 0, sink_ ? static_cast<ICommandHandler*>(sink_.get()) : nullptr,
                               command.put());
  if (FAILED(hr)) return hr;
  if (!command) return E_POINTER;
  vl::ComPtr<IIcon> icon;
  if (SUCCEEDED(interaction_->GetIconByName(IdText(kIdImportCommand), icon.put())) && icon) command->SetIcon(icon.get());
  vl::Bstr tip;
  if (SUCCEEDED(application_->GetAtomText(Atom(kIdCommandTip), tip.put()))) command->SetTooltip(tip.view().data());
  vl::Bstr caption;
  // An empty caption text is not set, so the command keeps whatever caption it had.
  if (SUCCEEDED(application_->GetAtomText(Atom(kIdCommandCaption), caption.put())) && caption.size() > 0)
    command->SetCaption(caption.get());
  return S_OK;
}

// Fills in the plugin's stored settings from the defaults text. If the settings node cannot be
// had, defaults_ stays empty as well, and operations created later merge an empty text.
void GridPressPlugin::MergeSettingsDefaults() {
  vl::ComPtr<IValueNode> node;
  if (FAILED(application_->GetPluginSettings(this, -1, node.put())) || !node) return;
  // The text is kept as a member because each new operation merges it again, under kOperationRoot
  // instead of kSettingsRoot.
  defaults_ = DefaultSettingsText();
  node->MergeDefaults(defaults_.c_str(), ByteLength(defaults_), kSettingsRoot);
}

// Saves a newly constructed TableSettings, into which nothing has been loaded, over the stored
// table node. Without that node nothing is written.
void GridPressPlugin::ResetSettingsToDefaults() {
  TableSettings* settings = new (std::nothrow) TableSettings(application_.get(), utilities_.get());
  if (!settings) return;
  // The object is counted by hand: this reference is given back by the Release at the end, which
  // both outcomes of the lookup reach.
  settings->AddRef();
  vl::ComPtr<IValueNode> node;
  if (SUCCEEDED(application_->GetPluginSettings(this, -1, node.put())) && node) {
    if (vl::ComPtr<IValueNode> table = ChildByKey(node.get(), kKeyTableSettings)) settings->Save(table.get());
  }
  settings->Release();
}

// Returns S_OK on every path, including events it does not know and events that arrive without an
// argument or data.
HRESULT GridPressEventSink::OnEvent(EditorAtom event, IUnknown* argument, IUnknown* data) {
  if (!argument || !data) return S_OK;
  if (event == Atom(kIdCustomizeEvent)) {
    auto customizer = vl::ComPtr<IUnknown>(data).query<ICommandBarsCustomizer>();
    if (!customizer) return S_OK;
    EditorAtom target = 0;
    // Other targets also send the customize event, so anything but the command bars is passed
    // over.
    if (FAILED(customizer->GetTarget(&target)) || target != Atom(kIdCommandBarsTarget)) return S_OK;
    // Starts at 0 because the result of GetFlag is not checked; a call that leaves it alone
    // selects the first layout.
    SHORT flag = 0;
    customizer->GetFlag(&flag);
    const EditorAtom commands[] = {Atom(kIdImportCommand)};
    // Each placement is a path of atoms passed with its element count, so the numbers 5 and 4
    // here, and 3 and 4 below, have to change together with the arrays.
    if (flag == 0) {
      const EditorAtom first[] = {Atom(kIdPlaceFileMenu), 0, Atom(kIdPlaceFileConvert), Atom(kIdPlaceCreate),
                                  Atom(kIdPlaceEvery)};
      const EditorAtom second[] = {Atom(kIdPlaceRibbonHome), 0, Atom(kIdPlaceCreate), Atom(kIdPlaceEvery)};
      customizer->AddCommandGroup(commands, 1, first, 5, 1, 0);
      customizer->AddCommandGroup(commands, 1, second, 4, 1, 0);
    } else {
      const EditorAtom first[] = {0, Atom(kIdPlaceCreate), Atom(kIdPlaceEvery)};
      const EditorAtom second[] = {Atom(kIdPlaceRibbonConvert), 0, Atom(kIdPlaceRibbonTable), Atom(kIdPlaceEvery)};
      customizer->AddCommandGroup(commands, 1, first, 3, 1, 0);
      customizer->AddCommandGroup(commands, 1, second, 4, 1, 0);
    }
  } else if (event == Atom(kIdResetEvent)) {
    plugin_->ResetSettingsToDefaults();
  }
  return S_OK;
}

// The state is written for the import command alone; for another command the caller's value stays
// as it was, still with S_OK.
HRESULT GridPressEventSink::GetState(ICommand* command, IUnknown*, IUnknown*, LONG* state) {
  if (!command || !state) return S_FALSE;
  if (command->GetId() == Atom(kIdImportCommand)) *state = 0;
  return S_OK;
}

HRESULT GridPressEventSink::Execute(LONG code, ICommand* command, IUnknown*, IUnknown* target) {
  if (!command) return S_FALSE;
  if (code == kExecuteCode && command->GetId() == Atom(kIdImportCommand)) return plugin_->RunImportCommand(target);
  return S_OK;
}

// Without utilities, or when no tree can be made, params_ stays null and the object still exists;
// Do, GetParams and the option methods then report it. The defaults text is filled in AfterInit,
// so an operation made earlier would start without it.
GridPressOperation::GridPressOperation(GridPressPlugin* plugin) : plugin_(plugin) {
  settings_ = new TableSettings(plugin->application(), plugin->utilities());
  // Taken by hand because settings_ is a plain pointer; the destructor gives it back.
  settings_->AddRef();
  if (IUtilityServices* utilities = plugin->utilities()) {
    if (SUCCEEDED(utilities->NewValueTree(params_.put())) && params_) {
      vl::ComPtr<IValueNode> root;
      if (SUCCEEDED(params_->GetRoot(root.put())) && root) {
        const std::u16string& defaults = plugin->defaultsText();
        root->MergeDefaults(defaults.c_str(), ByteLength(defaults), kOperationRoot);
      }
    }
  }
  id_ = Atom(kIdOperation);
}

GridPressOperation::~GridPressOperation() { settings_->Release(); }

HRESULT GridPressOperation::Do(LONG flags) {
  if (!params_) return E_POINTER;
  vl::ComPtr<IValueNode> options;
  HRESULT hr = OptionsNode(options.put());
  if (FAILED(hr)) return hr;
  if (!options) return E_POINTER;
  RunContext run;
  run.application = plugin_->application();
  run.utilities = plugin_->utilities();
  run.operation = this;
  run.options = options.get();
  run.settings = settings_;
  run.progress = &progress_;
  run.source = &source_;
  // The callbacks capture this and the context holds borrowed pointers, so the context must not
  // outlive this call. The text options source is looked up when the document is requested, not
  // when the context is filled.
  run.newDocument = [this](std::unique_ptr<RunDocument>& document) {
    return NewEditorTableDocument(plugin_->application(), plugin_->utilities(), settings_->textOptionsSource.get(),
                                  document);
  };
  run.readInput = [this](IUnknown* input, std::u16string& text) { return ReadInput(input, text); };
  run.validateInputs = [this] { return ValidateInputs(); };
  return RunConversion(run, flags);
}

HRESULT GridPressOperation::GetId(EditorAtom* id) {
  if (!id) return E_POINTER;
  *id = id_;
  return S_OK;
}

HRESULT GridPressOperation::GetParams(IValueTree** params) {
  if (!params_) return E_INVALIDARG;
  return params_.copy_to(params);
}

// Clears the text first, so a failure before decoding leaves it empty. The detector is created
// anew for each call, and the calling thread needs COM initialised for that to succeed.
HRESULT GridPressOperation::ReadInput(IUnknown* input, std::u16string& text) {
  text.clear();
  vl::ComPtr<IUnknown> object;
  HRESULT hr = CoCreateInstance(CLSID_CMultiLanguage, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IUnknown),
                                object.put_void());
  if (FAILED(hr)) return hr;
  if (!object || !object.query<IMultiLanguage>()) return E_NOINTERFACE;
  vl::ComPtr<IMultiLanguage2> detector = object.query<IMultiLanguage2>();
  if (!detector) return E_NOINTERFACE;
  const InputSource source{detector.get(), plugin_->fileItemSource()};
  // The qualified name is required, since the member of the same name hides the free function.
  // Passing source_ lets it record the file name that the run reads through RunContext.
  return gridpress::ReadInput(source, input, text, source_);
}

// Counts the inputs one by one, and one that cannot be fetched is skipped rather than ending the
// count. With three inputs, of which one fails in GetInput and one is not readable, the result is
// 1.
LONG GridPressOperation::ValidateInputs() {
  IUtilityServices* utilities = plugin_->utilities();
  LONG count = 0;
  if (!utilities || FAILED(utilities->GetInputCount(this, &count))) return 0;
  LONG readable = 0;
  for (LONG i = 0; i < count; ++i) {
    vl::ComPtr<IUnknown> input;
    if (SUCCEEDED(utilities->GetInput(this, i, input.put())) && IsReadableInput(input.get())) ++readable;
  }
  return readable;
}

HRESULT GridPressOperation::OptionsNode(IValueNode** options) {
  if (!params_) return E_POINTER;
  return OptionsOf(params_.get(), options);
}

HRESULT GridPressOperation::CopyOperationOptions(IValueTree* callerParams) {
  if (!params_) return S_FALSE;
  return CopyOptions(callerParams, params_.get());
}

// Both directions share this lookup of the plugin settings: false copies from the settings into
// the operation's tree, true copies back.
HRESULT GridPressOperation::CopyWithSettings(bool toSettings) {
  IHostApplication* app = plugin_->application();
  if (!app || !params_) return E_POINTER;
  vl::ComPtr<IValueNode> settings;
  const HRESULT hr = app->GetPluginSettings(plugin_, -1, settings.put());
  if (FAILED(hr)) return hr;
  return CopyTableSettings(settings.get(), params_.get(), toSettings);
}

HRESULT GridPressOperation::LoadOptionsFromSettings() { return CopyWithSettings(false); }

HRESULT GridPressOperation::StoreOptionsToSettings() { return CopyWithSettings(true); }

HRESULT GridPressOperationFactory::CreateOperation(IUnknown*, EditorAtom id, IOperation** operation) {
  if (!operation) return E_POINTER;
  *operation = nullptr;
  // The factory makes a single kind of operation; the result has already been set to null for any
  // other id.
  if (id != Atom(kIdOperation)) return E_INVALIDARG;
  // The new operation starts with the defaults merged by its constructor, and detach passes its
  // reference on to the caller.
  auto op = vl::MakeCom<GridPressOperation>(plugin_);
  if (!op) return E_OUTOFMEMORY;
  *operation = op.detach();
  return S_OK;
}

}  // namespace gridpress

extern "C" VL_EXPORT HRESULT CreatePlugin(void*, void*, IEditorPlugin** plugin) {
  if (!plugin) return E_POINTER;
  *plugin = nullptr;
  auto object = vl::MakeCom<gridpress::GridPressPlugin>();
  if (!object) return E_OUTOFMEMORY;
  // The caller gets its own reference from QueryInterface. The local one ends on return, so a
  // failed query also destroys the plugin.
  return object->QueryInterface(__uuidof(IEditorPlugin), reinterpret_cast<void**>(plugin));
}
