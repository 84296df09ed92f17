// The stand-in editor as tests and vellora drive it: configuration, the application object, loaded
// plug-ins, and the hooks with which tests make editor calls fail.
#pragma once

#include "com/comptr.h"
#include "editor/sdk/sdk.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vl::editor {

struct HostConfig {
  // Folder 29, where the editor's own modules live; empty: the folder of the running program.
  std::filesystem::path programFolder;
  // Folder 22; empty: $XDG_CONFIG_HOME/vellora, else ~/.config/vellora.
  std::filesystem::path userDataFolder;
  LONG quietFlags = 0;
  // What MessageBox answers (1 OK, 6 yes, 7 no).
  LONG messageBoxAnswer = 1;
  // The files the open-file dialog answers with; none: the user cancels it.
  std::vector<std::filesystem::path> openFileAnswer;
  // Run progress drawn as a bar on stderr.
  bool progressOnTerminal = false;
};

struct InfoBarRecord {
  std::u16string id, text, description;
  LONG height = 0;
  ULONG colour = 0;
  ComPtr<IIcon> icon;
};

struct MessageBoxRecord {
  std::u16string text;
  ULONG flags = 0;
};

struct HostState;

// One running editor. Owns the application object and every registry behind it.
class Host {
 public:
  explicit Host(HostConfig config = {});
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  IHostApplication* application() const;
  const HostConfig& config() const;

  // Test hooks.
  // GetExtension(name) answers S_FALSE and no object.
  void SetExtensionMissing(std::u16string_view name, bool missing = true);
  // The call named "Interface::Method" (or "Interface::Method(argument)") returns hr, doing nothing.
  void FailCall(std::string key, HRESULT hr);
  void ClearFaults();
  // Every editor call made by a plug-in, as "Interface::Method" or "Interface::Method(argument)".
  const std::vector<std::string>& calls() const;
  void ClearCalls();

  // Registries, as plug-ins filled them.
  size_t SubscriberCount(EditorAtom event) const;
  size_t SubscriberCount(std::u16string_view event) const;
  // Calls every listener of the event in subscription order; the first failure is returned.
  HRESULT FireEvent(EditorAtom event, IUnknown* argument, IUnknown* data);
  const std::vector<InfoBarRecord>& infoBars() const;
  const std::vector<ComPtr<IUnknown>>& tools() const;
  const std::vector<ComPtr<IOperationFactory>>& operationFactories() const;
  ComPtr<IUnknown> FindExtensionObject(std::u16string_view name) const;
  // The UI layouts handed to LoadUiLayout, as UTF-8 XML text.
  const std::vector<std::string>& uiLayouts() const;
  const std::vector<MessageBoxRecord>& messageBoxes() const;
  // Writes the settings file now (the host also does so when it ends).
  HRESULT SaveSettings();
  // The texts of the editor's message log.
  std::vector<std::u16string> messages() const;

  // The texts and titles the runs' progress objects showed, in order.
  const std::vector<std::u16string>& progressTexts() const;
  const std::vector<std::u16string>& progressTitles() const;
  // A run's progress that shows exactly this text reports a cancellation from then on.
  void CancelProgressAtText(std::u16string text);

  // Runs a plug-in's command by its id as a click would (Execute code 1, a headless target).
  HRESULT ExecuteCommand(std::u16string_view id);
  // The documents handed to the document manager's OpenDocument, in order.
  const std::vector<ComPtr<IPdfDocument>>& openedDocuments() const;
  // Listeners that answer every before-event with this answer (0: no answer).
  void AnswerEvents(std::u16string_view event, LONGLONG answer);

  // Drops what the registries hold (subscriptions, tools, factories, extension objects).
  void ClearRegistries();

  HostState& state() const { return *state_; }

 private:
  std::unique_ptr<HostState> state_;
};

// Process-wide atoms: the same text gives the same atom for the life of the process.
EditorAtom AtomOf(std::u16string_view text);
// The text of an atom, empty when the atom is unknown.
std::u16string AtomText(EditorAtom atom);
// Atoms of PDF names (a space of their own).
EditorAtom PdfNameOf(std::u16string_view name);
std::u16string PdfNameText(EditorAtom atom);

// A loaded plug-in module and the plug-in object its factory made.
struct LoadedPlugin {
  std::filesystem::path file;
  void* module = nullptr;
  ComPtr<IEditorPlugin> plugin;
};

// Opens the module, finds its one exported factory and creates the plug-in object.
// On failure message says why.
HRESULT LoadPluginModule(const std::filesystem::path& file, LoadedPlugin& out, std::string& message);
// Releases the plug-in object and closes the module.
void UnloadPluginModule(LoadedPlugin& plugin);
// Drives SetHost, RegisterExtensions, Init and AfterInit; stops at the first failure and names it.
HRESULT StartPlugin(Host& host, IEditorPlugin* plugin, std::string& failedStep);
// The functions a module exports.
std::vector<std::string> ModuleExports(const std::filesystem::path& file);
// Every plug-in module (*.dll) in a folder, sorted by name: modules with one exported function and a
// version block; the editor's own libraries are skipped.
std::vector<std::filesystem::path> FindPluginModules(const std::filesystem::path& folder);

// A new empty value node, and a readable text of a node's values (for vellora and tests).
ComPtr<IValueNode> MakeValueNode();
std::string DescribeValues(IValueNode* node);

// UTF-16 and UTF-8 conversions for the host and its programs.
std::string ToUtf8(std::u16string_view text);
std::u16string ToUtf16(std::string_view text);

}  // namespace vl::editor
