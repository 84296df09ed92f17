// The editor's command bars: the menu bar with its menus, the ribbon with tabs, groups and nested
// bars, and the context menu. Each keeps what was inserted in order; showing a bar asks each
// command's handler for its state, choosing an item executes it; document windows of the views.
#include "editor/host/host_internal.h"

#include "editor/host/ui/ui_internal.h"

#include <algorithm>

namespace vl::editor {

// Models the editor's menu bar, ribbon and context menu as ordered lists of entries and lets
// plug-ins add to them. Host::BuildCommandBars fills the bars from the editor's tables and fires
// an event whose data lets plug-ins insert into the very same objects. CommandBarLines and
// ShowContextMenu then turn the entries into text, and ChooseCommandBarItem looks an entry up,
// asks for its state and executes it. Bars, mode, last context menu and document windows share one
// CommandBarsState, so the bars must be built before they can be described.
struct CommandBarsState;

namespace {

// One item of a menu or of a bar's item group: a command, a separator or a nested bar.
struct BarEntry {
  enum Kind { kCommand, kSeparator, kBar } kind = kCommand;
  // Stays 0 for a separator. For a nested bar it is the id of that bar.
  EditorAtom id = 0;
  ComPtr<ICommandHandler> handler;  // null: the command's own
  ComPtr<IUnknown> bar;             // kBar: the nested CommandBars
};
BarEntry CommandEntry(EditorAtom id, ICommandHandler* handler = nullptr) {
  return BarEntry{BarEntry::kCommand, id, ComPtr<ICommandHandler>(handler), nullptr};
}

// Turns a requested position into a valid insertion index. A negative position, or one past the
// end, means the end: for 4 entries, -1 and 9 both give 4, while 2 stays 2.
LONG Clamp(LONG position, size_t size) {
  return position < 0 || static_cast<size_t>(position) > size ? static_cast<LONG>(size) : position;
}

// An ordered list of entries in which separators take up positions too. The interface methods go
// through HostState::Enter and can be made to fail; Add does not.
class Menu final : public ComObject<IMenu> {
 public:
  explicit Menu(HostState& state) : state_(state) {}
  HRESULT STDMETHODCALLTYPE InsertCommand(EditorAtom id, LONG position, LONG, LONG, ICommandHandler* handler,
                                          LONG) override {
    if (HRESULT hr = state_.Enter("IMenu::InsertCommand", AtomText(id)); FAILED(hr)) return hr;
    if (AtomText(id).empty()) return E_INVALIDARG;
    entries_.insert(entries_.begin() + Clamp(position, entries_.size()),
                    CommandEntry(id, handler));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE InsertSeparator(LONG position) override {
    if (HRESULT hr = state_.Enter("IMenu::InsertSeparator"); FAILED(hr)) return hr;
    entries_.insert(entries_.begin() + Clamp(position, entries_.size()), BarEntry{BarEntry::kSeparator, 0, nullptr, nullptr});
    return S_OK;
  }
  // Positions count separators: in the editor's own cmd.file menu, open, save, separator, close,
  // the command cmd.file.close is at 3. A negative start searches from the beginning.
  HRESULT STDMETHODCALLTYPE FindCommand(EditorAtom id, LONG start, LONG* position) override {
    if (!position) return E_POINTER;
    *position = -1;
    if (HRESULT hr = state_.Enter("IMenu::FindCommand", AtomText(id)); FAILED(hr)) return hr;
    for (size_t i = start < 0 ? 0 : static_cast<size_t>(start); i < entries_.size(); ++i) {
      if (entries_[i].kind == BarEntry::kCommand && entries_[i].id == id) {
        *position = static_cast<LONG>(i);
        return S_OK;
      }
    }
    return S_FALSE;
  }

  // Used for the editor's own items, which therefore leave no InsertCommand entry in the call
  // record.
  void Add(EditorAtom id) { entries_.push_back(CommandEntry(id)); }
  const std::vector<BarEntry>& entries() const { return entries_; }

 private:
  HostState& state_;
  std::vector<BarEntry> entries_;
};

// Ties an id in the menu bar to its menu. GetSubMenu hands out the menu itself, not a copy, so
// what a plug-in inserts there appears in the bar.
class MenuItem final : public ComObject<IMenuItem> {
 public:
  MenuItem(EditorAtom id, ComPtr<Menu> menu) : id_(id), menu_(std::move(menu)) {}
  HRESULT STDMETHODCALLTYPE GetSubMenu(IMenu** menu) override {
    if (!menu) return E_POINTER;
    return ComPtr<IMenu>(menu_.get()).copy_to(menu);
  }
  EditorAtom id() const { return id_; }
  Menu& menu() const { return *menu_; }

 private:
  EditorAtom id_;
  ComPtr<Menu> menu_;
};

// The menu bar (its items are menus) or a ribbon group (its items are item groups).
class CommandBars final : public ComObject<ICommandBars, IRibbonGroup> {
 public:
  CommandBars(HostState& state, EditorAtom id) : state_(state), id_(id) {}

  HRESULT STDMETHODCALLTYPE GetMenu(EditorAtom id, IMenuItem** item) override {
    if (!item) return E_POINTER;
    *item = nullptr;
    if (HRESULT hr = state_.Enter("ICommandBars::GetMenu", AtomText(id)); FAILED(hr)) return hr;
    // A ribbon group has no menus, so the search finds nothing there and the answer is S_FALSE.
    for (auto& menu : menus_)
      if (menu->id() == id) return ComPtr<IMenuItem>(menu.get()).copy_to(item);
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE GetItemCount(LONG* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    // The out value is already 0 here, so a caller that ignores an injected failure reads an empty
    // bar.
    if (HRESULT hr = state_.Enter("ICommandBars::GetItemCount"); FAILED(hr)) return hr;
    *count = static_cast<LONG>(menus_.empty() ? groups_.size() : menus_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE InsertCommand(EditorAtom id, LONG position, LONG, LONG, LONG group,
                                          ICommandHandler* handler) override {
    if (HRESULT hr = state_.Enter("ICommandBars::InsertCommand", AtomText(id)); FAILED(hr)) return hr;
    if (AtomText(id).empty() || group < -1 || static_cast<size_t>(group) > groups_.size()) return E_INVALIDARG;
    // An index equal to the number of groups opens a new one at the end: with 2 groups, 0 and 1
    // pick existing ones and 2 makes a third.
    std::vector<BarEntry>& items = GroupAt(group);
    items.insert(items.begin() + Clamp(position, items.size()),
                 CommandEntry(id, handler));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddRibbonBar(EditorAtom id, LONG position, LONG, LONG, LONG,
                                         ICommandBars** bar) override {
    // The out pointer is optional; without it the new bar is still inserted.
    if (bar) *bar = nullptr;
    if (HRESULT hr = state_.Enter("ICommandBars::AddRibbonBar", AtomText(id)); FAILED(hr)) return hr;
    if (AtomText(id).empty()) return E_INVALIDARG;
    auto made = MakeCom<CommandBars>(state_, id);
    if (!made) return E_OUTOFMEMORY;
    // The nested bar gets an item group of its own, holding that single entry. The position
    // therefore counts item groups, not commands.
    groups_.insert(groups_.begin() + Clamp(position, groups_.size()),
                   {BarEntry{BarEntry::kBar, id, nullptr, ComPtr<IUnknown>(made->Identity())}});
    // The entry above already holds a reference of its own, so the one in made can pass to the
    // caller.
    if (bar) *bar = made.detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCount(LONG* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    if (HRESULT hr = state_.Enter("IRibbonGroup::GetCount"); FAILED(hr)) return hr;
    *count = static_cast<LONG>(groups_.size());
    return S_OK;
  }

  EditorAtom id() const { return id_; }
  void AddMenu(ComPtr<MenuItem> menu) { menus_.push_back(std::move(menu)); }
  // Appends a finished item group without recording a call, both for the editor's tables and for
  // groups placed by AddCommandGroup.
  void AddGroup(std::vector<BarEntry> items) { groups_.push_back(std::move(items)); }
  const std::vector<ComPtr<MenuItem>>& menus() const { return menus_; }
  const std::vector<std::vector<BarEntry>>& groups() const { return groups_; }

 private:
  // The reference points into groups_ and holds only until a group is next added, so it must be
  // used at once.
  std::vector<BarEntry>& GroupAt(LONG group) {
    if (group < 0 || static_cast<size_t>(group) == groups_.size()) {
      groups_.emplace_back();
      return groups_.back();
    }
    return groups_[static_cast<size_t>(group)];
  }

  HostState& state_;
  EditorAtom id_;
  std::vector<ComPtr<MenuItem>> menus_;
  std::vector<std::vector<BarEntry>> groups_;
};

// One ribbon tab with its groups. FindGroup gives the index that GetGroup takes; since groups are
// only appended, an index stays valid once found.
class RibbonTab final : public ComObject<IRibbonTab> {
 public:
  RibbonTab(HostState& state, EditorAtom id) : state_(state), id_(id) {}
  HRESULT STDMETHODCALLTYPE FindGroup(EditorAtom id, LONG* index) override {
    if (!index) return E_POINTER;
    *index = -1;
    if (HRESULT hr = state_.Enter("IRibbonTab::FindGroup", AtomText(id)); FAILED(hr)) return hr;
    for (size_t i = 0; i < groups_.size(); ++i)
      if (groups_[i]->id() == id) *index = static_cast<LONG>(i);
    return *index < 0 ? S_FALSE : S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetGroup(LONG index, ICommandBars** group) override {
    if (!group) return E_POINTER;
    *group = nullptr;
    if (HRESULT hr = state_.Enter("IRibbonTab::GetGroup"); FAILED(hr)) return hr;
    if (index < 0 || static_cast<size_t>(index) >= groups_.size()) return E_INVALIDARG;
    return ComPtr<ICommandBars>(groups_[static_cast<size_t>(index)].get()).copy_to(group);
  }
  EditorAtom id() const { return id_; }
  void AddGroup(ComPtr<CommandBars> group) { groups_.push_back(std::move(group)); }
  const std::vector<ComPtr<CommandBars>>& groups() const { return groups_; }

 private:
  HostState& state_;
  EditorAtom id_;
  std::vector<ComPtr<CommandBars>> groups_;
};

// Holds the tabs and also plays the main window's frame. As in RibbonTab, an index from FindTab is
// what GetTab expects, and tabs are only appended.
class Ribbon final : public ComObject<IRibbon, ICommandFrame> {
 public:
  explicit Ribbon(HostState& state) : state_(state) {}
  HRESULT STDMETHODCALLTYPE FindTab(EditorAtom id, LONG* index) override {
    if (!index) return E_POINTER;
    *index = -1;
    if (HRESULT hr = state_.Enter("IRibbon::FindTab", AtomText(id)); FAILED(hr)) return hr;
    for (size_t i = 0; i < tabs_.size(); ++i)
      if (tabs_[i]->id() == id) *index = static_cast<LONG>(i);
    return *index < 0 ? S_FALSE : S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTab(LONG index, IRibbonTab** tab) override {
    if (!tab) return E_POINTER;
    *tab = nullptr;
    if (HRESULT hr = state_.Enter("IRibbon::GetTab"); FAILED(hr)) return hr;
    if (index < 0 || static_cast<size_t>(index) >= tabs_.size()) return E_INVALIDARG;
    return ComPtr<IRibbonTab>(tabs_[static_cast<size_t>(index)].get()).copy_to(tab);
  }
  // The main window's frame is the ribbon's holder; one object serves both.
  HRESULT STDMETHODCALLTYPE GetRibbon(IRibbon** ribbon) override {
    if (!ribbon) return E_POINTER;
    *ribbon = nullptr;
    if (HRESULT hr = state_.Enter("ICommandFrame::GetRibbon"); FAILED(hr)) return hr;
    *ribbon = static_cast<IRibbon*>(this);
    // The pointer is handed out raw, so the caller's reference has to be added by hand.
    AddRef();
    return S_OK;
  }
  void AddTab(ComPtr<RibbonTab> tab) { tabs_.push_back(std::move(tab)); }
  const std::vector<ComPtr<RibbonTab>>& tabs() const { return tabs_; }

 private:
  HostState& state_;
  std::vector<ComPtr<RibbonTab>> tabs_;
};

// Where a plug-in's command group may go, by the place ids it names in its lists.
struct BarPlace {
  const char16_t* id;
  // The mode in which the place exists; AddCommandGroup passes over the place in the other mode.
  bool ribbon;
  const char16_t* bar;    // menu id, or ribbon tab id
  const char16_t* group;  // ribbon: the group (made when the tab lacks it); menu: null
  const char16_t* after;  // menu: the command it follows (null: at the end)
};
// The group rbar.convert.table is not among the editor's own tabs, so the first command group sent
// to place.ribbon.convert creates it in rtab.convert.
const BarPlace kBarPlaces[] = {
    {u"place.menu.file.import", false, u"cmd.file", nullptr, u"cmd.file.open"},
    {u"place.menu.file.convert", false, u"cmd.file", nullptr, nullptr},
    {u"place.ribbon.home.import", true, u"rtab.home", u"rbar.home.file", nullptr},
    {u"place.ribbon.convert", true, u"rtab.convert", u"rbar.convert.table", nullptr},
};

// The data of "e.mainView.customizeCmdBars". Plug-ins reach the bars either directly
// (IBarCollection) or by naming places for their command groups (ICommandBarsCustomizer).
class BarCollection final : public ComObject<IBarCollection, ICommandBarsCustomizer> {
 public:
  BarCollection(HostState& state, bool ribbonMode, ComPtr<CommandBars> menuBar, ComPtr<Ribbon> ribbon)
      : state_(state), ribbonMode_(ribbonMode), menuBar_(std::move(menuBar)), ribbon_(std::move(ribbon)) {}
  HRESULT STDMETHODCALLTYPE IsRibbonMode(VARIANT_BOOL* ribbon) override {
    if (!ribbon) return E_POINTER;
    *ribbon = VARIANT_FALSE;
    if (HRESULT hr = state_.Enter("IBarCollection::IsRibbonMode"); FAILED(hr)) return hr;
    *ribbon = ribbonMode_ ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetBar(EditorAtom id, ICommandBars** bar) override {
    if (!bar) return E_POINTER;
    *bar = nullptr;
    if (HRESULT hr = state_.Enter("IBarCollection::GetBar", AtomText(id)); FAILED(hr)) return hr;
    // In menu mode the menu bar is the one bar known by id. In ribbon mode the caller gets S_FALSE
    // and has to go through GetFrame.
    if (ribbonMode_ || id != menuBar_->id()) return S_FALSE;
    return ComPtr<ICommandBars>(menuBar_.get()).copy_to(bar);
  }
  HRESULT STDMETHODCALLTYPE GetFrame(ICommandFrame** frame) override {
    if (!frame) return E_POINTER;
    *frame = nullptr;
    if (HRESULT hr = state_.Enter("IBarCollection::GetFrame"); FAILED(hr)) return hr;
    // The counterpart of GetBar: a frame is handed out in ribbon mode only.
    if (!ribbonMode_) return S_FALSE;
    return ComPtr<ICommandFrame>(ribbon_.get()).copy_to(frame);
  }

  // The main window's bars are the ones being built.
  HRESULT STDMETHODCALLTYPE GetTarget(EditorAtom* id) override {
    if (!id) return E_POINTER;
    if (HRESULT hr = state_.Enter("ICommandBarsCustomizer::GetTarget"); FAILED(hr)) return hr;
    *id = AtomOf(u"cmdbars.main");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetFlag(SHORT* flag) override {
    if (!flag) return E_POINTER;
    if (HRESULT hr = state_.Enter("ICommandBarsCustomizer::GetFlag"); FAILED(hr)) return hr;
    *flag = ribbonMode_ ? 1 : 0;
    return S_OK;
  }
  // The group goes to the first place of the list that the bars of this mode have; a 0 in the
  // list asks for a separator before the places after it. S_FALSE when no place is known.
  // commandCount: the number of commands in the list.
  HRESULT STDMETHODCALLTYPE AddCommandGroup(const EditorAtom* commands, LONG commandCount, const EditorAtom* places,
                                            LONG placeCount, LONG, LONG) override {
    if (HRESULT hr = state_.Enter("ICommandBarsCustomizer::AddCommandGroup"); FAILED(hr)) return hr;
    if (!commands || !places || placeCount < 0 || commandCount < 1) return E_INVALIDARG;
    // Set by a 0 and kept for the places after it. In menu mode the list {place.ribbon.convert, 0,
    // place.menu.file.import} skips the first place, notes the separator and inserts at the third
    // with a separator in front.
    bool separator = false;
    for (LONG i = 0; i < placeCount; ++i) {
      if (places[i] == 0) {
        separator = true;
        continue;
      }
      const std::u16string place(AtomText(places[i]));
      for (const BarPlace& known : kBarPlaces) {
        // A list may name places for both modes; those of the other mode are passed over, and so
        // are unknown names.
        if (place != known.id || known.ribbon != ribbonMode_) continue;
        std::vector<BarEntry> entries;
        for (LONG c = 0; c < commandCount; ++c)
          if (!AtomText(commands[c]).empty()) entries.push_back(CommandEntry(commands[c]));
        // Ids without text were dropped above. If none is left the call fails here, before a
        // separator or a group has been added.
        if (entries.empty()) return E_INVALIDARG;
        // The separator matters to menus alone. On the ribbon the commands form an item group of
        // their own, which already sets them apart.
        return known.ribbon ? AddToRibbon(known, std::move(entries)) : AddToMenu(known, std::move(entries), separator);
      }
    }
    return S_FALSE;
  }

 private:
  // Inserts the group behind the command named by the place, or at the end. For
  // place.menu.file.import, cmd.file.open is at 0, so position becomes 1; a separator goes to 1
  // and two commands to 2 and 3, ahead of cmd.file.save.
  HRESULT AddToMenu(const BarPlace& place, std::vector<BarEntry> entries, bool separator) {
    for (const auto& menu : menuBar_->menus()) {
      if (menu->id() != AtomOf(place.bar)) continue;
      Menu& items = menu->menu();
      LONG position = -1;
      // FindCommand sets the position to -1 when the command is absent, and -1 then makes the
      // inserts below append.
      if (place.after && items.FindCommand(AtomOf(place.after), 0, &position) == S_OK) ++position;
      // The position moves on after an insert, which keeps the commands in the order given. When
      // appending it stays -1, and the order comes out right by itself.
      if (separator) items.InsertSeparator(position < 0 ? -1 : position++);
      for (BarEntry& e : entries) items.InsertCommand(e.id, position < 0 ? -1 : position++, 0, 0, nullptr, 0);
      return S_OK;
    }
    return S_FALSE;
  }
  HRESULT AddToRibbon(const BarPlace& place, std::vector<BarEntry> entries) {
    for (const auto& tab : ribbon_->tabs()) {
      if (tab->id() != AtomOf(place.bar)) continue;
      for (const auto& group : tab->groups()) {
        if (group->id() == AtomOf(place.group)) {
          group->AddGroup(std::move(entries));
          return S_OK;
        }
      }
      // The tab exists but lacks the group, so the group is made and appended to the tab. A later
      // call for the same place finds it above and adds another item group to it.
      auto made = MakeCom<CommandBars>(state_, AtomOf(place.group));
      if (!made) return E_OUTOFMEMORY;
      made->AddGroup(std::move(entries));
      tab->AddGroup(made);
      return S_OK;
    }
    return S_FALSE;
  }

  HostState& state_;
  bool ribbonMode_;
  ComPtr<CommandBars> menuBar_;
  ComPtr<Ribbon> ribbon_;
};

// The data of the context-menu event. It shares the menu with ShowContextMenu, so entries a
// plug-in inserts are there when the menu is described after the event.
class ContextMenuEvent final : public ComObject<IContextMenuEvent> {
 public:
  explicit ContextMenuEvent(ComPtr<Menu> menu) : menu_(std::move(menu)) {}
  HRESULT STDMETHODCALLTYPE GetMenu(IMenu** menu) override {
    if (!menu) return E_POINTER;
    return ComPtr<IMenu>(menu_.get()).copy_to(menu);
  }

 private:
  ComPtr<Menu> menu_;
};

// Stands for the window that shows one document view and holds a reference to that view.
// WindowOfView makes these objects and hands the same one out again for the same view.
class DocumentWindow final : public ComObject<IDocumentWindow> {
 public:
  DocumentWindow(HostState& state, ComPtr<IDocumentView> view) : state_(state), view_(std::move(view)) {}
  HRESULT STDMETHODCALLTYPE GetDocumentView(IDocumentView** view) override {
    if (!view) return E_POINTER;
    *view = nullptr;
    if (HRESULT hr = state_.Enter("IDocumentWindow::GetDocumentView"); FAILED(hr)) return hr;
    return view_.copy_to(view);
  }
  HRESULT STDMETHODCALLTYPE GetPagesView(IPagesView** view) override {
    if (!view) return E_POINTER;
    *view = nullptr;
    if (HRESULT hr = state_.Enter("IDocumentWindow::GetPagesView"); FAILED(hr)) return hr;
    // Passes the window's own view along, so the lookup is made for this document and not for
    // whichever is active.
    return UiActivePagesView(state_, view, view_.get());
  }
  IDocumentView* view() const { return view_.get(); }

 private:
  HostState& state_;
  ComPtr<IDocumentView> view_;
};

// The editor's own bars before any plug-in adds to them.
struct EditorMenu {
  const char16_t* id;
  std::vector<const char16_t*> commands;  // null: a separator
};
const EditorMenu kEditorMenus[] = {
    {u"cmd.file", {u"cmd.file.open", u"cmd.file.save", nullptr, u"cmd.file.close"}},
    {u"cmd.document", {u"cmd.document.insertPages", u"cmd.document.cropPages.item", u"cmd.document.rotatePages"}},
    {u"cmd.form", {u"cmd.form.addTextField", u"cmd.form.addCheckBox"}},
};
struct EditorGroup {
  const char16_t* id;
  // An inner list is one item group: commands in the same list share a pair of brackets in the
  // description, and separate lists get separate brackets.
  std::vector<std::vector<const char16_t*>> items;  // item groups
};
struct EditorTab {
  const char16_t* id;
  std::vector<EditorGroup> groups;
};
// In rbar.convert.enhancePages the two commands sit in two item groups and read
// "[cmd.document.deskew] [cmd.document.cropPages.item]", while rbar.home.file reads
// "[cmd.file.open cmd.file.save]".
const EditorTab kEditorTabs[] = {
    {u"rtab.home", {{u"rbar.home.file", {{u"cmd.file.open", u"cmd.file.save"}}}}},
    {u"rtab.convert",
     {{u"rbar.convert.ocr", {{u"cmd.OCRImage"}}},
      {u"rbar.convert.enhancePages", {{u"cmd.document.deskew"}, {u"cmd.document.cropPages.item"}}}}},
    {u"rtab.organize", {{u"rbar.organize.transformPages", {{u"cmd.document.rotatePages"}}}}},
    {u"rtab.form", {{u"rbar.form.fields", {{u"cmd.form.addTextField", u"cmd.form.addCheckBox"}}}}},
};

}  // namespace

// Everything about the bars that outlasts a single call. It is defined outside the unnamed
// namespace because HostState holds it by pointer.
struct CommandBarsState {
  bool ribbonMode = false;
  ComPtr<CommandBars> menuBar;
  ComPtr<Ribbon> ribbon;
  ComPtr<Menu> contextMenu;  // the last context menu shown
  // The entry's reference keeps the view alive, so a new view cannot appear at the same address
  // and be taken for the old one.
  std::vector<std::pair<ComPtr<IDocumentView>, ComPtr<DocumentWindow>>> windows;
};

namespace {

CommandBarsState& BarsOf(HostState& state) {
  if (!state.commandBars) state.commandBars = std::make_shared<CommandBarsState>();
  return *state.commandBars;
}

ComPtr<IDocumentView> ActiveView(HostState& state) { return state.activeView; }

// Finds the view's window by comparing pointers, or makes and remembers one. The result is null
// only when the window cannot be made.
ComPtr<DocumentWindow> WindowOfView(HostState& state, IDocumentView* view) {
  auto& windows = BarsOf(state).windows;
  for (auto& [shown, window] : windows)
    if (shown.get() == view) return window;
  auto made = MakeCom<DocumentWindow>(state, ComPtr<IDocumentView>(view));
  if (made) windows.emplace_back(ComPtr<IDocumentView>(view), made);
  return made;
}

}  // namespace

// What a click on a bar acts on when the caller names no target: the window of the active view, or
// a fresh command target when there is no active view or no window could be made for it. Null is
// possible and is passed on to the state query.
ComPtr<IUnknown> DefaultTarget(HostState& state) {
  if (ComPtr<IDocumentView> view = ActiveView(state)) {
    if (ComPtr<DocumentWindow> window = WindowOfView(state, view.get())) return ComPtr<IUnknown>(window->Identity());
  }
  ComPtr<ICommandTarget> main;
  if (SUCCEEDED(NewCommandTarget(main.put())) && main) return main.query<IUnknown>();
  return nullptr;
}

namespace {

// The entry holds the bar; only this file makes them.
const CommandBars& NestedBar(const BarEntry& entry) {
  // The entry stores the bar as IUnknown, so the cast has to start from the ICommandBars pointer
  // that query returns. The reference from query ends with this statement; the one in the entry
  // keeps the result valid.
  return *static_cast<CommandBars*>(entry.bar.query<ICommandBars>().get());
}

std::string Text(EditorAtom id) { return ToUtf8(AtomText(id)); }

// Gives "=" and the state number, for instance "=2" for a disabled command. Any result but S_OK
// gives no suffix, so a command without a state reads differently from one whose state is 0.
std::string StateSuffix(HostState& state, const BarEntry& entry, IUnknown* target, bool states) {
  if (!states) return {};
  LONG value = -1;
  if (QueryCommandState(state, entry.id, entry.handler.get(), target, &value) != S_OK) return {};
  return "=" + std::to_string(value);
}

// Declared ahead because groups and entries describe each other: a nested bar inside a group has
// groups of its own.
void DescribeEntries(HostState& state, const std::vector<BarEntry>& entries, IUnknown* target, bool states,
                     std::string& out);

void DescribeGroups(HostState& state, const std::vector<std::vector<BarEntry>>& groups, IUnknown* target, bool states,
                    std::string& out) {
  for (size_t g = 0; g < groups.size(); ++g) {
    out += g ? " [" : "[";
    DescribeEntries(state, groups[g], target, states, out);
    out += "]";
  }
}

// Writes entries separated by blanks, with "|" for a separator. The editor's own cmd.file menu
// without states reads "cmd.file.open cmd.file.save | cmd.file.close".
void DescribeEntries(HostState& state, const std::vector<BarEntry>& entries, IUnknown* target, bool states,
                     std::string& out) {
  for (size_t i = 0; i < entries.size(); ++i) {
    const BarEntry& entry = entries[i];
    if (i) out += " ";
    if (entry.kind == BarEntry::kSeparator) {
      out += "|";
    } else if (entry.kind == BarEntry::kBar) {
      // A nested bar is written as its id, a colon and its bracketed groups. It gets no state
      // suffix itself; its commands do when states are wanted.
      out += Text(entry.id) + ": ";
      DescribeGroups(state, NestedBar(entry).groups(), target, states, out);
    } else {
      out += Text(entry.id) + StateSuffix(state, entry, target, states);
    }
  }
}

// The first entry of the command in the entries or their nested bars.
const BarEntry* FindEntry(const std::vector<BarEntry>& entries, EditorAtom id) {
  // Searches in display order and goes down into a nested bar when it meets one. The result points
  // into the entry list, so it must not be kept across an insertion.
  for (const BarEntry& entry : entries) {
    if (entry.kind == BarEntry::kCommand && entry.id == id) return &entry;
    // The id of a nested bar is not compared, so a bar itself cannot be chosen as a command.
    if (entry.kind == BarEntry::kBar) {
      for (const auto& group : NestedBar(entry).groups())
        if (const BarEntry* found = FindEntry(group, id)) return found;
    }
  }
  return nullptr;
}

}  // namespace

HRESULT DocumentWindowOf(HostState& state, IUnknown* target, IDocumentWindow** window) {
  if (!window) return E_POINTER;
  *window = nullptr;
  if (!target) return S_FALSE;
  // The tests run from the most specific: a target that is already a document window is returned
  // as it is, then a view is mapped to its window, and a command target comes last.
  if (auto shown = ComPtr<IUnknown>(target).query<IDocumentWindow>()) return shown.copy_to(window);
  ComPtr<IDocumentView> view = ComPtr<IUnknown>(target).query<IDocumentView>();
  // The editor's own targets (a click on a bar) stand for the active document.
  if (!view && ComPtr<IUnknown>(target).query<ICommandTarget>()) view = ActiveView(state);
  // A target that is none of these, or a command target while no document is active, gives S_FALSE
  // and a null window.
  if (!view) return S_FALSE;
  ComPtr<DocumentWindow> made = WindowOfView(state, view.get());
  if (!made) return E_OUTOFMEMORY;
  return ComPtr<IDocumentWindow>(made.get()).copy_to(window);
}

HRESULT Host::BuildCommandBars(bool ribbonMode) {
  HostState& state = *state_;
  CommandBarsState& bars = BarsOf(state);
  // A rebuild replaces the bars and the mode, dropping earlier plug-in additions to the bars. The
  // last context menu and the document windows are kept.
  bars.ribbonMode = ribbonMode;
  // Both the menu bar and the ribbon are built whatever the mode; the mode decides which of them
  // plug-ins are given and which is described.
  bars.menuBar = MakeCom<CommandBars>(state, AtomOf(u"cmdbar.menubar"));
  bars.ribbon = MakeCom<Ribbon>(state);
  if (!bars.menuBar || !bars.ribbon) return E_OUTOFMEMORY;
  for (const EditorMenu& menu : kEditorMenus) {
    auto items = MakeCom<Menu>(state);
    auto item = items ? MakeCom<MenuItem>(AtomOf(menu.id), items) : nullptr;
    if (!item) return E_OUTOFMEMORY;
    for (const char16_t* command : menu.commands) {
      // A null in the table is a separator. It goes through InsertSeparator and so appears in the
      // call record, unlike the commands put in with Add.
      if (command) items->Add(AtomOf(command));
      else items->InsertSeparator(-1);
    }
    bars.menuBar->AddMenu(item);
  }
  for (const EditorTab& tab : kEditorTabs) {
    auto made = MakeCom<RibbonTab>(state, AtomOf(tab.id));
    if (!made) return E_OUTOFMEMORY;
    for (const EditorGroup& group : tab.groups) {
      auto bar = MakeCom<CommandBars>(state, AtomOf(group.id));
      if (!bar) return E_OUTOFMEMORY;
      for (const auto& items : group.items) {
        std::vector<BarEntry> entries;
        for (const char16_t* command : items) entries.push_back(CommandEntry(AtomOf(command)));
        bar->AddGroup(std::move(entries));
      }
      made->AddGroup(bar);
    }
    bars.ribbon->AddTab(made);
  }
  // The collection shares these bars with the state, so insertions made during the event need no
  // copying back. The event must come last, since plug-ins look up menus and tabs that have to
  // exist by then.
  auto collection = MakeCom<BarCollection>(state, ribbonMode, bars.menuBar, bars.ribbon);
  if (!collection) return E_OUTOFMEMORY;
  // The argument is the main window's frame that the bars belong to.
  return state.events->Fire(AtomOf(u"e.mainView.customizeCmdBars"), static_cast<ICommandFrame*>(bars.ribbon.get()),
                            static_cast<IBarCollection*>(collection.get()));
}

HRESULT Host::ResetSettings() {
  HostState& state = *state_;
  // The argument and the data are the application whose settings are reset.
  return state.events->Fire(AtomOf(u"e.app.resetSettings"), state.application.get(), state.application.get());
}

std::vector<std::string> Host::CommandBarLines(bool states, IUnknown* target) const {
  HostState& state = *state_;
  std::vector<std::string> lines;
  // Before BuildCommandBars has run there are no bars, and the result is empty. The second test
  // matters because a context menu or a document window can create the state without any bars.
  if (!state.commandBars || !state.commandBars->menuBar) return lines;
  CommandBarsState& bars = *state.commandBars;
  // Resolved once, so the states in all lines refer to the same target.
  ComPtr<IUnknown> chosen = target ? ComPtr<IUnknown>(target) : DefaultTarget(state);
  // Menu mode gives one line for a menu, such as "menu cmd.form: cmd.form.addTextField
  // cmd.form.addCheckBox".
  if (!bars.ribbonMode) {
    for (const auto& menu : bars.menuBar->menus()) {
      std::string line = "menu " + Text(menu->id()) + ": ";
      DescribeEntries(state, menu->menu().entries(), chosen.get(), states, line);
      lines.push_back(std::move(line));
    }
    return lines;
  }
  // Ribbon mode gives one line for a group, such as "ribbon rtab.home/rbar.home.file:
  // [cmd.file.open cmd.file.save]".
  for (const auto& tab : bars.ribbon->tabs()) {
    for (const auto& group : tab->groups()) {
      std::string line = "ribbon " + Text(tab->id()) + "/" + Text(group->id()) + ": ";
      DescribeGroups(state, group->groups(), chosen.get(), states, line);
      lines.push_back(std::move(line));
    }
  }
  return lines;
}

HRESULT Host::ShowContextMenu(const std::vector<std::u16string>& editorItems, std::vector<std::string>& lines,
                              bool states) {
  HostState& state = *state_;
  lines.clear();
  auto menu = MakeCom<Menu>(state);
  if (!menu) return E_OUTOFMEMORY;
  for (const auto& item : editorItems) {
    // An empty string in the caller's list stands for a separator.
    if (item.empty()) menu->InsertSeparator(-1);
    else menu->Add(AtomOf(item));
  }
  auto event = MakeCom<ContextMenuEvent>(menu);
  if (!event) return E_OUTOFMEMORY;
  // Remembered so that ChooseCommandBarItem can find the items later. It replaces the context menu
  // shown before.
  BarsOf(state).contextMenu = menu;
  // The argument is the source of the menu: the application whose view it belongs to.
  HRESULT hr = state.events->Fire(AtomOf(u"e.beforeShowContextMenu"), state.application.get(),
                                  static_cast<IContextMenuEvent*>(event.get()));
  // The menu is described even when the event reported a failure, so the caller sees what was
  // inserted up to then; the event's result is returned at the end.
  std::string line;
  ComPtr<IUnknown> target = DefaultTarget(state);
  DescribeEntries(state, menu->entries(), target.get(), states, line);
  lines.push_back(std::move(line));
  return hr;
}

HRESULT Host::ChooseCommandBarItem(std::u16string_view id, IUnknown* target) {
  HostState& state = *state_;
  if (!state.commandBars) return E_INVALIDARG;
  CommandBarsState& bars = *state.commandBars;
  const EditorAtom atom = AtomOf(id);
  const BarEntry* found = nullptr;
  // The last context menu is searched first and stays searchable until another one is shown. For a
  // command that is also on a bar, its entry and handler there win over those of the bar.
  if (bars.contextMenu) found = FindEntry(bars.contextMenu->entries(), atom);
  // Only the bars of the current mode are searched, so an item that exists just on the ribbon
  // cannot be chosen in menu mode. The test of found keeps the first match.
  if (!found && bars.menuBar && !bars.ribbonMode)
    for (const auto& menu : bars.menuBar->menus())
      if (!found) found = FindEntry(menu->menu().entries(), atom);
  if (!found && bars.ribbon && bars.ribbonMode)
    for (const auto& tab : bars.ribbon->tabs())
      for (const auto& group : tab->groups())
        for (const auto& items : group->groups())
          if (!found) found = FindEntry(items, atom);
  if (!found) return E_INVALIDARG;
  ComPtr<IUnknown> chosen = target ? ComPtr<IUnknown>(target) : DefaultTarget(state);
  LONG value = 0;
  // The state is asked for at the moment of choosing, with the entry's own handler and the same
  // target that is then executed, so a state described earlier plays no part.
  HRESULT hr = QueryCommandState(state, atom, found->handler.get(), chosen.get(), &value);
  if (FAILED(hr)) return hr;
  if (hr == S_FALSE) return E_NOTIMPL;  // an editor command: the stand-in does not run its own commands
  if (value == 2) return S_FALSE;       // a disabled item cannot be chosen
  return ExecuteCommandItem(state, atom, found->handler.get(), chosen.get());
}

}  // namespace vl::editor
