#include "core/page_analysis_context.h"

#include "core/utilities.h"
#include "core/values.h"

namespace fieldscout {

PageAnalysisContext::PageAnalysisContext() : auxiliary(vl::MakeCom<AnalysisAuxiliary>()) {}

PageAnalysisContext::~PageAnalysisContext() {
  // Released in the reverse order of their making, before the render context's own fields.
  ownedSlot.reset();
  freeTypeLibrary = nullptr;
  for (auto& item : interfaces) item.reset();
  interfaces.clear();
  map.clear();
  auxiliary.reset();
}

HRESULT CreatePageAnalysisContext(FieldScoutPlugin* plugin, PageAnalysisContext** context, bool withFreeType,
                                  IValueNode* parameters) {
  if (!plugin || !context) return E_INVALIDARG;
  auto* made = new PageAnalysisContext();
  made->AddRef();
  if (*context) (*context)->Release();
  *context = made;
  made->parameters = parameters;
  // No caller asks for a glyph library; the field stays empty.
  (void)withFreeType;
  return CopyHostInterfaces(made, plugin);
}

void ReadProgressAndPageRange(PageAnalysisContext* context, IPdfDocument* document) {
  context->document = vl::ComPtr<IPdfDocument>(document);
  if (!document) return;
  vl::ComPtr<IPageList> pages;
  Check<IPdfDocument>(document->GetPages(pages.put()));
  if (!pages) vl::ThrowIfFailed(E_POINTER, __uuidof(IPageList));
  LONG count = 0;
  Check<IPageList>(pages->GetCount(&count));
  if (!context->parameters) return;

  if (auto node = GetChildByPath(context->parameters, u"Progress")) {
    vl::ComPtr<IUnknown> object;
    if (SUCCEEDED(node->GetObject(object.put())) && object) {
      context->progress.reset();
      object->QueryInterface(__uuidof(IProgress), reinterpret_cast<void**>(context->progress.put()));
    }
  }
  auto rangeNode = GetChildByPath(context->parameters, u"PageRange");
  if (rangeNode && rangeNode->GetKind() != kValueEmpty) {
    if (!context->utilities) vl::ThrowIfFailed(E_POINTER, __uuidof(IUtilityServices));
    vl::ComPtr<IPageRangeControl> range;
    Check<IUtilityServices>(context->utilities->NewPageRange(range.put()));
    if (!range) vl::ThrowIfFailed(E_POINTER, __uuidof(IPageRangeControl));
    context->pageRange = vl::ComPtr<IUnknown>(range.get());
    Check<IPageRangeControl>(range->SetType(count));
    Check<IPageRangeControl>(range->Bind(rangeNode.get(), 0x72));
  }
  // The resource table is built on first use; nothing reads it yet.
}

bool PollCancel(PageAnalysisContext* context, HRESULT* hr) {
  if (FAILED(*hr) && context->utilities && context->utilities->IsCancelResult(*hr) == S_OK) return true;
  if (context->cancelled) {
    *hr = kCancelledByUser;
    return true;
  }
  if (!context->progress) return false;
  if (++context->pollCounter % 3 != 0) return false;
  VARIANT_BOOL cancelled = VARIANT_FALSE;
  context->progress->IsCancelled(&cancelled);
  if (!cancelled) {
    vl::ComPtr<ICancelSource> source;
    context->progress->GetCancelSource(source.put());
    LONG sourceCancelled = 0;
    if (source) source->IsCancelled(&sourceCancelled);
    cancelled = sourceCancelled ? VARIANT_TRUE : VARIANT_FALSE;
  }
  if (!cancelled) return false;
  context->cancelled = 1;
  *hr = kCancelledByUser;
  return true;
}

}  // namespace fieldscout
