// vellora commands: each plug-in's places in the editor's menus, ribbon and context menu and the
// state of every command it created, for the document given (or for no document). With --exec,
// FieldScout's commands run one after another as a person's clicks would (a disabled command is
// not run), their dialogs answered from the scripted steps, and what each did is printed.
#include "verbs.h"
#include "marked_quads.h"
#include "started_plugin.h"

#include "com/com.h"
#include "editor/host/commands/command_states.h"
#include "editor/host/documents/documents.h"
#include "editor/host/selection/selection.h"
#include "editor/host/views/pages_view.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>

namespace vellora {
namespace {

// Without --exec, each started plug-in gets a listing of its menu places and command states. With
// at least one --exec, RunExec carries out the commands and view steps on one host in the order
// they were typed. What a command did is found by comparison: LookAt takes a snapshot before and
// after, PrintChanges prints the difference, and the later snapshot becomes the earlier one for
// the next command. EditorRecords adds what the host logged in the meantime. The first failure
// ends the sequence, and the output file is then not written.
constexpr const char* kUsage =
    "usage: commands [--doc IN.pdf] | commands --exec ID [--exec ID | --view-steps STEPS ...] [--doc IN.pdf] "
    "[--steps \"[@DIALOG] STEP; STEP...\" ...] [--region PAGE:X0,Y0,X1,Y1] [-o OUT.pdf]";

// Returns 2, the exit code for bad arguments and for work that could not be started or saved. A
// command that ran and failed gives 1 instead.
int Fail(const std::string& message) {
  std::fprintf(stderr, "vellora commands: %s\n", message.c_str());
  return 2;
}

std::string StateText(LONG state) {
  if (state == 0) return "enabled";
  if (state == 2) return "disabled";
  return "state " + std::to_string(state);
}

// Text of blanks only has to return early, because substr would throw on npos. For "  a b " first
// is 2 and the last non-blank is at 4, so 3 characters are kept: "a b".
std::string Trim(std::string text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// One --steps value: the steps of the next dialog (of the named one with "@NAME" first); a step
// "msgbox:N" answers the next message box with N instead (1 OK, 2 cancel, 6 yes, 7 no).
bool ScriptSteps(vl::editor::Host& host, const std::string& text, std::string& error) {
  // For "@a.dlg S; msgbox:6" the dialog is a.dlg, S becomes its one step and 6 the one message-box
  // answer. Nothing reaches the host until every piece has been read, so a value with a mistake in
  // it scripts nothing.
  std::string rest = Trim(text);
  std::u16string dialog;
  if (!rest.empty() && rest[0] == '@') {
    // The name ends at the first blank. A name with nothing after it leaves rest empty, which
    // still scripts that dialog, with no steps.
    const size_t space = rest.find_first_of(" \t");
    dialog = vl::editor::ToUtf16(rest.substr(1, space == std::string::npos ? std::string::npos : space - 1));
    rest = space == std::string::npos ? std::string() : rest.substr(space);
  }
  std::vector<vl::editor::UiStep> steps;
  std::vector<LONG> answers;
  size_t start = 0;
  // The test is <= because start may equal the size, after a trailing semicolon or for empty text;
  // that last piece is empty and skipped, and start then passes the size.
  while (start <= rest.size()) {
    size_t end = rest.find(';', start);
    if (end == std::string::npos) end = rest.size();
    const std::string one = Trim(rest.substr(start, end - start));
    start = end + 1;
    if (one.empty()) continue;
    if (one.rfind("msgbox:", 0) == 0) {
      char* tail = nullptr;
      const long answer = std::strtol(one.c_str() + 7, &tail, 10);
      // "msgbox:" is 7 characters long, so a size of 7 means no number follows. A character left
      // at tail refuses text such as "msgbox:6x".
      if (one.size() == 7 || *tail) return error = "a message-box answer is a number, not " + one, false;
      answers.push_back(static_cast<LONG>(answer));
      continue;
    }
    vl::editor::UiStep step;
    if (!vl::editor::ParseUiStep(one, step)) return error = "no such step: " + one, false;
    steps.push_back(std::move(step));
  }
  // A value holding only message-box answers scripts no dialog, so it does not take the place of
  // steps meant for the next one.
  if (!steps.empty() || !dialog.empty()) host.ScriptDialog(dialog, std::move(steps));
  if (!answers.empty()) host.ScriptMessageBoxAnswers(std::move(answers));
  return true;
}

// What a person sees of the document and its view, to tell what a command changed.
struct Look {
  std::string tool = "none";
  std::vector<std::string> bars;    // shown information bars with their texts
  std::vector<std::string> pages;   // per page: its crop box and marked quad
  LONG fields = 0;
};

// Reads what it can: a call that fails leaves the default in its place. Without a view or document
// the result is an empty Look.
Look LookAt(IDocumentView* view, IPdfDocument* doc) {
  Look look;
  if (!view || !doc) return look;
  vl::ComPtr<IUnknown> active;
  // Compared with S_OK rather than tested for success, because a view without an active tool
  // answers S_FALSE, which is also a success code.
  if (view->GetActiveTool(active.put()) == S_OK && active) {
    EditorAtom id = 0;
    auto tool = active.query<IEditorTool>();
    look.tool = tool && SUCCEEDED(tool->GetId(&id)) ? vl::editor::ToUtf8(vl::editor::AtomText(id)) : "an unnamed tool";
  }
  for (const vl::editor::InfoBarState& bar : vl::editor::GetInfoBar(view).bars)
    if (bar.shown) look.bars.push_back(vl::editor::ToUtf8(bar.id) + ": " + vl::editor::ToUtf8(bar.text));
  vl::ComPtr<IDocumentStatus> status;
  if (SUCCEEDED(doc->GetStatus(status.put())) && status) status->GetFieldCount(&look.fields);
  // The quads the page-edges tool marks, as it shows them.
  const std::vector<MarkedQuad> quads = MarkedQuads(view, true);
  vl::ComPtr<IPageList> pages;
  LONG count = 0;
  if (FAILED(doc->GetPages(pages.put())) || !pages || FAILED(pages->GetCount(&count))) return look;
  for (LONG i = 0; i < count; ++i) {
    vl::ComPtr<IPdfPage> page;
    if (FAILED(pages->GetPage(i, page.put())) || !page) continue;
    double box[4] = {0, 0, 0, 0};
    page->GetBox(kBoxCrop, box);
    char line[256];
    // PrintChanges compares these texts, not the numbers, so a change smaller than the one decimal
    // shown does not count: 612.02 and 612.04 both read 612.0.
    std::snprintf(line, sizeof line, "page %ld crop box (%.1f %.1f %.1f %.1f)", static_cast<long>(i + 1), box[0],
                  box[1], box[2], box[3]);
    std::string text = line;
    const auto marked = std::find_if(quads.begin(), quads.end(), [&](const MarkedQuad& q) { return q.page == i; });
    if (marked != quads.end()) {
      const auto& q = marked->corners;
      std::snprintf(line, sizeof line, ", marked quad (%.1f, %.1f) (%.1f, %.1f) (%.1f, %.1f) (%.1f, %.1f)", q[0][0],
                    q[0][1], q[1][0], q[1][1], q[2][0], q[2][1], q[3][0], q[3][1]);
      text += line;
    }
    look.pages.push_back(std::move(text));
  }
  return look;
}

// The tool and the information bars are printed every time, the rest only when it differs.
void PrintChanges(const Look& before, const Look& after) {
  std::printf("  active tool: %s%s\n", after.tool.c_str(), after.tool == before.tool ? "" : " (changed)");
  for (const std::string& bar : after.bars) std::printf("  information bar %s\n", bar.c_str());
  if (after.bars.empty()) std::printf("  no information bar shown\n");
  if (after.fields != before.fields)
    std::printf("  form fields: %ld, were %ld\n", static_cast<long>(after.fields), static_cast<long>(before.fields));
  if (after.pages.size() != before.pages.size())
    std::printf("  pages: %zu, were %zu\n", after.pages.size(), before.pages.size());
  bool changed = false;
  // Pages are compared by position. With the first of three pages removed, the two left are
  // compared with the old pages 1 and 2, and are printed only where those texts differ.
  for (size_t i = 0; i < after.pages.size(); ++i) {
    if (i < before.pages.size() && after.pages[i] == before.pages[i]) continue;
    std::printf("  %s\n", after.pages[i].c_str());
    changed = true;
  }
  // This rests on what a Look holds: the field count, the page count, the crop boxes and the
  // marked quads.
  if (!changed && after.fields == before.fields && after.pages.size() == before.pages.size())
    std::printf("  the document is unchanged\n");
}

// Prints what the editor recorded since the last call: progress titles, dialogs' refused steps,
// notices, messages, message boxes and the message log.
class EditorRecords {
 public:
  explicit EditorRecords(vl::editor::Host& host) : host_(host) {}
  void PrintNew() {
    // Prints the entries from seen to the end and then moves seen there: with seen at 3 and five
    // entries, entries 3 and 4 are printed. seen is a reference to the list's own counter, which
    // is how the position lasts until the next call. This relies on the host's lists only growing.
    auto print = [](const char* label, const auto& items, size_t& seen, auto text) {
      for (size_t i = seen; i < items.size(); ++i) std::printf("  %s: %s\n", label, text(items[i]).c_str());
      seen = items.size();
    };
    auto utf8 = [](const std::u16string& t) { return vl::editor::ToUtf8(t); };
    print("progress", host_.progressTitles(), titles_, utf8);
    print("dialog", host_.uiScriptLog(), script_, [](const std::string& t) { return t; });
    print("notice", host_.notices(), notices_, [&](const vl::editor::NoticeRecord& r) { return utf8(r.text); });
    print("message", host_.shownMessages(), shown_, [&](const vl::editor::ShownMessage& m) {
      return utf8(m.title) + (m.title.empty() ? "" : ": ") + utf8(m.text);
    });
    print("message box", host_.messageBoxes(), boxes_, [&](const vl::editor::MessageBoxRecord& b) { return utf8(b.text); });
    print("log", host_.messages(), log_, utf8);
  }

 private:
  // A reference, so the host has to outlive this object.
  vl::editor::Host& host_;
  size_t titles_ = 0, script_ = 0, notices_ = 0, shown_ = 0, boxes_ = 0, log_ = 0;
};

// Asked after a button press failed, to tell a command whose bar is hidden from one that has no
// button on a bar. Only the former is skipped; the latter runs as an ordinary command.
bool OnHiddenBar(IDocumentView* view, const std::u16string& id) {
  const EditorAtom atom = vl::editor::AtomOf(id);
  for (const vl::editor::InfoBarState& bar : vl::editor::GetInfoBar(view).bars)
    if (!bar.shown && std::find(bar.buttons.begin(), bar.buttons.end(), atom) != bar.buttons.end()) return true;
  return false;
}

// Commands and view steps share one list so that they keep the order in which they were typed.
struct Action {
  bool exec;         // else view steps
  std::string text;  // the command id or the steps
};

// Everything that can be judged from the text alone, apart from the dialog scripts, is checked
// before the host is started. Returns 0 when all went well, 1 when a command ran and failed, and 2
// for the other errors.
int RunExec(const Options& options, const std::filesystem::path& document, const std::vector<Action>& actions,
            const std::vector<std::string>& scripts, const std::string& regionText, const std::string& output) {
  // -1 means that no region was given. Otherwise the index counts from 0, which is why messages
  // add 1.
  LONG regionPage = -1;
  double region[4] = {0, 0, 0, 0};
  if (!regionText.empty() && !ParseRegion(regionText, regionPage, region))
    return Fail("--region wants PAGE:X0,Y0,X1,Y1 with the page from 1, not " + regionText);
  if (!output.empty() && document.empty()) return Fail("-o wants a document (--doc IN.pdf)");
  // Parsed only to refuse a mistake before any command has run; the result is not used, and each
  // text is parsed again when its turn comes.
  std::vector<vl::editor::ViewStep> parsedSteps;
  for (const Action& action : actions) {
    std::string error;
    if (!action.exec && !vl::editor::ParseViewSteps(action.text, parsedSteps, error)) return Fail(error);
  }

  // Declared before run, so it is destroyed after it and COM stays initialised on this thread
  // until the host is gone.
  vl::com::ScopedCoInit coinit;  // the editor's OCR talks to PoolWorker from this thread
  StartedPlugin run(options, true);
  if (!run.error.empty()) return Fail(run.error);
  vl::editor::Host& host = *run.host;
  int rc = 0;
  {
    // The dialogs are scripted before the document is opened, so the answers are in place before
    // anything that might ask for them.
    for (const std::string& script : scripts) {
      std::string error;
      if (!ScriptSteps(host, script, error)) {
        rc = Fail(error);
        break;
      }
    }
    vl::ComPtr<IPdfDocument> doc;
    vl::ComPtr<IDocumentView> view;
    if (rc == 0 && !document.empty()) {
      std::string message;
      if (HRESULT hr = vl::editor::OpenFileAsDocument(host, document, doc.put(), message); FAILED(hr))
        rc = Fail("cannot open " + document.string() + ": " + message + " (" + Hex(hr) + ")");
      else
        view = host.OpenView(doc.get());
    }
    if (rc == 0 && regionPage >= 0) {
      if (!view) rc = Fail("--region wants a document (--doc IN.pdf)");
      else {
        // The area a person drags out is both the region the commands read and the view's selection.
        host.SelectRegion(regionPage, region);
        if (HRESULT hr = vl::editor::SelectPageArea(view.get(), regionPage, region); FAILED(hr))
          rc = Fail("--region: page " + std::to_string(regionPage + 1) + " has no such area (" + Hex(hr) + ")");
      }
    }
    // The counters start at zero, so the first command's records also include what the host logged
    // while starting and opening the document.
    EditorRecords records(host);
    // Taken after the document is opened and the region selected, so neither is counted as a
    // change made by the first command.
    Look look = LookAt(view.get(), doc.get());
    for (const Action& action : actions) {
      if (rc != 0) break;
      if (!action.exec) {
        std::vector<vl::editor::ViewStep> steps;
        std::string error;
        // The result can be ignored, because this text was already parsed without error before the
        // host was started.
        vl::editor::ParseViewSteps(action.text, steps, error);
        std::printf("view steps \"%s\"\n", action.text.c_str());
        if (!view) {
          rc = Fail("view steps want a document (--doc IN.pdf)");
        } else if (HRESULT ran = vl::editor::RunViewSteps(host, view.get(), steps); FAILED(ran)) {
          rc = Fail("a view step failed: " + Hex(ran));
        }
        // Neither the records nor look have moved on here, so what the view steps changed is
        // printed with the next command that runs.
        continue;
      }
      const std::u16string id = vl::editor::ToUtf16(action.text);
      std::printf("%s\n", action.text.c_str());
      HRESULT hr = S_OK;
      // A visible information bar button is tried first, then the hidden bars are searched, and
      // only then is the command executed directly. Without a document there is no view, and the
      // first two are passed over.
      if (view && SUCCEEDED(hr = vl::editor::PressInfoBarButton(view.get(), id))) {
        std::printf("  pressed on the information bar\n");
      } else if (view && OnHiddenBar(view.get(), id)) {
        // The button of a hidden bar cannot be pressed.
        std::printf("  its information bar is hidden: not run\n");
        continue;
      } else {
        LONG state = 0;
        hr = vl::editor::CommandState(host, id, view.get(), &state);
        // E_INVALIDARG is read as an unknown command id, so it gets its own message; other
        // failures are reported with their code.
        if (hr == E_INVALIDARG) {
          rc = Fail("no plug-in created the command " + action.text);
          break;
        }
        if (FAILED(hr)) {
          rc = Fail("the state of " + action.text + " could not be asked (" + Hex(hr) + ")");
          break;
        }
        // Skipping a disabled command is not a failure: rc stays 0, the next action runs and the
        // document can still be saved.
        if (state == 2) {
          // A disabled item cannot be clicked.
          std::printf("  disabled: not run\n");
          continue;
        }
        hr = view ? host.ExecuteCommand(id, view.get()) : host.ExecuteCommand(id);
      }
      std::printf("  result %s\n", Hex(hr).c_str());
      records.PrintNew();
      Look now = LookAt(view.get(), doc.get());
      if (view) PrintChanges(look, now);
      look = std::move(now);
      // Set after the records and changes are printed, so a failed command is still reported in
      // full. The loop then stops at its next turn and the save is passed over.
      if (FAILED(hr)) rc = 1;
    }
    if (rc == 0 && !output.empty()) {
      // doc cannot be null here: an output without a document was refused at the start, and a
      // failed open has set rc.
      if (HRESULT saved = doc->SaveAs(vl::editor::ToUtf16(output).c_str()); FAILED(saved))
        rc = Fail("cannot save " + output + " (" + Hex(saved) + ")");
      else
        std::printf("saved %s\n", output.c_str());
    }
    // Runs after failures too. The tool is detached while the view is held, and the view is
    // released before the document is closed.
    if (view) view->SetActiveTool(nullptr);
    view = nullptr;
    if (doc) doc->Close(0);
  }
  return rc;
}

}  // namespace

int RunCommands(const Options& options) {
  std::filesystem::path document;
  std::vector<Action> actions;
  std::vector<std::string> scripts;
  std::string region, output;
  const auto& args = options.arguments;
  for (size_t i = 0; i < args.size(); ++i) {
    // --exec, --view-steps and --steps collect their values in order, while a repeated --doc,
    // --region or -o replaces the earlier one. An option without its value ends in the usage text.
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--doc" && hasValue) {
      document = args[++i];
    } else if (a == "--exec" && hasValue) {
      actions.push_back({true, args[++i]});
    } else if (a == "--view-steps" && hasValue) {
      actions.push_back({false, args[++i]});
    } else if (a == "--steps" && hasValue) {
      scripts.push_back(args[++i]);
    } else if (a == "--region" && hasValue) {
      region = args[++i];
    } else if (a == "-o" && hasValue) {
      output = args[++i];
    } else {
      return Fail(std::string(kUsage));
    }
  }
  const bool exec = std::any_of(actions.begin(), actions.end(), [](const Action& x) { return x.exec; });
  if (exec) return RunExec(options, document, actions, scripts, region, output);
  // The listing takes only --doc. View steps without a command are refused here as well, since
  // they alone do not select RunExec.
  if (!actions.empty() || !scripts.empty() || !region.empty() || !output.empty()) return Fail(std::string(kUsage));

  // Lives outside the callback, so it carries over from one plug-in to the next and an id is
  // printed only under the first plug-in where it turns up.
  std::set<std::u16string> listed;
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
    // The commands this plug-in created (the registry keeps those of the plug-ins before it).
    for (const std::u16string& id : vl::editor::CommandIds(host)) {
      if (!listed.insert(id).second) continue;
      LONG state = 0;
      // A state that cannot be read is printed with its error code in place of the state; the
      // listing goes on and the callback still returns 0.
      const HRESULT hr = vl::editor::CommandState(host, id, view.get(), &state);
      std::printf("  command %s: %s\n", vl::editor::ToUtf8(id).c_str(),
                  FAILED(hr) ? ("no state (" + Hex(hr) + ")").c_str() : StateText(state).c_str());
    }
    return 0;
  });
}

}  // namespace vellora
