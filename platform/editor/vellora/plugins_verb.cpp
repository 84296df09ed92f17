// vellora plugins: start every plug-in module of the folder, list it, shut it down.
#include "verbs.h"

#include "editor/host/host.h"

#include "com/guid_text.h"

#include <cstdio>

namespace vellora {
// Takes over the BSTR and frees it in every case, also when the call that gave it failed;
// SysFreeString accepts null. A failed or null text shows as a question mark, an empty one as
// nothing.
std::string Text(HRESULT hr, BSTR text) {
  std::string s = SUCCEEDED(hr) && text ? vl::editor::ToUtf8({text, SysStringLen(text)}) : std::string("?");
  SysFreeString(text);
  return s;
}

namespace {

void PrintPlugin(const vl::editor::LoadedPlugin& loaded) {
  IEditorPlugin* p = loaded.plugin.get();
  GUID id{};
  // A GUID in braces is 38 characters, 39 with the terminator. When GetId fails the buffer stays
  // empty, and the id is printed blank.
  WCHAR idText[40] = {};
  if (SUCCEEDED(p->GetId(&id))) StringFromGUID2(id, idText, 40);
  BSTR title = nullptr, description = nullptr;
  HRESULT hrTitle = p->GetTitle(&title);
  HRESULT hrDescription = p->GetDescription(&description);
  LONG version = 0;
  p->GetVersion(&version);
  // The version is packed in one number: 0x00020301 prints as 2.3.1.
  std::printf("%s\n  id:          %s\n  title:       %s\n  description: %s\n  version:     %d.%d.%d\n",
              loaded.file.filename().string().c_str(), vl::editor::ToUtf8(idText).c_str(),
              Text(hrTitle, title).c_str(), Text(hrDescription, description).c_str(), (version >> 16) & 0xFFFF,
              (version >> 8) & 0xFF, version & 0xFF);
}

}  // namespace

// Returns 1 when the folder has no modules or anything failed, else 0; a visitor reports its own
// failure with a non-zero result. Plug-ins run one after another: each is started, visited and
// shut down before the next is loaded.
int ForEachStartedPlugin(const Options& options, const PluginVisitor& visit) {
  std::filesystem::path folder = options.pluginDir.empty() ? ProgramFolder() : options.pluginDir;
  vl::editor::HostConfig config;
  config.userDataFolder = options.userDataDir;
  config.ocr = PoolOcrProvider();
  std::vector<vl::editor::LoadedPlugin> loaded;
  int failures = 0;
  {
    vl::editor::Host host(config);
    auto modules = vl::editor::FindPluginModules(folder);
    if (modules.empty()) {
      std::fprintf(stderr, "vellora: no plug-in modules in %s\n", folder.string().c_str());
      return 1;
    }
    for (const auto& file : modules) {
      vl::editor::LoadedPlugin plugin;
      std::string message;
      HRESULT hr = vl::editor::LoadPluginModule(file, plugin, message);
      if (FAILED(hr)) {
        std::fprintf(stderr, "vellora: %s: %s (%s)\n", file.string().c_str(), message.c_str(), Hex(hr).c_str());
        ++failures;
        continue;
      }
      std::string step;
      hr = vl::editor::StartPlugin(host, plugin.plugin.get(), step);
      if (FAILED(hr)) {
        std::fprintf(stderr, "vellora: %s: %s failed (%s)\n", file.filename().string().c_str(), step.c_str(),
                     Hex(hr).c_str());
        ++failures;
      } else if (visit(host, plugin) != 0) {
        ++failures;
      }
      // Shutdown also follows a failed start; its own failure is then left out, since the start
      // has already been counted.
      if (HRESULT down = plugin.plugin->Shutdown(); FAILED(down) && SUCCEEDED(hr)) {
        std::fprintf(stderr, "vellora: %s: Shutdown failed (%s)\n", file.filename().string().c_str(),
                     Hex(down).c_str());
        ++failures;
      }
      // The object goes now, but its module stays loaded in the list until the host is gone, as
      // the host may still hold objects whose code is in it.
      plugin.plugin = nullptr;
      loaded.push_back(std::move(plugin));
    }
    for (const std::u16string& message : host.messages())
      std::fprintf(stderr, "vellora: message: %s\n", vl::editor::ToUtf8(message).c_str());
    // The host lets go of what the plug-ins registered before their modules are closed.
  }
  for (auto& plugin : loaded) vl::editor::UnloadPluginModule(plugin);
  return failures ? 1 : 0;
}

int RunPlugins(const Options& options) {
  return ForEachStartedPlugin(options, [](vl::editor::Host&, const vl::editor::LoadedPlugin& plugin) {
    PrintPlugin(plugin);
    return 0;
  });
}

}  // namespace vellora
