// Reports of the identify commands.
#include "formfinder/identify_command.h"

#include "core/atoms.h"
#include "core/pixelsift_binding.h"
#include "core/plugin.h"
#include "core/settings.h"
#include "core/text_formatter.h"
#include "core/utilities.h"
#include "core/values.h"

namespace fieldscout {

// Runs field identification as an operation of the editor and deals with its outcome. The
// operation's parameter tree carries the document under Input and a copy of the plug-in's settings
// under Options; the dialog comes next, then the run. The options are copied back to the settings
// only at the very end, so a dialog that is not confirmed or a run that fails leaves the stored
// ones as they were. ReportLibraryLoadError works apart from this and turns a library name into a
// log entry and a message box.
HRESULT RunFieldIdentifyCommand(FieldScoutPlugin& plugin, IDocumentView* view, bool rangeFlag) {
  if (!view) return E_INVALIDARG;
  IHostApplication* app = plugin.application();
  if (!app) return S_FALSE;
  vl::ComPtr<IPdfDocument> document;
  Check<IDocumentView>(view->GetDocument(document.put()));
  vl::ComPtr<IOperation> operation;
  app->CreateOperation(PluginAtom(u"op.fields.identify"), operation.put());
  // The result of CreateOperation is not looked at; an operation that stayed null ends the command
  // here.
  if (!document || !operation) return S_FALSE;

  vl::ComPtr<IValueTree> params;
  Check<IOperation>(operation->GetParams(params.put()));
  vl::ComPtr<IValueNode> root;
  Check<IValueTree>(params->GetRoot(root.put()));
  vl::ComPtr<IValueNode> input, options;
  Check<IValueNode>(root->GetOrAddChild(u"Input", input.put()));
  SetValueObject(input.get(), document.get());
  if (!plugin.settingsRoot()) LoadPluginSettings(plugin);
  // Counted: a settings-changed event during the dialog or the run replaces the plug-in's node.
  vl::ComPtr<IValueNode> settings(plugin.settingsRoot());
  Check<IValueNode>(root->GetOrAddChild(u"Options", options.put()));
  if (settings) Check<IValueNode>(options->CopyFrom(settings.get()));
  if (rangeFlag) {
    vl::ComPtr<IValueNode> range;
    // Set up after the copy above, which could otherwise put the stored page range over this one.
    Check<IValueNode>(options->GetOrAddChild(u"PageRange", range.put()));
    Check<IHostApplication>(app->InitPageRangeControl(document.get(), range.get(), 8, 10));
  }

  vl::ComPtr<IWindow> mainWindow;
  app->GetMainWindow(mainWindow.put());
  // Any result but S_OK, S_FALSE included, ends the command before anything runs or is stored.
  if (HRESULT shown = operation->ShowSettings(mainWindow.get(), 0); shown != S_OK) return shown;

  HRESULT result = app->ExecuteOperation(operation.get(), 0);
  // S_FALSE is a success code, so FAILED would not catch it. After the notice the options are
  // still stored, as after S_OK.
  if (result == S_FALSE) {
    vl::ComPtr<IDocumentView> shownIn;
    app->GetDocumentView(document.get(), shownIn.put());
    vl::ComPtr<IPagesView> pages;
    if (shownIn) app->GetActivePagesView(pages.put());
    vl::Bstr text;
    if (pages && SUCCEEDED(app->GetText(PluginAtom(u"vevu.noforms.found"), text.put())) && text)
      pages->ShowNotice(text.get(), 0, 0xFF000000, 0xFF000000, -1, 0);
  } else if (ReportPixelSiftLoadError(plugin, result)) {
    return result;
  } else if (FAILED(result)) {
    return result;
  }

  // The options go where the settings are now, should they have been reloaded meanwhile.
  if (plugin.settingsRoot()) settings = vl::ComPtr<IValueNode>(plugin.settingsRoot());
  // The region chosen for this run is not remembered.
  if (rangeFlag && settings) {
    vl::ComPtr<IValueNode> stored = GetChildByPath(settings.get(), u"PageRange");
    vl::ComPtr<IValueNode> range = GetChildByPath(options.get(), u"PageRange");
    // With the stored range put into the options first, the copy below writes that range back over
    // itself and takes over only the other options.
    if (stored && range) Check<IValueNode>(range->CopyFrom(stored.get()));
  }
  if (settings) Check<IValueNode>(settings->CopyFrom(options.get()));
  return result;
}

void ReportLibraryLoadError(FieldScoutPlugin& plugin, std::u16string_view library) {
  IHostApplication* app = plugin.application();
  if (!app) return;
  vl::Bstr pattern;
  if (FAILED(app->GetText(PluginAtom(u"vevu.pluginload.err"), pattern.put())) || !pattern) return;
  NumberedTextFormatter formatter = NumberedTextFormatter::create(pattern.view());
  formatter.AddArgument(1, library);
  formatter.Render();
  // A reference into the formatter, which has to live until the box has closed.
  const std::u16string& text = formatter.text();
  if (IUtilityServices* utilities = plugin.utilities()) {
    vl::ComPtr<IMessageLog> log;
    // Logged before the quiet flags are tested, so a quiet run still leaves an entry.
    if (SUCCEEDED(utilities->GetMessageLog(log.put())) && log) log->AddMessage(1, text.c_str(), 0, 0);
  }
  // One of the low four bits is enough to suppress the box.
  if (app->GetQuietFlags() & 0xF) return;
  app->MessageBox(text.c_str(), nullptr, 0, 0, 0x401, nullptr);  // a failing box changes nothing
}

}  // namespace fieldscout
