// Number parsing, plain and as written in the user's locale, and the process number format.
#include "lxcrt/number.h"

#include "lxcrt/alloc.h"
#include "lxcrt/lxlocale.h"
#include "lxcrt/lxstring.h"

#include <cstring>

namespace {

// Turns UTF-16 text into numbers without changing the text. LXParseDecimal accepts only '.' as the
// decimal point, while LXParseLocaleNumberWith first rewrites locale text into plain digits with
// at most one '.', then hands that to LXParseDecimal. The separators and sign come from an
// LXNumberFormat, which is built once from the default locale and then shared by every caller of
// Process(). Input that holds no number yields zero, so callers tell it apart through found or
// consumed.
bool IsDigit(WCHAR c) { return c >= u'0' && c <= u'9'; }

// Keeps at most 8 units, leaving the ninth for the terminator; a longer locale item is cut, not
// refused.
void CopyItem(WCHAR (&to)[9], const LXString& from) {
  int32_t n = from.length() < 8 ? from.length() : 8;
  memcpy(to, from.c_str(), size_t(n) * sizeof(WCHAR));
  to[n] = 0;
}

// Whether text[at...] starts with the non-empty item.
bool StartsWith(const WCHAR* text, const WCHAR* item) {
  // An empty item matches nowhere. Otherwise it would match at every position.
  if (!item[0]) return false;
  for (int i = 0; item[i]; ++i) {
    // A text that ends inside the item mismatches at its terminator, so nothing past it is read.
    if (text[i] != item[i]) return false;
  }
  return true;
}

// Whether the end of text[0, end) is the non-empty item.
bool EndsWith(const WCHAR* text, int32_t end, const WCHAR* item) {
  const int32_t n = item[0] ? LXStringLength(item) : 0;
  // An item longer than the text before end cannot match, and the test keeps the memcmp below from
  // starting before text.
  if (n == 0 || n > end) return false;
  return memcmp(text + end - n, item, size_t(n) * sizeof(WCHAR)) == 0;
}

LXNumberFormat MakeProcessFormat() {
  LXNumberFormat f = LXNumberFormat::Neutral();
  LXLocaleRef locale = LXLocaleList::Process().Default();
  if (!locale) return f;
  const LXString decimal = locale->NumberItem(0);
  const LXString group = locale->NumberItem(1);
  const LXString negative = locale->NumberItem(4);
  // Without a decimal separator or a negative sign the whole neutral format is used, never a
  // mixture. An empty group separator is accepted and means no grouping.
  if (decimal.empty() || negative.empty()) return f;
  CopyItem(f.decimalSeparator, decimal);
  CopyItem(f.groupSeparator, group);
  CopyItem(f.negativeSign, negative);
  f.groupSize = locale->GetGrouping(false);
  return f;
}

}  // namespace

// Value-initialisation zeroes the arrays, so the one-unit items are already terminated and the
// group separator is empty.
LXNumberFormat LXNumberFormat::Neutral() {
  LXNumberFormat f{};
  f.decimalSeparator[0] = u'.';
  f.negativeSign[0] = u'-';
  f.leadingZero = 1;
  f.groupSize = 0;
  f.negativeOrder = 1;
  return f;
}

// The reference stays valid and its contents fixed: a default locale changed after the first call
// is not picked up.
const LXNumberFormat& LXNumberFormat::Process() {
  static const LXNumberFormat format = MakeProcessFormat();  // made once, first callers wait
  return format;
}

double LXParseDecimal(const WCHAR* text, int32_t limit, int32_t* consumed, bool allowExponent) {
  // A negative limit means no limit; each scan then stops at the terminator, which is neither
  // space, digit nor sign.
  const int64_t end = limit < 0 ? INT64_MAX : limit;
  int64_t i = 0;
  while (i < end && (text[i] == u' ' || (text[i] >= 9 && text[i] <= 13))) ++i;
  bool negative = false;
  if (i < end && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  double value = 0;
  bool found = false;
  while (i < end && IsDigit(text[i])) {
    value = value * 10 + (text[i++] - u'0');
    found = true;
  }
  if (i < end && text[i] == u'.') {
    // A point alone counts as a number, so "." gives 0 with one unit consumed.
    found = true;
    ++i;
    double fraction = 0;
    double scale = 1;
    while (i < end && IsDigit(text[i])) {
      fraction = fraction * 10 + (text[i++] - u'0');
      scale *= 10;
    }
    // The fraction is collected as a whole number and divided once: "12.75" gives 12 + 75 / 100.
    value += fraction / scale;
  }
  if (!found) {
    // Without a number, consumed is minus the units skipped as spaces and sign: " -x" gives -2. It
    // is 0 when nothing was skipped.
    if (consumed) *consumed = -int32_t(i);
    return negative ? -0.0 : 0.0;
  }
  if (allowExponent && i < end &&
      (text[i] == u'D' || text[i] == u'E' || text[i] == u'd' || text[i] == u'e')) {
    // A separate index is used so that a bare exponent letter stays unconsumed: "5e+" gives 5 with
    // one unit consumed.
    int64_t j = i + 1;
    bool negativeExponent = false;
    if (j < end && (text[j] == u'-' || text[j] == u'+')) negativeExponent = text[j++] == u'-';
    // The exponent is used only when a digit follows.
    if (j < end && IsDigit(text[j])) {
      while (j < end && text[j] == u'0') ++j;
      int e = 0;
      // Leading zeros are already skipped, so "1e0005" means 5. At most three further digits
      // count: "1e1234" uses 123 and leaves the 4 unconsumed.
      for (int n = 0; n < 3 && j < end && IsDigit(text[j]); ++n) e = e * 10 + (text[j++] - u'0');
      for (int step = 0; step < e / 8; ++step) {
        for (int k = 0; k < 8; ++k) value = negativeExponent ? value / 10 : value * 10;
      }
      for (int k = 0; k < e % 8; ++k) value = negativeExponent ? value / 10 : value * 10;
      i = j;
    }
  }
  if (consumed) *consumed = int32_t(i);
  return negative ? -value : value;
}

uint32_t LXParseUnsigned(const WCHAR* text, int32_t count, int32_t* consumed) {
  // Ten digits always fit the 64-bit sum. An eleventh is left unread, so "12345678901" gives
  // 1234567890 with 10 consumed.
  const int32_t most = count < 10 ? count : 10;
  uint64_t value = 0;
  int32_t i = 0;
  while (i < most && IsDigit(text[i])) value = value * 10 + uint64_t(text[i++] - u'0');
  if (consumed) *consumed = i;
  // Ten digits can exceed 32 bits: the largest value stands for them.
  return value > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(value);
}

double LXParseLocaleNumber(const WCHAR* text, bool allowNegative, bool* found, int32_t* fractionDigits) {
  return LXParseLocaleNumberWith(LXNumberFormat::Process(), text, allowNegative, found, fractionDigits);
}

// Anything before the first digit is skipped, and only the units directly before it are examined
// for a fraction mark and a sign. Parsing ends at the first unit that is neither digit nor
// separator, and that still counts as found.
double LXParseLocaleNumberWith(const LXNumberFormat& format, const WCHAR* text, bool allowNegative,
                               bool* found, int32_t* fractionDigits) {
  if (found) *found = false;
  if (fractionDigits) *fractionDigits = 0;
  if (!text) return 0;
  int32_t first = 0;
  while (text[first] && !IsDigit(text[first])) ++first;
  if (!text[first]) return 0;

  // Before the first digit: a decimal separator starts a fraction; before that, after one optional
  // space, a negative sign.
  int32_t before = first;
  bool startsWithFraction = false;
  if (EndsWith(text, before, format.decimalSeparator)) {
    startsWithFraction = true;
    before -= LXStringLength(format.decimalSeparator);
  } else if (before > 0 && text[before - 1] == u'.') {
    startsWithFraction = true;
    before -= 1;
  }
  if (before > 0 && text[before - 1] == u' ') --before;
  // The sign must touch the number, apart from the one space: "- 5" is negative, "-$5" is not.
  const bool negative = EndsWith(text, before, format.negativeSign) || (before > 0 && text[before - 1] == u'-');

  const WCHAR* group = format.groupSeparator;
  const bool groupIsPoint = group[0] && !group[1] && (group[0] == u',' || group[0] == u'.');
  const int32_t decimalLength = format.decimalSeparator[0] ? LXStringLength(format.decimalSeparator) : 0;
  const int32_t groupLength = group[0] ? LXStringLength(group) : 0;

  // Two extra units hold the inserted point and the terminator.
  int32_t available = LXStringLength(text + first) + 2;
  WCHAR inlineBuffer[17];
  WCHAR* digits = inlineBuffer;
  if (available > 16) {
    digits = static_cast<WCHAR*>(LXMalloc(LONG_PTR(available) * sizeof(WCHAR)));
    if (!digits) return 0;
  }
  int32_t n = 0;
  int32_t decimalAt = startsWithFraction ? 0 : -1;
  // Remembers a group separator that does not fit a thousands group and so may really be a decimal
  // point: with ',' as group separator, "1,5" is read as 1.5.
  int32_t possibleAt = -1;
  for (int32_t i = first; text[i];) {
    const WCHAR c = text[i];
    if (IsDigit(c)) {
      digits[n++] = c;
      ++i;
    } else if (decimalLength && StartsWith(text + i, format.decimalSeparator)) {
      decimalAt = n;
      i += decimalLength;
    } else if (groupLength && StartsWith(text + i, group) && IsDigit(text[i + groupLength]) &&
               IsDigit(text[i + groupLength + 1]) && IsDigit(text[i + groupLength + 2]) &&
               !IsDigit(text[i + groupLength + 3])) {
      // A group separator before a group of exactly three digits separates thousands.
      i += groupLength;
    } else if (c == u'.') {
      decimalAt = n;
      ++i;
    } else if (groupLength && StartsWith(text + i, group)) {
      if (groupIsPoint) possibleAt = n;
      i += groupLength;
    } else {
      break;
    }
  }
  // The later position wins, so after several decimal marks only the last counts: "1.2.3" becomes
  // 12.3 when '.' is the decimal separator.
  const int32_t point = decimalAt > possibleAt ? decimalAt : possibleAt;
  int32_t fraction = 0;
  // A mark with no digit after it is dropped. Otherwise the tail moves up one unit: "125" with
  // point 1 becomes "1.25" and fraction is 2.
  if (point >= 0 && point < n) {
    memmove(digits + point + 1, digits + point, size_t(n - point) * sizeof(WCHAR));
    digits[point] = u'.';
    fraction = n - point;
    ++n;
  }
  digits[n] = 0;
  double value = LXParseDecimal(digits, n, nullptr, true);
  if (digits != inlineBuffer) LXFree(digits);
  if (value < 0) value = 0;
  if (allowNegative && negative) value = -value;
  if (found) *found = true;
  if (fractionDigits) *fractionDigits = fraction;
  return value;
}
