// vellora logos and find-logos: FieldScout's logo database as the user works it through the plug-in
// (list, add from an image file or a page area, rename, remove: the logo manager's list, its commands
// and the plug-in's add-logo command), and the editor's find-logos operation on the pages of a
// document, each found logo printed with its page and its outline in page coordinates.
#include "verbs.h"
#include "console.h"
#include "page_source.h"
#include "started_plugin.h"

#include "editor/host/clipboard/clipboard.h"
#include "editor/host/documents/documents.h"
#include "editor/host/selection/selection.h"
#include "pixelsift/pixelsift.h"
#include "win32/string.h"

#include "com/stream.h"

#include <algorithm>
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
std::string Utf8(const vl::Bstr& text) { return text.get() ? Utf8(text.view()) : std::string(); }

VARIANT PathOf(const char16_t* path) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_LPWSTR;
  v.pwszVal = const_cast<LPWSTR>(path);
  return v;
}

template <class T>
vl::ComPtr<T> Extension(vl::editor::Host& host, const char16_t* name) {
  vl::Bstr text(name);
  vl::ComPtr<IUnknown> object;
  if (FAILED(host.application()->GetExtension(text.get(), object.put())) || !object) return nullptr;
  return object.query<T>();
}

// Frame 0 of an image in the editor's imaging: a file's bytes or a stored stream.
HRESULT DecodeImage(vl::editor::Host& host, IStream* stream, vl::ComPtr<IHostBitmap>& bitmap) {
  auto imaging = Extension<IImagingServices>(host, u"NOB");
  vl::ComPtr<IUnknown> object;
  if (!imaging || !stream) return E_POINTER;
  if (HRESULT hr = imaging->NewImageWriter(object.put()); FAILED(hr)) return hr;
  auto writer = object ? object.query<IImageWriter>() : nullptr;
  if (!writer) return E_FAIL;
  LARGE_INTEGER zero{};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  if (HRESULT hr = writer->Load(stream, 0); hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
  LONG frames = 0;
  if (FAILED(writer->GetFrameCount(&frames)) || frames < 1) return E_FAIL;
  if (HRESULT hr = writer->GetFrame(0, 0, bitmap.put()); FAILED(hr) || !bitmap) return FAILED(hr) ? hr : E_FAIL;
  writer->FinishFrame(bitmap.get());
  return S_OK;
}

HRESULT DecodeImageFile(vl::editor::Host& host, const std::string& file, vl::ComPtr<IHostBitmap>& bitmap) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return HRESULT_FROM_WIN32(2);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  vl::ComPtr<IStream> stream = vl::com::CreateMemoryStream(bytes.data(), bytes.size());
  return DecodeImage(host, stream.get(), bitmap);
}

bool ParseRect(const std::string& text, double rect[4]) {
  char tail = 0;
  return std::sscanf(text.c_str(), "%lf,%lf,%lf,%lf%c", &rect[0], &rect[1], &rect[2], &rect[3], &tail) == 4 &&
         rect[2] > rect[0] && rect[3] > rect[1];
}

// A logo as the plug-in stored it in the database file, which it keeps in the editor's value-tree
// format in the editor's user-data folder: what the manager's list does not show.
struct StoredLogo {
  std::string id, name;
  bool checked = false;
  LONG width = 0, height = 0;
  size_t keyPointBytes = 0;
};

std::filesystem::path LogoDatabaseFile(vl::editor::Host& host) {
  vl::Bstr folder;
  if (FAILED(host.application()->GetFolderPath(kFolderUserData, -1, 0, folder.put())) || !folder) return {};
  std::string path = Utf8(folder);
  std::replace(path.begin(), path.end(), '\\', '/');
  return std::filesystem::path(path) / "LogoDB" / "logodb.dat";
}

size_t StreamSize(IStream* stream) {
  LARGE_INTEGER zero{};
  ULARGE_INTEGER end{};
  if (!stream || FAILED(stream->Seek(zero, STREAM_SEEK_END, &end))) return 0;
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  return static_cast<size_t>(end.QuadPart);
}

// The logos of the file in its order, those whose picture decodes (the ones the plug-in lists and
// searches); no file: none. A file that does not load gives its error.
HRESULT ReadStoredLogos(vl::editor::Host& host, std::vector<StoredLogo>& logos) {
  logos.clear();
  const std::filesystem::path file = LogoDatabaseFile(host);
  std::ifstream in(file, std::ios::binary);
  if (!in) return S_FALSE;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto utilities = Extension<IUtilityServices>(host, u"TEV");
  vl::ComPtr<IValueTree> tree;
  vl::ComPtr<IValueNode> root, list;
  vl::ComPtr<IStream> stream = vl::com::CreateMemoryStream(bytes.data(), bytes.size());
  if (!utilities || FAILED(utilities->NewValueTree(tree.put())) || !tree || !stream) return E_FAIL;
  if (HRESULT hr = tree->Load(stream.get(), -1); FAILED(hr)) return hr;
  if (FAILED(tree->GetRoot(root.put())) || !root || FAILED(root->GetByPath(PathOf(u"Logos"), list.put())) || !list)
    return S_OK;
  for (LONG i = 0, n = list->GetCount(); i < n; ++i) {
    VARIANT index;
    VariantInit(&index);
    index.vt = VT_I4;
    index.lVal = i;
    vl::ComPtr<IValueNode> item, node;
    if (FAILED(list->GetItem(index, 0, item.put())) || !item) continue;
    StoredLogo logo;
    auto text = [&](const char16_t* key) {
      vl::ComPtr<IValueNode> child;
      vl::Bstr value;
      if (SUCCEEDED(item->GetByPath(PathOf(key), child.put())) && child) child->GetString(value.put());
      return Utf8(value);
    };
    logo.id = text(u"ID");
    logo.name = text(u"Name");
    VARIANT_BOOL checked = VARIANT_FALSE;
    if (SUCCEEDED(item->GetByPath(PathOf(u"Checked"), node.put())) && node && node->GetKind() == kValueBool &&
        SUCCEEDED(node->GetBool(&checked)))
      logo.checked = checked != VARIANT_FALSE;
    vl::ComPtr<IStream> keyPoints, picture;
    node = nullptr;
    if (SUCCEEDED(item->GetByPath(PathOf(u"KeyPoints"), node.put())) && node && node->GetKind() == kValueStream &&
        SUCCEEDED(node->GetStream(keyPoints.put())))
      logo.keyPointBytes = StreamSize(keyPoints.get());
    node = nullptr;
    vl::ComPtr<IHostBitmap> bitmap;
    if (FAILED(item->GetByPath(PathOf(u"Logo"), node.put())) || !node || node->GetKind() != kValueStream ||
        FAILED(node->GetStream(picture.put())) || DecodeImage(host, picture.get(), bitmap) != S_OK)
      continue;
    bitmap->GetSize(&logo.width, &logo.height);
    logos.push_back(std::move(logo));
  }
  return S_OK;
}

// A row of the manager's logo list as the user sees it.
struct ShownRow {
  bool checked = false;
  std::string name;
};

// A look at the manager's list, as the dialog shows it at that step.
vl::editor::UiStep ReadList(std::optional<std::vector<ShownRow>>& rows) {
  return vl::editor::UiStep::Call([&rows](IWindow* dialog) {
    vl::ComPtr<IControlContainer> controls;
    vl::ComPtr<IWindow> window;
    vl::ComPtr<IListControl> list;
    LONG count = 0;
    if (FAILED(dialog->QueryControl(__uuidof(IControlContainer), 0, reinterpret_cast<void**>(controls.put()))) ||
        !controls || controls->FindControlByName(u"logos.lst", window.put()) != S_OK || !window ||
        FAILED(window->QueryControl(__uuidof(IListControl), 0, reinterpret_cast<void**>(list.put()))) || !list ||
        FAILED(list->GetItemCount(&count)))
      return false;
    rows.emplace();
    for (LONG r = 0; r < count; ++r) {
      ShownRow row;
      vl::Bstr text;
      LONG checked = 0;
      list->GetCellText(r, 0, text.put());
      list->GetItemChecked(r, 0, &checked);
      row.checked = checked != 0;
      row.name = Utf8(text);
      rows->push_back(std::move(row));
    }
    return true;
  });
}

// What the user does in one showing of the manager.
struct ManagerWork {
  std::vector<vl::editor::UiStep> steps;
  std::vector<std::vector<vl::editor::UiStep>> fileSteps;  // one list per logo-from-file dialog
  std::vector<vl::editor::PromptAnswer> prompts;
  std::vector<LONG> answers;
};

// The manager shown by the plug-in's command (its own, or "cmd.addLogoToDB" on a view), worked as
// scripted and confirmed; rows gets the list as it stands after the steps. 0 when the dialog did
// all, 1 when a step was refused or the plug-in showed an error (each said on stderr), 2 when the
// manager did not open.
int WorkManager(StartedPlugin& run, ManagerWork work, std::optional<std::vector<ShownRow>>* rows,
                std::u16string_view command = u"cmd.manageLogoDB", IUnknown* target = nullptr,
                const char* verb = "logos") {
  vl::editor::Host& host = *run.host;
  if (rows) {
    rows->reset();
    work.steps.push_back(ReadList(*rows));
  }
  const size_t logged = host.uiScriptLog().size(), shown = host.messageBoxes().size();
  host.ScriptDialog(u"findlogos.dlg", std::move(work.steps));
  // The steps of the logo-from-file dialog, for the one that "command:cmd.logolist.add.fromFile" opens.
  for (auto& dialogSteps : work.fileSteps)
    if (!dialogSteps.empty()) host.ScriptDialog(u"logofromfile.dlg", std::move(dialogSteps));
  host.ScriptPromptAnswers(std::move(work.prompts));
  host.ScriptMessageBoxAnswers(std::move(work.answers));
  const HRESULT hr = target ? host.ExecuteCommand(command, target) : host.ExecuteCommand(command);
  if (FAILED(hr)) return Fail(verb, "the manager did not open: ", Hex(hr));
  int rc = 0;
  const auto log = host.uiScriptLog();
  for (size_t i = logged; i < log.size(); ++i) {
    // The look at the list is the verb's, not the user's: a dialog the user closed has no list.
    if (log[i].find("a look at the dialog") != std::string::npos) continue;
    std::fprintf(stderr, "vellora %s: %s\n", verb, log[i].c_str());
    rc = 1;
  }
  const auto& boxes = host.messageBoxes();
  for (size_t i = shown; i < boxes.size(); ++i) {
    if (boxes[i].flags == 0x401) {
      std::fprintf(stderr, "vellora %s: %s\n", verb, Utf8(boxes[i].text).c_str());
      rc = 1;
    } else if ((boxes[i].flags & 0xF) == 0) {
      std::printf("%s\n", Utf8(boxes[i].text).c_str());  // a notice, such as a damaged file kept aside
    }
  }
  return rc;
}

// The manager's list as it is shown when the manager opens, with what the database file adds to
// each row; false when the manager could not show it (the reason said on stderr).
struct ListedLogo {
  ShownRow shown;
  const StoredLogo* stored = nullptr;  // null when the file has no logo for the row
};
bool ListLogos(StartedPlugin& run, std::vector<StoredLogo>& stored, std::vector<ListedLogo>& listed) {
  std::optional<std::vector<ShownRow>> rows;
  listed.clear();
  if (WorkManager(run, {}, &rows) != 0 || !rows) return false;
  ReadStoredLogos(*run.host, stored);
  for (size_t i = 0; i < rows->size(); ++i)
    listed.push_back({(*rows)[i], rows->size() == stored.size() ? &stored[i] : nullptr});
  return true;
}

// A row the file does not account for.
StoredLogo UnknownLogo() {
  StoredLogo logo;
  logo.id = "?";
  return logo;
}

void PrintRow(const ListedLogo& logo) {
  const StoredLogo& stored = logo.stored ? *logo.stored : UnknownLogo();
  std::printf("%s  [%c] \"%s\"  %ldx%ld  %zu key-point bytes\n", stored.id.c_str(), logo.shown.checked ? 'x' : ' ',
              logo.shown.name.c_str(), static_cast<long>(stored.width), static_cast<long>(stored.height),
              stored.keyPointBytes);
}

// The manager's list after an add: the new row is its last.
int ReportAdd(StartedPlugin& run, int worked, size_t before) {
  std::vector<StoredLogo> stored;
  std::vector<ListedLogo> listed;
  if (!ListLogos(run, stored, listed)) return 2;
  if (listed.size() <= before) return Fail("logos", "the logo was not added");
  const ListedLogo& added = listed.back();
  const StoredLogo& file = added.stored ? *added.stored : UnknownLogo();
  std::printf("added %s  \"%s\"  %ldx%ld  %zu key-point bytes\n", file.id.c_str(), file.name.c_str(),
              static_cast<long>(file.width), static_cast<long>(file.height), file.keyPointBytes);
  return worked == 0 ? 0 : 1;
}

// The logo-database manager as the user works it: the dialog's steps, the answers to its name prompts
// and questions; then the database as the manager then shows it.
int RunManage(StartedPlugin& run, const std::vector<std::string>& args) {
  ManagerWork work;
  work.fileSteps.resize(1);
  for (size_t i = 1; i < args.size(); ++i) {
    const bool hasValue = i + 1 < args.size();
    if (args[i] == "--step" && hasValue) {
      vl::editor::UiStep step;
      if (!vl::editor::ParseUiStep(args[++i], step)) return Fail("logos", "not a dialog step: ", args[i]);
      work.steps.push_back(step);
    } else if (args[i] == "--file-step" && hasValue) {
      vl::editor::UiStep step;
      if (!vl::editor::ParseUiStep(args[++i], step)) return Fail("logos", "not a dialog step: ", args[i]);
      work.fileSteps.back().push_back(step);
    } else if (args[i] == "--next-file-dialog") {
      work.fileSteps.emplace_back();
    } else if (args[i] == "--prompt" && hasValue) {
      work.prompts.push_back({false, vl::editor::ToUtf16(args[++i])});
    } else if (args[i] == "--prompt-cancel") {
      work.prompts.push_back({true, std::nullopt});
    } else if (args[i] == "--confirm" && hasValue && (args[i + 1] == "yes" || args[i + 1] == "no")) {
      work.answers.push_back(args[++i] == "yes" ? 6 : 7);
    } else {
      return Fail("logos", "usage: logos manage [--step STEP]... [--file-step STEP]... [--next-file-dialog] "
                           "[--prompt NAME | --prompt-cancel]... [--confirm yes|no]...");
    }
  }
  const int rc = WorkManager(run, std::move(work), nullptr);
  if (rc == 2) return rc;
  std::vector<StoredLogo> stored;
  std::vector<ListedLogo> listed;
  if (!ListLogos(run, stored, listed)) return 2;
  for (const ListedLogo& logo : listed) PrintRow(logo);
  if (listed.empty()) std::printf("no logos\n");
  return rc;
}

}  // namespace

int RunLogos(const Options& options) {
  const auto& args = options.arguments;
  const std::string sub = args.empty() ? std::string() : args[0];
  StartedPlugin run(options);
  if (!run.error.empty()) return Fail("logos", run.error.c_str());
  vl::editor::Host& host = *run.host;
  if (sub == "manage") return RunManage(run, args);

  std::string name;
  std::vector<std::string> rest;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--name" && i + 1 < args.size())
      name = args[++i];
    else
      rest.push_back(args[i]);
  }
  // The name prompt of an add: the given name typed, else the plug-in's proposal kept.
  std::vector<vl::editor::PromptAnswer> namePrompt;
  if (!name.empty()) namePrompt.push_back({false, vl::editor::ToUtf16(name)});

  const bool known = (sub == "list" && rest.empty()) || (sub == "add" && rest.size() == 1) ||
                     (sub == "add-from" && !rest.empty()) || (sub == "rename" && rest.size() == 2) ||
                     (sub == "remove" && rest.size() == 1);
  if (!known)
    return Fail("logos", "usage: logos list | add IMAGE [--name NAME] | add-from PDF --page N (--rect X0,Y0,X1,Y1 | --image K) "
                         "[--name NAME] | rename ID NAME | remove ID | manage [--step STEP]... [--file-step STEP]... "
                         "[--prompt NAME]...");

  std::vector<StoredLogo> stored;
  std::vector<ListedLogo> listed;
  if (!ListLogos(run, stored, listed)) return 2;

  if (sub == "list") {
    for (const ListedLogo& logo : listed) PrintRow(logo);
    if (listed.empty()) std::printf("no logos\n");
    return 0;
  }
  if (sub == "add") {
    // The picture copied to the editor's clipboard and added from there in the manager.
    vl::ComPtr<IHostBitmap> bitmap;
    if (HRESULT hr = DecodeImageFile(host, rest[0], bitmap); FAILED(hr))
      return Fail("logos", "cannot read the image ", rest[0] + " (" + Hex(hr) + ")");
    if (HRESULT hr = vl::editor::SetClipboardImage(bitmap.get()); FAILED(hr))
      return Fail("logos", "the picture could not be put on the clipboard: ", Hex(hr));
    ManagerWork work;
    work.steps.push_back(vl::editor::UiStep::Command(u"cmd.logolist.add.fromCB"));
    work.prompts = namePrompt;
    const int worked = WorkManager(run, std::move(work), nullptr);
    vl::editor::SetClipboardImage(nullptr);
    return worked == 2 ? worked : ReportAdd(run, worked, listed.size());
  }
  if (sub == "add-from") {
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
    vl::ComPtr<IDocumentView> view = host.OpenView(doc.get());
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
    // The plug-in's add-logo command on the view: the manager opens and, a moment later, adds the
    // selection; the user waits for that before confirming.
    ManagerWork work;
    work.steps.push_back(vl::editor::UiStep::Advance(500));
    work.prompts = namePrompt;
    const int worked = WorkManager(run, std::move(work), nullptr, u"cmd.addLogoToDB", view.get());
    const int rc = worked == 2 ? worked : ReportAdd(run, worked, listed.size());
    vl::editor::ClearSelection(view.get());
    view = nullptr;
    doc->Close(0);
    return rc;
  }
  // rename and remove: the logo's row selected in the manager, then its command.
  size_t row = listed.size();
  for (size_t i = 0; i < listed.size(); ++i)
    if (listed[i].stored && listed[i].stored->id == rest[0]) row = i;
  if (row == listed.size()) return Fail("logos", "no logo with the id ", rest[0]);
  ManagerWork work;
  work.steps.push_back(vl::editor::UiStep::SelectRows(u"logos.lst", vl::editor::ToUtf16(std::to_string(row))));
  if (sub == "rename") {
    work.steps.push_back(vl::editor::UiStep::Command(u"cmd.logolist.edit"));
    work.prompts.push_back({false, vl::editor::ToUtf16(rest[1])});
  } else {
    work.steps.push_back(vl::editor::UiStep::Command(u"cmd.logolist.remove"));
    work.answers.push_back(6);  // yes, remove it
  }
  if (const int worked = WorkManager(run, std::move(work), nullptr); worked != 0)
    return worked == 2 ? worked : Fail("logos", sub == "rename" ? "not renamed: " : "not removed: ", rest[0]);
  std::printf("%s %s\n", sub == "rename" ? "renamed" : "removed", rest[0].c_str());
  return 0;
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
  StartedPlugin run(options);
  if (!run.error.empty()) return Fail("find-logos", run.error.c_str());
  vl::editor::Host& host = *run.host;
  IHostApplication* app = host.application();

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
  std::vector<StoredLogo> searched;
  if (HRESULT hr = ReadStoredLogos(host, searched); FAILED(hr)) {
    // The plug-in says what became of the file when the user opens the manager.
    if (WorkManager(run, {}, nullptr, u"cmd.manageLogoDB", nullptr, "find-logos") != 0) return 2;
    return Fail("find-logos", "the logo database cannot be read: ",
                LogoDatabaseFile(host).string() + " (" + Hex(hr) + ")");
  }
  searched.erase(std::remove_if(searched.begin(), searched.end(), [](const StoredLogo& l) { return !l.checked; }),
                 searched.end());

  // The editor's find-logos operation, by its atom.
  EditorAtom atom = 0;
  vl::ComPtr<IOperation> op;
  vl::ComPtr<IValueTree> params;
  vl::ComPtr<IValueNode> root, inputNode;
  if (FAILED(app->RegisterAtom(u"op.findLogos", -1, &atom)) || FAILED(app->CreateOperation(atom, op.put())) || !op ||
      FAILED(op->GetParams(params.put())) || !params || FAILED(params->GetRoot(root.put())) ||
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
    // Drawn as the page is shown, as logos taken from a page are: 150 dpi, four-byte pixels, no
    // anti-aliasing.
    PageDrawing how;
    how.dpi = 150;
    how.format = kBitmapBgra32;
    how.antiAliasing = 0;
    page->GetRotation(&how.rotation);
    const LONG rotation = how.rotation;
    vl::ComPtr<IHostBitmap> bitmap;
    LONG width = 0, height = 0;
    const HRESULT rendered = DrawPage(page.get(), how, bitmap, width, height);
    if (rendered != S_OK || !bitmap) {
      rc = Fail("find-logos", "cannot draw page ", std::to_string(index + 1) + " (" + Hex(rendered) + ")");
      break;
    }
    inputNode->SetObject(bitmap.get());
    const size_t logged = host.messages().size();
    const HRESULT hr = op->Do(0);
    if (hr == S_FALSE) {
      std::printf("%s: no checked logo in the database\n", input.c_str());
      break;
    }
    if (FAILED(hr)) {
      // What the plug-in told the user (PixelSift that cannot be loaded), then the failure.
      const auto said = host.messages();
      for (size_t i = logged; i < said.size(); ++i)
        std::fprintf(stderr, "vellora find-logos: %s\n", Utf8(said[i]).c_str());
      rc = Fail("find-logos", "the search failed on page ", std::to_string(index + 1) + ": " + Hex(hr));
      break;
    }
    vl::ComPtr<IValueNode> regionsNode;
    vl::ComPtr<IUnknown> object;
    if (SUCCEEDED(root->GetByPath(PathOf(u"Options.ResRegions"), regionsNode.put())) && regionsNode)
      regionsNode->GetObject(object.put());
    auto regions = object ? object.query<ILogoRegions>() : nullptr;
    INT n = 0;
    if (regions) regions->GetCount(&n);
    const double s = how.dpi / 72.0;
    for (INT r = 0; r < n; ++r) {
      PSF_LOGO_REGION region{};
      if (FAILED(regions->GetRegion(r, &region))) continue;
      const bool known = region.logo >= 0 && static_cast<size_t>(region.logo) < searched.size();
      const std::string id = known ? searched[static_cast<size_t>(region.logo)].id : "?";
      const std::string name = known ? searched[static_cast<size_t>(region.logo)].name : "";
      std::printf("  page %ld  %s \"%s\"  score %.2f ", static_cast<long>(index + 1), id.c_str(), name.c_str(),
                  region.score);
      double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
      const double w = width, h = height;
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
  inputNode = nullptr;
  root = nullptr;
  params = nullptr;
  op = nullptr;
  doc->Close(0);
  return rc;
}

}  // namespace vellora
