// The editor's progress and cancel interface.
#pragma once

#include "com/unknown.h"

struct IProgress : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetTotal(double* total) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetTotal(double total) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPosition(double* position) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPosition(double position) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetText(LPCWSTR text) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetTitle(LPCWSTR text) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetExtraText(LPCWSTR text) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetExtraText2(LPCWSTR text) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFlags(DWORD* flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetFlags(DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE ModifyFlags(DWORD flags, DWORD mask) = 0;
  virtual HRESULT STDMETHODCALLTYPE Begin() = 0;
  virtual HRESULT STDMETHODCALLTYPE End() = 0;
  // *cancelled: -1 (VARIANT_BOOL true) once the user or an End has stopped the work.
  virtual HRESULT STDMETHODCALLTYPE IsCancelled(SHORT* cancelled) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCancelSource(IUnknown** source) = 0;
};
VL_DECLARE_IID(IProgress, "E663B47E-D10C-4690-B1EE-1BDB10C73EBE");
