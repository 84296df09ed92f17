// The runtime's growable UTF-16 string, comparison and search helpers, and fixed-buffer 8-bit
// formatting. Memory comes from LXRealloc; failures answer false.
#pragma once

#include "win32/types.h"

#include <cstdarg>

class LXString {
 public:
  LXString() = default;
  LXString(const LXString&) = delete;
  LXString& operator=(const LXString&) = delete;
  LXString(LXString&& other) noexcept;
  LXString& operator=(LXString&& other) noexcept;
  ~LXString();

  // Grows when n exceeds the capacity, sets the length to n and terminates there.
  bool SetLength(int32_t n);
  // Appends count code units (count < 0: up to the terminator).
  bool Append(const WCHAR* text, int32_t count = -1);
  bool AppendRepeated(WCHAR c, int32_t count);
  // The string becomes the formatted text (wide printf conventions: %s is a wide string,
  // %hs an 8-bit one).
  bool Format(const WCHAR* format, ...);
  bool FormatV(const WCHAR* format, va_list args);
  // Empties the string and frees its buffer.
  void Clear();

  // Never null: an empty string reads as u"".
  const WCHAR* c_str() const { return buffer_ ? buffer_ : u""; }
  WCHAR* data() { return buffer_; }
  int32_t length() const { return length_; }
  int32_t capacity() const { return capacity_; }
  bool empty() const { return length_ == 0; }

 private:
  bool Reserve(int64_t units);

  WCHAR* buffer_ = nullptr;
  int32_t length_ = 0;
  int32_t capacity_ = 0;
};

// Case-insensitive comparison over count code units: negative, 0 or positive.
int LXCompareNoCase(const WCHAR* a, const WCHAR* b, int32_t count);
// Ordinal "a < b" of texts with lengths (a negative length: up to the terminator).
bool LXLessOrdinal(const WCHAR* a, int32_t aLength, const WCHAR* b, int32_t bLength);
// Length up to the terminator.
int32_t LXStringLength(const WCHAR* text);

// The first element equal to value, or null. Uses vector instructions where available.
const WCHAR* LXFindChar16(const WCHAR* array, WCHAR value, SIZE_T count);

// 8-bit printf into a 64-byte buffer: the formatted length, or -1 when it fails or does not fit.
int LXFormatFixed(char (&buffer)[64], const char* format, ...) __attribute__((format(printf, 2, 3)));
