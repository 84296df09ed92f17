// vellora settings: the plug-ins' settings nodes, after their defaults are merged; KEY=VALUE
// arguments change a setting (in the kind it already has) and are kept for the next run.
#include "verbs.h"

#include <cstdio>
#include <cstdlib>

namespace vellora {

// False when the path is unknown or the value does not suit the setting. The node's present kind
// chooses how the text is parsed, which is what keeps that kind from changing.
bool AssignSetting(IValueNode* node, const std::string& key, const std::string& value) {
  std::u16string path = vl::editor::ToUtf16(key);
  VARIANT v;
  VariantInit(&v);
  // The variant only borrows path's buffer: path must outlive the lookup, and v is not cleared.
  v.vt = VT_LPWSTR;
  v.pwszVal = path.data();
  vl::ComPtr<IValueNode> target;
  if (node->GetByPath(v, target.put()) != S_OK || !target) return false;
  char* end = nullptr;
  switch (target->GetKind()) {
    case kValueBool:
      if (value != "true" && value != "false") return false;
      return SUCCEEDED(target->SetBool(value == "true" ? VARIANT_TRUE : VARIANT_FALSE));
    case kValueInt: {
      // Read as decimal, so 010 is 10; 12x and an empty value are refused.
      long n = std::strtol(value.c_str(), &end, 10);
      return end && !*end && !value.empty() && SUCCEEDED(target->SetInt(static_cast<LONG>(n)));
    }
    case kValueInt64: {
      long long n = std::strtoll(value.c_str(), &end, 10);
      return end && !*end && !value.empty() && SUCCEEDED(target->SetInt64(n));
    }
    case kValueDouble: {
      double d = std::strtod(value.c_str(), &end);
      return end && !*end && !value.empty() && SUCCEEDED(target->SetDouble(d));
    }
    case kValueString:
      // Text needs no parsing, so even the empty value that KEY= gives is passed on.
      return SUCCEEDED(target->SetString(vl::editor::ToUtf16(value).c_str()));
    default:
      return false;
  }
}

int RunSettings(const Options& options) {
  std::vector<std::pair<std::string, std::string>> changes;
  for (const std::string& arg : options.arguments) {
    // Only the first equals sign splits, so a=b=c gives the key a the value b=c.
    size_t eq = arg.find('=');
    if (eq == std::string::npos || eq == 0) {
      std::fprintf(stderr, "vellora: settings: '%s' is not KEY=VALUE\n", arg.c_str());
      return 2;
    }
    changes.emplace_back(arg.substr(0, eq), arg.substr(eq + 1));
  }
  // Shared by all plug-ins: every change is offered to each one with settings, and it is enough
  // that one takes it.
  std::vector<bool> applied(changes.size(), false);
  int rc = ForEachStartedPlugin(options, [&](vl::editor::Host& host, const vl::editor::LoadedPlugin& plugin) {
    vl::ComPtr<IValueNode> node;
    // A plug-in without settings is passed over, which is no failure.
    if (host.application()->GetPluginSettings(plugin.plugin.get(), -1, node.put()) != S_OK || !node) return 0;
    // The changes come before the printing, so the listing shows the new values.
    for (size_t i = 0; i < changes.size(); ++i)
      if (AssignSetting(node.get(), changes[i].first, changes[i].second)) applied[i] = true;
    std::printf("%s\n%s", plugin.file.filename().string().c_str(), vl::editor::DescribeValues(node.get()).c_str());
    return 0;
  });
  for (size_t i = 0; i < changes.size(); ++i) {
    if (!applied[i]) {
      std::fprintf(stderr, "vellora: settings: no setting %s takes the value '%s'\n", changes[i].first.c_str(),
                   changes[i].second.c_str());
      rc = 1;
    }
  }
  return rc;
}

}  // namespace vellora
