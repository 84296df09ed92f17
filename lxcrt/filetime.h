// File times (100 ns since 1601-01-01 UTC) to calendar fields and to text by picture strings.
#pragma once

#include "lxcrt/lxlocale.h"
#include "lxcrt/lxstring.h"
#include "win32/types.h"

struct LXCalendarFields {
  uint16_t year, month, day, dayOfWeek, hour, minute, second, millisecond;
};

// False for a negative time (fields untouched).
bool LXFileTimeToFields(int64_t fileTime, LXCalendarFields* fields);
bool LXFileTimeToDate(int64_t fileTime, int* year, int* month, int* day, int* dayOfWeek);
bool LXFileTimeToTime(int64_t fileTime, int* hour, int* minute, int* second);

// Picture tokens d..dddd, M..MMMM, y, yy, yyyy, g, H, h, m, s, t, tt, Z and quoted text. The text is
// left in *out and returned; empty when the locale or the picture is missing or empty.
const WCHAR* LXFormatDateTime(int64_t fileTime, const LXLocale* locale, const WCHAR* picture, LXString* out);
// Only H, h, m, s, t and quotes; other characters are copied.
const WCHAR* LXFormatTime(int64_t fileTime, const LXLocale* locale, const WCHAR* picture, LXString* out);
