// IStream over memory: an HGLOBAL-backed stream with Windows' semantics, and a plain memory one.
#pragma once

#include "com/comptr.h"
#include "com/object.h"
#include "com/hresults.h"
#include "com/largeint.h"

#include <cstddef>

// Declares the stream side of COM as plain C++: the structure and constants for Stat and Seek, the
// two stream interfaces, and functions that create a stream over memory. A caller gets an IStream
// from one of the creators and releases it like any COM object. The order of the virtual methods
// is the order of the interface table, so a method cannot be moved or inserted without breaking
// callers built against that layout.
struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};

// MemoryStream::Stat fills type, cbSize and grfMode and leaves the rest zero, the name pointer
// included.
struct STATSTG {
  LPWSTR pwcsName;
  DWORD type;
  ULARGE_INTEGER cbSize;
  FILETIME mtime;
  FILETIME ctime;
  FILETIME atime;
  DWORD grfMode;
  DWORD grfLocksSupported;
  CLSID clsid;
  DWORD grfStateBits;
  DWORD reserved;
};

enum STREAM_SEEK : DWORD { STREAM_SEEK_SET = 0, STREAM_SEEK_CUR = 1, STREAM_SEEK_END = 2 };
enum STGTY : DWORD { STGTY_STORAGE = 1, STGTY_STREAM = 2, STGTY_LOCKBYTES = 3, STGTY_PROPERTY = 4 };
enum STATFLAG : DWORD { STATFLAG_DEFAULT = 0, STATFLAG_NONAME = 1, STATFLAG_NOOPEN = 2 };
enum STGC : DWORD { STGC_DEFAULT = 0 };
constexpr DWORD STGM_READWRITE = 0x00000002;

struct ISequentialStream : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) = 0;
  virtual HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* pcbWritten) = 0;
};
VL_DECLARE_IID(ISequentialStream, "0C733A30-2A1C-11CE-ADE5-00AA0044773A");

struct IStream : ISequentialStream {
  virtual HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER libNewSize) = 0;
  virtual HRESULT STDMETHODCALLTYPE CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                                           ULARGE_INTEGER* pcbWritten) = 0;
  virtual HRESULT STDMETHODCALLTYPE Commit(DWORD grfCommitFlags) = 0;
  virtual HRESULT STDMETHODCALLTYPE Revert() = 0;
  virtual HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) = 0;
  virtual HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) = 0;
  virtual HRESULT STDMETHODCALLTYPE Stat(STATSTG* pstatstg, DWORD grfStatFlag) = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IStream** ppstm) = 0;
};
VL_DECLARE_IID(IStream, "0000000C-0000-0000-C000-000000000046");
// Lets QueryInterface on an object that lists just IStream answer ISequentialStream too, as
// ComObject's TryBase follows this link.
VL_DECLARE_INTERFACE_BASE(IStream, ISequentialStream);

extern "C" {
// hGlobal null allocates a new movable block; fDeleteOnRelease frees it with the last stream.
HRESULT CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL fDeleteOnRelease, IStream** ppstm);
// Works on streams from CreateStreamOnHGlobal; one from CreateMemoryStream has no handle behind it
// and gives E_INVALIDARG.
HRESULT GetHGlobalFromStream(IStream* pstm, HGLOBAL* phglobal);
}

namespace vl::com {

// A fresh stream holding a copy of the bytes, positioned at the start.
ComPtr<IStream> CreateMemoryStream(const void* data = nullptr, size_t size = 0);

}  // namespace vl::com
