// GridPress's reading of a delimited text file: the decoding of its bytes, the delimiter detection,
// the field reader, and the whole import of a file through the converter the plug-in registers
// with the editor. The reader must end on every text, each field taking at least one character.
// Input: one selector byte (delimiter, quote, whether to run the whole import), then the bytes.
#include "fuzz_support.h"

#include "editor/host/text/codepages.h"
#include "editor/host/host.h"
#include "editor/sdk/codepage.h"
#include "gridpress/decode_text.h"
#include "gridpress/table_settings.h"
#include "gridpress/tokenizer.h"

#include <string>

namespace {

constexpr WCHAR kDelimiters[] = {0, u',', u';', u'\t', u'|', u' ', u'"', u':'};
constexpr WCHAR kQuotes[] = {u'"', u'\'', 0, u','};
// The import lays out a page per screenful of rows; larger inputs only slow the run down.
constexpr size_t kImportLimit = 4096;

struct Editor {
  Editor() {
    vl::editor::HostConfig config;
    config.userDataFolder = vl::fuzz::Scratch() / "user";
    config.quietFlags = -1;
    host = new vl::editor::Host(config);
    std::string message, step;
    if (FAILED(vl::editor::LoadPluginModule(std::filesystem::path(VL_FUZZ_BIN_DIR) / "GridPress.dll", plugin, message)) ||
        FAILED(vl::editor::StartPlugin(*host, plugin.plugin.get(), step))) {
      std::fprintf(stderr, "GridPress does not start: %s%s\n", message.c_str(), step.c_str());
      std::abort();
    }
  }
  vl::editor::Host* host;
  vl::editor::LoadedPlugin plugin;
};

void ReadAll(gridpress::TableSettings& settings, const std::u16string& text) {
  const WCHAR* cursor = text.c_str();
  int32_t remaining = static_cast<int32_t>(text.size());
  std::u16string field;
  // Every call consumes a character or ends a row, and the text ends with one more row end.
  size_t calls = 0;
  while (gridpress::ReadField(settings, cursor, remaining, field) != gridpress::kNoData) {
    VL_FUZZ_CHECK(++calls <= text.size() + 2);
    VL_FUZZ_CHECK(cursor >= text.c_str() && cursor <= text.c_str() + text.size());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static vl::ComPtr<IMultiLanguage2> detector = [] {
    vl::ComPtr<IMultiLanguage2> ml;
    vl::editor::CreateMultiLanguage(__uuidof(IMultiLanguage2), ml.put_void());
    return ml;
  }();
  vl::fuzz::Input in(data, size);
  const uint8_t selector = in.Byte();

  std::u16string text;
  gridpress::DecodeText(detector.get(), in.data(), in.size(), text);

  vl::ComPtr<gridpress::TableSettings> settings(new gridpress::TableSettings());
  settings->quote = kQuotes[(selector >> 3) & 3];
  const WCHAR detected = gridpress::DetectDelimiter(text.c_str(), static_cast<int32_t>(text.size()), settings->quote);
  // A NUL may win in a text full of them; 0 then reads as "no delimiter", as for an empty text.
  VL_FUZZ_CHECK(text.empty() ? detected == 0 : detected != settings->quote || detected == 0);
  settings->delimiter = kDelimiters[selector & 7];
  if (settings->delimiter == 0) settings->delimiter = detected;
  if (settings->delimiter == settings->quote) settings->quote = 0;  // the settings refuse the pair
  ReadAll(*settings, text);
  int32_t columns = 0;
  settings->CountColumns(text.c_str(), static_cast<int32_t>(text.size()), &columns);

  // The whole import takes far longer than the rest: one input in eight runs it.
  if ((selector & 0xE0) == 0xE0 && in.size() <= kImportLimit) {
    static Editor* editor = new Editor;
    editor->host->ClearCalls();
    const std::filesystem::path file = vl::fuzz::Scratch() / "table.csv";
    vl::fuzz::WriteFile(file, in.data(), in.size());
    vl::ComPtr<IPdfDocument> document;
    std::string message;
    vl::editor::OpenFileAsDocument(*editor->host, file, document.put(), message);
  }
  return 0;
}
