// FieldScout's settings against the stand-in editor's settings tree.
#include "core/plugin.h"
#include "core/settings.h"
#include "core/values.h"
#include "editor/host/host.h"
#include "support/hr_matchers.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

namespace {

using vl::ComPtr;
using vl::test::HrIs;

// The two tests on stored values rely on this small tree. DefaultOnly stands only here and
// StoredOnly only in a test, so each shows one side of merging and resetting.
constexpr char16_t kDefaults[] = uR"(<Defaults><SettingsRoot>
  <Presets><P>default</P></Presets>
  <OParamsDict><DetectEdges><D>default</D></DetectEdges></OParamsDict>
  <Languages>eng</Languages>
  <DefaultOnly>default</DefaultOnly>
</SettingsRoot></Defaults>)";

// Gives each test its own host and an initialised plug-in. Store and Read go through the editor's
// node, not through the plug-in, so they show what the editor really holds.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vl::editor::HostConfig config;
    config.userDataFolder = vl::test::ScratchPath("fieldscout-settings-test");
    // Whatever an earlier run left in the folder must go before the host is built on it, or old
    // stored values could pass for new ones.
    std::filesystem::remove_all(config.userDataFolder);
    host_ = std::make_unique<vl::editor::Host>(config);
    plugin_ = vl::MakeCom<fieldscout::FieldScoutPlugin>();
    ASSERT_THAT(plugin_->SetHost(host_->application()), HrIs(S_OK));
    ASSERT_THAT(plugin_->Init(), HrIs(S_OK));
    plugin_->SetSettingsDefaults(kDefaults);
  }
  // The order matters: the plug-in shuts down and is released while the host it was given still
  // exists, and the host goes last.
  void TearDown() override {
    plugin_->Shutdown();
    plugin_ = nullptr;
    host_->ClearRegistries();
    host_.reset();
  }
  // Asks the editor anew on each call. Store and Read use the node at once, so they need
  // GetPluginSettings to succeed.
  ComPtr<IValueNode> Node() {
    ComPtr<IValueNode> node;
    host_->application()->GetPluginSettings(plugin_.get(), -1, node.put());
    return node;
  }
  void Store(const char16_t* path, const char16_t* text) { Node()->WriteString(path, text); }
  std::u16string Read(const char16_t* path) {
    vl::Bstr text;
    Node()->ReadString(path, u"<none>", text.put());
    return std::u16string(text.view());
  }

  std::unique_ptr<vl::editor::Host> host_;
  ComPtr<fieldscout::FieldScoutPlugin> plugin_;
};

TEST_F(SettingsTest, ResetKeepsWhatTheFlagsKeep) {
  // Bit 1 keeps the ordinary settings and bit 2 keeps the presets: flags 1 turn Presets.P back to
  // "default" but leave Languages at "deu", and flags 3 leave both.
  struct Row {
    LONG flags;
    bool presetsReset, settingsReset;
  } rows[] = {{0, true, true}, {1, true, false}, {2, false, true}, {3, false, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.flags);
    // Stored again for each row, because the row before may have reset them.
    Store(u"Presets.P", u"mine");
    Store(u"OParamsDict.DetectEdges.D", u"mine");
    Store(u"Languages", u"deu");
    Store(u"StoredOnly", u"mine");
    EXPECT_THAT(plugin_->ResetSettings(row.flags), HrIs(S_OK));
    EXPECT_EQ(Read(u"Presets.P"), row.presetsReset ? u"default" : u"mine");
    EXPECT_EQ(Read(u"OParamsDict.DetectEdges.D"), row.settingsReset ? u"default" : u"mine");
    EXPECT_EQ(Read(u"Languages"), row.settingsReset ? u"eng" : u"deu");
    EXPECT_EQ(Read(u"StoredOnly"), u"mine");        // no default: unchanged
    EXPECT_EQ(Read(u"DefaultOnly"), u"<none>");     // not stored: not added
  }
}

TEST_F(SettingsTest, LoadMergesDefaultsIntoTheEditorsNode) {
  Store(u"Languages", u"deu");
  fieldscout::LoadPluginSettings(*plugin_);
  ASSERT_TRUE(plugin_->settingsRoot());
  // The plug-in works on the editor's own node and not on a copy, so the reads below see the
  // merged values. The stored "deu" wins over the default "eng", and absent entries are filled in.
  EXPECT_EQ(plugin_->settingsRoot(), Node().get());
  EXPECT_EQ(Read(u"Languages"), u"deu");
  EXPECT_EQ(Read(u"DefaultOnly"), u"default");
  EXPECT_EQ(Read(u"Presets.P"), u"default");
}

TEST_F(SettingsTest, ResetNeedsTheEditor) {
  auto other = vl::MakeCom<fieldscout::FieldScoutPlugin>();
  EXPECT_THAT(other->ResetSettings(3), HrIs(S_OK));  // keeps everything: touches nothing
  EXPECT_THAT(other->ResetSettings(0), HrIs(E_POINTER));
  ASSERT_THAT(other->SetHost(host_->application()), HrIs(S_OK));
  EXPECT_THAT(other->ResetSettings(0), HrIs(E_POINTER));  // no utility extension before Init
  // The fixture's plug-in has been through Init, so its reset gets as far as this call, and the
  // editor's error comes back unchanged.
  host_->FailCall("IHostApplication::GetPluginSettings", E_ACCESSDENIED);
  EXPECT_THAT(plugin_->ResetSettings(0), HrIs(E_ACCESSDENIED));
}

}  // namespace
