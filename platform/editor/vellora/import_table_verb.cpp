// vellora import-table: GridPress's import command run as the editor runs it, headless. The
// open-file dialog answers with the inputs, the settings dialog is confirmed with the --set
// changes made first, and the document the command opens is saved.
#include "verbs.h"
#include "console.h"

#include "com/bstr.h"
#include "editor/host/text/codepages.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <unistd.h>

namespace vellora {
namespace {

constexpr char kModule[] = "GridPress.dll";
constexpr char16_t kImportCommand[] = u"cmd.gridpress.importTable";
constexpr char16_t kTableSettings[] = u"Table";

int Fail(const std::string& message) {
  std::fprintf(stderr, "vellora import-table: %s\n", message.c_str());
  return 2;
}

bool Readable(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return false;
  std::ifstream in(file, std::ios::binary);
  return in.good();
}

// The run's progress: a bar on a terminal, a line per step elsewhere.
class ProgressBar {
 public:
  void Show(double fraction, std::u16string_view text) { printer_.Show(fraction, text); }
  void Close() { printer_.Finish(); }

 private:
  ProgressPrinter printer_;
};

constexpr HRESULT kNotText = static_cast<HRESULT>(0x8007000B);  // ERROR_BAD_FORMAT
constexpr char16_t kOperationId[] = u"op.gridpress.importTable";

std::string Explain(HRESULT hr) {
  if (hr == kNotText) return "the file is not text (" + Hex(hr) + ")";
  if (hr == E_INVALIDARG) return "the table settings are not valid (" + Hex(hr) + ")";
  if (hr == HRESULT_CANCELLED) return "the import was cancelled (" + Hex(hr) + ")";
  return "the import failed (" + Hex(hr) + ")";
}

// Whether GridPress takes the stored table settings: its own operation, run without inputs,
// refuses settings it would not render with before it looks for inputs.
bool SettingsAccepted(vl::editor::Host& host, IValueNode* table) {
  IHostApplication* app = host.application();
  EditorAtom id = 0;
  vl::ComPtr<IOperation> operation;
  vl::ComPtr<IValueTree> params;
  vl::ComPtr<IValueNode> root, options;
  if (FAILED(app->RegisterAtom(kOperationId, -1, &id)) || FAILED(app->CreateOperation(id, operation.put())) ||
      !operation || FAILED(operation->GetParams(params.put())) || !params || FAILED(params->GetRoot(root.put())) ||
      !root || FAILED(root->GetOrAddChild(u"Options", options.put())) || !options ||
      FAILED(options->CopyFrom(table)))
    return true;  // nothing to ask: the run itself reports what it refuses
  return operation->Do(0x2) != E_INVALIDARG;
}

std::string StoredChar(IValueNode* table, const char16_t* key) {
  vl::Bstr value;
  table->ReadString(key, u"", value.put());
  const std::u16string text(value.view());
  if (text.empty()) return "(detect)";
  if (text[0] == u'\t') return "tab";
  if (text[0] == u' ') return "space";
  return "'" + vl::editor::ToUtf8(text.substr(0, 1)) + "'";
}

// Runs the command in a started host; the exit code.
// The settings dialog's preview page as a PNG: the document its preview control showed, drawn by
// the render verb.
int WritePreview(vl::editor::Host& host, const Options& options, const std::filesystem::path& png) {
  vl::ComPtr<IPdfDocument> preview = host.lastPreviewDocument();
  if (!preview) return Fail("the settings dialog showed no preview");
  const std::filesystem::path pdf = png.string() + ".preview.pdf";
  const std::u16string target = vl::editor::ToUtf16(pdf.string());
  if (HRESULT hr = preview->SaveAs(target.c_str()); FAILED(hr))
    return Fail("cannot write " + pdf.string() + " (" + Hex(hr) + ")");
  Options render = options;
  render.arguments = {pdf.string(), "--mode", "rgb", "--dpi", "96", "-o", png.string()};
  const int rc = RunRender(render);
  std::error_code ec;
  std::filesystem::remove(pdf, ec);
  return rc;
}

int Import(vl::editor::Host& host, IEditorPlugin* plugin, const std::vector<std::pair<std::string, std::string>>& sets,
           const std::filesystem::path& output, ProgressBar& bar, const Options& options,
           const std::filesystem::path& previewPng) {
  vl::ComPtr<IValueNode> settings;
  if (host.application()->GetPluginSettings(plugin, -1, settings.put()) != S_OK || !settings)
    return Fail("GridPress has no settings node");
  // A failed run leaves the stored settings as they were before it.
  vl::ComPtr<IValueNode> before = vl::editor::MakeValueNode();
  if (!before || FAILED(before->CopyFrom(settings.get()))) return Fail("out of memory");
  auto restore = [&] { settings->CopyFrom(before.get()); };
  const std::string table = vl::editor::ToUtf8(kTableSettings);
  // Each file starts from detection: the delimiter stored by the last import is another file's.
  bool delimiterGiven = false;
  for (const auto& set : sets) delimiterGiven |= set.first == "Delimiter" || set.first == table + ".Delimiter";
  if (!delimiterGiven) AssignSetting(settings.get(), table + ".Delimiter", "");
  for (const auto& [key, value] : sets) {
    // GridPress takes the first character of these and drops the rest: "\t" typed for a tab
    // would split the rows at backslashes.
    const bool oneCharacter = key == "Delimiter" || key == "Quote" || key == table + ".Delimiter" ||
                              key == table + ".Quote";
    if (oneCharacter && vl::editor::ToUtf16(value).size() > 1) {
      restore();
      return Fail(key + " takes one character, not '" + value + "' (a tab: --set " + key + "=$'\\t')");
    }
    if (!AssignSetting(settings.get(), table + "." + key, value) && !AssignSetting(settings.get(), key, value)) {
      restore();
      return Fail("no setting " + key + " takes the value '" + value + "'");
    }
  }
  vl::ComPtr<IValueNode> tableNode;
  {
    std::u16string path(kTableSettings);
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_LPWSTR;
    v.pwszVal = path.data();
    settings->GetByPath(v, tableNode.put());
  }
  if (tableNode && !SettingsAccepted(host, tableNode.get())) {
    restore();
    return Fail("the table settings are not valid: GridPress refuses them");
  }
  if (!previewPng.empty()) {
    // The user waits for the preview; without an output file the dialog is then cancelled.
    std::vector<vl::editor::UiStep> steps = {vl::editor::UiStep::Advance(300), vl::editor::UiStep::WaitMessage(34932)};
    if (output.empty()) steps.push_back(vl::editor::UiStep::Press(u"cancel.btn"));
    host.ScriptDialog(u"GridPressSettingsDlg", steps);
  }
  const HRESULT hr = host.ExecuteCommand(kImportCommand);
  bar.Close();
  // A failure before the dialog (a file that is not text) is the answer, not the missing preview.
  if (!previewPng.empty() && !host.lastPreviewDocument() && FAILED(hr) && hr != HRESULT_CANCELLED) {
    restore();
    return Fail(Explain(hr));
  }
  if (!previewPng.empty()) {
    if (int rc = WritePreview(host, options, previewPng); rc != 0) {
      restore();
      return rc;
    }
    if (output.empty()) {
      restore();
      return 0;
    }
  }
  if (FAILED(hr)) {
    restore();
    return Fail(Explain(hr));
  }
  if (host.openedDocuments().empty()) {
    restore();
    // The run ended in the settings dialog, which was not confirmed: it says why when it says
    // anything; its OK confirms no margins that leave no room on the page.
    const auto& shown = host.shownMessages();
    if (!shown.empty())
      return Fail("the settings dialog refused the settings: " + vl::editor::ToUtf8(shown.back().text));
    if (hr == S_OK)
      return Fail("the settings dialog refused the settings (margins that leave no room on the page?)");
    return Fail("the command opened no document");
  }
  IPdfDocument* document = host.openedDocuments().back().get();
  LONG pages = 0;
  vl::ComPtr<IPageList> list;
  if (SUCCEEDED(document->GetPages(list.put())) && list) list->GetCount(&pages);
  std::u16string target = vl::editor::ToUtf16(output.string());
  if (HRESULT saved = document->SaveAs(target.c_str()); FAILED(saved)) {
    restore();
    return Fail("cannot write " + output.string() + " (" + Hex(saved) + ")");
  }
  std::printf("%s: %ld page%s\n", output.string().c_str(), static_cast<long>(pages), pages == 1 ? "" : "s");
  if (tableNode) {
    const UINT codePage = vl::editor::LastDetectedCodePage();
    std::printf("delimiter %s, quote %s, encoding %s\n", StoredChar(tableNode.get(), u"Delimiter").c_str(),
                StoredChar(tableNode.get(), u"Quote").c_str(),
                codePage ? vl::editor::CodePageName(codePage).c_str() : "(none)");
  }
  return 0;
}

}  // namespace

int RunImportTable(const Options& options) {
  std::vector<std::filesystem::path> inputs;
  std::filesystem::path output;
  std::vector<std::pair<std::string, std::string>> sets;
  std::filesystem::path preview;  // --preview: the settings dialog's preview page as a PNG
  const auto& args = options.arguments;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "-o" && hasValue) {
      output = args[++i];
    } else if (a == "--preview" && hasValue) {
      preview = args[++i];
    } else if (a == "--set" && hasValue) {
      const std::string& kv = args[++i];
      const size_t eq = kv.find('=');
      if (eq == std::string::npos || eq == 0) return Fail("--set wants KEY=VALUE, not '" + kv + "'");
      sets.emplace_back(kv.substr(0, eq), kv.substr(eq + 1));
    } else if (!a.empty() && a[0] != '-') {
      inputs.emplace_back(a);
    } else {
      return Fail("unexpected argument " + a);
    }
  }
  if (inputs.empty() || (output.empty() && preview.empty()))
    return Fail("usage: import-table INPUT... -o OUT.pdf [--preview OUT.png] [--set KEY=VALUE ...]");
  for (const auto& input : inputs)
    if (!Readable(input)) return Fail("cannot read " + input.string());
  // The table written over the file it is made from would lose that file.
  for (const std::filesystem::path& target : {output, preview})
    for (const auto& input : inputs)
      if (std::string error = OutputOverInput(target.string(), input.string()); !error.empty()) return Fail(error);
  // The dialog previews the text it was given, and an empty file gives none.
  if (std::error_code ec; !preview.empty() && std::filesystem::file_size(inputs.front(), ec) == 0 && !ec)
    return Fail(inputs.front().string() + " is empty: the settings dialog shows no preview of it");
  if (inputs.size() > 1)
    std::fprintf(stderr, "vellora import-table: the import command takes the first file, %s\n",
                 inputs.front().string().c_str());

  const std::filesystem::path module = (options.pluginDir.empty() ? ProgramFolder() : options.pluginDir) / kModule;
  vl::editor::LoadedPlugin plugin;
  std::string message;
  if (HRESULT hr = vl::editor::LoadPluginModule(module, plugin, message); FAILED(hr))
    return Fail(module.string() + ": " + message + " (" + Hex(hr) + ")");
  int rc = 0;
  {
    vl::editor::HostConfig config;
    config.userDataFolder = options.userDataDir;
    config.openFileAnswer = inputs;
    vl::editor::Host host(config);
    ProgressBar bar;
    if (isatty(STDERR_FILENO)) host.SetProgressObserver([&bar](double fraction, std::u16string_view text) {
      bar.Show(fraction, text);
    });
    std::string step;
    if (HRESULT hr = vl::editor::StartPlugin(host, plugin.plugin.get(), step); FAILED(hr))
      rc = Fail(std::string(kModule) + ": " + step + " failed (" + Hex(hr) + ")");
    else
      rc = Import(host, plugin.plugin.get(), sets, output, bar, options, preview);
    plugin.plugin->Shutdown();
    for (const std::u16string& text : host.messages())
      std::fprintf(stderr, "vellora: message: %s\n", vl::editor::ToUtf8(text).c_str());
    plugin.plugin = nullptr;
    // The host lets go of what the plug-in registered before its module is closed.
  }
  vl::editor::UnloadPluginModule(plugin);
  return rc;
}

}  // namespace vellora
