// The resource list of the PDF core: the colour profiles the engine offers, grey, RGB and CMYK
// each with a default.
#include "editor/host/host_internal.h"
#include "editor/host/documents/pdf_colour_seam.h"
#include "win32/string.h"

#include <optional>
#include <string>
#include <vector>

namespace vl::editor {
namespace {

// Builds the list of the engine's colour spaces and answers for each category's default.
// NewResourceList creates a ResourceList and has Init read the spaces once through the colour
// seam; later calls answer from that stored copy. GetDefaults hands out a ResourceLookup with its
// own copy of the defaults, so it does not depend on the list staying alive.
struct ResourceItem {
  std::u16string name;
  LONG category;
};

class ResourceLookup : public ComObject<IResourceLookup> {
 public:
  explicit ResourceLookup(std::vector<std::optional<std::u16string>> defaults) : defaults_(std::move(defaults)) {}
  HRESULT STDMETHODCALLTYPE GetName(LONG category, BSTR* name) override {
    if (!name) return E_POINTER;
    *name = nullptr;
    if (category < 0) return E_INVALIDARG;
    // The list passes three slots, so category 3 (any other) and a category without a space both
    // give S_FALSE with a null name.
    if (static_cast<size_t>(category) >= defaults_.size() || !defaults_[category]) return S_FALSE;
    *name = NewBstr(*defaults_[category]);
    return *name ? S_OK : E_OUTOFMEMORY;
  }

 private:
  std::vector<std::optional<std::u16string>> defaults_;
};

class ResourceList : public ComObject<IResourceList> {
 public:
  HRESULT Init() {
    char name[128];
    for (int32_t i = 0, n = vl_pdf_colour_space_count(); i < n; ++i) {
      int32_t category = 0;
      if (HRESULT hr = vl_pdf_colour_space(i, name, sizeof name, &category); FAILED(hr)) return hr;
      // The entry is stored first because the default is taken from the back of the list.
      // Categories 0, 1, 1, 2 make entries 0, 1 and 3 the defaults.
      items_.push_back({vl::win32::Utf8ToUtf16(name), category});
      // The first space of each of the three categories is its default.
      if (category >= 0 && category < 3 && !defaults_[category]) defaults_[category] = items_.back().name;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDefaults(IResourceLookup** lookup) override {
    if (!lookup) return E_POINTER;
    *lookup = MakeCom<ResourceLookup>(defaults_).detach();
    return *lookup ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE GetCount(LONG* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<LONG>(items_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetEntry(LONG index, BSTR* name, LONG* category) override {
    // Cleared before the argument checks, so that *name is null after any failure.
    if (name) *name = nullptr;
    if (!name || !category) return E_POINTER;
    if (index < 0 || static_cast<size_t>(index) >= items_.size()) return E_INVALIDARG;
    *name = NewBstr(items_[index].name);
    if (!*name) return E_OUTOFMEMORY;
    *category = items_[index].category;
    return S_OK;
  }

 private:
  std::vector<ResourceItem> items_;
  std::vector<std::optional<std::u16string>> defaults_ = std::vector<std::optional<std::u16string>>(3);
};

}  // namespace

HRESULT NewResourceList(IResourceList** list) {
  if (!list) return E_POINTER;
  *list = nullptr;
  auto made = MakeCom<ResourceList>();
  if (!made) return E_OUTOFMEMORY;
  // A failed Init leaves *list null; no half-filled list goes out.
  if (HRESULT hr = made->Init(); FAILED(hr)) return hr;
  *list = made.detach();
  return S_OK;
}

}  // namespace vl::editor
