// Utility objects of the editor: memory buffers, the message log, index sets, progress.
#pragma once

#include "editor/sdk/base.h"

// Pure COM contracts for byte storage, logging, index membership and progress with cancellation.
// Callers reach the methods through vtable slots, so reordering them or changing a signature
// breaks binaries already built against this header. Results come back through out pointers, with
// the HRESULT left for status, except where a method returns its answer directly.
struct IMemoryBuffer : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetData(BYTE** data) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSize(ULONG* size) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSize(ULONG size) = 0;
};
VL_DECLARE_IID(IMemoryBuffer, "FEF843FF-CE33-4902-BAD9-D189CFBBCCA4");

struct IMessageLog : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE AddMessage(LONG kind, LPCWSTR text, LONG reserved1, LONG reserved2) = 0;
  // Returns the number itself, not an HRESULT, so SUCCEEDED or FAILED must not be applied to it.
  virtual LONG STDMETHODCALLTYPE GetCount() = 0;
  // By COM convention the caller frees the returned text with SysFreeString.
  virtual HRESULT STDMETHODCALLTYPE GetMessage(LONG index, LONG* kind, BSTR* text) = 0;
};
VL_DECLARE_IID(IMessageLog, "60FF5A2A-66C2-4D07-B4B0-62204336F0A0");

// S_FALSE is also a success code, so compare the answer of Contains with S_OK instead of using
// SUCCEEDED. Include(2, 4) adds 2, 3 and 4; a single index is passed as both ends.
struct IIndexSet : public IUnknown {
  // Adds the indexes first..last (inclusive).
  virtual HRESULT STDMETHODCALLTYPE Include(LONG first, LONG last) = 0;
  // S_OK when the index is in the set, S_FALSE otherwise.
  virtual HRESULT STDMETHODCALLTYPE Contains(LONG index) = 0;
};
VL_DECLARE_IID(IIndexSet, "446FAA99-ECFA-40F5-8137-448DEB795D69");

struct ICancelSource : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE IsCancelled(LONG* cancelled) = 0;
};
VL_DECLARE_IID(ICancelSource, "10F196E0-3F17-4F22-9FBA-D39FAFABFA4D");

struct IProgress : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetTotal(double* total) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetTotal(double total) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPosition(double* position) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPosition(double position) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetText(LPCWSTR text) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetTitle(LPCWSTR text) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetExtraText(LPCWSTR text) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetExtraText2(LPCWSTR text) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFlags(LONG* flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetFlags(LONG flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE ModifyFlags(LONG value, LONG mask) = 0;
  virtual HRESULT STDMETHODCALLTYPE Begin() = 0;
  virtual HRESULT STDMETHODCALLTYPE End() = 0;
  // VARIANT_TRUE is -1, so test for non-zero, not for 1.
  virtual HRESULT STDMETHODCALLTYPE IsCancelled(VARIANT_BOOL* cancelled) = 0;
  // By COM convention the caller releases the returned source.
  virtual HRESULT STDMETHODCALLTYPE GetCancelSource(ICancelSource** source) = 0;
};
VL_DECLARE_IID(IProgress, "E663B47E-D10C-4690-B1EE-1BDB10C73EBE");
