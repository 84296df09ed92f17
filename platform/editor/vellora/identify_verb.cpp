// vellora identify-fields: FieldScout's identify command on a document, as a user runs it from the
// editor: its options dialog confirmed with the given settings, the run's progress on the terminal,
// the outcome, and the document saved with what was found.
#include "verbs.h"
#include "console.h"
#include "started_plugin.h"

#include "com/com.h"
#include "editor/host/commands/command_states.h"
#include "editor/host/documents/documents.h"
#include "editor/host/forms/forms.h"
#include "editor/host/selection/selection.h"
#include "editor/sdk/ocr_languages.h"
#include "pool/recognize.h"
#include "fields_reader.h"
#include "win32/string.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace vellora {

namespace {

int Fail(const char* message, const std::string& detail = {}) {
  std::fprintf(stderr, "vellora identify-fields: %s%s\n", message, detail.c_str());
  return 2;
}

// KEY=VALUE into the plug-in's settings, in the kind the setting has.
bool Assign(IValueNode* settings, const std::string& key, const std::string& value) {
  std::u16string path = vl::editor::ToUtf16(key), text = vl::editor::ToUtf16(value);
  LONG number = 0;
  VARIANT_BOOL flag = VARIANT_FALSE;
  if (settings->ReadBool(path.c_str(), VARIANT_FALSE, &flag) == S_OK) {
    if (value != "true" && value != "false") return false;
    return SUCCEEDED(settings->WriteBool(path.c_str(), value == "true" ? VARIANT_TRUE : VARIANT_FALSE));
  }
  if (settings->ReadInt(path.c_str(), 0, &number) == S_OK) {
    char* end = nullptr;
    long n = std::strtol(value.c_str(), &end, 10);
    return !value.empty() && !*end && SUCCEEDED(settings->WriteInt(path.c_str(), static_cast<LONG>(n)));
  }
  vl::Bstr current;
  if (settings->ReadString(path.c_str(), u"", current.put()) == S_OK)
    return SUCCEEDED(settings->WriteString(path.c_str(), text.c_str()));
  return false;
}

constexpr HRESULT kCancelled = static_cast<HRESULT>(0x800704C7);
// FieldScout's run: form editing is not permitted (or the document is refused), and its page
// range selects no page of the document.
constexpr HRESULT kFormEditingRefused = static_cast<HRESULT>(0x82191006);
constexpr HRESULT kNoPageInRange = static_cast<HRESULT>(0x8007000D);

// Why the document takes no new fields, or empty when it does.
std::string WhyNoFields(IPdfDocument* doc) {
  if (doc->CheckPermission(7, 2, 0) != 1) return "the document does not allow form fields to be added";
  return {};
}

std::string StoredRange(IValueNode* settings) {
  vl::Bstr text;
  if (!settings || settings->ReadString(u"PageRange.Text", u"", text.put()) != S_OK) return {};
  return vl::editor::ToUtf8(text.view());
}

LONG PageCount(IPdfDocument* doc) {
  vl::ComPtr<IPageList> pages;
  LONG count = 0;
  if (SUCCEEDED(doc->GetPages(pages.put())) && pages) pages->GetCount(&count);
  return count;
}

// The codes of a "+"-joined list that the editor's OCR does not have, and the codes it has; none
// when the editor cannot say. The options dialog would drop such a code without a word.
std::string UnknownLanguages(vl::editor::Host& host, const std::string& list, std::string* installed) {
  vl::ComPtr<IOcrLanguageProvider> provider;
  vl::ComPtr<ILanguageCollection> languages;
  int count = 0;
  if (FAILED(host.application()->GetOcrLanguageProvider(provider.put())) || !provider ||
      FAILED(provider->GetLanguages(languages.put())) || !languages || FAILED(languages->GetCount(&count)) || count <= 0)
    return {};
  std::vector<std::string> codes;
  for (int i = 0; i < count; ++i) {
    vl::Bstr code;
    if (SUCCEEDED(languages->GetItem(i, code.put(), nullptr, nullptr)) && !code.view().empty())
      codes.push_back(vl::editor::ToUtf8(code.view()));
  }
  for (const std::string& code : codes) *installed += (installed->empty() ? "" : ", ") + code;
  std::string unknown;
  for (size_t start = 0; start <= list.size();) {
    size_t plus = list.find('+', start);
    if (plus == std::string::npos) plus = list.size();
    const std::string code = list.substr(start, plus - start);
    if (!code.empty() && std::find(codes.begin(), codes.end(), code) == codes.end())
      unknown += (unknown.empty() ? "" : ", ") + code;
    start = plus + 1;
  }
  return unknown;
}

int PrintField(void* user, int page, const char* type, const char* name, double x0, double y0, double x1, double y1) {
  ++*static_cast<int*>(user);
  std::printf("  page %d  %-11s %-24s [%.1f %.1f %.1f %.1f]\n", page + 1, type, name, x0, y0, x1, y1);
  return 0;
}

}  // namespace

int RunIdentifyFields(const Options& options) {
  std::string input, output, pages, regionText;
  std::vector<std::pair<std::string, std::string>> settings;
  const auto& args = options.arguments;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    bool hasValue = i + 1 < args.size();
    if (a == "-o" && hasValue) {
      output = args[++i];
    } else if (a == "--pages" && hasValue) {
      pages = args[++i];
    } else if (a == "--region" && hasValue) {
      regionText = args[++i];
    } else if (a == "--set" && hasValue) {
      const std::string& kv = args[++i];
      size_t eq = kv.find('=');
      if (eq == std::string::npos || eq == 0) return Fail("--set wants OPTION=VALUE, not ", kv);
      settings.emplace_back(kv.substr(0, eq), kv.substr(eq + 1));
    } else if (input.empty() && !a.empty() && a[0] != '-') {
      input = a;
    } else {
      return Fail("unexpected argument ", a);
    }
  }
  if (input.empty() || output.empty())
    return Fail("usage: identify-fields IN.pdf -o OUT.pdf [--pages RANGE] [--region PAGE:X0,Y0,X1,Y1] [--set K=V]");
  // The region's page is the range: the dialog shows no page range then.
  if (!regionText.empty() && !pages.empty()) return Fail("--pages and --region exclude each other");
  LONG regionPage = -1;
  double region[4] = {0, 0, 0, 0};
  if (!regionText.empty() && !ParseRegion(regionText, regionPage, region))
    return Fail("--region wants PAGE:X0,Y0,X1,Y1 with the page from 1, not ", regionText);

  vl::com::ScopedCoInit coinit;  // the editor's OCR talks to PoolWorker from this thread
  // The editor's OCR is PoolWorker's RecognizeImage, through the process pool; a failure of it is
  // told as missing recognition, not as the bare code the run ends with.
  HRESULT recognitionFailure = S_OK;
  StartedPlugin run(options, [pool = PoolOcrProvider(), &recognitionFailure](vl::editor::OcrRun& ocr) {
    const HRESULT hr = pool(ocr);
    if (FAILED(hr) && hr != kCancelled) recognitionFailure = hr;
    return hr;
  });
  if (!run.error.empty()) return Fail("", run.error);
  vl::editor::Host& host = *run.host;
  const vl::editor::LoadedPlugin& plugin = run.loaded;
  int rc = 0;
  {
    vl::ComPtr<IValueNode> stored;
    host.application()->GetPluginSettings(plugin.plugin.get(), -1, stored.put());
    // The range is typed into the options dialog, which refuses one that selects no page.
    if (!pages.empty())
      host.ScriptDialog(u"fieldscout.dlg",
                        {vl::editor::UiStep::SetText(u"PageRangeCtl.Custom", vl::editor::ToUtf16(pages))});
    for (const auto& [key, value] : settings) {
      std::string installed;
      if (key == "Languages") {
        if (const std::string unknown = UnknownLanguages(host, value, &installed); !unknown.empty()) {
          rc = Fail("unknown OCR language ", unknown + " (installed: " + installed + ")");
          break;
        }
      }
      if (!stored || !Assign(stored.get(), key, value)) {
        rc = Fail("no option takes ", key + "=" + value);
        break;
      }
    }

    vl::ComPtr<IPdfDocument> doc;
    HRESULT hr = S_OK;
    if (rc == 0) {
      if (std::string error = OpenInputPdf(input, options.password, doc); !error.empty()) rc = Fail("", error);
    }
    if (rc == 0) {
      vl::ComPtr<IDocumentView> view = host.OpenView(doc.get());
      // The area a person drags out is both the region the command reads and the view's selection,
      // without which the region command stays disabled.
      if (regionPage >= 0) {
        host.SelectRegion(regionPage, region);
        if (std::string missing = MissingPage(std::to_string(regionPage + 1), PageCount(doc.get())); !missing.empty())
          rc = Fail("--region: ", missing);
        else if (HRESULT hr2 = vl::editor::SelectPageArea(view.get(), regionPage, region); FAILED(hr2))
          rc = Fail("--region: ", "page " + std::to_string(regionPage + 1) + " has no such area (" + Hex(hr2) + ")");
      }
      const char16_t* command = regionPage >= 0 ? u"cmd.fieldScoutRgn" : u"cmd.fieldScout";
      // A disabled command is not run, as in the editor; what keeps it disabled is said.
      LONG state = 0;
      if (rc == 0 && SUCCEEDED(vl::editor::CommandState(host, command, view.get(), &state)) && state != 0) {
        const std::string why = WhyNoFields(doc.get());
        rc = Fail(why.empty() ? "the identify command is not available for this document" : why.c_str());
      }
      ProgressPrinter progress;
      if (rc == 0) {
        progress.Attach(host);
        hr = host.ExecuteCommand(command, view.get());
        progress.Detach();
      }
      for (const auto& notice : host.notices()) std::printf("%s\n", vl::editor::ToUtf8(notice.text).c_str());
      for (const auto& line : host.messages()) std::printf("log: %s\n", vl::editor::ToUtf8(line).c_str());
      bool dialogRefused = false;
      for (const std::string& line : host.uiScriptLog())
        dialogRefused |= line.rfind("fieldscout.dlg: not confirmed", 0) == 0;
      const LONG pageCount = PageCount(doc.get());
      const std::string pageWord = pageCount == 1 ? " page" : " pages";
      if (rc != 0) {
        // Not run: said above.
      } else if (hr == kCancelled && dialogRefused && !pages.empty()) {
        rc = Fail("the page range ", "\"" + pages + "\" selects no page of the document (it has " +
                                         std::to_string(pageCount) + pageWord + "): nothing was run");
      } else if (hr == kNoPageInRange) {
        rc = Fail("the stored page range ", "\"" + StoredRange(stored.get()) +
                                                "\" selects no page of the document (it has " +
                                                std::to_string(pageCount) + pageWord + "): nothing was run");
      } else if (hr == kFormEditingRefused && !WhyNoFields(doc.get()).empty()) {
        rc = Fail(WhyNoFields(doc.get()).c_str());
      } else if (FAILED(hr) && FAILED(recognitionFailure)) {
        rc = Fail("text recognition is missing: the OCR worker (PoolWorker beside vellora) did not run (",
                  Hex(recognitionFailure) + "), and the form's text could not be read");
      } else if (FAILED(hr) && !host.messages().empty()) {
        // The plug-in logged why (a page too large to render, ...): that is the cause to tell.
        rc = Fail("the identify command failed: ",
                  vl::editor::ToUtf8(host.messages().back()) + " (" + Hex(hr) + ")");
      } else if (FAILED(hr)) {
        // The editor calls that led to it, for a person to see where it stopped.
        const auto& calls = host.calls();
        for (size_t i = calls.size() > 8 ? calls.size() - 8 : 0; i < calls.size(); ++i)
          std::fprintf(stderr, "  %s\n", calls[i].c_str());
        rc = Fail("the identify command failed: ", Hex(hr));
      } else if (HRESULT saved = doc->SaveAs(vl::win32::Utf8ToUtf16(output).c_str()); FAILED(saved)) {
        rc = Fail("cannot write ", output + " (" + Hex(saved) + ")");
      } else {
        int count = 0;
        char error[256] = "";
        std::printf("%s:\n", output.c_str());
        if (vl_read_form_fields(output.c_str(), options.password.c_str(), PrintField, &count, error, sizeof error) != 0)
          rc = Fail("cannot read the fields back: ", error);
        else
          std::printf("%d field widget%s, %zu selected\n", count, count == 1 ? "" : "s",
                      vl::editor::SelectedFieldNames(view.get()).size());
      }
    }
  }
  return rc;
}

}  // namespace vellora
