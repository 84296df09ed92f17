// A document's interactive form: its fields, their widgets and the widgets' appearances.
#pragma once

#include "editor/sdk/base.h"

// Field kinds of IDocumentStatus::CreateField.
enum FormFieldKind : LONG {
  kFieldRadio = 2,
  kFieldCheckBox = 3,
  kFieldText = 4,
  kFieldSignature = 7,
};

// The state of a widget's appearance that a field's value selects.
struct IWidgetPart : public IUnknown {
  // -1: the widget's off state.
  virtual HRESULT STDMETHODCALLTYPE SetValue(LONG value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetValue(LONG* value) = 0;
};
VL_DECLARE_IID(IWidgetPart, "2C4E6A80-9D1F-4B35-A7C9-1E3F5B7D9A81");

// A widget's appearance settings, edited as a copy and written back with SetAppearance.
struct IWidgetAppearance : public IUnknown {
  // Degrees counter-clockwise of the widget's content: 0, 90, 180 or 270.
  virtual HRESULT STDMETHODCALLTYPE SetRotation(LONG degrees) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRotation(LONG* degrees) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPart(IWidgetPart** part) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPart(IWidgetPart* part) = 0;
};
VL_DECLARE_IID(IWidgetAppearance, "4E6A8C02-1B3D-4F57-89EB-3A5C7E9B1D92");

// A widget annotation of a field.
struct IAnnotationList : public IUnknown {
  // -1 while the widget is on no page.
  virtual HRESULT STDMETHODCALLTYPE GetPageIndex(LONG* index) = 0;
  // rect: x0, y0, x1, y1 in the page's own space.
  virtual HRESULT STDMETHODCALLTYPE GetRect(double* rect) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetAppearance(IWidgetAppearance** appearance) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetAppearance(IWidgetAppearance* appearance) = 0;
  // The name of a button widget's on state.
  virtual HRESULT STDMETHODCALLTYPE SetOnStateName(LPCWSTR name) = 0;
};
VL_DECLARE_IID(IAnnotationList, "6A8C0E24-3D5F-4B79-AB0D-5C7E9B1D3FA3");

// PDF field flags of SetFlags.
enum FormFieldFlag : ULONG {
  kFieldFlagMultiline = 0x1000,
  kFieldFlagRadio = 0x8000,
  kFieldFlagComb = 0x1000000,
};

struct IFormField : public IUnknown {
  // Names of the field and its parents joined by '.'.
  virtual HRESULT STDMETHODCALLTYPE GetFullName(BSTR* name) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetWidgetCount(LONG* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetWidget(LONG index, IAnnotationList** widget) = 0;
  // Flags the field's kind needs (a radio group's) are kept.
  virtual HRESULT STDMETHODCALLTYPE SetFlags(ULONG flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFlags(ULONG* flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetMaxLength(LONG length) = 0;
  // The name shown to the user (/TU).
  virtual HRESULT STDMETHODCALLTYPE SetAlternateName(LPCWSTR name) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetKind(LONG* kind) = 0;
};
VL_DECLARE_IID(IFormField, "8C0E2A46-5F7B-4D9B-8D2F-7E9B1D3F5AB4");

// A selection of fields.
struct IFormFieldSet : public IUnknown {
  // -1 appends.
  virtual HRESULT STDMETHODCALLTYPE Insert(IFormField* field, LONG position) = 0;
  // S_OK when the set holds a field, S_FALSE when it is empty.
  virtual HRESULT STDMETHODCALLTYPE HasItems() = 0;
};
VL_DECLARE_IID(IFormFieldSet, "0E2A4C68-7B9D-4FBD-9F4B-9B1D3F5A7CC5");

// The document's status and its form (IPdfDocument::GetStatus).
struct IDocumentStatus : public IUnknown {
  // Above 1: the document refuses changes.
  virtual HRESULT STDMETHODCALLTYPE GetLevel(LONG* level) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFieldCount(LONG* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetField(LONG index, IFormField** field) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDocument(IPdfDocument** document) = 0;
  // A new field of `kind` with one widget of `rect` (page space of `page`), not yet on the page
  // ("op.annots.addNew" puts it there). A radio name that exists adds a widget to that group.
  virtual HRESULT STDMETHODCALLTYPE CreateField(LPCWSTR name, LONG kind, LONG page, const double* rect,
                                                IFormField** field) = 0;
};
VL_DECLARE_IID(IDocumentStatus, "2A4C6E8A-9D1F-4BDF-B16D-BD3F5A7C9ED6");
