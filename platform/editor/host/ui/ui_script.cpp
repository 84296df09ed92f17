// Scripted user actions on a modal dialog: each step does what the user's action would do to the
// control and sends the notifications the control would send.
#include "editor/host/ui/ui_internal.h"

#include <filesystem>

#include <algorithm>
#include <charconv>
#include <cstdlib>

namespace vl::editor::ui {
namespace {

// Walks from the window up through its parents, so one hidden or disabled ancestor is enough to
// refuse it. That is how a control on a tab page that is not showing gets turned down although its
// own flags are on.
bool Usable(const Window& w) {
  for (const Window* p = &w; p; p = p->parent)
    if (!p->visible || !p->enabled) return false;
  return true;
}

// strtod stops at the first character it cannot use, so the text counts as a number just when that
// stop is the terminating zero: "12.5" is taken, "12.5 mm" and an empty text are refused.
bool ParseDouble(const std::u16string& text, double& value) {
  std::string narrow = ToUtf8(text);
  char* end = nullptr;
  value = std::strtod(narrow.c_str(), &end);
  return !narrow.empty() && end && *end == 0;
}

// Takes a hash sign and exactly eight hexadecimal digits: "#FF102030" gives 0xFF102030, while
// "#102030" is refused for its length.
bool ParseArgb(const std::u16string& text, ULONG& argb) {
  if (text.size() != 9 || text[0] != u'#') return false;
  std::string hex = ToUtf8(text.substr(1));
  auto [p, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), argb, 16);
  return ec == std::errc() && p == hex.data() + hex.size();
}

// What a refused step acted on, for the log: its control, or what a step without one names.
std::string StepTarget(const UiStep& step) {
  switch (step.kind) {
    case UiStep::kCommand: return "command \"" + ToUtf8(step.text) + "\"";
    case UiStep::kPaint: return "paint \"" + ToUtf8(step.text) + "\"";
    case UiStep::kWaitMessage: return "wait " + std::to_string(step.value);
    case UiStep::kCall: return "a look at the dialog";
    case UiStep::kDpi: return "dpi " + std::to_string(step.value);
    default: return "\"" + ToUtf8(step.control) + "\"";
  }
}

}  // namespace

// Plays at most one queued script, then presses the default button, and cancels if that does not
// end the dialog. Whichever way it leaves, the dialog is either ended or no longer alive, which is
// what lets RunModal return.
void Manager::RunScript(Window& dialog) {
  std::vector<UiStep> steps;
  // A script under the dialog's own name goes first; the empty name is the fallback queue for a
  // dialog that has none of its own left.
  for (const std::u16string& key : {dialog.name, std::u16string()}) {
    auto it = scripts.find(key);
    if (it != scripts.end() && !it->second.empty()) {
      // The script is taken off the queue before it plays, so a dialog of the same name opened
      // from within a step gets the next script and not this one again.
      steps = std::move(it->second.front());
      it->second.pop_front();
      break;
    }
  }
  for (const UiStep& step : steps) {
    // A step may end or destroy the dialog through its handlers, so this is tested again before
    // the next step is tried.
    if (dialog.ended || !dialog.alive) break;
    // A refused step is logged and the script goes on with the one after it.
    if (!Step(dialog, step)) log.push_back(ToUtf8(dialog.name) + ": step on " + StepTarget(step) + " refused");
    PaintDirty();
  }
  // Messages posted by the last step may still end the dialog, so they are delivered before the
  // default button is looked for.
  Pump();
  if (dialog.ended || !dialog.alive) return;
  // Nothing more scripted: the user confirms the dialog as it stands.
  Window* ok = nullptr;
  dialog.Visit([&](Window& w) {
    if (!ok && w.kind == Kind::Button && w.isDefault) ok = &w;
  });
  // Without a default button there is nothing to press: the dialog ends as confirmed and its
  // handlers get no notification about it.
  if (!ok) {
    dialog.ended = true;
    dialog.endCode = kUiResultOk;
    return;
  }
  // A disabled or hidden button gets no notification, and control then falls through to the cancel
  // below. The Pump after it covers handlers that end the dialog from a posted message.
  if (Usable(*ok)) ok->Notify(kUiNotifyPressed);
  Pump();
  if (dialog.ended || !dialog.alive) return;
  // The confirmation was refused (a disabled OK, a failed check): the user gives up.
  log.push_back(ToUtf8(dialog.name) + ": not confirmed, closed");
  dialog.closed = true;
  UiEventRecord record{0, 0, 0, kUiClose, 0, 0, 0};
  dialog.Send(record);
  // A handler of the close event may have ended the dialog with a code of its own, which must not
  // be overwritten by the cancel code.
  if (!dialog.ended) {
    dialog.ended = true;
    dialog.endCode = kUiResultCancel;
  }
}

// Works in two passes: the first switch handles the steps that need no control and returns, and
// the rest look their control up by name and share one check on it before the second switch. False
// means that the step was refused, which RunScript logs.
bool Manager::Step(Window& dialog, const UiStep& step) {
  switch (step.kind) {
    case UiStep::kAdvance:
      Advance(step.value);
      return true;
    case UiStep::kWaitMessage:
      return WaitFor(static_cast<UINT>(step.value));
    case UiStep::kCommand: {
      // A disabled toolbar button or menu item cannot be clicked.
      if (!state) return false;
      const EditorAtom id = AtomOf(step.text);
      ComPtr<ICommandTarget> target;
      LONG value = 0;
      // The command runs just when the query answers S_OK with a value of 0; another answer counts
      // as disabled. The query and the execution get the same target object.
      if (FAILED(NewCommandTarget(target.put())) || QueryCommandState(*state, id, nullptr, target.get(), &value) != S_OK ||
          value != 0)
        return false;
      ExecuteCommandItem(*state, id, nullptr, target.get());
      return true;
    }
    case UiStep::kKey: {
      // Keys go to the dialog's own handlers and not to a focused control, and the step succeeds
      // whether or not a handler takes the key.
      UiEventRecord record{step.value, 0, 0, kUiKey, 0, 0, 0};
      dialog.Send(record);
      return true;
    }
    case UiStep::kPaint:
      return SaveDialogPng(dialog, step.text) == S_OK;
    case UiStep::kCall:
      return step.call && step.call(&dialog);
    case UiStep::kDpi: {
      // Tested before the dpi is stored, so a refused step leaves the dialog as it was.
      if (step.value < 24 || step.value > 1200) return false;
      dialog.dpi = step.value;
      // Every window hears of the new dpi first (the dpi in the sender's low bits), then the dialog
      // is asked to lay out.
      std::vector<ComPtr<Window>> windows;
      // The windows are collected with references first, because a handler may add or destroy
      // windows while the event goes round. One destroyed on the way is passed over, as Send does
      // nothing on a dead window.
      dialog.Visit([&](Window& w) { windows.push_back(ComPtr<Window>(&w)); });
      for (auto& w : windows) w->SendCode(kUiDpiChanged, step.value, 0);
      UiEventRecord record{0, 0, 0, kUiRelayout, 0, 0, 0};
      dialog.Send(record);
      return true;
    }
    case UiStep::kClose: {
      // Set before the event goes out, so that RunModal does not send a second close. A handler
      // that marks the event handled keeps the dialog open, and the flag is taken back; otherwise
      // the dialog ends as cancelled, unless the handler has ended it with its own code.
      dialog.closed = true;
      UiEventRecord record{0, 0, 0, kUiClose, 0, 0, 0};
      dialog.Send(record);
      if (record.handled) {
        dialog.closed = false;
      } else if (!dialog.ended) {
        dialog.ended = true;
        dialog.endCode = kUiResultCancel;
      }
      return true;
    }
    default:
      break;
  }
  // FindName leaves out the dialog itself and finds nothing for an empty name, so such steps are
  // refused here.
  Window* w = dialog.FindName(step.control);
  if (!w || !Usable(*w)) return false;
  // A notification handler may destroy the control, and the code below still reads its members
  // afterwards.
  ComPtr<Window> keep(w);
  switch (step.kind) {
    case UiStep::kPress:
      if (w->kind == Kind::CheckBox) {
        // The state flips before the notifications, so a handler that reads the box sees the new
        // value.
        w->checked = !w->checked;
        w->Notify(kUiNotifyPressed);
        w->Notify(kUiNotifyChecked);
        return true;
      }
      if (w->kind != Kind::Button) return false;
      w->Notify(kUiNotifyPressed);
      return true;
    case UiStep::kSetCheck:
      if (w->kind != Kind::CheckBox) return false;
      // A box that already has the wanted state makes the step succeed without a notification.
      if (w->checked != (step.value != 0)) {
        w->checked = step.value != 0;
        w->Notify(kUiNotifyPressed);
        w->Notify(kUiNotifyChecked);
      }
      return true;
    case UiStep::kSetText:
      switch (w->kind) {
        case Kind::Edit: {
          std::u16string t = step.text;
          // The limit counts UTF-16 units, as in Window::SetText: with a maxLength of 5, "abcdefg"
          // becomes "abcde". Zero or less means no limit.
          if (w->maxLength > 0 && t.size() > static_cast<size_t>(w->maxLength)) t.resize(w->maxLength);
          if (t != w->text) {
            w->text = t;
            w->Notify(kUiNotifyText);
          }
          // Sent even if the text stayed the same, unless PageRangeChanged has dealt with the
          // control.
          if (!PageRangeChanged(*w)) w->Notify(kUiNotifyChecked);
          return true;
        }
        case Kind::NumberField: {
          double shown = 0, factor = 1;
          std::u16string unitName;
          if (!ParseDouble(step.text, shown) || !UnitInfo(w->unit, factor, unitName)) return false;
          // The typed number is in the shown unit and is divided by the unit's factor before the
          // limits apply: with a factor of 0.5 and limits 0 to 100, typing 30 stores 60 and typing
          // 80 stores 100. The inner max keeps the bounds in order, which std::clamp requires, so
          // a maximum below the minimum pins the value to the minimum.
          w->number = std::clamp(shown / factor, w->minimum, std::max(w->minimum, w->maximum));
          w->Notify(kUiNotifyNumber);
          return true;
        }
        case Kind::ComboBox:
          w->text = step.text;
          w->Notify(kUiNotifyText);
          return true;
        case Kind::PageSize:
          return PageSizeChosen(*w, step.text);
        case Kind::ColorPicker:
          if (!ParseArgb(step.text, w->argb)) return false;
          w->Notify(kUiNotifySelection);
          return true;
        default:
          return false;
      }
    case UiStep::kCheckItem: {
      if (w->kind == Kind::List) {
        LONG row = -1;
        const std::string t = ToUtf8(step.text);
        auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), row);
        // For a list the step's text is a zero-based row number and must be one as a whole: with
        // an itemCount of 3, "2" is taken, while "3" and "2a" are refused.
        if (ec != std::errc() || p != t.data() + t.size() || row < 0 || row >= w->itemCount) return false;
        if (w->rowChecked[row] != (step.value != 0)) {
          w->rowChecked[row] = step.value != 0;
          w->ListRowChecked(row);
        }
        return true;
      }
      if (w->kind != Kind::ComboBox || !w->checkable) return false;
      for (auto& item : w->items) {
        // An item may be named by its data or by its shown text, and the first match wins.
        if (item.data == step.text || item.text == step.text) {
          item.checked = step.value != 0;
          w->Notify(kUiNotifySelection);
          return true;
        }
      }
      return false;
    }
    case UiStep::kSelect:
      if (w->kind == Kind::Tabs) {
        if (step.value < 0 || step.value >= static_cast<LONG>(w->children.size())) return false;
        w->selected = step.value;
        // Leaves one page visible. Usable reads these flags through the parents, so a script has
        // to select a page before it acts on controls there.
        for (size_t i = 0; i < w->children.size(); ++i) w->children[i]->visible = static_cast<LONG>(i) == step.value;
        w->Notify(kUiNotifySelection);
        return true;
      }
      if (w->kind == Kind::Navigator) return NavigatorPicked(*w, step.value);
      if (w->kind != Kind::ComboBox && w->kind != Kind::Units) return false;
      // Here -1 is allowed and means no selection; the control's text is then left as it was.
      if (step.value < -1 || step.value >= static_cast<LONG>(w->items.size())) return false;
      w->selected = step.value;
      if (step.value >= 0) {
        w->text = w->items[step.value].text;
        // In a checkable box, picking an item also toggles its check mark.
        if (w->checkable) w->items[step.value].checked = !w->items[step.value].checked;
      }
      // When PageRangeChanged takes the choice over, no selection notification goes out from here.
      // A units box is told of its new unit after the handlers have seen the selection.
      if (!PageRangeChanged(*w)) {
        w->Notify(kUiNotifySelection);
        if (w->kind == Kind::Units) UnitsChanged(*w);
      }
      return true;
    case UiStep::kNotify:
      w->Notify(step.value);
      return true;
    case UiStep::kDrag: {
      // Points are the control's client pixels; the move goes in a few pieces, as a hand moves.
      const LONG x0 = step.row, y0 = step.column, x1 = step.value, y1 = static_cast<LONG>(step.number);
      auto send = [&](LONG code, LONG x, LONG y) {
        UiEventRecord record{0, 0, 0, code, 0, x, y};
        w->Send(record);
      };
      send(kUiButtonDown, x0, y0);
      constexpr int kPieces = 4;
      // Whole-number steps that land exactly on the end point: from 10 to 50 the moves are at 20,
      // 30, 40 and 50. A handler may destroy the control during the drag, so it is tested before
      // the next event.
      for (int k = 1; k <= kPieces && w->alive; ++k)
        send(kUiMouseMove, x0 + (x1 - x0) * k / kPieces, y0 + (y1 - y0) * k / kPieces);
      if (w->alive) send(kUiButtonUp, x1, y1);
      return true;
    }
    case UiStep::kChooseFile: {
      // The user presses the control and picks the file in the open-file dialog that it opens.
      if (!state || (w->kind != Kind::Button && w->kind != Kind::Edit)) return false;
      // No file text: the user cancels the file dialog.
      if (step.text.empty())
        state->openFileAnswers.emplace_back();
      else
        state->openFileAnswers.push_back({std::filesystem::path(ToUtf8(step.text))});
      // Counted with the new answer already queued, so an unchanged size after the notification
      // means that no file dialog took one.
      const size_t before = state->openFileAnswers.size();
      if (w->kind == Kind::Button)
        w->Notify(kUiNotifyPressed);
      else
        w->Notify(kUiNotifyEditChanged);
      // No open-file dialog came: the answer is not left for a later one.
      if (state && state->openFileAnswers.size() == before) {
        state->openFileAnswers.pop_back();
        return false;
      }
      return true;
    }
    case UiStep::kSnapshot:
      return w->kind == Kind::Preview && SavePreviewPng(*w, step.text) == S_OK;
    case UiStep::kSelectRows: {
      if (w->kind != Kind::List) return false;
      // The selection is built aside, so a bad row refuses the step with the list unchanged. With
      // four rows, "0,2" gives 1, 0, 1, 0; an empty text clears the selection.
      std::vector<char> selected(static_cast<size_t>(w->itemCount), 0);
      const std::string t = ToUtf8(step.text);
      for (size_t at = 0; at < t.size();) {
        size_t comma = t.find(',', at);
        if (comma == std::string::npos) comma = t.size();
        LONG row = -1;
        auto [p, ec] = std::from_chars(t.data() + at, t.data() + comma, row);
        if (ec != std::errc() || p != t.data() + comma || row < 0 || row >= w->itemCount) return false;
        selected[row] = 1;
        at = comma + 1;
      }
      w->rowSelected = selected;
      w->ListSelectionChanged();
      return true;
    }
    case UiStep::kEditCell: {
      if (w->kind != Kind::List || !w->provider) return false;
      if (step.row < 0 || step.row >= w->itemCount || step.column < 0) return false;
      // Holds the provider for the whole edit, even if one of its calls makes the list drop it.
      ComPtr<IListItemProvider> provider = w->provider;
      auto cell = MakeCom<Window>(w->manager, Kind::Cell, std::u16string());
      if (!cell) return false;
      // The cell points up to the list but is not among its children, so it has to be destroyed
      // and unlinked by hand at the end.
      cell->parent = w;
      cell->cellRow = step.row;
      cell->cellColumn = step.column;
      // Cells of 100 by 20 pixels from the list's top left: an editor is on the cell whose
      // place it has.
      cell->rect = {w->rect.left + 100 * step.column, w->rect.top + 20 * step.row,
                    w->rect.left + 100 * (step.column + 1), w->rect.top + 20 * (step.row + 1)};
      IListControl* list = nullptr;
      if (FAILED(QueryControlOf(*w, __uuidof(IListControl), reinterpret_cast<void**>(&list)))) return false;
      ComPtr<IListControl> listRef;
      listRef.attach(list);
      bool done = false;
      if (provider->BeginEdit(list, step.row, step.column, cell.get()) == S_OK) {
        // The editor the provider put on the cell takes the typed value.
        Window* editor = cell->kind == Kind::NumberField ? cell.get() : nullptr;
        // The provider may have turned the cell itself into a number field or put an editor of its
        // own on the list. The latter is known by its place: for row 2, column 1 of a list at 0,0
        // that is 100, 40, 200, 60.
        for (const auto& e : w->cellEditors) {
          const UiRect& a = e->rect;
          const UiRect& b = cell->rect;
          if (!editor && e->alive && e->visible && a.left == b.left && a.top == b.top && a.right == b.right &&
              a.bottom == b.bottom)
            editor = e.get();
        }
        if (editor)
          editor->number = std::clamp(step.number, editor->minimum, std::max(editor->minimum, editor->maximum));
        // The provider checks the value after the editor's limits were applied; without an editor
        // it gets the step's number as given.
        double value = editor ? editor->number : step.number;
        if (provider->CheckEditValue(list, step.row, step.column, value) == S_OK) {
          provider->CommitEdit(list, step.row, step.column);
          done = true;
        }
        // Hidden, so that a later edit of the same cell does not match this old editor by its
        // place.
        if (editor && editor != cell.get()) editor->visible = false;  // the edit ends
      }
      cell->DestroyTree();
      // The provider may still hold the cell, which must not keep a pointer to a list that could
      // go away first.
      cell->parent = nullptr;
      return done;
    }
    default:
      return false;
  }
}

}  // namespace vl::editor::ui

namespace vl::editor {

// Reads "verb:control=value", split at the first colon and at the first equals sign after it, so a
// value may contain both: "text:title=a=b" sets "title" to "a=b". On false the step is left
// untouched.
bool ParseUiStep(std::string_view text, UiStep& step) {
  auto colon = text.find(':');
  std::string_view verb = text.substr(0, colon);
  std::string_view rest = colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
  auto eq = rest.find('=');
  std::u16string control = ToUtf16(rest.substr(0, eq));
  std::string_view value = eq == std::string_view::npos ? std::string_view() : rest.substr(eq + 1);
  // The number has to fill the whole text: "12" and "-3" are taken, while "12x", "+5", an empty
  // text and a number too large for LONG are refused.
  auto toLong = [](std::string_view v, LONG& out) {
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
    return !v.empty() && ec == std::errc() && p == v.data() + v.size();
  };
  LONG n = 0;
  if (verb == "close" && colon == std::string_view::npos) {
    step = UiStep::Close();
  } else if (verb == "snapshot" && !control.empty() && !value.empty()) {
    step = UiStep::Snapshot(control, ToUtf16(value));
  } else if (verb == "paint" && !rest.empty()) {
    // Takes all the text after the colon, so the target of a paint may contain an equals sign.
    step = UiStep::Paint(ToUtf16(rest));
  } else if (verb == "dpi" && toLong(rest, n)) {
    step = UiStep::Dpi(n);
  } else if (verb == "choose" && !control.empty() && !value.empty()) {
    step = UiStep::ChooseFile(control, ToUtf16(value));
  } else if (verb == "press" && !control.empty() && eq == std::string_view::npos) {
    step = UiStep::Press(control);
  } else if (verb == "text" && !control.empty() && eq != std::string_view::npos) {
    // The equals sign is required but the value may be empty: "text:title=" clears the control.
    step = UiStep::SetText(control, ToUtf16(value));
  } else if (verb == "check" && !control.empty() && (value == "0" || value == "1")) {
    step = UiStep::SetCheck(control, value == "1");
  } else if (verb == "item" && !control.empty() && value.size() > 2 && value[value.size() - 2] == '=' &&
             (value.back() == '0' || value.back() == '1')) {
    // The last two characters are the state and the text before them is the item, which may itself
    // contain equals signs: "item:list=3=1" checks item "3" of "list".
    step = UiStep::CheckItem(control, ToUtf16(value.substr(0, value.size() - 2)), value.back() == '1');
  } else if (verb == "select" && !control.empty() && toLong(value, n)) {
    step = UiStep::Select(control, n);
  } else if (verb == "notify" && !control.empty() && toLong(value, n)) {
    step = UiStep::Notify(control, n);
  } else if (verb == "key" && toLong(rest, n)) {
    step = UiStep::Key(n);
  } else if (verb == "drag" && !control.empty()) {
    LONG v[4] = {};
    std::string_view left = value;
    for (int k = 0; k < 4; ++k) {
      auto comma = left.find(',');
      // A comma must follow the first three numbers and none may follow the fourth, so
      // "drag:view=10,20,50,60" is taken and a list of three or five numbers is refused.
      if ((comma == std::string_view::npos) != (k == 3)) return false;
      if (!toLong(left.substr(0, comma), v[k])) return false;
      left = comma == std::string_view::npos ? std::string_view() : left.substr(comma + 1);
    }
    step = UiStep::Drag(control, v[0], v[1], v[2], v[3]);
  } else if ((verb == "advance" || verb == "wait") && toLong(rest, n) && n >= 0) {
    step = verb == "advance" ? UiStep::Advance(n) : UiStep::WaitMessage(n);
  } else if (verb == "rows" && !control.empty() && eq != std::string_view::npos) {
    step = UiStep::SelectRows(control, ToUtf16(value));
  } else if (verb == "command" && !control.empty() && eq == std::string_view::npos) {
    step = UiStep::Command(control);
  } else if (verb == "cell" && !control.empty()) {
    // Copied because strtod needs a terminating zero, which a string_view does not promise.
    std::string v(value);
    LONG row = 0, column = 0;
    char* end = nullptr;
    // If the first comma is missing, the second search starts at npos and finds nothing either, so
    // one test covers both.
    auto c1 = v.find(','), c2 = v.find(',', c1 == std::string::npos ? c1 : c1 + 1);
    if (c1 == std::string::npos || c2 == std::string::npos) return false;
    if (!toLong(std::string_view(v).substr(0, c1), row) ||
        !toLong(std::string_view(v).substr(c1 + 1, c2 - c1 - 1), column))
      return false;
    double number = std::strtod(v.c_str() + c2 + 1, &end);
    // strtod accepts an empty text as 0 with nothing left over, so that case needs its own test.
    // "cell:grid=2,1,3.5" gives row 2, column 1 and 3.5.
    if (c2 + 1 == v.size() || *end) return false;
    step = UiStep::EditCell(control, row, column, number);
  } else {
    return false;
  }
  return true;
}

}  // namespace vl::editor
