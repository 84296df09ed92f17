// A plug-in's file converter as the editor registers it (IHostApplication::RegisterConverter): the
// editor asks it whether a file is of its type and has it convert one file into a new document.
#pragma once

#include "editor/sdk/base.h"

struct IProgress;
struct IValueTree;

struct IDocumentConverter : public IUnknown {
  // 1: the converter makes a new document from one input.
  virtual HRESULT STDMETHODCALLTYPE GetKind(LONG* kind) = 0;
  // The converter's id text.
  virtual HRESULT STDMETHODCALLTYPE GetFixedText1(BSTR* text) = 0;
  // The converter's title.
  virtual HRESULT STDMETHODCALLTYPE GetFixedText2(BSTR* text) = 0;
  // The file type's localized name.
  virtual HRESULT STDMETHODCALLTYPE GetLocalizedText1(BSTR* text) = 0;
  // The file-name pattern of the type ("*.ext").
  virtual HRESULT STDMETHODCALLTYPE GetFixedText3(BSTR* text) = 0;
  // The localized command title.
  virtual HRESULT STDMETHODCALLTYPE GetLocalizedText2(BSTR* text) = 0;
  // The media type of the files.
  virtual HRESULT STDMETHODCALLTYPE GetFixedText4(BSTR* text) = 0;
  // answer: 1 when the item is a file of the converter's type.
  virtual HRESULT STDMETHODCALLTYPE CanConvert(IUnknown* reserved1, IUnknown* reserved2, IUnknown* item,
                                               IUnknown* reserved3, LONG* answer) = 0;
  virtual HRESULT STDMETHODCALLTYPE CanConvertEx(IUnknown* reserved1, IUnknown* reserved2, IUnknown* item,
                                                 IUnknown* reserved3, IUnknown* reserved4, IUnknown* reserved5,
                                                 LONG* answer) = 0;
  // flags: the operation's run flags (0x1, 0x2: no progress calls); params and progress may be null.
  virtual HRESULT STDMETHODCALLTYPE Convert(IUnknown* reserved1, IUnknown* item, LONG flags, IValueTree* params,
                                            IProgress* progress, IUnknown* reserved2, IUnknown* reserved3,
                                            IPdfDocument** document) = 0;
  virtual HRESULT STDMETHODCALLTYPE ShowSettings(IUnknown* reserved, IValueTree* params) = 0;
  // S_OK and nothing written when the converter has no schema.
  virtual HRESULT STDMETHODCALLTYPE GetParamsSchema(IUnknown* reserved, IValueTree** schema) = 0;
};
VL_DECLARE_IID(IDocumentConverter, "F547BBD1-3A47-4316-9F1B-89E498FAA1FE");
