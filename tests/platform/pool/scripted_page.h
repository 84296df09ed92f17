// One scripted page and the 'OCR1' block it must give, written out field by field from the block's
// layout: the engine module that scripts the page and the tests that check the bytes share it.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace pooltest {

// The page: one text block at (10, 10)-(20, 18) holding the line "ab", each letter 5 x 8 pixels,
// baseline at y = 18, English, 8-point serif (160 twentieths), no font name, no colour.
constexpr long kLeft = 10, kTop = 10, kCharWidth = 5, kHeight = 8;

class Bytes {
 public:
  Bytes& U32(uint32_t v) { return Put(&v, 4); }
  Bytes& I32(int32_t v) { return Put(&v, 4); }
  Bytes& F32(float v) { return Put(&v, 4); }
  Bytes& F64(double v) { return Put(&v, 8); }
  Bytes& Put16(char16_t v) { return Put(&v, 2); }
  const std::vector<uint8_t>& data() const { return data_; }

 private:
  Bytes& Put(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    data_.insert(data_.end(), b, b + n);
    return *this;
  }
  std::vector<uint8_t> data_;
};

inline std::vector<uint8_t> ExpectedScriptedBlock() {
  Bytes b;
  // 88 + 4 x (21 x 2 chars + 4 x 1 font + 10 x 1 word + 20 x 1 line + 28 x 1 block + 1 font order)
  // + two empty string tables of 8.
  b.U32(0x4F435231).U32(524);

  // Characters. The line's frame: origin (10, 18), direction (1, 0), so s = x - 10, t = 18 - y.
  b.U32(0x4152525F).U32(8 + 2 * 84);
  // 'a': word 0, font 0, flags 0x1 | 0x2 horizontal | 0x4 own baseline, language 0 (English).
  b.U32('a').I32(0).I32(0).U32(0x7).I32(0).F32(1.0f);
  b.F32(10).F32(18).F32(15).F32(10);  // left, bottom, right, top
  b.F32(0).F32(0).F32(5).F32(8);      // text space: min s, min t, max s, max t
  b.F32(0).F32(0).F32(5).F32(0).F32(0).F32(0);  // baseline start, end (advance 5), start again
  b.F32(1.0f);                        // horizontal scale
  b.U32('b').I32(0).I32(0).U32(0x7).I32(0).F32(1.0f);
  b.F32(15).F32(18).F32(20).F32(10);
  b.F32(5).F32(0).F32(10).F32(8);
  b.F32(5).F32(0).F32(10).F32(0).F32(5).F32(0);
  b.F32(1.0f);

  // Fonts: serif (0x4), no name, 160 / 20 points at ratio 1, no colour.
  b.U32(0x4152525F).U32(8 + 16);
  b.U32(0x4).I32(-1).F32(8.0f).U32(0);

  // Words: block 0, line 0, characters 0 and 1, left to right, box (0, 0)-(10, 8), ordinary.
  b.U32(0x4152525F).U32(8 + 40);
  b.I32(0).I32(0).I32(0).I32(2).I32(0).F32(0).F32(0).F32(10).F32(8).I32(0);

  // Lines: block 0, top level, word 0 alone, box, matrix (1, 0, 0, -1, 10, 18).
  b.U32(0x4152525F).U32(8 + 80);
  b.I32(0).I32(-1).I32(0).I32(1).F32(0).F32(0).F32(10).F32(8);
  b.F64(1).F64(0).F64(0).F64(-1).F64(10).F64(18);

  // Blocks: text, page 0, line 0 of 1, no cells, its rectangle, identity page transform, angle 0,
  // top level, no grid, no barcode, no colour.
  b.U32(0x4152525F).U32(8 + 112);
  b.U32(1).I32(0).I32(0).I32(1).I32(0).I32(0);
  b.F32(10).F32(18).F32(20).F32(10);
  b.F64(1).F64(0).F64(0).F64(1).F64(0).F64(0);
  b.F32(0).I32(-1).I32(0).I32(0).I32(-1).U32(0);

  b.U32(0x4152525F).U32(8);  // cells
  b.U32(0x4152525F).U32(8);  // grid segments
  b.U32(0x4152525F).U32(8);  // barcodes
  b.U32(0x4152525F).U32(8 + 4).U32(0);  // font order
  b.U32(0x4152525F).U32(8);  // font-name order
  b.U32(0x41535452).U32(8);  // font names
  b.U32(0x41535452).U32(8);  // barcode texts
  return b.data();
}

}  // namespace pooltest
