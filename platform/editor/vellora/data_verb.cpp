// vellora plugin-data export|import FOLDER: the editor's export and import of the plug-ins' own data
// (IEditorPlugin::ExportData and ImportData) into and from a folder.
#include "verbs.h"

#include "editor/host/files/storage.h"

#include <cstdio>

namespace vellora {
namespace {

// Runs one export or import for each plug-in that ForEachStartedPlugin passes to the callback, all
// with the same folder item. Bad arguments or an unusable folder name end with 2 before that call.
// The callback turns each plug-in's HRESULT into a printed line and a result of 0 or 1.
constexpr HRESULT kInvalidData = HRESULT_FROM_WIN32(13);  // ERROR_INVALID_DATA

}  // namespace

int RunPluginData(const Options& options) {
  const bool exporting = options.arguments.size() == 2 && options.arguments[0] == "export";
  const bool importing = options.arguments.size() == 2 && options.arguments[0] == "import";
  if (!exporting && !importing) {
    std::fprintf(stderr, "vellora: plugin-data: expected 'export FOLDER' or 'import FOLDER'\n");
    return 2;
  }
  const std::filesystem::path folder = std::filesystem::absolute(options.arguments[1]);
  vl::ComPtr<IFolderItem> item;
  if (FAILED(vl::editor::NewFolderItem(folder, item.put()))) {
    std::fprintf(stderr, "vellora: plugin-data: %s is not a folder name\n", folder.string().c_str());
    return 2;
  }
  // A plug-in without data, or with nothing to move, returns 0 like a success; only a real failure
  // returns 1.
  return ForEachStartedPlugin(options, [&](vl::editor::Host&, const vl::editor::LoadedPlugin& plugin) {
    const HRESULT hr = exporting ? plugin.plugin->ExportData(nullptr, item.get())
                                 : plugin.plugin->ImportData(nullptr, item.get());
    const std::string name = plugin.file.filename().string();
    if (hr == E_NOTIMPL) {
      std::printf("%s: keeps no data of its own\n", name.c_str());
    } else if (hr == S_FALSE) {
      // S_FALSE is itself a success code, so it must be tested before SUCCEEDED or it would be
      // reported as a finished transfer.
      std::printf("%s: nothing %s (no data file in %s)\n", name.c_str(), exporting ? "exported" : "imported",
                  folder.string().c_str());
    } else if (SUCCEEDED(hr)) {
      std::printf("%s: %s\n", name.c_str(), exporting ? "exported" : "imported");
    } else {
      std::error_code ec;
      // The folder is checked first, so a missing one is named whatever code the plug-in returned.
      // Codes with no wording here leave this empty, and the message shows just the hex value.
      const std::string why =
          !std::filesystem::is_directory(folder, ec) ? "the folder does not exist: "
          : hr == E_ACCESSDENIED                     ? "no permission to write there: "
          : hr == kInvalidData && importing
              ? "the data file there is damaged or empty, and was not taken: "
              : "";
      std::fprintf(stderr, "vellora: plugin-data: %s: %s %s failed: %s%s\n", name.c_str(),
                   exporting ? "export into" : "import from", folder.string().c_str(), why.c_str(), Hex(hr).c_str());
      return 1;
    }
    return 0;
  });
}

}  // namespace vellora
