// Per-run state of an operation that works through a document's pages: the render context plus
// the operation's parameters, the chosen page range and a cheap cancellation poll.
#pragma once

#include "core/page_render.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fieldscout {

// Reserved per-run helpers; created empty with the context and released with it.
class AnalysisAuxiliary : public vl::ComObject<IUnknown> {
 public:
  std::map<std::u16string, int32_t> map;
  vl::ComPtr<IUnknown> slots[4];
};

// A name of the editor's resource list; nullopt stands for a null name, which orders first.
using ResourceName = std::optional<std::u16string>;

struct ResourceEntry {
  ResourceName name;
  ResourceName sharedName;  // the same name, as the editor's list gave it
  int32_t index = -1;       // in the editor's list
  int32_t category = 3;     // 0 grey, 1 RGB, 2 CMYK; 3 until the list names one
};

// The editor's resources by name (code-unit order, a name before the longer names it begins) and
// the default of each of the categories 0, 1 and 2.
class ResourceTable : public vl::ComObject<IUnknown> {
 public:
  std::map<ResourceName, ResourceEntry> entries;
  std::optional<ResourceEntry> defaults[3];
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

// E_INVALIDARG for a null plug-in or one lacking an editor interface (the context is then
// already in *context).
HRESULT CreatePageAnalysisContext(FieldScoutPlugin* plugin, PageAnalysisContext** context, bool withFreeType,
                                  IValueNode* parameters);

// Takes the document, the "Progress" object and the "PageRange" of the parameters, and builds the
// resource table from the PDF core's resource list (empty without one). A document without a page
// list raises E_POINTER; other editor failures raise the editor-call error.
void ReadProgressAndPageRange(PageAnalysisContext* context, IPdfDocument* document);

// The table the last ReadProgressAndPageRange built; null before.
const ResourceTable* GetResourceTable(const PageRenderContext* context);

// True when the caller must stop, with *hr the reason. The progress is asked on every third
// poll only; once a cancellation is seen, every later poll answers it without asking again.
bool PollCancel(PageAnalysisContext* context, HRESULT* hr);

}  // namespace fieldscout
