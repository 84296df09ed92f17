// The user's locale (from LC_ALL / LC_MESSAGES / LANG) and locale information, from ICU's data.
#pragma once

#include "win32/types.h"

// LOCALE_USER_DEFAULT (0x0400), LOCALE_SYSTEM_DEFAULT (0x0800) and LOCALE_INVARIANT (0x007F) are
// declared by com/bstr.h, which compares strings under them; here they are used by value.

using LCTYPE = DWORD;
constexpr LCTYPE LOCALE_SNATIVELANGNAME = 0x00000004;
constexpr LCTYPE LOCALE_SENGLANGUAGE = 0x00001001;
constexpr LCTYPE LOCALE_SISO639LANGNAME = 0x00000059;
constexpr LCTYPE LOCALE_SISO3166CTRYNAME = 0x0000005A;
constexpr LCTYPE LOCALE_SISO639LANGNAME2 = 0x00000067;

extern "C" {
// The C/POSIX locale or none counts as en-US (0x0409).
LCID WINAPI GetUserDefaultLCID();
// Windows' rules: size 0 asks for the length with the NUL; the count written includes the NUL; too
// small → 0 and ERROR_INSUFFICIENT_BUFFER; an unknown type → ERROR_INVALID_FLAGS; an unknown LCID →
// ERROR_INVALID_PARAMETER.
int WINAPI GetLocaleInfoW(LCID locale, LCTYPE type, LPWSTR data, int size);
}
