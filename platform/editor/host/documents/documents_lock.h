// The read/write lock of one document: many readers or one writer, counted per thread.
#pragma once

#include "editor/sdk/page_text.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace vl::editor {

// What IDocumentLock promises, for the document objects to answer it with.
class DocumentLock {
 public:
  HRESULT LockRead(LONG timeout);
  HRESULT UnlockRead();
  HRESULT LockWrite(LONG timeout);
  HRESULT UnlockWrite();
  LONG State();
  HRESULT EnterNested();
  HRESULT LeaveNested(LONG count);

 private:
  // Waits until ready() holds; false when the timeout passed first.
  template <class Ready>
  bool Wait(std::unique_lock<std::mutex>& held, LONG timeout, Ready ready);
  bool WritingHere() const { return writeHeld() && writer_ == std::this_thread::get_id(); }
  bool writeHeld() const { return writes_ + nested_ > 0; }
  void ReleaseWriteIfDone();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread::id writer_;
  LONG writes_ = 0;   // the writer's LockWrite count
  LONG nested_ = 0;   // the writer's nested entries
  LONG waitingWriters_ = 0;
  std::map<std::thread::id, LONG> readers_;  // read counts by thread (a writer's reads included)
};

}  // namespace vl::editor
