// FieldScout's logo database from a "logodb.dat" of any bytes: the editor's file and value-tree
// reading, the merge of the plug-in's defaults, and the reader that builds the logo entries (names,
// identifiers, key points, pictures). A damaged file is an error the plug-in raises, never a crash.
#include "fuzz_support.h"

#include "com/hresult_error.h"
#include "core/logo_storage.h"
#include "core/plugin.h"
#include "editor/host/host.h"
#include "logos/logo_database.h"

namespace {

struct Plugin {
  Plugin() {
    vl::editor::HostConfig config;
    config.userDataFolder = vl::fuzz::Scratch() / "user";
    config.quietFlags = -1;
    host = new vl::editor::Host(config);
    plugin = vl::MakeCom<fieldscout::FieldScoutPlugin>();
    if (FAILED(plugin->SetHost(host->application())) || FAILED(plugin->Init())) {
      std::fprintf(stderr, "FieldScout does not start\n");
      std::abort();
    }
  }
  vl::editor::Host* host;
  vl::ComPtr<fieldscout::FieldScoutPlugin> plugin;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Plugin* p = new Plugin;
  p->host->ClearCalls();
  vl::fuzz::WriteFile(p->host->config().userDataFolder / "LogoDB" / "logodb.dat", data, size);
  p->plugin->logoDatabaseTree() = nullptr;  // read the file again
  p->plugin->DropLogoCaches();
  try {
    vl::ComPtr<fieldscout::LogoDatabase> database = fieldscout::GetLogoDatabase(*p->plugin);
    VL_FUZZ_CHECK(database);
    for (const fieldscout::LogoEntry& entry : database->entries) VL_FUZZ_CHECK(entry.picture);
  } catch (const vl::HResultError&) {
    // A file that is not a database: the plug-in reports it and keeps no tree.
    VL_FUZZ_CHECK(!p->plugin->logoDatabaseTree());
  }
  return 0;
}
