// Operations and the factories through which plug-ins provide their own.
#pragma once

#include "editor/sdk/base.h"

struct IValueTree;

struct IOperation : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetId(EditorAtom* id) = 0;
  // The tree holds "Input", "Options", "Output", "Progress", "PageRange".
  virtual HRESULT STDMETHODCALLTYPE GetParams(IValueTree** params) = 0;
  // S_OK when confirmed, 0x800704C7 when cancelled.
  virtual HRESULT STDMETHODCALLTYPE ShowSettings(IWindow* parent, LONG reserved) = 0;
  // flags: 0x2 no progress, 0x4 no undo group.
  virtual HRESULT STDMETHODCALLTYPE Do(LONG flags) = 0;
};
VL_DECLARE_IID(IOperation, "7EC81F90-2FB4-45C2-AD50-85ADFB20A684");

struct IOperationFactory : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CreateOperation(IUnknown* unused, EditorAtom id, IOperation** operation) = 0;
};
VL_DECLARE_IID(IOperationFactory, "4C4F88E7-692B-423B-880B-0840E83D2F10");
