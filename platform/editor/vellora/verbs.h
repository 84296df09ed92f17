// vellora's verbs: each is one entry of the verb table.
#pragma once

#include "editor/host/host.h"
#include "verb_options.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vellora {

struct Verb {
  const char* name;
  const char* usage;
  VerbFunction run;
};

const std::vector<Verb>& Verbs();

int RunPlugins(const Options& options);
int RunSettings(const Options& options);
int RunFields(const Options& options);
int RunRender(const Options& options);
int RunImportTable(const Options& options);
int RunOpen(const Options& options);
// Sets the value at the dotted path in the kind it holds; false when there is none or it does not parse.
bool AssignSetting(IValueNode* node, const std::string& key, const std::string& value);
// PAGE:X0,Y0,X1,Y1 (page from 1, a non-empty area in page space) into a page from 0 and the area.
bool ParseRegion(const std::string& text, LONG& page, double rect[4]);
int RunIdentifyFields(const Options& options);
int RunDetectForms(const Options& options);
int RunCommands(const Options& options);
int RunDetectEdges(const Options& options);
// FieldScout's detect-scanned-pages command on the view, its options dialog (for more than one
// page) confirmed with the pages given, the plug-in's stored options left as they were; empty, or
// why it did not run.
std::string DetectSheets(vl::editor::Host& host, IEditorPlugin* plugin, IDocumentView* view, LONG count,
                         const std::string& pages);
int RunApplyEdges(const Options& options);
int RunView(const Options& options);
int RunPluginData(const Options& options);
int RunLogos(const Options& options);
int RunFindLogos(const Options& options);
int RunCapture(const Options& options);
// The folder of the running program (the plug-ins and PixelSift sit beside it).
std::filesystem::path ProgramFolder();

// Loads and starts every plug-in of the folder, calls visit for each started one (non-zero: a
// failure), shuts each down; the exit code of the verb.
using PluginVisitor = std::function<int(vl::editor::Host&, const vl::editor::LoadedPlugin&)>;
int ForEachStartedPlugin(const Options& options, const PluginVisitor& visit);
std::string Text(HRESULT hr, BSTR text);
// "op.document.OCRPages2" of the hosts vellora makes: PoolWorker's recognition.
vl::editor::OcrProvider PoolOcrProvider();

}  // namespace vellora
