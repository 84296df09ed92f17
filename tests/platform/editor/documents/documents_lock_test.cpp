// The document's read/write lock between threads: a writer keeps readers and other writers out, a
// thread's own locks are counted, nested entries hold the write lock, and misuse is an error.
#include "editor/host/documents/documents.h"
#include "editor/sdk/page_text.h"

#include "com/comptr.h"
#include "support/hr_matchers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace {

using vl::ComPtr;
using vl::test::HrIs;

constexpr HRESULT kTimedOut = HRESULT_FROM_WIN32(ERROR_TIMEOUT);
constexpr HRESULT kNotOwner = HRESULT_FROM_WIN32(ERROR_NOT_OWNER);
constexpr HRESULT kDeadlock = HRESULT_FROM_WIN32(ERROR_POSSIBLE_DEADLOCK);

class DocumentLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_THAT(vl::editor::NewPdfDocument(doc_.put()), HrIs(S_OK));
    lock_ = doc_.query<IDocumentLock>();
    ASSERT_TRUE(lock_);
  }
  // Runs f on another thread and waits for it.
  static void OnOtherThread(const std::function<void()>& f) { std::thread(f).join(); }

  ComPtr<IPdfDocument> doc_;
  ComPtr<IDocumentLock> lock_;
};

TEST_F(DocumentLockTest, WriterKeepsOtherThreadsOutUntilItUnlocks) {
  ASSERT_THAT(lock_->LockWrite(-1), HrIs(S_OK));
  OnOtherThread([&] {
    EXPECT_EQ(lock_->GetState(), kDocumentWriteLockedElsewhere);
    EXPECT_THAT(lock_->LockRead(0), HrIs(kTimedOut));
    EXPECT_THAT(lock_->LockWrite(20), HrIs(kTimedOut));
    EXPECT_THAT(lock_->EnterNested(), HrIs(E_UNEXPECTED));
    EXPECT_THAT(lock_->UnlockWrite(), HrIs(kNotOwner));
  });
  // A reader that waits for good gets the lock only after the writer let it go.
  std::atomic<bool> unlocked{false};
  HRESULT got = E_FAIL;
  bool sawUnlocked = false;
  std::thread reader([&] {
    got = lock_->LockRead(-1);
    sawUnlocked = unlocked.load();
    lock_->UnlockRead();
  });
  unlocked = true;
  EXPECT_THAT(lock_->UnlockWrite(), HrIs(S_OK));
  reader.join();
  EXPECT_THAT(got, HrIs(S_OK));
  EXPECT_TRUE(sawUnlocked);
  EXPECT_EQ(lock_->GetState(), kDocumentUnlocked);
}

TEST_F(DocumentLockTest, ReadersShareAndKeepWritersOut) {
  ASSERT_THAT(lock_->LockRead(-1), HrIs(S_OK));
  OnOtherThread([&] {
    EXPECT_EQ(lock_->GetState(), kDocumentReadLocked);
    EXPECT_THAT(lock_->LockRead(0), HrIs(S_OK));
    EXPECT_THAT(lock_->UnlockRead(), HrIs(S_OK));
    EXPECT_THAT(lock_->LockWrite(20), HrIs(kTimedOut));
  });
  // After a writer gave up waiting, readers are let in again.
  OnOtherThread([&] {
    EXPECT_THAT(lock_->LockRead(0), HrIs(S_OK));
    lock_->UnlockRead();
  });
  // A reader cannot turn into a writer.
  EXPECT_THAT(lock_->LockWrite(-1), HrIs(kDeadlock));
  EXPECT_THAT(lock_->UnlockRead(), HrIs(S_OK));
  OnOtherThread([&] {
    EXPECT_THAT(lock_->LockWrite(0), HrIs(S_OK));
    lock_->UnlockWrite();
  });
}

TEST_F(DocumentLockTest, AThreadsOwnLocksAreCounted) {
  ASSERT_THAT(lock_->LockWrite(-1), HrIs(S_OK));
  EXPECT_THAT(lock_->LockWrite(0), HrIs(S_OK));
  EXPECT_THAT(lock_->LockRead(0), HrIs(S_OK));  // a writer may read
  EXPECT_EQ(lock_->GetState(), kDocumentWriteLockedHere);
  EXPECT_THAT(lock_->UnlockWrite(), HrIs(S_OK));
  EXPECT_EQ(lock_->GetState(), kDocumentWriteLockedHere);  // one write is still held
  EXPECT_THAT(lock_->UnlockWrite(), HrIs(S_OK));
  // The read taken inside the write lock stays: the thread is a reader now.
  EXPECT_EQ(lock_->GetState(), kDocumentReadLocked);
  OnOtherThread([&] { EXPECT_THAT(lock_->LockWrite(0), HrIs(kTimedOut)); });
  EXPECT_THAT(lock_->UnlockRead(), HrIs(S_OK));
  EXPECT_EQ(lock_->GetState(), kDocumentUnlocked);
}

TEST_F(DocumentLockTest, UnlockingWhatTheThreadDoesNotHoldIsAnError) {
  struct Row {
    const char* name;
    std::function<HRESULT(IDocumentLock*)> call;
    HRESULT hr;
  };
  const Row rows[] = {
      {"unlock read", [](IDocumentLock* l) { return l->UnlockRead(); }, kNotOwner},
      {"unlock write", [](IDocumentLock* l) { return l->UnlockWrite(); }, kNotOwner},
      {"leave nested", [](IDocumentLock* l) { return l->LeaveNested(-1); }, kNotOwner},
      {"leave 0 nested", [](IDocumentLock* l) { return l->LeaveNested(0); }, E_INVALIDARG},
      {"enter nested", [](IDocumentLock* l) { return l->EnterNested(); }, E_UNEXPECTED},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_THAT(row.call(lock_.get()), HrIs(row.hr));
    EXPECT_EQ(lock_->GetState(), kDocumentUnlocked);
  }
}

// The page walk's use: inside a writer's lock a job enters nested, and its entry keeps the lock
// until it leaves, even when the writer unlocked first.
TEST_F(DocumentLockTest, NestedEntriesHoldTheWriteLock) {
  ASSERT_THAT(lock_->LockWrite(-1), HrIs(S_OK));
  ASSERT_EQ(lock_->GetState(), kDocumentWriteLockedHere);
  EXPECT_THAT(lock_->EnterNested(), HrIs(S_OK));
  EXPECT_THAT(lock_->EnterNested(), HrIs(S_OK));
  EXPECT_THAT(lock_->UnlockWrite(), HrIs(S_OK));
  EXPECT_THAT(lock_->UnlockWrite(), HrIs(kNotOwner));  // nested entries are not writes
  EXPECT_EQ(lock_->GetState(), kDocumentWriteLockedHere);
  OnOtherThread([&] { EXPECT_THAT(lock_->LockRead(0), HrIs(kTimedOut)); });
  EXPECT_THAT(lock_->LeaveNested(3), HrIs(kNotOwner));
  EXPECT_THAT(lock_->LeaveNested(1), HrIs(S_OK));
  EXPECT_EQ(lock_->GetState(), kDocumentWriteLockedHere);
  EXPECT_THAT(lock_->LeaveNested(-1), HrIs(S_OK));
  EXPECT_EQ(lock_->GetState(), kDocumentUnlocked);
  OnOtherThread([&] {
    EXPECT_THAT(lock_->LockWrite(0), HrIs(S_OK));
    lock_->UnlockWrite();
  });
}

}  // namespace
