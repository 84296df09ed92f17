// The wide-text formatting engine behind LXString::Format: printf conversions with the wide
// conventions (%s and %ls a wide string, %hs and %S an 8-bit one, %c a wide character, %hc and
// %C an 8-bit one). Numbers are formatted by the C library and widened.
#include "lxcrt/src/string_internal.h"

#include "lxcrt/alloc.h"

#include <cstdio>
#include <cstring>
#include <type_traits>

namespace lxcrt {
namespace {

// Turns a wide format string and its arguments into wide text in a caller's buffer. FormatWide
// parses each conversion into a Spec, takes the matching argument and passes both to PutNumber,
// PutText or PutChar, which write to one Sink. The Sink counts characters that do not fit as well,
// so the result is the full length and a null buffer can be used to measure. Numbers are printed
// by snprintf from a rebuilt narrow format and then widened.
class Sink {
 public:
  Sink(WCHAR* out, SIZE_T capacity) : out_(out), capacity_(capacity) {}
  void Put(WCHAR c) {
    // The extra 1 keeps a place for the terminator: capacity 4 stores indexes 0 to 2.
    if (out_ && SIZE_T(length_) + 1 < capacity_) out_[length_] = c;
    ++length_;
  }
  void Repeat(WCHAR c, int64_t n) {
    for (int64_t i = 0; i < n; ++i) Put(c);
  }
  int64_t Finish() {
    // Terminates after the text or in the last place when it was cut; 10 characters with capacity
    // 4 put the zero at index 3 and still return 10. Capacity 0 writes nothing.
    if (out_ && capacity_ > 0) out_[SIZE_T(length_) < capacity_ ? SIZE_T(length_) : capacity_ - 1] = 0;
    return length_;
  }

 private:
  WCHAR* out_;
  SIZE_T capacity_;
  int64_t length_ = 0;
};

enum class Length { None, Char, Short, Long, LongLong, Size, Max, PtrDiff, LongDouble, Int64, Int32 };

// A width or precision of -1 means not given, which differs from 0: a precision of 0 prints no
// characters of a string.
struct Spec {
  bool left = false, plus = false, space = false, alt = false, zero = false;
  int width = -1;
  int precision = -1;
  Length length = Length::None;
};

// Widened text of a narrow conversion, padded by the C library itself.
void PutNarrow(Sink& sink, const char* text) {
  for (const char* p = text; *p; ++p) sink.Put(WCHAR(static_cast<unsigned char>(*p)));
}

// Rebuilds the conversion for snprintf: zero flag, width 8, precision 3, "ll" and 'd' give
// "%08.3lld". Flags are booleans, so one repeated in the source appears once here.
void BuildNarrowSpec(const Spec& s, const char* lengthText, char conversion, char (&fmt)[32]) {
  char* p = fmt;
  *p++ = '%';
  if (s.left) *p++ = '-';
  if (s.plus) *p++ = '+';
  if (s.space) *p++ = ' ';
  if (s.alt) *p++ = '#';
  if (s.zero) *p++ = '0';
  *p = 0;
  char tail[24];
  if (s.width >= 0 && s.precision >= 0) snprintf(tail, sizeof tail, "%d.%d%s%c", s.width, s.precision, lengthText, conversion);
  else if (s.width >= 0) snprintf(tail, sizeof tail, "%d%s%c", s.width, lengthText, conversion);
  else if (s.precision >= 0) snprintf(tail, sizeof tail, ".%d%s%c", s.precision, lengthText, conversion);
  else snprintf(tail, sizeof tail, "%s%c", lengthText, conversion);
  strcat(fmt, tail);
}

// T must be the type that lengthText and conversion tell snprintf to read. A failed format or
// allocation drops the number from the output, but its argument is already taken, so later
// conversions stay aligned.
template <class T>
void PutNumber(Sink& sink, const Spec& s, const char* lengthText, char conversion, T value) {
  char fmt[32];
  BuildNarrowSpec(s, lengthText, conversion, fmt);
  char small[128];
  const int n = snprintf(small, sizeof small, fmt, value);
  if (n < 0) return;
  // A result of 127 characters still fits with its terminator; from 128 on it is printed again
  // into a heap buffer of the exact size.
  if (n < int(sizeof small)) {
    PutNarrow(sink, small);
    return;
  }
  // Very wide fields or long floating-point texts.
  auto* big = static_cast<char*>(LXMalloc(LONG_PTR(n) + 1));
  if (!big) return;
  snprintf(big, size_t(n) + 1, fmt, value);
  PutNarrow(sink, big);
  LXFree(big);
}

// Precision limits the characters written, also for the null text: "%.3s" with a null pointer
// prints "(nu". The zero flag pads on the left with zeros.
template <class C>
void PutText(Sink& sink, const Spec& s, const C* text) {
  static const char16_t kNull[] = u"(null)";
  int64_t n = 0;
  if (!text) {
    for (const char16_t* p = kNull; *p && (s.precision < 0 || n < s.precision); ++p) ++n;
  } else {
    while (text[n] && (s.precision < 0 || n < s.precision)) ++n;
  }
  const int64_t pad = s.width > n ? s.width - n : 0;
  if (!s.left) sink.Repeat(s.zero ? u'0' : u' ', pad);
  for (int64_t i = 0; i < n; ++i) {
    // Going through the unsigned type keeps bytes above 0x7F from being sign-extended: 0xE9
    // becomes U+00E9, not U+FFE9.
    sink.Put(text ? WCHAR(static_cast<std::make_unsigned_t<C>>(text[i])) : WCHAR(kNull[i]));
  }
  if (s.left) sink.Repeat(u' ', pad);
}

// Precision and the zero flag have no effect here, and a zero character is written and counted
// like others.
void PutChar(Sink& sink, const Spec& s, WCHAR c) {
  const int64_t pad = s.width > 1 ? s.width - 1 : 0;
  if (!s.left) sink.Repeat(u' ', pad);
  sink.Put(c);
  if (s.left) sink.Repeat(u' ', pad);
}

// The callers handle the wider lengths themselves and pass the rest, so the integer read as int
// gets "hh", "h" or no prefix.
const char* SignedLength(Length l) {
  switch (l) {
    case Length::Char: return "hh";
    case Length::Short: return "h";
    case Length::Long: return "l";
    case Length::LongLong: case Length::Int64: return "ll";
    case Length::Size: return "z";
    case Length::Max: return "j";
    case Length::PtrDiff: return "t";
    default: return "";
  }
}

}  // namespace

// Returns the length without the terminator, or -1 for a null format or an unknown conversion; on
// -1 no terminator is written. The arguments are consumed, so measuring first and writing later
// takes a fresh va_list for each pass.
int64_t FormatWide(WCHAR* out, SIZE_T capacity, const WCHAR* format, va_list args) {
  Sink sink(out, capacity);
  if (!format) return -1;
  for (const WCHAR* f = format; *f; ++f) {
    if (*f != u'%') {
      sink.Put(*f);
      continue;
    }
    ++f;
    if (*f == u'%') {
      sink.Put(u'%');
      continue;
    }
    Spec s;
    for (;; ++f) {
      if (*f == u'-') s.left = true;
      else if (*f == u'+') s.plus = true;
      else if (*f == u' ') s.space = true;
      else if (*f == u'#') s.alt = true;
      else if (*f == u'0') s.zero = true;
      else break;
    }
    if (*f == u'*') {
      s.width = va_arg(args, int);
      // A negative width argument means left alignment: -8 acts as the '-' flag with width 8.
      if (s.width < 0) {
        s.left = true;
        s.width = -s.width;
      }
      ++f;
    } else {
      while (*f >= u'0' && *f <= u'9') s.width = (s.width < 0 ? 0 : s.width) * 10 + (*f++ - u'0');
    }
    if (*f == u'.') {
      ++f;
      s.precision = 0;
      if (*f == u'*') {
        s.precision = va_arg(args, int);
        // A negative precision argument counts as none given.
        if (s.precision < 0) s.precision = -1;
        ++f;
      } else {
        while (*f >= u'0' && *f <= u'9') s.precision = s.precision * 10 + (*f++ - u'0');
      }
    }
    // Longer prefixes are tested before their own beginnings; otherwise "hh" would be read as "h"
    // and the second letter taken for the conversion.
    if (f[0] == u'h' && f[1] == u'h') { s.length = Length::Char; f += 2; }
    else if (f[0] == u'h') { s.length = Length::Short; f += 1; }
    else if (f[0] == u'l' && f[1] == u'l') { s.length = Length::LongLong; f += 2; }
    else if (f[0] == u'l' || f[0] == u'w') { s.length = Length::Long; f += 1; }
    else if (f[0] == u'I' && f[1] == u'6' && f[2] == u'4') { s.length = Length::Int64; f += 3; }
    else if (f[0] == u'I' && f[1] == u'3' && f[2] == u'2') { s.length = Length::Int32; f += 3; }
    else if (f[0] == u'I') { s.length = Length::Size; f += 1; }
    else if (f[0] == u'z') { s.length = Length::Size; f += 1; }
    else if (f[0] == u'j') { s.length = Length::Max; f += 1; }
    else if (f[0] == u't') { s.length = Length::PtrDiff; f += 1; }
    else if (f[0] == u'L') { s.length = Length::LongDouble; f += 1; }
    const WCHAR c = *f;
    switch (c) {
      case u'd': case u'i':
        // The type given to va_arg must match what the caller passed after promotion, so char and
        // short lengths are read as int and narrowed by snprintf through "hh" or "h".
        switch (s.length) {
          case Length::LongLong: case Length::Int64: case Length::Max:
            PutNumber(sink, s, "ll", 'd', va_arg(args, long long)); break;
          case Length::Long: PutNumber(sink, s, "l", 'd', va_arg(args, long)); break;
          case Length::Size: case Length::PtrDiff: PutNumber(sink, s, "t", 'd', va_arg(args, ptrdiff_t)); break;
          default: PutNumber(sink, s, SignedLength(s.length), 'd', va_arg(args, int)); break;
        }
        break;
      case u'u': case u'x': case u'X': case u'o': {
        const char conv = char(c);
        switch (s.length) {
          case Length::LongLong: case Length::Int64: case Length::Max:
            PutNumber(sink, s, "ll", conv, va_arg(args, unsigned long long)); break;
          case Length::Long: PutNumber(sink, s, "l", conv, va_arg(args, unsigned long)); break;
          case Length::Size: case Length::PtrDiff: PutNumber(sink, s, "z", conv, va_arg(args, size_t)); break;
          default: PutNumber(sink, s, SignedLength(s.length), conv, va_arg(args, unsigned)); break;
        }
        break;
      }
      case u'e': case u'E': case u'f': case u'F': case u'g': case u'G': case u'a': case u'A':
        if (s.length == Length::LongDouble) PutNumber(sink, s, "L", char(c), va_arg(args, long double));
        else PutNumber(sink, s, "", char(c), va_arg(args, double));
        break;
      // Flags, width and precision from the format are ignored: a pointer is 16 uppercase hex
      // digits without a prefix, so 0x1234 prints as 0000000000001234.
      case u'p': {
        Spec ps;
        ps.width = 16;
        ps.zero = true;
        PutNumber(sink, ps, "ll", 'X', static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(va_arg(args, void*))));
        break;
      }
      case u'c':
        if (s.length == Length::Short) PutChar(sink, s, WCHAR(static_cast<unsigned char>(va_arg(args, int))));
        else PutChar(sink, s, WCHAR(va_arg(args, int)));
        break;
      case u'C':
        PutChar(sink, s, WCHAR(static_cast<unsigned char>(va_arg(args, int))));
        break;
      case u's':
        if (s.length == Length::Short) PutText(sink, s, va_arg(args, const char*));
        else PutText(sink, s, va_arg(args, const char16_t*));
        break;
      // The reverse of %s: narrow unless the length is 'l'.
      case u'S':
        if (s.length == Length::Long) PutText(sink, s, va_arg(args, const char16_t*));
        else PutText(sink, s, va_arg(args, const char*));
        break;
      default:
        return -1;  // an unknown conversion or a format that ends inside one
    }
  }
  return sink.Finish();
}

}  // namespace lxcrt
