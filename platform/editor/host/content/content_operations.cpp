// The editor's operations over page content: "op.replaceContent" installs a parsed content as a
// page's content, "op.document.cropPages" sets the crop box of a list of pages. Their changes go
// into the document's open undo group.
#include "editor/host/content/content_model.h"

#include "editor/host/content/content_seam.h"
#include "editor/host/host_internal.h"
#include "editor/host/operations/operation_base.h"
#include "editor/host/documents/pdf_seam.h"
#include "editor/host/values/values_internal.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

namespace vl::editor {
namespace {

// One class serves both operations, with crop_ choosing the branch. The caller fills the parameter
// tree that Init lays out, and Do reads it afresh on each call, finds the document through Input,
// and runs Replace or Crop under that document's write lock.
class ContentOperation : public HostOperation {
 public:
  ContentOperation(HostState& state, EditorAtom id, bool crop) : HostOperation(id), state_(state), crop_(crop) {}
  // Creates the Input and Options nodes up front, so both exist before a caller sets values
  // beneath them. The operation is usable only after this succeeds, because Do reads params_
  // without checking it.
  HRESULT Init() {
    params_ = NewValueTree();
    if (!params_) return E_OUTOFMEMORY;
    ComPtr<IValueNode> root, node;
    if (HRESULT hr = params_->GetRoot(root.put()); FAILED(hr)) return hr;
    if (HRESULT hr = root->GetOrAddChild(u"Input", node.put()); FAILED(hr)) return hr;
    return root->GetOrAddChild(u"Options", node.put());
  }

  HRESULT STDMETHODCALLTYPE Do(LONG) override {
    if (HRESULT hr = state_.Enter(crop_ ? "op.document.cropPages::Do" : "op.replaceContent::Do"); FAILED(hr))
      return hr;
    ComPtr<IValueNode> root;
    if (HRESULT hr = params_->GetRoot(root.put()); FAILED(hr)) return hr;
    ComPtr<IUnknown> input = ValueObject(ValueChild(root.get(), u"Input").get());
    DocumentRef doc = DocumentOf(input.get());
    if (!doc) return E_INVALIDARG;
    if (doc->closed()) return kClosedDocument;
    ComPtr<IValueNode> options = ValueChild(root.get(), u"Options");
    if (!options) return E_INVALIDARG;
    // The document's writers wait for its readers; the lock is the thread's own when it holds it.
    HRESULT locked = doc->lock().LockWrite(-1);
    if (FAILED(locked)) return locked;
    // Replace and Crop hand back every failure as an HRESULT, so their early returns still come
    // through here and the lock is released below. A return added between locking and unlocking
    // would leave the document locked.
    HRESULT hr = crop_ ? Crop(doc, options.get()) : Replace(doc, options.get());
    doc->lock().UnlockWrite();
    return hr;
  }

 private:
  static HRESULT Replace(const DocumentRef& doc, IValueNode* options) {
    // TargetPage goes to KeepPageObject unchanged, so it counts from 0, unlike PagesRange. The -1
    // default makes an unset target fail the range check below.
    LONG target = -1;
    if (HRESULT hr = options->ReadInt(u"TargetPage", -1, &target); FAILED(hr)) return hr;
    ComPtr<IUnknown> object = ValueObject(ValueChild(options, u"NewContent").get());
    ComPtr<ICoreDocument> content = object.query<ICoreDocument>();
    if (!content || target < 0) return E_INVALIDARG;
    VARIANT_BOOL clone = VARIANT_FALSE;
    options->ReadBool(u"CloneNew", VARIANT_FALSE, &clone);
    if (clone) return E_NOTIMPL;  // the content is always installed as it is
    pdf_obj* page = KeepPageObject(doc, target);
    if (!page) return E_INVALIDARG;
    HRESULT hr = WritePageContent(doc, page, content.get());
    // The page reference is held only for the write and dropped whether or not the write
    // succeeded.
    vl_pdf_drop_object(page);
    return hr;
  }

  // Page numbers from 1: "1,3-5".
  static bool ParsePages(const std::u16string& text, std::vector<int>& pages) {
    std::string s;
    for (char16_t c : text) {
      if (c > 127) return false;
      s.push_back(static_cast<char>(c));
    }
    size_t at = 0;
    while (at < s.size()) {
      size_t end = s.find(',', at);
      if (end == std::string::npos) end = s.size();
      std::string part = s.substr(at, end - at);
      int first = 0, last = 0;
      const size_t dash = part.find('-');
      // The whole piece must be digits: from_chars stops at the first other character, so
      // comparing r.ptr with the end refuses "3x" and the "2-3" left over from "1-2-3". A number
      // too large for int fails through r.ec.
      auto one = [](const std::string& t, int& v) {
        auto r = std::from_chars(t.data(), t.data() + t.size(), v);
        return r.ec == std::errc() && r.ptr == t.data() + t.size() && v >= 1;
      };
      if (dash == std::string::npos) {
        if (!one(part, first)) return false;
        last = first;
      } else if (!one(part.substr(0, dash), first) || !one(part.substr(dash + 1), last) || last < first ||
                 last - first > 100000) {
        return false;
      }
      for (int p = first; p <= last; ++p) pages.push_back(p);
      at = end + 1;
    }
    return !pages.empty();
  }

  static HRESULT Crop(const DocumentRef& doc, IValueNode* options) {
    ComPtr<IValueNode> box = ValueChild(options, u"CropBox");
    ComPtr<IValueNode> range = ValueChild(options, u"PagesRange");
    if (!box || !range) return E_INVALIDARG;
    double r[4] = {0, 0, 0, 0};
    const char16_t* keys[4] = {u"left", u"bottom", u"right", u"top"};
    for (int k = 0; k < 4; ++k)
      if (HRESULT hr = box->ReadDouble(keys[k], 0, &r[k]); FAILED(hr)) return hr;
    BSTR text = nullptr;
    if (FAILED(range->ReadString(u"Text", u"", &text))) return E_INVALIDARG;
    // Copied so that the BSTR can be freed before any later return. A null string becomes empty
    // text, which ParsePages refuses.
    std::u16string pagesText = text ? std::u16string(text) : std::u16string();
    SysFreeString(text);
    std::vector<int> pages;
    if (!ParsePages(pagesText, pages)) return E_INVALIDARG;
    int count = 0;
    if (HRESULT hr = vl_pdf_count_pages(doc->get(), &count); FAILED(hr)) return hr;
    // All numbers are checked before the first page is touched, so a list reaching past the last
    // page changes nothing.
    for (int p : pages)
      if (p > count) return E_INVALIDARG;
    for (int p : pages) {
      // PagesRange counts from 1 and KeepPageObject from 0.
      pdf_obj* page = KeepPageObject(doc, p - 1);
      if (!page) return E_INVALIDARG;
      // A crop box stays inside the media box: what lies outside has no page to show.
      float media[4];
      HRESULT hr = vl_pdf_page_box(doc->get(), page, 0, media);
      // The min and max put swapped corners in order before clamping. With a media box of 0, 0,
      // 612, 792, left -10, bottom 700, right 300, top 100 becomes 0, 100, 300, 700.
      double c[4] = {std::max<double>(std::min(r[0], r[2]), media[0]), std::max<double>(std::min(r[1], r[3]), media[1]),
                     std::min<double>(std::max(r[0], r[2]), media[2]), std::min<double>(std::max(r[1], r[3]), media[3])};
      // A box wholly outside the media box, or one without width or height, comes out of the
      // clamping with no area and is refused.
      if (SUCCEEDED(hr) && !(c[2] > c[0] && c[3] > c[1])) hr = E_INVALIDARG;
      if (SUCCEEDED(hr)) hr = vl_content_set_crop(doc->get(), page, c);
      vl_pdf_drop_object(page);
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }

  // Held by reference, so the host state must outlive the operation.
  HostState& state_;
  bool crop_;
};

}  // namespace

HRESULT CreateContentOperation(HostState& state, EditorAtom id, IOperation** operation) {
  if (!operation) return E_POINTER;
  *operation = nullptr;
  const std::u16string name = AtomText(id);
  const bool crop = name == u"op.document.cropPages";
  if (!crop && name != u"op.replaceContent") return E_INVALIDARG;
  // Until Init succeeds only op owns the object, so on a failure it is released and the caller's
  // pointer stays null.
  auto op = MakeCom<ContentOperation>(state, id, crop);
  if (!op) return E_OUTOFMEMORY;
  if (HRESULT hr = op->Init(); FAILED(hr)) return hr;
  *operation = op.detach();
  return S_OK;
}

}  // namespace vl::editor
