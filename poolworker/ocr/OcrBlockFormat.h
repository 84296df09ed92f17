// Writers of the tagged 'OCR1' wire format: array sections and string tables.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace ocr {

inline constexpr uint32_t kTagOcr1 = 0x4F435231;    // 'OCR1'
inline constexpr uint32_t kTagArray = 0x4152525F;   // 'ARR_'
inline constexpr uint32_t kTagStrings = 0x41535452; // 'ASTR'
inline constexpr uint32_t kTagString = 0x5354525F;  // 'STR_'

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the wire format is written from memory as it is");

// 8 + sum over strings of (8 + 2 x length).
inline uint64_t StringTableSize(const std::vector<std::u16string>& strings) {
  uint64_t size = 8;
  for (const auto& s : strings) size += 8 + 2 * uint64_t(s.size());
  return size;
}

class BlockWriter {
 public:
  explicit BlockWriter(uint8_t* at) : at_(at) {}
  uint8_t* position() const { return at_; }

  void U32(uint32_t v) { Bytes(&v, 4); }
  void Bytes(const void* data, size_t n) {
    if (n) std::memcpy(at_, data, n);
    at_ += n;
  }
  void Array(const void* records, size_t bytes) {
    U32(kTagArray);
    U32(uint32_t(8 + bytes));
    Bytes(records, bytes);
  }
  // The table's size field grows with each entry written.
  void StringTable(const std::vector<std::u16string>& strings) {
    uint8_t* header = at_;
    U32(kTagStrings);
    uint32_t size = 8;
    U32(size);
    for (const auto& s : strings) {
      uint32_t entry = uint32_t(8 + 2 * s.size());
      U32(kTagString);
      U32(entry);
      Bytes(s.data(), 2 * s.size());
      size += entry;
      std::memcpy(header + 4, &size, 4);
    }
  }

 private:
  uint8_t* at_;
};

}  // namespace ocr
