// FieldScout's commands: created in the editor's command registry with the event sink as handler,
// command lists for toolbars and menus, and the commands' places in the editor's bars.
#include "core/commands.h"

#include "core/atoms.h"
#include "core/event_sink.h"
#include "core/page_edges_tool.h"
#include "core/pixelsift_binding.h"
#include "core/plugin.h"
#include "core/text_formatter.h"
#include "core/utilities.h"
#include "edges/page_edges_view.h"
#include "edges/apply_edges_operation.h"
#include "edges/detect_scanned_pages_operation.h"
#include "edges/page_quad_store.h"
#include "formfinder/identify_command.h"
#include "logos/logo_add.h"

#include <string>
#include <vector>

namespace fieldscout {
namespace {

// Connects FieldScout's commands to the editor and carries out those that work on page quads and
// logos. Registration resolves strings to atoms, creates the commands and binds the sink's
// handler; the bar functions then place commands by the same atoms, so the plug-in atoms must be
// registered first. The Run functions take the view a command applies to and act through the
// plug-in's page-edges tool or through an operation the editor executes. Quads live in a store per
// document, and the tool's view is reloaded after the store changes.
struct CommandEntry {
  const char16_t* id;
  const char16_t* category;  // null: none
  const char16_t* icon;
  const char16_t* title;
  const char16_t* tip;
};

// Id, icon, title and tip are looked up with PluginAtom, so a new row needs these strings in
// kPluginIdTexts as well; a string absent there gives atom 0. The category is passed on as text
// and needs no atom.
constexpr CommandEntry kPluginCommands[] = {
    {u"cmd.apply.marked.edges", nullptr, u"cmd.apply.marked.edges", u"vevu.cmd.apply.marked.edges",
     u"vevu.cmd.apply.marked.edges.tip"},
    {u"cmd.remove.marked.edges", nullptr, u"cmd.remove.marked.edges", u"vevu.cmd.remove.marked.edges",
     u"vevu.cmd.remove.marked.edges.tip"},
    {u"cmd.document.detectScannedPages", u"cmdCtg.document", u"cmd.document.detectScannedPages",
     u"vevu.cmd.document.detectScannedPages", u"vevu.cmd.document.detectScannedPages.tip"},
    {u"cmd.fieldScout", u"cmdCtg.form", u"cmd.acc.identify.form", u"vevu.cmd.fieldScout", u"vevu.cmd.fieldScout.tip"},
    {u"cmd.fieldScoutRgn", u"cmdCtg.form", u"cmd.acc.identify.form", u"vevu.cmd.fieldScoutRgn",
     u"vevu.cmd.fieldScoutRgn.tip"},
    {u"cmd.addLogoToDB", u"cmdCtg.document", u"cmd.selectImageItems", u"vevu.cmd.addLogoToDB",
     u"vevu.cmd.addLogoToDB.tip"},
    {u"cmd.manageLogoDB", u"cmdCtg.document", u"cmd.selectImageItems", u"vevu.cmd.manageLogoDB",
     u"vevu.cmd.manageLogoDB.tip"},
};

// id, title, icon of the quad commands.
constexpr const char16_t* kQuadCommands[][3] = {
    {u"cmd.addnewquad", u"vevu.cmd.addnewquad", u"cmd.addnewquad"},
    {u"cmd.delete.selected.quad", u"vevu.cmd.delete.selected.quad", u"cmd.delete.selected.quad"},
    {u"cmd.reset.selected.quad", u"vevu.cmd.reset.selected.quad", u"cmd.reset.selected.quad"},
    {u"cmd.apply.allquads", u"vevu.cmd.apply.allquads", u"cmd.apply.marked.edges"},
    {u"cmd.delete.allquads", u"vevu.cmd.delete.allquads", u"cmd.remove.marked.edges"},
};

// The command registry through the interaction extension; null when any link is missing.
vl::ComPtr<ICommandRegistry> RegistryOf(const HostInterfaces& host) {
  vl::ComPtr<ICommandUpdater> updater;
  vl::ComPtr<ICommandRegistry> registry;
  // The application is tested too, although it is not used here: callers go on to fetch captions
  // from it once they have a registry.
  if (!host.application || !host.interaction) return nullptr;
  Check<IInteractionServices>(host.interaction->GetCommandUpdater(updater.put()));
  if (!updater) return nullptr;
  Check<ICommandUpdater>(updater->GetCommandRegistry(registry.put()));
  return registry;
}

// COM guarantees one IUnknown pointer per object, while its other interface pointers may differ.
// Two handlers are therefore compared through this pointer and not directly.
vl::ComPtr<IUnknown> IdentityOf(IUnknown* object) {
  vl::ComPtr<IUnknown> identity;
  if (object) object->QueryInterface(IID_PPV_ARGS(identity.put()));
  return identity;
}

// The entries up to the first negative id.
template <class Visit>
void ForEachEntry(const CommandListEntry* list, Visit visit) {
  if (!list) return;
  // An id of 0 is passed on to visit, since it marks a separator. A list without a negative id at
  // its end would be read past its last entry.
  for (const CommandListEntry* entry = list; entry->id >= 0; ++entry) visit(*entry);
}

// Null when the bar has no such item or the item has no submenu; callers then leave that menu
// alone.
vl::ComPtr<IMenu> MenuOf(ICommandBars* bar, const char16_t* id) {
  vl::ComPtr<IMenuItem> item;
  vl::ComPtr<IMenu> menu;
  Check<ICommandBars>(bar->GetMenu(PluginAtom(id), item.put()));
  if (item) Check<IMenuItem>(item->GetSubMenu(menu.put()));
  return menu;
}

// The ribbon group of a tab, or null when the tab or the group is missing.
vl::ComPtr<ICommandBars> RibbonGroupOf(IRibbon* ribbon, const char16_t* tabId, const char16_t* groupId) {
  LONG index = -1;
  Check<IRibbon>(ribbon->FindTab(PluginAtom(tabId), &index));
  if (index < 0) return nullptr;
  vl::ComPtr<IRibbonTab> tab;
  Check<IRibbon>(ribbon->GetTab(index, tab.put()));
  if (!tab) return nullptr;
  // Reset so that the tab's index cannot pass for a group's: with the tab at 3 and no such group,
  // a leftover 3 would fetch an unrelated group.
  index = -1;
  Check<IRibbonTab>(tab->FindGroup(PluginAtom(groupId), &index));
  if (index < 0) return nullptr;
  vl::ComPtr<ICommandBars> group;
  Check<IRibbonTab>(tab->GetGroup(index, group.put()));
  return group;
}

// Follows the target to its window, view and document, and gives up with null at the first missing
// link. The view is returned when CheckPermission answers exactly 1 for the given action and kind
// and the document is not refused, so callers need no permission check of their own.
vl::ComPtr<IDocumentView> EditableView(PluginEventSink& sink, IUnknown* target, LONG action, LONG kind) {
  FieldScoutPlugin* plugin = sink.plugin();
  if (!plugin || !plugin->application()) return nullptr;
  vl::ComPtr<IDocumentWindow> window;
  Check<IHostApplication>(plugin->application()->GetDocumentWindow(target, -1, window.put()));
  if (!window) return nullptr;
  vl::ComPtr<IDocumentView> view;
  Check<IDocumentWindow>(window->GetDocumentView(view.put()));
  if (!view) return nullptr;
  vl::ComPtr<IPdfDocument> document;
  Check<IDocumentView>(view->GetDocument(document.put()));
  if (!document || document->CheckPermission(action, kind, 0) != 1 || IsDocumentRefused(document.get()))
    return nullptr;
  return view;
}

}  // namespace

HostInterfaces HostInterfacesOf(const FieldScoutPlugin& plugin) {
  // The values are matched by position, so this order must follow the fields of HostInterfaces.
  return {plugin.application(), plugin.pdfCore(),  plugin.pdfNames(), plugin.interaction(),
          plugin.utilities(),   plugin.storage(), plugin.imaging()};
}

// Built on each call because the atoms are known only after registration. Before that PluginAtom
// returns 0, and an id of 0 would make every quad command read as a separator. The five rows give
// six entries, the last being the end mark with id -1.
std::vector<CommandListEntry> QuadCommandList() {
  std::vector<CommandListEntry> list;
  for (const auto& quad : kQuadCommands)
    list.push_back({PluginAtom(quad[0]), PluginAtom(quad[1]), 0, PluginAtom(quad[2]), 0, 0});
  list.push_back({-1, 0, 0, 0, 0, 0});
  return list;
}

// Creates the table's commands without looking for existing ones, then passes the quad commands to
// RegisterCommandList, which does look. Without an event sink the handler is null: the table's
// commands are still created, but the quad commands are skipped.
void RegisterPluginCommands(FieldScoutPlugin& plugin) {
  const HostInterfaces host = HostInterfacesOf(plugin);
  vl::ComPtr<ICommandRegistry> registry = RegistryOf(host);
  if (!registry) return;
  ICommandHandler* handler = plugin.eventSink() ? plugin.eventSink()->handler() : nullptr;
  for (const CommandEntry& entry : kPluginCommands) {
    vl::ComPtr<ICommand> command;
    Check<ICommandRegistry>(registry->CreateCommand(PluginAtom(entry.id), 0, handler, command.put()));
    // One command that could not be created does not keep the remaining rows from being
    // registered.
    if (!command) continue;
    if (entry.category) command->SetCategory(entry.category);
    vl::ComPtr<IIcon> icon;
    host.interaction->GetIcon(PluginAtom(entry.icon), icon.put());
    command->SetIcon(icon.get());
    vl::Bstr title, tip;
    Check<IHostApplication>(host.application->GetAtomText(PluginAtom(entry.title), title.put()));
    command->SetCaption(title.get());
    Check<IHostApplication>(host.application->GetAtomText(PluginAtom(entry.tip), tip.put()));
    command->SetTooltip(tip.get());
  }
  const std::vector<CommandListEntry> quads = QuadCommandList();
  RegisterCommandList(host, quads.data(), handler, 0);
}

// Creates a command, or takes over an existing one with the same id, whose caption, tooltip, style
// and icon then stay as they are. An id of 0 or a null handler is ignored.
void RegisterCommand(const HostInterfaces& host, const CommandListEntry& entry, ICommandHandler* handler,
                     LONG flags) {
  if (!entry.id || !handler) return;
  vl::ComPtr<ICommandRegistry> registry = RegistryOf(host);
  if (!registry) return;
  vl::ComPtr<ICommand> command;
  Check<ICommandRegistry>(registry->GetCommand(entry.id, command.put()));
  if (command) {
    // Registering again only rebinds the handler.
    vl::ComPtr<ICommandHandler> bound;
    Check<ICommand>(command->GetHandler(bound.put()));
    // The handler is set again just when it belongs to another object, so repeated registration
    // with the same sink changes nothing.
    if (IdentityOf(bound.get()).get() != IdentityOf(handler).get()) Check<ICommand>(command->SetHandler(handler));
    return;
  }
  Check<ICommandRegistry>(registry->CreateCommand(entry.id, flags, handler, command.put()));
  if (!command) return;
  vl::Bstr title;
  // Without a title the text of the id itself becomes the caption.
  Check<IHostApplication>(host.application->GetText(entry.title ? entry.title : entry.id, title.put()));
  command->SetCaption(title.get());
  if (entry.tip) {
    vl::Bstr tip;
    Check<IHostApplication>(host.application->GetText(entry.tip, tip.put()));
    command->SetTooltip(tip.get());
  }
  command->SetStyle(entry.style);
  vl::ComPtr<IIcon> icon;
  // With no icon atom the pointer stays null, and SetIcon is still called with it.
  if (entry.icon) Check<IInteractionServices>(host.interaction->GetIcon(entry.icon, icon.put()));
  command->SetIcon(icon.get());
}

void RegisterCommandList(const HostInterfaces& host, const CommandListEntry* list, ICommandHandler* handler,
                         LONG flags) {
  if (!handler) return;
  ForEachEntry(list, [&](const CommandListEntry& entry) {
    if (entry.id) RegisterCommand(host, entry, handler, flags);
  });
}

// Asks the registry to refresh the state of each listed command, passing over separators. The
// registry is looked up per entry, and an entry is skipped silently when it cannot be reached.
void UpdateCommandList(const HostInterfaces& host, const CommandListEntry* list, IUnknown*) {
  ForEachEntry(list, [&](const CommandListEntry& entry) {
    if (!entry.id) return;
    if (vl::ComPtr<ICommandRegistry> registry = RegistryOf(host))
      Check<ICommandRegistry>(registry->UpdateCommandState(entry.id));
  });
}

void AppendCommandListToToolbar(IToolbar* toolbar, const CommandListEntry* list, LONG) {
  if (!toolbar) return;
  // Drops separators at the start and repeated ones: ids 0, 7, 0, 0, 9 give command 7, one
  // separator, command 9. A separator after the last command is kept, so a list appended next
  // starts in a group of its own.
  bool commandSinceSeparator = false;
  ForEachEntry(list, [&](const CommandListEntry& entry) {
    if (entry.id) {
      Check<IToolbar>(toolbar->InsertCommand(entry.id, -1, 0, 0, nullptr));
      commandSinceSeparator = true;
    } else if (commandSinceSeparator) {
      Check<IToolbar>(toolbar->InsertSeparator(-1, 0, 0));
      commandSinceSeparator = false;
    }
  });
}

void AppendCommandListToMenu(IMenu* menu, const CommandListEntry* list, LONG) {
  if (!menu) return;
  // Same separator rule as for toolbars.
  bool commandSinceSeparator = false;
  ForEachEntry(list, [&](const CommandListEntry& entry) {
    if (entry.id) {
      Check<IMenu>(menu->InsertCommand(entry.id, -1, 0, 0, nullptr, 0));
      commandSinceSeparator = true;
    } else if (commandSinceSeparator) {
      Check<IMenu>(menu->InsertSeparator(-1));
      commandSinceSeparator = false;
    }
  });
}

// Takes one of two paths: in ribbon mode the commands go into ribbon groups and the menus are left
// untouched, otherwise into the form and document menus. Data that is no bar collection is
// ignored.
void CustomizeCommandBars(PluginEventSink& sink, IUnknown* data) {
  auto collection = vl::ComPtr<IUnknown>(data).query<IBarCollection>();
  if (!collection) return;
  VARIANT_BOOL ribbon = VARIANT_FALSE;
  Check<IBarCollection>(collection->IsRibbonMode(&ribbon));
  if (ribbon) {
    CustomizeRibbon(collection.get());
    return;
  }
  vl::ComPtr<ICommandBars> menuBar;
  Check<IBarCollection>(collection->GetBar(PluginAtom(u"cmdbar.menubar"), menuBar.put()));
  if (!menuBar) return;
  if (vl::ComPtr<IMenu> form = MenuOf(menuBar.get(), u"cmd.form")) {
    Check<IMenu>(form->InsertSeparator(-1));
    Check<IMenu>(form->InsertCommand(PluginAtom(u"cmd.fieldScout"), -1, 0, 0, sink.handler(), 0));
  }
  if (vl::ComPtr<IMenu> document = MenuOf(menuBar.get(), u"cmd.document")) {
    // Stays -1 when the crop command is not found, and the new command then goes to position 0.
    // With crop at 4 it goes to 5, right after it.
    LONG crop = -1;
    Check<IMenu>(document->FindCommand(PluginAtom(u"cmd.document.cropPages.item"), -1, &crop));
    Check<IMenu>(document->InsertCommand(PluginAtom(u"cmd.document.detectScannedPages"), crop + 1, 0, 0, nullptr, 0));
  }
}

// The two groups are handled independently, so a missing convert tab does not keep the form tab
// from getting its command.
void CustomizeRibbon(IBarCollection* collection) {
  vl::ComPtr<ICommandFrame> frame;
  Check<IBarCollection>(collection->GetFrame(frame.put()));
  if (!frame) return;
  vl::ComPtr<IRibbon> ribbon;
  Check<ICommandFrame>(frame->GetRibbon(ribbon.put()));
  if (!ribbon) return;
  if (vl::ComPtr<ICommandBars> enhance = RibbonGroupOf(ribbon.get(), u"rtab.convert", u"rbar.convert.enhancePages")) {
    LONG count = 0;
    Check<ICommandBars>(enhance->GetItemCount(&count));
    // Joins the group's last item group.
    Check<ICommandBars>(
        enhance->InsertCommand(PluginAtom(u"cmd.document.detectScannedPages"), -1, 0, 0, count - 1, nullptr));
  }
  if (vl::ComPtr<ICommandBars> fields = RibbonGroupOf(ribbon.get(), u"rtab.form", u"rbar.form.fields")) {
    vl::ComPtr<ICommandBars> bar;
    Check<ICommandBars>(fields->AddRibbonBar(PluginAtom(u"rbar.fieldScout"), -1, 2, 1, 0, bar.put()));
    auto group = bar.query<IRibbonGroup>();
    if (!group) return;
    LONG count = 0;
    Check<IRibbonGroup>(group->GetCount(&count));
    // The count is one past the last existing group index, so this command does not join an
    // existing group as the one above does.
    Check<ICommandBars>(bar->InsertCommand(PluginAtom(u"cmd.fieldScout"), -1, 0, 0, count, nullptr));
  }
}

namespace {

// The page-edges tool when it is the view's active tool, else null.
PageEdgesTool* ActivePageEdgesTool(FieldScoutPlugin& plugin, IDocumentView* view) {
  PageEdgesTool* tool = plugin.pageEdgesTool();
  return tool && tool->IsActiveIn(view) ? tool : nullptr;
}

}  // namespace

// S_FALSE from here and from the delete and reset commands can mean that the page-edges tool is
// not active in the view, in which case nothing was touched. Otherwise the tool's own result is
// passed on.
HRESULT RunAddQuadCommand(FieldScoutPlugin& plugin, IDocumentView* view) {
  if (!view) return E_INVALIDARG;
  PageEdgesTool* tool = ActivePageEdgesTool(plugin, view);
  return tool ? tool->AddQuadToCurrentPage(view) : S_FALSE;
}

HRESULT RunDeleteQuadCommand(FieldScoutPlugin& plugin, IDocumentView* view) {
  if (!view) return E_INVALIDARG;
  PageEdgesTool* tool = ActivePageEdgesTool(plugin, view);
  return tool ? tool->DeleteSelectedQuad(view) : S_FALSE;
}

HRESULT RunResetQuadCommand(FieldScoutPlugin& plugin, IDocumentView* view) {
  if (!view) return E_INVALIDARG;
  PageEdgesTool* tool = ActivePageEdgesTool(plugin, view);
  return tool ? tool->ResetSelectedQuad(view) : S_FALSE;
}

HRESULT RunDeleteAllQuadsCommand(FieldScoutPlugin& plugin, IDocumentView* view) {
  if (!view) return E_INVALIDARG;
  if (PageEdgesTool* tool = ActivePageEdgesTool(plugin, view)) {
    // The store goes first, because the reload and the info bar after it have to work from the
    // document's state without quads.
    RemoveDocumentQuadStore(&plugin, view);
    tool->ReloadViewQuads(view);
    UpdatePageEdgesInfoBar(&plugin, view, true);
  }
  return S_FALSE;
}

// The two numbers are the action and kind that EditableView hands to CheckPermission; forms use a
// different pair, so a document may allow one feature and refuse the other.
vl::ComPtr<IDocumentView> GetViewForPageEdges(PluginEventSink& sink, IUnknown* target) {
  return EditableView(sink, target, 1, 4);
}

vl::ComPtr<IDocumentView> GetViewForForms(PluginEventSink& sink, IUnknown* target) {
  return EditableView(sink, target, 7, 2);
}

}  // namespace fieldscout

// --- page-edge commands ---

namespace fieldscout {
namespace {

// The settings' "OParamsDict.DetectEdges", fetched afresh: a settings reload replaces the tree.
vl::ComPtr<IValueNode> DetectEdgesSettings(FieldScoutPlugin& plugin) {
  // Returns a null node when the plug-in has no settings or a child cannot be had, so callers test
  // the result before copying.
  vl::ComPtr<IValueNode> dictionary, node;
  IValueNode* settings = plugin.settingsRoot();
  if (!settings) return node;
  if (SUCCEEDED(settings->GetOrAddChild(u"OParamsDict", dictionary.put())) && dictionary)
    dictionary->GetOrAddChild(u"DetectEdges", node.put());
  return node;
}

// Walks from the operation's parameter tree to a child of its root and returns null at the first
// step that fails. Callers set Input or Options through it before the operation is executed.
vl::ComPtr<IValueNode> ParamsChild(IOperation* operation, LPCWSTR key) {
  vl::ComPtr<IValueTree> tree;
  vl::ComPtr<IValueNode> root, child;
  if (SUCCEEDED(operation->GetParams(tree.put())) && tree && SUCCEEDED(tree->GetRoot(root.put())) && root)
    root->GetOrAddChild(key, child.put());
  return child;
}

// The operation's IOperation; an error other than E_NOINTERFACE is raised.
vl::ComPtr<IOperation> OperationInterface(IUnknown* made) {
  vl::ComPtr<IOperation> operation;
  if (made) {
    // A missing interface is answered with null, which callers treat as having no operation to
    // run.
    const HRESULT q = made->QueryInterface(IID_PPV_ARGS(operation.put()));
    if (FAILED(q) && q != E_NOINTERFACE) throw vl::HResultError(q);
  }
  return operation;
}

template <class Operation>
vl::ComPtr<IOperation> NewOperation(FieldScoutPlugin& plugin, IHostApplication* app) {
  // The local reference ends with this function; the interface returned holds its own, which keeps
  // the operation alive.
  auto made = vl::MakeCom<Operation>(&plugin, app);
  return OperationInterface(made.get());
}

// After a run that did not finish: the quads of the pages it changed, or found nothing to change
// on, are dropped, so that another run neither warps a straightened page again nor repeats work;
// the failed and the unreached pages keep theirs. False when no live quad is left.
bool KeepUnfinishedQuads(IPdfDocument* document, const std::vector<AppliedPage>& pages) {
  vl::ComPtr<PageQuadStore> store;
  GetDocumentQuadStore(document, store);
  if (!store) return false;
  vl::ComPtr<IPageList> list;
  Check<IPdfDocument>(document->GetPages(list.put()));
  for (const AppliedPage& page : pages) {
    // A page with replaced content loses its quad even when its result is a failure, since its
    // quad described the old content. A page with a failed result and no replacement is skipped
    // here and keeps its quad.
    if (!page.replaced && page.result != S_FALSE) continue;
    vl::ComPtr<IPdfPage> done;
    if (SUCCEEDED(list->GetPage(page.index, done.put())) && done) store->ErasePageQuad(done.get());
  }
  // Entries can outlast their pages, so a store that is not empty may still have nothing left to
  // retry.
  for (const auto& [key, entry] : store->entries())
    if (IsLivePage(entry.page.get())) return true;
  return false;
}

// The editor's text of a failed page's step, with the page number and the step's details.
std::u16string FailedPageText(IHostApplication* app, const AppliedPage& page) {
  struct Reason {
    const char* step;
    const char16_t* text;
  };
  static constexpr Reason kReasons[] = {
      {"content", u"vevu.applyedges.err.content"},     {"walk", u"vevu.applyedges.err.content"},
      {"too large", u"vevu.applyedges.err.toolarge"},  {"render", u"vevu.applyedges.err.render"},
      {"image", u"vevu.applyedges.err.memory"},        {"bitmap", u"vevu.applyedges.err.memory"},
      {"rectified size", u"vevu.applyedges.err.edges"}, {"warp", u"vevu.applyedges.err.edges"},
      {"image object", u"vevu.applyedges.err.picture"}, {"replace content", u"vevu.applyedges.err.replace"},
      {"crop", u"vevu.applyedges.err.crop"},
  };
  // Stands for steps that are not in the table. Several steps share a text, such as content and
  // walk.
  const char16_t* id = u"vevu.applyedges.err.other";
  for (const Reason& reason : kReasons)
    if (page.step == reason.step) id = reason.text;
  vl::Bstr pattern;
  // Without a pattern the result is empty, and ReportFailedPages leaves the page out.
  if (FAILED(app->GetTextByKey(id, pattern.put())) || !pattern) return {};
  auto number = [](long long value) {
    std::u16string text;
    // std::to_string yields plain ASCII digits and a sign, so widening each char gives the right
    // UTF-16 text.
    for (char c : std::to_string(value)) text.push_back(static_cast<char16_t>(c));
    return text;
  };
  NumberedTextFormatter formatter = NumberedTextFormatter::create(pattern.view());
  // Argument 1 counts pages from 1: index 0 is shown as page 1. The translated patterns refer to
  // these numbers, so the numbering must stay fixed.
  formatter.AddArgument(1, number(page.index + 1));
  formatter.AddArgument(2, number(page.dpi));
  formatter.AddArgument(3, number(page.renderWidth));
  formatter.AddArgument(4, number(page.renderHeight));
  formatter.Render();
  return formatter.text();
}

// Each failed page into the message log and, unless the editor is quiet, one message box naming
// them all.
void ReportFailedPages(FieldScoutPlugin& plugin, const std::vector<AppliedPage>& pages) {
  IHostApplication* app = plugin.application();
  std::u16string all;
  vl::ComPtr<IMessageLog> log;
  if (IUtilityServices* utilities = plugin.utilities()) utilities->GetMessageLog(log.put());
  for (const AppliedPage& page : pages) {
    // Succeeded pages, including those with S_FALSE, are not reported.
    if (!FAILED(page.result)) continue;
    const std::u16string text = FailedPageText(app, page);
    if (text.empty()) continue;
    if (log) log->AddMessage(1, text.c_str(), 0, 0);
    // Two failed pages give two lines with one line break between them and none at the end.
    all += (all.empty() ? u"" : u"\n") + text;
  }
  // Any of the low four flag bits suppresses the box; the log entries above have been written by
  // then.
  if (all.empty() || (app->GetQuietFlags() & 0xF)) return;
  app->MessageBox(all.c_str(), nullptr, 0, 0, 0x401, nullptr);  // a failing box changes nothing
}

// A run that failed because PixelSift cannot be loaded says so, as taking a photo does.
}  // namespace

// Runs the detection with the stored options, saves the options back, then makes the page-edges
// tool active and shows the quads. A failure returns before the save and before the tool is
// switched.
HRESULT RunDetectScannedPagesCommand(FieldScoutPlugin& plugin, IDocumentView* view) {
  PageEdgesTool* tool = plugin.pageEdgesTool();
  if (!tool) return S_FALSE;
  if (!view) return E_INVALIDARG;
  IHostApplication* app = plugin.application();
  if (!app) return E_FAIL;
  tool->ClearViewQuadSelection(view, false);
  vl::ComPtr<IPdfDocument> document;
  view->GetDocument(document.put());
  vl::ComPtr<IOperation> operation = NewOperation<DetectScannedPagesOperation>(plugin, app);
  if (document && operation) {
    if (vl::ComPtr<IValueNode> input = ParamsChild(operation.get(), u"Input")) input->SetObject(document.get());
    vl::ComPtr<IValueNode> options = ParamsChild(operation.get(), u"Options");
    // Stored options are copied in before the dialog opens, so that it starts from the last saved
    // values.
    if (vl::ComPtr<IValueNode> stored = DetectEdgesSettings(plugin); stored && options) options->CopyFrom(stored.get());
    vl::ComPtr<IPageList> pages;
    LONG count = 0;
    Check<IPdfDocument>(document->GetPages(pages.put()));
    if (pages) Check<IPageList>(pages->GetCount(&count));
    HRESULT hr = S_OK;
    // A document with one page goes straight to the run without the settings dialog.
    if (count > 1) {
      vl::ComPtr<IWindow> owner;
      app->GetMainWindow(owner.put());
      hr = operation->ShowSettings(owner.get(), 0);
    }
    // A success code other than S_OK from the dialog, such as S_FALSE, skips the run, but the
    // steps after it still take place.
    if (hr == S_OK) hr = app->ExecuteOperation(operation.get(), 0);
    if (FAILED(hr)) {
      ReportPixelSiftLoadError(plugin, hr);
      return hr;
    }
    // Fetched again: the dialog or the run may have let a settings reload happen.
    if (vl::ComPtr<IValueNode> stored = DetectEdgesSettings(plugin); stored && options) stored->CopyFrom(options.get());
  }
  if (!tool->IsActiveIn(view)) Check<IDocumentView>(view->SetActiveTool(static_cast<IEditorTool*>(tool)));
  // Reloaded after the tool is active, and before the redraw, so that the pages view is drawn with
  // the new quads.
  tool->ReloadViewQuads(view);
  vl::ComPtr<IDocumentWindow> window;
  Check<IDocumentView>(view->GetWindow(window.put()));
  vl::ComPtr<IPagesView> pagesView;
  if (window) Check<IDocumentWindow>(window->GetPagesView(pagesView.put()));
  if (pagesView) Check<IPagesView>(pagesView->Redraw());
  UpdatePageEdgesInfoBar(&plugin, view, true);
  return S_OK;
}

// Straightens the pages by their quads in one ApplyEdgesOperation and then settles what happens to
// the quads according to the result. Success codes come back as S_OK, failures unchanged.
HRESULT ApplyPageQuads(FieldScoutPlugin& plugin, IDocumentView* view) {
  PageEdgesTool* tool = plugin.pageEdgesTool();
  if (!tool) return S_FALSE;
  if (!view) return E_INVALIDARG;
  IHostApplication* app = plugin.application();
  if (!app) return E_FAIL;
  vl::ComPtr<IPdfDocument> document;
  view->GetDocument(document.put());
  // The concrete object is kept beside its IOperation, because the per-page results are read from
  // its pages() after the run.
  auto made = vl::MakeCom<ApplyEdgesOperation>(&plugin, app);
  vl::ComPtr<IOperation> operation = OperationInterface(made.get());
  // Hidden while the pages change under them; both outcomes below reach the call that shows them
  // again.
  tool->SetViewQuadsVisible(view, false);
  HRESULT ran = S_OK;
  if (document && operation) {
    if (vl::ComPtr<IValueNode> input = ParamsChild(operation.get(), u"Input")) input->SetObject(document.get());
    ran = app->ExecuteOperation(operation.get(), 0);
    ReportPixelSiftLoadError(plugin, ran);
  }
  // Leaving the tool drops the document's quads; a failed or cancelled run keeps those of the pages
  // it did not finish for another try, says which pages failed and why, and returns its failure.
  if (SUCCEEDED(ran)) {
    LeavePageEdgesTool(&plugin, view);
  } else if (document && made) {
    // Comes before the quads are sorted out, so the messages appear while the tool is still open.
    ReportFailedPages(plugin, made->pages());
    if (KeepUnfinishedQuads(document.get(), made->pages()))
      tool->ReloadViewQuads(view);
    else
      LeavePageEdgesTool(&plugin, view);
  }
  tool->SetViewQuadsVisible(view, true);
  UpdatePageEdgesInfoBar(&plugin, view, true);
  return FAILED(ran) ? ran : S_OK;
}

// Renders the current selection to a bitmap and runs the logo search on it. Missing preconditions,
// such as no selection or no bitmap, end it quietly with S_OK, and a failed run is passed to
// ReportPixelSiftLoadError while the command itself still returns S_OK.
HRESULT RunTestFindLogoCommand(FieldScoutPlugin& plugin, IDocumentView* view) {
  IHostApplication* app = plugin.application();
  vl::ComPtr<ISelection> selection;
  // HasItems is compared with S_OK and not tested for success, because S_FALSE is a success code
  // too and must not count as a selection with items.
  if (!app || !view || view->GetSelection(selection.put()) != S_OK || !selection || selection->HasItems() != S_OK)
    return S_OK;
  auto snapshot = selection.query<ISnapshotSelection>();
  vl::ComPtr<IHostBitmap> bitmap;
  if (!snapshot) return S_OK;
  RenderLogoSnapshot(view, snapshot.get(), bitmap);
  if (!bitmap) return S_OK;
  vl::ComPtr<IOperation> operation;
  // Made by the editor from its atom, unlike the two page-edge operations, which are constructed
  // here directly.
  if (FAILED(app->CreateOperation(PluginAtom(u"op.findLogos"), operation.put())) || !operation) return S_OK;
  vl::ComPtr<IWindow> main;
  app->GetMainWindow(main.put());
  operation->ShowSettings(main.get(), 0);
  if (vl::ComPtr<IValueNode> input = ParamsChild(operation.get(), u"Input")) input->SetObject(bitmap.get());
  ReportPixelSiftLoadError(plugin, app->ExecuteOperation(operation.get(), 0));
  return S_OK;
}

}  // namespace fieldscout
