// vellora commands: each plug-in's places in the editor's menus, ribbon and context menu, with the
// state each of its commands reports for the document given (or for no document).
#include "verbs.h"

#include <cstdio>

namespace vellora {

int RunCommands(const Options& options) {
  std::filesystem::path document;
  const auto& args = options.arguments;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--doc" && i + 1 < args.size()) {
      document = args[++i];
    } else {
      std::fprintf(stderr, "vellora: usage: commands [--doc IN.pdf]\n");
      return 2;
    }
  }
  return ForEachStartedPlugin(options, [&](vl::editor::Host& host, const vl::editor::LoadedPlugin& plugin) {
    vl::ComPtr<IPdfDocument> opened;
    vl::ComPtr<IDocumentView> view;
    if (!document.empty()) {
      std::string message;
      if (HRESULT hr = vl::editor::OpenFileAsDocument(host, document, opened.put(), message); FAILED(hr)) {
        std::fprintf(stderr, "vellora: %s: %s (%s)\n", document.string().c_str(), message.c_str(), Hex(hr).c_str());
        return 1;
      }
      view = host.OpenView(opened.get());
    }
    std::printf("%s (%s)\n", plugin.file.filename().string().c_str(),
                document.empty() ? "no document" : document.filename().string().c_str());
    for (bool ribbon : {false, true}) {
      if (HRESULT hr = host.BuildCommandBars(ribbon); FAILED(hr)) {
        std::fprintf(stderr, "vellora: the command bars could not be built (%s)\n", Hex(hr).c_str());
        return 1;
      }
      for (const std::string& line : host.CommandBarLines(true)) std::printf("  %s\n", line.c_str());
    }
    std::vector<std::string> lines;
    host.ShowContextMenu({u"cmd.copy", u"cmd.document.OCRSelRgn", u"cmd.OCRImage"}, lines, true);
    for (const std::string& line : lines) std::printf("  context menu: %s\n", line.c_str());
    return 0;
  });
}

}  // namespace vellora
