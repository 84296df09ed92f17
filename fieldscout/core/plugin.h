// FieldScoutPlugin: the one object through which the editor drives FieldScout, and through whose
// fields every FieldScout class reaches the editor, PixelSift and the settings.
#pragma once

#include "com/object.h"
#include "core/critical_section.h"
#include "editor/sdk/sdk.h"
#include "pixelsift/pixelsift.h"

#include <mutex>
#include <string>

namespace fieldscout {

class CaptureDialogLauncher;
class LogoDatabase;
class PluginEventSink;
class PluginOperationFactory;
class PageEdgesTool;

class FieldScoutPlugin : public vl::ComObject<IEditorPlugin> {
 public:
  FieldScoutPlugin();

  // IEditorPlugin
  HRESULT STDMETHODCALLTYPE GetId(GUID* id) override;
  HRESULT STDMETHODCALLTYPE GetTitle(BSTR* title) override;
  HRESULT STDMETHODCALLTYPE GetShortNotice(BSTR* text) override;
  HRESULT STDMETHODCALLTYPE GetVersion(LONG* version) override;
  HRESULT STDMETHODCALLTYPE GetQueryA(LONG* value) override;
  HRESULT STDMETHODCALLTYPE GetDescription(BSTR* text) override;
  HRESULT STDMETHODCALLTYPE GetLongNotice(BSTR* text) override;
  HRESULT STDMETHODCALLTYPE GetMakerName(BSTR* text) override;
  HRESULT STDMETHODCALLTYPE GetQueryB(LONG* value) override;
  HRESULT STDMETHODCALLTYPE SetHost(IHostApplication* host) override;
  HRESULT STDMETHODCALLTYPE RegisterExtensions() override;
  HRESULT STDMETHODCALLTYPE Init() override;
  HRESULT STDMETHODCALLTYPE AfterInit() override;
  HRESULT STDMETHODCALLTYPE Shutdown() override;
  HRESULT STDMETHODCALLTYPE Reserved17() override;
  HRESULT STDMETHODCALLTYPE ImportData(IUnknown* unused, IFolderItem* folder) override;
  HRESULT STDMETHODCALLTYPE ExportData(IUnknown* unused, IFolderItem* folder) override;
  HRESULT STDMETHODCALLTYPE ResetSettings(LONG flags) override;
  HRESULT STDMETHODCALLTYPE Reserved21() override;

  // Fields other FieldScout classes reach the editor through (borrowed; may be null).
  IHostApplication* application() const { return application_.get(); }
  IPdfCoreServices* pdfCore() const { return pdfCore_.get(); }
  IPdfNameServices* pdfNames() const { return pdfNames_.get(); }
  IInteractionServices* interaction() const { return interaction_.get(); }
  IUtilityServices* utilities() const { return utilities_.get(); }
  IStorageServices* storage() const { return storage_.get(); }
  IImagingServices* imaging() const { return imaging_.get(); }
  PluginEventSink* eventSink() const { return eventSink_.get(); }
  PageEdgesTool* pageEdgesTool() const { return pageEdgesTool_.get(); }
  IValueNode* settingsRoot() const { return settingsRoot_.get(); }
  const std::u16string& settingsDefaults() const { return settingsDefaults_; }

  // PixelSift's module and root (see GetPixelSiftInstance).
  HMODULE pixelSiftModule = nullptr;
  bool pixelSiftPending = true;
  vl::ComPtr<IPixelSiftInstance> pixelSiftRoot;

  // Settings (see LoadPluginSettings).
  void SetSettings(vl::ComPtr<IValueNode> root) { settingsRoot_ = std::move(root); }
  void SetSettingsDefaults(std::u16string text) { settingsDefaults_ = std::move(text); }

  CriticalSection& lock() { return lock_; }
  // Under lock(): the logo-database tree (LoadLogoDatabase) and the parsed database (GetLogoDatabase).
  vl::ComPtr<IValueTree>& logoDatabaseTree() { return logoDatabaseTree_; }
  vl::ComPtr<LogoDatabase>& cachedLogoDatabase() { return cachedLogoDatabase_; }
  // Under the lock: drops the parsed logo database and its tree; the next use reloads the file.
  void DropLogoCaches();

 protected:
  ~FieldScoutPlugin() override;

 private:
  HRESULT InitBody();
  HRESULT AfterInitBody();

  CriticalSection lock_;  // the cached logo database and the logo-database tree
  vl::ComPtr<LogoDatabase> cachedLogoDatabase_;
  vl::ComPtr<IValueTree> logoDatabaseTree_;
  vl::ComPtr<IHostApplication> application_;
  vl::ComPtr<IPdfCoreServices> pdfCore_;        // "WIM"
  vl::ComPtr<IPdfNameServices> pdfNames_;       // "GUH"
  vl::ComPtr<IInteractionServices> interaction_;  // "KOR"
  vl::ComPtr<IUtilityServices> utilities_;      // "TEV"
  vl::ComPtr<IStorageServices> storage_;        // "ZOL"
  vl::ComPtr<IImagingServices> imaging_;        // "NOB"
  vl::ComPtr<CaptureDialogLauncher> captureExtension_;
  vl::ComPtr<PluginOperationFactory> operationFactory_;
  vl::ComPtr<PluginEventSink> eventSink_;
  std::u16string settingsDefaults_;
  vl::ComPtr<IValueNode> settingsRoot_;
  vl::ComPtr<PageEdgesTool> pageEdgesTool_;
};

// The plug-in's identity.
inline constexpr GUID kFieldScoutId = VL_GUID("99A5B220-0391-449A-8589-CA9EA59D7016");

}  // namespace fieldscout
