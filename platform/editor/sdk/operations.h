// Operations and the factories through which plug-ins provide their own.
#pragma once

#include "editor/sdk/base.h"

struct IValueTree;

// The editor drives every operation alike: GetParams, fill "Input" and "Options", optionally
// ShowSettings, then Do (directly or through IHostApplication::ExecuteOperation).
struct IOperation : public IDispatch {
  virtual HRESULT STDMETHODCALLTYPE GetId(EditorAtom* id) = 0;
  // The tree holds "Input", "Options", "Output", "Progress", "PageRange".
  virtual HRESULT STDMETHODCALLTYPE GetParams(IValueTree** params) = 0;
  // 3 for a document operation; E_POINTER for a null out argument.
  virtual HRESULT STDMETHODCALLTYPE GetKind(LONG* kind) = 0;
  // flags: 0x2 no progress, 0x4 no undo group.
  virtual HRESULT STDMETHODCALLTYPE Do(LONG flags) = 0;
  // S_OK when confirmed, HRESULT_CANCELLED when cancelled.
  virtual HRESULT STDMETHODCALLTYPE ShowSettings(IWindow* parent, LONG reserved) = 0;
  // Unused by the editor's callers; operations answer E_NOTIMPL.
  virtual HRESULT STDMETHODCALLTYPE Reserved12(LONG code, VARIANT* value) = 0;
};
VL_DECLARE_IID(IOperation, "96B2AE5F-BFDE-426A-A8C5-A7489C64F0C0");

// Told when a job of IHostApplication::PostJob has run.
struct IJobCompletion : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Reserved3() = 0;
  // result: what the job's Do answered.
  virtual HRESULT STDMETHODCALLTYPE OnCompleted(IUnknown* job, LONG reserved, HRESULT result) = 0;
};
VL_DECLARE_IID(IJobCompletion, "BC48FE46-8885-4F5A-B1E3-265E0814FF58");

struct IOperationFactory : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CreateOperation(IUnknown* application, EditorAtom id, IOperation** operation) = 0;
};
VL_DECLARE_IID(IOperationFactory, "317180B9-97BE-4A18-B989-52CC150926DD");
