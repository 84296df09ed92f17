// Bit sets and bit counting.
#pragma once

#include "win32/types.h"

struct LXBitSet {
  uint32_t count = 0;         // bits
  uint64_t* words = nullptr;  // ceil(count / 64) words, null when count is 0

  LXBitSet() = default;
  LXBitSet(const LXBitSet&) = delete;
  LXBitSet& operator=(const LXBitSet&) = delete;
  ~LXBitSet();

  // False when memory runs out (the set is left as it was). New words are zero.
  bool Resize(uint32_t n);
  // Every bit 1 or every bit 0 (bits past count stay 0).
  void Fill(bool set);
};

// Number of 1 bits in count 64-bit words (popcount instruction when the processor has it).
SIZE_T LXCountBits(const uint64_t* words, SIZE_T count);
// The same by halving steps, without the instruction.
SIZE_T LXCountBitsArithmetic(const uint64_t* words, SIZE_T count);
