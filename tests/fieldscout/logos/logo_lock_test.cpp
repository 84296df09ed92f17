// The named mutex of "logodb.dat" between processes: a writer in another process waits for the
// holder, and a holder that dies does not lock the file away for good.
#include "core/logo_storage.h"
#include "core/plugin.h"
#include "editor/host/host.h"
#include "logos/logo_database.h"
#include "logos/logo_list.h"

#include "support/hr_matchers.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

namespace {

using fieldscout::FieldScoutPlugin;
using vl::ComPtr;
using vl::test::HrIs;

class LogoLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vl::editor::HostConfig config;
    config.userDataFolder = vl::test::ScratchPath("fieldscout-logo-lock-test");
    std::filesystem::remove_all(config.userDataFolder);
    host_ = std::make_unique<vl::editor::Host>(config);
    plugin_ = vl::MakeCom<FieldScoutPlugin>();
    ASSERT_THAT(plugin_->SetHost(host_->application()), HrIs(S_OK));
    ASSERT_THAT(plugin_->Init(), HrIs(S_OK));
    fieldscout::LoadLogoDatabase(*plugin_, false);
  }
  void TearDown() override {
    plugin_->Shutdown();
    plugin_ = nullptr;
    host_->ClearRegistries();
    std::filesystem::remove_all(host_->config().userDataFolder);
    host_.reset();
  }

  // Writes the database's "Version" in the held tree.
  void SetVersion(const char16_t* text) {
    ComPtr<IValueNode> root;
    plugin_->logoDatabaseTree()->GetRoot(root.put());
    root->WriteString(u"Version", text);
  }
  std::u16string StoredVersion() {
    fieldscout::LoadLogoDatabase(*plugin_, true);
    plugin_->cachedLogoDatabase() = nullptr;
    return fieldscout::GetLogoDatabase(*plugin_)->version;
  }

  // Runs body in a child process: its exit code (0 when body returned true).
  static pid_t Fork(const std::function<bool()>& body) {
    pid_t child = fork();
    if (child == 0) {
      bool ok = false;
      try {
        ok = body();
      } catch (...) {
      }
      _exit(ok ? 0 : 1);
    }
    return child;
  }
  static int Wait(pid_t child) {
    int status = 0;
    if (waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::unique_ptr<vl::editor::Host> host_;
  ComPtr<FieldScoutPlugin> plugin_;
};

TEST_F(LogoLockTest, AWriterInAnotherProcessWaitsForTheHolder) {
  fieldscout::NamedMutexLock held;
  held.Acquire(fieldscout::kLogoDatabaseMutex);
  ASSERT_TRUE(held.acquired());
  pid_t child = Fork([&] {
    SetVersion(u"child");
    fieldscout::SaveLogoDatabase(*plugin_);
    return true;
  });
  ASSERT_GT(child, 0);
  // Give the child every chance to write first; the mutex must keep it out until the release.
  usleep(300 * 1000);
  SetVersion(u"parent");
  fieldscout::SaveLogoDatabase(*plugin_);  // the same thread may take the mutex again
  EXPECT_EQ(StoredVersion(), u"parent");
  held.Release();
  EXPECT_EQ(Wait(child), 0);
  EXPECT_EQ(StoredVersion(), u"child");
}

TEST_F(LogoLockTest, AHolderThatDiesLeavesTheMutexUsable) {
  pid_t child = Fork([] {
    fieldscout::NamedMutexLock lock;
    lock.Acquire(fieldscout::kLogoDatabaseMutex);
    if (!lock.acquired()) return false;
    _exit(0);  // ends holding the mutex
  });
  ASSERT_GT(child, 0);
  ASSERT_EQ(Wait(child), 0);
  fieldscout::NamedMutexLock lock;
  lock.Acquire(fieldscout::kLogoDatabaseMutex);
  EXPECT_TRUE(lock.acquired());
  lock.Release();
  SetVersion(u"after");
  fieldscout::SaveLogoDatabase(*plugin_);
  EXPECT_EQ(StoredVersion(), u"after");
}

// Processes that add logos at the same moment, each from a database it read before the others
// wrote, keep every logo: each change is made against the file as it is on disk.
TEST_F(LogoLockTest, LogosAddedByManyProcessesAtOnceAreAllKept) {
  constexpr int kProcesses = 8;
  constexpr int kLogosEach = 3;
  int start[2];
  ASSERT_EQ(pipe(start), 0);
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    children.push_back(Fork([&, p] {
      close(start[1]);
      char go;
      if (read(start[0], &go, 1) != 0) return false;  // the parent's close starts everyone
      fieldscout::LogoList list(*plugin_);
      list.Fill();
      for (int k = 0; k < kLogosEach; ++k) {
        fieldscout::LogoEntry entry;
        if (FAILED(plugin_->imaging()->CreateBitmap(4 + p, 3 + k, kBitmapBgr24, 0xFF000000u | (p * 16 + k),
                                                     entry.picture.put())))
          return false;
        list.AddLogoEntry(entry);
        if (list.HasPendingEdits()) return false;  // written at once, without a scheduler
      }
      return true;
    }));
    ASSERT_GT(children.back(), 0);
  }
  close(start[0]);
  close(start[1]);
  for (pid_t child : children) EXPECT_EQ(Wait(child), 0);
  fieldscout::LoadLogoDatabase(*plugin_, true);
  plugin_->cachedLogoDatabase() = nullptr;
  const auto& entries = fieldscout::GetLogoDatabase(*plugin_)->entries;
  EXPECT_EQ(entries.size(), size_t{kProcesses * kLogosEach});
  std::set<std::u16string> ids;
  for (const auto& entry : entries) ids.insert(std::u16string(entry.idText()));
  EXPECT_EQ(ids.size(), entries.size());
}

}  // namespace
