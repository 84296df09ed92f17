// FieldScoutPlugin: start-up, shut-down and the plug-in's identity texts.
#include "core/plugin.h"

#include "core/atoms.h"
#include "core/capture_launcher.h"
#include "core/commands.h"
#include "core/event_sink.h"
#include "core/logo_storage.h"
#include "core/operation_factory.h"
#include "core/page_edges_tool.h"
#include "core/platform.h"
#include "core/settings.h"
#include "core/utilities.h"
#include "core/version.h"
#include "logos/logo_database.h"

#include <cstring>

namespace fieldscout {
namespace {

constexpr char16_t kTitle[] = u"Identify Form Fields";
constexpr char16_t kDescription[] = u"Plugin for identifying form fields in PDF documents.";
constexpr char16_t kNotice[] = u"Copyright (c) 2026 The FieldScout authors.";
constexpr char16_t kRights[] = u"All rights reserved.";
constexpr char16_t kMaker[] = u"The FieldScout authors";

// The caller owns the returned string and frees it with SysFreeString.
HRESULT ReturnText(std::u16string_view text, BSTR* out) {
  if (!out) return E_POINTER;
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

// The nine events the sink listens to, in subscription order.
constexpr const char16_t* kSinkEvents[] = {
    u"e.activeDocChanged",         u"e.docSelection.changed",        u"e.pagesView.endLayoutChanging",
    u"e.beforeShowContextMenu",    u"e.document.modStateChanged",    u"e.mainView.customizeCmdBars",
    u"e.app.settingsChanged",      u"e.document.permissionsChanged", u"e.document.historyChanged",
};

// Hands resource 102 to the editor as a stream over a movable memory block.
HRESULT LoadUiDescription(IHostApplication* app) {
  const BYTE* data = nullptr;
  DWORD size = 0;
  // A missing resource gives S_FALSE, which InitBody ignores, so start-up goes on without the
  // layout.
  if (!FindModuleResource(102, u"XML", data, size)) return S_FALSE;
  // CreateStreamOnHGlobal needs a movable block, which is why the memory is locked just for the
  // copy.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
  if (!block) return S_FALSE;
  if (void* p = GlobalLock(block)) {
    std::memcpy(p, data, size);
    GlobalUnlock(block);
  }
  vl::ComPtr<IStream> stream;
  // TRUE makes the stream the owner of the block, freed with its last reference. Only when no
  // stream was made does the block have to be freed here.
  if (FAILED(CreateStreamOnHGlobal(block, TRUE, stream.put())) || !stream) {
    GlobalFree(block);
    return S_FALSE;
  }
  // Unlike the S_FALSE exits above, a layout the editor refuses raises an error and ends Init.
  return Check<IHostApplication>(app->LoadUiLayout(stream.get()));
}

// An extension the editor does not have is no error here: the field keeps its value, null on a
// first Init, and InitBody decides which ones it can do without. A failing GetExtension call does
// raise.
template <class I>
void BindExtension(IHostApplication* app, const char16_t* name, vl::ComPtr<I>& field) {
  vl::Bstr bstrName(name);
  vl::ComPtr<IUnknown> object;
  Check<IHostApplication>(app->GetExtension(bstrName.get(), object.put()));
  if (object) field = object.template query<I>();
}

}  // namespace

FieldScoutPlugin::FieldScoutPlugin() = default;

// Members may already be null, since Shutdown clears many of them. The page edges tool and the
// operation factory are not let go by Shutdown, so they are detached here.
FieldScoutPlugin::~FieldScoutPlugin() {
  // The editor may still hold the sink, the tool and the factory: they must not reach this object.
  pixelSiftRoot = nullptr;
  if (eventSink_) eventSink_->Detach();
  eventSink_ = nullptr;
  if (pageEdgesTool_) pageEdgesTool_->Detach();
  pageEdgesTool_ = nullptr;
  settingsRoot_ = nullptr;
  settingsDefaults_.clear();
  if (operationFactory_) operationFactory_->Detach();
  operationFactory_ = nullptr;
  captureExtension_ = nullptr;
  imaging_ = nullptr;
  storage_ = nullptr;
  utilities_ = nullptr;
  interaction_ = nullptr;
  pdfNames_ = nullptr;
  pdfCore_ = nullptr;
  application_ = nullptr;
  logoDatabaseTree_ = nullptr;
  cachedLogoDatabase_ = nullptr;
}

HRESULT FieldScoutPlugin::GetId(GUID* id) {
  if (!id) return E_POINTER;
  *id = kFieldScoutId;
  return S_OK;
}
HRESULT FieldScoutPlugin::GetTitle(BSTR* title) { return ReturnText(kTitle, title); }
HRESULT FieldScoutPlugin::GetShortNotice(BSTR* text) { return ReturnText(kNotice, text); }
HRESULT FieldScoutPlugin::GetVersion(LONG* version) {
  if (!version) return E_POINTER;
  *version = ReadModuleVersion(ThisModule());
  return S_OK;
}
HRESULT FieldScoutPlugin::GetQueryA(LONG* value) { return slot_defaults::ZeroLong(value); }
HRESULT FieldScoutPlugin::GetDescription(BSTR* text) { return ReturnText(kDescription, text); }
HRESULT FieldScoutPlugin::GetLongNotice(BSTR* text) {
  // The joined text is a temporary that lives until ReturnText has copied it.
  return ReturnText(std::u16string(kNotice) + u"\n" + kRights, text);
}
HRESULT FieldScoutPlugin::GetMakerName(BSTR* text) { return ReturnText(kMaker, text); }
HRESULT FieldScoutPlugin::GetQueryB(LONG* value) { return slot_defaults::ZeroLong(value); }

// Has to come before RegisterExtensions, Init and AfterInit, which all answer E_POINTER without a
// host. A null host is refused and the previous one kept.
HRESULT FieldScoutPlugin::SetHost(IHostApplication* host) {
  if (!host) return E_INVALIDARG;
  application_ = vl::ComPtr<IHostApplication>(host);
  return S_OK;
}

HRESULT FieldScoutPlugin::RegisterExtensions() {
  return vl::ComBoundary([&] {
    // The member holds a reference to the launcher until Shutdown, apart from what the editor does
    // with it.
    captureExtension_ = vl::MakeCom<CaptureDialogLauncher>(this);
    if (!captureExtension_) return E_OUTOFMEMORY;
    if (!application_) return E_POINTER;
    vl::Bstr name(u"CAMCAP");
    Check<IHostApplication>(application_->RegisterExtensionObject(name.get(), captureExtension_.get()));
    return S_OK;
  });
}

HRESULT FieldScoutPlugin::Init() {
  return vl::ComBoundary([&] { return InitBody(); });
}

// The order matters: extensions are bound first because the later steps use them, and atoms are
// registered before PluginAtom is asked for the event names and the icon. An error on the way
// leaves the earlier steps in place.
HRESULT FieldScoutPlugin::InitBody() {
  IHostApplication* app = application_.get();
  if (!app) return E_POINTER;
  BindExtension(app, u"KOR", interaction_);
  BindExtension(app, u"ZOL", storage_);
  BindExtension(app, u"TEV", utilities_);
  BindExtension(app, u"WIM", pdfCore_);
  BindExtension(app, u"NOB", imaging_);
  BindExtension(app, u"GUH", pdfNames_);
  // A missing storage extension shows only when files are used.
  if (!utilities_ || !interaction_ || !pdfCore_ || !pdfNames_ || !imaging_) return E_FAIL;

  LoadUiDescription(app);

  RegisterPluginAtoms(app);
  RegisterPdfNameAtoms(pdfNames_.get());
  RegisterOperationAtoms(app);

  // On a repeated Init the editor may still hold the old sink, so it is cut off from the plug-in
  // before a new one replaces it.
  if (eventSink_) eventSink_->Detach();
  eventSink_ = vl::MakeCom<PluginEventSink>(this);
  if (!eventSink_) return E_OUTOFMEMORY;
  vl::ComPtr<IEventServer> events;
  Check<IHostApplication>(app->GetEventServer(events.put()));
  // GetEventServer can succeed and still give no object, so the pointer is tested separately.
  if (!events) return E_POINTER;
  for (const char16_t* event : kSinkEvents)
    Check<IEventServer>(events->Subscribe(PluginAtom(event), eventSink_.get(), 0));

  vl::ComPtr<IIcon> icon;
  Check<IInteractionServices>(interaction_->GetIcon(PluginAtom(u"cmd.annot.poly.controlPoints"), icon.put()));
  // The result is not looked at: an info bar that cannot be registered does not fail Init, while a
  // failure to get its icon does.
  app->RegisterInfoBar(u"pagesedges.ibar", u"$$$.vevu.pagesedges.ibar.info", u"$$$.vevu.pagesedges.ibar.info.desc",
                       100, 0xFADA19, icon.get());
  return S_OK;
}

HRESULT FieldScoutPlugin::AfterInit() {
  return vl::ComBoundary([&] { return AfterInitBody(); });
}

// Needs the host from SetHost. Commands and settings come first, then the factory and the tool; a
// previous factory or tool is detached before it is replaced, as with the sink in InitBody.
HRESULT FieldScoutPlugin::AfterInitBody() {
  IHostApplication* app = application_.get();
  if (!app) return E_POINTER;
  RegisterPluginCommands(*this);
  LoadPluginSettings(*this);

  if (operationFactory_) operationFactory_->Detach();
  operationFactory_ = vl::MakeCom<PluginOperationFactory>(this);
  if (!operationFactory_) return E_OUTOFMEMORY;
  // A factory the editor refuses ends AfterInit with an error, in contrast to the tool below.
  Check<IHostApplication>(app->RegisterOperationFactory(operationFactory_.get()));

  if (pageEdgesTool_) pageEdgesTool_->Detach();
  pageEdgesTool_ = vl::MakeCom<PageEdgesTool>(this);
  if (!pageEdgesTool_) return E_OUTOFMEMORY;
  // The plug-in works on without the tool: a refused one is detached and dropped, and AfterInit
  // still returns S_OK. Code using pageEdgesTool_ must therefore expect null.
  if (FAILED(app->RegisterTool(static_cast<IEditorTool*>(pageEdgesTool_.get())))) {
    pageEdgesTool_->Detach();
    pageEdgesTool_ = nullptr;
  }
  return S_OK;
}

HRESULT FieldScoutPlugin::Shutdown() {
  return vl::ComBoundary([&] {
    captureExtension_ = nullptr;
    // The first Shutdown clears application_, so a second one ends here with E_POINTER unless
    // SetHost was called in between.
    if (!application_) return E_POINTER;
    // Must run while application_ is still set, as the editor is told through it.
    if (operationFactory_) Check<IHostApplication>(application_->UnregisterOperationFactory(operationFactory_.get()));
    // The editor keeps the sink subscribed: it must find no plug-in behind it from now on.
    if (eventSink_) eventSink_->Detach();
    eventSink_ = nullptr;
    application_ = nullptr;
    pdfCore_ = nullptr;
    pdfNames_ = nullptr;
    interaction_ = nullptr;
    utilities_ = nullptr;
    storage_ = nullptr;
    imaging_ = nullptr;
    // The root's code lives in the PixelSift module, so its reference has to go before
    // FreeLibrary. References handed out by GetPixelSiftInstance must be released by then too.
    pixelSiftRoot = nullptr;
    // Cleared once freed, so that a second Shutdown does not free the module again; the pending
    // flag stays clear, so the module is not loaded again either.
    if (pixelSiftModule) FreeLibrary(pixelSiftModule);
    pixelSiftModule = nullptr;
    return S_OK;
  });
}

// Both pointers are cleared under one hold of lock_, so code that takes the same lock does not
// find one dropped and the other still set.
void FieldScoutPlugin::DropLogoCaches() {
  std::lock_guard guard(lock_);
  cachedLogoDatabase_ = nullptr;
  logoDatabaseTree_ = nullptr;
}

HRESULT FieldScoutPlugin::Reserved17() { return slot_defaults::NotImplemented(); }
// The first argument is ignored; the folder item alone tells ImportLogoDatabase where to read.
HRESULT FieldScoutPlugin::ImportData(IUnknown*, IFolderItem* folder) {
  return vl::ComBoundary([&] { return ImportLogoDatabase(*this, folder); });
}
HRESULT FieldScoutPlugin::ExportData(IUnknown*, IFolderItem* folder) {
  return vl::ComBoundary([&] { return ExportLogoDatabase(*this, folder); });
}
HRESULT FieldScoutPlugin::ResetSettings(LONG flags) {
  return vl::ComBoundary([&] { return ResetPluginSettings(*this, flags); });
}
HRESULT FieldScoutPlugin::Reserved21() { return slot_defaults::NotImplemented(); }

}  // namespace fieldscout
