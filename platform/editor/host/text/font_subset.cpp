// Embedded fonts cut down to the glyphs a document draws. Glyph ids are kept, so content written
// before the cut stays valid; the glyphs left out become empty.
#include "editor/host/text/font_subset.h"

#include <hb-ot.h>
#include <hb-subset.h>
#include <hb.h>

#include <cstring>
#include <memory>

namespace vl::editor {
namespace {

template <typename T, void (*Destroy)(T*)>
struct Deleter {
  void operator()(T* p) const { Destroy(p); }
};
using Blob = std::unique_ptr<hb_blob_t, Deleter<hb_blob_t, hb_blob_destroy>>;
using Face = std::unique_ptr<hb_face_t, Deleter<hb_face_t, hb_face_destroy>>;
using Font = std::unique_ptr<hb_font_t, Deleter<hb_font_t, hb_font_destroy>>;
using Input = std::unique_ptr<hb_subset_input_t, Deleter<hb_subset_input_t, hb_subset_input_destroy>>;

bool HasTable(hb_face_t* face, hb_tag_t tag) {
  Blob table(hb_face_reference_table(face, tag));
  return table && hb_blob_get_length(table.get()) > 0;
}

int Int16At(const char* data, unsigned at) {
  return static_cast<int16_t>((static_cast<unsigned char>(data[at]) << 8) | static_cast<unsigned char>(data[at + 1]));
}

// Reads a CFF INDEX at `at`: its items' start offsets (count + 1 of them, relative to the data
// after the offsets) and the position of that data; false when it runs past the end.
bool ReadIndex(const unsigned char* d, size_t n, size_t at, std::vector<size_t>& offsets, size_t& data) {
  offsets.clear();
  if (at + 2 > n) return false;
  const size_t count = (d[at] << 8) | d[at + 1];
  if (count == 0) {
    data = at + 2;
    return true;
  }
  if (at + 3 > n) return false;
  const unsigned size = d[at + 2];
  if (size < 1 || size > 4 || at + 3 + (count + 1) * size > n) return false;
  for (size_t i = 0; i <= count; ++i) {
    size_t v = 0;
    for (unsigned k = 0; k < size; ++k) v = (v << 8) | d[at + 3 + i * size + k];
    offsets.push_back(v);
  }
  data = at + 3 + (count + 1) * size - 1;  // offsets count from 1
  return offsets.back() + data <= n;
}

// True when the CFF table is CID-keyed with CID n at glyph n for every glyph: then a cut that
// renumbers the glyphs still finds each by its CID through the cut's charset, and that cut is far
// smaller than one that keeps thousands of empty glyphs of a CJK font.
bool IsCidKeyedWithIdentityCharset(hb_face_t* face) {
  Blob table(hb_face_reference_table(face, HB_TAG('C', 'F', 'F', ' ')));
  unsigned length = 0;
  const auto* d = reinterpret_cast<const unsigned char*>(table ? hb_blob_get_data(table.get(), &length) : nullptr);
  if (!d || length < 4) return false;
  std::vector<size_t> offsets;
  size_t data = 0;
  if (!ReadIndex(d, length, d[2], offsets, data)) return false;  // names
  if (offsets.size() < 2) return false;
  const size_t topAt = data + offsets.back();
  if (!ReadIndex(d, length, topAt, offsets, data) || offsets.size() < 2) return false;  // top dicts
  const size_t begin = data + offsets[0], end = data + offsets[1];
  bool cid = false;
  long charset = 0, charStrings = 0, last = 0;
  for (size_t i = begin; i < end;) {
    const unsigned b = d[i];
    if (b == 28 && i + 2 < end) last = static_cast<int16_t>((d[i + 1] << 8) | d[i + 2]), i += 3;
    else if (b == 29 && i + 4 < end) last = static_cast<int32_t>((d[i + 1] << 24) | (d[i + 2] << 16) | (d[i + 3] << 8) | d[i + 4]), i += 5;
    else if (b == 30) {
      for (++i; i < end && (d[i] & 0x0F) != 0x0F && (d[i] >> 4) != 0x0F; ++i) {
      }
      ++i;
    } else if (b >= 32 && b <= 246) last = static_cast<long>(b) - 139, ++i;
    else if (b >= 247 && b <= 250 && i + 1 < end) last = (static_cast<long>(b) - 247) * 256 + d[i + 1] + 108, i += 2;
    else if (b >= 251 && b <= 254 && i + 1 < end) last = -(static_cast<long>(b) - 251) * 256 - d[i + 1] - 108, i += 2;
    else if (b == 12 && i + 1 < end) {
      if (d[i + 1] == 30) cid = true;  // ROS
      i += 2;
    } else {
      if (b == 15) charset = last;
      if (b == 17) charStrings = last;
      ++i;
    }
  }
  const unsigned glyphs = hb_face_get_glyph_count(face);
  if (!cid || charset <= 2 || charStrings <= 0 || static_cast<size_t>(charset) >= length) return false;
  // Formats 1 and 2 of the charset: ranges of CIDs given from glyph 1 on.
  const unsigned format = d[charset];
  if (format != 1 && format != 2) return false;
  size_t at = static_cast<size_t>(charset) + 1;
  for (unsigned glyph = 1; glyph < glyphs;) {
    const size_t step = format == 1 ? 3 : 4;
    if (at + step > length) return false;
    const unsigned first = (d[at] << 8) | d[at + 1];
    const unsigned left = format == 1 ? d[at + 2] : ((d[at + 2] << 8) | d[at + 3]);
    if (first != glyph) return false;
    glyph += left + 1;
    at += step;
  }
  return true;
}

}  // namespace

bool SubsetFontFile(const std::string& file, int index, const std::vector<int>& glyphs,
                    const std::vector<uint32_t>& unicodes, SubsetFont& out) {
  Blob blob(hb_blob_create_from_file_or_fail(file.c_str()));
  if (!blob) return false;
  Face face(hb_face_create(blob.get(), static_cast<unsigned>(index)));
  if (!face || hb_face_get_glyph_count(face.get()) == 0) return false;  // not an OpenType font
  // CFF2 (variable outlines) has no place in a PDF font file.
  const bool cff = HasTable(face.get(), HB_TAG('C', 'F', 'F', ' '));
  if (!cff && !HasTable(face.get(), HB_TAG('g', 'l', 'y', 'f'))) return false;

  Input input(hb_subset_input_create_or_fail());
  if (!input) return false;
  hb_set_t* keep = hb_subset_input_glyph_set(input.get());
  for (int g : glyphs) hb_set_add(keep, static_cast<hb_codepoint_t>(g));
  hb_set_t* chars = hb_subset_input_unicode_set(input.get());
  for (uint32_t c : unicodes) hb_set_add(chars, c);
  // Layout, vertical metrics and colour tables serve no purpose for glyphs already placed.
  hb_set_t* drop = hb_subset_input_set(input.get(), HB_SUBSET_SETS_DROP_TABLE_TAG);
  for (hb_tag_t tag : {HB_TAG('G', 'S', 'U', 'B'), HB_TAG('G', 'P', 'O', 'S'), HB_TAG('G', 'D', 'E', 'F'),
                       HB_TAG('B', 'A', 'S', 'E'), HB_TAG('v', 'h', 'e', 'a'), HB_TAG('v', 'm', 't', 'x'),
                       HB_TAG('V', 'O', 'R', 'G'), HB_TAG('k', 'e', 'r', 'n'), HB_TAG('M', 'A', 'T', 'H'),
                       HB_TAG('C', 'O', 'L', 'R'), HB_TAG('C', 'P', 'A', 'L'), HB_TAG('S', 'T', 'A', 'T'),
                       HB_TAG('m', 'e', 't', 'a'), HB_TAG('h', 'd', 'm', 'x'), HB_TAG('V', 'D', 'M', 'X'),
                       HB_TAG('L', 'T', 'S', 'H')})
    hb_set_add(drop, tag);
  const bool bare = cff && IsCidKeyedWithIdentityCharset(face.get());
  hb_subset_input_set_flags(input.get(),
                            (bare ? HB_SUBSET_FLAGS_DEFAULT : HB_SUBSET_FLAGS_RETAIN_GIDS) | HB_SUBSET_FLAGS_NO_HINTING);
  Face cut(hb_subset_or_fail(face.get(), input.get()));
  if (!cut) return false;
  Blob bytes(bare ? hb_face_reference_table(cut.get(), HB_TAG('C', 'F', 'F', ' ')) : hb_face_reference_blob(cut.get()));
  unsigned length = 0;
  const char* data = bytes ? hb_blob_get_data(bytes.get(), &length) : nullptr;
  if (!data || length == 0) return false;
  out.bytes.assign(data, length);
  out.cff = cff;
  out.bareCff = bare;

  const unsigned upem = hb_face_get_upem(face.get());
  const double scale = upem ? 1000.0 / upem : 1.0;
  Font font(hb_font_create(face.get()));
  hb_font_extents_t extents{};
  hb_font_get_h_extents(font.get(), &extents);
  out.ascent = static_cast<float>(extents.ascender * scale);
  out.descent = static_cast<float>(extents.descender * scale);
  hb_position_t cap = 0;
  out.capHeight = hb_ot_metrics_get_position(font.get(), HB_OT_METRICS_TAG_CAP_HEIGHT, &cap)
                      ? static_cast<float>(cap * scale)
                      : out.ascent;
  out.italicAngle = 0;
  out.bbox[0] = 0, out.bbox[1] = out.descent, out.bbox[2] = 1000, out.bbox[3] = out.ascent;
  Blob head(hb_face_reference_table(face.get(), HB_TAG('h', 'e', 'a', 'd')));
  unsigned headLength = 0;
  const char* h = head ? hb_blob_get_data(head.get(), &headLength) : nullptr;
  if (h && headLength >= 44)
    for (int i = 0; i < 4; ++i) out.bbox[i] = static_cast<float>(Int16At(h, 36 + 2 * i) * scale);
  Blob post(hb_face_reference_table(face.get(), HB_TAG('p', 'o', 's', 't')));
  unsigned postLength = 0;
  const char* pt = post ? hb_blob_get_data(post.get(), &postLength) : nullptr;
  if (pt && postLength >= 8) out.italicAngle = static_cast<float>(Int16At(pt, 4) + (Int16At(pt, 6) & 0xFFFF) / 65536.0);

  char name[128];
  unsigned nameLength = sizeof name;
  hb_ot_name_get_utf8(face.get(), HB_OT_NAME_ID_POSTSCRIPT_NAME, HB_LANGUAGE_INVALID, &nameLength, name);
  out.postscriptName.clear();
  for (unsigned i = 0; i < nameLength && name[i]; ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    // PDF names take printable ASCII without delimiters.
    if (c > 0x20 && c < 0x7F && !std::strchr("()<>[]{}/%#", c)) out.postscriptName += static_cast<char>(c);
  }
  if (out.postscriptName.empty()) out.postscriptName = "Font";
  return true;
}

}  // namespace vl::editor
