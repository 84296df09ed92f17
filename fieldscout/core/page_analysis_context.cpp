// The page analysis context: per-run state of an operation that works through a document's pages.
#include "core/page_analysis_context.h"

#include "core/utilities.h"
#include "core/values.h"

#include <ft2build.h>
#include FT_FREETYPE_H

namespace fieldscout {
namespace {

// Builds and serves the state of one run over a document: a context is created with the host's
// interfaces and, on request, a FreeType library, then loaded with the document, its progress
// object, page range and resource table. Creation has to come first, because reading a page range
// needs the utilities interface in the context. During the run the caller polls for cancellation,
// and a cancel seen through the progress object stays set in the context. The table is stored as a
// plain IUnknown and cast back when asked for.
ResourceName NameOf(const vl::Bstr& text) {
  if (!text) return std::nullopt;
  return std::u16string(text.view());
}

// Replaces the context's table with one built from the PDF core's resource list.
void BuildResourceTable(PageAnalysisContext* context) {
  auto table = vl::MakeCom<ResourceTable>();
  if (!table) vl::ThrowIfFailed(E_OUTOFMEMORY, __uuidof(IUnknown));
  vl::ComPtr<IResourceList> list;
  // An editor that offers no list leaves the table empty; nothing in a run depends on it.
  if (context->pdfCore && FAILED(context->pdfCore->GetResourceList(list.put()))) list.reset();
  if (list) {
    vl::ComPtr<IResourceLookup> lookup;
    Check<IResourceList>(list->GetDefaults(lookup.put()));
    ResourceName defaults[3];
    for (LONG category = 0; lookup && category < 3; ++category) {
      vl::Bstr name;
      Check<IResourceLookup>(lookup->GetName(category, name.put()));
      defaults[category] = NameOf(name);
    }
    LONG count = 0;
    Check<IResourceList>(list->GetCount(&count));
    for (LONG i = 0; i < count; ++i) {
      vl::Bstr text;
      LONG category = 3;
      Check<IResourceList>(list->GetEntry(i, text.put(), &category));
      ResourceName name = NameOf(text);
      // A name listed twice shares one entry and the later listing overwrites it: listed at 2 and
      // again at 7, it ends with index 7. The defaults hold copies, so a later overwrite under
      // another category does not change them.
      ResourceEntry& entry = table->entries[name];
      entry.name = name;
      entry.sharedName = name;
      entry.category = category;
      entry.index = i;
      // A category without a default name has no default: a null entry name does not fill it.
      if (category >= 0 && category < 3 && defaults[category] && name == defaults[category])
        table->defaults[category] = entry;
    }
  }
  // Assigned only after the table is filled, so an editor call that raises midway leaves the
  // context's earlier table in place.
  context->resourceTable = vl::ComPtr<IUnknown>(table.get());
}

// The document's page count, then the "Progress" and "PageRange" of the parameters.
void ReadProgressAndPages(PageAnalysisContext* context, IPdfDocument* document) {
  vl::ComPtr<IPageList> pages;
  Check<IPdfDocument>(document->GetPages(pages.put()));
  if (!pages) vl::ThrowIfFailed(E_POINTER, __uuidof(IPageList));
  LONG count = 0;
  Check<IPageList>(pages->GetCount(&count));
  // Checked after the page count was read, so a document without a page list raises even when
  // there are no parameters.
  if (!context->parameters) return;

  if (auto node = GetChildByPath(context->parameters, u"Progress")) {
    vl::ComPtr<IUnknown> object;
    if (SUCCEEDED(node->GetObject(object.put())) && object) {
      // Cleared before the query: an object that is no IProgress leaves the context without
      // progress, while a missing or null object keeps the earlier one.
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
}

}  // namespace

PageAnalysisContext::PageAnalysisContext() : auxiliary(vl::MakeCom<AnalysisAuxiliary>()) {}

PageAnalysisContext::~PageAnalysisContext() {
  // Released in the reverse order of their making, before the render context's own fields.
  ownedSlot.reset();
  if (freeTypeLibrary) FT_Done_FreeType(static_cast<FT_Library>(freeTypeLibrary));
  freeTypeLibrary = nullptr;
  for (auto& item : interfaces) item.reset();
  interfaces.clear();
  map.clear();
  auxiliary.reset();
}

// The caller's slot must hold null or a reference it owns, because the old context is released
// here. Failures after the replacement leave the new context in the slot, where the caller still
// has to release it.
HRESULT CreatePageAnalysisContext(FieldScoutPlugin* plugin, PageAnalysisContext** context, bool withFreeType,
                                  IValueNode* parameters) {
  if (!plugin || !context) return E_INVALIDARG;
  auto* made = new PageAnalysisContext();
  made->AddRef();
  if (*context) (*context)->Release();
  *context = made;
  made->parameters = parameters;
  if (withFreeType) {
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return E_OUTOFMEMORY;
    made->freeTypeLibrary = library;
  }
  return CopyHostInterfaces(made, plugin);
}

void ReadProgressAndPageRange(PageAnalysisContext* context, IPdfDocument* document) {
  context->document = vl::ComPtr<IPdfDocument>(document);
  // Without a document the parameters are not read either, but the resource table is still
  // rebuilt.
  if (document) ReadProgressAndPages(context, document);
  BuildResourceTable(context);
}

const ResourceTable* GetResourceTable(const PageRenderContext* context) {
  return context ? dynamic_cast<const ResourceTable*>(context->resourceTable.get()) : nullptr;
}

bool PollCancel(PageAnalysisContext* context, HRESULT* hr) {
  // A failure that already means cancellation goes back unchanged in *hr; this path does not set
  // the context's own flag.
  if (FAILED(*hr) && context->utilities && context->utilities->IsCancelResult(*hr) == S_OK) return true;
  if (context->cancelled) {
    *hr = HRESULT_CANCELLED;
    return true;
  }
  if (!context->progress) return false;
  // The counter moves before the test: from 0, polls one and two return false here and the third
  // asks.
  if (++context->pollCounter % 3 != 0) return false;
  VARIANT_BOOL cancelled = VARIANT_FALSE;
  context->progress->IsCancelled(&cancelled);
  // A progress that reports no cancel may still carry a separate cancel source, so that is asked
  // before the run goes on.
  if (!cancelled) {
    vl::ComPtr<ICancelSource> source;
    context->progress->GetCancelSource(source.put());
    LONG sourceCancelled = 0;
    if (source) source->IsCancelled(&sourceCancelled);
    cancelled = sourceCancelled ? VARIANT_TRUE : VARIANT_FALSE;
  }
  if (!cancelled) return false;
  context->cancelled = 1;
  *hr = HRESULT_CANCELLED;
  return true;
}

}  // namespace fieldscout
