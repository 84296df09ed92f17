// The content writer: graphics and text state, paths, and text laid out in boxes, written as PDF
// content operators. State is written lazily, just before something is painted, so that a writer
// that sets the same colours for every cell writes them once.
#include "editor/host/content/content_writer.h"

#include "com/object.h"
#include "editor/host/text/font_subset.h"
#include "editor/host/content/writer_seam.h"
#include "editor/host/documents/pdf_seam.h"
#include "win32/string.h"

#include <fontconfig/fontconfig.h>
#include <hb.h>
#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ushape.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vl::editor {
namespace {

constexpr int kKeywordCount = 6;
const char* const kInfoKeys[kKeywordCount] = {"Title", "Author", "Subject", "Keywords", "Creator", "Producer"};
// Widths within this of the box still fit: a natural width measured before is the box width after.
constexpr double kFitSlack = 1e-6;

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
  if (text.empty() || text == "-0") text = "0";
  out.append(text);
}

// The value AppendNumber writes.
double Rounded(double v) { return std::round(v * 1000) / 1000; }

void AppendColor(std::string& out, DWORD argb, const char* op) {
  for (int shift : {16, 8, 0}) {
    AppendNumber(out, static_cast<double>((argb >> shift) & 0xFF) / 255.0);
    out += ' ';
  }
  out += op;
  out += '\n';
}

bool MatchFontFileFor(uint32_t unicode, int weight, std::string& file, int& index);

// A font as embedded in one document: its file, the dictionary pages name it by, and the glyphs
// drawn with it. The font program is written (cut down to those glyphs) only when the document is
// drawn, read or saved, since until then more glyphs may come.
struct EmbeddedFont {
  EmbeddedFont(std::string f, int i, fz_font* font) : file(std::move(f)), index(i), font(font) {}
  ~EmbeddedFont() {
    if (shaper) hb_font_destroy(shaper);
    if (ref) vl_pdf_drop_object(ref);
    vl_font_drop(font);
  }
  EmbeddedFont(const EmbeddedFont&) = delete;
  EmbeddedFont& operator=(const EmbeddedFont&) = delete;
  void Use(int glyph, uint32_t c, double advance) {
    // Every drawn glyph comes here: the ones already held are answered without the map.
    const size_t at = static_cast<size_t>(glyph);
    if (glyph >= 0 && at < held.size() && held[at]) return;
    if (glyphs.try_emplace(glyph, c, advance).second) written = false;
    if (glyph >= 0 && glyph <= 0xFFFF) {
      if (at >= held.size()) held.resize(at + 1, false);
      held[at] = true;
    }
  }

  std::string file;
  int index;
  fz_font* font;
  pdf_obj* ref = nullptr;
  std::map<int, std::pair<uint32_t, double>> glyphs;  // glyph id: a character drawn with it, advance
  std::vector<bool> held;                             // by glyph id: in `glyphs`
  bool written = false;
  hb_font_t* shaper = nullptr;  // made on first use
  bool shaperTried = false;
};

// The fonts embedded in each open document.
struct FontRegistry {
  std::mutex lock;
  std::unordered_map<pdf_document*, std::vector<std::shared_ptr<EmbeddedFont>>> fonts;
};
FontRegistry& Registry() {
  static FontRegistry* registry = new FontRegistry;  // used from document destructors at exit
  return *registry;
}

void AppendHex4(std::string& out, unsigned v) {
  static const char kHex[] = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(v >> shift) & 15];
}

// The ToUnicode CMap of the glyphs drawn (each to the character it was drawn for).
std::string ToUnicodeCMap(const std::map<int, std::pair<uint32_t, double>>& glyphs) {
  std::string out =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  std::vector<std::pair<int, uint32_t>> entries;
  for (const auto& [id, use] : glyphs)
    if (id > 0 && id <= 0xFFFF && use.first >= 0x20 && use.first != 0xFFFD) entries.emplace_back(id, use.first);
  for (size_t i = 0; i < entries.size(); i += 100) {  // at most 100 entries per block
    const size_t n = std::min<size_t>(100, entries.size() - i);
    out += std::to_string(n) + " beginbfchar\n";
    for (size_t k = i; k < i + n; ++k) {
      out += '<';
      AppendHex4(out, static_cast<unsigned>(entries[k].first));
      out += "> <";
      const uint32_t c = entries[k].second;
      if (c >= 0x10000) {
        AppendHex4(out, 0xD800 + ((c - 0x10000) >> 10));
        AppendHex4(out, 0xDC00 + ((c - 0x10000) & 0x3FF));
      } else {
        AppendHex4(out, c);
      }
      out += ">\n";
    }
    out += "endbfchar\n";
  }
  out += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  return out;
}

// A six-letter tag for the glyph set, so that two different cuts of a font differ in name.
std::string SubsetTag(const std::map<int, std::pair<uint32_t, double>>& glyphs) {
  uint64_t h = 1469598103934665603ull;
  for (const auto& entry : glyphs) h = (h ^ static_cast<uint64_t>(entry.first)) * 1099511628211ull;
  std::string tag;
  for (int i = 0; i < 6; ++i, h /= 26) tag += static_cast<char>('A' + h % 26);
  return tag;
}

HRESULT WriteFontProgram(pdf_document* doc, EmbeddedFont& font) {
  std::vector<int> ids;
  std::vector<float> widths;
  std::vector<uint32_t> chars;
  for (const auto& [id, use] : font.glyphs) {
    ids.push_back(id);
    widths.push_back(static_cast<float>(use.second * 1000));
    if (use.first >= 0x20) chars.push_back(use.first);
  }
  SubsetFont cut;
  if (!SubsetFontFile(font.file, font.index, ids, chars, cut)) return vl_pdf_set_whole_font(doc, font.ref, font.font);
  const std::string name = SubsetTag(font.glyphs) + "+" + cut.postscriptName;
  const std::string cmap = ToUnicodeCMap(font.glyphs);
  vl_font_program p{};
  p.baseName = name.c_str();
  p.data = reinterpret_cast<const unsigned char*>(cut.bytes.data());
  p.length = cut.bytes.size();
  p.cff = cut.cff;
  p.bareCff = cut.bareCff;
  p.ascent = cut.ascent;
  p.descent = cut.descent;
  p.capHeight = cut.capHeight;
  p.italicAngle = cut.italicAngle;
  for (int i = 0; i < 4; ++i) p.bbox[i] = cut.bbox[i];
  p.flags = 4;  // symbolic: glyphs are named by id, not by a standard encoding
  p.glyphs = ids.data();
  p.widths = widths.data();
  p.glyphCount = static_cast<int>(ids.size());
  p.toUnicode = cmap.data();
  p.toUnicodeLength = cmap.size();
  return vl_pdf_set_font_program(doc, font.ref, &p);
}

class PdfFont final : public ComObject<IPdfFont> {
 public:
  PdfFont(std::shared_ptr<void> keep, pdf_document* doc, std::shared_ptr<EmbeddedFont> use, float ascender,
          float descender, int weight)
      : keep_(std::move(keep)), doc_(doc), use_(std::move(use)), font_(use_->font), ascender_(ascender),
        descender_(descender), weight_(weight), resourceName_("VF" + std::to_string(++serial_)) {}

  struct Glyph {
    int id;
    double advance;  // per unit size
    PdfFont* face;   // the font that has it: this one or one of its fallbacks
    uint32_t c;      // the character it is the glyph of (the first of its cluster when shaped)
    double natural = 0;  // the font's own advance per unit size, when shaping changed `advance`
    double offset = 0;   // shift to the right per unit size, given by shaping
  };
  struct Shaped {
    Glyph glyph;
    size_t cluster;  // index of the first character of its cluster in the shaped text
  };
  // The glyphs of a run of characters as HarfBuzz shapes them with this font (conjuncts, reordered
  // vowel signs, placed marks); false when the font file cannot be read for shaping.
  bool Shape(const std::vector<uint32_t>& text, size_t from, size_t count, std::vector<Shaped>& out) {
    if (!use_->shaperTried) {
      use_->shaperTried = true;
      if (hb_blob_t* blob = hb_blob_create_from_file_or_fail(use_->file.c_str())) {
        hb_face_t* face = hb_face_create(blob, static_cast<unsigned>(use_->index));
        if (hb_face_get_glyph_count(face) > 0) use_->shaper = hb_font_create(face);
        hb_face_destroy(face);
        hb_blob_destroy(blob);
      }
    }
    hb_font_t* font = use_->shaper;
    if (!font) return false;
    int xScale = 0, yScale = 0;
    hb_font_get_scale(font, &xScale, &yScale);
    if (xScale <= 0) return false;
    hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_add_utf32(buffer, text.data() + from, static_cast<int>(count), 0, static_cast<int>(count));
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(font, buffer, nullptr, 0);
    unsigned n = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &n);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &n);
    const bool ok = hb_buffer_allocation_successful(buffer);
    const double unit = 1.0 / xScale;
    for (unsigned i = 0; ok && i < n; ++i) {
      const hb_codepoint_t id = info[i].codepoint;
      Glyph g{static_cast<int>(id), pos[i].x_advance * unit, this, text[from + info[i].cluster],
              hb_font_get_glyph_h_advance(font, id) * unit, pos[i].x_offset * unit};
      out.push_back({g, info[i].cluster});
    }
    hb_buffer_destroy(buffer);
    return ok;
  }
  // The glyph of a character, from this font or, when it has none, from an installed font that
  // has one (found through fontconfig), so that no character is drawn as an empty box.
  Glyph Lookup(uint32_t unicode) {
    if (unicode < 0x10000) {
      if (bmp_.empty()) bmp_.assign(0x10000, Glyph{-1, 0, nullptr, 0, 0, 0});
      Glyph& g = bmp_[unicode];
      if (g.id < 0) g = Resolve(unicode);
      return g;
    }
    auto it = others_.find(unicode);
    if (it == others_.end()) it = others_.emplace(unicode, Resolve(unicode)).first;
    return it->second;
  }
  double ascender() const { return ascender_; }
  double descender() const { return descender_; }
  double lineHeight() const { return ascender_ - descender_; }
  const std::string& resourceName() const { return resourceName_; }

  // Marks the glyph as drawn with this font (the font program will hold it).
  void Use(const Glyph& g) { use_->Use(g.id, g.c, g.natural); }

  HRESULT Embed(pdf_document* doc, pdf_obj** ref) {
    if (doc != doc_) return E_INVALIDARG;
    if (!use_->ref) {
      if (HRESULT hr = vl_pdf_new_font_object(doc_, &use_->ref); FAILED(hr)) return hr;
      try {
        FontRegistry& registry = Registry();
        std::lock_guard guard(registry.lock);
        registry.fonts[doc_].push_back(use_);
      } catch (const std::bad_alloc&) {
        vl_pdf_drop_object(use_->ref);
        use_->ref = nullptr;
        return E_OUTOFMEMORY;
      }
    }
    *ref = use_->ref;
    return S_OK;
  }

 private:
  Glyph Own(uint32_t unicode) {
    int id = 0;
    float advance = 0;
    if (FAILED(vl_font_glyph(font_, static_cast<int>(unicode), &id, &advance))) return {0, 0, this, unicode, 0, 0};
    return {id, advance, this, unicode, advance, 0};
  }
  Glyph Resolve(uint32_t unicode) {
    Glyph g = Own(unicode);
    if (g.id != 0 || unicode < 0x20 || unicode == 0xFFFD) return g;
    PdfFont* face = Fallback(unicode);
    if (!face) return g;
    const Glyph other = face->Own(unicode);
    return other.id != 0 ? other : g;
  }
  PdfFont* Fallback(uint32_t unicode) {
    std::string file;
    int index = 0;
    if (!MatchFontFileFor(unicode, weight_, file, index)) return nullptr;
    const std::string key = file + "#" + std::to_string(index);
    if (auto it = fallbacks_.find(key); it != fallbacks_.end()) return it->second.get();
    fz_font* loaded = nullptr;
    ComPtr<PdfFont> made;
    if (SUCCEEDED(vl_font_load(file.c_str(), index, &loaded)) && loaded) {
      auto use = std::make_shared<EmbeddedFont>(file, index, loaded);
      made = MakeCom<PdfFont>(keep_, doc_, std::move(use), static_cast<float>(ascender_),
                              static_cast<float>(descender_), weight_);
    }
    fallbacks_.emplace(key, made);  // a file that cannot be loaded is not tried again
    return made.get();
  }

  static inline std::atomic<int> serial_{0};
  std::shared_ptr<void> keep_;
  pdf_document* doc_;
  std::shared_ptr<EmbeddedFont> use_;
  fz_font* font_;
  double ascender_, descender_;
  int weight_;
  std::string resourceName_;
  std::vector<Glyph> bmp_;
  std::unordered_map<uint32_t, Glyph> others_;
  std::map<std::string, ComPtr<PdfFont>> fallbacks_;
};

class PageContent final : public ComObject<IPageContent> {
 public:
  std::string bytes;
  std::vector<ComPtr<PdfFont>> fonts;
};

struct Line {
  std::vector<PdfFont::Glyph> glyphs;
  std::vector<uint32_t> text;  // the characters of the glyphs, in logical order
  double width = 0;
  size_t count = 0;  // glyphs placed (also when only measured: `glyphs` is then left empty)
};

bool IsSpace(uint32_t c) { return c == u' ' || c == u'\t'; }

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

bool IsArabic(char16_t c) { return (c >= 0x0600 && c <= 0x06FF) || (c >= 0x0750 && c <= 0x077F); }

// Arabic letters in their joined forms (the presentation forms that fonts map), in logical order.
std::u16string ShapeArabic(std::u16string_view text) {
  if (std::none_of(text.begin(), text.end(), IsArabic)) return std::u16string(text);
  const uint32_t options = U_SHAPE_LETTERS_SHAPE | U_SHAPE_TEXT_DIRECTION_LOGICAL | U_SHAPE_LENGTH_GROW_SHRINK;
  UErrorCode err = U_ZERO_ERROR;
  const auto* src = reinterpret_cast<const UChar*>(text.data());
  const int32_t n = static_cast<int32_t>(text.size());
  const int32_t needed = u_shapeArabic(src, n, nullptr, 0, options, &err);
  if (err != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(err)) return std::u16string(text);
  std::u16string out(static_cast<size_t>(needed), u'\0');
  err = U_ZERO_ERROR;
  const int32_t made = u_shapeArabic(src, n, reinterpret_cast<UChar*>(out.data()), needed, options, &err);
  if (U_FAILURE(err)) return std::u16string(text);
  out.resize(static_cast<size_t>(made));
  return out;
}

std::u16string Utf16Of(const std::vector<uint32_t>& cps) {
  std::u16string out;
  for (uint32_t c : cps) {
    if (c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

bool IsRightToLeft(uint32_t c) {
  const UCharDirection d = u_charDirection(static_cast<UChar32>(c));
  return d == U_RIGHT_TO_LEFT || d == U_RIGHT_TO_LEFT_ARABIC;
}

// The characters of a line in the order they are drawn, left to right (mirrored brackets in
// right-to-left runs); the line itself when it has no right-to-left character.
std::vector<uint32_t> VisualOrder(const std::vector<uint32_t>& logical, bool mirror) {
  if (std::none_of(logical.begin(), logical.end(), IsRightToLeft)) return logical;
  const std::u16string text = Utf16Of(logical);
  UErrorCode err = U_ZERO_ERROR;
  UBiDi* bidi = ubidi_open();
  if (!bidi) return logical;
  ubidi_setPara(bidi, reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()),
                UBIDI_DEFAULT_LTR, nullptr, &err);
  std::u16string visual(text.size() + 1, u'\0');
  int32_t made = 0;
  if (U_SUCCESS(err))
    made = ubidi_writeReordered(bidi, reinterpret_cast<UChar*>(visual.data()), static_cast<int32_t>(visual.size()),
                                mirror ? UBIDI_DO_MIRRORING : 0, &err);
  ubidi_close(bidi);
  if (U_FAILURE(err)) return logical;
  visual.resize(static_cast<size_t>(made));
  return CodePoints(visual);
}

// The text a reader should get back from a line: logical order, joined Arabic forms undone.
std::u16string ExtractedText(const std::vector<uint32_t>& logical) {
  std::u16string text = Utf16Of(logical);
  UErrorCode err = U_ZERO_ERROR;
  const UNormalizer2* nfkc = unorm2_getNFKCInstance(&err);
  if (U_FAILURE(err)) return text;
  std::u16string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if ((c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF)) {
      UChar buf[8];
      err = U_ZERO_ERROR;
      const int32_t m = unorm2_normalize(nfkc, reinterpret_cast<const UChar*>(&c), 1, buf, 8, &err);
      if (U_SUCCESS(err) && m > 0) {
        out.append(reinterpret_cast<const char16_t*>(buf), static_cast<size_t>(m));
        continue;
      }
    }
    out += c;
  }
  return out;
}

// Scripts whose glyphs depend on their neighbours beyond what a character map gives: Indic and
// South-East Asian scripts (Arabic has its joined forms already).
bool NeedsShaping(uint32_t c) {
  return (c >= 0x0900 && c <= 0x0DFF) || (c >= 0x0E00 && c <= 0x0EFF) || (c >= 0x0F00 && c <= 0x109F) ||
         (c >= 0x1780 && c <= 0x17FF) || (c >= 0x1900 && c <= 0x1CFF) || (c >= 0xA800 && c <= 0xABFF) ||
         (c >= 0x11000 && c <= 0x11FFF);
}

// Replaces the glyphs of each run of a word that one font draws and that needs shaping by
// HarfBuzz's glyphs for the run. Each cluster's characters go with its first glyph.
template <typename Placed>
void ShapeWord(const std::vector<uint32_t>& cps, std::vector<Placed>& word) {
  std::vector<Placed> out;
  std::vector<PdfFont::Shaped> shaped;
  for (size_t a = 0; a < word.size();) {
    PdfFont* face = word[a].glyph.face;
    size_t b = a;
    bool complex = false;
    for (; b < word.size() && word[b].glyph.face == face; ++b) complex = complex || NeedsShaping(cps[word[b].from]);
    shaped.clear();
    const size_t from = word[a].from, count = word[b - 1].from + 1 - from;
    if (!complex || !face || !face->Shape(cps, from, count, shaped) || shaped.empty()) {
      out.insert(out.end(), word.begin() + static_cast<ptrdiff_t>(a), word.begin() + static_cast<ptrdiff_t>(b));
    } else {
      for (size_t i = 0; i < shaped.size(); ++i) {
        const size_t cluster = shaped[i].cluster;
        const bool first = i == 0 || shaped[i - 1].cluster != cluster;
        // Clusters come in logical order for left-to-right scripts: the next cluster starts the
        // characters after this one.
        size_t next = count;
        for (size_t j = i + 1; j < shaped.size(); ++j)
          if (shaped[j].cluster != cluster) {
            next = shaped[j].cluster;
            break;
          }
        out.push_back({shaped[i].glyph, from + cluster, first && next > cluster ? next - cluster : 0});
      }
    }
    a = b;
  }
  word = std::move(out);
}

// Lines of the text in a box `maxWidth` wide (0 or less: no wrapping): broken at line breaks,
// wrapped at spaces, and a word wider than the box broken between characters. Without `keep`
// the lines get only their widths and glyph counts, which is all a measure needs.
void LayOut(PdfFont& font, double size, std::u16string_view text, double maxWidth, bool keep,
            std::vector<Line>& lines) {
  const bool limited = maxWidth > 0;
  const double limit = maxWidth + kFitSlack;
  // Most text has no Arabic: it is read as it is rather than copied first.
  std::vector<uint32_t> cps =
      std::none_of(text.begin(), text.end(), IsArabic) ? CodePoints(text) : CodePoints(ShapeArabic(text));
  size_t i = 0;
  const size_t n = cps.size();
  struct Placed {
    PdfFont::Glyph glyph;
    size_t from, count;  // its characters (none for the further glyphs of a shaped cluster)
  };
  while (i <= n) {
    // One paragraph: up to the next CR, LF or CR LF.
    size_t end = i;
    while (end < n && cps[end] != u'\n' && cps[end] != u'\r') ++end;
    Line cur;
    bool hasWord = false;
    std::vector<Placed> spaces, word;
    auto place = [&](const std::vector<Placed>& run) {
      for (const auto& p : run) {
        const double w = p.glyph.advance * size;
        if (limited && cur.count > 0 && cur.width + w > limit) {
          lines.push_back(std::move(cur));
          cur = Line{};
        }
        ++cur.count;
        if (keep) {
          cur.glyphs.push_back(p.glyph);
          cur.text.insert(cur.text.end(), cps.begin() + static_cast<ptrdiff_t>(p.from),
                          cps.begin() + static_cast<ptrdiff_t>(p.from + p.count));
        }
        cur.width += w;
      }
    };
    size_t k = i;
    while (k < end) {
      spaces.clear();
      word.clear();
      for (; k < end && IsSpace(cps[k]); ++k) spaces.push_back({font.Lookup(cps[k]), k, 1});
      bool complex = false;
      for (; k < end && !IsSpace(cps[k]); ++k) {
        word.push_back({font.Lookup(cps[k]), k, 1});
        complex = complex || NeedsShaping(cps[k]);
      }
      if (word.empty()) break;  // trailing spaces take no room
      if (complex) ShapeWord(cps, word);
      double spaceWidth = 0, wordWidth = 0;
      for (const auto& p : spaces) spaceWidth += p.glyph.advance * size;
      for (const auto& p : word) wordWidth += p.glyph.advance * size;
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
    i = end + ((cps[end] == u'\r' && end + 1 < n && cps[end + 1] == u'\n') ? 2 : 1);
  }
}

struct GraphicsState {
  DWORD fill = 0xFF000000;
  DWORD stroke = 0xFF000000;
  double lineWidth = 1;
  // Text state lives in the graphics state too: it outlasts ET and is restored by Q. A content
  // stream starts without a font.
  const PdfFont* font = nullptr;
  double fontSize = 0;
  LONG renderMode = 0;
};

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
  HRESULT STDMETHODCALLTYPE ShowText(LPCWSTR text, const ContentBox* box, const ContentBox*, BOOL measureOnly,
                                     LONG length, ITextOptions*, LONG, LONG, ContentBox* bounds) override {
    if (!box) return E_INVALIDARG;
    if (!font_) return E_UNEXPECTED;
    std::u16string_view view;
    if (text) view = length < 0 ? std::u16string_view(text) : std::u16string_view(text, static_cast<size_t>(length));
    try {
      lines_.clear();
      if (!view.empty()) LayOut(*font_, fontSize_, view, box->right - box->left, !measureOnly, lines_);
      double widest = 0;
      for (const auto& l : lines_) widest = std::max(widest, l.width);
      const double lineHeight = font_->lineHeight() * fontSize_;
      if (bounds)
        *bounds = ContentBox{box->left, box->top - lineHeight * static_cast<double>(lines_.size()), box->left + widest,
                             box->top};
      if (measureOnly || lines_.empty()) return S_OK;
      Paint(renderMode_ == 0 || renderMode_ == 2, renderMode_ == 1 || renderMode_ == 2);
      // Texts that follow each other share one text object: each line moves from the one before,
      // so that the moves of a table's cells repeat from row to row.
      if (!inText_) {
        out_ += "BT\n";
        inText_ = true;
        lineX_ = lineY_ = 0;
      }
      if (renderMode_ != written_.renderMode) {
        out_ += static_cast<char>('0' + renderMode_);
        out_ += " Tr\n";
        written_.renderMode = renderMode_;
      }
      double baseline = box->top - font_->ascender() * fontSize_;
      auto hex4 = [&](unsigned v) { AppendHex4(out_, v); };
      for (const auto& l : lines_) {
        if (!l.glyphs.empty()) {
          // Beyond the scripts the fonts' own character maps serve well (characters past U+FFFF,
          // joined or reordered ones), the line carries its text for extraction.
          const bool actual = std::any_of(l.text.begin(), l.text.end(), [](uint32_t c) { return c >= 0x0590; });
          // Text extraction reads right-to-left runs back from the order of the drawn glyphs, so
          // the carried text follows that order too.
          std::vector<PdfFont::Glyph> drawn;
          std::vector<uint32_t> visual;
          if (std::any_of(l.text.begin(), l.text.end(), IsRightToLeft)) {
            visual = VisualOrder(l.text, false);
            for (uint32_t c : VisualOrder(l.text, true)) drawn.push_back(font_->Lookup(c));
          }
          if (actual) {
            out_ += "/Span <</ActualText <FEFF";
            for (char16_t u : ExtractedText(visual.empty() ? l.text : visual)) hex4(u);
            out_ += ">>> BDC\n";
          }
          const std::vector<PdfFont::Glyph>& glyphs = drawn.empty() ? l.glyphs : drawn;
          // In the rounded numbers written, so that no rounding adds up over the moves.
          const double x = Rounded(box->left), y = Rounded(baseline);
          AppendNumber(out_, x - lineX_);
          out_ += ' ';
          AppendNumber(out_, y - lineY_);
          out_ += " Td\n";
          lineX_ = x;
          lineY_ = y;
          for (size_t g = 0; g < glyphs.size();) {
            PdfFont* face = glyphs[g].face ? glyphs[g].face : font_.get();
            if (face != written_.font || fontSize_ != written_.fontSize) {
              UseFont(*face);
              out_ += '/';
              out_ += face->resourceName();
              out_ += ' ';
              AppendNumber(out_, fontSize_);
              out_ += " Tf\n";
              written_.font = face;
              written_.fontSize = fontSize_;
            }
            size_t last = g;
            bool shifted = false;
            for (; last < glyphs.size() && (glyphs[last].face ? glyphs[last].face : font_.get()) == face; ++last)
              shifted = shifted || glyphs[last].offset != 0 || glyphs[last].natural != glyphs[last].advance;
            // Shaped glyphs are placed where the shaper put them: TJ moves the pen from the
            // font's own advance to the shaped one.
            auto shift = [&](double units) {
              if (std::abs(units) < 0.001) return;
              out_ += "> ";
              AppendNumber(out_, units);
              out_ += " <";
            };
            out_ += shifted ? "[<" : "<";
            for (; g < last; ++g) {
              const PdfFont::Glyph& glyph = glyphs[g];
              if (shifted) shift(-glyph.offset * 1000);
              hex4(static_cast<unsigned>(glyph.id) & 0xFFFF);
              if (shifted) shift((glyph.offset + glyph.natural - glyph.advance) * 1000);
              face->Use(glyph);
            }
            out_ += shifted ? ">] TJ\n" : "> Tj\n";
          }
          if (actual) out_ += "EMC\n";
        }
        baseline -= lineHeight;
      }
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
  HRESULT STDMETHODCALLTYPE FinishPath(LONG close) override {
    if (path_.empty()) return S_FALSE;
    if (close && !pathFinished_) path_ += "h\n";
    pathFinished_ = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Stroke() override {
    if (path_.empty()) return S_FALSE;
    try {
      EndText();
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
      EndText();
      stack_.push_back({state_, written_});
      out_ += "q\n";
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RestoreState() override {
    if (stack_.empty()) return E_UNEXPECTED;
    EndText();
    state_ = stack_.back().first;
    written_ = stack_.back().second;
    stack_.pop_back();
    out_ += "Q\n";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Finish(IPageContent** content) override {
    if (!content) return E_POINTER;
    *content = nullptr;
    auto made = MakeCom<PageContent>();
    if (!made) return E_OUTOFMEMORY;
    // Handed-out content is balanced, whatever the caller left open.
    EndText();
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
  // Closes the open text object: paths and saved states have no place inside one.
  void EndText() {
    if (!inText_) return;
    out_ += "ET\n";
    inText_ = false;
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
  bool inText_ = false;
  double lineX_ = 0, lineY_ = 0;  // where the open text object's current line starts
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

class DocumentMetadata final : public ComObject<IDocumentMetadata> {
 public:
  explicit DocumentMetadata(std::shared_ptr<DocumentMetadataRecord> record) : record_(std::move(record)) {}
  HRESULT STDMETHODCALLTYPE SetSourcePath(BSTR path) override { return Set(record_->sourcePath, path); }
  HRESULT STDMETHODCALLTYPE SetSourceName(BSTR name) override { return Set(record_->sourceName, name); }
  HRESULT STDMETHODCALLTYPE SetDisplayName(BSTR name) override { return Set(record_->displayName, name); }

 private:
  static HRESULT Set(std::u16string& field, BSTR text) {
    field.assign(text ? std::u16string_view(text, SysStringLen(text)) : std::u16string_view());
    return S_OK;
  }
  std::shared_ptr<DocumentMetadataRecord> record_;
};

}  // namespace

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
    file = reinterpret_cast<const char*>(path);
    index = face;
    cache[key] = {file, index};
  }
  FcPatternDestroy(match);
  return found;
}

namespace {

// A scalable outline font that fontconfig knows to have the character (colour bitmap fonts
// cannot be embedded as outlines and are passed over).
bool MatchFontFileFor(uint32_t unicode, int weight, std::string& file, int& index) {
  static std::mutex lock;
  static std::map<std::pair<uint32_t, int>, std::pair<std::string, int>> cache;
  std::lock_guard guard(lock);
  const auto key = std::make_pair(unicode, weight >= 600 ? 700 : 400);
  if (auto it = cache.find(key); it != cache.end()) {
    file = it->second.first;
    index = it->second.second;
    return !file.empty();
  }
  std::pair<std::string, int> found{std::string(), 0};
  FcPattern* pattern = FcPatternCreate();
  FcCharSet* wanted = FcCharSetCreate();
  if (pattern && wanted) {
    FcCharSetAddChar(wanted, unicode);
    FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
    FcPatternAddInteger(pattern, FC_WEIGHT, key.second == 700 ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    if (FcFontSet* set = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result)) {
      for (int i = 0; i < set->nfont && found.first.empty(); ++i) {
        FcPattern* font = set->fonts[i];
        FcCharSet* has = nullptr;
        FcBool color = FcFalse, scalable = FcFalse;
        FcChar8* path = nullptr;
        int face = 0;
        if (FcPatternGetCharSet(font, FC_CHARSET, 0, &has) != FcResultMatch || !FcCharSetHasChar(has, unicode)) continue;
        FcPatternGetBool(font, FC_COLOR, 0, &color);
        FcPatternGetBool(font, FC_SCALABLE, 0, &scalable);
        if (color || !scalable || FcPatternGetString(font, FC_FILE, 0, &path) != FcResultMatch || !path) continue;
        FcPatternGetInteger(font, FC_INDEX, 0, &face);
        found = {reinterpret_cast<const char*>(path), face};
      }
      FcFontSetDestroy(set);
    }
  }
  if (wanted) FcCharSetDestroy(wanted);
  if (pattern) FcPatternDestroy(pattern);
  cache[key] = found;
  file = found.first;
  index = found.second;
  return !file.empty();
}

}  // namespace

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
  if (!(ascender > descender)) ascender = 0.8f, descender = -0.2f;
  try {
    auto use = std::make_shared<EmbeddedFont>(file, index, loaded);
    auto made = MakeCom<PdfFont>(std::move(keep), doc, std::move(use), ascender, descender, static_cast<int>(weight));
    if (!made) return E_OUTOFMEMORY;
    *font = made.detach();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT WriteEmbeddedFonts(pdf_document* doc) {
  FontRegistry& registry = Registry();
  std::lock_guard guard(registry.lock);
  auto it = registry.fonts.find(doc);
  if (it == registry.fonts.end()) return S_OK;
  try {
    for (const auto& font : it->second) {
      if (font->written) continue;
      if (HRESULT hr = WriteFontProgram(doc, *font); FAILED(hr)) return hr;
      font->written = true;
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

void ForgetEmbeddedFonts(pdf_document* doc) {
  std::vector<std::shared_ptr<EmbeddedFont>> gone;
  {
    FontRegistry& registry = Registry();
    std::lock_guard guard(registry.lock);
    auto it = registry.fonts.find(doc);
    if (it == registry.fonts.end()) return;
    gone = std::move(it->second);
    registry.fonts.erase(it);
  }
}

HRESULT AddPageContent(pdf_document* doc, pdf_obj* page, IPageContent* content) {
  auto* own = dynamic_cast<PageContent*>(content);
  if (!own) return E_INVALIDARG;
  std::vector<const char*> names;
  std::vector<pdf_obj*> refs;
  for (const auto& font : own->fonts) {
    pdf_obj* ref = nullptr;
    if (HRESULT hr = font->Embed(doc, &ref); FAILED(hr)) return hr;
    names.push_back(font->resourceName().c_str());
    refs.push_back(ref);
  }
  return vl_pdf_append_content(doc, page, own->bytes.data(), own->bytes.size(), names.data(), refs.data(),
                               static_cast<int>(refs.size()));
}

std::string PageContentBytes(IPageContent* content) {
  auto* own = dynamic_cast<PageContent*>(content);
  return own ? own->bytes : std::string();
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
