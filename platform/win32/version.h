// The version block of a module (its RT_VERSION resource, made by vl_add_resources(... VERSION a.b.c.d)).
#pragma once

#include "win32/types.h"

struct VS_FIXEDFILEINFO {
  DWORD dwSignature;  // 0xFEEF04BD
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;
  DWORD dwFileVersionLS;
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
};

constexpr DWORD VS_FFI_SIGNATURE = 0xFEEF04BD;
constexpr DWORD VS_FFI_STRUCVERSION = 0x00010000;
constexpr DWORD VOS_NT_WINDOWS32 = 0x00040004;
constexpr DWORD VFT_APP = 1;
constexpr DWORD VFT_DLL = 2;

constexpr WORD VL_VERSION_LANGUAGE = 0x0409;  // what the generated blocks carry
constexpr WORD VL_VERSION_CODEPAGE = 0x04B0;

extern "C" {
// The file is looked up among the loaded modules by path (backslashes allowed), else loaded for the
// read. No version block → 0 and ERROR_RESOURCE_TYPE_NOT_FOUND; no such file → ERROR_FILE_NOT_FOUND.
DWORD WINAPI GetFileVersionInfoSizeW(LPCWSTR fileName, DWORD* handle);
BOOL WINAPI GetFileVersionInfoW(LPCWSTR fileName, DWORD handle, DWORD size, LPVOID data);
// "\" → VS_FIXEDFILEINFO; "\VarFileInfo\Translation" → {WORD language, WORD code page} pairs (len in
// bytes); "\StringFileInfo\llllcccc\Key" → the text (len in characters with the NUL). Keys ignore case.
BOOL WINAPI VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, UINT* len);
}
