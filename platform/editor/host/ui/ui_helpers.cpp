// The editor's dialog helpers: the page-range, units and page-size controls, the document preview,
// number-field binding, the font dialog, messages and the pages view's notice.
#include "editor/host/ui/ui_internal.h"
#include "editor/host/views/view_objects.h"
#include "editor/host/documents/documents.h"
#include "editor/host/values/color_and_paper.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace vl::editor::ui {
namespace {

// Here the editor's composite controls are built on headless windows, along with the functions
// that create, replace and shut down those windows. A page-range, units or page-size control
// registers itself in its window's attachment field and clears it on destruction;
// PageRangeChanged, UnitsChanged and PageSizeChosen follow that field back when the user acts.
// Incoming IWindow pointers are first narrowed to the host's own Window, and null or a foreign
// window yields null. Preview objects keep their page, zoom and document in the window, so
// SavePreviewPng can render from the window alone. Messages and notices are recorded in HostState
// rather than drawn.
Window* OurWindow(IWindow* w) { return w ? dynamic_cast<Window*>(w) : nullptr; }

// The handler-side slots no caller of the editor's own controls uses.
template <class... I>
class EditorHandler : public ComObject<IWindowEventHandler, I...> {
 public:
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (count) *count = 0;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  LONG STDMETHODCALLTYPE Reserved8() override { return 0; }
  LONG STDMETHODCALLTYPE Reserved10() override { return 0; }
  LONG STDMETHODCALLTYPE HandleEvent(IWindow*, IWindowEvent*) override { return 0; }
};

// Positions in the list that Load fills. The choice is recognised by position, not by the item's
// data string.
constexpr LONG kRangeAllIndex = 0, kRangeCustomIndex = 1;

// Links a page-range group of a dialog with a range object. Load copies the range into the
// controls once, at construction; Changed copies the controls back into the range after each edit.
class PageRangeControl : public EditorHandler<IDialogContext> {
 public:
  PageRangeControl(Window& group, IPageRangeControl* range) : group_(&group), range_(range) {
    // Stored as an IWindowEventHandler pointer because PageRangeChanged casts back from that same
    // base. With several bases, another base could have a different address.
    group.attachment = static_cast<IWindowEventHandler*>(this);
    Load();
  }
  ~PageRangeControl() override {
    // Cleared only if it still points here, since a newer control for the same group may have
    // taken the field over.
    if (group_->attachment == static_cast<IWindowEventHandler*>(this)) group_->attachment = nullptr;
  }
  HRESULT STDMETHODCALLTYPE GetWindow(IWindow** window) override {
    if (!window) return E_POINTER;
    *window = group_.get();
    group_->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPageRange(IPageRangeControl** range) override {
    if (!range) return E_POINTER;
    *range = range_.get();
    if (*range) (*range)->AddRef();
    return *range ? S_OK : S_FALSE;
  }

  // A control of the group changed: the range follows it and the dialog is told.
  void Changed(Window& child) {
    Window* type = group_->FindName(u"PageRangeCtl.RangeType");
    Window* custom = group_->FindName(u"PageRangeCtl.Custom");
    // Typing page numbers implies the custom range, so the user need not switch the type first.
    if (&child == custom && type) type->selected = kRangeCustomIndex;
    bool isCustom = type && type->selected == kRangeCustomIndex;
    ComPtr<IValueNode> node = MakeValueNode();
    if (node && range_) {
      node->WriteInt(u"Type", isCustom ? kPageRangeCustom : kPageRangeAll);
      // The text is written for the "all" choice too, so a typed range is not lost when the user
      // switches back and forth.
      node->WriteString(u"Text", custom ? custom->text.c_str() : u"");
      range_->Bind(node.get(), 0);
    }
    group_->Notify(kUiNotifySelection);
  }

 private:
  void Load() {
    Window* type = group_->FindName(u"PageRangeCtl.RangeType");
    Window* custom = group_->FindName(u"PageRangeCtl.Custom");
    // Items that are already there are kept; they must follow the same order, since the indexes 0
    // and 1 are fixed.
    if (type && type->items.empty()) {
      type->items.push_back({u"All pages", u"0"});
      type->items.push_back({u"Pages", u"6"});
    }
    ComPtr<IValueNode> node = MakeValueNode();
    LONG kind = kPageRangeAll;
    Bstr text;
    // If the range cannot be stored, the defaults stand: all pages and an empty text.
    if (node && range_ && SUCCEEDED(range_->Store(node.get()))) {
      node->ReadInt(u"Type", kPageRangeAll, &kind);
      node->ReadString(u"Text", u"", text.put());
    }
    if (type) {
      type->selected = kind == kPageRangeCustom ? kRangeCustomIndex : kRangeAllIndex;
      type->text = type->items[type->selected].text;
    }
    if (custom) {
      // Typing into it chooses the custom range, so it stays enabled.
      custom->text = text.get() ? std::u16string(text.view()) : std::u16string();
    }
  }

  ComPtr<Window> group_;
  ComPtr<IPageRangeControl> range_;
};

class UnitsControl : public ComObject<IUnitsControl> {
 public:
  // The selector must not point to a destroyed control, and a field that another control has taken
  // over is left alone.
  ~UnitsControl() override {
    if (selector_ && selector_->attachment == this) selector_->attachment = nullptr;
  }
  // Connects a selector and an optional label, then shows the unit. The unit and the selector are
  // checked before any member changes, so a refused call leaves an earlier binding as it was. A
  // label that is not found is simply left out.
  HRESULT STDMETHODCALLTYPE Bind(IControlContainer* container, LONG unit, LONG, EditorAtom selector,
                                 EditorAtom label) override {
    if (!container) return E_INVALIDARG;
    double factor;
    std::u16string name;
    if (!UnitInfo(unit, factor, name)) return E_INVALIDARG;
    ComPtr<IWindow> s, l;
    if (container->FindChild(selector, 1, s.put()) != S_OK || !OurWindow(s.get())) return E_INVALIDARG;
    if (label) container->FindChild(label, 1, l.put());
    selector_ = ComPtr<Window>(OurWindow(s.get()));
    label_ = ComPtr<Window>(OurWindow(l.get()));
    auto& items = selector_->items;
    // An item's index must equal its unit number, because Set and UnitsChanged use one as the
    // other. A list too short to reach the pica entry is rebuilt in that order.
    if (items.size() <= static_cast<size_t>(kUnitPica)) {
      items.clear();
      for (LONG u = 0; u <= kUnitPica; ++u) {
        UnitInfo(u, factor, name);
        items.push_back({name, ToUtf16(std::to_string(u))});
      }
    }
    selector_->attachment = this;
    Set(unit);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetUnit(LONG* unit) override {
    if (!unit) return E_POINTER;
    *unit = unit_;
    return S_OK;
  }
  // Needs a bound selector and a unit that is a valid item index; Bind and UnitsChanged both check
  // this beforehand. It updates the window texts but notifies nobody.
  void Set(LONG unit) {
    unit_ = unit;
    selector_->selected = unit;
    selector_->text = selector_->items[unit].text;
    if (label_) label_->text = selector_->items[unit].text;
  }

 private:
  ComPtr<Window> selector_, label_;
  LONG unit_ = 0;
};

// Holds a page size in points with its paper, orientation and mode. The setters store single
// values and do not adjust the others: SetPaperIndex leaves width and height alone. Choose, the
// user's path, is what keeps them in step.
class PageSizeControl : public ComObject<IPageSizeControl, IPageSizeControlHost> {
 public:
  ~PageSizeControl() override {
    if (placeholder_ && placeholder_->attachment == static_cast<IPageSizeControl*>(this))
      placeholder_->attachment = nullptr;
  }
  // Keeps the unit alone; the container is checked for null but not used further. The link to a
  // window is made by Attach.
  HRESULT STDMETHODCALLTYPE Bind(IControlContainer* container, LONG, LONG unit, LONG, LPCWSTR, LPCWSTR) override {
    if (!container) return E_INVALIDARG;
    unit_ = unit;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetLandscape(LONG v) override { return Put(landscape_, v); }
  HRESULT STDMETHODCALLTYPE GetLandscape(LONG* v) override { return Get(landscape_, v); }
  HRESULT STDMETHODCALLTYPE SetMode(LONG v) override {
    if (v != 1 && v != 2) return E_INVALIDARG;
    return Put(mode_, v);
  }
  HRESULT STDMETHODCALLTYPE GetMode(LONG* v) override { return Get(mode_, v); }
  HRESULT STDMETHODCALLTYPE SetPaperIndex(LONG v) override {
    if (v < 0 || v >= kPaperSizeCount) return E_INVALIDARG;
    return Put(paper_, v);
  }
  HRESULT STDMETHODCALLTYPE GetPaperIndex(LONG* v) override { return Get(paper_, v); }
  HRESULT STDMETHODCALLTYPE SetHeight(double v) override { return Put(height_, v); }
  HRESULT STDMETHODCALLTYPE GetHeight(double* v) override { return Get(height_, v); }
  HRESULT STDMETHODCALLTYPE SetWidth(double v) override { return Put(width_, v); }
  HRESULT STDMETHODCALLTYPE GetWidth(double* v) override { return Get(width_, v); }
  HRESULT STDMETHODCALLTYPE SetListener(IChangeListener* listener) override {
    listener_ = ComPtr<IChangeListener>(listener);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Attach(IWindow* placeholder) override {
    Window* w = OurWindow(placeholder);
    if (!w) return E_INVALIDARG;
    placeholder_ = ComPtr<Window>(w);
    // The same base is named here as in PageSizeChosen, which casts back from it; this class has
    // two interface bases, so the two places must agree.
    w->attachment = static_cast<IPageSizeControl*>(this);
    return S_OK;
  }

  // The user's choice: "paper:N", "landscape:0|1" or "custom:WxH" (points).
  bool Choose(const std::u16string& choice) {
    std::string c = ToUtf8(choice);
    if (c.rfind("paper:", 0) == 0) {
      LONG index = std::atoi(c.c_str() + 6);
      double w = 0, h = 0;
      if (FAILED(PaperSize(index, &w, &h))) return false;
      mode_ = 1, paper_ = index;
      // Paper sizes are swapped in landscape: a paper of 612 by 792 gives width 792 and height
      // 612.
      width_ = landscape_ ? h : w, height_ = landscape_ ? w : h;
    } else if (c == "landscape:0" || c == "landscape:1") {
      LONG on = c.back() == '1';
      // Swaps only on a real change of orientation, so choosing "landscape:1" twice turns the page
      // once.
      if (on != landscape_) std::swap(width_, height_);
      landscape_ = on;
    } else if (c.rfind("custom:", 0) == 0) {
      double w = 0, h = 0;
      // Both numbers must be present and positive: "custom:300x400" sets 300 by 400, while
      // "custom:300" yields one number and is refused. The negated comparisons also refuse NaN.
      if (std::sscanf(c.c_str() + 7, "%lfx%lf", &w, &h) != 2 || !(w > 0) || !(h > 0)) return false;
      mode_ = 2, width_ = w, height_ = h;
    } else {
      return false;
    }
    if (listener_) {
      // The listener may replace or remove itself through SetListener during the call, so a local
      // reference keeps it alive.
      ComPtr<IChangeListener> listener = listener_;
      listener->OnChanged(static_cast<IPageSizeControl*>(this));
    }
    return true;
  }

 private:
  template <class T, class V>
  HRESULT Put(T& field, V value) {
    field = static_cast<T>(value);
    return S_OK;
  }
  template <class T>
  HRESULT Get(const T& field, T* out) {
    if (!out) return E_POINTER;
    *out = field;
    return S_OK;
  }
  ComPtr<Window> placeholder_;
  ComPtr<IChangeListener> listener_;
  LONG unit_ = 0, landscape_ = 0, mode_ = 1, paper_ = 4;
  // A4 in points: 210 and 297 mm, each divided by 25.4 and multiplied by 72.
  double width_ = 595.2755905511812, height_ = 841.8897637795276;
};

// Page, zoom and scroll are kept in the window, so all views of one preview move together and a
// new view starts where the last one stopped.
class PreviewView : public ComObject<IPreviewView> {
 public:
  explicit PreviewView(Window& w) : w_(&w) {}
  // A zoom of 0 or less keeps the present one. The page has no upper check here; SavePreviewPng
  // limits it to the document when drawing.
  HRESULT STDMETHODCALLTYPE ShowPage(LONG page, double zoom) override {
    if (page < 0) return E_INVALIDARG;
    w_->page = page;
    if (zoom > 0) w_->zoom = zoom;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPage(LONG* page) override {
    if (!page) return E_POINTER;
    *page = w_->page;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetZoom(double* zoom) override {
    if (!zoom) return E_POINTER;
    *zoom = w_->zoom;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetScroll(double* x, double* y) override {
    if (!x || !y) return E_POINTER;
    *x = w_->scrollX, *y = w_->scrollY;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetScroll(double x, double y) override {
    w_->scrollX = x, w_->scrollY = y;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPageMatrix(LONG page, LONG, double* matrix) override {
    if (!matrix) return E_POINTER;
    return PreviewPageMatrix(*w_, page, matrix) ? S_OK : E_INVALIDARG;
  }

 private:
  ComPtr<Window> w_;
};

class Preview : public ComObject<IDocumentPreview> {
 public:
  explicit Preview(Window& w) : w_(&w) {}
  HRESULT STDMETHODCALLTYPE GetWindow(IWindow** window) override {
    if (!window) return E_POINTER;
    *window = w_.get();
    w_->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetOverlayPainter(IUnknown* painter) override {
    w_->painter = ComPtr<IUnknown>(painter);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetView(IPreviewView** view) override {
    if (!view) return E_POINTER;
    auto v = MakeCom<PreviewView>(*w_);
    *view = v.detach();
    return *view ? S_OK : E_OUTOFMEMORY;
  }
  // Starts the new document at page 0 but keeps zoom and scroll. Each document set is also
  // recorded in the host state, whose references keep it alive after the preview moves on; null
  // just empties the preview.
  HRESULT STDMETHODCALLTYPE SetDocument(IPdfDocument* document) override {
    w_->document = ComPtr<IPdfDocument>(document);
    if (document && w_->manager && w_->manager->state) {
      w_->manager->state->lastPreviewDocument = w_->document;
      w_->manager->state->previewDocuments.push_back(w_->document);
    }
    w_->page = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDocument(IPdfDocument** document) override {
    if (!document) return E_POINTER;
    *document = w_->document.get();
    if (!*document) return S_FALSE;
    (*document)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetPlaceholderText(LPCWSTR text) override {
    w_->placeholderText = text ? text : u"";
    // Every text is appended to the record, repeated ones as well. The state is tested because
    // UiShutdown sets it to null while windows may still be held.
    if (w_->manager && w_->manager->state) w_->manager->state->previewTips.push_back(w_->placeholderText);
    return S_OK;
  }

 private:
  ComPtr<Window> w_;
};

}  // namespace

HRESULT NewPreview(Window& window, IDocumentPreview** preview) {
  auto p = MakeCom<Preview>(window);
  *preview = p.detach();
  return *preview ? S_OK : E_OUTOFMEMORY;
}

// Draws the preview's present page, cut to its crop box, into a PNG. Without a document or pages
// it returns S_FALSE and writes no file, so callers must not take every success code as a written
// file.
HRESULT SavePreviewPng(Window& preview, const std::u16string& file) {
  if (!preview.document) return S_FALSE;
  ComPtr<IPageList> pages;
  ComPtr<IPdfPage> page;
  LONG count = 0;
  if (HRESULT hr = preview.document->GetPages(pages.put()); FAILED(hr)) return hr;
  if (HRESULT hr = pages->GetCount(&count); FAILED(hr)) return hr;
  if (count == 0) return S_FALSE;
  // The stored page may lie past the end, for instance 7 in a document of 3 pages, which then
  // draws index 2.
  if (HRESULT hr = pages->GetPage(std::clamp<LONG>(preview.page, 0, count - 1), page.put()); FAILED(hr)) return hr;
  double box[4] = {};
  if (HRESULT hr = page->GetBox(kBoxCrop, box); FAILED(hr)) return hr;
  // Pixels per point: 96/72 at zoom 1, so an A4 page of 595.28 by 841.89 points becomes 794 by
  // 1123 pixels. The zoom limits bound the bitmap's size, and the max below keeps a tiny box at
  // one pixel or more.
  double scale = std::clamp(preview.zoom, 0.05, 8.0) * 96.0 / 72.0;
  LONG width = std::max<LONG>(1, static_cast<LONG>(std::lround((box[2] - box[0]) * scale)));
  LONG height = std::max<LONG>(1, static_cast<LONG>(std::lround((box[3] - box[1]) * scale)));
  ComPtr<IHostBitmap> bitmap;
  if (HRESULT hr = NewHostBitmap(width, height, kBitmapBgr24, 0xFFFFFFFF, bitmap.put()); FAILED(hr)) return hr;
  // Page space has y upwards; the bitmap's rows go down.
  const double matrix[6] = {scale, 0, 0, -scale, -box[0] * scale, box[3] * scale};
  const LONG rect[4] = {0, 0, width, height};
  if (HRESULT hr = page->DrawToBitmap(bitmap.get(), rect, matrix, nullptr, nullptr, nullptr); FAILED(hr)) return hr;
  return bitmap->SavePng(file.c_str());
}

// True means that the child belonged to a page-range group and its control took the change;
// otherwise nothing has happened. The kind test guards the downcast, which has no check of its
// own.
bool PageRangeChanged(Window& child) {
  Window* group = child.parent;
  if (!group || group->kind != Kind::PageRange || !group->attachment) return false;
  static_cast<PageRangeControl*>(static_cast<IWindowEventHandler*>(group->attachment))->Changed(child);
  return true;
}

// Set runs before the notification so that a handler calling GetUnit gets the new unit. The index
// is checked because it is used directly as the unit. The attachment must be a UnitsControl; no
// kind is tested here.
void UnitsChanged(Window& selector) {
  if (!selector.attachment || selector.selected < 0 || selector.selected > kUnitPica) return;
  static_cast<UnitsControl*>(static_cast<IUnitsControl*>(selector.attachment))->Set(selector.selected);
  selector.Notify(kUiNotifyUnit);
}

// Passes the choice to the attached control; false covers both a window without one and a choice
// that it refuses.
bool PageSizeChosen(Window& placeholder, const std::u16string& choice) {
  if (placeholder.kind != Kind::PageSize || !placeholder.attachment) return false;
  return static_cast<PageSizeControl*>(static_cast<IPageSizeControl*>(placeholder.attachment))->Choose(choice);
}

}  // namespace vl::editor::ui

namespace vl::editor {

using ui::OurWindow;

// Has two paths: a name and an owner without a layout add a custom child window to the owner,
// while a layout builds a whole dialog. Other combinations are refused, and window is null after
// any failure.
HRESULT UiCreateDialog(HostState& state, const UiDialogDescriptor* d, IWindow** window) {
  if (!window) return E_POINTER;
  *window = nullptr;
  if (d && !d->layout && d->owner && d->name && *d->name) {
    // A plug-in's own control of class d->name in d->owner.
    ui::Window* parent = ui::OurWindow(d->owner);
    if (!parent || !parent->alive) return E_INVALIDARG;
    auto child = MakeCom<ui::Window>(parent->manager, ui::Kind::Custom, std::u16string(d->name));
    if (!child) return E_OUTOFMEMORY;
    child->parent = parent;
    child->thread = std::this_thread::get_id();
    // An empty or reversed rectangle is not applied, so the window keeps the one it already has.
    if (d->rect.right > d->rect.left && d->rect.bottom > d->rect.top) child->rect = d->rect;
    // The child joins the tree before its handler gets the init code, so the handler can already
    // find it through the owner. On the dialog path this function sends no init code.
    parent->children.push_back(child);
    if (d->handler) {
      child->SetEventHandler(d->handler, nullptr);
      child->SendCode(kUiInit);
    }
    *window = ComPtr<IWindow>(child.get()).detach();
    return S_OK;
  }
  if (!d || !d->layout || d->layoutBytes <= 0 || !d->name) return E_INVALIDARG;
  // The layout is passed with its byte count, so it needs no terminating zero.
  auto manager = ui::ManagerOf(state);
  ComPtr<ui::Window> dialog;
  if (HRESULT hr = ui::BuildDialog(manager, std::string_view(d->layout, d->layoutBytes), d->name, dialog); FAILED(hr))
    return hr;
  dialog->thread = std::this_thread::get_id();
  if (d->rect.right > d->rect.left && d->rect.bottom > d->rect.top) dialog->rect = d->rect;
  // The manager keeps its own reference, so the dialog stays alive after the caller lets go, and
  // UiShutdown can reach it.
  manager->dialogs.push_back(dialog);
  if (d->handler) dialog->SetEventHandler(d->handler, nullptr);
  *window = dialog.detach();
  return S_OK;
}

// Shows nothing and does not wait: the message is added to the host state's list. One of the three
// texts is enough, and missing ones are stored empty.
HRESULT UiShowMessage(HostState& state, LPCWSTR caption, LPCWSTR title, LPCWSTR text, LONG flags) {
  if (!caption && !title && !text) return E_INVALIDARG;
  state.shownMessages.push_back({caption ? caption : u"", title ? title : u"", text ? text : u"", flags});
  return S_OK;
}

// Depending on the window, this makes a separate editor for a list cell, turns a placeholder, edit
// or other cell into a number field in place, or returns the interface of an existing field, whose
// value is then kept.
HRESULT UiCreateNumberField(IWindow* placeholder, INumberField** field) {
  if (!field) return E_POINTER;
  *field = nullptr;
  ui::Window* w = OurWindow(placeholder);
  if (!w || !w->alive) return E_INVALIDARG;
  if (w->kind == ui::Kind::Cell && w->parent && w->parent->kind == ui::Kind::List) {
    // A list cell gets an editor window of its own over it, which outlives the edit (a list
    // provider may keep it and place it on later cells).
    auto editor = MakeCom<ui::Window>(w->manager, ui::Kind::NumberField, std::u16string());
    if (!editor) return E_OUTOFMEMORY;
    editor->rect = w->rect;
    editor->parent = w->parent;
    // The list's window owns the editor from here on; the caller gets a reference to the
    // interface, not the only hold on the window.
    w->parent->cellEditors.push_back(editor);
    return editor->QueryControl(__uuidof(INumberField), 0, reinterpret_cast<void**>(field));
  }
  if (w->kind != ui::Kind::NumberField) {
    if (w->kind != ui::Kind::Placeholder && w->kind != ui::Kind::Edit && w->kind != ui::Kind::Cell)
      return E_INVALIDARG;
    // QueryControl goes by the kind, so it has to change before the interface is requested below.
    // Interfaces handed out earlier still refer to this same window.
    w->kind = ui::Kind::NumberField;
    w->number = 0;
  }
  return w->QueryControl(__uuidof(INumberField), 0, reinterpret_cast<void**>(field));
}

// Sets up a field for values from 0 to maximum. All arguments are checked before the first write,
// so a refused call leaves the field as it was; the negated test also refuses a NaN maximum.
HRESULT UiBindNumberField(INumberField* field, LONG unit, double maximum, double step, LONG decimals, LONG kind) {
  if (!field) return E_INVALIDARG;
  double factor;
  std::u16string name;
  if (!ui::UnitInfo(unit, factor, name) || !(maximum >= 0) || step < 0) return E_INVALIDARG;
  ComPtr<IWindow> window;
  if (HRESULT hr = field->GetWindow(window.put()); FAILED(hr)) return hr;
  ui::Window* w = OurWindow(window.get());
  if (!w) return E_INVALIDARG;
  w->unit = unit;
  w->minimum = 0;
  w->maximum = maximum;
  w->step = step;
  w->decimals = decimals;
  w->numberKind = kind;
  // A unit text left from earlier would override the unit in FormatNumber and stop the conversion
  // from points.
  w->unitText.clear();
  // An old value is brought into the new range: 900 becomes 500 when maximum is 500.
  w->number = std::clamp(w->number, 0.0, maximum);
  return S_OK;
}

// Either output may be null if the caller does not need it. The name is a new string that the
// caller must free.
HRESULT UiGetUnitInfo(LONG unit, BSTR* name, double* factor) {
  double f;
  std::u16string n;
  if (!ui::UnitInfo(unit, f, n)) return E_INVALIDARG;
  if (factor) *factor = f;
  if (name) {
    *name = NewBstr(n);
    if (!*name) return E_OUTOFMEMORY;
  }
  return S_OK;
}

// The group is looked up from the root, so any window of the dialog will do as the argument.
HRESULT UiCreatePageRangeControl(IWindow* dialog, IPageRangeControl* range, IWindowEventHandler** control) {
  if (!control) return E_POINTER;
  *control = nullptr;
  ui::Window* d = OurWindow(dialog);
  if (!d || !range) return E_INVALIDARG;
  ui::Window* group = d->Root()->FindName(u"PageRangeCtl.Group");
  if (!group || group->kind != ui::Kind::PageRange) return HRESULT_FROM_WIN32(ERROR_RESOURCE_NAME_NOT_FOUND);
  // Construction already fills the controls from the range. The group does not own the control, so
  // the caller must hold the returned reference for as long as edits should reach the range.
  auto c = MakeCom<ui::PageRangeControl>(*group, range);
  if (!c) return E_OUTOFMEMORY;
  *control = static_cast<IWindowEventHandler*>(c.detach());
  return S_OK;
}

// The control starts without a selector; Bind must succeed before it follows any window, and until
// then GetUnit gives 0.
HRESULT UiCreateUnitsControl(IUnitsControl** control) {
  if (!control) return E_POINTER;
  auto c = MakeCom<ui::UnitsControl>();
  *control = c.detach();
  return *control ? S_OK : E_OUTOFMEMORY;
}

HRESULT UiCreatePageSizeControl(IPageSizeControl** control) {
  if (!control) return E_POINTER;
  auto c = MakeCom<ui::PageSizeControl>();
  *control = static_cast<IPageSizeControl*>(c.detach());
  return *control ? S_OK : E_OUTOFMEMORY;
}

// A placeholder becomes the preview itself and an existing preview is reused. Any other window
// gets a new child that fills it.
HRESULT UiCreatePreviewControl(IWindow* parent, IDocumentPreview** preview) {
  if (!preview) return E_POINTER;
  *preview = nullptr;
  ui::Window* w = OurWindow(parent);
  if (!w || !w->alive) return E_INVALIDARG;
  if (w->kind == ui::Kind::Placeholder) {
    w->kind = ui::Kind::Preview;
  } else if (w->kind != ui::Kind::Preview) {
    auto child = MakeCom<ui::Window>(w->manager, ui::Kind::Preview, std::u16string());
    if (!child) return E_OUTOFMEMORY;
    child->parent = w;
    // The child's rectangle starts at its parent's own corner: a parent from (100, 50) to (500,
    // 350) gives (0, 0) to (400, 300).
    child->rect = {0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    w->children.push_back(child);
    w = child.get();
  }
  return ui::NewPreview(*w, preview);
}

// Puts an existing window into the placeholder's slot and destroys the placeholder. The slot keeps
// its place among the parent's children, so their order does not change.
HRESULT UiReplaceControl(IWindow* placeholder, IWindow* window) {
  ui::Window* old = ui::AsWindow(placeholder);
  ui::Window* w = ui::AsWindow(window);
  if (!old || !w || old == w || !old->alive || !w->alive || !old->parent) return E_INVALIDARG;
  // Taking a window out of a children list can drop its last reference, and both are still used
  // below, so both are held until the function returns.
  ComPtr<ui::Window> keepOld(old), keep(w);
  // Out of its present parent, into the placeholder's place.
  if (ui::Window* from = w->parent) {
    auto& siblings = from->children;
    // The window must leave its old parent first, or it would sit in two places of the tree. If
    // both share a parent, the erase shifts the slots, which is harmless because the placeholder
    // is searched by pointer.
    siblings.erase(std::remove_if(siblings.begin(), siblings.end(), [&](auto& c) { return c.get() == w; }),
                   siblings.end());
  }
  ui::Window* parent = old->parent;
  for (auto& c : parent->children)
    if (c.get() == old) c = keep;
  w->parent = parent;
  w->rect = old->rect;
  // A window with a name of its own keeps it, and then lookups by the placeholder's name or id no
  // longer find this slot.
  if (w->name.empty()) {  // the control answers to the placeholder's id
    w->name = old->name;
    w->id = old->id;
  }
  // The parent's list already holds the new window, so the placeholder is detached before its own
  // tree is torn down.
  old->parent = nullptr;
  old->DestroyTree();
  return S_OK;
}

// Answers at once from the configuration instead of asking a user: either cancelled, with the font
// unchanged, or by writing the configured keys into it. A failure midway leaves the earlier keys
// written.
HRESULT UiShowFontDialog(HostState& state, IUnknown* font) {
  ComPtr<IValueNode> node;
  if (!font || FAILED(font->QueryInterface(__uuidof(IValueNode), reinterpret_cast<void**>(node.put()))))
    return E_INVALIDARG;
  if (state.config.fontDialogCancels) return HRESULT_CANCELLED;
  for (const auto& [key, value] : state.config.fontDialogAnswer) {
    ComPtr<IValueNode> child;
    if (HRESULT hr = node->GetOrAddChild(key.c_str(), child.put()); FAILED(hr)) return hr;
    LONG kind = child->GetKind();
    std::string narrow = ToUtf8(value);
    char* end = nullptr;
    double number = std::strtod(narrow.c_str(), &end);
    // The whole text must be a number, so "12pt" stays a string. The test for an empty text is
    // needed because strtod would stop on its terminator at once and look like a full parse.
    bool isNumber = !narrow.empty() && end && *end == 0;
    HRESULT hr = S_OK;
    // The child's existing kind decides the type: "12.6" becomes 13 in an integer child, 12.6 in a
    // floating-point one and text in any other.
    if (isNumber && kind == kValueInt)
      hr = child->SetInt(static_cast<LONG>(std::lround(number)));
    else if (isNumber && kind == kValueDouble)
      hr = child->SetDouble(number);
    else
      hr = child->SetString(value.c_str());
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

namespace {

// Stands for the pages view while no document is shown: it shows notices and nothing else.
class HeadlessPagesView : public ComObject<IPagesView> {
 public:
  HeadlessPagesView(HostState& state, IDocumentView* view) : state_(state), view_(view) {}
  HRESULT STDMETHODCALLTYPE ShowNotice(LPCWSTR text, LONG, ULONG textColour, ULONG frameColour, LONG duration,
                                       LONG) override {
    // Enter runs before the argument check, so it sees a call with null text as well, and a
    // failure from it ends the call before a notice is recorded.
    if (HRESULT hr = state_.Enter("IPagesView::ShowNotice", text ? text : u""); FAILED(hr)) return hr;
    if (!text) return E_INVALIDARG;
    state_.notices.push_back({text, textColour, frameColour, duration});
    return S_OK;
  }
  // The view of its window, else the one the user works in.
  HRESULT STDMETHODCALLTYPE GetDocumentView(IDocumentView** view) override {
    if (!view) return E_POINTER;
    *view = nullptr;
    if (HRESULT hr = state_.Enter("IPagesView::GetDocumentView"); FAILED(hr)) return hr;
    IDocumentView* shown = view_ ? view_.get() : state_.activeView.get();
    if (!shown) return S_FALSE;
    shown->AddRef();
    *view = shown;
    return S_OK;
  }
  // Overlays cannot be added here, so there is none to remove and RemoveOverlay answers S_FALSE
  // instead of failing.
  HRESULT STDMETHODCALLTYPE AddOverlay(LONG, IUnknown*, LONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RemoveOverlay(LONG, IUnknown*) override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE GetLayout(IPagesLayout** layout) override {
    if (layout) *layout = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Redraw() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE InvalidateRect(const UiRect*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetWindow(IWindow** window) override {
    if (window) *window = nullptr;
    return E_NOTIMPL;
  }

 private:
  // A plain reference that keeps nothing alive: the host state has to outlast this object.
  HostState& state_;
  ComPtr<IDocumentView> view_;  // null: follows the active view
};

}  // namespace

// Without a documentView the active view decides. The fallback object gets the argument as passed,
// so null makes it look up the active view at each call and follow later changes.
HRESULT UiActivePagesView(HostState& state, IPagesView** view, IDocumentView* documentView) {
  if (!view) return E_POINTER;
  // A view of a shown document has its own pages view; the headless default follows the active one.
  if (PagesView* own = PagesViewOf(documentView ? documentView : state.activeView.get())) {
    own->AddRef();
    *view = own;
    return S_OK;
  }
  auto v = MakeCom<HeadlessPagesView>(state, documentView);
  *view = v.detach();
  return *view ? S_OK : E_OUTOFMEMORY;
}

// The main window is made on first use and kept by the manager, so callers share one window until
// UiShutdown. Each gets its own reference to release.
HRESULT UiMainWindow(HostState& state, IWindow** window) {
  if (!window) return E_POINTER;
  auto manager = ui::ManagerOf(state);
  if (!manager->main) {
    manager->main = MakeCom<ui::Window>(manager, ui::Kind::Dialog, std::u16string());
    if (!manager->main) return E_OUTOFMEMORY;
    manager->main->rect = {0, 0, 1280, 800};
    manager->main->text = u"Vellora Editor";
  }
  *window = manager->main.get();
  (*window)->AddRef();
  return S_OK;
}

// The order matters: jobs stop before the windows go, and the manager is pumped once more while
// its state pointer is still set. A second call finds no manager and returns at once.
void UiShutdown(HostState& state) {
  if (!state.ui) return;
  // This copy keeps the manager alive to the end of the function, past the reset of state.ui.
  auto manager = state.ui;
  manager->StopJobs();
  // The list is moved out first, so the loop is not disturbed if tearing down a dialog changes the
  // manager's own list.
  auto dialogs = std::move(manager->dialogs);
  manager->dialogs.clear();
  for (auto& d : dialogs) d->DestroyTree();
  if (auto main = std::move(manager->main)) main->DestroyTree();
  manager->Pump();
  // Windows that are still referenced elsewhere can outlive the host state; a null pointer lets
  // code such as the preview's SetDocument see that it is gone.
  manager->state = nullptr;
  state.ui.reset();
}

}  // namespace vl::editor
