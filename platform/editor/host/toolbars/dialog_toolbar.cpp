// Toolbars inside dialogs: a frame's toolbar strip, the toolbars it holds with their command
// buttons, and the drop-down menus those buttons carry.
#include "editor/host/ui/ui_internal.h"

#include <algorithm>

namespace vl::editor::ui {
namespace {

constexpr LONG kStripHeight = 26;

// A negative position or one past the end means append: with three entries, -1 and 5 both become
// 3.
LONG Clamp(LONG position, size_t size) {
  return position < 0 || static_cast<size_t>(position) > size ? static_cast<LONG>(size) : position;
}

// An ordered list of command ids that DialogMenuCommands reads back. The handler passed with a
// command is not stored.
class DialogMenu final : public ComObject<IMenu> {
 public:
  HRESULT STDMETHODCALLTYPE InsertCommand(EditorAtom id, LONG position, LONG, LONG, ICommandHandler*, LONG) override {
    if (AtomText(id).empty()) return E_INVALIDARG;
    items_.insert(items_.begin() + Clamp(position, items_.size()), id);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE InsertSeparator(LONG position) override {
    items_.insert(items_.begin() + Clamp(position, items_.size()), 0);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE FindCommand(EditorAtom id, LONG start, LONG* position) override {
    if (!position) return E_POINTER;
    *position = -1;
    // A negative start searches from the beginning; one past the end finds nothing and leaves the
    // position at -1.
    for (size_t i = start < 0 ? 0 : static_cast<size_t>(start); i < items_.size(); ++i)
      if (items_[i] == id) {
        *position = static_cast<LONG>(i);
        return S_OK;
      }
    return S_FALSE;
  }
  const std::vector<EditorAtom>& items() const { return items_; }

 private:
  std::vector<EditorAtom> items_;  // 0: a separator
};

// The button of one command on a toolbar window; the menu goes into the window's entry.
class ToolbarItem final : public ComObject<IToolbarItem> {
 public:
  // Keeps the window and the id, not a pointer to the entry: inserting into the vector moves its
  // entries, so SetMenu searches again on each call.
  ToolbarItem(Window& toolbar, EditorAtom id) : toolbar_(&toolbar), id_(id) {}
  HRESULT STDMETHODCALLTYPE SetMenu(IMenu* menu) override {
    for (auto& e : toolbar_->toolbarEntries)
      if (e.kind == ToolbarEntry::kCommand && e.id == id_) {
        e.menu = ComPtr<IMenu>(menu);
        return S_OK;
      }
    return E_HANDLE;  // the button went
  }

 private:
  ComPtr<Window> toolbar_;
  EditorAtom id_;
};

// An interface over a toolbar window. The entries live in the window, so several of these objects
// for one window show the same content.
class Toolbar final : public ComObject<IToolbar> {
 public:
  explicit Toolbar(Window& w) : w_(&w) {}
  HRESULT STDMETHODCALLTYPE InsertCommand(EditorAtom id, LONG position, LONG, LONG, ICommandHandler* handler) override {
    if (AtomText(id).empty()) return E_INVALIDARG;
    auto& entries = w_->toolbarEntries;
    ToolbarEntry e;
    e.id = id;
    e.handler = ComPtr<ICommandHandler>(handler);
    entries.insert(entries.begin() + Clamp(position, entries.size()), std::move(e));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE InsertSeparator(LONG position, LONG, LONG) override {
    auto& entries = w_->toolbarEntries;
    ToolbarEntry e;
    e.kind = ToolbarEntry::kSeparator;
    entries.insert(entries.begin() + Clamp(position, entries.size()), std::move(e));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddItem(IToolbar* toolbar, LONG, LONG position, LONG) override {
    Window* held = WindowOf(toolbar);
    // WindowOf recognises only this module's Toolbar; null or another implementation is refused,
    // as is adding a toolbar to itself.
    if (!held || held == w_.get()) return E_INVALIDARG;
    auto& entries = w_->toolbarEntries;
    ToolbarEntry e;
    e.kind = ToolbarEntry::kToolbar;
    e.toolbar = ComPtr<Window>(held);
    entries.insert(entries.begin() + Clamp(position, entries.size()), std::move(e));
    held->parent = w_.get();
    held->rect = {0, 0, w_->rect.right - w_->rect.left, kStripHeight};
    return S_OK;
  }
  // The headless strip asks for states when it is painted or clicked, so there is nothing to do.
  HRESULT STDMETHODCALLTYPE Update(LONG) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE FindItem(EditorAtom id, IToolbarItem** item) override {
    if (!item) return E_POINTER;
    *item = nullptr;
    Window* owner = Find(*w_, id);
    if (!owner) return S_FALSE;
    *item = MakeCom<ToolbarItem>(*owner, id).detach();
    return *item ? S_OK : E_OUTOFMEMORY;
  }

 private:
  static Window* WindowOf(IToolbar* toolbar) {
    auto* t = dynamic_cast<Toolbar*>(toolbar);
    return t ? t->w_.get() : nullptr;
  }
  // Searches in entry order and descends into held toolbars. It returns the window that holds the
  // command directly, which is where ToolbarItem must look for the entry.
  static Window* Find(Window& w, EditorAtom id) {
    for (auto& e : w.toolbarEntries) {
      if (e.kind == ToolbarEntry::kCommand && e.id == id) return &w;
      if (e.kind == ToolbarEntry::kToolbar && e.toolbar)
        if (Window* found = Find(*e.toolbar, id)) return found;
    }
    return nullptr;
  }
  ComPtr<Window> w_;
};

class ToolbarHost final : public ComObject<IToolbarHost> {
 public:
  explicit ToolbarHost(Window& frame) : frame_(&frame) {}
  HRESULT STDMETHODCALLTYPE GetToolbar(IToolbar** strip) override {
    if (!strip) return E_POINTER;
    *strip = nullptr;
    Window* existing = nullptr;
    // A later call finds the strip made by the first one, so the children are moved down only
    // once.
    for (auto& c : frame_->children)
      if (c->kind == Kind::Toolbar) existing = c.get();
    if (existing) return NewToolbarFacet(*existing, reinterpret_cast<void**>(strip));
    // The strip takes the top of the frame; what was there moves down by its height.
    auto w = MakeCom<Window>(frame_->manager, Kind::Toolbar, std::u16string());
    if (!w) return E_OUTOFMEMORY;
    w->parent = frame_.get();
    const LONG top = 18;  // below the frame's caption
    for (auto& c : frame_->children) {
      c->rect.top += kStripHeight;
      // The bottom stays where it is unless fewer than 8 units would remain: 18 to 100 becomes 44
      // to 100, but 18 to 38 becomes 44 to 52.
      c->rect.bottom = std::max(c->rect.top + 8, c->rect.bottom);
    }
    w->rect = {8, top, frame_->rect.right - frame_->rect.left - 8, top + kStripHeight};
    // Inserted after the loop, so that the strip itself is not moved down.
    frame_->children.insert(frame_->children.begin(), w);
    return NewToolbarFacet(*w, reinterpret_cast<void**>(strip));
  }

 private:
  ComPtr<Window> frame_;
};

}  // namespace

// Writes to control without testing it, so callers check it first, as GetToolbar and
// NewToolbarWindow do. The pointer stored is the IToolbar one, because callers pass an IToolbar**
// as void**, and its reference belongs to them.
HRESULT NewToolbarFacet(Window& toolbar, void** control) {
  auto t = MakeCom<Toolbar>(toolbar);
  *control = static_cast<IToolbar*>(t.detach());
  return *control ? S_OK : E_OUTOFMEMORY;
}

HRESULT NewToolbarHostFacet(Window& frame, void** control) {
  auto h = MakeCom<ToolbarHost>(frame);
  *control = static_cast<IToolbarHost*>(h.detach());
  return *control ? S_OK : E_OUTOFMEMORY;
}

HRESULT NewToolbarWindow(Window& parent, std::u16string name, IToolbar** toolbar) {
  if (!toolbar) return E_POINTER;
  *toolbar = nullptr;
  // Not a child of the window yet: a strip that holds it shows it.
  auto w = MakeCom<Window>(parent.manager, Kind::Toolbar, std::move(name));
  if (!w) return E_OUTOFMEMORY;
  // The new toolbar object holds a reference to the window, which keeps it alive when w goes out
  // of scope.
  return NewToolbarFacet(*w, reinterpret_cast<void**>(toolbar));
}

HRESULT NewDialogMenu(IMenu** menu) {
  if (!menu) return E_POINTER;
  *menu = MakeCom<DialogMenu>().detach();
  return *menu ? S_OK : E_OUTOFMEMORY;
}

// Returns a copy, in which 0 stands for a separator. Null or a menu of another class gives an
// empty list.
std::vector<EditorAtom> DialogMenuCommands(IMenu* menu) {
  auto* m = dynamic_cast<DialogMenu*>(menu);
  return m ? m->items() : std::vector<EditorAtom>();
}

}  // namespace vl::editor::ui
