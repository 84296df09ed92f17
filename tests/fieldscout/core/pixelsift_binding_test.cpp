// PixelSift is loaded on first need from the editor's program folder.
#include "pixelsift_fixture.h"

#include "core/platform.h"

namespace {

using vl::test::HrIs;

TEST_F(PixelSiftBindingTest, MissingModuleFailsAndTheNextCallTriesAgain) {
  IPixelSiftInstance* root = reinterpret_cast<IPixelSiftInstance*>(0xdeadbeef);
  EXPECT_THAT(fieldscout::GetPixelSiftInstance(*plugin_, &root), HrIs(HRESULT_MOD_NOT_FOUND));
  EXPECT_EQ(root, nullptr);
  EXPECT_TRUE(plugin_->pixelSiftPending);
  Provide("PixelSift.dll");
  EXPECT_THAT(fieldscout::GetPixelSiftInstance(*plugin_, &root), HrIs(S_OK));
  ASSERT_NE(root, nullptr);
  root->Release();
  EXPECT_FALSE(plugin_->pixelSiftPending);
}

TEST_F(PixelSiftBindingTest, TwoCallsShareOneRoot) {
  Provide("PixelSift.dll");
  vl::ComPtr<IPixelSiftInstance> first, second;
  ASSERT_THAT(fieldscout::GetPixelSiftInstance(*plugin_, first.put()), HrIs(S_OK));
  ASSERT_THAT(fieldscout::GetPixelSiftInstance(*plugin_, second.put()), HrIs(S_OK));
  EXPECT_EQ(first.get(), second.get());
  EXPECT_THAT(fieldscout::GetPixelSiftInstance(*plugin_, nullptr), HrIs(E_POINTER));
}

TEST_F(PixelSiftBindingTest, ModuleWithoutTheExportGivesNoRoot) {
  Provide("FieldScout.dll");
  IPixelSiftInstance* root = reinterpret_cast<IPixelSiftInstance*>(0xdeadbeef);
  EXPECT_THAT(fieldscout::GetPixelSiftInstance(*plugin_, &root), HrIs(S_FALSE));
  EXPECT_EQ(root, nullptr);
  // Loaded for good: no second attempt.
  EXPECT_THAT(fieldscout::GetPixelSiftInstance(*plugin_, &root), HrIs(S_FALSE));
  EXPECT_FALSE(plugin_->pixelSiftPending);
}

// A second Shutdown (after a new SetHost) must not free PixelSift's module once more.
TEST_F(PixelSiftBindingTest, SecondShutdownDoesNotFreeTheModuleAgain) {
  Provide("PixelSift.dll");
  std::u16string path = vl::editor::ToUtf16((folder_ / "PixelSift.dll").string());
  HMODULE ours = LoadLibraryW(path.c_str());
  ASSERT_NE(ours, nullptr);
  vl::ComPtr<IPixelSiftInstance> root;
  ASSERT_THAT(fieldscout::GetPixelSiftInstance(*plugin_, root.put()), HrIs(S_OK));
  root = nullptr;
  EXPECT_THAT(plugin_->Shutdown(), HrIs(S_OK));
  ASSERT_THAT(plugin_->SetHost(host_->application()), HrIs(S_OK));
  EXPECT_THAT(plugin_->Shutdown(), HrIs(S_OK));
  EXPECT_EQ(GetModuleHandleW(path.c_str()), ours);  // our own reference still holds it
  EXPECT_TRUE(FreeLibrary(ours));
}

}  // namespace
