// The control interfaces of the headless windows: each is a small object over the window's state.
#include "editor/host/ui/ui_internal.h"
#include "editor/host/values/color_and_paper.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vl::editor::ui {
namespace {

// These small control interfaces let a caller read and change a headless window without any real
// widget behind them. QueryControlOf picks an interface by the requested id and the window's kind,
// and Make wraps the window in a fresh facet that keeps it alive through a counted pointer. The
// facets hold no state of their own: text, items, ticks, numbers and cells live in the Window, so
// two facets over one window always agree. The list facet also pulls its cell texts from a
// provider, and the two Window methods near the end report user changes back to that provider.
// UnitInfo and FormatNumber turn lengths held in points into display text.
template <class I>
class Facet : public ComObject<I> {
 public:
  explicit Facet(Window& w) : w_(&w) {}

 protected:
  ComPtr<Window> w_;
};

// Text is measured as a fixed-pitch font of 7 by 16 pixels, wrapped at word breaks.
class Label : public Facet<ITextLabel> {
 public:
  using Facet::Facet;
  HRESULT STDMETHODCALLTYPE SetText(LPCWSTR text) override { return w_->SetText(text); }
  // Greedy wrapping: a word joins the current line if it fits after one space, otherwise it opens
  // a new line. With maxWidth 70 a line holds 10 characters, so "hello world" would need 11 and
  // breaks: two lines, 5 characters at the widest, giving width 35 and height 32.
  HRESULT STDMETHODCALLTYPE MeasureText(LONG maxWidth, LONG* width, LONG* height) override {
    if (!width || !height) return E_POINTER;
    constexpr LONG kCharWidth = 7, kLineHeight = 16;
    // At least one character per line, so a zero or negative maxWidth still gives a usable
    // measure.
    const LONG perLine = std::max<LONG>(maxWidth / kCharWidth, 1);
    LONG lines = 0, widest = 0, column = 0;
    size_t i = 0;
    const std::u16string& t = w_->text;
    while (i < t.size()) {
      size_t end = t.find(u' ', i);
      if (end == std::u16string::npos) end = t.size();
      LONG word = static_cast<LONG>(end - i);
      // The test for column > 0 keeps a word that is too long for any line from opening an empty
      // line before itself.
      if (column > 0 && column + 1 + word > perLine) {
        ++lines;
        column = 0;
      }
      // A word longer than the line is counted as one full line; it is not broken over several.
      column += (column > 0 ? 1 : 0) + std::min(word, perLine);
      widest = std::max(widest, column);
      i = end + 1;
    }
    // Closes the line still open at the end. Empty text never enters the loop and still gets one
    // line, so its size is 0 by 16.
    if (column > 0 || lines == 0) ++lines;
    *width = t.empty() ? 0 : widest * kCharWidth;
    *height = lines * kLineHeight;
    return S_OK;
  }
};

// Children are looked up by id or by name. A miss is reported as S_FALSE rather than as a failure
// code, so FAILED() does not catch it, and a null name counts as a miss.
class Container : public Facet<IControlContainer> {
 public:
  using Facet::Facet;
  HRESULT STDMETHODCALLTYPE FindChild(EditorAtom id, LONG, IWindow** window) override {
    return Hand(w_->Find(id), window);
  }
  HRESULT STDMETHODCALLTYPE FindControlByName(LPCWSTR name, IWindow** window) override {
    return Hand(name ? w_->FindName(name) : nullptr, window);
  }
  // Writes 0 as the id when no control has the name, together with S_FALSE.
  HRESULT STDMETHODCALLTYPE GetControlId(LPCWSTR name, EditorAtom* id) override {
    if (!id) return E_POINTER;
    Window* c = name ? w_->FindName(name) : nullptr;
    *id = c ? c->id : 0;
    return c ? S_OK : S_FALSE;
  }
  // Changes just this control's own flag; neither its children nor any event handler is told from
  // here.
  HRESULT STDMETHODCALLTYPE ShowControl(EditorAtom id, LONG show) override {
    Window* c = w_->Find(id);
    if (!c) return S_FALSE;
    c->visible = show != 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsControlVisible(EditorAtom id) override {
    Window* c = w_->Find(id);
    return c && c->visible ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE EnableControl(EditorAtom id, LONG enable) override {
    Window* c = w_->Find(id);
    if (!c) return S_FALSE;
    c->enabled = enable != 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE EnableControlByName(LPCWSTR name, LONG enable) override {
    Window* c = name ? w_->FindName(name) : nullptr;
    if (!c) return S_FALSE;
    c->enabled = enable != 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsControlEnabled(EditorAtom id) override {
    Window* c = w_->Find(id);
    return c && c->enabled ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE SetCheck(EditorAtom id, LONG value, LONG) override { return Check(w_->Find(id), value); }
  HRESULT STDMETHODCALLTYPE SetCheckByName(LPCWSTR name, LONG value, LONG) override {
    return Check(name ? w_->FindName(name) : nullptr, value);
  }
  // A missing control reads as unchecked, so 0 does not prove that the control exists.
  LONG STDMETHODCALLTYPE GetCheck(EditorAtom id) override {
    Window* c = w_->Find(id);
    return c && c->checked ? 1 : 0;
  }
  LONG STDMETHODCALLTYPE GetCheckByName(LPCWSTR name) override {
    Window* c = name ? w_->FindName(name) : nullptr;
    return c && c->checked ? 1 : 0;
  }
  // Positions are not computed here, so there is nothing to bring up to date and the call
  // succeeds.
  HRESULT STDMETHODCALLTYPE UpdateLayout(LONG) override { return S_OK; }

 private:
  // Shared end of both lookups: the out pointer is written even on a miss, as null, and a found
  // window gets a reference that the caller must release.
  static HRESULT Hand(Window* c, IWindow** out) {
    if (!out) return E_POINTER;
    *out = c;
    if (!c) return S_FALSE;
    c->AddRef();
    return S_OK;
  }
  static HRESULT Check(Window* c, LONG value) {
    if (!c) return S_FALSE;
    // The kind is tested so that a wrong id cannot leave a tick on a control that is not a check
    // box.
    if (c->kind != Kind::CheckBox) return E_INVALIDARG;
    c->checked = value != 0;
    return S_OK;
  }
};

class Combo : public Facet<IComboBox> {
 public:
  using Facet::Facet;
  HRESULT STDMETHODCALLTYPE AddItem(LONG position, LPCWSTR text, LPCWSTR data, LONG* index) override {
    auto& items = w_->items;
    // A negative position or one past the end means append: with 3 items, both -1 and 9 give index
    // 3. The sign is tested first because a negative value cast to size_t would become huge.
    size_t at = position < 0 || static_cast<size_t>(position) > items.size() ? items.size() : position;
    items.insert(items.begin() + at, {text ? text : u"", data ? data : u""});
    // Keeps the selection on the same item when one is inserted at or before it: selected 2
    // becomes 3 after an insert at 1, and stays 2 after an insert at 3. No selection, -1, is below
    // every index and stays.
    if (w_->selected >= static_cast<LONG>(at)) ++w_->selected;
    if (index) *index = static_cast<LONG>(at);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCount(LONG* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<LONG>(w_->items.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetItemText(LONG index, BSTR* text) override {
    return Out(index, text, [](const ComboItem& i) { return i.text; });
  }
  HRESULT STDMETHODCALLTYPE GetItemData(LONG index, BSTR* data) override {
    return Out(index, data, [](const ComboItem& i) { return i.data; });
  }
  HRESULT STDMETHODCALLTYPE GetItemChecked(LONG index) override {
    if (!Valid(index)) return E_INVALIDARG;
    return w_->items[index].checked ? S_OK : S_FALSE;
  }
  // An index of -1 clears the selection but leaves the text as it was. In a checkable combo a real
  // index sets that item's tick from value and leaves both selection and text alone; otherwise
  // value is not used.
  HRESULT STDMETHODCALLTYPE SetSelection(LONG index, LONG value) override {
    if (index != -1 && !Valid(index)) return E_INVALIDARG;
    if (w_->checkable && index >= 0) {
      w_->items[index].checked = value != 0;
      return S_OK;
    }
    w_->selected = index;
    if (index >= 0) w_->text = w_->items[index].text;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSelectedIndex(LONG* index) override {
    if (!index) return E_POINTER;
    *index = w_->selected;
    return S_OK;
  }
  // Takes the first item whose text matches exactly and goes through SetSelection, so in a
  // checkable combo it ticks the item instead of selecting it. Null clears the selection; an
  // unknown text changes nothing and returns S_FALSE.
  HRESULT STDMETHODCALLTYPE SetSelectedItem(LPCWSTR text) override {
    if (!text) {
      w_->selected = -1;
      return S_OK;
    }
    for (size_t i = 0; i < w_->items.size(); ++i)
      if (w_->items[i].text == text) return SetSelection(static_cast<LONG>(i), 1);
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE SetText(LPCWSTR text) override {
    w_->text = text ? text : u"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetText(BSTR* text) override {
    if (!text) return E_POINTER;
    *text = NewBstr(w_->text);
    return *text ? S_OK : E_OUTOFMEMORY;
  }
  // The edit text survives; just the items and the selection go.
  HRESULT STDMETHODCALLTYPE Clear() override {
    w_->items.clear();
    w_->selected = -1;
    return S_OK;
  }

 private:
  bool Valid(LONG index) const { return index >= 0 && static_cast<size_t>(index) < w_->items.size(); }
  // Shared by the item getters, which pass a lambda naming the field. The out pointer is cleared
  // before the index is checked, so a caller never frees a stale string after a failure.
  template <class F>
  HRESULT Out(LONG index, BSTR* out, F field) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!Valid(index)) return E_INVALIDARG;
    *out = NewBstr(field(w_->items[index]));
    return *out ? S_OK : E_OUTOFMEMORY;
  }
};

class Edit : public Facet<IEditControl> {
 public:
  using Facet::Facet;
  HRESULT STDMETHODCALLTYPE SetText(LPCWSTR text) override { return w_->SetText(text); }
  HRESULT STDMETHODCALLTYPE GetText(BSTR* text) override { return w_->GetText(text); }
  // Stores the limit and cuts a text that is already too long: limit 5 turns "abcdefg" into
  // "abcde". A length of 0 is stored but cuts nothing.
  HRESULT STDMETHODCALLTYPE SetMaxLength(LONG length) override {
    if (length < 0) return E_INVALIDARG;
    w_->maxLength = length;
    if (length > 0 && w_->text.size() > static_cast<size_t>(length)) w_->text.resize(length);
    return S_OK;
  }
};

class Number : public Facet<INumberField> {
 public:
  using Facet::Facet;
  HRESULT STDMETHODCALLTYPE GetWindow(IWindow** window) override {
    if (!window) return E_POINTER;
    *window = w_.get();
    w_->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetRange(double minimum, double maximum) override {
    // Written as a negated comparison so that NaN in either bound is refused too; minimum >
    // maximum would let it through.
    if (!(minimum <= maximum)) return E_INVALIDARG;
    w_->minimum = minimum;
    w_->maximum = maximum;
    // The present value is pulled into the new range at once, so GetValue cannot return a number
    // outside it.
    w_->number = std::clamp(w_->number, minimum, maximum);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetValue(double* value) override {
    if (!value) return E_POINTER;
    *value = w_->number;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetValue(double value) override {
    if (!std::isfinite(value)) return E_INVALIDARG;
    // std::clamp is undefined when its lower bound exceeds the upper one. The inner max rules that
    // out even if the window's fields hold a reversed range, in which case the minimum wins.
    w_->number = std::clamp(value, w_->minimum, std::max(w_->minimum, w_->maximum));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDisplayText(BSTR* text) override { return w_->GetText(text); }
  HRESULT STDMETHODCALLTYPE SetStep(double step) override {
    // The negated test refuses NaN as well as negative steps, and isfinite refuses infinity. A
    // step of 0 is allowed.
    if (!(step >= 0) || !std::isfinite(step)) return E_INVALIDARG;
    w_->step = step;
    return S_OK;
  }
  // A non-empty unit text takes precedence in FormatNumber over the numeric unit and switches off
  // its conversion; null goes back to an empty text.
  HRESULT STDMETHODCALLTYPE SetUnitText(LPCWSTR text) override {
    w_->unitText = text ? text : u"";
    return S_OK;
  }
};

class ColorPicker : public Facet<IColorPicker> {
 public:
  using Facet::Facet;
  // Copies the ARGB value out and does not keep the object, so later changes to it do not reach
  // the window.
  HRESULT STDMETHODCALLTYPE SetColor(IColorValue* color) override {
    if (!color) return E_INVALIDARG;
    ULONG argb = 0;
    if (HRESULT hr = color->GetArgb(&argb); FAILED(hr)) return hr;
    w_->argb = argb;
    return S_OK;
  }
  // Makes a new colour object for each call. It stays in the local pointer until its value is set,
  // so a failure on the way releases it and the caller gets null.
  HRESULT STDMETHODCALLTYPE GetColor(IColorValue** color) override {
    if (!color) return E_POINTER;
    *color = nullptr;
    ComPtr<IColorValue> value;
    if (HRESULT hr = NewColorValue(value.put()); FAILED(hr)) return hr;
    if (HRESULT hr = value->SetArgb(w_->argb); FAILED(hr)) return hr;
    *color = value.detach();
    return S_OK;
  }
};

// The rows' font: 9 pt with lines of 1.25 times its size (the painter's 12 pixels at 96 dpi).
class ListFont : public ComObject<IFontMetrics> {
 public:
  // At 96 dpi this is 9 * 1.25 * 96 / 72 = 15 pixels. At 144 dpi it is 22.5, which lround takes
  // away from zero to 23.
  HRESULT STDMETHODCALLTYPE GetLineHeight(LONG dpi, LONG* height) override {
    if (!height) return E_POINTER;
    *height = 0;
    if (dpi <= 0) return E_INVALIDARG;
    *height = static_cast<LONG>(std::lround(9 * 1.25 * dpi / 72.0));
    return S_OK;
  }
};

// The list caches all its texts in cells, refilled by Reload. rowChecked and rowSelected must have
// exactly itemCount entries, because Valid tests a row against itemCount alone before they are
// indexed; whoever changes the count must resize both.
class List : public Facet<IListControl> {
 public:
  using Facet::Facet;
  // Does not fetch any text: the cells keep what they held until the next call that reloads.
  HRESULT STDMETHODCALLTYPE SetItemProvider(IListItemProvider* provider) override {
    w_->provider = ComPtr<IListItemProvider>(provider);
    w_->rowHeight = 0;
    return S_OK;
  }
  // Removes the columns along with the rows and resets the view state. The provider stays, so a
  // later SetItemCount fills the list from it again.
  HRESULT STDMETHODCALLTYPE Clear() override {
    w_->columns.clear();
    w_->cells.clear();
    w_->itemCount = 0;
    w_->rowChecked.clear();
    w_->rowSelected.clear();
    w_->view = {-1, 0};
    return S_OK;
  }
  // Existing cells do not grow with the new column. Until the next reload GetCellText refuses its
  // index.
  HRESULT STDMETHODCALLTYPE AddColumn(LPCWSTR header, LONG width, LONG) override {
    w_->columns.push_back({header ? header : u"", std::max<LONG>(width, 0)});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetColumnHeader(LONG column, LPCWSTR header) override {
    if (column < 0 || static_cast<size_t>(column) >= w_->columns.size()) return E_INVALIDARG;
    w_->columns[column].header = header ? header : u"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetColumnHeader(LONG column, BSTR* header) override {
    if (!header) return E_POINTER;
    *header = nullptr;
    if (column < 0 || static_cast<size_t>(column) >= w_->columns.size()) return E_INVALIDARG;
    *header = NewBstr(w_->columns[column].header);
    return *header ? S_OK : E_OUTOFMEMORY;
  }
  // Scales the columns in proportion to fill the window: widths 100, 50 and 50 in 300 pixels
  // become 150, 75 and 75. Without columns, or in a window of no width, nothing changes.
  HRESULT STDMETHODCALLTYPE FitColumns() override {
    LONG client = w_->rect.right - w_->rect.left;
    LONG total = 0;
    for (auto& c : w_->columns) total += std::max<LONG>(c.width, 1);
    if (total == 0 || client <= 0) return S_OK;
    // A zero width counts as 1, as in the total above. The division rounds down, so three equal
    // columns in 100 pixels get 33 each and one pixel stays unused.
    for (auto& c : w_->columns) c.width = std::max<LONG>(c.width, 1) * client / total;
    return S_OK;
  }
  // Ticks and selection of the rows that remain are kept, and added rows start clear. A negative
  // count is refused before resize, where it would turn into a huge size.
  HRESULT STDMETHODCALLTYPE SetItemCount(LONG, LONG count, LONG, LONG) override {
    if (count < 0) return E_INVALIDARG;
    w_->itemCount = count;
    w_->rowChecked.resize(count, 0);
    w_->rowSelected.resize(count, 0);
    return Reload();
  }
  HRESULT STDMETHODCALLTYPE GetItemCount(LONG* count) override {
    if (!count) return E_POINTER;
    *count = w_->itemCount;
    return S_OK;
  }
  // Rebuilds the whole cache: blank cells first, then one provider call for each cell. Without a
  // provider the rows exist with empty texts.
  HRESULT STDMETHODCALLTYPE Reload() override {
    auto& cells = w_->cells;
    // A list without columns shows one text per row.
    const size_t columns = std::max<size_t>(w_->columns.size(), 1);
    cells.assign(w_->itemCount, std::vector<std::u16string>(columns));
    if (!w_->provider) return S_OK;
    // The provider gets this list in each call and may set another provider from there; the extra
    // reference keeps it alive until the loop ends.
    ComPtr<IListItemProvider> provider = w_->provider;
    for (LONG r = 0; r < w_->itemCount; ++r) {
      for (size_t c = 0; c < columns; ++c) {
        Bstr text;
        LONG flags = 0;
        // Anything but S_OK leaves the cell empty, S_FALSE included, and one failing cell does not
        // stop the others.
        if (provider->GetItemText(this, r, static_cast<LONG>(c), text.put(), &flags) == S_OK && text.get())
          cells[r][c] = std::u16string(text.view());
      }
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Redraw() override { return Reload(); }
  HRESULT STDMETHODCALLTYPE GetViewState(UiListViewState* state) override {
    if (!state) return E_POINTER;
    *state = w_->view;
    return S_OK;
  }
  // A selected row past the end becomes none: 5 restored into a list of 3 rows gives -1. The item
  // count must therefore be set before a saved state is restored. The scroll value is taken as it
  // is.
  HRESULT STDMETHODCALLTYPE SetViewState(const UiListViewState* state) override {
    if (!state) return E_POINTER;
    w_->view = *state;
    if (w_->view.selected >= w_->itemCount) w_->view.selected = -1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCellText(LONG row, LONG column, BSTR* text) override {
    if (!text) return E_POINTER;
    *text = nullptr;
    if (row < 0 || row >= static_cast<LONG>(w_->cells.size()) || column < 0 ||
        static_cast<size_t>(column) >= w_->cells[row].size())
      return E_INVALIDARG;
    *text = NewBstr(w_->cells[row][column]);
    return *text ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE SetEmptyText(LPCWSTR text) override {
    w_->emptyText = text ? text : u"";
    return S_OK;
  }
  // A position outside 0 to itemCount means append. The new row's flags are inserted at that place
  // so that later rows keep their own ticks; the texts then come from the provider, which should
  // already know the new row.
  HRESULT STDMETHODCALLTYPE AddItem(LONG position, LONG, LONG) override {
    if (position < 0 || position > w_->itemCount) position = w_->itemCount;
    w_->rowChecked.insert(w_->rowChecked.begin() + position, 0);
    w_->rowSelected.insert(w_->rowSelected.begin() + position, 0);
    ++w_->itemCount;
    return Reload();
  }
  HRESULT STDMETHODCALLTYPE DeleteItem(LONG row, LONG, LONG) override {
    if (!Valid(row)) return E_INVALIDARG;
    w_->rowChecked.erase(w_->rowChecked.begin() + row);
    w_->rowSelected.erase(w_->rowSelected.begin() + row);
    --w_->itemCount;
    return Reload();
  }
  HRESULT STDMETHODCALLTYPE SetItemChecked(LONG row, LONG checked, LONG) override {
    if (!Valid(row)) return E_INVALIDARG;
    w_->rowChecked[row] = checked != 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetItemChecked(LONG row, LONG, LONG* checked) override {
    if (!checked) return E_POINTER;
    *checked = 0;
    if (!Valid(row)) return E_INVALIDARG;
    *checked = w_->rowChecked[row];
    return S_OK;
  }
  // Selecting a row first deselects all others, while deselecting touches this row alone. The
  // selected field of the view state is separate and is not updated.
  HRESULT STDMETHODCALLTYPE SelectItem(LONG row, LONG select, LONG, LONG, LONG) override {
    if (!Valid(row)) return E_INVALIDARG;
    if (select) std::fill(w_->rowSelected.begin(), w_->rowSelected.end(), 0);
    w_->rowSelected[row] = select != 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetFirstSelected(LONG* row) override { return GetNextSelected(-1, row); }
  // Searches from the row behind after, so -1 starts at the top and feeding each result back in
  // walks the selection. The end is marked by row -1, still with S_OK.
  HRESULT STDMETHODCALLTYPE GetNextSelected(LONG after, LONG* row) override {
    if (!row) return E_POINTER;
    *row = -1;
    for (LONG r = std::max<LONG>(after + 1, 0); r < w_->itemCount; ++r)
      if (w_->rowSelected[r]) {
        *row = r;
        break;
      }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE HasMultipleSelection() override {
    return std::count(w_->rowSelected.begin(), w_->rowSelected.end(), 1) > 1 ? S_OK : S_FALSE;
  }
  // Makes the row the scroll position even if it was already in view.
  HRESULT STDMETHODCALLTYPE EnsureVisible(LONG row, LONG, LONG, LONG, LONG) override {
    if (!Valid(row)) return E_INVALIDARG;
    w_->view.scroll = row;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetFont(IFontMetrics** font) override {
    if (!font) return E_POINTER;
    auto made = MakeCom<ListFont>();
    *font = made.detach();
    return *font ? S_OK : E_OUTOFMEMORY;
  }
  // Unlike Reload and Redraw, this also resets the stored row height, as a change of provider
  // does.
  HRESULT STDMETHODCALLTYPE Refresh() override {
    w_->rowHeight = 0;
    return Reload();
  }

 private:
  bool Valid(LONG row) const { return row >= 0 && row < w_->itemCount; }
};

// Hands the facet's one reference to the caller. The cast to I* must come before the pointer is
// stored as void*, since the caller reads it back as that interface and no adjustment happens
// then.
template <class T, class I>
HRESULT Make(Window& w, void** control) {
  auto facet = MakeCom<T>(w);
  if (!facet) return E_OUTOFMEMORY;
  *control = static_cast<I*>(facet.detach());
  return S_OK;
}

}  // namespace

// Tells the provider that a row's tick changed. The events interface is optional: a provider
// without it is skipped silently. The list passed along is a new facet over this window, and the
// local pointers keep it and the provider alive during the call.
void Window::ListRowChecked(LONG row) {
  if (!provider) return;
  ComPtr<IListItemEvents> events = ComPtr<IListItemProvider>(provider).query<IListItemEvents>();
  ComPtr<IListControl> list;
  if (!events || FAILED(QueryControlOf(*this, __uuidof(IListControl), list.put_void()))) return;
  events->OnItemCheckChanged(list.get(), row);
}

// Same route as ListRowChecked, but no row is passed; the receiver asks the list for the
// selection.
void Window::ListSelectionChanged() {
  if (!provider) return;
  ComPtr<IListItemEvents> events = ComPtr<IListItemProvider>(provider).query<IListItemEvents>();
  ComPtr<IListControl> list;
  if (!events || FAILED(QueryControlOf(*this, __uuidof(IListControl), list.put_void()))) return;
  events->OnSelectionChanged(list.get());
}

// The kind decides what a window answers to, and some have several interfaces: a NumberField is
// also an edit control, and a Group is a container, a preview navigator and a toolbar host. Each
// success gives a new object with one reference. control must not be null, and it is null after a
// mismatch.
HRESULT QueryControlOf(Window& w, REFIID iid, void** control) {
  *control = nullptr;
  Kind k = w.kind;
  if (IsEqualIID(iid, __uuidof(IControlContainer)) && (k == Kind::Dialog || k == Kind::Group || k == Kind::Tab))
    return Make<Container, IControlContainer>(w, control);
  if (IsEqualIID(iid, __uuidof(IComboBox)) && (k == Kind::ComboBox || k == Kind::Units))
    return Make<Combo, IComboBox>(w, control);
  if (IsEqualIID(iid, __uuidof(IEditControl)) && (k == Kind::Edit || k == Kind::NumberField))
    return Make<Edit, IEditControl>(w, control);
  if (IsEqualIID(iid, __uuidof(INumberField)) && k == Kind::NumberField) return Make<Number, INumberField>(w, control);
  if (IsEqualIID(iid, __uuidof(IColorPicker)) && k == Kind::ColorPicker)
    return Make<ColorPicker, IColorPicker>(w, control);
  if (IsEqualIID(iid, __uuidof(IListControl)) && k == Kind::List) return Make<List, IListControl>(w, control);
  if (IsEqualIID(iid, __uuidof(ITextLabel)) && k == Kind::Label) return Make<Label, ITextLabel>(w, control);
  if (IsEqualIID(iid, __uuidof(IPreviewControl)) && k == Kind::Navigator) return NewPreviewControlFacet(w, control);
  if (IsEqualIID(iid, __uuidof(IPreviewNavigator)) && k == Kind::Group) return NewPreviewNavigatorFacet(w, control);
  if (IsEqualIID(iid, __uuidof(IToolbarHost)) && k == Kind::Group) return NewToolbarHostFacet(w, control);
  if (IsEqualIID(iid, __uuidof(IToolbar)) && k == Kind::Toolbar) return NewToolbarFacet(w, control);
  if (IsEqualIID(iid, __uuidof(IDocumentPreview)) && k == Kind::Preview) {
    return NewPreview(w, reinterpret_cast<IDocumentPreview**>(control));
  }
  return E_NOINTERFACE;
}

// The factor turns points into the unit, so 72 points give 25.4 mm, 1 in, 2.54 cm or 6 pc. An
// unknown unit returns false and leaves both outputs untouched, so callers must test the result or
// set defaults first.
bool UnitInfo(LONG unit, double& factor, std::u16string& name) {
  switch (unit) {
    case kUnitMillimetre:
      factor = 25.4 / 72.0, name = u"mm";
      return true;
    case kUnitInch:
      factor = 1.0 / 72.0, name = u"in";
      return true;
    case kUnitPoint:
      factor = 1.0, name = u"pt";
      return true;
    case kUnitCentimetre:
      factor = 2.54 / 72.0, name = u"cm";
      return true;
    case kUnitPica:
      factor = 1.0 / 12.0, name = u"pc";
      return true;
    default:
      return false;
  }
}

// For example, 595.2756 points in millimetres with one decimal give "210.0 mm". With a unit text
// of "%" the number is not converted, so 50 with no decimals gives "50 %". An unknown unit falls
// back to points.
std::u16string FormatNumber(double points, LONG unit, LONG decimals, const std::u16string& unitText) {
  double factor = 1;
  std::u16string name;
  if (!unitText.empty()) name = unitText;
  else if (!UnitInfo(unit, factor, name)) factor = 1, name = u"pt";
  char buffer[64];
  // Decimals are held to 0 to 6, and snprintf cuts a very long number at the buffer's end instead
  // of writing past it.
  std::snprintf(buffer, sizeof buffer, "%.*f ", static_cast<int>(std::clamp<LONG>(decimals, 0, 6)), points * factor);
  return ToUtf16(buffer) + name;
}

}  // namespace vl::editor::ui
