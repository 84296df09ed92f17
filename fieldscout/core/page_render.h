// Rendering a page, or a rectangle of it, into an editor bitmap or a buffer of rows; the progress
// and object filter handed to the editor's drawing call.
#pragma once

#include "core/geometry.h"
#include "editor/sdk/sdk.h"

#include "com/comptr.h"
#include "com/object.h"

#include <atomic>
#include <cstdint>

namespace fieldscout {

class FieldScoutPlugin;

// What a page operation renders with: the editor's interfaces, its progress and cancellation.
// Reference-counted, not COM; the count starts at 0 and Release destroys at 0.
class PageRenderContext {
 public:
  PageRenderContext() = default;
  virtual ~PageRenderContext();
  PageRenderContext(const PageRenderContext&) = delete;
  PageRenderContext& operator=(const PageRenderContext&) = delete;
  virtual LONG AddRef();
  virtual LONG Release();

  std::atomic<int32_t> refCount{0};
  vl::ComPtr<IPdfDocument> document;
  vl::ComPtr<IUnknown> pageRange;  // the page-range control (its interface has no header yet)
  vl::ComPtr<IUnknown> currentChildren;
  vl::ComPtr<IUnknown> resourceTable;
  void* freeTypeLibrary = nullptr;  // owned by the analysis context that asked for it
  vl::ComPtr<IProgress> progress;
  uint32_t pollCounter = 0;
  uint8_t cancelled = 0;
  vl::ComPtr<IHostApplication> application;
  vl::ComPtr<IPdfCoreServices> pdfCore;          // "WIM"
  vl::ComPtr<IPdfNameServices> pdfNames;         // "GUH"
  vl::ComPtr<IInteractionServices> interaction;  // "KOR"
  vl::ComPtr<IUtilityServices> utilities;        // "TEV"
  vl::ComPtr<IStorageServices> storage;          // "ZOL"
  vl::ComPtr<IImagingServices> imaging;          // "NOB"
};

struct PageRenderRequest {
  int32_t target = 0;  // 1: an editor bitmap; otherwise a memory buffer
  IPdfPage* page = nullptr;
  const double* rect = nullptr;  // x0, y0, x1, y1 in page units; null: the page's box of kind 1
  int32_t resolution = 0;
  int32_t colourMode = 0;  // 0 grey, 1 24-bit colour, 5 32-bit colour (bitmaps only)
  IObjectFilter* objectFilter = nullptr;
  IIntegerOption* integerOption = nullptr;
  int32_t width = 0, height = 0;
  vl::ComPtr<IMemoryBuffer> buffer;
  vl::ComPtr<IHostBitmap> bitmap;
  int32_t rotation = 0;
};

// Copies the plug-in's application and six extension objects into the context; E_INVALIDARG at
// the first one the plug-in lacks (those copied before stay).
HRESULT CopyHostInterfaces(PageRenderContext* context, FieldScoutPlugin* plugin);

// S_FALSE when the rendered size is 0; a failing editor extension raises the editor-call error.
// Sizes are computed in 64 bits: one beyond kMaxPixelSide or kMaxPixelBytes is E_INVALIDARG.
HRESULT RenderPageToBitmap(PageRenderContext* context, PageRenderRequest* request);

class IntegerOption : public vl::ComObject<IIntegerOption> {
 public:
  explicit IntegerOption(LONG value) : value_(value) {}
  HRESULT STDMETHODCALLTYPE GetValue(LONG reserved1, LONG reserved2, LONG* value) override;

 private:
  LONG value_;
};

// The progress handed to the editor's drawing call: keeps its own position and forwards
// cancellation questions to the operation's progress.
class PageRenderProgress : public vl::ComObject<IProgress> {
 public:
  explicit PageRenderProgress(IProgress* outer) : outer_(outer) {}
  HRESULT STDMETHODCALLTYPE GetTotal(double* total) override;
  HRESULT STDMETHODCALLTYPE SetTotal(double total) override;
  HRESULT STDMETHODCALLTYPE GetPosition(double* position) override;
  HRESULT STDMETHODCALLTYPE SetPosition(double position) override;
  HRESULT STDMETHODCALLTYPE SetText(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetTitle(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetExtraText(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetExtraText2(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetFlags(LONG* flags) override;
  HRESULT STDMETHODCALLTYPE SetFlags(LONG flags) override;
  HRESULT STDMETHODCALLTYPE ModifyFlags(LONG value, LONG mask) override;
  HRESULT STDMETHODCALLTYPE Begin() override;
  HRESULT STDMETHODCALLTYPE End() override;
  HRESULT STDMETHODCALLTYPE IsCancelled(VARIANT_BOOL* cancelled) override;
  HRESULT STDMETHODCALLTYPE GetCancelSource(ICancelSource** source) override;

 private:
  LONG flags_ = 0;
  double total_ = 1.0;
  double position_ = 0.0;
  bool begun_ = false;
  vl::ComPtr<IProgress> outer_;
};

// Leaves out the content kinds (0 to 10) whose bits are set in the mask.
class PageObjectFilter : public vl::ComObject<IObjectFilter> {
 public:
  explicit PageObjectFilter(uint32_t mask) : mask_(mask) {}
  HRESULT STDMETHODCALLTYPE Match(const LONG* path, LONG length, IPageContentObject* object,
                                  VARIANT_BOOL* answer) override;

 private:
  uint32_t mask_;
};

}  // namespace fieldscout
