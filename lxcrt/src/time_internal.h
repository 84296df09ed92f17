// The picture formatter with the time-zone bias given, for the tests.
#pragma once

#include "lxcrt/filetime.h"

namespace lxcrt {

// biasMinutes as the system reports it (UTC = local + bias); hasZone false: no zone information.
const WCHAR* FormatPicture(int64_t fileTime, const LXLocale* locale, const WCHAR* picture, LXString* out,
                           bool timeOnly, bool hasZone, int32_t biasMinutes);

}  // namespace lxcrt
