// vellora open: opens a file as the editor does (a PDF itself, anything else through the first
// plug-in converter that accepts it) and saves the document as PDF.
#include "verbs.h"
#include "console.h"

#include <cstdio>
#include <fstream>
#include <string_view>

namespace vellora {
namespace {

int Fail(const std::string& message) {
  std::fprintf(stderr, "vellora open: %s\n", message.c_str());
  return 2;
}

}  // namespace

int RunOpen(const Options& options) {
  std::filesystem::path input, output;
  const auto& args = options.arguments;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-o" && i + 1 < args.size())
      output = args[++i];
    else if (input.empty() && !args[i].empty() && args[i][0] != '-')
      input = args[i];
    else
      return Fail("unexpected argument " + args[i]);
  }
  if (input.empty() || output.empty()) return Fail("usage: open FILE -o OUT.pdf");
  {
    // A PDF may be saved over itself; a file a converter takes would be lost under its PDF.
    std::ifstream in(input, std::ios::binary);
    // Only the bytes really read are searched, so a short file is no problem and one that cannot
    // be opened counts as no PDF. The marker may stand anywhere in the first 1024 bytes, not only
    // at the start.
    char head[1024] = {};
    in.read(head, sizeof head);
    const bool pdf = std::string_view(head, static_cast<size_t>(in.gcount())).find("%PDF-") != std::string_view::npos;
    if (std::string error = OutputOverInput(output.string(), input.string()); !error.empty() && !pdf) return Fail(error);
  }

  const std::filesystem::path folder = options.pluginDir.empty() ? ProgramFolder() : options.pluginDir;
  // Declared outside the host's block, since the modules must stay loaded until the host has been
  // destroyed.
  std::vector<vl::editor::LoadedPlugin> plugins;
  for (const auto& file : vl::editor::FindPluginModules(folder)) {
    vl::editor::LoadedPlugin loaded;
    std::string message;
    if (FAILED(vl::editor::LoadPluginModule(file, loaded, message))) {
      std::fprintf(stderr, "vellora open: %s: %s\n", file.filename().string().c_str(), message.c_str());
      // A module that cannot be loaded neither stops the run nor changes the result; another may
      // still convert the file.
      continue;
    }
    plugins.push_back(std::move(loaded));
  }
  int rc = 0;
  {
    vl::editor::HostConfig config;
    config.userDataFolder = options.userDataDir;
    vl::editor::Host host(config);
    // Borrowed pointers: plugins keeps the references. A plug-in whose start failed is not listed,
    // so it gets no Shutdown, but its reference is still dropped and its module unloaded below.
    std::vector<IEditorPlugin*> started;
    for (auto& p : plugins) {
      std::string step;
      if (HRESULT hr = vl::editor::StartPlugin(host, p.plugin.get(), step); FAILED(hr))
        std::fprintf(stderr, "vellora open: %s: %s failed (%s)\n", p.file.filename().string().c_str(), step.c_str(),
                     Hex(hr).c_str());
      else
        started.push_back(p.plugin.get());
    }
    vl::ComPtr<IPdfDocument> document;
    std::string message;
    if (HRESULT hr = vl::editor::OpenFileAsDocument(host, input, document.put(), message); FAILED(hr)) {
      // The failure is kept in rc instead of returned at once, so that the release and shutdown
      // steps below still run.
      rc = Fail(message + " (" + Hex(hr) + ")");
    } else {
      // Needed only for the closing message: a page list that cannot be had leaves 0 and does not
      // stop the save.
      LONG pages = 0;
      vl::ComPtr<IPageList> list;
      if (SUCCEEDED(document->GetPages(list.put())) && list) list->GetCount(&pages);
      const std::u16string target = vl::editor::ToUtf16(output.string());
      if (HRESULT saved = document->SaveAs(target.c_str()); FAILED(saved))
        rc = Fail("cannot write " + output.string() + " (" + Hex(saved) + ")");
      else
        std::printf("%s: %ld page%s\n", output.string().c_str(), static_cast<long>(pages), pages == 1 ? "" : "s");
    }
    // The document may come from a plug-in's converter, so it is let go while the plug-ins are
    // still running.
    document = nullptr;
    for (IEditorPlugin* p : started) p->Shutdown();
    for (const std::u16string& text : host.messages())
      std::fprintf(stderr, "vellora: message: %s\n", vl::editor::ToUtf8(text).c_str());
    // Releasing a plug-in calls into its module, so it has to come before the unloading after this
    // block.
    for (auto& p : plugins) p.plugin = nullptr;
    // The host lets go of what the plug-ins registered before their modules are closed.
  }
  for (auto& p : plugins) vl::editor::UnloadPluginModule(p);
  return rc;
}

}  // namespace vellora
