// UTF-16 text helpers: lengths, comparisons, case mapping, UTF-8 and code-page conversion, number
// parsing and printf-style formatting over char16_t.
#include "win32/string.h"

#include <unicode/uchar.h>

#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include "win32/error.h"

namespace vl::win32 {

// Converts, compares, parses and formats UTF-16 text, with the Win32 entry points as layers over
// shared helpers. UTF-8 conversion runs through one decoder and one encoder per direction, which
// MultiByteToWideChar and WideCharToMultiByte reuse while adding code pages and buffer rules. The
// integer parsers share ParseInteger and differ in their range checks. The formatters share
// FormatInto, which writes through a Sink chosen by the output's string type. The conversion and
// printf-style calls build the whole result in a string before they write text to a caller's
// buffer.
size_t Length(const WCHAR* s) {
  if (!s) return 0;
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

// Maps one unit to one unit, so text can be changed in place: surrogate halves pass through, and
// so does a character whose upper case lies above U+FFFF. Mappings that need more letters, such as
// ß to SS, are not made.
WCHAR ToUpper(WCHAR c) {
  if (c >= 0xD800 && c <= 0xDFFF) return c;
  UChar32 u = u_toupper(c);
  return u <= 0xFFFF ? static_cast<WCHAR>(u) : c;
}

WCHAR ToLower(WCHAR c) {
  if (c >= 0xD800 && c <= 0xDFFF) return c;
  UChar32 u = u_tolower(c);
  return u <= 0xFFFF ? static_cast<WCHAR>(u) : c;
}

// Orders by code unit, with null as an empty text. Because surrogates are below U+E000, U+10000
// (D800 DC00) sorts before U+E000. The units are equal when the NUL test is reached, so one test
// covers both ends.
int Compare(const WCHAR* a, const WCHAR* b) {
  static const WCHAR empty[1] = {0};
  if (!a) a = empty;
  if (!b) b = empty;
  for (;; ++a, ++b) {
    if (*a != *b) return *a < *b ? -1 : 1;
    if (!*a) return 0;
  }
}

int CompareNoCase(const WCHAR* a, const WCHAR* b) {
  static const WCHAR empty[1] = {0};
  if (!a) a = empty;
  if (!b) b = empty;
  for (;; ++a, ++b) {
    WCHAR x = ToUpper(*a), y = ToUpper(*b);
    if (x != y) return x < y ? -1 : 1;
    if (!x) return 0;
  }
}

// count includes the NUL: copying "hello" with count 4 writes "hel" and returns 3. A null src
// gives an empty text; a null dst or a zero count writes nothing.
size_t Copy(WCHAR* dst, size_t count, const WCHAR* src) {
  if (!dst || count == 0) return 0;
  size_t n = 0;
  if (src)
    for (; n + 1 < count && src[n]; ++n) dst[n] = src[n];
  dst[n] = 0;
  return n;
}

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one UTF-8 sequence at s[i]; advances i; invalid input gives U+FFFD and consumes one byte.
char32_t DecodeUtf8(std::string_view s, size_t& i, bool& valid) {
  auto b0 = static_cast<unsigned char>(s[i]);
  valid = true;
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int extra;
  char32_t cp;
  // The smallest value that needs this length. It exposes overlong forms: C0 AF would decode to
  // 2F, which is below 80.
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    extra = 1, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3, cp = b0 & 0x07, min = 0x10000;
  } else {
    ++i;
    valid = false;
    return kReplacement;
  }
  // The last byte needed is at i + extra. A cut-off E2 82 at the end yields two U+FFFD, one per
  // byte, since each failure advances by one.
  if (i + static_cast<size_t>(extra) >= s.size()) {
    ++i;
    valid = false;
    return kReplacement;
  }
  for (int k = 1; k <= extra; ++k) {
    auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      valid = false;
      return kReplacement;
    }
    // Each following byte adds six bits: E2 82 AC goes through 2 and 82 to 20AC, the euro sign.
    cp = (cp << 6) | (b & 0x3F);
  }
  // Overlong forms, values past U+10FFFF and encoded surrogates are invalid, so AppendUtf16 never
  // receives a surrogate or an oversized value from here.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    valid = false;
    return kReplacement;
  }
  i += 1 + extra;
  return cp;
}

void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    // U+1F600 leaves F600: its top ten bits, 3D, give D83D and its low ten bits, 200, give DE00.
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Decodes one code point from UTF-16 at s[i]; lone surrogates give U+FFFD.
char32_t DecodeUtf16(std::u16string_view s, size_t& i, bool& valid) {
  char16_t c = s[i++];
  valid = true;
  if (c < 0xD800 || c > 0xDFFF) return c;
  // A high half counts only with a low half right after it. Otherwise just the first unit is
  // consumed, so D83D 0041 gives U+FFFD and then A.
  if (c <= 0xDBFF && i < s.size() && s[i] >= 0xDC00 && s[i] <= 0xDFFF) {
    char32_t cp = 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (s[i] - 0xDC00);
    ++i;
    return cp;
  }
  valid = false;
  return kReplacement;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  // A sequence never makes more units than it has bytes (four bytes make two), so this one
  // reservation is enough.
  out.reserve(utf8.size());
  bool valid;
  for (size_t i = 0; i < utf8.size();) AppendUtf16(out, DecodeUtf8(utf8, i, valid));
  return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  bool valid;
  for (size_t i = 0; i < utf16.size();) AppendUtf8(out, DecodeUtf16(utf16, i, valid));
  return out;
}

// ---- number parsing ----

namespace {

template <typename C>
bool IsSpace(C c) {
  return c == ' ' || (c >= 9 && c <= 13);
}

template <typename C>
int DigitValue(C c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  // 99 is above the largest base, 36, so any non-digit, the NUL included, ends the digit loop.
  return 99;
}

// What ParseInteger found, before the caller's range check. end is the count of units consumed and
// stays 0 without digits, which puts the caller's end pointer back at the start.
struct Parsed {
  unsigned long long magnitude = 0;
  bool negative = false;
  bool overflow = false;  // magnitude exceeded 64 bits
  bool any = false;
  size_t end = 0;
  bool badBase = false;
};

template <typename C>
Parsed ParseInteger(const C* s, int base) {
  Parsed r;
  if (!s) return r;
  if (base < 0 || base == 1 || base > 36) {
    r.badBase = true;
    return r;
  }
  size_t i = 0;
  while (IsSpace(s[i])) ++i;
  if (s[i] == '+' || s[i] == '-') r.negative = s[i++] == '-';
  // The prefix counts only with a hex digit behind it: "0x1F" is 31, while "0xg" is the number 0
  // with the end at x.
  if ((base == 0 || base == 16) && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X') &&
      DigitValue(s[i + 2]) < 16) {
    base = 16;
    i += 2;
  } else if (base == 0) {
    base = s[i] == '0' ? 8 : 10;
  }
  for (int d; (d = DigitValue(s[i])) < base; ++i) {
    r.any = true;
    // Tested before multiplying, so the product cannot wrap. The loop goes on after an overflow,
    // which puts end behind the last digit; magnitude is then meaningless, and callers look at
    // overflow first.
    if (r.magnitude > (~0ull - static_cast<unsigned>(d)) / static_cast<unsigned>(base)) r.overflow = true;
    else r.magnitude = r.magnitude * static_cast<unsigned>(base) + static_cast<unsigned>(d);
  }
  r.end = r.any ? i : 0;
  return r;
}

template <typename C>
void SetEnd(const C* s, C** end, const Parsed& p) {
  if (end) *end = const_cast<C*>(s) + p.end;
}

// errno is changed only on failure, as in the C library, while err gets a value either way, 0 on
// success. MakeKey in resource.cpp relies on this and reads err without setting it first.
void Report(int* err, int value) {
  if (value) errno = value;
  if (err) *err = value;
}

template <typename C>
LONG ToLong(const C* s, C** end, int base, int* err) {
  Parsed p = ParseInteger(s, base);
  SetEnd(s, end, p);
  if (p.badBase) {
    Report(err, EINVAL);
    return 0;
  }
  // The negative side reaches one further: -2147483648 is accepted, while 2147483648 is clamped to
  // 2147483647 with ERANGE.
  const unsigned long long limit = p.negative ? 0x80000000ull : 0x7FFFFFFFull;
  if (p.overflow || p.magnitude > limit) {
    Report(err, ERANGE);
    return p.negative ? INT32_MIN : INT32_MAX;
  }
  Report(err, 0);
  return p.negative ? static_cast<LONG>(-static_cast<long long>(p.magnitude)) : static_cast<LONG>(p.magnitude);
}

}  // namespace

LONG WcsToL(const WCHAR* s, WCHAR** end, int base, int* err) { return ToLong(s, end, base, err); }
LONG StrToL(const char* s, char** end, int base, int* err) { return ToLong(s, end, base, err); }

ULONG WcsToUL(const WCHAR* s, WCHAR** end, int base, int* err) {
  Parsed p = ParseInteger(s, base);
  SetEnd(s, end, p);
  if (p.badBase) {
    Report(err, EINVAL);
    return 0;
  }
  if (p.overflow || p.magnitude > 0xFFFFFFFFull) {
    Report(err, ERANGE);
    return 0xFFFFFFFFu;
  }
  Report(err, 0);
  auto v = static_cast<ULONG>(p.magnitude);
  // A minus sign wraps as in strtoul: "-1" gives 4294967295. The range test above looks at the
  // magnitude alone.
  return p.negative ? static_cast<ULONG>(0u - v) : v;
}

LONGLONG WcsToLL(const WCHAR* s, WCHAR** end, int base, int* err) {
  Parsed p = ParseInteger(s, base);
  SetEnd(s, end, p);
  if (p.badBase) {
    Report(err, EINVAL);
    return 0;
  }
  const unsigned long long limit = p.negative ? 0x8000000000000000ull : 0x7FFFFFFFFFFFFFFFull;
  if (p.overflow || p.magnitude > limit) {
    Report(err, ERANGE);
    return p.negative ? INT64_MIN : INT64_MAX;
  }
  Report(err, 0);
  // Subtracting in unsigned arithmetic lets the magnitude 2^63 become INT64_MIN without signed
  // overflow.
  return p.negative ? static_cast<LONGLONG>(0ull - p.magnitude) : static_cast<LONGLONG>(p.magnitude);
}

double WcsToD(const WCHAR* s, WCHAR** end, int* err) {
  if (end) *end = const_cast<WCHAR*>(s);
  if (!s) {
    Report(err, 0);
    return 0.0;
  }
  // Only ASCII can be part of a number: copy up to the first other unit and let the C library parse
  // it in the "C" locale, so the decimal point is always '.'.
  std::string narrow;
  for (size_t i = 0; s[i] && s[i] < 0x80; ++i) narrow.push_back(static_cast<char>(s[i]));
  static locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
  char* nend = nullptr;
  int saved = errno;
  // strtod_l reports range errors only through errno, so it is cleared first, and the caller's
  // value is put back before Report decides.
  errno = 0;
  double v = strtod_l(narrow.c_str(), &nend, cLocale);
  int e = errno;
  errno = saved;
  if (end) *end = const_cast<WCHAR*>(s) + (nend - narrow.c_str());
  Report(err, e == ERANGE ? ERANGE : 0);
  return v;
}

// ---- formatting ----

namespace {

// Appends to the output in its own encoding, so FormatInto is written once for both string types.
// Narrow takes UTF-8 and Wide takes UTF-16; Ascii is for text that is the same in both, such as
// snprintf's digits.
template <typename Out>
struct Sink;

template <>
struct Sink<std::u16string> {
  static void Ascii(std::u16string& out, const char* s, size_t n) {
    for (size_t i = 0; i < n; ++i) out.push_back(static_cast<unsigned char>(s[i]));
  }
  static void Wide(std::u16string& out, std::u16string_view s) { out.append(s); }
  static void Narrow(std::u16string& out, std::string_view s) { out.append(Utf8ToUtf16(s)); }
};

template <>
struct Sink<std::string> {
  static void Ascii(std::string& out, const char* s, size_t n) { out.append(s, n); }
  static void Wide(std::string& out, std::u16string_view s) { out.append(Utf16ToUtf8(s)); }
  static void Narrow(std::string& out, std::string_view s) { out.append(s); }
};

enum class Size { None, hh, h, l, ll, z, j, t, L };

// Reads one conversion at a time: flags, width, precision and size are parsed here, then numbers
// go to snprintf with a rebuilt spec, and texts are cut and padded by hand. ap is a pointer so
// that each va_arg moves the caller's list forward.
template <typename C, typename Out>
void FormatInto(Out& out, const C* fmt, va_list* ap) {
  constexpr bool kWideFormat = sizeof(C) == 2;
  if (!fmt) return;
  for (const C* p = fmt; *p;) {
    if (*p != '%') {
      if constexpr (kWideFormat) {
        const C* q = p;
        while (*q && *q != '%') ++q;
        Sink<Out>::Wide(out, std::u16string_view(p, static_cast<size_t>(q - p)));
        p = q;
      } else {
        const C* q = p;
        while (*q && *q != '%') ++q;
        Sink<Out>::Narrow(out, std::string_view(p, static_cast<size_t>(q - p)));
        p = q;
      }
      continue;
    }
    const C* start = p++;
    std::string flags;
    while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0') flags.push_back(static_cast<char>(*p++));
    int width = -1;
    if (*p == '*') {
      width = va_arg(*ap, int);
      // A negative * width means left-justify: -5 acts as the flag '-' with width 5.
      if (width < 0) {
        flags.push_back('-');
        width = -width;
      }
      ++p;
    } else if (*p >= '0' && *p <= '9') {
      width = 0;
      while (*p >= '0' && *p <= '9') width = width * 10 + (*p++ - '0');
    }
    int precision = -1;
    if (*p == '.') {
      ++p;
      precision = 0;
      if (*p == '*') {
        precision = va_arg(*ap, int);
        // A negative * precision counts as none given.
        if (precision < 0) precision = -1;
        ++p;
      } else {
        while (*p >= '0' && *p <= '9') precision = precision * 10 + (*p++ - '0');
      }
    }
    Size size = Size::None;
    if (*p == 'h') {
      ++p;
      size = Size::h;
      if (*p == 'h') ++p, size = Size::hh;
    } else if (*p == 'l') {
      ++p;
      size = Size::l;
      if (*p == 'l') ++p, size = Size::ll;
    } else if (*p == 'z') {
      ++p, size = Size::z;
    } else if (*p == 'j') {
      ++p, size = Size::j;
    } else if (*p == 't') {
      ++p, size = Size::t;
    } else if (*p == 'L') {
      ++p, size = Size::L;
    } else if (*p == 'I') {
      if (p[1] == '6' && p[2] == '4') {
        p += 3, size = Size::ll;
      } else if (p[1] == '3' && p[2] == '2') {
        p += 3;
      } else {
        ++p, size = Size::z;
      }
    }
    C conv = *p;
    if (!conv) {
      // A lone '%' at the end is written as it is.
      if constexpr (kWideFormat) Sink<Out>::Wide(out, std::u16string_view(start, static_cast<size_t>(p - start)));
      else Sink<Out>::Narrow(out, std::string_view(start, static_cast<size_t>(p - start)));
      break;
    }
    ++p;
    // The size prefix is left out, as integers are widened below and each branch adds what its
    // value needs: %-5hd becomes %-5lld.
    std::string spec = "%" + flags;
    if (width >= 0) spec += std::to_string(width);
    if (precision >= 0) spec += "." + std::to_string(precision);
    char buf[512];
    // snprintf returns the length it wanted, not the length it wrote, so the count is capped at
    // the 511 characters buf can hold.
    auto emit = [&](int n) {
      if (n > 0) Sink<Out>::Ascii(out, buf, std::min(static_cast<size_t>(n), sizeof(buf) - 1));
    };
    // units is the argument's length in its own encoding, before conversion, so é given as UTF-8
    // counts as two. With width 5, "ab" gets three spaces in front, or behind it with the '-'
    // flag.
    auto pad = [&](size_t units, auto&& body) {
      bool left = flags.find('-') != std::string::npos;
      size_t w = width > 0 ? static_cast<size_t>(width) : 0;
      if (!left)
        for (size_t k = units; k < w; ++k) Sink<Out>::Ascii(out, " ", 1);
      body();
      if (left)
        for (size_t k = units; k < w; ++k) Sink<Out>::Ascii(out, " ", 1);
    };
    switch (conv) {
      case 'd':
      case 'i': {
        long long v;
        switch (size) {
          // Small types arrive promoted to int; the cast restores their range, so %hhd with 255
          // prints -1.
          case Size::hh: v = static_cast<signed char>(va_arg(*ap, int)); break;
          case Size::h: v = static_cast<short>(va_arg(*ap, int)); break;
          case Size::l: v = va_arg(*ap, long); break;
          case Size::ll: v = va_arg(*ap, long long); break;
          case Size::z:
          case Size::t: v = va_arg(*ap, ptrdiff_t); break;
          case Size::j: v = va_arg(*ap, intmax_t); break;
          default: v = va_arg(*ap, int); break;
        }
        emit(std::snprintf(buf, sizeof buf, (spec + "lld").c_str(), v));
        break;
      }
      case 'u':
      case 'o':
      case 'x':
      case 'X': {
        unsigned long long v;
        switch (size) {
          case Size::hh: v = static_cast<unsigned char>(va_arg(*ap, unsigned)); break;
          case Size::h: v = static_cast<unsigned short>(va_arg(*ap, unsigned)); break;
          case Size::l: v = va_arg(*ap, unsigned long); break;
          case Size::ll: v = va_arg(*ap, unsigned long long); break;
          case Size::z:
          case Size::t: v = va_arg(*ap, size_t); break;
          case Size::j: v = va_arg(*ap, uintmax_t); break;
          default: v = va_arg(*ap, unsigned); break;
        }
        emit(std::snprintf(buf, sizeof buf, (spec + "ll" + static_cast<char>(conv)).c_str(), v));
        break;
      }
      case 'f':
      case 'F':
      case 'e':
      case 'E':
      case 'g':
      case 'G':
      case 'a':
      case 'A': {
        if (size == Size::L) {
          long double v = va_arg(*ap, long double);
          emit(std::snprintf(buf, sizeof buf, (spec + "L" + static_cast<char>(conv)).c_str(), v));
        } else {
          double v = va_arg(*ap, double);
          emit(std::snprintf(buf, sizeof buf, (spec + static_cast<char>(conv)).c_str(), v));
        }
        break;
      }
      case 'p': {
        void* v = va_arg(*ap, void*);
        emit(std::snprintf(buf, sizeof buf, (spec + "p").c_str(), v));
        break;
      }
      case 'c':
      case 'C': {
        // The wide form's %c and the narrow form's %lc/%C take a WCHAR.
        bool wideChar = kWideFormat ? (conv == 'c' ? size != Size::h : size == Size::l)
                                    : (conv == 'C' || size == Size::l);
        int v = va_arg(*ap, int);
        if (wideChar) {
          char16_t c = static_cast<char16_t>(v);
          pad(1, [&] { Sink<Out>::Wide(out, std::u16string_view(&c, 1)); });
        } else {
          char c = static_cast<char>(v);
          pad(1, [&] { Sink<Out>::Narrow(out, std::string_view(&c, 1)); });
        }
        break;
      }
      case 's':
      case 'S': {
        // In the wide form, s is UTF-16 unless h is given and S is narrow unless l is given. In
        // the narrow form, s is UTF-8 unless l is given and S is UTF-16.
        bool wideString = kWideFormat ? (conv == 's' ? size != Size::h : size == Size::l)
                                      : (conv == 'S' || size == Size::l);
        if (wideString) {
          const WCHAR* v = va_arg(*ap, const WCHAR*);
          // The view runs to the NUL before the precision cuts it, so the argument must be
          // terminated even when a precision is given.
          std::u16string_view text = v ? std::u16string_view(v) : std::u16string_view(u"(null)");
          if (precision >= 0 && text.size() > static_cast<size_t>(precision)) text = text.substr(0, precision);
          pad(text.size(), [&] { Sink<Out>::Wide(out, text); });
        } else {
          const char* v = va_arg(*ap, const char*);
          std::string_view text = v ? std::string_view(v) : std::string_view("(null)");
          if (precision >= 0 && text.size() > static_cast<size_t>(precision)) text = text.substr(0, precision);
          pad(text.size(), [&] { Sink<Out>::Narrow(out, text); });
        }
        break;
      }
      case '%':
        Sink<Out>::Ascii(out, "%", 1);
        break;
      case 'n':
        // Writing through a caller's pointer from a format text is refused; the argument is skipped.
        (void)va_arg(*ap, void*);
        break;
      default:
        // An unknown conversion is copied as written, from the '%' on, and takes no argument of
        // its own.
        if constexpr (kWideFormat) Sink<Out>::Wide(out, std::u16string_view(start, static_cast<size_t>(p - start)));
        else Sink<Out>::Narrow(out, std::string_view(start, static_cast<size_t>(p - start)));
        break;
    }
  }
}

}  // namespace

std::u16string VFormatW(const WCHAR* fmt, va_list args) {
  std::u16string out;
  va_list ap;
  // FormatInto needs the address of a real va_list. Where va_list is an array type, the parameter
  // has decayed to a pointer, so a local copy is used, which also leaves args unread for the
  // caller.
  va_copy(ap, args);
  FormatInto(out, fmt, &ap);
  va_end(ap);
  return out;
}

std::u16string FormatW(const WCHAR* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::u16string out = VFormatW(fmt, ap);
  va_end(ap);
  return out;
}

std::string VFormat(const char* fmt, va_list args) {
  std::string out;
  va_list ap;
  va_copy(ap, args);
  FormatInto(out, fmt, &ap);
  va_end(ap);
  return out;
}

std::string Format(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string out = VFormat(fmt, ap);
  va_end(ap);
  return out;
}

}  // namespace vl::win32

int vswprintf_s(WCHAR* buf, size_t count, const WCHAR* fmt, va_list args) {
  if (!buf || count == 0 || !fmt) return -1;
  std::u16string text = vl::win32::VFormatW(fmt, args);
  // The NUL needs a place too: four units do not fit in count 4. The buffer then becomes empty and
  // the result is -1, with no shortened text.
  if (text.size() >= count) {
    buf[0] = 0;
    return -1;
  }
  std::memcpy(buf, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
  return static_cast<int>(text.size());
}

int swprintf_s(WCHAR* buf, size_t count, const WCHAR* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = vswprintf_s(buf, count, fmt, ap);
  va_end(ap);
  return n;
}

// ---- the Win32 entry points ----

namespace {

// Windows-1252 0x80..0x9F; the five unassigned bytes map to the control characters of the same value.
constexpr char16_t k1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// cp is changed in the caller: CP_ACP becomes 1252, so the code after it compares real numbers
// only.
bool KnownCodePage(UINT& cp) {
  if (cp == CP_ACP) cp = 1252;
  return cp == CP_UTF8 || cp == 1252 || cp == 28591 || cp == 20127;
}

// Byte → UTF-16 for the single-byte code pages; false when the byte has no character.
bool SingleByteToWide(UINT cp, unsigned char b, char16_t& out) {
  if (b < 0x80) {
    out = b;
    return true;
  }
  if (cp == 20127) {
    out = 0xFFFD;
    return false;
  }
  if (cp == 1252 && b < 0xA0) {
    out = k1252High[b - 0x80];
    return true;
  }
  out = b;
  return true;
}

bool WideToSingleByte(UINT cp, char32_t c, char& out) {
  if (c < 0x80) {
    out = static_cast<char>(c);
    return true;
  }
  if (cp == 20127) return false;
  if (cp == 1252) {
    for (int k = 0; k < 32; ++k)
      if (k1252High[k] == c) {
        out = static_cast<char>(0x80 + k);
        return true;
      }
    // Values 80 to 9F that the table lacks have no byte here: U+0080 fails, since byte 80 is the
    // euro sign.
    if (c >= 0x80 && c < 0xA0) return false;
  }
  if (c <= 0xFF) {
    out = static_cast<char>(c);
    return true;
  }
  return false;
}

}  // namespace

extern "C" {

int WINAPI lstrlenW(LPCWSTR s) { return static_cast<int>(vl::win32::Length(s)); }
int WINAPI lstrcmpW(LPCWSTR a, LPCWSTR b) { return vl::win32::Compare(a, b); }
int WINAPI lstrcmpiW(LPCWSTR a, LPCWSTR b) { return vl::win32::CompareNoCase(a, b); }

LPWSTR WINAPI lstrcpyW(LPWSTR dst, LPCWSTR src) {
  if (!dst || !src) return nullptr;
  size_t n = vl::win32::Length(src);
  // memmove allows the two texts to overlap. No size is passed, so dst must hold Length(src) + 1
  // units.
  std::memmove(dst, src, (n + 1) * sizeof(WCHAR));
  return dst;
}

LPWSTR WINAPI lstrcpynW(LPWSTR dst, LPCWSTR src, int max) {
  if (!dst || max <= 0) return dst;
  vl::win32::Copy(dst, static_cast<size_t>(max), src);
  return dst;
}

LPWSTR WINAPI StrStrIW(LPCWSTR text, LPCWSTR find) {
  if (!text || !find) return nullptr;
  size_t n = vl::win32::Length(find);
  if (n == 0) return nullptr;
  for (LPCWSTR p = text; *p; ++p) {
    size_t k = 0;
    while (k < n && p[k] && vl::win32::ToUpper(p[k]) == vl::win32::ToUpper(find[k])) ++k;
    if (k == n) return const_cast<LPWSTR>(p);
  }
  return nullptr;
}

LPWSTR WINAPI CharUpperW(LPWSTR s) {
  auto v = reinterpret_cast<uintptr_t>(s);
  // A value below 10000 hex is a character and not an address, and comes back mapped in the same
  // form. Null falls in here and stays null.
  if (v >> 16 == 0) return reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(vl::win32::ToUpper(static_cast<WCHAR>(v))));
  for (LPWSTR p = s; *p; ++p) *p = vl::win32::ToUpper(*p);
  return s;
}

LPWSTR WINAPI CharLowerW(LPWSTR s) {
  auto v = reinterpret_cast<uintptr_t>(s);
  if (v >> 16 == 0) return reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(vl::win32::ToLower(static_cast<WCHAR>(v))));
  for (LPWSTR p = s; *p; ++p) *p = vl::win32::ToLower(*p);
  return s;
}

int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcLen, LPWSTR dst, int dstLen) {
  if (!src || srcLen == 0 || dstLen < 0 || (dstLen > 0 && !dst)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (!KnownCodePage(codePage)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // A negative length takes in the NUL, which the result then counts: "abc" gives 4. With a given
  // length no NUL is added.
  size_t n = srcLen < 0 ? std::strlen(src) + 1 : static_cast<size_t>(srcLen);
  std::string_view in(src, n);
  std::u16string out;
  bool strict = (flags & MB_ERR_INVALID_CHARS) != 0;
  if (codePage == CP_UTF8) {
    bool valid;
    for (size_t i = 0; i < in.size();) {
      vl::win32::AppendUtf16(out, vl::win32::DecodeUtf8(in, i, valid));
      // Without the flag, invalid input stays in the result as U+FFFD; with it, the call fails
      // before dst is written.
      if (!valid && strict) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
      }
    }
  } else {
    for (char c : in) {
      char16_t w;
      if (!SingleByteToWide(codePage, static_cast<unsigned char>(c), w) && strict) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
      }
      out.push_back(w);
    }
  }
  if (dstLen == 0) return static_cast<int>(out.size());
  if (out.size() > static_cast<size_t>(dstLen)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(dst, out.data(), out.size() * sizeof(WCHAR));
  return static_cast<int>(out.size());
}

int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int srcLen, LPSTR dst, int dstLen,
                               LPCSTR defaultChar, BOOL* usedDefault) {
  if (!src || srcLen == 0 || dstLen < 0 || (dstLen > 0 && !dst)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // UTF-8 can encode every code point, so the default-character arguments are refused with it, as
  // on Windows.
  if (!KnownCodePage(codePage) || (codePage == CP_UTF8 && (defaultChar || usedDefault))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t n = srcLen < 0 ? vl::win32::Length(src) + 1 : static_cast<size_t>(srcLen);
  std::u16string_view in(src, n);
  std::string out;
  bool defaulted = false;
  bool valid;
  for (size_t i = 0; i < in.size();) {
    char32_t cp = vl::win32::DecodeUtf16(in, i, valid);
    if (codePage == CP_UTF8) {
      vl::win32::AppendUtf8(out, cp);
      continue;
    }
    char c;
    // A surrogate pair is one code point and so gives one default character; a lone half gives one
    // as well.
    if (!valid || !WideToSingleByte(codePage, cp, c)) {
      c = defaultChar ? *defaultChar : '?';
      defaulted = true;
    }
    out.push_back(c);
  }
  // Set for a size query as well, and before the buffer size is checked.
  if (usedDefault) *usedDefault = defaulted ? TRUE : FALSE;
  if (dstLen == 0) return static_cast<int>(out.size());
  if (out.size() > static_cast<size_t>(dstLen)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(dst, out.data(), out.size());
  return static_cast<int>(out.size());
}

}  // extern "C"
