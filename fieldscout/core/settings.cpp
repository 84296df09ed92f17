// Loading and resetting FieldScout's settings.
#include "core/settings.h"

#include "core/platform.h"
#include "core/plugin.h"
#include "core/utilities.h"
#include "core/values.h"

#include <cstring>

namespace fieldscout {
namespace {

// Fills the plug-in's settings node from the default text and later copies chosen defaults back
// over it. LoadPluginSettings must run first, because ResetPluginSettings parses the text it
// stored in the plugin. Both ask the application for the node afresh and report failed editor
// calls by throwing through Check.
constexpr char16_t kSettingsRoot[] = u"SettingsRoot";
constexpr char16_t kPresets[] = u"Presets";

}  // namespace

void LoadPluginSettings(FieldScoutPlugin& plugin) {
  std::u16string text;
  // When the resource cannot be loaded, the defaults text stored earlier stays in use.
  if (LoadModuleResourceText(plugin.utilities(), 103, text)) plugin.SetSettingsDefaults(std::move(text));
  IHostApplication* app = plugin.application();
  if (!app) throw vl::HResultError(E_POINTER);
  vl::ComPtr<IValueNode> node;
  Check<IHostApplication>(app->GetPluginSettings(&plugin, -1, node.put()));
  plugin.SetSettings(node);
  if (node) {
    const std::u16string& defaults = plugin.settingsDefaults();
    // The length is in bytes, not characters: 100 UTF-16 units are passed as 200.
    Check<IValueNode>(
        node->MergeDefaults(defaults.c_str(), static_cast<LONG>(defaults.size() * sizeof(char16_t)), kSettingsRoot));
  }
}

// With flags 1 only Presets is reset, with 2 everything but Presets, and with 3 nothing happens,
// so the logo caches survive too.
HRESULT ResetPluginSettings(FieldScoutPlugin& plugin, LONG flags) {
  const bool keepSettings = flags & 1, keepPresets = flags & 2;
  if (keepSettings && keepPresets) return S_OK;
  plugin.DropLogoCaches();
  IHostApplication* app = plugin.application();
  if (!app) return E_POINTER;
  vl::ComPtr<IValueNode> node;
  Check<IHostApplication>(app->GetPluginSettings(&plugin, -1, node.put()));
  if (!node) return S_FALSE;
  IUtilityServices* utilities = plugin.utilities();
  if (!utilities) return E_POINTER;
  const std::u16string& defaults = plugin.settingsDefaults();
  vl::Bstr root(kSettingsRoot);
  vl::ComPtr<IValueTree> tree;
  Check<IUtilityServices>(utilities->ParseXmlTree(
      defaults.c_str(), static_cast<LONG>(defaults.size() * sizeof(char16_t)), root.get(), tree.put()));
  vl::ComPtr<IValueNode> defaultsRoot;
  if (tree) Check<IValueTree>(tree->GetRoot(defaultsRoot.put()));
  if (!defaultsRoot) return S_OK;
  // The keys come from the stored node, so a default whose key is absent there is not added. A
  // stored key without a default keeps its value.
  for (const std::u16string& key : GetDictionaryKeys(node.get())) {
    bool presets = key == kPresets;
    if (presets ? keepPresets : keepSettings) continue;
    vl::ComPtr<IValueNode> fallback = GetChildByPath(defaultsRoot.get(), key.c_str());
    vl::ComPtr<IValueNode> stored = GetChildByPath(node.get(), key.c_str());
    if (GetValueKind(fallback.get()) != kValueEmpty && GetValueKind(stored.get()) != kValueEmpty)
      Check<IValueNode>(stored->CopyFrom(fallback.get()));
  }
  return S_OK;
}

}  // namespace fieldscout
