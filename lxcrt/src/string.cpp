// LXString, comparisons, the 16-bit search and fixed-buffer formatting.
#include "lxcrt/lxstring.h"

#include "lxcrt/alloc.h"
#include "lxcrt/shared_state.h"
#include "lxcrt/src/string_internal.h"

#include <unicode/uchar.h>

#include <immintrin.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <utility>

// Manages growable, terminated UTF-16 strings and supplies the comparison, search and formatting
// helpers around them. An LXString owns one heap buffer, and every growing operation goes through
// Reserve, which keeps capacity_ one below the allocated units so that the terminator always has
// room. Growth can fail, and the operations report that by returning false with the old text still
// in place. Searches go through LXFindChar16, which picks the widest vector version the processor
// supports and lets narrower ones finish the tail.
LXString::LXString(LXString&& other) noexcept
    : buffer_(std::exchange(other.buffer_, nullptr)),
      length_(std::exchange(other.length_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

LXString& LXString::operator=(LXString&& other) noexcept {
  // Without this test a self-move would free the buffer and lose the text.
  if (this != &other) {
    Clear();
    buffer_ = std::exchange(other.buffer_, nullptr);
    length_ = std::exchange(other.length_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

LXString::~LXString() { LXFree(buffer_); }

void LXString::Clear() {
  LXFree(buffer_);
  buffer_ = nullptr;
  length_ = capacity_ = 0;
}

// Room for units code units before the terminator: (units + 32) rounded down to 32 in all.
bool LXString::Reserve(int64_t units) {
  // The buffer test matters for zero units: an empty string has capacity 0 but no buffer, and
  // SetLength(0) still needs somewhere to write the terminator.
  if (units <= capacity_ && buffer_) return true;
  if (units < 0 || units > INT32_MAX - 32) return false;
  // For example, 31 units allocate 32 and give capacity 31, while 32 units allocate 64 and give
  // capacity 63.
  const int64_t total = (units + 32) & ~int64_t(31);
  auto* grown = static_cast<WCHAR*>(LXRealloc(buffer_, LONG_PTR(total * sizeof(WCHAR))));
  if (!grown) return false;
  // The first allocation holds no text yet, so it is terminated here to be readable at once.
  if (!buffer_) grown[0] = 0;
  buffer_ = grown;
  capacity_ = int32_t(units | 31);
  return true;
}

// Growing does not fill the new units; the caller must write them. Shrinking keeps the capacity.
bool LXString::SetLength(int32_t n) {
  if (n < 0 || !Reserve(n)) return false;
  length_ = n;
  buffer_[n] = 0;
  return true;
}

// A negative count measures the text up to its terminator. Null text is accepted only when nothing
// would be appended.
bool LXString::Append(const WCHAR* text, int32_t count) {
  if (count < 0) count = text ? LXStringLength(text) : 0;
  if (count == 0) return true;
  if (!text) return false;
  // The sum is taken in 64 bits because two valid lengths can together exceed int32_t.
  const int64_t needed = int64_t(length_) + count;
  if (needed > INT32_MAX - 32) return false;
  // The text may be part of this string: keep its offset across the reallocation.
  const bool inside = buffer_ && text >= buffer_ && text < buffer_ + capacity_ + 1;
  const ptrdiff_t offset = inside ? text - buffer_ : 0;
  if (!Reserve(needed)) return false;
  if (inside) text = buffer_ + offset;
  // The source may overlap the destination when it lies in this string, hence memmove.
  memmove(buffer_ + length_, text, size_t(count) * sizeof(WCHAR));
  length_ = int32_t(needed);
  buffer_[length_] = 0;
  return true;
}

bool LXString::AppendRepeated(WCHAR c, int32_t count) {
  if (count <= 0) return count == 0;
  const int64_t needed = int64_t(length_) + count;
  if (needed > INT32_MAX - 32 || !Reserve(needed)) return false;
  for (int32_t i = 0; i < count; ++i) buffer_[length_ + i] = c;
  length_ = int32_t(needed);
  buffer_[length_] = 0;
  return true;
}

bool LXString::Format(const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  const bool ok = FormatV(format, args);
  va_end(args);
  return ok;
}

bool LXString::FormatV(const WCHAR* format, va_list args) {
  va_list measure;
  // Formatting runs twice, first to measure and then to write, and a va_list can be walked only
  // once.
  va_copy(measure, args);
  const int64_t length = lxcrt::FormatWide(nullptr, 0, format, measure);
  va_end(measure);
  if (length < 0 || length > INT32_MAX - 32) return false;
  // An empty result needs no allocation, so it cannot fail; an existing buffer is kept.
  if (length == 0) {
    if (buffer_) buffer_[0] = 0;
    length_ = 0;
    return true;
  }
  // Formatting into a fresh buffer leaves the string as it was on failure and lets the arguments
  // point into the old text.
  LXString fresh;
  if (!fresh.Reserve(length)) return false;
  lxcrt::FormatWide(fresh.buffer_, size_t(fresh.capacity_) + 1, format, args);
  fresh.length_ = int32_t(length);
  *this = std::move(fresh);
  return true;
}

int32_t LXStringLength(const WCHAR* text) {
  int32_t n = 0;
  while (text[n]) ++n;
  return n;
}

// Only the sign of the result matters. A unit below 128, the terminator included, sorts before one
// from 128 up when they meet at the start of a step, so "z" comes before "é".
int LXCompareNoCase(const WCHAR* a, const WCHAR* b, int32_t count) {
  int32_t i = 0;
  while (i < count) {
    const WCHAR x = a[i], y = b[i];
    if (x == 0 && y == 0) return 0;  // both texts end before count
    if (x < 128 && y < 128) {
      const int ux = (x >= 'a' && x <= 'z') ? x - 32 : x;
      const int uy = (y >= 'a' && y <= 'z') ? y - 32 : y;
      if (ux != uy) return ux - uy;
      ++i;
    } else if (x < 128) {
      return -1;
    } else if (y < 128) {
      return 1;
    } else {
      // Up to 16 units of both, upper-cased, never past count or either terminator.
      int32_t n = 0;
      while (n < 16 && i + n < count && a[i + n] && b[i + n]) ++n;
      for (int32_t j = 0; j < n; ++j) {
        // Each unit is mapped alone, so surrogate halves stay as they are and characters outside
        // the basic plane compare with case.
        const int ux = int(u_toupper(a[i + j]) & 0xFFFF);
        const int uy = int(u_toupper(b[i + j]) & 0xFFFF);
        if (ux != uy) return ux - uy;
      }
      // Both units at i are non-zero here, so n is at least 1 and the loop always advances.
      i += n;
    }
  }
  return 0;
}

// Compares unit values without case or locale rules; when one text is a prefix of the other, the
// shorter is less. Negative lengths are measured.
bool LXLessOrdinal(const WCHAR* a, int32_t aLength, const WCHAR* b, int32_t bLength) {
  if (aLength < 0) aLength = LXStringLength(a);
  if (bLength < 0) bLength = LXStringLength(b);
  const int32_t common = aLength < bLength ? aLength : bLength;
  for (int32_t i = 0; i < common; ++i) {
    if (a[i] != b[i]) return a[i] < b[i];
  }
  return aLength < bLength;
}

namespace lxcrt {

const WCHAR* FindChar16Scalar(const WCHAR* p, WCHAR value, SIZE_T count) {
  for (SIZE_T i = 0; i < count; ++i) {
    if (p[i] == value) return p + i;
  }
  return nullptr;
}

const WCHAR* FindChar16Sse2(const WCHAR* p, WCHAR value, SIZE_T count) {
  const __m128i v = _mm_set1_epi16(short(value));
  while (count >= 8) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned mask = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(x, v)));
    // The mask has two bits per element: a first match in element 3 sets bits 6 and 7, and 6 / 2
    // gives 3.
    if (mask) return p + __builtin_ctz(mask) / 2;
    p += 8;
    count -= 8;
  }
  if (count >= 4) {
    const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    // The 8-byte load zeroes the upper half, which would match a search for 0 beyond the four
    // elements; the mask discards it.
    const unsigned mask = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(x, v))) & 0xFF;
    if (mask) return p + __builtin_ctz(mask) / 2;
    p += 4;
    count -= 4;
  }
  return FindChar16Scalar(p, value, count);
}

__attribute__((target("avx2"))) const WCHAR* FindChar16Avx2(const WCHAR* p, WCHAR value, SIZE_T count) {
  const __m256i v = _mm256_set1_epi16(short(value));
  while (count >= 16) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const unsigned mask = unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi16(x, v)));
    if (mask) return p + __builtin_ctz(mask) / 2;
    p += 16;
    count -= 16;
  }
  return FindChar16Sse2(p, value, count);
}

}  // namespace lxcrt

// Returns the first match or null. The target attribute only lets the compiler emit AVX2, so this
// check must come before the call.
const WCHAR* LXFindChar16(const WCHAR* array, WCHAR value, SIZE_T count) {
  return LXHasAvx2() ? lxcrt::FindChar16Avx2(array, value, count) : lxcrt::FindChar16Sse2(array, value, count);
}

int LXFormatFixed(char (&buffer)[64], const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  // A text of 64 or more characters counts as failure, although the buffer then holds its first
  // 63, terminated.
  return (n < 0 || n >= int(sizeof buffer)) ? -1 : n;
}
