// PixelSift is loaded on first need from the editor's program folder.
#include "pixelsift_fixture.h"

#include "core/platform.h"

#include <fstream>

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

// A module that is not PixelSift fails as a missing one does, is let go, and is tried again at each
// need: once the real module is in its place, the next call succeeds.
TEST_F(PixelSiftBindingTest, AModuleThatGivesNoRootIsALoadFailureTriedAgain) {
  struct Row {
    const char* name;
    const char* module;  // null: a file that is no module at all
    HRESULT expected;
  } rows[] = {
      {"junk file", nullptr, HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT)},
      {"no export", "ExportlessPixelSift.dll", HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND)},
      {"export without a root", "RootlessPixelSift.dll", HRESULT_FROM_WIN32(ERROR_DLL_INIT_FAILED)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove(folder_ / "PixelSift.dll");
    if (row.module)
      Provide(row.module);
    else
      std::ofstream(folder_ / "PixelSift.dll") << "not a module";
    for (int attempt = 0; attempt < 2; ++attempt) {
      IPixelSiftInstance* root = reinterpret_cast<IPixelSiftInstance*>(0xdeadbeef);
      EXPECT_THAT(fieldscout::GetPixelSiftInstance(*plugin_, &root), HrIs(row.expected));
      EXPECT_EQ(root, nullptr);
      EXPECT_TRUE(plugin_->pixelSiftPending);
      EXPECT_EQ(plugin_->pixelSiftModule, nullptr);
    }
    EXPECT_TRUE(fieldscout::IsPixelSiftLoadError(row.expected));
  }
  std::filesystem::remove(folder_ / "PixelSift.dll");
  Provide("PixelSift.dll");
  vl::ComPtr<IPixelSiftInstance> loaded;
  EXPECT_THAT(fieldscout::GetPixelSiftInstance(*plugin_, loaded.put()), HrIs(S_OK));
  EXPECT_NE(loaded.get(), nullptr);
  EXPECT_FALSE(fieldscout::IsPixelSiftLoadError(E_FAIL));
  EXPECT_FALSE(fieldscout::IsPixelSiftLoadError(S_FALSE));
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
