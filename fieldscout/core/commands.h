// FieldScout's commands: registration with the editor's command registry, command lists for
// toolbars and menus, the places of the commands in the editor's menus and ribbon, and the
// document view a command target stands for.
#pragma once

#include "com/comptr.h"
#include "editor/sdk/sdk.h"

#include <vector>

namespace fieldscout {

class FieldScoutPlugin;
class PluginEventSink;

// One record of a command list; a list ends at a negative id, 0 marks a separator.
struct CommandListEntry {
  EditorAtom id;
  EditorAtom title;  // 0: the id's own text
  EditorAtom tip;    // 0: none
  EditorAtom icon;   // 0: none
  LONG style;
  LONG filter;
};

// The plug-in's application and extensions, in the editor's order (borrowed).
struct HostInterfaces {
  IHostApplication* application;
  IPdfCoreServices* pdfCore;          // "WIM"
  IPdfNameServices* pdfNames;         // "GUH"
  IInteractionServices* interaction;  // "KOR"
  IUtilityServices* utilities;        // "TEV"
  IStorageServices* storage;          // "ZOL"
  IImagingServices* imaging;          // "NOB"
};
HostInterfaces HostInterfacesOf(const FieldScoutPlugin& plugin);

// Creates the plug-in's seven commands and the quad command list with the event sink as their
// handler; without the editor's command registry nothing is created. A failing creation or text
// lookup raises its error.
void RegisterPluginCommands(FieldScoutPlugin& plugin);

// Creates the entry's command, or rebinds an existing one to handler (compared by identity).
void RegisterCommand(const HostInterfaces& host, const CommandListEntry& entry, ICommandHandler* handler, LONG flags);
void RegisterCommandList(const HostInterfaces& host, const CommandListEntry* list, ICommandHandler* handler,
                         LONG flags);
// Has the editor ask each command of the list for its state again.
void UpdateCommandList(const HostInterfaces& host, const CommandListEntry* list, IUnknown* target);
// Appends the list; a separator only after a command inserted since the last one.
void AppendCommandListToToolbar(IToolbar* toolbar, const CommandListEntry* list, LONG filter);
void AppendCommandListToMenu(IMenu* menu, const CommandListEntry* list, LONG filter);

// "e.mainView.customizeCmdBars": the identify and detect commands into the menus or the ribbon.
void CustomizeCommandBars(PluginEventSink& sink, IUnknown* data);
void CustomizeRibbon(IBarCollection* collection);

// The document view of a command target when its document allows the change and is not refused,
// else null: page content (1, 4) for page edges, form fields (7, 2) for forms.
vl::ComPtr<IDocumentView> GetViewForPageEdges(PluginEventSink& sink, IUnknown* target);
vl::ComPtr<IDocumentView> GetViewForForms(PluginEventSink& sink, IUnknown* target);

// The quad commands of the page-edges tool on a view. E_INVALIDARG without a view, S_FALSE when the
// view's active tool is not the page-edges tool, else what the tool's operation answers.
HRESULT RunAddQuadCommand(FieldScoutPlugin& plugin, IDocumentView* view);
HRESULT RunDeleteQuadCommand(FieldScoutPlugin& plugin, IDocumentView* view);
HRESULT RunResetQuadCommand(FieldScoutPlugin& plugin, IDocumentView* view);
// Drops every marked quad of the view's document while the tool is active: always S_FALSE, and
// E_INVALIDARG without a view.
HRESULT RunDeleteAllQuadsCommand(FieldScoutPlugin& plugin, IDocumentView* view);

// The quad commands as a command list (made at run time: the ids are atoms of this process).
std::vector<CommandListEntry> QuadCommandList();

}  // namespace fieldscout

namespace fieldscout {

// The page-edge command handlers. S_FALSE without the page-edges tool, E_INVALIDARG without a
// view. The detection shows the options dialog for more than one page, stores the confirmed
// options, activates the tool with the found quads and shows the information bar; it returns a
// negative result of its dialog or run, else S_OK. The application runs the apply operation on
// the view's document and leaves the tool (dropping the quads) unless the run failed, whose
// failure it then returns with the quads kept; else S_OK.
HRESULT RunDetectScannedPagesCommand(FieldScoutPlugin& plugin, IDocumentView* view);
HRESULT ApplyPageQuads(FieldScoutPlugin& plugin, IDocumentView* view);

// A development command: the view's area snapshot drawn as logo pictures are (RenderLogoSnapshot),
// the find-logos operation's settings (the logo manager) shown, and the search run on the drawing.
// S_OK in every case.
HRESULT RunTestFindLogoCommand(FieldScoutPlugin& plugin, IDocumentView* view);

}  // namespace fieldscout
