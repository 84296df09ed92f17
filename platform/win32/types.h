// Win32 base types and result codes with Windows' own values. Wide text is UTF-16 (char16_t).
#pragma once

#include <cstddef>
#include <cstdint>

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using UINT = uint32_t;
using INT = int32_t;
using LONG = int32_t;
using ULONG = uint32_t;
using SHORT = int16_t;
using USHORT = uint16_t;
using LONGLONG = int64_t;
using ULONGLONG = uint64_t;
using LONG_PTR = intptr_t;
using ULONG_PTR = uintptr_t;
using INT_PTR = intptr_t;
using UINT_PTR = uintptr_t;
using DWORD_PTR = uintptr_t;
using SIZE_T = size_t;
using BOOL = int32_t;
using BOOLEAN = uint8_t;
using FLOAT = float;
using DOUBLE = double;
using CHAR = char;
using WCHAR = char16_t;
using LPSTR = char*;
using LPCSTR = const char*;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPVOID = void*;
using LPCVOID = const void*;
using HRESULT = int32_t;
using LCID = DWORD;
using LANGID = WORD;

using HANDLE = void*;
// These handle structs are only declared, never defined here, so each handle is a distinct pointer
// type. An HWND passed where an HMODULE is expected fails to compile, while either still converts
// to HANDLE, which is void*.
struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;
using HMODULE = HINSTANCE;
using HGLOBAL = HANDLE;
struct HWND__;
using HWND = HWND__*;
struct HRSRC__;
using HRSRC = HRSRC__*;

#define WINAPI
#define STDMETHODCALLTYPE
// C linkage keeps the function's name unmangled, so it can be looked up by its plain name.
#define STDAPI extern "C" HRESULT

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

// Marks a symbol a module exports; everything else is hidden (-fvisibility=hidden).
#define VL_EXPORT __attribute__((visibility("default")))

// A macro because reinterpret_cast is not allowed in a constant expression. It is not null, so a
// null test does not catch it; the mutex functions report failure with nullptr instead.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))
// As a timeout this is a marker, not a duration: the mutex wait skips its deadline arithmetic for
// it.
#define INFINITE 0xFFFFFFFFu
#define MAX_PATH 260

// Only the sign bit decides, so S_FALSE (1) counts as success too; compare with S_OK to tell them
// apart.
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// The fields are combined unmasked, so sev must be 0 or 1 and code must fit in 16 bits, or it
// spills into the facility. For example, (1, 7, 5) gives 0x80070005.
constexpr HRESULT MAKE_HRESULT(unsigned sev, unsigned fac, unsigned code) {
  return static_cast<HRESULT>((static_cast<uint32_t>(sev) << 31) | (static_cast<uint32_t>(fac) << 16) |
                              static_cast<uint32_t>(code));
}
constexpr unsigned HRESULT_CODE(HRESULT hr) { return static_cast<uint32_t>(hr) & 0xFFFFu; }
// The mask drops the severity bit and the two bits below it: 0x80070005 shifts to 0x8007 and
// yields 7.
constexpr unsigned HRESULT_FACILITY(HRESULT hr) { return (static_cast<uint32_t>(hr) >> 16) & 0x1FFFu; }

constexpr unsigned FACILITY_WIN32 = 7;
constexpr unsigned FACILITY_ITF = 4;

// A Win32 error code of 0 or a value that already is an HRESULT stays as it is.
constexpr HRESULT HRESULT_FROM_WIN32(DWORD e) {
  // Read as signed, an existing failure HRESULT is negative and passes through. 1223 is 0x4C7 and
  // becomes 0x800704C7; a positive value keeps only its low 16 bits.
  return static_cast<HRESULT>(e) <= 0 ? static_cast<HRESULT>(e)
                                      : static_cast<HRESULT>((e & 0xFFFFu) | 0x80070000u);
}

// Pastes a u suffix onto x, so x must be a literal, not a named constant. The cast turns values
// from 0x80000000 up negative, which FAILED relies on.
#define VL_HR(x) static_cast<HRESULT>(x##u)

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = VL_HR(0x80004001);
constexpr HRESULT E_NOINTERFACE = VL_HR(0x80004002);
constexpr HRESULT E_POINTER = VL_HR(0x80004003);
constexpr HRESULT E_ABORT = VL_HR(0x80004004);
constexpr HRESULT E_FAIL = VL_HR(0x80004005);
constexpr HRESULT E_UNEXPECTED = VL_HR(0x8000FFFF);
constexpr HRESULT E_ACCESSDENIED = VL_HR(0x80070005);
constexpr HRESULT E_HANDLE = VL_HR(0x80070006);
// Carries code 14, ERROR_OUTOFMEMORY; converting ERROR_NOT_ENOUGH_MEMORY gives 0x80070008, which
// does not compare equal to this.
constexpr HRESULT E_OUTOFMEMORY = VL_HR(0x8007000E);
constexpr HRESULT E_INVALIDARG = VL_HR(0x80070057);

// Win32 error codes (GetLastError values).
constexpr DWORD ERROR_SUCCESS = 0;
// Also what InitOnceExecuteOnce sets when its callback returns FALSE.
constexpr DWORD ERROR_INVALID_FUNCTION = 1;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_OUTOFMEMORY = 14;
constexpr DWORD ERROR_HANDLE_EOF = 38;
constexpr DWORD ERROR_NOT_SUPPORTED = 50;
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_INVALID_NAME = 123;
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_ENVVAR_NOT_FOUND = 203;
constexpr DWORD ERROR_MORE_DATA = 234;
constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
constexpr DWORD ERROR_NOT_OWNER = 288;
constexpr DWORD ERROR_RESOURCE_DATA_NOT_FOUND = 1812;
constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;
constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;
constexpr DWORD ERROR_CANCELLED = 1223;
constexpr DWORD ERROR_TIMEOUT = 1460;
constexpr DWORD ERROR_POSSIBLE_DEADLOCK = 1131;

constexpr HRESULT HRESULT_CANCELLED = VL_HR(0x800704C7);  // HRESULT_FROM_WIN32(ERROR_CANCELLED)
constexpr HRESULT HRESULT_MOD_NOT_FOUND = VL_HR(0x8007007E);
constexpr HRESULT HRESULT_PROC_NOT_FOUND = VL_HR(0x8007007F);

// Wait results.
constexpr DWORD WAIT_OBJECT_0 = 0;
// The caller owns the mutex after this result just as after WAIT_OBJECT_0, and must release it.
constexpr DWORD WAIT_ABANDONED = 0x80;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
