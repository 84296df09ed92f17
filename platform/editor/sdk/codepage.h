// Code-page detection and conversion as the text importers see it: a multi-language object
// made in process by its class id, and the multibyte-to-UTF-16 conversion by Windows code page.
#pragma once

#include "com/unknown.h"
#include "win32/string.h"

struct DetectEncodingInfo {
  UINT nLangID;
  UINT nCodePage;
  INT nDocPercent;  // share of the text in this encoding; negative when unknown
  INT nConfidence;
};

struct IMultiLanguage : IUnknown {};
VL_DECLARE_IID(IMultiLanguage, "2C727A73-2552-4322-9E2D-3BC188E0F803");

struct IMultiLanguage2 : IMultiLanguage {
  // Fills up to *scores entries, best first; S_FALSE when the text names no encoding clearly.
  virtual HRESULT STDMETHODCALLTYPE DetectInputCodepage(DWORD flags, DWORD preferredCodePage, const CHAR* src,
                                                        INT* srcSize, DetectEncodingInfo* encodings,
                                                        INT* scores) = 0;
  // Windows' MultiByteToWideChar: with cchDst 0 returns the length needed; 0 on failure.
  virtual INT STDMETHODCALLTYPE MultiByteToWideChar(UINT codePage, DWORD flags, const CHAR* src, INT cbSrc,
                                                    WCHAR* dst, INT cchDst) = 0;
};
VL_DECLARE_IID(IMultiLanguage2, "74005C5D-6EB6-4146-B040-2653673BC55A");

inline constexpr CLSID CLSID_CMultiLanguage = VL_GUID("7BF09975-831F-4688-A514-813BA12171B4");

// Windows code page numbers the importers meet (CP_ACP and CP_UTF8 come with the string helpers).
constexpr UINT CP_UTF16LE = 1200;
constexpr UINT CP_UTF16BE = 1201;
constexpr UINT CP_WINDOWS_1252 = 1252;
