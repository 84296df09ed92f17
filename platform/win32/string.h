// UTF-16 text helpers. WCHAR is char16_t: none of the C library's wchar_t functions apply to it.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

#include "win32/types.h"

constexpr UINT CP_ACP = 0;
constexpr UINT CP_UTF8 = 65001;
constexpr DWORD MB_ERR_INVALID_CHARS = 0x8;

extern "C" {
int WINAPI lstrlenW(LPCWSTR s);  // null counts as 0
int WINAPI lstrcmpW(LPCWSTR a, LPCWSTR b);
int WINAPI lstrcmpiW(LPCWSTR a, LPCWSTR b);  // case-insensitive, whole string; <0, 0, >0
LPWSTR WINAPI lstrcpyW(LPWSTR dst, LPCWSTR src);
LPWSTR WINAPI lstrcpynW(LPWSTR dst, LPCWSTR src, int max);  // max counts the NUL
LPWSTR WINAPI StrStrIW(LPCWSTR text, LPCWSTR find);         // case-insensitive substring or null
// Upper-cases in place, one code unit at a time (simple case mapping). A value below 0x10000
// passed as the pointer is a single character and the upper-cased character comes back.
LPWSTR WINAPI CharUpperW(LPWSTR s);
LPWSTR WINAPI CharLowerW(LPWSTR s);
// Code pages: CP_UTF8, 1252 (also what CP_ACP stands for), 28591 (Latin-1), 20127 (US-ASCII).
// Invalid input is replaced by U+FFFD unless MB_ERR_INVALID_CHARS; dstLen 0 asks for the length.
int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcLen, LPWSTR dst, int dstLen);
int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int srcLen, LPSTR dst, int dstLen,
                               LPCSTR defaultChar, BOOL* usedDefault);
}

namespace vl::win32 {

size_t Length(const WCHAR* s);  // null counts as 0
int Compare(const WCHAR* a, const WCHAR* b);            // code-unit order; null = empty
int CompareNoCase(const WCHAR* a, const WCHAR* b);      // simple upper-case mapping per code unit
WCHAR ToUpper(WCHAR c);
WCHAR ToLower(WCHAR c);
// Copies at most count-1 units and always terminates when count > 0; returns the units copied.
size_t Copy(WCHAR* dst, size_t count, const WCHAR* src);

// Lone surrogates and invalid UTF-8 become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);
inline std::string Utf16ToUtf8(const WCHAR* s) { return s ? Utf16ToUtf8(std::u16string_view(s)) : std::string(); }

// String-to-number with the C run time's rules: leading white space, optional sign, base 0 takes
// "0x"/"0X" as 16 and a leading "0" as 8; *end points past the last digit used, or at s when no
// number was read. Out of range clamps (to the type's limits, HUGE_VAL for doubles) and reports ERANGE
// in *err (0 otherwise; EINVAL for a bad base); errno is set the same way, as callers clear it first.
// LONG and ULONG are 32 bits as on Windows, so the clamping limits are INT32_MAX/INT32_MIN/UINT32_MAX.
LONG WcsToL(const WCHAR* s, WCHAR** end, int base, int* err = nullptr);
ULONG WcsToUL(const WCHAR* s, WCHAR** end, int base, int* err = nullptr);
LONGLONG WcsToLL(const WCHAR* s, WCHAR** end, int base, int* err = nullptr);
double WcsToD(const WCHAR* s, WCHAR** end, int* err = nullptr);  // always '.' as decimal point
LONG StrToL(const char* s, char** end, int base, int* err = nullptr);

// printf-style formatting. In the wide form %s and %ls take const WCHAR*, %hs and %S const char*, %c a
// WCHAR; in the narrow form %s and %hs take const char*, %ls and %S const WCHAR*, %lc a WCHAR.
// Flags, width, precision (also '*'), hh/h/l/ll/z/j/t/L and I64/I32 sizes; %n is refused.
std::u16string FormatW(const WCHAR* fmt, ...);
std::u16string VFormatW(const WCHAR* fmt, va_list args);
std::string Format(const char* fmt, ...);  // no format attribute: %ls takes UTF-16 here
std::string VFormat(const char* fmt, va_list args);

}  // namespace vl::win32

// Like the secure C run time: writes at most count units including the NUL; returns the length, or
// -1 with an empty buffer when the text does not fit.
int swprintf_s(WCHAR* buf, size_t count, const WCHAR* fmt, ...);
int vswprintf_s(WCHAR* buf, size_t count, const WCHAR* fmt, va_list args);
