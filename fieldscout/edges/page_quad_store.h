// PageQuadStore: the marked edge quad of each page of one open document, kept with the document
// under 'PEQS' and never saved with it.
#pragma once

#include "com/object.h"
#include "edges/quad_model.h"
#include "editor/sdk/sdk.h"

#include <array>
#include <cstdint>
#include <map>

namespace fieldscout {

class FieldScoutPlugin;

// 'PEQS'
constexpr ULONG kPageQuadStoreCode = 0x50455153;

// Four corners in the page's user space (y upward): top left, top right, bottom right, bottom
// left of the unrotated page.
using PageQuad = std::array<QuadPointF, 4>;

struct PageQuadEntry {
  vl::ComPtr<IPdfPage> page;
  PageQuad quad;
};

// Answers IUnknown alone, so the editor finds nothing in it to save.
class PageQuadStore : public vl::ComObject<IUnknown> {
 public:
  // Keyed by the page's pointer value; the walk goes in key order.
  using Entries = std::map<uintptr_t, PageQuadEntry>;

  // Inserts the page's entry or replaces its quad; a null page does nothing.
  void SetPageQuad(IPdfPage* page, const PageQuad& quad);
  // Copies the quad into an existing entry whose page still belongs to the document.
  bool UpdatePageQuad(IPdfPage* page, const PageQuad& quad);
  bool ErasePageQuad(IPdfPage* page);
  // Borrowed; null when the page has no entry.
  const PageQuadEntry* FindPageQuad(IPdfPage* page) const;
  const Entries& entries() const { return entries_; }

  // Our store behind the document's custom data, or null (borrowed).
  static PageQuadStore* From(IUnknown* data);

 protected:
  ~PageQuadStore() override = default;

 private:
  Entries entries_;
};

// An entry whose page was removed from its document (index -1) is stale: readers skip it.
bool IsLivePage(IPdfPage* page);

// The store of the document that object (a pages view, a document view or a document) shows.
// store is emptied first. E_INVALIDARG for a null object; S_FALSE when no document is reached or
// it holds no store; S_OK with a new reference otherwise.
HRESULT GetDocumentQuadStore(IUnknown* object, vl::ComPtr<PageQuadStore>& store);
// Drops the store of object's document: E_INVALIDARG for null, S_FALSE without a document,
// otherwise what the document answers.
HRESULT RemoveDocumentQuadStore(FieldScoutPlugin* plugin, IUnknown* object);

}  // namespace fieldscout
