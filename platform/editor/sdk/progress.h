// The editor's progress and cancel interface.
#pragma once

#include "com/unknown.h"

// Gives running work one object on which to report its total, position and texts and to ask about
// cancellation. The cancel state is an out value, so the work has to ask for it and stop itself.
struct ICancelSource;

struct IProgress : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetTotal(double* total) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetTotal(double total) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPosition(double* position) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPosition(double position) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetText(LPCWSTR text) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetTitle(LPCWSTR text) = 0;
  // With Reserved10 this keeps slots 9 and 10 filled, so GetFlags stays at 11.
  virtual HRESULT STDMETHODCALLTYPE Reserved9() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved10() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFlags(LONG* flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetFlags(LONG flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE ModifyFlags(LONG value, LONG mask) = 0;
  virtual HRESULT STDMETHODCALLTYPE Begin() = 0;
  virtual HRESULT STDMETHODCALLTYPE End() = 0;
  // The value is 16 bits wide like VARIANT_BOOL, whose true is -1, so test for nonzero, not for 1.
  virtual HRESULT STDMETHODCALLTYPE IsCancelled(int16_t* cancelled) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCancelSource(ICancelSource** source) = 0;
};
VL_DECLARE_IID(IProgress, "E663B47E-D10C-4690-B1EE-1BDB10C73EBE");
