// The editor's command bars as a plug-in meets them while they are built, and the document window
// a command target leads to.
#include "editor/host/host.h"

#include "support/hr_matchers.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

using vl::ComPtr;
using vl::editor::AtomOf;
using vl::editor::Host;
using vl::test::HrIs;

// A listener that runs a test's code on the event's data.
class Listener final : public vl::ComObject<IEventListener> {
 public:
  // The body receives the event's data but not its argument, which OnEvent checks itself.
  explicit Listener(std::function<void(IUnknown*)> body) : body_(std::move(body)) {}
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  // S_OK is returned whatever the body finds. A failed check inside it shows up through GoogleTest
  // and not in the result of the call that fired the event.
  HRESULT STDMETHODCALLTYPE OnEvent(EditorAtom, IUnknown* argument, IUnknown* data) override {
    EXPECT_NE(argument, nullptr);
    body_(data);
    return S_OK;
  }

 private:
  std::function<void(IUnknown*)> body_;
};

class RibbonTest : public ::testing::Test {
 protected:
  // Config is static because it runs to build host_, before the fixture is fully constructed.
  RibbonTest() : host_(Config()) {}
  static vl::editor::HostConfig Config() {
    vl::editor::HostConfig config;
    config.userDataFolder = vl::test::ScratchPath("ribbon-test");
    return config;
  }
  // The subscription keeps the listener alive after the temporary from MakeCom is gone. An ASSERT
  // that fails here leaves Listen but not the test that called it, and the body does not run
  // before the event is fired.
  void Listen(const char16_t* event, std::function<void(IUnknown*)> body) {
    ComPtr<IEventServer> events;
    ASSERT_THAT(host_.application()->GetEventServer(events.put()), HrIs(S_OK));
    ASSERT_THAT(events->Subscribe(AtomOf(event), vl::MakeCom<Listener>(std::move(body)).get(), 0), HrIs(S_OK));
  }
  // A destructor body runs before the members are destroyed, so the registries are emptied while
  // host_ is still whole.
  ~RibbonTest() override { host_.ClearRegistries(); }
  Host host_;
};

// The form menu starts as addTextField, addCheckBox. Inserting at 0, then a separator at 1, then a
// command at 99 gives first, separator, addTextField, addCheckBox, last. The separator takes up a
// position, so addCheckBox is found at 3.
TEST_F(RibbonTest, MenusKeepInsertionsInOrderAndFindTheirCommands) {
  Listen(u"e.mainView.customizeCmdBars", [](IUnknown* data) {
    auto bars = ComPtr<IUnknown>(data).query<IBarCollection>();
    ASSERT_TRUE(bars);
    ComPtr<ICommandFrame> frame;
    EXPECT_THAT(bars->GetFrame(frame.put()), HrIs(S_FALSE));  // menus, no ribbon
    ComPtr<ICommandBars> menuBar;
    ASSERT_THAT(bars->GetBar(AtomOf(u"cmdbar.menubar"), menuBar.put()), HrIs(S_OK));
    ComPtr<IMenuItem> item;
    EXPECT_THAT(menuBar->GetMenu(AtomOf(u"cmd.nomenu"), item.put()), HrIs(S_FALSE));
    ASSERT_THAT(menuBar->GetMenu(AtomOf(u"cmd.form"), item.put()), HrIs(S_OK));
    ComPtr<IMenu> menu;
    ASSERT_THAT(item->GetSubMenu(menu.put()), HrIs(S_OK));
    EXPECT_THAT(menu->InsertCommand(AtomOf(u"cmd.test.first"), 0, 0, 0, nullptr, 0), HrIs(S_OK));
    EXPECT_THAT(menu->InsertSeparator(1), HrIs(S_OK));
    // Position 99 lies past the end, and the command is appended instead of being refused.
    EXPECT_THAT(menu->InsertCommand(AtomOf(u"cmd.test.last"), 99, 0, 0, nullptr, 0), HrIs(S_OK));
    LONG position = 0;
    EXPECT_THAT(menu->FindCommand(AtomOf(u"cmd.form.addCheckBox"), -1, &position), HrIs(S_OK));
    EXPECT_EQ(position, 3);
    // The search starts at position 1, behind the command at 0, so it finds nothing. That is
    // S_FALSE with position -1, not an error code, and callers must not use the position
    // unchecked.
    EXPECT_THAT(menu->FindCommand(AtomOf(u"cmd.test.first"), 1, &position), HrIs(S_FALSE));
    EXPECT_EQ(position, -1);
  });
  // The listener's body runs during this call. If the event did not fire, the expected form menu
  // below would lack the inserted commands.
  ASSERT_THAT(host_.BuildCommandBars(false), HrIs(S_OK));
  const auto lines = host_.CommandBarLines(true);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "menu cmd.file: cmd.file.open cmd.file.save | cmd.file.close");
  // Editor commands have no plug-in handler, so no state is shown.
  EXPECT_EQ(lines[2], "menu cmd.form: cmd.test.first | cmd.form.addTextField cmd.form.addCheckBox cmd.test.last");
  // The item is found in the menu, but no plug-in handles it, so choosing it ends in E_NOTIMPL.
  EXPECT_THAT(host_.ChooseCommandBarItem(u"cmd.test.last"), HrIs(E_NOTIMPL));
}

TEST_F(RibbonTest, RibbonGroupsTakeCommandsIntoItemGroupsAndNestedBars) {
  Listen(u"e.mainView.customizeCmdBars", [](IUnknown* data) {
    auto bars = ComPtr<IUnknown>(data).query<IBarCollection>();
    ComPtr<ICommandBars> menuBar;
    EXPECT_THAT(bars->GetBar(AtomOf(u"cmdbar.menubar"), menuBar.put()), HrIs(S_FALSE));  // ribbon, no menus
    ComPtr<ICommandFrame> frame;
    ComPtr<IRibbon> ribbon;
    ASSERT_THAT(bars->GetFrame(frame.put()), HrIs(S_OK));
    ASSERT_THAT(frame->GetRibbon(ribbon.put()), HrIs(S_OK));
    LONG index = 0;
    EXPECT_THAT(ribbon->FindTab(AtomOf(u"rtab.none"), &index), HrIs(S_FALSE));
    // A failed lookup overwrites index with -1, so the result must be checked before index is
    // passed to GetTab.
    EXPECT_EQ(index, -1);
    ASSERT_THAT(ribbon->FindTab(AtomOf(u"rtab.organize"), &index), HrIs(S_OK));
    ComPtr<IRibbonTab> tab;
    ASSERT_THAT(ribbon->GetTab(index, tab.put()), HrIs(S_OK));
    ASSERT_THAT(tab->FindGroup(AtomOf(u"rbar.organize.transformPages"), &index), HrIs(S_OK));
    ComPtr<ICommandBars> group;
    ASSERT_THAT(tab->GetGroup(index, group.put()), HrIs(S_OK));
    LONG count = 0;
    ASSERT_THAT(group->GetItemCount(&count), HrIs(S_OK));
    // The group starts with one item group, the one holding rotatePages. The count is also the
    // index just past the last item group, which the second insertion below relies on.
    EXPECT_EQ(count, 1);
    EXPECT_THAT(group->InsertCommand(AtomOf(u"cmd.test.joins"), -1, 0, 0, 0, nullptr), HrIs(S_OK));
    // The fifth argument selects the item group. Index 0 joins the existing one, index 1, equal to
    // the count, opens a new one, and 5 would leave a gap and is refused.
    EXPECT_THAT(group->InsertCommand(AtomOf(u"cmd.test.opens"), -1, 0, 0, count, nullptr), HrIs(S_OK));
    EXPECT_THAT(group->InsertCommand(AtomOf(u"cmd.test.beyond"), -1, 0, 0, 5, nullptr), HrIs(E_INVALIDARG));
    ComPtr<ICommandBars> nested;
    // The nested bar is added after the commands, yet it comes first in the expected line. What is
    // inserted through nested lands inside that bar and not in the surrounding group.
    ASSERT_THAT(group->AddRibbonBar(AtomOf(u"rbar.test.nested"), 0, 2, 1, 0, nested.put()), HrIs(S_OK));
    EXPECT_THAT(nested->InsertCommand(AtomOf(u"cmd.test.inside"), -1, 0, 0, 0, nullptr), HrIs(S_OK));
  });
  ASSERT_THAT(host_.BuildCommandBars(true), HrIs(S_OK));
  const auto lines = host_.CommandBarLines(false);
  // The whole line is compared, so it also proves that the refused cmd.test.beyond left no trace.
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "ribbon rtab.organize/rbar.organize.transformPages: [rbar.test.nested: [cmd.test.inside]] "
                      "[cmd.document.rotatePages cmd.test.joins] [cmd.test.opens]"),
            lines.end());
}

TEST_F(RibbonTest, CommandTargetsLeadToTheirDocumentWindow) {
  ComPtr<IDocumentWindow> window;
  EXPECT_THAT(host_.application()->GetDocumentWindow(nullptr, -1, window.put()), HrIs(S_FALSE));
  ComPtr<IPdfDocument> doc;
  ASSERT_THAT(host_.application()->NewDocument(0, doc.put()), HrIs(S_OK));
  // A new document has no window until a view is opened on it. The answer is S_FALSE, as for a
  // null target, so SUCCEEDED alone does not promise a window.
  EXPECT_THAT(host_.application()->GetDocumentWindow(doc.get(), -1, window.put()), HrIs(S_FALSE));
  ComPtr<IDocumentView> view = host_.OpenView(doc.get());
  ASSERT_THAT(host_.application()->GetDocumentWindow(view.get(), -1, window.put()), HrIs(S_OK));
  ComPtr<IDocumentView> shown;
  ASSERT_THAT(window->GetDocumentView(shown.put()), HrIs(S_OK));
  EXPECT_EQ(shown.get(), view.get());
  ComPtr<IDocumentWindow> again;
  // A window is accepted as a target too and leads to itself, so callers need not know which kind
  // of object they hold.
  ASSERT_THAT(host_.application()->GetDocumentWindow(window.get(), -1, again.put()), HrIs(S_OK));
  EXPECT_EQ(again.get(), window.get());
}

// A window's pages view belongs to the window's view; the editor's active pages view to the view
// the user works in, and to none before a document is shown.
TEST_F(RibbonTest, PagesViewsLeadToTheirDocumentView) {
  // This object is fetched once, before any document exists, and asked again at the end. It must
  // look up the current view on each call instead of remembering the one from when it was fetched.
  ComPtr<IPagesView> active;
  ComPtr<IDocumentView> shown;
  ASSERT_THAT(host_.application()->GetActivePagesView(active.put()), HrIs(S_OK));
  EXPECT_THAT(active->GetDocumentView(shown.put()), HrIs(S_FALSE));
  EXPECT_FALSE(shown);

  ComPtr<IPdfDocument> first, second;
  ASSERT_THAT(host_.application()->NewDocument(0, first.put()), HrIs(S_OK));
  ASSERT_THAT(host_.application()->NewDocument(0, second.put()), HrIs(S_OK));
  ComPtr<IDocumentView> firstView = host_.OpenView(first.get());
  ComPtr<IDocumentWindow> firstWindow;
  ASSERT_THAT(host_.application()->GetDocumentWindow(firstView.get(), -1, firstWindow.put()), HrIs(S_OK));
  // Opening the second view makes it the active one. The first window's pages view must still lead
  // to firstView, while the active pages view now leads to secondView.
  ComPtr<IDocumentView> secondView = host_.OpenView(second.get());

  ComPtr<IPagesView> pages;
  ASSERT_THAT(firstWindow->GetPagesView(pages.put()), HrIs(S_OK));
  ASSERT_THAT(pages->GetDocumentView(shown.put()), HrIs(S_OK));
  EXPECT_EQ(shown.get(), firstView.get());
  ASSERT_THAT(active->GetDocumentView(shown.put()), HrIs(S_OK));
  EXPECT_EQ(shown.get(), secondView.get());
}

}  // namespace
