// The operation's options child: copied from a caller's parameters, and to and from the
// plug-in's stored table settings, over the editor's value trees.
#include "gridpress/operation_options.h"

#include "editor/host/host.h"
#include "editor/host/host_internal.h"
#include "editor/sdk/sdk.h"
#include "gridpress/settings_keys.h"
#include "support/hr_matchers.h"

#include <gtest/gtest.h>

namespace gridpress {
namespace {

using vl::test::HrIs;

// Checks how the Flags value travels between three places: a caller's parameter tree, the
// operation's own tree and the stored table settings. CopyOptions goes from one tree to another,
// and CopyTableSettings goes either way between a tree and a settings node. The trees come from
// the utility services of a real Host, so SetUp has to find those before Params can be used.
class OptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    utilities = host.state().extensions[u"TEV"].query<IUtilityServices>();
    ASSERT_TRUE(utilities);
  }
  // A parameter tree whose options hold Flags = flags; without options when flags < 0.
  vl::ComPtr<IValueTree> Params(LONG flags) {
    vl::ComPtr<IValueTree> tree;
    EXPECT_THAT(utilities->NewValueTree(tree.put()), HrIs(S_OK));
    vl::ComPtr<IValueNode> root;
    tree->GetRoot(root.put());
    // Flags 0 still creates the options child; a negative value leaves it out, which is a
    // different case for the copy functions.
    if (flags >= 0) {
      vl::ComPtr<IValueNode> options;
      root->GetOrAddChild(kKeyOptions, options.put());
      options->WriteInt(kKeyFlags, flags);
    }
    return tree;
  }
  static LONG FlagsIn(IValueNode* node) {
    // -1 stands for a missing value, so it can't be mistaken for the flags the tests store, which
    // are 0 or more.
    LONG value = -1;
    node->ReadInt(kKeyFlags, -1, &value);
    return value;
  }
  static LONG OptionFlags(IValueTree* tree) {
    vl::ComPtr<IValueNode> options;
    if (FAILED(OptionsOf(tree, options.put()))) return -1;
    return FlagsIn(options.get());
  }

  // Declared before utilities, so it is destroyed after them and the services are released while
  // the host still exists.
  vl::editor::Host host;
  vl::ComPtr<IUtilityServices> utilities;
};

TEST_F(OptionsTest, CopyFromTheCallersOptions) {
  auto own = Params(1);
  EXPECT_THAT(CopyOptions(Params(6).get(), own.get()), HrIs(S_OK));
  EXPECT_EQ(OptionFlags(own.get()), 6);

  // A null tree on either side is a harmless S_FALSE, but a caller's tree without options is an
  // error. Neither disturbs the 6 copied above.
  EXPECT_THAT(CopyOptions(nullptr, own.get()), HrIs(S_FALSE));
  EXPECT_THAT(CopyOptions(Params(6).get(), nullptr), HrIs(S_FALSE));
  EXPECT_TRUE(FAILED(CopyOptions(Params(-1).get(), own.get())));
  EXPECT_EQ(OptionFlags(own.get()), 6);
}

TEST_F(OptionsTest, LoadAndStoreTheTableSettings) {
  auto settings = vl::editor::MakeValueNode();
  vl::ComPtr<IValueNode> table;
  settings->GetOrAddChild(kKeyTableSettings, table.put());
  table->WriteInt(kKeyFlags, 2);

  // false loads: the stored 2 replaces the 0 in the parameters. true, below, stores: the 9 from
  // the parameters replaces that 2.
  auto params = Params(0);
  EXPECT_THAT(CopyTableSettings(settings.get(), params.get(), false), HrIs(S_OK));
  EXPECT_EQ(OptionFlags(params.get()), 2);

  auto confirmed = Params(9);
  EXPECT_THAT(CopyTableSettings(settings.get(), confirmed.get(), true), HrIs(S_OK));
  EXPECT_EQ(FlagsIn(table.get()), 9);
}

// Settings without a table child, or no settings at all, give S_FALSE and leave the 4 alone
// instead of resetting it to a default.
TEST_F(OptionsTest, WithoutStoredTableSettingsTheOptionsStay) {
  auto settings = vl::editor::MakeValueNode();
  auto params = Params(4);
  EXPECT_THAT(CopyTableSettings(settings.get(), params.get(), false), HrIs(S_FALSE));
  EXPECT_THAT(CopyTableSettings(nullptr, params.get(), false), HrIs(S_FALSE));
  EXPECT_EQ(OptionFlags(params.get()), 4);
}

}  // namespace
}  // namespace gridpress
