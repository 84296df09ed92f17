// The started FieldScout of the vellora verbs.
#include "started_plugin.h"

#include "verbs.h"

#include <utility>

namespace vellora {

StartedPlugin::StartedPlugin(const Options& options, bool poolOcr)
    : StartedPlugin(options, poolOcr ? PoolOcrProvider() : vl::editor::OcrProvider{}) {}

StartedPlugin::StartedPlugin(const Options& options, vl::editor::OcrProvider ocr) {
  const std::filesystem::path folder = options.pluginDir.empty() ? ProgramFolder() : options.pluginDir;
  config.programFolder = folder;  // PixelSift.dll
  config.userDataFolder = options.userDataDir;
  config.ocr = std::move(ocr);
  host = std::make_unique<vl::editor::Host>(config);
  std::string message;
  if (FAILED(vl::editor::LoadPluginModule(folder / "FieldScout.dll", loaded, message))) {
    error = "cannot load FieldScout.dll: " + message;
    return;
  }
  if (HRESULT hr = vl::editor::StartPlugin(*host, loaded.plugin.get(), step); FAILED(hr)) {
    error = "FieldScout did not start: " + step + " " + Hex(hr);
    loaded.plugin = nullptr;
  }
}

StartedPlugin::~StartedPlugin() {
  if (loaded.plugin) {
    host->WaitForJobs();  // PixelSift goes with the plug-in
    loaded.plugin->Shutdown();
    host->ClearRegistries();
    loaded.plugin = nullptr;
  }
  host = nullptr;  // the host lets go of what the plug-in registered before its module is closed
  vl::editor::UnloadPluginModule(loaded);
}

}  // namespace vellora
