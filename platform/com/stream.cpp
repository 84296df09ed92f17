// Streams over memory: one stream object over two kinds of storage, an HGLOBAL (shared with
// whoever owns the handle, freed with the last stream when asked) and a private buffer. Clones
// share the storage and keep their own position.
#include "com/stream.h"

#include "win32/global.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// Implements IStream over bytes held in memory. A MemoryStream turns each call into a position and
// a length and leaves the bytes to a Storage, which is either a global memory block or a vector.
// Clones hold the same Storage through a shared_ptr, so a write through one is seen by the others
// while each keeps its own position. The stream methods take the storage's mutex before touching
// size, bytes or position; the Storage methods themselves take no lock. GetHGlobalFromStream gets
// from an IStream back to its Storage through a private interface.
class Storage {
 public:
  virtual ~Storage() = default;
  virtual size_t Size() = 0;
  // Grows (zero-filled) or shrinks; false when memory runs out.
  virtual bool Resize(size_t n) = 0;
  // Runs f(data) with the bytes addressable.
  template <class F>
  void WithData(F&& f) {
    unsigned char* p = Lock();
    f(p);
    Unlock();
  }
  virtual HGLOBAL Handle() { return nullptr; }
  // One mutex for all clones, and not recursive: code that holds it must not call back into a
  // stream over the same storage.
  std::mutex m;

 protected:
  virtual unsigned char* Lock() = 0;
  virtual void Unlock() {}
};

// The stream keeps its own size: the block may be larger (it never shrinks below one byte).
class GlobalStorage final : public Storage {
 public:
  GlobalStorage(HGLOBAL h, bool deleteOnRelease) : h_(h), delete_(deleteOnRelease), size_(GlobalSize(h)) {}
  ~GlobalStorage() override {
    if (delete_) GlobalFree(h_);
  }
  size_t Size() override { return size_; }
  bool Resize(size_t n) override {
    HGLOBAL h = GlobalReAlloc(h_, std::max<size_t>(n, 1), GMEM_MOVEABLE);
    if (!h) return false;
    h_ = h;
    // h_ must already be the new handle, because WithData locks through it, and size_ must still
    // be the old size, because the zero fill starts there. Growing from 10 to 25 clears bytes 10
    // to 24.
    if (n > size_) WithData([&](unsigned char* p) { std::memset(p + size_, 0, n - size_); });
    size_ = n;
    return true;
  }
  HGLOBAL Handle() override { return h_; }

 protected:
  unsigned char* Lock() override { return static_cast<unsigned char*>(GlobalLock(h_)); }
  void Unlock() override { GlobalUnlock(h_); }

 private:
  HGLOBAL h_;
  bool delete_;
  size_t size_;
};

class BufferStorage final : public Storage {
 public:
  // Null data gives an empty buffer whatever n says, as the range then runs from null to null.
  BufferStorage(const void* data, size_t n)
      : bytes_(static_cast<const unsigned char*>(data), static_cast<const unsigned char*>(data) + (data ? n : 0)) {}
  size_t Size() override { return bytes_.size(); }
  bool Resize(size_t n) override {
    try {
      bytes_.resize(n, 0);
      return true;
    } catch (const std::bad_alloc&) {
      return false;
    }
  }

 protected:
  unsigned char* Lock() override { return bytes_.data(); }

 private:
  std::vector<unsigned char> bytes_;
};

// Answered by our own streams only, so that GetHGlobalFromStream can find the storage.
struct IMemoryStreamPrivate : IUnknown {
  virtual Storage* STDMETHODCALLTYPE FindStorage() = 0;
};

}  // namespace

VL_DECLARE_IID(IMemoryStreamPrivate, "7E0B5C61-2D3A-4F1E-9B8C-6A5D4E3F2A10");

namespace {

class MemoryStream final : public vl::ComObject<IStream, IMemoryStreamPrivate> {
 public:
  MemoryStream(std::shared_ptr<Storage> storage, ULONGLONG pos) : storage_(std::move(storage)), pos_(pos) {}

  // Copies what is left, up to cb, and reports success even at the end, where the count is 0;
  // CopyTo stops on that. With size 10 and position 7, a read of 8 copies 3 bytes and leaves the
  // position at 10.
  HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    if (!pv) return STG_E_INVALIDPOINTER;
    std::lock_guard lock(storage_->m);
    const size_t size = SizeLocked();
    // Testing pos_ against size first keeps the unsigned subtraction from wrapping after a seek
    // past the end.
    const ULONG n = pos_ >= size ? 0 : ULONG(std::min<ULONGLONG>(cb, size - pos_));
    if (n) storage_->WithData([&](unsigned char* p) { std::memcpy(pv, p + pos_, n); });
    pos_ += n;
    if (pcbRead) *pcbRead = n;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
    if (pcbWritten) *pcbWritten = 0;
    if (!pv) return STG_E_INVALIDPOINTER;
    if (cb == 0) return S_OK;
    std::lock_guard lock(storage_->m);
    const ULONGLONG end = pos_ + cb;
    // The end must fit in 32 bits, the same limit SetSize applies. From position 0xFFFFFFF0, 15
    // bytes still fit and 16 are refused.
    if (end > 0xFFFFFFFFull) return STG_E_MEDIUMFULL;
    if (end > SizeLocked() && !storage_->Resize(size_t(end))) return STG_E_MEDIUMFULL;
    storage_->WithData([&](unsigned char* p) { std::memcpy(p + pos_, pv, cb); });
    pos_ = end;
    if (pcbWritten) *pcbWritten = cb;
    return S_OK;
  }

  // An unknown origin or a target before the start leaves the position alone. With size 10, -4
  // from the end gives 6 and -11 is refused.
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPos) override {
    std::lock_guard lock(storage_->m);
    LONGLONG base;
    switch (origin) {
      case STREAM_SEEK_SET: base = 0; break;
      case STREAM_SEEK_CUR: base = LONGLONG(pos_); break;
      case STREAM_SEEK_END: base = LONGLONG(SizeLocked()); break;
      default: return STG_E_INVALIDFUNCTION;
    }
    // Before the start is refused; past the end is allowed (a later write fills the gap with zeros).
    if (move.QuadPart < 0 && -move.QuadPart > base) return STG_E_INVALIDFUNCTION;
    pos_ = ULONGLONG(base + move.QuadPart);
    if (newPos) newPos->QuadPart = pos_;
    return S_OK;
  }

  // The position stays put, so after a shrink it may lie past the end: Read then gives 0 bytes and
  // Write grows the storage again.
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) override {
    if (size.u.HighPart != 0) return STG_E_INVALIDFUNCTION;
    std::lock_guard lock(storage_->m);
    if (size.QuadPart == SizeLocked()) return S_OK;
    return storage_->Resize(size_t(size.QuadPart)) ? S_OK : STG_E_MEDIUMFULL;
  }

  HRESULT STDMETHODCALLTYPE CopyTo(IStream* dest, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                                   ULARGE_INTEGER* pcbWritten) override {
    if (pcbRead) pcbRead->QuadPart = 0;
    if (pcbWritten) pcbWritten->QuadPart = 0;
    if (!dest) return STG_E_INVALIDPOINTER;
    ULONGLONG left = cb.QuadPart, read = 0, written = 0;
    HRESULT hr = S_OK;
    unsigned char chunk[16384];
    while (left > 0) {
      ULONG got = 0;
      // Read locks and unlocks for each chunk, so dest->Write runs without the mutex and dest may
      // be a clone over the same storage.
      hr = Read(chunk, ULONG(std::min<ULONGLONG>(left, sizeof chunk)), &got);
      if (FAILED(hr) || got == 0) break;
      read += got;
      left -= got;
      ULONG put = 0;
      hr = dest->Write(chunk, got, &put);
      written += put;
      if (FAILED(hr)) break;
    }
    if (pcbRead) pcbRead->QuadPart = read;
    if (pcbWritten) pcbWritten->QuadPart = written;
    return hr;
  }

  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }

  HRESULT STDMETHODCALLTYPE Stat(STATSTG* st, DWORD) override {
    if (!st) return STG_E_INVALIDPOINTER;
    // pwcsName stays null whatever the flag asks for, so the caller has no name to free.
    std::memset(st, 0, sizeof *st);
    st->type = STGTY_STREAM;
    std::lock_guard lock(storage_->m);
    st->cbSize.QuadPart = SizeLocked();
    st->grfMode = STGM_READWRITE;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Clone(IStream** out) override {
    if (!out) return STG_E_INVALIDPOINTER;
    *out = nullptr;
    ULONGLONG pos;
    {
      std::lock_guard lock(storage_->m);
      pos = pos_;
    }
    auto clone = vl::MakeCom<MemoryStream>(storage_, pos);
    if (!clone) return E_OUTOFMEMORY;
    *out = clone.detach();
    return S_OK;
  }

  Storage* STDMETHODCALLTYPE FindStorage() override { return storage_.get(); }

 private:
  size_t SizeLocked() { return storage_->Size(); }

  std::shared_ptr<Storage> storage_;
  ULONGLONG pos_;
};

}  // namespace

extern "C" {

HRESULT CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL fDeleteOnRelease, IStream** ppstm) {
  if (!ppstm) return E_INVALIDARG;
  *ppstm = nullptr;
  if (!hGlobal) {
    hGlobal = GlobalAlloc(GMEM_MOVEABLE, 0);
    if (!hGlobal) return E_OUTOFMEMORY;
  }
  std::shared_ptr<Storage> storage;
  try {
    storage = std::make_shared<GlobalStorage>(hGlobal, fDeleteOnRelease != FALSE);
  } catch (const std::bad_alloc&) {
    // No GlobalStorage exists yet to free the block in its destructor, so it is freed here.
    if (fDeleteOnRelease) GlobalFree(hGlobal);
    return E_OUTOFMEMORY;
  }
  auto s = vl::MakeCom<MemoryStream>(std::move(storage), 0);
  // If no stream was made, storage still owns the block, and its destructor frees it when asked
  // to.
  if (!s) return E_OUTOFMEMORY;
  *ppstm = s.detach();
  return S_OK;
}

HRESULT GetHGlobalFromStream(IStream* pstm, HGLOBAL* phglobal) {
  if (!pstm || !phglobal) return E_INVALIDARG;
  *phglobal = nullptr;
  vl::ComPtr<IMemoryStreamPrivate> own;
  if (FAILED(pstm->QueryInterface(IID_PPV_ARGS(own.put())))) return E_INVALIDARG;
  // Resize can replace the handle, so this is the one in use now; the caller does not become its
  // owner.
  HGLOBAL h = own->FindStorage()->Handle();
  if (!h) return E_INVALIDARG;
  *phglobal = h;
  return S_OK;
}

}  // extern "C"

namespace vl::com {

// Returns null when memory runs out: make_shared throws, while MakeCom gives back a null pointer.
ComPtr<IStream> CreateMemoryStream(const void* data, size_t size) {
  try {
    auto storage = std::make_shared<BufferStorage>(data, size);
    return MakeCom<MemoryStream>(std::move(storage), 0);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace vl::com
