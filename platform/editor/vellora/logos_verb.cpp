// vellora logos and find-logos: FieldScout's logo database as the logo manager changes it (list,
// add from an image file or a page area, rename, remove), and the find-logos operation on the pages
// of a document, each found logo printed with its page and its outline in page coordinates.
#include "verbs.h"
#include "in_process_plugin.h"
#include "console.h"

#include "core/logo_storage.h"
#include "core/page_render.h"
#include "core/utilities.h"
#include "core/plugin.h"
#include "editor/host/documents/documents.h"
#include "editor/host/selection/selection.h"
#include "logos/find_logos_operation.h"
#include "logos/logo_add.h"
#include "logos/logo_database.h"
#include "logos/logo_list.h"
#include "pixelsift/pixelsift.h"
#include "win32/string.h"

#include "com/hresult_error.h"
#include "com/stream.h"

#include <cstdio>
#include <fstream>
#include <optional>
#include <set>

namespace vellora {
namespace {

int Fail(const char* verb, const char* message, const std::string& detail = {}) {
  std::fprintf(stderr, "vellora %s: %s%s\n", verb, message, detail.c_str());
  return 2;
}

std::string Utf8(std::u16string_view text) { return vl::editor::ToUtf8(text); }

std::string NameOf(const fieldscout::LogoEntry& entry) {
  return entry.name ? Utf8(std::u16string_view(entry.name, SysStringLen(entry.name))) : std::string();
}

HRESULT DecodeImageFile(IImagingServices* imaging, const std::string& file, vl::ComPtr<IHostBitmap>& bitmap) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return HRESULT_FROM_WIN32(2);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  vl::ComPtr<IStream> stream = vl::com::CreateMemoryStream(bytes.data(), bytes.size());
  vl::ComPtr<IUnknown> object;
  if (HRESULT hr = imaging->NewImageWriter(object.put()); FAILED(hr)) return hr;
  auto writer = object.query<IImageWriter>();
  if (!writer || !stream) return E_FAIL;
  if (HRESULT hr = writer->Load(stream.get(), 0); FAILED(hr)) return hr;
  if (HRESULT hr = writer->GetFrame(0, 0, bitmap.put()); FAILED(hr)) return hr;
  writer->FinishFrame(bitmap.get());
  return S_OK;
}

// "1-3,5" → {0, 1, 2, 4}; empty for text that is no range of 1..count.
std::optional<std::set<LONG>> ParsePages(const std::string& text, LONG count) {
  std::set<LONG> pages;
  if (text.empty()) {
    for (LONG i = 0; i < count; ++i) pages.insert(i);
    return pages;
  }
  size_t at = 0;
  while (at <= text.size()) {
    const size_t comma = text.find(',', at);
    const std::string part = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    int first = 0, last = 0;
    char tail = 0;
    if (std::sscanf(part.c_str(), "%d-%d%c", &first, &last, &tail) == 2) {
    } else if (std::sscanf(part.c_str(), "%d%c", &first, &tail) == 1) {
      last = first;
    } else {
      return std::nullopt;
    }
    if (first < 1 || last < first || last > count) return std::nullopt;
    for (int p = first; p <= last; ++p) pages.insert(p - 1);
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return pages;
}

bool ParseRect(const std::string& text, double rect[4]) {
  char tail = 0;
  return std::sscanf(text.c_str(), "%lf,%lf,%lf,%lf%c", &rect[0], &rect[1], &rect[2], &rect[3], &tail) == 4 &&
         rect[2] > rect[0] && rect[3] > rect[1];
}

int FindRow(const fieldscout::LogoList& list, const std::string& id) {
  for (size_t i = 0; i < list.size(); ++i)
    if (Utf8(list.row(i).idText()) == id) return static_cast<int>(i);
  return -1;
}

int ReportAdd(fieldscout::FieldScoutPlugin& plugin, HRESULT hr, const fieldscout::LogoList& list,
              fieldscout::LogoList* flushed) {
  if (hr != S_OK) return Fail("logos", "the logo was not added: ", Hex(hr));
  if (HRESULT saved = flushed->Flush(); FAILED(saved)) return Fail("logos", "the database was not saved: ", Hex(saved));
  if (!flushed->keptDamagedFile().empty())
    std::printf("%s\n", Utf8(fieldscout::DescribeKeptDamagedLogoDatabase(plugin, flushed->keptDamagedFile())).c_str());
  const fieldscout::LogoEntry& entry = list.row(list.size() - 1);
  LONG w = 0, h = 0;
  entry.picture->GetSize(&w, &h);
  std::printf("added %s  \"%s\"  %ldx%ld  %zu key-point bytes\n", Utf8(entry.idText()).c_str(), NameOf(entry).c_str(),
              static_cast<long>(w), static_cast<long>(h), entry.keyPoints.size());
  return 0;
}

void PrintRows(const fieldscout::LogoList& list) {
  for (size_t i = 0; i < list.size(); ++i) {
    const fieldscout::LogoEntry& entry = list.row(i);
    LONG w = 0, h = 0;
    if (entry.picture) entry.picture->GetSize(&w, &h);
    std::printf("%s  [%c] \"%s\"  %ldx%ld  %zu key-point bytes\n", Utf8(entry.idText()).c_str(),
                entry.checked ? 'x' : ' ', Utf8(list.DisplayName(i)).c_str(), static_cast<long>(w),
                static_cast<long>(h), entry.keyPoints.size());
  }
  if (list.size() == 0) std::printf("no logos\n");
}

// The logo-database manager as the user works it: the dialog's steps, the answers to its name prompts
// and questions; then the database as the manager left it.
int RunManage(InProcessPlugin& run, const std::vector<std::string>& args) {
  std::vector<vl::editor::UiStep> steps;
  std::vector<std::vector<vl::editor::UiStep>> fileSteps(1);  // one list per logo-from-file dialog
  std::vector<vl::editor::PromptAnswer> prompts;
  std::vector<LONG> answers;
  for (size_t i = 1; i < args.size(); ++i) {
    const bool hasValue = i + 1 < args.size();
    if (args[i] == "--step" && hasValue) {
      vl::editor::UiStep step;
      if (!vl::editor::ParseUiStep(args[++i], step)) return Fail("logos", "not a dialog step: ", args[i]);
      steps.push_back(step);
    } else if (args[i] == "--file-step" && hasValue) {
      vl::editor::UiStep step;
      if (!vl::editor::ParseUiStep(args[++i], step)) return Fail("logos", "not a dialog step: ", args[i]);
      fileSteps.back().push_back(step);
    } else if (args[i] == "--next-file-dialog") {
      fileSteps.emplace_back();
    } else if (args[i] == "--prompt" && hasValue) {
      prompts.push_back({false, vl::editor::ToUtf16(args[++i])});
    } else if (args[i] == "--prompt-cancel") {
      prompts.push_back({true, std::nullopt});
    } else if (args[i] == "--confirm" && hasValue && (args[i + 1] == "yes" || args[i + 1] == "no")) {
      answers.push_back(args[++i] == "yes" ? 6 : 7);
    } else {
      return Fail("logos", "usage: logos manage [--step STEP]... [--file-step STEP]... [--next-file-dialog] "
                           "[--prompt NAME | --prompt-cancel]... [--confirm yes|no]...");
    }
  }
  vl::editor::Host& host = *run.host;
  host.ScriptDialog(u"findlogos.dlg", steps);
  // The steps of the logo-from-file dialog, for the one that "command:cmd.logolist.add.fromFile" opens.
  for (auto& dialogSteps : fileSteps)
    if (!dialogSteps.empty()) host.ScriptDialog(u"logofromfile.dlg", std::move(dialogSteps));
  host.ScriptPromptAnswers(prompts);
  host.ScriptMessageBoxAnswers(answers);
  if (HRESULT hr = host.ExecuteCommand(u"cmd.manageLogoDB"); FAILED(hr))
    return Fail("logos", "the manager did not open: ", Hex(hr));
  int rc = 0;
  for (const std::string& line : host.uiScriptLog()) {
    std::fprintf(stderr, "vellora logos: %s\n", line.c_str());
    rc = 1;
  }
  for (const auto& box : host.messageBoxes())
    if (box.flags == 0x401) {
      std::fprintf(stderr, "vellora logos: %s\n", Utf8(box.text).c_str());
      rc = 1;
    }
  fieldscout::LogoList list(*run.plugin, fieldscout::kDefaultLogoName, [](bool) {});
  if (HRESULT hr = vl::ComBoundary([&] {
        list.Fill();
        return S_OK;
      });
      FAILED(hr))
    return Fail("logos", Utf8(fieldscout::DescribeLogoDatabaseReadFailure(*run.plugin, hr)).c_str());
  PrintRows(list);
  return rc;
}

}  // namespace

int RunLogos(const Options& options) {
  const auto& args = options.arguments;
  const std::string sub = args.empty() ? std::string() : args[0];
  InProcessPlugin run(options);
  if (!run.error.empty()) return Fail("logos", run.error.c_str());
  fieldscout::FieldScoutPlugin& plugin = *run.plugin;
  if (sub == "manage") return RunManage(run, args);
  // Changes are written when the verb is done with them, not on a timer.
  fieldscout::LogoList list(plugin, fieldscout::kDefaultLogoName, [](bool) {});
  if (HRESULT hr = vl::ComBoundary([&] {
        list.Fill();
        return S_OK;
      });
      FAILED(hr))
    return Fail("logos", Utf8(fieldscout::DescribeLogoDatabaseReadFailure(*run.plugin, hr)).c_str());

  std::string name;
  std::vector<std::string> rest;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--name" && i + 1 < args.size())
      name = args[++i];
    else
      rest.push_back(args[i]);
  }
  auto prompt = [&](std::u16string& answer) {
    if (!name.empty()) answer = vl::editor::ToUtf16(name);
    return S_OK;
  };

  if (sub == "list" && rest.empty()) {
    PrintRows(list);
    return 0;
  }
  if (sub == "add" && rest.size() == 1) {
    vl::ComPtr<IHostBitmap> bitmap;
    if (HRESULT hr = DecodeImageFile(plugin.imaging(), rest[0], bitmap); FAILED(hr))
      return Fail("logos", "cannot read the image ", rest[0] + " (" + Hex(hr) + ")");
    return ReportAdd(plugin, fieldscout::AddLogoFromBitmap(plugin, list, bitmap.get(), prompt), list, &list);
  }
  if (sub == "add-from" && !rest.empty()) {
    std::string file, rectText;
    long pageNumber = 1, imageNumber = 0;
    for (size_t i = 0; i < rest.size(); ++i) {
      if (rest[i] == "--page" && i + 1 < rest.size())
        pageNumber = std::strtol(rest[++i].c_str(), nullptr, 10);
      else if (rest[i] == "--rect" && i + 1 < rest.size())
        rectText = rest[++i];
      else if (rest[i] == "--image" && i + 1 < rest.size())
        imageNumber = std::strtol(rest[++i].c_str(), nullptr, 10);
      else if (file.empty())
        file = rest[i];
      else
        return Fail("logos", "unexpected argument ", rest[i]);
    }
    double rect[4];
    const bool byImage = imageNumber >= 1, byArea = !rectText.empty();
    if (file.empty() || byImage == byArea || (byArea && !ParseRect(rectText, rect)))
      return Fail("logos", "usage: logos add-from PDF --page N (--rect X0,Y0,X1,Y1 | --image K)");
    vl::ComPtr<IPdfDocument> doc;
    vl::ComPtr<IPageList> pages;
    LONG count = 0;
    if (std::string error = OpenInputPdf(file, options.password, doc); !error.empty())
      return Fail("logos", "", error);
    if (FAILED(doc->GetPages(pages.put())) || FAILED(pages->GetCount(&count)))
      return Fail("logos", "cannot read the pages of ", file);
    pages = nullptr;
    if (pageNumber < 1 || pageNumber > count) return Fail("logos", "no such page in ", file);
    // The user's selection in the document's view: the area, or the page's K-th image object.
    vl::ComPtr<IDocumentView> view = run.host->OpenView(doc.get());
    const LONG page = static_cast<LONG>(pageNumber - 1);
    HRESULT selected = E_FAIL;
    if (imageNumber >= 1) {
      selected = vl::editor::SelectContentObject(view.get(), page, kContentImage, static_cast<LONG>(imageNumber - 1));
      if (selected == S_FALSE)
        selected = vl::editor::SelectContentObject(view.get(), page, kContentImageMask, static_cast<LONG>(imageNumber - 1));
    } else {
      selected = vl::editor::SelectPageArea(view.get(), page, rect);
    }
    if (selected != S_OK) {
      doc->Close(0);
      return Fail("logos", imageNumber >= 1 ? "no such image on the page" : "not an area of the page", " (" + Hex(selected) + ")");
    }
    const size_t before = list.size();
    HRESULT hr = fieldscout::AddLogoFromSelection(plugin, list, view.get(), prompt);
    if (hr == S_OK && list.size() == before) hr = E_FAIL;  // drawn, but not added
    const int rc = ReportAdd(plugin, hr, list, &list);
    vl::editor::ClearSelection(view.get());
    view = nullptr;
    doc->Close(0);
    return rc;
  }
  if ((sub == "rename" && rest.size() == 2) || (sub == "remove" && rest.size() == 1)) {
    const int row = FindRow(list, rest[0]);
    if (row < 0) return Fail("logos", "no logo with the id ", rest[0]);
    if (sub == "rename")
      list.RenameAsAsked(static_cast<size_t>(row), vl::editor::ToUtf16(rest[1]));
    else
      list.Remove({static_cast<size_t>(row)});
    if (HRESULT saved = list.Flush(); FAILED(saved)) return Fail("logos", "the database was not saved: ", Hex(saved));
    std::printf("%s %s\n", sub == "rename" ? "renamed" : "removed", rest[0].c_str());
    return 0;
  }
  return Fail("logos", "usage: logos list | add IMAGE [--name NAME] | add-from PDF --page N (--rect X0,Y0,X1,Y1 | --image K) "
                       "[--name NAME] | rename ID NAME | remove ID | manage [--step STEP]... [--file-step STEP]... "
                       "[--prompt NAME]...");
}

int RunFindLogos(const Options& options) {
  std::string input, pagesText;
  const auto& args = options.arguments;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--pages" && i + 1 < args.size())
      pagesText = args[++i];
    else if (input.empty() && !args[i].empty() && args[i][0] != '-')
      input = args[i];
    else
      return Fail("find-logos", "unexpected argument ", args[i]);
  }
  if (input.empty()) return Fail("find-logos", "usage: find-logos IN.pdf [--pages RANGE]");
  InProcessPlugin run(options);
  if (!run.error.empty()) return Fail("find-logos", run.error.c_str());
  fieldscout::FieldScoutPlugin& plugin = *run.plugin;

  vl::ComPtr<IPdfDocument> doc;
  vl::ComPtr<IPageList> pageList;
  LONG count = 0;
  if (std::string error = OpenInputPdf(input, options.password, doc); !error.empty())
    return Fail("find-logos", "", error);
  if (FAILED(doc->GetPages(pageList.put())) || FAILED(pageList->GetCount(&count)))
    return Fail("find-logos", "cannot read the pages of ", input);
  const auto pages = ParsePages(pagesText, count);
  if (!pages) return Fail("find-logos", "not a page range of the document: ", pagesText);

  // The logos the search takes, in the order it takes them: the checked ones with a picture.
  std::vector<fieldscout::LogoEntry> searched;
  if (HRESULT hr = vl::ComBoundary([&] {
        for (const auto& entry : fieldscout::GetLogoDatabase(plugin)->entries)
          if (entry.checked && entry.picture) searched.push_back(entry);
        return S_OK;
      });
      FAILED(hr))
    return Fail("find-logos", Utf8(fieldscout::DescribeLogoDatabaseReadFailure(*run.plugin, hr)).c_str());

  auto op = vl::MakeCom<fieldscout::FindLogosOperation>(run.plugin.get(), 0);
  vl::ComPtr<IValueTree> params;
  vl::ComPtr<IValueNode> root, inputNode;
  if (!op || FAILED(op->GetParams(params.put())) || FAILED(params->GetRoot(root.put())) ||
      FAILED(root->GetOrAddChild(u"Input", inputNode.put())))
    return Fail("find-logos", "the operation has no parameters");

  int rc = 0, found = 0;
  for (LONG index : *pages) {
    vl::ComPtr<IPdfPage> page;
    if (FAILED(pageList->GetPage(index, page.put()))) {
      rc = Fail("find-logos", "cannot read page ", std::to_string(index + 1));
      break;
    }
    double box[4] = {0, 0, 0, 0};
    page->GetBox(kBoxCrop, box);
    // Drawn as the page is shown, as logos taken from a page are.
    LONG rotation = 0;
    page->GetRotation(&rotation);
    fieldscout::PageRenderRequest request;
    const HRESULT rendered = vl::ComBoundary([&] {
      fieldscout::PageRenderContext context;
      fieldscout::Check<IUnknown>(fieldscout::CopyHostInterfaces(&context, run.plugin.get()));
      auto option = vl::MakeCom<fieldscout::IntegerOption>(0);
      request.target = 1;
      request.page = page.get();
      request.resolution = fieldscout::kLogoRenderDpi;
      request.colourMode = 5;
      request.rotation = rotation;
      request.integerOption = option.get();
      return fieldscout::RenderPageToBitmap(&context, &request);
    });
    if (rendered != S_OK || !request.bitmap) {
      rc = Fail("find-logos", "cannot draw page ", std::to_string(index + 1) + " (" + Hex(rendered) + ")");
      break;
    }
    inputNode->SetObject(request.bitmap.get());
    const HRESULT hr = op->Do(0);
    if (hr == S_FALSE) {
      std::printf("%s: no checked logo in the database\n", input.c_str());
      break;
    }
    if (FAILED(hr)) {
      rc = Fail("find-logos", "the search failed on page ", std::to_string(index + 1) + ": " + Hex(hr));
      break;
    }
    vl::ComPtr<IValueNode> regionsNode;
    vl::ComPtr<IUnknown> object;
    VARIANT path;
    VariantInit(&path);
    path.vt = VT_LPWSTR;
    path.pwszVal = const_cast<LPWSTR>(u"Options.ResRegions");
    if (SUCCEEDED(root->GetByPath(path, regionsNode.put())) && regionsNode) regionsNode->GetObject(object.put());
    auto regions = object ? object.query<ILogoRegions>() : nullptr;
    INT n = 0;
    if (regions) regions->GetCount(&n);
    const double s = fieldscout::kLogoRenderDpi / 72.0;
    for (INT r = 0; r < n; ++r) {
      PSF_LOGO_REGION region{};
      if (FAILED(regions->GetRegion(r, &region))) continue;
      const bool known = region.logo >= 0 && static_cast<size_t>(region.logo) < searched.size();
      const std::string id = known ? Utf8(searched[static_cast<size_t>(region.logo)].idText()) : "?";
      const std::string name = known ? NameOf(searched[static_cast<size_t>(region.logo)]) : "";
      std::printf("  page %ld  %s \"%s\"  score %.2f ", static_cast<long>(index + 1), id.c_str(), name.c_str(),
                  region.score);
      double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
      const double w = request.width, h = request.height;
      for (const PSF_POINTF& c : region.corners) {
        // Pixels of the drawing (turned as the page is shown, y downward) back into page space.
        double ux = c.x, uy = c.y;
        if (rotation == 90) ux = c.y, uy = w - c.x;
        if (rotation == 180) ux = w - c.x, uy = h - c.y;
        if (rotation == 270) ux = h - c.y, uy = c.x;
        const double x = box[0] + ux / s, y = box[3] - uy / s;
        std::printf(" (%.1f, %.1f)", x, y);
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      }
      std::printf("  [%.1f %.1f %.1f %.1f]\n", x0, y0, x1, y1);
      ++found;
    }
  }
  if (rc == 0) std::printf("%s: %d logo%s found\n", input.c_str(), found, found == 1 ? "" : "s");
  op = nullptr;
  doc->Close(0);
  return rc;
}

}  // namespace vellora
