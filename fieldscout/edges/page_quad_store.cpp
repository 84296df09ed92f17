// The page quad store and how a document, a view or a pages view leads to it.
#include "edges/page_quad_store.h"

namespace fieldscout {
namespace {

// Keeps marked quads in a map keyed by page pointer and reaches that map through the document's
// custom data. The two document functions first reduce the object they get to its document, then
// work on what is stored there under kPageQuadStoreCode. An entry holds a reference to its page,
// so the pointer used as key cannot come to mean another page while the entry exists.
uintptr_t KeyOf(IPdfPage* page) { return reinterpret_cast<uintptr_t>(page); }

// The document behind a pages view, a document view or a document, tried in that order.
vl::ComPtr<IPdfDocument> DocumentOf(IUnknown* object) {
  vl::ComPtr<IPdfDocument> document;
  vl::ComPtr<IPagesView> pages;
  vl::ComPtr<IDocumentView> view;
  if (SUCCEEDED(object->QueryInterface(__uuidof(IPagesView), pages.put_void())) && pages) {
    if (SUCCEEDED(pages->GetDocumentView(view.put())) && view) view->GetDocument(document.put());
  } else if (SUCCEEDED(object->QueryInterface(__uuidof(IDocumentView), view.put_void())) && view) {
    view->GetDocument(document.put());
  } else {
    object->QueryInterface(__uuidof(IPdfDocument), document.put_void());
  }
  return document;
}

}  // namespace

void PageQuadStore::SetPageQuad(IPdfPage* page, const PageQuad& quad) {
  if (!page) return;
  PageQuadEntry& entry = entries_[KeyOf(page)];
  entry.page = vl::ComPtr<IPdfPage>(page);
  entry.quad = quad;
}

bool PageQuadStore::UpdatePageQuad(IPdfPage* page, const PageQuad& quad) {
  // A null page has key 0, which SetPageQuad never inserts, so the lookup fails. Unlike
  // FindPageQuad and ErasePageQuad, which go by the key alone, this method also refuses the entry
  // of a removed page.
  auto found = entries_.find(KeyOf(page));
  if (found == entries_.end() || !IsLivePage(found->second.page.get())) return false;
  found->second.quad = quad;
  return true;
}

bool PageQuadStore::ErasePageQuad(IPdfPage* page) { return entries_.erase(KeyOf(page)) != 0; }

const PageQuadEntry* PageQuadStore::FindPageQuad(IPdfPage* page) const {
  auto found = entries_.find(KeyOf(page));
  return found == entries_.end() ? nullptr : &found->second;
}

PageQuadStore* PageQuadStore::From(IUnknown* data) { return dynamic_cast<PageQuadStore*>(data); }

bool IsLivePage(IPdfPage* page) {
  // Starting at -1 makes a call that succeeds without writing an index count as not live.
  LONG index = -1;
  return page && SUCCEEDED(page->GetIndex(&index)) && index != -1;
}

HRESULT GetDocumentQuadStore(IUnknown* object, vl::ComPtr<PageQuadStore>& store) {
  store = nullptr;
  if (!object) return E_INVALIDARG;
  vl::ComPtr<IPdfDocument> document = DocumentOf(object);
  if (!document) return S_FALSE;
  vl::ComPtr<IUnknown> data;
  if (FAILED(document->GetCustomData(kPageQuadStoreCode, data.put())) || !data) return S_FALSE;
  // The checked cast gives null for an object of another class, which is then reported like a
  // missing store.
  PageQuadStore* own = PageQuadStore::From(data.get());
  if (!own) return S_FALSE;
  store = vl::ComPtr<PageQuadStore>(own);
  return S_OK;
}

HRESULT RemoveDocumentQuadStore(FieldScoutPlugin*, IUnknown* object) {
  if (!object) return E_INVALIDARG;
  vl::ComPtr<IPdfDocument> document = DocumentOf(object);
  if (!document) return S_FALSE;
  return document->RemoveCustomData(kPageQuadStoreCode);
}

}  // namespace fieldscout
