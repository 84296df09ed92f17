// The event sink: the editor's events, the states of FieldScout's commands and their execution.
#include "core/event_sink.h"

#include "com/comptr.h"
#include "com/hresult_error.h"
#include "core/atoms.h"
#include "core/commands.h"
#include "core/page_edges_tool.h"
#include "core/plugin.h"
#include "core/settings.h"
#include "core/utilities.h"
#include "edges/capture_dialog.h"
#include "edges/page_edges_view.h"
#include "formfinder/identify_command.h"
#include "logos/logo_manager.h"

namespace fieldscout {
namespace {

// The commands whose state refreshes when the active document or its permissions change.
constexpr const char16_t* kDocumentCommands[] = {u"cmd.fieldScout", u"cmd.document.detectScannedPages",
                                                 u"cmd.fieldScoutRgn"};

bool Is(EditorAtom id, const char16_t* text) { return id && id == PluginAtom(text); }

// The page-edges tool when it is the view's active tool, else null.
PageEdgesTool* ActiveTool(FieldScoutPlugin& plugin, IDocumentView* view) {
  PageEdgesTool* tool = plugin.pageEdgesTool();
  return tool && view && tool->IsActiveIn(view) ? tool : nullptr;
}

// The quad commands at the top of the menu while the page-edges tool is the active view's tool.
void AddQuadMenuItems(FieldScoutPlugin& plugin, IMenu* menu) {
  IHostApplication* app = plugin.application();
  if (!app) return;
  vl::ComPtr<IDocumentView> view;
  Check<IHostApplication>(app->GetActiveView(view.put()));
  PageEdgesTool* tool = ActiveTool(plugin, view.get());
  if (!tool) return;
  PageEdgesViewMarker* marker = tool->MarkerOf(view.get());
  vl::ComPtr<PageQuadStore> store;
  const bool hasStore = GetDocumentQuadStore(view.get(), store) == S_OK;
  const bool selected = marker && marker->selectedPage;
  bool hotMarked = false;
  if (hasStore && marker && marker->hotPage) {
    const PageQuadEntry* entry = store->FindPageQuad(marker->hotPage.get());
    hotMarked = entry && IsLivePage(entry->page.get());
  }
  auto insert = [&](const char16_t* id) { Check<IMenu>(menu->InsertCommand(PluginAtom(id), 0, 0, 0, nullptr, 0)); };
  Check<IMenu>(menu->InsertSeparator(0));
  if (hasStore) {
    insert(u"cmd.delete.allquads");
    insert(u"cmd.apply.allquads");
    if (selected) {
      insert(u"cmd.reset.selected.quad");
      insert(u"cmd.delete.selected.quad");
    }
  }
  if (!hasStore || selected || !hotMarked) insert(u"cmd.addnewquad");
}

// The plug-in's items of the context menu beside the editor's OCR items, and the quad commands.
void AddPageEdgesContextMenuItems(FieldScoutPlugin& plugin, IUnknown* data) {
  auto event = vl::ComPtr<IUnknown>(data).query<IContextMenuEvent>();
  if (!event) return;
  vl::ComPtr<IMenu> menu;
  Check<IContextMenuEvent>(event->GetMenu(menu.put()));
  if (!menu) return;
  LONG pos = -1;
  Check<IMenu>(menu->FindCommand(PluginAtom(u"cmd.document.OCRSelRgn"), -1, &pos));
  if (pos != -1) {
    Check<IMenu>(menu->InsertSeparator(pos));
    Check<IMenu>(menu->InsertCommand(PluginAtom(u"cmd.fieldScoutRgn"), pos, 0, 0, nullptr, 0));
    Check<IMenu>(menu->InsertSeparator(pos));
  } else {
    Check<IMenu>(menu->FindCommand(PluginAtom(u"cmd.OCRImage"), 0, &pos));
  }
  if (pos != -1) {
    Check<IMenu>(menu->InsertSeparator(pos));
    Check<IMenu>(menu->InsertCommand(PluginAtom(u"cmd.addLogoToDB"), pos, 0, 0, nullptr, 0));
    Check<IMenu>(menu->InsertSeparator(pos));
  }
  AddQuadMenuItems(plugin, menu.get());
}

void InvalidateDocumentCommands(FieldScoutPlugin& plugin) {
  IInteractionServices* ui = plugin.interaction();
  if (!ui) return;
  for (const char16_t* command : kDocumentCommands) {
    vl::ComPtr<ICommandUpdater> updater;
    Check<IInteractionServices>(ui->GetCommandUpdater(updater.put()));
    if (updater) Check<ICommandUpdater>(updater->InvalidateCommand(1, PluginAtom(command)));
  }
}

// The document view of a command target without asking for permissions.
vl::ComPtr<IDocumentView> PlainView(FieldScoutPlugin& plugin, IUnknown* target) {
  if (!plugin.application() || !target) return nullptr;
  vl::ComPtr<IDocumentWindow> window;
  Check<IHostApplication>(plugin.application()->GetDocumentWindow(target, -1, window.put()));
  vl::ComPtr<IDocumentView> view;
  if (window) Check<IDocumentWindow>(window->GetDocumentView(view.put()));
  return view;
}

// How an executed command finds its view.
enum class ViewRule { kNone, kPageEdges, kForms, kPlain };

// One row of Execute's table. The action runs with the view the rule finds (null when there is
// none). ready tells whether the action would act on that view: a command is shown enabled only
// then, so no enabled command does nothing. A row without an action belongs to a feature that is
// not built: it does nothing, answers S_FALSE and shows disabled.
struct ExecuteRow {
  LONG code;
  const char16_t* command;
  ViewRule view;
  HRESULT (*action)(FieldScoutPlugin& plugin, IDocumentView* view, EditorAtom command);
  bool (*ready)(FieldScoutPlugin& plugin, IDocumentView* view);
};

HRESULT RemoveMarkedEdges(FieldScoutPlugin& plugin, IDocumentView* view, EditorAtom) {
  if (!view) return S_FALSE;
  LeavePageEdgesTool(&plugin, view);
  UpdatePageEdgesInfoBar(&plugin, view, true);
  return S_FALSE;
}

HRESULT ApplyMarkedEdges(FieldScoutPlugin& plugin, IDocumentView* view, EditorAtom) {
  if (!view) return S_FALSE;
  ApplyPageQuads(plugin, view);
  UpdatePageEdgesInfoBar(&plugin, view, true);
  return S_FALSE;
}

// A successful application has left the tool, which drops the quads; a failed or cancelled one
// keeps them, so that the user does not lose every marked page to one failure.
HRESULT ApplyAllQuads(FieldScoutPlugin& plugin, IDocumentView* view, EditorAtom) {
  if (!view) return S_FALSE;
  if (SUCCEEDED(ApplyPageQuads(plugin, view))) RemoveDocumentQuadStore(&plugin, view);
  UpdatePageEdgesInfoBar(&plugin, view, true);
  return S_FALSE;
}

// A failed run is the command's failure (a cancel is none); a missing PixelSift has been reported.
HRESULT DetectScannedPages(FieldScoutPlugin& plugin, IDocumentView* view, EditorAtom) {
  const HRESULT hr = RunDetectScannedPagesCommand(plugin, view);
  return view && FAILED(hr) && hr != HRESULT_CANCELLED ? hr : S_FALSE;
}

template <HRESULT (*Run)(FieldScoutPlugin&, IDocumentView*)>
HRESULT QuadCommand(FieldScoutPlugin& plugin, IDocumentView* view, EditorAtom) {
  if (view) Run(plugin, view);
  return S_FALSE;
}

HRESULT TakePhoto(FieldScoutPlugin& plugin, IDocumentView*, EditorAtom) { return RunTakePhotoCommand(plugin); }

HRESULT TestFindLogo(FieldScoutPlugin& plugin, IDocumentView* view, EditorAtom) {
  RunTestFindLogoCommand(plugin, view);
  return S_FALSE;
}
// The test search has a picture only from an area snapshot, and the region identify a region only
// from the area the user selected: without one the run could only fail.
bool SnapshotSelected(FieldScoutPlugin&, IDocumentView* view) {
  vl::ComPtr<ISelection> selection;
  return view && view->GetSelection(selection.put()) == S_OK && selection && selection->HasItems() == S_OK &&
         selection.query<ISnapshotSelection>();
}

HRESULT OpenLogoManager(FieldScoutPlugin& plugin, IDocumentView* view, EditorAtom) {
  OpenLogoDatabaseManager(plugin, view);
  return S_FALSE;
}

// Adding a logo takes it from the view; without one it does nothing.
HRESULT AddLogo(FieldScoutPlugin& plugin, IDocumentView* view, EditorAtom command) {
  return view ? OpenLogoManager(plugin, view, command) : S_FALSE;
}

HRESULT RunIdentify(FieldScoutPlugin& plugin, IDocumentView* view, EditorAtom command) {
  if (!view) return S_FALSE;
  return RunFieldIdentifyCommand(plugin, view, Is(command, u"cmd.fieldScoutRgn"));
}

bool HasTool(FieldScoutPlugin& plugin, IDocumentView*) { return plugin.pageEdgesTool() != nullptr; }
bool ToolActive(FieldScoutPlugin& plugin, IDocumentView* view) { return ActiveTool(plugin, view) != nullptr; }
// "cmd.addnewquad" marks the page the user last pointed at.
bool HotPage(FieldScoutPlugin& plugin, IDocumentView* view) {
  PageEdgesTool* tool = ActiveTool(plugin, view);
  PageEdgesViewMarker* marker = tool ? tool->MarkerOf(view) : nullptr;
  return marker && marker->hotPage && IsLivePage(marker->hotPage.get());
}
bool QuadSelected(FieldScoutPlugin& plugin, IDocumentView* view) {
  PageEdgesTool* tool = ActiveTool(plugin, view);
  PageEdgesViewMarker* marker = tool ? tool->MarkerOf(view) : nullptr;
  return marker && marker->selectedPage && IsLivePage(marker->selectedPage.get());
}
bool HasQuads(FieldScoutPlugin& plugin, IDocumentView* view) { return HasTool(plugin, view) && HasLiveQuads(view); }
bool ToolHasQuads(FieldScoutPlugin& plugin, IDocumentView* view) {
  return ToolActive(plugin, view) && HasLiveQuads(view);
}
bool ToolOrQuads(FieldScoutPlugin& plugin, IDocumentView* view) { return ToolActive(plugin, view) || HasLiveQuads(view); }

// One line per row.
constexpr ExecuteRow kExecuteRows[] = {
    {9, u"cmd.apply.marked.edges", ViewRule::kPageEdges, ApplyMarkedEdges, HasQuads},
    {9, u"cmd.remove.marked.edges", ViewRule::kPlain, RemoveMarkedEdges, ToolOrQuads},
    {1, u"cmd.addnewquad", ViewRule::kPageEdges, QuadCommand<RunAddQuadCommand>, HotPage},
    {1, u"cmd.reset.selected.quad", ViewRule::kPageEdges, QuadCommand<RunResetQuadCommand>, QuadSelected},
    {1, u"cmd.delete.selected.quad", ViewRule::kPageEdges, QuadCommand<RunDeleteQuadCommand>, QuadSelected},
    {1, u"cmd.apply.allquads", ViewRule::kForms, ApplyAllQuads, HasQuads},
    {1, u"cmd.delete.allquads", ViewRule::kPlain, QuadCommand<RunDeleteAllQuadsCommand>, ToolHasQuads},
    {1, u"cmd.testFindLogoOp", ViewRule::kForms, TestFindLogo, SnapshotSelected},
    {1, u"cmd.addLogoToDB", ViewRule::kForms, AddLogo, nullptr},
    {1, u"cmd.manageLogoDB", ViewRule::kNone, OpenLogoManager, nullptr},
    {1, u"cmd.document.detectScannedPages", ViewRule::kPageEdges, DetectScannedPages, HasTool},
    {1, u"cmd.fieldScout", ViewRule::kForms, RunIdentify, nullptr},
    {1, u"cmd.fieldScoutRgn", ViewRule::kForms, RunIdentify, SnapshotSelected},
    {1, u"cmd.takephoto", ViewRule::kNone, TakePhoto, nullptr},
};

const ExecuteRow* FindRow(EditorAtom id, LONG code) {
  for (const ExecuteRow& row : kExecuteRows)
    if ((code < 0 || row.code == code) && Is(id, row.command)) return &row;
  return nullptr;
}

vl::ComPtr<IDocumentView> ViewOf(PluginEventSink& sink, const ExecuteRow& row, IUnknown* target) {
  switch (row.view) {
    case ViewRule::kForms: return GetViewForForms(sink, target);
    case ViewRule::kPageEdges: return GetViewForPageEdges(sink, target);
    case ViewRule::kPlain: return PlainView(*sink.plugin(), target);
    case ViewRule::kNone: break;
  }
  return nullptr;
}

}  // namespace

HRESULT PluginEventSink::GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 0;
  return S_OK;
}

void* PluginEventSink::QueryExtra(REFIID riid) {
  if (IsEqualIID(riid, __uuidof(IDispatch))) return static_cast<IDispatch*>(static_cast<IEventListener*>(this));
  return nullptr;
}

HRESULT PluginEventSink::OnEvent(EditorAtom event, IUnknown* argument, IUnknown* data) {
  if (!plugin_ || !argument || !data) return S_FALSE;
  return vl::ComBoundary([&] {
    FieldScoutPlugin& plugin = *plugin_;
    if (Is(event, u"e.mainView.customizeCmdBars")) {
      CustomizeCommandBars(*this, data);
    } else if (Is(event, u"e.app.settingsChanged")) {
      LoadPluginSettings(plugin);
      plugin.DropLogoCaches();
    } else if (Is(event, u"e.activeDocChanged") || Is(event, u"e.document.permissionsChanged")) {
      InvalidateDocumentCommands(plugin);
    } else if (Is(event, u"e.beforeShowContextMenu")) {
      AddPageEdgesContextMenuItems(plugin, data);
    } else if (Is(event, u"e.pagesView.endLayoutChanging")) {
      if (auto pagesView = vl::ComPtr<IUnknown>(data).query<IPagesView>()) {
        vl::ComPtr<IDocumentView> view;
        Check<IPagesView>(pagesView->GetDocumentView(view.put()));
        if (PageEdgesTool* tool = ActiveTool(plugin, view.get())) tool->RelayoutVisibleQuads(pagesView.get(), argument);
      }
    } else if (Is(event, u"e.docSelection.changed")) {
      if (auto view = vl::ComPtr<IUnknown>(data).query<IDocumentView>()) {
        vl::ComPtr<IUnknown> pane;
        Check<IDocumentView>(view->GetSubView(u"pagesView", pane.put()));
        if (PageEdgesTool* tool = pane ? ActiveTool(plugin, view.get()) : nullptr)
          tool->ClearViewQuadSelection(view.get(), true);
      }
    } else if (Is(event, u"e.document.modStateChanged") || Is(event, u"e.document.historyChanged")) {
      if (auto view = vl::ComPtr<IUnknown>(data).query<IDocumentView>()) {
        if (PageEdgesTool* tool = ActiveTool(plugin, view.get()); tool && plugin.application())
          Check<IHostApplication>(plugin.application()->RefreshTool(tool->closedListener(), -1));
      }
    }
    return S_OK;
  });
}

HRESULT PluginEventSink::GetState(ICommand* command, IUnknown*, IUnknown* target, LONG* state) {
  if (!command || !state) return S_FALSE;
  const EditorAtom id = command->GetId();
  const ExecuteRow* row = FindRow(id, -1);
  // Not ours, or ours but one whose state the editor decides: the state stays as it set it.
  if (!row || Is(id, u"cmd.addLogoToDB")) return S_OK;
  // Once the plug-in has let the sink go, its commands can do nothing any more.
  if (!plugin_ || !row->action) {
    *state = 2;
    return S_OK;
  }
  return vl::ComBoundary([&] {
    vl::ComPtr<IDocumentView> view = ViewOf(*this, *row, target);
    const bool acts = (row->view == ViewRule::kNone || view) && (!row->ready || row->ready(*plugin_, view.get()));
    *state = acts ? 0 : 2;
    return S_OK;
  });
}

HRESULT PluginEventSink::Execute(LONG code, ICommand* command, IUnknown*, IUnknown* target) {
  if (!plugin_ || !command) return S_FALSE;
  const EditorAtom id = command->GetId();
  const ExecuteRow* row = FindRow(id, code);
  if (!row || !row->action) return S_FALSE;
  return vl::ComBoundary([&] {
    vl::ComPtr<IDocumentView> view = ViewOf(*this, *row, target);
    return row->action(*plugin_, view.get(), id);
  });
}

}  // namespace fieldscout
