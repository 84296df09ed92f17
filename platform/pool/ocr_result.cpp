// Reads the 'OCR1' block the worker sends: every tag, size and index is checked before use, as the
// block comes from another process.
#include "pool/ocr_result.h"

#include <algorithm>
#include <cstring>

namespace vl::pool {
namespace {

// Tags are compared as whole numbers with the first letter in the highest byte, so on a
// little-endian machine 'OCR1' lies in the block as the bytes 1, R, C, O.
constexpr uint32_t kTagOcr1 = 0x4F435231;
constexpr uint32_t kTagArray = 0x4152525F;
constexpr uint32_t kTagStrings = 0x41535452;
constexpr uint32_t kTagString = 0x5354525F;

// Record sizes of the ten arrays, in block order: characters, fonts, words, lines, blocks, cells,
// grid segments, barcodes, font order, font-name order.
constexpr size_t kRecordSizes[10] = {84, 16, 40, 80, 112, 36, 32, 8, 4, 4};
// These values index both kRecordSizes and the spans in Decode, so their order must stay that of
// the arrays in the block.
enum Section { kChars, kFonts, kWords, kLines, kBlocks, kCells, kGrid, kBarcodes, kFontOrder, kNameOrder };

// Copies the bytes because a value in the block may not be aligned for T. It checks no bounds: the
// caller must know that sizeof(T) bytes are there.
template <typename T>
T Read(const BYTE* at) {
  T v;
  std::memcpy(&v, at, sizeof v);
  return v;
}

// A view into the caller's block, which it does not own. Record checks nothing, so i must be below
// count.
struct Span {
  const BYTE* data = nullptr;
  size_t count = 0;
  size_t recordSize = 0;
  const BYTE* Record(size_t i) const { return data + i * recordSize; }
};

// The sum is taken in 64 bits so that two large values cannot wrap round to a small one. With size
// 5, first 3 and count 2 pass, first 4 and count 2 do not; an empty range may start at 5.
bool InRange(int32_t first, int32_t count, size_t size) {
  return first >= 0 && count >= 0 && uint64_t(first) + uint64_t(count) <= size;
}

// Refuses -1 as well, so a field where -1 means "none" has to be tested for that first.
bool Index(int32_t i, size_t size) { return i >= 0 && size_t(i) < size; }

// Image-space rectangles are stored left, bottom, right, top (bottom the larger y).
void ReadRect(const BYTE* at, float* left, float* top, float* right, float* bottom) {
  *left = Read<float>(at);
  *bottom = Read<float>(at + 4);
  *right = Read<float>(at + 8);
  *top = Read<float>(at + 12);
}

// The bounding box of a processed-image rectangle mapped into the input image.
OcrBox MapBox(const std::array<double, 6>& m, float l, float t, float r, float b) {
  // All four corners are mapped, as a rotation changes which of them are outermost. With m = {0,
  // 1, -1, 0, 100, 0}, left 10, top 20, right 30 and bottom 40 map to x = 100 - y and y = x, which
  // gives left 60, top 10, right 80, bottom 30.
  const double xs[4] = {l, r, l, r}, ys[4] = {t, t, b, b};
  OcrBox box;
  for (int k = 0; k < 4; ++k) {
    const float x = float(m[0] * xs[k] + m[2] * ys[k] + m[4]);
    const float y = float(m[1] * xs[k] + m[3] * ys[k] + m[5]);
    if (k == 0) {
      box = {x, y, x, y};
    } else {
      box.left = std::min(box.left, x);
      box.right = std::max(box.right, x);
      box.top = std::min(box.top, y);
      box.bottom = std::max(box.bottom, y);
    }
  }
  return box;
}

// Without first, the all-zero box that a word or line starts with would stretch each union to the
// origin.
OcrBox Union(const OcrBox& a, const OcrBox& b, bool first) {
  if (first) return b;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

// Checks the layout of the whole block before reading a record, then reads blocks, lines, words
// and characters in that order, as later records look up earlier ones. A failure can leave the
// page half filled; DecodeOcrBlock empties it.
HRESULT Decode(const BYTE* data, size_t size, OcrPage* page) {
  if (size < 8 || Read<uint32_t>(data) != kTagOcr1 || Read<uint32_t>(data + 4) != size) return E_INVALIDARG;
  size_t at = 8;
  Span spans[10];
  for (int s = 0; s < 10; ++s) {
    // at never passes size, since each section is held to the bytes that remain, so the
    // subtraction cannot wrap.
    if (size - at < 8 || Read<uint32_t>(data + at) != kTagArray) return E_INVALIDARG;
    const uint32_t sectionSize = Read<uint32_t>(data + at + 4);
    // A section's size counts its own 8-byte header: three characters take 8 + 3 * 84 = 260 bytes,
    // and 261 is refused.
    if (sectionSize < 8 || sectionSize > size - at || (sectionSize - 8) % kRecordSizes[s]) return E_INVALIDARG;
    spans[s] = {data + at + 8, (sectionSize - 8) / kRecordSizes[s], kRecordSizes[s]};
    at += sectionSize;
  }
  size_t used = 0;
  if (FAILED(DecodeStringTable(data + at, size - at, &page->fontNames, &used))) return E_INVALIDARG;
  at += used;
  if (FAILED(DecodeStringTable(data + at, size - at, &page->barcodeTexts, &used))) return E_INVALIDARG;
  at += used;
  if (at != size) return E_INVALIDARG;

  const Span& blocks = spans[kBlocks];
  const Span& lines = spans[kLines];
  const Span& words = spans[kWords];
  const Span& chars = spans[kChars];
  for (size_t i = 0; i < blocks.count; ++i) {
    const BYTE* r = blocks.Record(i);
    OcrTextBlock b;
    b.kind = Read<uint32_t>(r);
    b.firstLine = Read<int32_t>(r + 8);
    b.lineCount = Read<int32_t>(r + 12);
    b.firstCell = Read<int32_t>(r + 16);
    b.cellCount = Read<int32_t>(r + 20);
    if (!InRange(b.firstLine, b.lineCount, lines.count) || !InRange(b.firstCell, b.cellCount, spans[kCells].count))
      return E_INVALIDARG;
    // The transform has to be read before the box, which MapBox carries through it into the input
    // image.
    for (int k = 0; k < 6; ++k) b.transform[k] = Read<double>(r + 40 + 8 * k);
    float l, t, rt, bm;
    ReadRect(r + 24, &l, &t, &rt, &bm);
    b.box = MapBox(b.transform, l, t, rt, bm);
    b.angle = Read<float>(r + 88);
    b.parentCell = Read<int32_t>(r + 92);
    page->blocks.push_back(b);
  }
  for (size_t i = 0; i < lines.count; ++i) {
    const BYTE* r = lines.Record(i);
    OcrLine line;
    line.block = Read<int32_t>(r);
    line.parentCell = Read<int32_t>(r + 4);
    line.firstWord = Read<int32_t>(r + 8);
    line.wordCount = Read<int32_t>(r + 12);
    if (!Index(line.block, blocks.count) || !InRange(line.firstWord, line.wordCount, words.count))
      return E_INVALIDARG;
    page->lines.push_back(line);
  }
  for (size_t i = 0; i < words.count; ++i) {
    const BYTE* r = words.Record(i);
    OcrWord w;
    w.block = Read<int32_t>(r);
    w.line = Read<int32_t>(r + 4);
    w.firstChar = Read<int32_t>(r + 8);
    w.charCount = Read<int32_t>(r + 12);
    w.direction = Read<int32_t>(r + 16);
    w.kind = Read<int32_t>(r + 36);
    if (!Index(w.block, blocks.count) || !Index(w.line, lines.count) ||
        !InRange(w.firstChar, w.charCount, chars.count))
      return E_INVALIDARG;
    page->words.push_back(w);
  }
  for (size_t i = 0; i < chars.count; ++i) {
    const BYTE* r = chars.Record(i);
    OcrChar c;
    c.code = char16_t(Read<uint32_t>(r));
    c.word = Read<int32_t>(r + 4);
    c.font = Read<int32_t>(r + 8);
    c.flags = Read<uint32_t>(r + 12);
    c.language = Read<int32_t>(r + 16);
    c.weight = Read<float>(r + 20);
    // The word index must be checked before the box is mapped, because it leads to the word and
    // from there to its block's transform. The word's own block index was checked when the words
    // were read.
    if (!Index(c.word, words.count) || (c.font != -1 && !Index(c.font, spans[kFonts].count))) return E_INVALIDARG;
    float l, t, rt, bm;
    ReadRect(r + 24, &l, &t, &rt, &bm);
    c.box = MapBox(page->blocks[size_t(page->words[size_t(c.word)].block)].transform, l, t, rt, bm);
    page->chars.push_back(c);
  }
  for (size_t i = 0; i < spans[kFonts].count; ++i) {
    const BYTE* r = spans[kFonts].Record(i);
    OcrFont f{Read<uint32_t>(r), Read<int32_t>(r + 4), Read<float>(r + 8), Read<uint32_t>(r + 12)};
    if (f.name != -1 && !Index(f.name, page->fontNames.size())) return E_INVALIDARG;
    page->fonts.push_back(f);
  }
  // Of these three arrays the page keeps only the number of records.
  page->cells = spans[kCells].count;
  page->gridSegments = spans[kGrid].count;
  page->barcodes = spans[kBarcodes].count;

  // Words come first, as a line's box is the union of its words' boxes. The index ranges were
  // checked above, so the lookups stay inside their arrays; a word without characters keeps empty
  // text and a zero box.
  for (OcrWord& w : page->words) {
    for (int32_t k = 0; k < w.charCount; ++k) {
      const OcrChar& c = page->chars[size_t(w.firstChar + k)];
      w.text.push_back(c.code);
      w.box = Union(w.box, c.box, k == 0);
    }
  }
  for (OcrLine& line : page->lines)
    for (int32_t k = 0; k < line.wordCount; ++k) line.box = Union(line.box, page->words[size_t(line.firstWord + k)].box, k == 0);
  return S_OK;
}

}  // namespace

// The table and each string start with a tag and a size that includes those 8 bytes: a table
// holding just "ab" has an entry of 12 and a size of 20. Bytes after the table are allowed, and
// *used tells the caller where to go on. On failure *used is 0, but strings may hold the entries
// read so far.
HRESULT DecodeStringTable(const BYTE* data, size_t size, std::vector<std::u16string>* strings, size_t* used) {
  if (!strings || !used) return E_POINTER;
  strings->clear();
  *used = 0;
  if (size < 8 || Read<uint32_t>(data) != kTagStrings) return E_INVALIDARG;
  const uint32_t tableSize = Read<uint32_t>(data + 4);
  if (tableSize < 8 || tableSize > size) return E_INVALIDARG;
  size_t at = 8;
  while (at < tableSize) {
    if (tableSize - at < 8 || Read<uint32_t>(data + at) != kTagString) return E_INVALIDARG;
    const uint32_t entry = Read<uint32_t>(data + at + 4);
    // The lower limit of 8 also keeps the loop moving, as an entry of size 0 would be read for
    // ever. An odd number of text bytes cannot be whole 16-bit units.
    if (entry < 8 || entry > tableSize - at || (entry - 8) % 2) return E_INVALIDARG;
    std::u16string s((entry - 8) / 2, u'\0');
    if (!s.empty()) std::memcpy(s.data(), data + at + 8, entry - 8);
    strings->push_back(std::move(s));
    at += entry;
  }
  *used = tableSize;
  return S_OK;
}

HRESULT DecodeOcrBlock(const BYTE* data, size_t size, OcrPage* page) {
  if (!page) return E_POINTER;
  *page = {};
  // A null block with a size is a caller's mistake; a null block of size 0 is simply an empty one,
  // which is not well-formed.
  if (!data && size) return E_POINTER;
  if (!data) return E_INVALIDARG;
  const HRESULT hr = Decode(data, size, page);
  if (FAILED(hr)) *page = {};
  return hr;
}

std::u16string OcrPage::Text() const {
  std::u16string text;
  int32_t block = -1;
  for (size_t i = 0; i < lines.size(); ++i) {
    const OcrLine& line = lines[i];
    // The separator goes before each line but the first, so the text does not end in one. Lines a
    // and b of block 0 and c of block 1 give "a\nb\n\nc".
    if (i) text += line.block != block ? u"\n\n" : u"\n";
    block = line.block;
    for (int32_t k = 0; k < line.wordCount; ++k) {
      if (k) text += u' ';
      text += words[size_t(line.firstWord + k)].text;
    }
  }
  return text;
}

}  // namespace vl::pool
