// The nine interfaces between PoolWorker and the process pool, in slot order, each with its IID.
// Their marshalling code lives in PoolProxyStubs.h/.cpp (two proxy files: the first six interfaces,
// then the two work interfaces and IWorkProgress).
#pragma once

#include "com/bstr.h"
#include "com/unknown.h"
#include "com/variant.h"
#include "win32/types.h"

// Input parameters of a RecognizeImage work item (six 32-bit longs, 24 bytes, no padding), each a
// switch of the engine's processing parameters, named for the settings it drives.
struct RecognizeImageInputParams {
  LONG preprocessingMode24Off;  // 0: page preprocessing 24 is set to 1, else to 0
  LONG preprocessingFlag11;     // page preprocessing 11
  LONG analysisFlags30And32;    // page analysis 30 and 32
  LONG extractionFlag9;         // objects extraction 9
  LONG extractionFlag21;        // objects extraction 21
  LONG reserved;                // read by nothing
};
static_assert(sizeof(RecognizeImageInputParams) == 24);

// Descriptor of the page image written into the named mapping (seven 32-bit longs, 28 bytes).
struct RecognizeImageDescriptor {
  LONG width;
  LONG height;
  LONG bytesPerRow;
  LONG xResolution;
  LONG yResolution;
  LONG pixelFormat;
  LONG pageIndex;
};
static_assert(sizeof(RecognizeImageDescriptor) == 28);

// Base of every work item.
struct IProcessPoolWork : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetExecutor(LONG* kind, BSTR* id) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetCookie(UINT_PTR cookie) = 0;
  // [local]: callable only inside the process that owns the object.
  virtual HRESULT STDMETHODCALLTYPE GetLocalObject() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetStatus(LONG status) = 0;
  virtual HRESULT STDMETHODCALLTYPE Notify() = 0;
};
VL_DECLARE_IID(IProcessPoolWork, "4AB25E31-E23C-4FF4-A89D-0DCE78A0CD73");

struct IProcessPoolClient : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SubmitWork(IProcessPoolWork* work) = 0;
  virtual HRESULT STDMETHODCALLTYPE Signal(UINT_PTR cookie, LONG value) = 0;
};
VL_DECLARE_IID(IProcessPoolClient, "1AB2774B-1F6E-41EE-B701-E83257DE1AD6");

struct IProcessPoolManager : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Configure(REFGUID id, const WCHAR* text, LONG a, LONG b) = 0;
};
VL_DECLARE_IID(IProcessPoolManager, "89A1DC59-EB14-4E21-8BBE-27D967E3A69A");

struct IProcessPoolAbortable : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Abort(UINT_PTR cookie) = 0;
  // [local]
  virtual HRESULT STDMETHODCALLTYPE AbortLocal() = 0;
};
VL_DECLARE_IID(IProcessPoolAbortable, "04043980-7676-4298-B022-9A827DACB39C");

struct IProcessPoolWorker;

// The pool server, created by the worker as a local server from the CLSID on its command line.
struct IProcessPoolServer : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetWork(IUnknown** work, LONG* executorKind, BSTR* executorId) = 0;
  virtual HRESULT STDMETHODCALLTYPE RegisterWorker(IProcessPoolWorker* worker) = 0;
};
VL_DECLARE_IID(IProcessPoolServer, "7CD353DB-8931-43CD-A9FE-AD12F6CFB25A");

// Implemented by the worker object; the server calls it in push mode.
struct IProcessPoolWorker : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetProcessId(LONG* processId) = 0;
  virtual HRESULT STDMETHODCALLTYPE DoWork(IUnknown* work, LONG executorKind, const WCHAR* executorId) = 0;
};
VL_DECLARE_IID(IProcessPoolWorker, "4A456BFF-548C-490D-B152-241BD92C55AC");

struct IGetLangsWork : IProcessPoolWork {
  virtual HRESULT STDMETHODCALLTYPE GetInitParams(BSTR* p1, BSTR* p2, BSTR* p3, LONG* p4) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetResult(const BYTE* data, LONG length) = 0;
};
VL_DECLARE_IID(IGetLangsWork, "AD76E044-B6D1-4E61-9734-EF7DEE75B40E");

// Progress and cancellation of one work item.
struct IWorkProgress : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Begin() = 0;
  virtual HRESULT STDMETHODCALLTYPE End() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetProgress(double percent, VARIANT_BOOL* cancel) = 0;
  virtual HRESULT STDMETHODCALLTYPE IsCancelled(VARIANT_BOOL* cancel) = 0;
};
VL_DECLARE_IID(IWorkProgress, "D1EF388B-3B8E-4443-A356-DD447229E7D5");

struct IRecognizeImageWork : IProcessPoolWork {
  virtual HRESULT STDMETHODCALLTYPE GetInitParams(BSTR* p1, BSTR* p2, BSTR* p3, LONG* p4) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetInputParams(BSTR* languages, RecognizeImageInputParams* params,
                                                   UINT_PTR* imageSize, IWorkProgress** progress) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetInputImage(const WCHAR* mappingName,
                                                  RecognizeImageDescriptor* descriptor) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetResult(const BYTE* data, LONG length) = 0;
};
VL_DECLARE_IID(IRecognizeImageWork, "068371C2-3DDA-4853-A602-DB76B152AB06");
