// Page text layers, page matrices, fonts and core objects over the text seam, and the
// geometry service that measures them.
#include "editor/host/content/content_writer.h"
#include "editor/host/content/core_objects.h"
#include "editor/host/documents/documents_internal.h"
#include "editor/host/host_internal.h"
#include "editor/host/text/page_text_seam.h"

#include "com/object.h"
#include "editor/host/documents/pdf_seam.h"
#include "win32/string.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace vl::editor {
namespace {

// Gives COM access to a page's extracted text, its fonts and its matrix, adds images to pages, and
// does rectangle arithmetic on the results. NewPageText extracts the text once and hands the
// engine's arrays to a PageText, whose lines name ranges of characters (first, count) that the
// string and character methods then take as indexes. GeometryService has no state and works on
// plain rectangles, quads and lines. The functions at the end that take a document refuse a closed
// one before they call the engine.
class PageText : public ComObject<IPageText> {
 public:
  explicit PageText(vl_page_text text) : text_(text) {}
  ~PageText() override { vl_pdf_free_page_text(&text_); }

  HRESULT STDMETHODCALLTYPE GetLineCount(LONG* count) override {
    if (!count) return E_POINTER;
    *count = text_.line_count;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetLine(LONG index, PageTextLine* line) override {
    if (!line) return E_POINTER;
    if (index < 0 || index >= text_.line_count) return E_INVALIDARG;
    const vl_text_line& l = text_.lines[index];
    std::memset(line, 0, sizeof *line);
    // The text matrix of the line's direction with its first character's origin.
    line->placement[0] = l.dir[0];
    line->placement[1] = l.dir[1];
    // The second axis is the direction turned a quarter turn counterclockwise. Direction (1, 0)
    // gives 1 0 0 1, and text running upwards, (0, 1), gives 0 1 -1 0.
    line->placement[2] = -l.dir[1];
    line->placement[3] = l.dir[0];
    line->placement[4] = l.origin[0];
    line->placement[5] = l.origin[1];
    line->x0 = l.box[0], line->y0 = l.box[1], line->x1 = l.box[2], line->y1 = l.box[3];
    line->first = l.first;
    line->count = l.count;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetString(LONG first, LONG count, BSTR* text) override {
    if (!text) return E_POINTER;
    *text = nullptr;
    // Comparing count with what is left avoids the sum first + count, which could overflow. With
    // 10 characters, first 8 allows a count up to 2, and first 10 with count 0 gives an empty
    // string.
    if (first < 0 || count < 0 || first > text_.char_count || count > text_.char_count - first) return E_INVALIDARG;
    std::u16string s;
    s.reserve(count);
    // One code unit is written per character, so position k of the string is character first + k
    // of the page.
    for (LONG i = first; i < first + count; ++i) s.push_back(static_cast<char16_t>(text_.chars[i].code));
    *text = NewBstr(s);
    return *text ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE GetCharBox(LONG index, double* box) override {
    if (!box) return E_POINTER;
    if (!Valid(index)) return E_INVALIDARG;
    // The quad is four x, y pairs and may be rotated, so the box takes the extremes of all
    // corners. Corners (0, 0), (3, 4), (-4, 3), (-1, 7) give the box -4, 0, 3, 7.
    const float* q = text_.chars[index].quad;
    box[0] = std::min({q[0], q[2], q[4], q[6]});
    box[1] = std::min({q[1], q[3], q[5], q[7]});
    box[2] = std::max({q[0], q[2], q[4], q[6]});
    box[3] = std::max({q[1], q[3], q[5], q[7]});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCharInfo(LONG index, PageTextCharInfo* info) override {
    if (!info) return E_POINTER;
    if (!Valid(index)) return E_INVALIDARG;
    std::memset(info, 0, sizeof *info);
    info->fontId = text_.chars[index].font;
    info->size = text_.chars[index].size;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCharQuad(LONG index, PageTextQuad* quad) override {
    if (!quad) return E_POINTER;
    if (!Valid(index)) return E_INVALIDARG;
    const float* q = text_.chars[index].quad;
    // Splits the pairs into x and y arrays and keeps the engine's corner order, so a rotated glyph
    // keeps its slant, which GetCharBox loses.
    for (int i = 0; i < 4; ++i) quad->x[i] = q[2 * i], quad->y[i] = q[2 * i + 1];
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCharCount(LONG* count) override {
    if (!count) return E_POINTER;
    *count = text_.char_count;
    return S_OK;
  }

 private:
  // The arrays are indexed directly, so each method that takes a character index must call this
  // first.
  bool Valid(LONG index) const { return index >= 0 && index < text_.char_count; }
  vl_page_text text_;
};

// Holds one engine object (a reference of its own).
class ObjectRef {
 public:
  // Takes over the caller's reference without adding one. Copying is deleted because two holders
  // would drop the same reference twice.
  explicit ObjectRef(pdf_obj* adopted = nullptr) : obj_(adopted) {}
  ~ObjectRef() { vl_pdf_drop_object(obj_); }
  ObjectRef(const ObjectRef&) = delete;
  ObjectRef& operator=(const ObjectRef&) = delete;
  pdf_obj* get() const { return obj_; }

 private:
  pdf_obj* obj_;
};

class FontName : public ComObject<IFontName> {
 public:
  explicit FontName(std::u16string text) : text_(std::move(text)) {}
  HRESULT STDMETHODCALLTYPE GetText(BSTR* text) override {
    if (!text) return E_POINTER;
    *text = NewBstr(text_);
    return *text ? S_OK : E_OUTOFMEMORY;
  }

 private:
  std::u16string text_;
};

// Takes ownership of a string allocated with malloc and frees it after conversion; null becomes an
// empty string.
std::u16string TakeText(char* utf8) {
  if (!utf8) return {};
  std::u16string s = ToUtf16(utf8);
  std::free(utf8);
  return s;
}

class FontObject : public ComObject<IFontObject> {
 public:
  FontObject(DocumentRef doc, pdf_obj* adopted) : doc_(std::move(doc)), dict_(adopted) {}

  HRESULT STDMETHODCALLTYPE GetNameObject(IFontName** name) override {
    if (!name) return E_POINTER;
    *name = MakeCom<FontName>(TakeText(vl_pdf_dict_text(dict_.get(), "BaseFont"))).detach();
    return *name ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE GetFontName(BSTR* name) override {
    if (!name) return E_POINTER;
    std::u16string base = TakeText(vl_pdf_dict_text(dict_.get(), "BaseFont"));
    // Strips a subset tag, six characters and a plus sign: ABCDEF+Serif becomes Serif. The length
    // test keeps a name that is nothing but a tag from becoming empty. GetNameObject returns the
    // name with its tag.
    if (base.size() > 7 && base[6] == u'+') base.erase(0, 7);
    *name = NewBstr(base);
    return *name ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE GetDictionary(ICoreObject** dictionary) override {
    if (!dictionary) return E_POINTER;
    *dictionary = nullptr;
    // The new object gets a reference of its own, since the one in dict_ is dropped with this
    // font.
    return NewCoreObject(doc_, vl_pdf_keep(dict_.get()), dictionary);
  }

 private:
  // Members are destroyed in reverse order, so dict_ is dropped while the document is still held;
  // keep doc_ declared first.
  DocumentRef doc_;
  ObjectRef dict_;
};

bool ValidRect(const double* r) { return r && std::isfinite(r[0]) && std::isfinite(r[1]) && std::isfinite(r[2]) && std::isfinite(r[3]); }

class GeometryService : public ComObject<IGeometryService> {
 public:
  HRESULT STDMETHODCALLTYPE Intersects(const double* a, const double* b) override {
    if (!a || !b) return E_POINTER;
    double r[4];
    return Overlap(a, b, r) ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Intersect(double* out, const double* a, const double* b) override {
    if (!out || !a || !b) return E_POINTER;
    // S_FALSE also counts as success for SUCCEEDED, so callers must compare with S_OK to learn
    // whether the rectangles overlap. Non-finite coordinates count as no overlap.
    if (Overlap(a, b, out)) return S_OK;
    out[0] = out[1] = out[2] = out[3] = 0;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Union(double* out, const double* a, const double* b) override {
    if (!out || !a || !b) return E_POINTER;
    // Both inputs are copied in normal order first, so out may be one of them. An empty rectangle
    // is not ignored: joining 10, 10, 20, 20 with four zeros gives 0, 0, 20, 20.
    double na[4], nb[4];
    Norm(a, na);
    Norm(b, nb);
    out[0] = std::min(na[0], nb[0]), out[1] = std::min(na[1], nb[1]);
    out[2] = std::max(na[2], nb[2]), out[3] = std::max(na[3], nb[3]);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE QuadToRect(const PageTextQuad* q, double* out) override {
    if (!q || !out) return E_POINTER;
    out[0] = std::min({q->x[0], q->x[1], q->x[2], q->x[3]});
    out[1] = std::min({q->y[0], q->y[1], q->y[2], q->y[3]});
    out[2] = std::max({q->x[0], q->x[1], q->x[2], q->x[3]});
    out[3] = std::max({q->y[0], q->y[1], q->y[2], q->y[3]});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE LineRect(const PageTextLine* line, double* out) override {
    // LineBounds checks both pointers and puts the corners in order, so out[0] is the left edge
    // when it is lowered below. A box starting at 102 with its origin at 100 then starts at 100.
    if (HRESULT hr = LineBounds(line, out); FAILED(hr)) return hr;
    // The box of the glyphs, reaching back to the text origin where the first glyph starts late.
    out[0] = std::min(out[0], line->placement[4]);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE LineBounds(const PageTextLine* line, double* out) override {
    if (!line || !out) return E_POINTER;
    const double r[4] = {line->x0, line->y0, line->x1, line->y1};
    Norm(r, out);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Normalize(double* rect) override {
    if (!rect) return E_POINTER;
    double r[4] = {rect[0], rect[1], rect[2], rect[3]};
    Norm(r, rect);
    return S_OK;
  }

 private:
  static void Norm(const double* r, double* out) {
    const double x0 = std::min(r[0], r[2]), x1 = std::max(r[0], r[2]);
    const double y0 = std::min(r[1], r[3]), y1 = std::max(r[1], r[3]);
    out[0] = x0, out[1] = y0, out[2] = x1, out[3] = y1;
  }
  // Rectangles that only touch do not overlap.
  static bool Overlap(const double* a, const double* b, double* out) {
    if (!ValidRect(a) || !ValidRect(b)) return false;
    double na[4], nb[4];
    Norm(a, na);
    Norm(b, nb);
    const double x0 = std::max(na[0], nb[0]), y0 = std::max(na[1], nb[1]);
    const double x1 = std::min(na[2], nb[2]), y1 = std::min(na[3], nb[3]);
    // A rectangle without width or height therefore overlaps nothing, even inside another. On
    // failure out is left untouched, and Intersect zeroes it itself.
    if (!(x1 > x0 && y1 > y0)) return false;
    out[0] = x0, out[1] = y0, out[2] = x1, out[3] = y1;
    return true;
  }
};

}  // namespace

HRESULT NewPageText(const DocumentRef& doc, pdf_obj* page, IPageText** text) {
  if (!text) return E_POINTER;
  *text = nullptr;
  if (doc->closed()) return kClosedDocument;
  // The embedded fonts are written before the text is extracted, and a failure there ends the
  // call.
  if (HRESULT hr = WriteEmbeddedFonts(doc->get()); FAILED(hr)) return hr;
  vl_page_text t{};
  if (HRESULT hr = vl_pdf_page_text(doc->get(), page, &t); FAILED(hr)) return hr;
  auto made = MakeCom<PageText>(t);
  if (!made) {
    // No PageText exists to free the arrays in its destructor, so they are freed here; after a
    // successful construction they belong to the object.
    vl_pdf_free_page_text(&t);
    return E_OUTOFMEMORY;
  }
  *text = made.detach();
  return S_OK;
}

HRESULT GetPageMatrix(const DocumentRef& doc, pdf_obj* page, double* matrix) {
  if (!matrix) return E_POINTER;
  if (doc->closed()) return kClosedDocument;
  float m[6];
  if (HRESULT hr = vl_pdf_page_matrix(doc->get(), page, m); FAILED(hr)) return hr;
  for (int i = 0; i < 6; ++i) matrix[i] = m[i];
  return S_OK;
}

HRESULT NewFontObject(const DocumentRef& doc, LONG id, IFontObject** font) {
  if (!font) return E_POINTER;
  *font = nullptr;
  if (doc->closed()) return kClosedDocument;
  pdf_obj* dict = nullptr;
  HRESULT hr = vl_pdf_font_by_id(doc->get(), id, &dict);
  // Any result other than S_OK, S_FALSE included, goes back to the caller with *font null.
  if (hr != S_OK) return hr;
  *font = MakeCom<FontObject>(doc, dict).detach();
  // The constructor never ran, so the reference it would have adopted is still ours to drop.
  if (!*font) vl_pdf_drop_object(dict);
  return *font ? S_OK : E_OUTOFMEMORY;
}

HRESULT AddPageImage(const DocumentRef& doc, pdf_obj* page, const BYTE* pixels, ULONG size, LONG width, LONG height,
                     LONG kind, const double* matrix) {
  if (!pixels || !matrix) return E_POINTER;
  if (doc->closed()) return kClosedDocument;
  if ((kind != 1 && kind != 2) || width <= 0 || height <= 0 || width > kMaxPixelSide || height > kMaxPixelSide)
    return E_INVALIDARG;
  const int components = kind == 1 ? 1 : 3;
  // Rows are expected without padding, and a larger buffer is accepted. The product is taken in 64
  // bits: 100 by 50 pixels of kind 2 need 15000 bytes, of kind 1 5000.
  if (static_cast<unsigned long long>(width) * height * components > size) return E_INVALIDARG;
  float m[6];
  for (int i = 0; i < 6; ++i) m[i] = static_cast<float>(matrix[i]);
  if (components == 1) return vl_pdf_add_page_image(doc->get(), page, pixels, width, height, 1, m);
  // The editor's colour buffers are blue, green, red; the image is written red first.
  std::vector<BYTE> rgb(pixels, pixels + static_cast<size_t>(width) * height * 3);
  // The swap works on a copy because the caller's pixels are const; bytes 10, 20, 30 become 30,
  // 20, 10.
  for (size_t i = 0; i < rgb.size(); i += 3) std::swap(rgb[i], rgb[i + 2]);
  return vl_pdf_add_page_image(doc->get(), page, rgb.data(), width, height, 3, m);
}

HRESULT NewGeometryService(IGeometryService** service) {
  if (!service) return E_POINTER;
  *service = MakeCom<GeometryService>().detach();
  return *service ? S_OK : E_OUTOFMEMORY;
}

}  // namespace vl::editor
