// Scripted input: steps a person would do with the mouse and keys, turned into messages to the
// active tool of a view, as the editor's window procedure would send them.
#include "editor/host/views/view_objects.h"

#include <charconv>
#include <cmath>

namespace vl::editor {
namespace {

// Parses a script of mouse, key and DPI steps into a list, then replays the list step by step as
// messages to the view's active tool. Compound verbs such as a drag are broken up while parsing,
// so the replay handles plain steps only. The tool is looked up again for each message, so a step
// that switches tools redirects the steps after it. Having no tool counts as success, while a
// failing message ends the run.
constexpr LONG kKeyDelete = 0x2E;

class ToolMessage final : public ComObject<IPagesViewHitTest> {
 public:
  ToolMessage(LONG code, double x, double y, ToolMessageRecord record) : code_(code), record_(record) {
    point_[0] = x, point_[1] = y;
  }
  HRESULT STDMETHODCALLTYPE GetCode(LONG* code) override {
    if (!code) return E_POINTER;
    *code = code_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetRecord(ToolMessageRecord* record) override {
    if (!record) return E_POINTER;
    *record = record_;
    return S_OK;
  }
  // Overwrites point with the script's window pixels, unconverted; what the caller had in it is
  // not read. There must be room for two doubles.
  HRESULT STDMETHODCALLTYPE ScreenToPage(double* point) override {
    if (!point) return E_POINTER;
    point[0] = point_[0], point[1] = point_[1];
    return S_OK;
  }

 private:
  LONG code_;
  // Held by value, so a tool that keeps a reference to the message can still read it after Send
  // has returned.
  ToolMessageRecord record_;
  double point_[2];
};

// The editor's own delete command, as its key runs it.
class EditorCommand final : public ComObject<ICommand> {
 public:
  explicit EditorCommand(EditorAtom id) : id_(id) {}
  EditorAtom STDMETHODCALLTYPE GetId() override { return id_; }
  HRESULT STDMETHODCALLTYPE SetCategory(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetIcon(IIcon*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetCaption(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetTooltip(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetStyle(LONG) override { return S_OK; }
  // The command carries no handler of its own: RunDelete passes it straight to the active tool's
  // handler.
  HRESULT STDMETHODCALLTYPE GetHandler(ICommandHandler** handler) override {
    if (!handler) return E_POINTER;
    *handler = nullptr;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE SetHandler(ICommandHandler*) override { return E_NOTIMPL; }

 private:
  EditorAtom id_;
};

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The whole text must be one number, so "12px" fails, and so does 1000000, as the magnitude must
// stay below a million. The finite check is needed because from_chars also reads "inf" and "nan".
// On failure out may already have been changed.
bool ParseNumber(std::string_view text, double& out) {
  text = Trim(text);
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && std::isfinite(out) && std::fabs(out) < 1e6;
}

bool ParsePoint(std::string_view text, double& x, double& y) {
  size_t comma = text.find(',');
  return comma != std::string_view::npos && ParseNumber(text.substr(0, comma), x) &&
         ParseNumber(text.substr(comma + 1), y);
}

bool ParseKey(std::string_view name, LONG& key) {
  static const std::pair<std::string_view, LONG> kKeys[] = {
      {"Delete", kKeyDelete}, {"Escape", 0x1B}, {"Enter", 0x0D}, {"Left", 0x25}, {"Up", 0x26}, {"Right", 0x27},
      {"Down", 0x28}};
  for (auto& [known, code] : kKeys)
    if (name == known) return key = code, true;
  // Letters and digits have their upper-case ASCII code as virtual key, so "a" and "A" both give
  // 0x41. The longer names above match by exact case only.
  if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0])))
    return key = std::toupper(static_cast<unsigned char>(name[0])), true;
  return false;
}

HRESULT Send(IDocumentView* view, LONG code, double x, double y, ToolMessageRecord record) {
  PagesView* pages = PagesViewOf(view);
  if (!pages) return E_INVALIDARG;
  auto tool = ActiveToolOf(view).query<IEditorTool>();
  if (!tool) return S_FALSE;  // no tool: the editor has nobody to tell
  // Makes the record agree with GetCode, so callers can leave its code at zero.
  record.code = code;
  auto message = MakeCom<ToolMessage>(code, x, y, record);
  if (!message) return E_OUTOFMEMORY;
  return tool->OnMessage(pages, message->Identity());
}

// The editor's delete command, through the active tool's command handler when it enables it.
HRESULT RunDelete(IDocumentView* view) {
  auto handler = ActiveToolOf(view).query<ICommandHandler>();
  if (!handler) return S_FALSE;
  auto command = MakeCom<EditorCommand>(AtomOf(u"cmd.delete"));
  if (!command) return E_OUTOFMEMORY;
  // Zero means enabled. Starting at -1 keeps the command from running when a handler succeeds
  // without writing a state.
  LONG state = -1;
  if (HRESULT hr = handler->GetState(command.get(), nullptr, view, &state); FAILED(hr)) return hr;
  if (state != 0) return S_FALSE;
  return handler->Execute(1, command.get(), nullptr, view);
}

}  // namespace

bool ParseViewSteps(std::string_view text, std::vector<ViewStep>& steps, std::string& error) {
  // Steps collect here and reach the caller's list only once the whole text has been read, which
  // keeps that list untouched on an error.
  std::vector<ViewStep> parsed;
  while (!text.empty()) {
    size_t end = text.find(';');
    std::string_view part = Trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Empty parts are skipped, so a trailing ";" is fine and an empty script succeeds with no
    // steps.
    if (part.empty()) continue;
    size_t space = part.find(' ');
    std::string_view verb = part.substr(0, space);
    std::string_view rest = space == std::string_view::npos ? std::string_view() : Trim(part.substr(space + 1));
    ViewStep step;
    auto point = [&](ViewStep::Kind kind) {
      step.kind = kind;
      return ParsePoint(rest, step.x, step.y);
    };
    // Stays false for an unknown verb, which then ends in the same error as unreadable arguments.
    bool ok = false;
    if (verb == "move") {
      ok = point(ViewStep::kMove);
      if (ok) parsed.push_back(step);
    } else if (verb == "down" || verb == "up" || verb == "rclick") {
      ok = point(verb == "down" ? ViewStep::kDown : verb == "up" ? ViewStep::kUp : ViewStep::kRightDown);
      if (ok) parsed.push_back(step);
    } else if (verb == "click") {
      ok = point(ViewStep::kDown);
      if (ok) {
        parsed.push_back(step);
        step.kind = ViewStep::kUp;
        parsed.push_back(step);
      }
    } else if (verb == "drag") {
      // The first space ends the start point, so neither point may be split there: "0,0 40,20"
      // works, but "0, 0 40,20" yields "0," as its start and is refused.
      size_t gap = rest.find(' ');
      double x0, y0, x1, y1;
      ok = gap != std::string_view::npos && ParsePoint(rest.substr(0, gap), x0, y0) &&
           ParsePoint(Trim(rest.substr(gap + 1)), x1, y1);
      if (ok) {
        // A drag becomes seven steps. From 0,0 to 40,20 it moves to the start, presses, moves to
        // 10,5, 20,10, 30,15 and 40,20, then releases at 40,20.
        parsed.push_back({ViewStep::kMove, x0, y0});
        parsed.push_back({ViewStep::kDown, x0, y0});
        for (int i = 1; i <= 4; ++i)
          parsed.push_back({ViewStep::kMove, x0 + (x1 - x0) * i / 4, y0 + (y1 - y0) * i / 4});
        parsed.push_back({ViewStep::kUp, x1, y1});
      }
    } else if (verb == "key") {
      step.kind = ViewStep::kKey;
      ok = ParseKey(rest, step.key);
      if (ok) parsed.push_back(step);
    } else if (verb == "dpi") {
      double dpi = 0;
      ok = ParseNumber(rest, dpi) && dpi >= 24 && dpi <= 1200 && dpi == std::floor(dpi);
      step.kind = ViewStep::kDpi;
      step.dpi = static_cast<LONG>(dpi);
      if (ok) parsed.push_back(step);
    }
    if (!ok) {
      error = "cannot read the step \"" + std::string(part) + "\"";
      return false;
    }
  }
  steps.insert(steps.end(), parsed.begin(), parsed.end());
  return true;
}

HRESULT RunViewSteps(Host&, IDocumentView* view, const std::vector<ViewStep>& steps) {
  // Checked before the loop, so a view without a pages view fails even when there are no steps.
  PagesView* pages = PagesViewOf(view);
  if (!pages) return E_INVALIDARG;
  for (const ViewStep& step : steps) {
    HRESULT hr = S_OK;
    switch (step.kind) {
      case ViewStep::kMove: hr = Send(view, kToolMouseMove, step.x, step.y, {}); break;
      case ViewStep::kDown: hr = Send(view, kToolLeftDown, step.x, step.y, {}); break;
      case ViewStep::kUp: hr = Send(view, kToolLeftUp, step.x, step.y, {}); break;
      case ViewStep::kRightDown: hr = Send(view, kToolRightDown, step.x, step.y, {}); break;
      case ViewStep::kKey:
        hr = Send(view, kToolKeyDown, 0, 0, {0, step.key, 0});
        // The tool sees the key message first, and the delete command follows unless that message
        // failed. S_FALSE from a missing tool counts as success here.
        if (SUCCEEDED(hr) && step.key == kKeyDelete) hr = RunDelete(view);
        break;
      case ViewStep::kDpi:
        // Set before the message goes out, so a tool that asks for the layout while handling it
        // finds the new DPI. The value stays even when there is no tool.
        pages->layout.dpi = step.dpi;
        hr = Send(view, kToolDpiChanged, 0, 0, {0, 0, step.dpi});
        break;
    }
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT RunViewSteps(Host& host, IDocumentView* view, std::string_view steps) {
  std::vector<ViewStep> parsed;
  std::string error;
  // The parser's message is dropped here; call ParseViewSteps directly to get it. Nothing has been
  // sent at this point.
  if (!ParseViewSteps(steps, parsed, error)) return E_INVALIDARG;
  return RunViewSteps(host, view, parsed);
}

}  // namespace vl::editor
