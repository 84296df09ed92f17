// The content writer: graphics and text state, paths, and text laid out in boxes, written as PDF
// content operators. State is written lazily, just before something is painted, so that a writer
// that sets the same colours for every cell writes them once.
#include "editor/host/content.h"

#include "com/object.h"
#include "editor/host/pdf_content_seam.h"
#include "editor/host/pdf_seam.h"
#include "win32/string.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vl::editor {
namespace {

// The position in this list is the index that DocumentInfo takes from its callers, so the order is
// part of the interface: 0 is the title and 5 the producer.
constexpr int kKeywordCount = 6;
const char* const kInfoKeys[kKeywordCount] = {"Title", "Author", "Subject", "Keywords", "Creator", "Producer"};
// Widths within this of the box still fit: a natural width measured before is the box width after.
constexpr double kFitSlack = 1e-6;

// Writes at most three decimals and trims what adds nothing: 12.500 becomes 12.5. Fixed notation
// matters, since PDF numbers have no exponent form. It also puts a point before the zeros that are
// stripped, so 100.000 stops at the point and keeps the zeros of 100.
void AppendNumber(std::string& out, double v) {
  char buf[48];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 3);
  if (ec != std::errc()) {
    out += '0';
    return;
  }
  char* p = end;
  while (p > buf && p[-1] == '0') --p;
  if (p > buf && p[-1] == '.') --p;
  std::string_view text(buf, p - buf);
  // A tiny negative such as -0.0004 rounds to -0.000 and is trimmed to -0, so it is written as
  // plain 0.
  if (text.empty() || text == "-0") text = "0";
  out.append(text);
}

// The shifts pick red, green and blue in that order, each scaled to 0..1, and the alpha byte is
// left out: 0xFFFF8000 with rg gives 1 0.502 0 rg.
void AppendColor(std::string& out, DWORD argb, const char* op) {
  for (int shift : {16, 8, 0}) {
    AppendNumber(out, static_cast<double>((argb >> shift) & 0xFF) / 255.0);
    out += ' ';
  }
  out += op;
  out += '\n';
}

// A loaded font face that belongs to one document. Lookup gives the glyph ids and advances that
// layout needs; Embed, called when a page's content is added, gives the font object of the
// document. It owns both the face and the embedded object, and keep_ outlasts them because the
// destructor body runs before the members go.
class PdfFont final : public ComObject<IPdfFont> {
 public:
  PdfFont(std::shared_ptr<void> keep, pdf_document* doc, fz_font* font, float ascender, float descender, int serial)
      : keep_(std::move(keep)), doc_(doc), font_(font), ascender_(ascender), descender_(descender),
        resourceName_("VF" + std::to_string(serial)) {}
  ~PdfFont() override {
    if (ref_) vl_pdf_drop_object(ref_);
    vl_font_drop(font_);
  }

  struct Glyph {
    int id;
    double advance;  // per unit size
  };
  // Answers from a cache that Load fills on the first request for a character. Characters below
  // 0x10000 sit in a flat table where id -1 marks an entry not loaded yet; the rest go into a hash
  // map. The cache has no lock, so one font must not be used from two threads at once.
  Glyph Lookup(uint32_t unicode) {
    if (unicode < 0x10000) {
      if (bmp_.empty()) bmp_.assign(0x10000, Glyph{-1, 0});
      Glyph& g = bmp_[unicode];
      if (g.id < 0) g = Load(unicode);
      return g;
    }
    auto it = others_.find(unicode);
    if (it == others_.end()) it = others_.emplace(unicode, Load(unicode)).first;
    return it->second;
  }
  double ascender() const { return ascender_; }
  double descender() const { return descender_; }
  double lineHeight() const { return ascender_ - descender_; }
  const std::string& resourceName() const { return resourceName_; }

  // Embeds at the first call and hands out the same object from then on, so a font used on many
  // pages is embedded once. The caller borrows the reference, which lives as long as this font.
  HRESULT Embed(pdf_document* doc, pdf_obj** ref) {
    if (doc != doc_) return E_INVALIDARG;
    if (!ref_)
      if (HRESULT hr = vl_pdf_embed_font(doc_, font_, &ref_); FAILED(hr)) return hr;
    *ref = ref_;
    return S_OK;
  }

 private:
  Glyph Load(uint32_t unicode) {
    int id = 0;
    float advance = 0;
    // A failed lookup is cached as glyph 0 with no advance; as the id is not -1, it is not tried
    // again.
    if (FAILED(vl_font_glyph(font_, static_cast<int>(unicode), &id, &advance))) return {0, 0};
    return {id, advance};
  }

  std::shared_ptr<void> keep_;
  pdf_document* doc_;
  fz_font* font_;
  double ascender_, descender_;
  std::string resourceName_;
  pdf_obj* ref_ = nullptr;
  std::vector<Glyph> bmp_;
  std::unordered_map<uint32_t, Glyph> others_;
};

// What Finish hands out and AddPageContent takes in. Holding the fonts here keeps them alive after
// the writer has moved on or gone.
class PageContent final : public ComObject<IPageContent> {
 public:
  std::string bytes;
  std::vector<ComPtr<PdfFont>> fonts;
};

struct Line {
  std::vector<int> glyphs;
  double width = 0;
};

bool IsSpace(uint32_t c) { return c == u' ' || c == u'\t'; }

// Joins surrogate pairs, so that one entry is one character: D83D DE00 gives 0x10000 + (0x3D <<
// 10) + 0x200 = 0x1F600. A surrogate without its partner becomes U+FFFD.
std::vector<uint32_t> CodePoints(std::u16string_view text) {
  std::vector<uint32_t> out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    out.push_back(c);
  }
  return out;
}

// Lines of the text in a box `maxWidth` wide (0 or less: no wrapping): broken at line breaks,
// wrapped at spaces, and a word wider than the box broken between characters.
void LayOut(PdfFont& font, double size, std::u16string_view text, double maxWidth, std::vector<Line>& lines) {
  const bool limited = maxWidth > 0;
  const double limit = maxWidth + kFitSlack;
  std::vector<uint32_t> cps = CodePoints(text);
  size_t i = 0;
  const size_t n = cps.size();
  // The test is <= so that text ending in a line break yields a last empty line: for "a" and LF, n
  // is 2, the first pass leaves i at 2 and the second adds the empty line.
  while (i <= n) {
    // One paragraph: up to the next CR, LF or CR LF.
    size_t end = i;
    while (end < n && cps[end] != u'\n' && cps[end] != u'\r') ++end;
    Line cur;
    bool hasWord = false;
    std::vector<PdfFont::Glyph> spaces, word;
    // Starts a new line when the next glyph would pass the limit, which is what breaks a word
    // wider than the box. A line takes its first glyph whatever the width, so a box narrower than
    // one character still makes progress.
    auto place = [&](const std::vector<PdfFont::Glyph>& run) {
      for (const auto& g : run) {
        const double w = g.advance * size;
        if (limited && !cur.glyphs.empty() && cur.width + w > limit) {
          lines.push_back(std::move(cur));
          cur = Line{};
        }
        cur.glyphs.push_back(g.id);
        cur.width += w;
      }
    };
    size_t k = i;
    while (k < end) {
      spaces.clear();
      word.clear();
      while (k < end && IsSpace(cps[k])) spaces.push_back(font.Lookup(cps[k++]));
      while (k < end && !IsSpace(cps[k])) word.push_back(font.Lookup(cps[k++]));
      if (word.empty()) break;  // trailing spaces take no room
      double spaceWidth = 0, wordWidth = 0;
      for (const auto& g : spaces) spaceWidth += g.advance * size;
      for (const auto& g : word) wordWidth += g.advance * size;
      // A later word joins the line only when the whole gap and the whole word fit. In a box 50
      // wide, 30 + 5 + 20 = 55 does not, so the line ends at 30. The first word of a paragraph
      // skips this test, so its leading spaces are kept and no empty line comes before it.
      if (hasWord) {
        if (!limited || cur.width + spaceWidth + wordWidth <= limit) {
          place(spaces);
          place(word);
          continue;
        }
        lines.push_back(std::move(cur));
        cur = Line{};
        spaces.clear();  // a wrapped line starts at its word
      }
      hasWord = true;
      place(spaces);
      place(word);
    }
    lines.push_back(std::move(cur));
    if (end >= n) break;
    // CR LF is stepped over as a pair; taken singly it would give an extra empty line.
    i = end + ((cps[end] == u'\r' && end + 1 < n && cps[end + 1] == u'\n') ? 2 : 1);
  }
}

// The defaults are those a PDF page starts with: black for both colours and a line width of 1.
struct GraphicsState {
  DWORD fill = 0xFF000000;
  DWORD stroke = 0xFF000000;
  double lineWidth = 1;
};

// Setters only record into state_; operators come out when ShowText or Stroke calls Paint, which
// compares state_ with written_, the state the output has reached. Path points collect in path_
// until Stroke. Finish hands over the result and leaves the writer ready for another stream.
class ContentWriter final : public ComObject<IContentWriter> {
 public:
  HRESULT STDMETHODCALLTYPE SetFillColor(DWORD argb) override {
    state_.fill = argb;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetStrokeColor(DWORD argb) override {
    state_.stroke = argb;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetLineWidth(double width) override {
    // The negated comparison refuses NaN along with negative widths; SetFontSize does the same.
    if (!(width >= 0)) return E_INVALIDARG;
    state_.lineWidth = width;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetFontSize(double size) override {
    if (!(size > 0)) return E_INVALIDARG;
    fontSize_ = size;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetTextRenderMode(LONG mode) override {
    if (mode < 0 || mode > 3) return E_INVALIDARG;
    renderMode_ = mode;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetFont(IPdfFont* font) override {
    auto* own = dynamic_cast<PdfFont*>(font);
    if (!own) return E_INVALIDARG;
    font_ = ComPtr<PdfFont>(own);
    return S_OK;
  }
  // Lays the text out, reports the bounds and then paints. Lines run down from box->top: with
  // ascender 0.8, descender -0.2 and size 10, two lines from top 700 give bounds down to 680 and
  // baselines at 692 and 682. A negative length means that the text ends at its NUL.
  HRESULT STDMETHODCALLTYPE ShowText(LPCWSTR text, const ContentBox* box, const ContentBox*, BOOL measureOnly,
                                     LONG length, ITextOptions*, LONG, LONG, ContentBox* bounds) override {
    if (!box) return E_INVALIDARG;
    if (!font_) return E_UNEXPECTED;
    std::u16string_view view;
    if (text) view = length < 0 ? std::u16string_view(text) : std::u16string_view(text, static_cast<size_t>(length));
    try {
      lines_.clear();
      if (!view.empty()) LayOut(*font_, fontSize_, view, box->right - box->left, lines_);
      double widest = 0;
      for (const auto& l : lines_) widest = std::max(widest, l.width);
      const double lineHeight = font_->lineHeight() * fontSize_;
      if (bounds)
        *bounds = ContentBox{box->left, box->top - lineHeight * static_cast<double>(lines_.size()), box->left + widest,
                             box->top};
      // Measuring and empty text stop before any output, so neither lists a font nor writes a
      // colour.
      if (measureOnly || lines_.empty()) return S_OK;
      Paint(renderMode_ == 0 || renderMode_ == 2, renderMode_ == 1 || renderMode_ == 2);
      UseFont(*font_);
      out_ += "BT\n/";
      out_ += font_->resourceName();
      out_ += ' ';
      AppendNumber(out_, fontSize_);
      out_ += " Tf\n";
      out_ += static_cast<char>('0' + renderMode_);
      out_ += " Tr\n";
      double baseline = box->top - font_->ascender() * fontSize_;
      static const char kHex[] = "0123456789ABCDEF";
      for (const auto& l : lines_) {
        // An empty line writes nothing but still lowers the baseline. Tm is absolute, so the lines
        // after it do not depend on it.
        if (!l.glyphs.empty()) {
          out_ += "1 0 0 1 ";
          AppendNumber(out_, box->left);
          out_ += ' ';
          AppendNumber(out_, baseline);
          out_ += " Tm <";
          for (int g : l.glyphs) {
            const unsigned v = static_cast<unsigned>(g) & 0xFFFF;
            out_ += kHex[v >> 12];
            out_ += kHex[(v >> 8) & 15];
            out_ += kHex[(v >> 4) & 15];
            out_ += kHex[v & 15];
          }
          out_ += "> Tj\n";
        }
        baseline -= lineHeight;
      }
      out_ += "ET\n";
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveTo(double x, double y) override { return PathPoint(x, y, " m\n"); }
  HRESULT STDMETHODCALLTYPE LineTo(double x, double y) override {
    if (path_.empty()) return E_UNEXPECTED;
    return PathPoint(x, y, " l\n");
  }
  // Only the first call can close the path; later ones change nothing. The path then waits for
  // Stroke, and a MoveTo before that starts afresh.
  HRESULT STDMETHODCALLTYPE FinishPath(LONG close) override {
    if (path_.empty()) return S_FALSE;
    if (close && !pathFinished_) path_ += "h\n";
    pathFinished_ = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Stroke() override {
    if (path_.empty()) return S_FALSE;
    try {
      // State goes out before the path, because PDF allows no colour or width operator between
      // path construction and painting. That is also why points collect in path_ and not in out_.
      Paint(false, true);
      out_ += path_;
      out_ += "S\n";
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    path_.clear();
    pathFinished_ = false;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SaveState() override {
    try {
      // Both states are saved: Q takes the reader back to what it had at q, so written_ must go
      // back with it, or Paint would skip a colour that is needed. Font, size and render mode are
      // not saved and stay as last set.
      stack_.push_back({state_, written_});
      out_ += "q\n";
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RestoreState() override {
    if (stack_.empty()) return E_UNEXPECTED;
    state_ = stack_.back().first;
    written_ = stack_.back().second;
    stack_.pop_back();
    out_ += "Q\n";
    return S_OK;
  }
  // state_ and the font settings carry over to the next stream while written_ goes back to the
  // defaults, so the next paint writes again whatever differs from them.
  HRESULT STDMETHODCALLTYPE Finish(IPageContent** content) override {
    if (!content) return E_POINTER;
    *content = nullptr;
    auto made = MakeCom<PageContent>();
    if (!made) return E_OUTOFMEMORY;
    // Handed-out content is balanced, whatever the caller left open.
    for (; !stack_.empty(); stack_.pop_back()) out_ += "Q\n";
    made->bytes = std::move(out_);
    made->fonts = std::move(fonts_);
    out_.clear();
    fonts_.clear();
    path_.clear();
    pathFinished_ = false;
    written_ = GraphicsState{};  // what a new content stream starts with
    *content = made.detach();
    return S_OK;
  }

 private:
  HRESULT PathPoint(double x, double y, const char* op) {
    try {
      if (pathFinished_ && *op == ' ' && op[1] == 'm') {
        path_.clear();  // a finished path that was never stroked is dropped
        pathFinished_ = false;
      }
      AppendNumber(path_, x);
      path_ += ' ';
      AppendNumber(path_, y);
      path_ += op;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }
  // Writes the parts of the state a painting operation uses that differ from what was written.
  void Paint(bool fill, bool stroke) {
    if (fill && state_.fill != written_.fill) {
      AppendColor(out_, state_.fill, "rg");
      written_.fill = state_.fill;
    }
    if (stroke && state_.stroke != written_.stroke) {
      AppendColor(out_, state_.stroke, "RG");
      written_.stroke = state_.stroke;
    }
    if (stroke && state_.lineWidth != written_.lineWidth) {
      AppendNumber(out_, state_.lineWidth);
      out_ += " w\n";
      written_.lineWidth = state_.lineWidth;
    }
  }
  void UseFont(PdfFont& font) {
    for (const auto& f : fonts_)
      if (f.get() == &font) return;
    fonts_.emplace_back(&font);
  }

  GraphicsState state_;
  GraphicsState written_;
  std::vector<std::pair<GraphicsState, GraphicsState>> stack_;
  double fontSize_ = 12;
  LONG renderMode_ = 0;
  ComPtr<PdfFont> font_;
  std::string out_;
  std::string path_;
  bool pathFinished_ = false;
  std::vector<ComPtr<PdfFont>> fonts_;
  std::vector<Line> lines_;
};

class DocumentInfo final : public ComObject<IDocumentInfo> {
 public:
  DocumentInfo(std::shared_ptr<void> keep, pdf_document* doc) : keep_(std::move(keep)), doc_(doc) {}
  HRESULT STDMETHODCALLTYPE GetEntry(LONG index, BSTR* text) override {
    if (!text) return E_POINTER;
    *text = nullptr;
    if (index < 0 || index >= kKeywordCount) return E_INVALIDARG;
    char* value = nullptr;
    if (HRESULT hr = vl_pdf_get_info(doc_, kInfoKeys[index], &value); FAILED(hr)) return hr;
    std::u16string wide = vl::win32::Utf8ToUtf16(value);
    std::free(value);
    *text = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    return *text ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE SetEntry(LONG index, LPCWSTR text) override {
    if (index < 0 || index >= kKeywordCount) return E_INVALIDARG;
    return vl_pdf_set_info(doc_, kInfoKeys[index], vl::win32::Utf16ToUtf8(text ? text : u"").c_str());
  }

 private:
  std::shared_ptr<void> keep_;
  pdf_document* doc_;
};

// Writes go straight into the shared record, so whoever else holds it sees them without a further
// step.
class DocumentMetadata final : public ComObject<IDocumentMetadata> {
 public:
  explicit DocumentMetadata(std::shared_ptr<DocumentMetadataRecord> record) : record_(std::move(record)) {}
  HRESULT STDMETHODCALLTYPE SetSourcePath(BSTR path) override { return Set(record_->sourcePath, path); }
  HRESULT STDMETHODCALLTYPE SetSourceName(BSTR name) override { return Set(record_->sourceName, name); }
  HRESULT STDMETHODCALLTYPE SetDisplayName(BSTR name) override { return Set(record_->displayName, name); }

 private:
  static HRESULT Set(std::u16string& field, BSTR text) {
    // The length comes from the BSTR, so a NUL inside the text is kept; a null BSTR clears the
    // field.
    field.assign(text ? std::u16string_view(text, SysStringLen(text)) : std::u16string_view());
    return S_OK;
  }
  std::shared_ptr<DocumentMetadataRecord> record_;
};

}  // namespace

// Asks fontconfig once for each family and weight class: 650 counts as bold, 500 as regular.
// Fontconfig answers with its closest match, so true means that some file was found, not that the
// family is installed. Failures are not cached and are tried again.
bool MatchFontFile(const std::string& family, int weight, std::string& file, int& index) {
  static std::mutex lock;
  static std::map<std::pair<std::string, int>, std::pair<std::string, int>> cache;
  std::lock_guard guard(lock);
  const auto key = std::make_pair(family, weight >= 600 ? 700 : 400);
  if (auto it = cache.find(key); it != cache.end()) {
    file = it->second.first;
    index = it->second.second;
    return true;
  }
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return false;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.empty() ? "sans-serif" : family.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, key.second == 700 ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return false;
  FcChar8* path = nullptr;
  int face = 0;
  const bool found = FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path;
  if (found) {
    FcPatternGetInteger(match, FC_INDEX, 0, &face);
    // path points into match, so it is copied before the match is destroyed.
    file = reinterpret_cast<const char*>(path);
    index = face;
    cache[key] = {file, index};
  }
  FcPatternDestroy(match);
  return found;
}

HRESULT NewContentWriterObject(IContentWriter** writer) {
  if (!writer) return E_POINTER;
  *writer = MakeCom<ContentWriter>().detach();
  return *writer ? S_OK : E_OUTOFMEMORY;
}

HRESULT NewWriterFont(std::shared_ptr<void> keep, pdf_document* doc, LPCWSTR family, LONG weight, IPdfFont** font) {
  if (!font) return E_POINTER;
  *font = nullptr;
  std::string file;
  int index = 0;
  if (!MatchFontFile(vl::win32::Utf16ToUtf8(family ? family : u""), weight, file, index))
    return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  fz_font* loaded = nullptr;
  if (HRESULT hr = vl_font_load(file.c_str(), index, &loaded); FAILED(hr)) return hr;
  float ascender = 0.8f, descender = -0.2f;
  vl_font_metrics(loaded, &ascender, &descender);
  // Keeps the line height positive: a face whose ascender is not above its descender, or is NaN,
  // would stack its lines on each other or upwards.
  if (!(ascender > descender)) ascender = 0.8f, descender = -0.2f;
  static std::atomic<int> serial{0};
  auto made = MakeCom<PdfFont>(std::move(keep), doc, loaded, ascender, descender, ++serial);
  if (!made) {
    vl_font_drop(loaded);
    return E_OUTOFMEMORY;
  }
  *font = made.detach();
  return S_OK;
}

HRESULT AddPageContent(pdf_document* doc, pdf_obj* page, IPageContent* content) {
  auto* own = dynamic_cast<PageContent*>(content);
  if (!own) return E_INVALIDARG;
  std::vector<const char*> names;
  std::vector<pdf_obj*> refs;
  // Fonts are embedded before anything is appended, so a font of another document or a failed
  // embed returns with the page's content unchanged. The name pointers stay valid because own
  // holds the fonts.
  for (const auto& font : own->fonts) {
    pdf_obj* ref = nullptr;
    if (HRESULT hr = font->Embed(doc, &ref); FAILED(hr)) return hr;
    names.push_back(font->resourceName().c_str());
    refs.push_back(ref);
  }
  return vl_pdf_append_content(doc, page, own->bytes.data(), own->bytes.size(), names.data(), refs.data(),
                               static_cast<int>(refs.size()));
}

HRESULT NewDocumentInfoObject(std::shared_ptr<void> keep, pdf_document* doc, IDocumentInfo** info) {
  if (!info) return E_POINTER;
  *info = MakeCom<DocumentInfo>(std::move(keep), doc).detach();
  return *info ? S_OK : E_OUTOFMEMORY;
}

HRESULT NewDocumentMetadataObject(std::shared_ptr<DocumentMetadataRecord> record, IDocumentMetadata** metadata) {
  if (!metadata) return E_POINTER;
  *metadata = MakeCom<DocumentMetadata>(std::move(record)).detach();
  return *metadata ? S_OK : E_OUTOFMEMORY;
}

}  // namespace vl::editor
