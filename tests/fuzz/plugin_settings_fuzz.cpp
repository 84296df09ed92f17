// The editor's settings file ("settings.dat" under the user data folder) of any bytes, as the next
// start of the editor meets it: the host reads it, both plug-ins start and merge their defaults
// into their nodes, GridPress imports a small table with the settings it finds, and the host
// writes the file again when it ends. A damaged file gives the defaults, never a crash.
#include "fuzz_support.h"

#include "editor/host/host.h"
#include "editor/sdk/plugin.h"

#include <dlfcn.h>

#include <string>
#include <vector>

namespace {

const std::filesystem::path kBinDir = VL_FUZZ_BIN_DIR;

// The modules are loaded once (the loader reads the whole file to check its exports); each input
// gets fresh plug-in objects from their factories, as a new editor start would.
std::vector<EditorPluginFactory> Factories() {
  static const std::vector<EditorPluginFactory> factories = [] {
    std::vector<EditorPluginFactory> made;
    for (const char* name : {"GridPress.dll", "FieldScout.dll"}) {
      const std::filesystem::path file = kBinDir / name;
      const std::vector<std::string> exports = vl::editor::ModuleExports(file);
      void* module = exports.size() == 1 ? dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL) : nullptr;
      auto factory = module ? reinterpret_cast<EditorPluginFactory>(dlsym(module, exports[0].c_str())) : nullptr;
      if (!factory) {
        std::fprintf(stderr, "%s does not load\n", name);
        std::abort();
      }
      made.push_back(factory);
    }
    return made;
  }();
  return factories;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<EditorPluginFactory> factories = Factories();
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
    std::vector<vl::ComPtr<IEditorPlugin>> plugins;
    for (EditorPluginFactory factory : factories) {
      IEditorPlugin* plugin = nullptr;
      VL_FUZZ_CHECK(SUCCEEDED(factory(nullptr, nullptr, &plugin)) && plugin);
      plugins.push_back(vl::ComPtr<IEditorPlugin>::adopt(plugin));
      // A plug-in may refuse to start on settings it cannot use; it must not crash.
      std::string step;
      vl::editor::StartPlugin(host, plugin, step);
    }
    vl::ComPtr<IPdfDocument> document;
    std::string message;
    vl::editor::OpenFileAsDocument(host, table, document.put(), message);
    document = nullptr;
    for (auto& plugin : plugins) plugin->Shutdown();
    host.ClearRegistries();
  }
  return 0;
}
