// Export and import of the logo database through FieldScout.dll as the editor loads it.
#include "editor/host/host.h"
#include "editor/host/files/storage.h"

#include "com/stream.h"
#include "support/hr_matchers.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using vl::ComPtr;
using vl::test::HrIs;

// Loads the plugin module into a host with its own user folder, starts it, and exports the logo
// database to an exchange folder. The exported bytes are parsed as a value tree to check the
// version, then imported again, and the local database file must match them byte for byte.
TEST(LogoModuleTest, ExportGivesTheDefaultsAndImportTakesThemBack) {
  vl::editor::HostConfig config;
  config.userDataFolder = vl::test::ScratchPath("fieldscout-logo-module-test");
  // A database left by a run that stopped at a failed ASSERT, which skips the cleanup at the end,
  // would be exported in place of the defaults.
  std::filesystem::remove_all(config.userDataFolder);
  auto host = std::make_unique<vl::editor::Host>(config);
  vl::editor::LoadedPlugin loaded;
  std::string message;
  ASSERT_THAT(vl::editor::LoadPluginModule(std::filesystem::path(vl::test::BinDir()) / "FieldScout.dll", loaded,
                                           message),
              HrIs(S_OK))
      << message;
  std::string step;
  ASSERT_THAT(vl::editor::StartPlugin(*host, loaded.plugin.get(), step), HrIs(S_OK)) << step;

  const std::filesystem::path folder = config.userDataFolder / "exchange";
  std::filesystem::create_directories(folder);
  ComPtr<IFolderItem> item;
  ASSERT_THAT(vl::editor::NewFolderItem(folder, item.put()), HrIs(S_OK));
  EXPECT_THAT(loaded.plugin->ExportData(nullptr, item.get()), HrIs(S_OK));

  // The exported file is the editor's value tree with the module's defaults.
  std::ifstream in(folder / "logodb.dat", std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ComPtr<IValueTree> tree;
  {
    vl::Bstr name(u"TEV");
    ComPtr<IUnknown> object;
    host->application()->GetExtension(name.get(), object.put());
    ASSERT_THAT(object.query<IUtilityServices>()->NewValueTree(tree.put()), HrIs(S_OK));
  }
  ComPtr<IStream> stream = vl::com::CreateMemoryStream(bytes.data(), bytes.size());
  ASSERT_THAT(tree->Load(stream.get(), -1), HrIs(S_OK));
  ComPtr<IValueNode> root;
  tree->GetRoot(root.put());
  vl::Bstr version;
  EXPECT_THAT(root->ReadString(u"Version", u"", version.put()), HrIs(S_OK));
  EXPECT_EQ(version.view(), u"1");

  EXPECT_THAT(loaded.plugin->ImportData(nullptr, item.get()), HrIs(S_OK));
  // A file that cannot be opened reads as an empty string, so a missing local database fails the
  // comparison too.
  std::ifstream local(config.userDataFolder / "LogoDB" / "logodb.dat", std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(local)), std::istreambuf_iterator<char>()), bytes);

  // The order matters: the plugin's code lives in the module, so its last reference must be
  // released, and the host destroyed, before the module is unloaded.
  loaded.plugin->Shutdown();
  loaded.plugin = nullptr;
  host.reset();
  vl::editor::UnloadPluginModule(loaded);
  std::filesystem::remove_all(config.userDataFolder);
}

}  // namespace
