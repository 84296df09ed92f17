// Reports of the identify commands.
#include "formfinder/identify_command.h"

#include "core/atoms.h"
#include "core/plugin.h"
#include "core/text_formatter.h"

namespace fieldscout {

void ReportLibraryLoadError(FieldScoutPlugin& plugin, std::u16string_view library) {
  IHostApplication* app = plugin.application();
  if (!app) return;
  vl::Bstr pattern;
  if (FAILED(app->GetText(PluginAtom(u"vevu.pluginload.err"), pattern.put())) || !pattern) return;
  NumberedTextFormatter formatter = NumberedTextFormatter::create(pattern.view());
  formatter.AddArgument(1, library);
  formatter.Render();
  const std::u16string& text = formatter.text();
  if (IUtilityServices* utilities = plugin.utilities()) {
    vl::ComPtr<IMessageLog> log;
    if (SUCCEEDED(utilities->GetMessageLog(log.put())) && log) log->AddMessage(1, text.c_str(), 0, 0);
  }
  if (app->GetQuietFlags() & 0xF) return;
  app->MessageBox(text.c_str(), nullptr, 0, 0, 0x401, nullptr);  // a failing box changes nothing
}

}  // namespace fieldscout
