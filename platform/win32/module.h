// Modules: ELF shared objects under their Windows file names. An HMODULE is the same value however the
// module was found (LoadLibraryW, GetModuleHandleW, VL_THIS_MODULE()).
#pragma once

#include "win32/types.h"

using FARPROC = void (*)();

constexpr DWORD DONT_RESOLVE_DLL_REFERENCES = 0x00000001;
constexpr DWORD LOAD_LIBRARY_AS_DATAFILE = 0x00000002;
constexpr DWORD LOAD_WITH_ALTERED_SEARCH_PATH = 0x00000008;

extern "C" {
// Backslashes are path separators. A bare name is looked for among the loaded modules, then in the
// program's folder, then by the system loader. Missing → null and ERROR_MOD_NOT_FOUND (126).
HMODULE WINAPI LoadLibraryW(LPCWSTR fileName);
HMODULE WINAPI LoadLibraryA(LPCSTR fileName);
// LOAD_WITH_ALTERED_SEARCH_PATH: the module's dependencies are taken from the module's own folder.
HMODULE WINAPI LoadLibraryExW(LPCWSTR fileName, HANDLE reserved, DWORD flags);
// Null = the main program; an empty name never finds it. No reference is added.
HMODULE WINAPI GetModuleHandleW(LPCWSTR moduleName);
HMODULE WINAPI GetModuleHandleA(LPCSTR moduleName);
// Missing export → null and ERROR_PROC_NOT_FOUND (127).
FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName);
BOOL WINAPI FreeLibrary(HMODULE module);
// Windows' rules: the length without NUL; when it does not fit, size-1 units, NUL, returns size and
// ERROR_INSUFFICIENT_BUFFER. Null module = the main program. Paths use '/'.
DWORD WINAPI GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);
BOOL WINAPI DisableThreadLibraryCalls(HMODULE module);  // no thread notifications exist: TRUE
}

namespace vl::win32 {
// The module that contains the given address (a function or object of it), or null.
HMODULE ModuleFromAddress(const void* address);
}  // namespace vl::win32

// Every module (and program) that includes this header gets its own hidden anchor symbol.
namespace vl::win32::detail {
[[gnu::visibility("hidden")]] inline const char this_module_anchor = 0;
}  // namespace vl::win32::detail

// The handle of the module whose code expands this macro.
#define VL_THIS_MODULE() (::vl::win32::ModuleFromAddress(&::vl::win32::detail::this_module_anchor))
