// Small utilities shared by FieldScout's classes.
#pragma once

#include "com/comptr.h"
#include "com/hresult_error.h"
#include "editor/sdk/sdk.h"

#include <string>

namespace fieldscout {

class FieldScoutPlugin;

// FieldScout's own module.
HMODULE ThisModule();

// The full file name of a module (null: the editor's executable), read into a buffer grown in
// 256-character steps until it fits; false when the name cannot be read.
bool GetModuleFilePath(HMODULE module, std::u16string& path);

// GetModuleFilePath with "." and ".." segments resolved, so that folders cut from it are real.
bool GetExecutablePath(HMODULE module, std::u16string& path);

// The bytes of one of FieldScout's resources; false when it has none.
bool FindModuleResource(int id, LPCWSTR type, const BYTE*& data, DWORD& size);

// One of FieldScout's resources copied into a new editor buffer. What `buffer` held is released
// first; false without the utility extension or the resource, or when no buffer was made.
bool LoadModuleResource(IUtilityServices* utilities, int id, LPCWSTR type, vl::ComPtr<IMemoryBuffer>& buffer);

// An XML resource as the editor's parsers read it: loaded as above, then decoded with the
// thread's ANSI code page into UTF-16. False when the resource cannot be loaded.
bool LoadModuleResourceText(IUtilityServices* utilities, int id, std::u16string& text);

// True when the document's status level is above 1: its forms and pages are not to be changed.
bool IsDocumentRefused(IPdfDocument* document);

// A new GUID as upper-case hexadecimal "XXXXXXXX.XXXX.XXXX.XXXXXXXXXXXXXXXX" (35 characters);
// 1 on success, 0 when no GUID can be made (the text is then untouched).
int NewGuidText(std::u16string& text);

// Appends a progress counter "(reached/total)" to a progress text.
void AppendCounter(std::u16string& text, LONG reached, LONG total);

// The page-text options every text reader of the plug-in uses (what `options` held is released
// first): E_POINTER without the PDF core extension, the editor's result when it makes none.
HRESULT CreatePageTextOptions(FieldScoutPlugin* plugin, vl::ComPtr<IPageTextOptions>& options);

// Gives back a document lock taken by its owner (read or write) when the scope ends, on every way
// out, errors included; then releases the lock object.
class DocumentLockGuard {
 public:
  DocumentLockGuard() = default;
  DocumentLockGuard(vl::ComPtr<IDocumentLock> lock, bool write) : lock_(std::move(lock)), write_(write) {}
  ~DocumentLockGuard() { Unlock(); }
  DocumentLockGuard(const DocumentLockGuard&) = delete;
  DocumentLockGuard& operator=(const DocumentLockGuard&) = delete;
  DocumentLockGuard(DocumentLockGuard&& other) noexcept : lock_(std::move(other.lock_)), write_(other.write_) {}

  // Takes the lock (no time-out) and guards it; an empty guard when there is no lock or the lock
  // is refused.
  static DocumentLockGuard Acquire(vl::ComPtr<IDocumentLock> lock, bool write) {
    if (lock && FAILED(write ? lock->LockWrite(-1) : lock->LockRead(-1))) lock.reset();
    return DocumentLockGuard(std::move(lock), write);
  }
  // The document's own lock, as Acquire takes it.
  static DocumentLockGuard Acquire(IPdfDocument* document, bool write) {
    return Acquire(document ? vl::ComPtr<IPdfDocument>(document).query<IDocumentLock>() : nullptr, write);
  }

  // Gives the lock back now; the guard then holds nothing.
  void Unlock() {
    if (!lock_) return;
    if (write_)
      lock_->UnlockWrite();
    else
      lock_->UnlockRead();
    lock_.reset();
  }
  explicit operator bool() const { return static_cast<bool>(lock_); }

 private:
  vl::ComPtr<IDocumentLock> lock_;
  bool write_ = false;
};

// Bodies for interface slots that have nothing to do.
namespace slot_defaults {
inline LONG ReturnZero() { return 0; }
inline HRESULT NotImplemented() { return E_NOTIMPL; }
inline HRESULT ZeroLong(LONG* out) {
  if (!out) return E_POINTER;
  *out = 0;
  return S_OK;
}
inline HRESULT ZeroPointer(LONG_PTR* out) {
  if (!out) return E_POINTER;
  *out = 0;
  return S_OK;
}
inline HRESULT TwoLong(LONG* out) {
  if (!out) return E_POINTER;
  *out = 2;
  return S_OK;
}
}  // namespace slot_defaults

// The typed call layer: a failed editor call raises the error with the interface's IID.
template <class I>
HRESULT Check(HRESULT hr) {
  return vl::ThrowIfFailed(hr, __uuidof(I));
}

}  // namespace fieldscout
