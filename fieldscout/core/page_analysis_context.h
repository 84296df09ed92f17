// Per-run state of an operation that works through a document's pages: the render context plus
// the operation's parameters, the chosen page range and a cheap cancellation poll.
#pragma once

#include "core/page_render.h"

#include <map>
#include <string>
#include <vector>

namespace fieldscout {

// Reserved per-run helpers; created empty with the context and released with it.
class AnalysisAuxiliary : public vl::ComObject<IUnknown> {
 public:
  std::map<std::u16string, int32_t> map;
  vl::ComPtr<IUnknown> slots[4];
};

class PageAnalysisContext : public PageRenderContext {
 public:
  PageAnalysisContext();
  ~PageAnalysisContext() override;

  IValueNode* parameters = nullptr;  // borrowed: the operation outlives the context
  vl::ComPtr<AnalysisAuxiliary> auxiliary;
  std::map<std::u16string, int32_t> map;
  vl::ComPtr<IUnknown> ownedSlot;
  std::vector<vl::ComPtr<IUnknown>> interfaces;
};

constexpr HRESULT kCancelledByUser = static_cast<HRESULT>(0x800704C7);

// E_INVALIDARG for a null plug-in or one lacking an editor interface (the context is then
// already in *context).
HRESULT CreatePageAnalysisContext(FieldScoutPlugin* plugin, PageAnalysisContext** context, bool withFreeType,
                                  IValueNode* parameters);

// Takes the document, the "Progress" object and the "PageRange" of the parameters. A document
// without a page list raises E_POINTER; other editor failures raise the editor-call error.
void ReadProgressAndPageRange(PageAnalysisContext* context, IPdfDocument* document);

// True when the caller must stop, with *hr the reason. The progress is asked on every third
// poll only; once a cancellation is seen, every later poll answers it without asking again.
bool PollCancel(PageAnalysisContext* context, HRESULT* hr);

}  // namespace fieldscout
