// The editor's settings file ("settings.dat" under the user data folder) of any bytes, as the next
// start of the editor meets it: the host reads it, both plug-ins start and merge their defaults
// into their nodes, GridPress imports a small table with the settings it finds, and the host
// writes the file again when it ends. A damaged file gives the defaults, never a crash.
#include "fuzz_support.h"

#include "editor/host/host.h"

#include <string>

namespace {

const std::filesystem::path kBinDir = VL_FUZZ_BIN_DIR;

// One reference to each module for the whole run, so that each input's load and unload is cheap.
void KeepModulesLoaded() {
  static bool done = [] {
    for (const char* name : {"GridPress.dll", "FieldScout.dll"}) {
      auto* held = new vl::editor::LoadedPlugin;
      std::string message;
      if (FAILED(vl::editor::LoadPluginModule(kBinDir / name, *held, message))) {
        std::fprintf(stderr, "%s does not load: %s\n", name, message.c_str());
        std::abort();
      }
    }
    return true;
  }();
  (void)done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  KeepModulesLoaded();
  vl::editor::HostConfig config;
  config.userDataFolder = vl::fuzz::Scratch() / "user";
  config.quietFlags = -1;
  vl::fuzz::WriteFile(config.userDataFolder / "settings.dat", data, size);
  static const std::filesystem::path table = [] {
    const std::filesystem::path file = vl::fuzz::Scratch() / "small.csv";
    const std::string text = "Name,Count\nfirst,1\n\"second, quoted\",2\n";
    vl::fuzz::WriteFile(file, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    return file;
  }();
  {
    vl::editor::Host host(config);
    std::vector<vl::editor::LoadedPlugin> plugins(2);
    const char* names[] = {"GridPress.dll", "FieldScout.dll"};
    for (size_t i = 0; i < plugins.size(); ++i) {
      std::string message, step;
      VL_FUZZ_CHECK(SUCCEEDED(vl::editor::LoadPluginModule(kBinDir / names[i], plugins[i], message)));
      // A plug-in may refuse to start on settings it cannot use; it must not crash.
      vl::editor::StartPlugin(host, plugins[i].plugin.get(), step);
    }
    vl::ComPtr<IPdfDocument> document;
    std::string message;
    vl::editor::OpenFileAsDocument(host, table, document.put(), message);
    document = nullptr;
    for (auto& plugin : plugins) plugin.plugin->Shutdown();
    host.ClearRegistries();
    for (auto& plugin : plugins) vl::editor::UnloadPluginModule(plugin);
  }
  return 0;
}
