// The editor's page-range object: reads a range from a value node, checks it against the page count
// and lists the pages it selects.
#include "editor/host/host_internal.h"

#include <set>

namespace vl::editor {
namespace {

// "1-3,5" (numbered from 1) into indexes from 0; false for a malformed text or a page outside 1..count.
bool ParsePageList(std::u16string_view text, LONG count, std::set<LONG>& pages) {
  size_t i = 0;
  // Reads one number with spaces allowed on both sides, so "1 - 3" parses. Digits stop being read
  // once value passes count, which keeps a long run of digits from overflowing: with count 5,
  // "1234" stops at 12 and is refused.
  auto number = [&](LONG& out) {
    while (i < text.size() && text[i] == u' ') ++i;
    size_t start = i;
    long long value = 0;
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9' && value <= count) value = value * 10 + (text[i++] - u'0');
    while (i < text.size() && text[i] == u' ') ++i;
    if (i == start || value < 1 || value > count) return false;
    out = static_cast<LONG>(value);
    return true;
  };
  while (i < text.size()) {
    LONG first = 0, last = 0;
    if (!number(first)) return false;
    // A number without a dash is a range of one page: "5" gives first = last = 5 and inserts index
    // 4.
    last = first;
    if (i < text.size() && text[i] == u'-') {
      ++i;
      if (!number(last) || last < first) return false;
    }
    for (LONG p = first; p <= last; ++p) pages.insert(p - 1);
    if (i < text.size()) {
      if (text[i] != u',') return false;
      ++i;
    }
  }
  return !pages.empty();
}

// Bind loads the range and SetType gives the page count, in either order, since the pages are
// worked out afresh by Pages() at each question. Until SetType is called the count is 0 and no
// page is selected.
class PageRange : public ComObject<IPageRangeControl> {
 public:
  HRESULT STDMETHODCALLTYPE SetType(LONG pageCount) override {
    if (pageCount < 0) return E_INVALIDARG;
    pageCount_ = pageCount;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Bind(IValueNode* node, LONG) override {
    if (!node) return E_INVALIDARG;
    type_ = kPageRangeAll;
    text_.clear();
    // "Type" may be stored as a number or as a flag. When it does not read as a number, the flag
    // is tried, and a missing flag gives 0.
    if (node->ReadInt(u"Type", 0, &type_) != S_OK) {
      VARIANT_BOOL flag = VARIANT_FALSE;
      node->ReadBool(u"Type", VARIANT_FALSE, &flag);
      type_ = flag ? 1 : 0;
    }
    Bstr text;
    node->ReadString(u"Text", u"", text.put());
    text_ = std::u16string(text.view());
    node->ReadInt(u"Page", -1, &page_);
    const char16_t* keys[] = {u"X0", u"Y0", u"X1", u"Y1"};
    for (int k = 0; k < 4; ++k) node->ReadDouble(keys[k], 0, &rect_[k]);
    return S_OK;
  }
  // The answer is the number of selected pages, not just yes or no; 0 means the range selects
  // nothing.
  LONG STDMETHODCALLTYPE IsValid() override { return static_cast<LONG>(Pages().size()); }
  // A range that selects nothing leaves the set as it was and still returns S_OK. Pages are added
  // to what the set already holds.
  HRESULT STDMETHODCALLTYPE FillPageSet(IIndexSet* set) override {
    if (!set) return E_INVALIDARG;
    for (LONG p : Pages())
      if (HRESULT hr = set->Include(p, p); FAILED(hr)) return hr;
    return S_OK;
  }
  BOOL STDMETHODCALLTYPE IsRegion() override { return type_ == kPageRangeRegion && IsValid() ? TRUE : FALSE; }
  HRESULT STDMETHODCALLTYPE GetRegion(LONG* page, double* rect) override {
    if (!page || !rect) return E_POINTER;
    if (!IsRegion()) return E_UNEXPECTED;
    *page = page_;
    for (int k = 0; k < 4; ++k) rect[k] = rect_[k];
    return S_OK;
  }
  // Writes the keys Bind reads, but only those the type needs; keys of another type already in the
  // node are left alone.
  HRESULT STDMETHODCALLTYPE Store(IValueNode* node) override {
    if (!node) return E_INVALIDARG;
    if (HRESULT hr = node->WriteInt(u"Type", type_); FAILED(hr)) return hr;
    if (type_ == kPageRangeCustom) return node->WriteString(u"Text", text_.c_str());
    if (type_ != kPageRangeRegion) return S_OK;
    node->WriteInt(u"Page", page_);
    const char16_t* keys[] = {u"X0", u"Y0", u"X1", u"Y1"};
    for (int k = 0; k < 4; ++k)
      if (HRESULT hr = node->WriteDouble(keys[k], rect_[k]); FAILED(hr)) return hr;
    return S_OK;
  }

 private:
  std::set<LONG> Pages() const {
    std::set<LONG> pages;
    switch (type_) {
      case kPageRangeAll:
        for (LONG p = 0; p < pageCount_; ++p) pages.insert(p);
        break;
      case kPageRangeCustom:
        // The parser inserts pages as it goes, so a failure can leave some behind. "1-3,x" has put
        // in 0, 1 and 2 before the x is met; clearing them makes a malformed text select nothing.
        if (!ParsePageList(text_, pageCount_, pages)) pages.clear();
        break;
      case kPageRangeRegion:
        // The region needs a page within the count and a rectangle with width and height above
        // zero: X0 < X1 and Y0 < Y1. Corners in the wrong order are refused, not swapped.
        if (page_ >= 0 && page_ < pageCount_ && rect_[0] < rect_[2] && rect_[1] < rect_[3]) pages.insert(page_);
        break;
      default:
        break;  // a type this editor does not know selects nothing
    }
    return pages;
  }

  LONG pageCount_ = 0;
  LONG type_ = kPageRangeAll;
  std::u16string text_;
  LONG page_ = -1;
  double rect_[4] = {0, 0, 0, 0};
};

}  // namespace

HRESULT NewPageRangeObject(IPageRangeControl** range) {
  if (!range) return E_POINTER;
  auto made = MakeCom<PageRange>();
  if (!made) return E_OUTOFMEMORY;
  *range = made.detach();
  return S_OK;
}

}  // namespace vl::editor
