// Page content writing as the table importer uses it: a writer with graphics and text state,
// paths, and text laid out in a box; the fonts it draws with; optional text layout options.
#pragma once

#include "com/unknown.h"

// A rectangle in page space (points, y upwards).
struct ContentBox {
  double left;
  double bottom;
  double right;
  double top;
};

// A font made by a document for its content writers.
struct IPdfFont : IUnknown {};
VL_DECLARE_IID(IPdfFont, "E300EB5D-9C05-442C-A4CF-56C5701A421B");

// The finished content of one page, as IPdfPage::AddContent takes it.
struct IPageContent : IUnknown {};
VL_DECLARE_IID(IPageContent, "AD41E224-61D7-4797-8BBC-EF80678DA1E7");

struct ITextOptions : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetOptionA(LONG value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetOptionB(LONG value) = 0;
};
VL_DECLARE_IID(ITextOptions, "13EDE971-B98A-4B06-89AE-642403A147C9");

// The extension object that makes text options.
struct ITextOptionsSource : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE NewTextOptions(ITextOptions** options) = 0;
};
VL_DECLARE_IID(ITextOptionsSource, "CAE7EEFA-D9BE-4B69-B9E5-B4F6DDB46C34");

struct IContentWriter : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetFillColor(DWORD argb) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetStrokeColor(DWORD argb) = 0;
  // 0 is the thinnest line the device can show.
  virtual HRESULT STDMETHODCALLTYPE SetLineWidth(double width) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetFontSize(double size) = 0;
  // 0 fill, 1 stroke, 2 fill and stroke, 3 invisible.
  virtual HRESULT STDMETHODCALLTYPE SetTextRenderMode(LONG mode) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetFont(IPdfFont* font) = 0;
  // Lays the text out from the top of `box` downwards, wrapped at word boundaries to the box's
  // width (a word wider than the box breaks between characters), not clipped at the bottom.
  // `bounds` receives the laid-out text's bounds; an empty text measures 0 high. With
  // measureOnly nothing is drawn. length -1: the text is zero-terminated.
  virtual HRESULT STDMETHODCALLTYPE ShowText(LPCWSTR text, const ContentBox* box, const ContentBox* clip,
                                             BOOL measureOnly, LONG length, ITextOptions* options,
                                             LONG reserved1, LONG reserved2, ContentBox* bounds) = 0;
  virtual HRESULT STDMETHODCALLTYPE MoveTo(double x, double y) = 0;
  virtual HRESULT STDMETHODCALLTYPE LineTo(double x, double y) = 0;
  // close = 0 ends the path as it is.
  virtual HRESULT STDMETHODCALLTYPE FinishPath(LONG close) = 0;
  virtual HRESULT STDMETHODCALLTYPE Stroke() = 0;
  virtual HRESULT STDMETHODCALLTYPE SaveState() = 0;
  virtual HRESULT STDMETHODCALLTYPE RestoreState() = 0;
  // Hands out what was written so far; the writer then starts empty and takes new content.
  virtual HRESULT STDMETHODCALLTYPE Finish(IPageContent** content) = 0;
};
VL_DECLARE_IID(IContentWriter, "3BDC95B4-FA96-4D1C-8F7B-4B9E358F5199");
