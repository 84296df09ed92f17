// FieldScout's commands: created in the editor's command registry with the event sink as handler.
#include "core/commands.h"

#include "core/atoms.h"
#include "core/event_sink.h"
#include "core/plugin.h"
#include "core/utilities.h"

namespace fieldscout {
namespace {

struct CommandEntry {
  const char16_t* id;
  const char16_t* category;  // null: none
  const char16_t* icon;
  const char16_t* title;
  const char16_t* tip;
};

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

}  // namespace

void RegisterPluginCommands(FieldScoutPlugin& plugin) {
  IHostApplication* app = plugin.application();
  IInteractionServices* ui = plugin.interaction();
  if (!app || !ui) return;
  vl::ComPtr<ICommandUpdater> updater;
  vl::ComPtr<ICommandRegistry> registry;
  if (FAILED(ui->GetCommandUpdater(updater.put())) || !updater) return;
  if (FAILED(updater->GetCommandRegistry(registry.put())) || !registry) return;
  auto* handler = plugin.eventSink() ? static_cast<ICommandHandler*>(plugin.eventSink()) : nullptr;
  for (const CommandEntry& entry : kPluginCommands) {
    vl::ComPtr<ICommand> command;
    Check<ICommandRegistry>(registry->CreateCommand(PluginAtom(entry.id), 0, handler, command.put()));
    if (!command) continue;
    if (entry.category) command->SetCategory(entry.category);
    vl::ComPtr<IIcon> icon;
    ui->GetIcon(PluginAtom(entry.icon), icon.put());
    command->SetIcon(icon.get());
    vl::Bstr title, tip;
    Check<IHostApplication>(app->GetAtomText(PluginAtom(entry.title), title.put()));
    command->SetCaption(title.get());
    Check<IHostApplication>(app->GetAtomText(PluginAtom(entry.tip), tip.put()));
    command->SetTooltip(tip.get());
  }
}

}  // namespace fieldscout
