// Bit sets and bit counting.
#include "lxcrt/bits.h"

#include "lxcrt/alloc.h"

#include <cstring>

// Keeps a set of bits packed 64 to a word in memory from the allocator, and counts the set bits of
// word arrays with the processor's own instruction or, without it, by arithmetic.
LXBitSet::~LXBitSet() { LXFree(words); }

bool LXBitSet::Resize(uint32_t n) {
  if (n == 0) {
    LXFree(words);
    words = nullptr;
    count = 0;
    return true;
  }
  const uint32_t oldWords = (count + 63) / 64;
  const uint32_t newWords = uint32_t((uint64_t(n) + 63) / 64);
  auto* grown = static_cast<uint64_t*>(LXReallocKeep(words, LONG_PTR(newWords) * 8));
  // The fields change after the allocation has succeeded, so a failure leaves words and count as
  // they were.
  if (!grown) return false;
  if (newWords > oldWords) memset(grown + oldWords, 0, size_t(newWords - oldWords) * 8);
  words = grown;
  count = n;
  return true;
}

void LXBitSet::Fill(bool set) {
  if (!words) return;
  const uint32_t full = count / 64;
  const uint32_t rest = count % 64;
  memset(words, set ? 0xFF : 0, size_t(full) * 8);
  // The last word gets ones just below count: 70 bits give full 1, rest 6 and a last word of 0x3F.
  if (rest) words[full] = set ? (~uint64_t(0) >> (64 - rest)) : 0;
}

SIZE_T LXCountBitsArithmetic(const uint64_t* words, SIZE_T count) {
  SIZE_T total = 0;
  for (SIZE_T i = 0; i < count; ++i) {
    uint64_t x = words[i];
    // Adds neighbouring bits into pairs, nibbles and bytes; the multiplication sums the bytes into
    // the top one. 0xFF becomes 0xAA, 0x44, 0x08 and the total 8.
    x = x - ((x >> 1) & 0x5555555555555555ull);
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    total += SIZE_T((x * 0x0101010101010101ull) >> 56);
  }
  return total;
}

namespace {
__attribute__((target("popcnt"))) SIZE_T CountBitsPopcnt(const uint64_t* words, SIZE_T count) {
  SIZE_T total = 0;
  for (SIZE_T i = 0; i < count; ++i) total += SIZE_T(__builtin_popcountll(words[i]));
  return total;
}
}  // namespace

SIZE_T LXCountBits(const uint64_t* words, SIZE_T count) {
  static const bool hasPopcnt = __builtin_cpu_supports("popcnt");
  return hasPopcnt ? CountBitsPopcnt(words, count) : LXCountBitsArithmetic(words, count);
}
