// The in-process FieldScout of the vellora verbs.
#include "in_process_plugin.h"

#include "verbs.h"

namespace vellora {

// Creates the host, hands it to the plug-in and then starts it. The first failure fills error and
// ends the construction, and the destructor still undoes whatever was made.
InProcessPlugin::InProcessPlugin(const Options& options, bool poolOcr) {
  config.programFolder = options.pluginDir.empty() ? ProgramFolder() : options.pluginDir;  // PixelSift.dll
  config.userDataFolder = options.userDataDir;
  if (poolOcr) config.ocr = PoolOcrProvider();
  host = std::make_unique<vl::editor::Host>(config);
  plugin = vl::MakeCom<fieldscout::FieldScoutPlugin>();
  if (!plugin || FAILED(plugin->SetHost(host->application()))) {
    error = "FieldScout did not take the editor";
    return;
  }
  if (HRESULT hr = vl::editor::StartPlugin(*host, plugin.get(), step); FAILED(hr))
    error = "FieldScout did not start: " + step + " " + Hex(hr);
}

InProcessPlugin::~InProcessPlugin() {
  if (host) host->WaitForJobs();  // PixelSift goes with the plug-in
  if (plugin) plugin->Shutdown();
  // The plug-in reference goes before the registries are cleared, while the host still exists.
  plugin = nullptr;
  if (host) host->ClearRegistries();
}

}  // namespace vellora
