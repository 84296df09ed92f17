// The document lock. Waiting writers hold back readers that do not read yet, so that a stream of
// readers cannot starve a writer; a thread that already reads or writes never waits for itself.
#include "editor/host/documents/documents_lock.h"

#include <chrono>

namespace vl::editor {

constexpr HRESULT kTimedOut = HRESULT_FROM_WIN32(ERROR_TIMEOUT);
constexpr HRESULT kNotOwner = HRESULT_FROM_WIN32(ERROR_NOT_OWNER);
constexpr HRESULT kDeadlock = HRESULT_FROM_WIN32(ERROR_POSSIBLE_DEADLOCK);

template <class Ready>
bool DocumentLock::Wait(std::unique_lock<std::mutex>& held, LONG timeout, Ready ready) {
  if (timeout < 0) {
    changed_.wait(held, ready);
    return true;
  }
  return changed_.wait_for(held, std::chrono::milliseconds(timeout), ready);
}

HRESULT DocumentLock::LockRead(LONG timeout) {
  std::unique_lock held(mutex_);
  const auto self = std::this_thread::get_id();
  auto it = readers_.find(self);
  if (it != readers_.end() || WritingHere()) {
    ++readers_[self];
    return S_OK;
  }
  if (!Wait(held, timeout, [&] { return !writeHeld() && waitingWriters_ == 0; })) return kTimedOut;
  ++readers_[self];
  return S_OK;
}

HRESULT DocumentLock::UnlockRead() {
  std::lock_guard held(mutex_);
  auto it = readers_.find(std::this_thread::get_id());
  if (it == readers_.end()) return kNotOwner;
  if (--it->second == 0) {
    readers_.erase(it);
    changed_.notify_all();
  }
  return S_OK;
}

HRESULT DocumentLock::LockWrite(LONG timeout) {
  std::unique_lock held(mutex_);
  const auto self = std::this_thread::get_id();
  if (WritingHere()) {
    ++writes_;
    return S_OK;
  }
  if (readers_.count(self)) return kDeadlock;
  ++waitingWriters_;
  const bool ready = Wait(held, timeout, [&] { return !writeHeld() && readers_.empty(); });
  --waitingWriters_;
  if (!ready) {
    changed_.notify_all();  // readers held back by this writer may go on
    return kTimedOut;
  }
  writer_ = self;
  writes_ = 1;
  return S_OK;
}

void DocumentLock::ReleaseWriteIfDone() {
  if (writeHeld()) return;
  // Reads the writer took inside its lock stay its own; they no longer need the write lock.
  writer_ = std::thread::id();
  changed_.notify_all();
}

HRESULT DocumentLock::UnlockWrite() {
  std::lock_guard held(mutex_);
  if (!WritingHere() || writes_ == 0) return kNotOwner;
  --writes_;
  ReleaseWriteIfDone();
  return S_OK;
}

LONG DocumentLock::State() {
  std::lock_guard held(mutex_);
  if (writeHeld()) return WritingHere() ? kDocumentWriteLockedHere : kDocumentWriteLockedElsewhere;
  return readers_.empty() ? kDocumentUnlocked : kDocumentReadLocked;
}

HRESULT DocumentLock::EnterNested() {
  std::lock_guard held(mutex_);
  if (!WritingHere()) return E_UNEXPECTED;
  ++nested_;
  return S_OK;
}

HRESULT DocumentLock::LeaveNested(LONG count) {
  std::lock_guard held(mutex_);
  if (count == 0 || count < -1) return E_INVALIDARG;
  if (!WritingHere() || nested_ == 0) return kNotOwner;
  if (count == -1) count = nested_;
  if (count > nested_) return kNotOwner;
  nested_ -= count;
  ReleaseWriteIfDone();
  return S_OK;
}

}  // namespace vl::editor
