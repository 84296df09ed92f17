// Number parsing (plain decimal and as written in the user's locale) and the process-wide
// number format.
#pragma once

#include "win32/types.h"

struct LXNumberFormat {
  WCHAR decimalSeparator[9];
  WCHAR groupSeparator[9];
  WCHAR negativeSign[9];
  int32_t leadingZero;  // always 1
  int32_t groupSize;
  int32_t negativeOrder;  // always 1

  // The process-wide format, made once from the user's default locale.
  static const LXNumberFormat& Process();
  // The format of a locale (the neutral one: "-", ".", no group separator, group size 0).
  static LXNumberFormat Neutral();
};

// Skips white space, optional sign, digits, fraction, optional exponent (D/E). consumed is the
// position after the last character used, or minus the position reached when nothing parsed.
// A negative limit means no limit.
double LXParseDecimal(const WCHAR* text, int32_t limit, int32_t* consumed, bool allowExponent);
// At most min(count, 10) decimal digits.
uint32_t LXParseUnsigned(const WCHAR* text, int32_t count, int32_t* consumed);
// The first number in a text, read with the process number format.
double LXParseLocaleNumber(const WCHAR* text, bool allowNegative, bool* found, int32_t* fractionDigits);
// The same with a given format.
double LXParseLocaleNumberWith(const LXNumberFormat& format, const WCHAR* text, bool allowNegative,
                               bool* found, int32_t* fractionDigits);
