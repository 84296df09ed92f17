// Command lists: their separators in toolbars and menus, and registration that reuses a command.
#include "core/commands.h"

#include "core/atoms.h"
#include "core/event_sink.h"

#include "editor/host/host.h"
#include "support/hr_matchers.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

namespace {

using vl::ComPtr;
using vl::test::HrIs;

// Records what a toolbar or menu receives: command ids, and 0 for a separator.
class RecordingBar final : public vl::ComObject<IToolbar, IMenu> {
 public:
  // This is the toolbar's form. The menu's form, with one more argument, forwards here, so both
  // kinds of bar fill the same list. A position other than -1 fails the test, since a list is to
  // be appended in its own order.
  HRESULT STDMETHODCALLTYPE InsertCommand(EditorAtom id, LONG position, LONG, LONG, ICommandHandler*) override {
    EXPECT_EQ(position, -1);
    items.push_back(id);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE InsertSeparator(LONG position, LONG, LONG) override { return Separator(position); }
  HRESULT STDMETHODCALLTYPE InsertCommand(EditorAtom id, LONG position, LONG style, LONG flags,
                                          ICommandHandler* handler, LONG) override {
    return InsertCommand(id, position, style, flags, handler);
  }
  HRESULT STDMETHODCALLTYPE InsertSeparator(LONG position) override { return Separator(position); }
  HRESULT STDMETHODCALLTYPE FindCommand(EditorAtom, LONG, LONG*) override {
    ADD_FAILURE() << "unexpected FindCommand";
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE AddItem(IToolbar*, LONG, LONG, LONG) override { return Unexpected("AddItem"); }
  HRESULT STDMETHODCALLTYPE Update(LONG) override { return Unexpected("Update"); }
  HRESULT STDMETHODCALLTYPE FindItem(EditorAtom, IToolbarItem**) override { return Unexpected("FindItem"); }
  std::vector<EditorAtom> items;

 private:
  // Fails the test and also returns an error, so a call this double does not model cannot pass
  // unnoticed.
  static HRESULT Unexpected(const char* method) {
    ADD_FAILURE() << "unexpected " << method;
    return E_NOTIMPL;
  }
  HRESULT Separator(LONG position) {
    EXPECT_EQ(position, -1);
    // Zero marks a separator in the command lists as well, so the record compares directly with a
    // row's expected ids.
    items.push_back(0);
    return S_OK;
  }
};

TEST(CommandListTest, SeparatorsOnlyBetweenCommands) {
  struct Row {
    const char* name;
    std::vector<EditorAtom> ids;  // ended by -1 when given
    std::vector<EditorAtom> expected;
  };
  // A separator is kept only when a command stands right before it: {0, 11, 12} loses its first
  // entry and {11, 0, 0, 12} keeps one zero. The end is not trimmed, so {11, 0} stays as it is.
  const Row rows[] = {
      {"leading separator", {0, 11, 12, -1}, {11, 12}},
      {"two separators in a row", {11, 0, 0, 12, -1}, {11, 0, 12}},
      {"trailing separator", {11, 0, -1}, {11, 0}},
      {"stops at the first negative id", {11, -1, 12, -1}, {11}},
      {"empty list", {-1}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<fieldscout::CommandListEntry> list;
    // The calls below pass no count, so the -1 that ends every row is what keeps the reading
    // inside the vector.
    for (EditorAtom id : row.ids) list.push_back({id, 0, 0, 0, 0, 0});
    auto toolbar = vl::MakeCom<RecordingBar>();
    fieldscout::AppendCommandListToToolbar(toolbar.get(), list.data(), 0);
    EXPECT_EQ(toolbar->items, row.expected);
    // A second, empty bar, so the menu's items do not follow the toolbar's.
    auto menu = vl::MakeCom<RecordingBar>();
    fieldscout::AppendCommandListToMenu(menu.get(), list.data(), 0);
    EXPECT_EQ(menu->items, row.expected);
  }
  // Passes by returning: with no menu, the null list must not be read.
  fieldscout::AppendCommandListToMenu(nullptr, nullptr, 0);
}

// Two handlers to tell apart.
class Handler final : public vl::ComObject<ICommandHandler> {
 public:
  HRESULT STDMETHODCALLTYPE Reserved3() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved4() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetState(ICommand*, IUnknown*, IUnknown*, LONG*) override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE Reserved6() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Execute(LONG, ICommand*, IUnknown*, IUnknown*) override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE Reserved8() override { return E_NOTIMPL; }
};

TEST(CommandListTest, RegisteringAgainRebindsTheHandlerOnly) {
  vl::editor::HostConfig config;
  config.userDataFolder = vl::test::ScratchPath("command-list-test");
  vl::editor::Host host(config);
  ComPtr<IUnknown> kor;
  vl::Bstr name(u"KOR");
  ASSERT_THAT(host.application()->GetExtension(name.get(), kor.put()), HrIs(S_OK));
  auto interaction = kor.query<IInteractionServices>();
  // The bundle is filled by position. Only the application and the interaction services are given,
  // so registration must manage with the other five null.
  const fieldscout::HostInterfaces bundle = {host.application(), nullptr, nullptr, interaction.get(),
                                             nullptr,            nullptr, nullptr};
  const EditorAtom id = vl::editor::AtomOf(u"cmd.test.listed");
  const fieldscout::CommandListEntry list[] = {{id, vl::editor::AtomOf(u"vevu.cmd.addnewquad"), 0, 0, 3, 0},
                                               {-1, 0, 0, 0, 0, 0}};
  auto first = vl::MakeCom<Handler>();
  auto second = vl::MakeCom<Handler>();
  fieldscout::RegisterCommandList(bundle, list, first.get(), 0);
  // Drops the calls of the first registration, so the log below holds those of the second alone.
  host.ClearCalls();
  fieldscout::RegisterCommandList(bundle, list, first.get(), 0);
  // The command already exists under this id, so registering the same list again must not create
  // it a second time.
  for (const std::string& call : host.calls()) EXPECT_EQ(call.find("CreateCommand"), std::string::npos) << call;
  fieldscout::RegisterCommandList(bundle, list, second.get(), 0);

  ComPtr<ICommandUpdater> updater;
  ComPtr<ICommandRegistry> registry;
  ComPtr<ICommand> command;
  ComPtr<ICommandHandler> bound;
  ASSERT_THAT(interaction->GetCommandUpdater(updater.put()), HrIs(S_OK));
  ASSERT_THAT(updater->GetCommandRegistry(registry.put()), HrIs(S_OK));
  ASSERT_THAT(registry->GetCommand(id, command.put()), HrIs(S_OK));
  ASSERT_THAT(command->GetHandler(bound.put()), HrIs(S_OK));
  // The id still leads to one command, which now answers with the handler given last. Identity is
  // compared by address, as both handlers behave alike.
  EXPECT_EQ(bound.get(), static_cast<ICommandHandler*>(second.get()));
  host.ClearRegistries();
}

// A menu bar whose menus have none of the editor's items: what the plug-in inserts, and where.
class BareMenu final : public vl::ComObject<IMenu, IMenuItem> {
 public:
  // The position is kept beside the id, because where an item goes matters here as much as which
  // item it is.
  HRESULT STDMETHODCALLTYPE InsertCommand(EditorAtom id, LONG position, LONG, LONG, ICommandHandler*, LONG) override {
    inserted.emplace_back(id, position);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE InsertSeparator(LONG position) override {
    inserted.emplace_back(0, position);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE FindCommand(EditorAtom, LONG, LONG* position) override {
    *position = -1;
    // Not found is a success code with position -1, not a failure, so the caller goes on and has
    // to choose a place itself.
    return S_FALSE;
  }
  // One object plays both the menu item and its submenu, so whatever goes into the submenu lands
  // in this object's own record.
  HRESULT STDMETHODCALLTYPE GetSubMenu(IMenu** menu) override {
    *menu = static_cast<IMenu*>(this);
    // A returned interface pointer carries a reference that the caller releases. Without this,
    // that release would use up the test's own reference.
    AddRef();
    return S_OK;
  }
  std::vector<std::pair<EditorAtom, LONG>> inserted;
};

class BareMenuBar final : public vl::ComObject<IBarCollection, ICommandBars> {
 public:
  // Answering that there is no ribbon sends the customisation down the menu path, the one this
  // double supports.
  HRESULT STDMETHODCALLTYPE IsRibbonMode(VARIANT_BOOL* ribbon) override {
    *ribbon = VARIANT_FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetBar(EditorAtom, ICommandBars** bar) override {
    *bar = static_cast<ICommandBars*>(this);
    AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetFrame(ICommandFrame**) override { return Unexpected(); }
  HRESULT STDMETHODCALLTYPE GetMenu(EditorAtom id, IMenuItem** item) override {
    // Any id other than cmd.form gets the document menu. An item put into some third menu would
    // thus show up in the document record and break its exact comparison.
    BareMenu* menu = id == vl::editor::AtomOf(u"cmd.form") ? form.get() : document.get();
    *item = static_cast<IMenuItem*>(menu);
    menu->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetItemCount(LONG*) override { return Unexpected(); }
  HRESULT STDMETHODCALLTYPE InsertCommand(EditorAtom, LONG, LONG, LONG, LONG, ICommandHandler*) override {
    return Unexpected();
  }
  HRESULT STDMETHODCALLTYPE AddRibbonBar(EditorAtom, LONG, LONG, LONG, LONG, ICommandBars**) override {
    return Unexpected();
  }
  ComPtr<BareMenu> form = vl::MakeCom<BareMenu>();
  ComPtr<BareMenu> document = vl::MakeCom<BareMenu>();

 private:
  static HRESULT Unexpected() {
    ADD_FAILURE() << "unexpected call";
    return E_NOTIMPL;
  }
};

TEST(CommandListTest, WithoutTheCropItemTheDetectCommandGoesFirst) {
  vl::editor::HostConfig config;
  config.userDataFolder = vl::test::ScratchPath("command-list-bare-menus");
  vl::editor::Host host(config);
  // No plug-in is started in this test, so it registers the atoms itself before the sink works
  // with them.
  fieldscout::RegisterPluginAtoms(host.application());
  auto sink = vl::MakeCom<fieldscout::PluginEventSink>(nullptr);
  auto bars = vl::MakeCom<BareMenuBar>();
  fieldscout::CustomizeCommandBars(*sink, static_cast<IBarCollection*>(bars.get()));
  // The form menu gets a separator and then the command, both at -1. In the document menu the crop
  // item was not found, so the detect command goes to position 0, the front, with no separator.
  const std::vector<std::pair<EditorAtom, LONG>> form = {{0, -1}, {vl::editor::AtomOf(u"cmd.fieldScout"), -1}};
  const std::vector<std::pair<EditorAtom, LONG>> document = {
      {vl::editor::AtomOf(u"cmd.document.detectScannedPages"), 0}};
  EXPECT_EQ(bars->form->inserted, form);
  EXPECT_EQ(bars->document->inserted, document);
}

}  // namespace
