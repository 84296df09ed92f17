// Code-page detection and conversion over ICU, with Windows code page numbers. Byte-order marks
// decide first, then well-formed UTF-8 (the preferred code page), then ICU's charset detector.
#include "editor/host/text/codepages.h"

#include "com/object.h"

#include <unicode/ucnv.h>
#include <unicode/ucsdet.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>

namespace vl::editor {
namespace {

// Guesses the code page of a byte buffer and converts bytes to UTF-16 by code page number.
// CreateMultiLanguage makes the COM object that does both. Detection stops at the first test that
// gives an answer and turns ICU charset names into numbers; conversion turns numbers back into ICU
// converter names. These two mappings are kept apart, so a code page added to one needs checking
// in the other. A detection that names a code page also stores its first one in a process-wide
// atomic, which LastDetectedCodePage reads, whichever object did the work.
bool IsWellFormedUtf8(const uint8_t* s, int32_t n) {
  int32_t i = 0;
  while (i < n) {
    UChar32 c;
    U8_NEXT(s, i, n, c);
    if (c < 0) return false;
  }
  return true;
}

std::atomic<UINT> g_lastDetected{0};

// UTF-16 without a byte-order mark: text of Latin, Greek or Cyrillic letters, digits and
// punctuation has a zero in one byte of most code units, and the other byte is rarely zero.
// 1200 (little-endian), 1201 (big-endian) or 0.
UINT Utf16ByItsZeros(const uint8_t* s, int32_t n) {
  // At most 8192 bytes are sampled, and the mask drops an odd last byte so that whole code units
  // are counted: 7 bytes give 6.
  const int32_t looked = std::min<int32_t>(n, 8192) & ~1;
  const int32_t units = looked / 2;
  int32_t even = 0, odd = 0;
  for (int32_t i = 0; i < looked; ++i)
    if (s[i] == 0) ++((i & 1) ? odd : even);
  const int32_t major = std::max(even, odd), minor = std::min(even, odd);
  // The larger count must be at least 2 and cover an eighth of the units, and the smaller may be
  // at most an eighth of the larger. The bytes 48 00 69 00 give odd 2, even 0, units 2, hence
  // 1200. In a full sample of 4096 units the larger count must reach 512.
  if (major < 2 || major * 8 < units || minor * 8 > major) return 0;
  return odd > even ? 1200 : 1201;
}

// The comparison is exact, case included, so entries must use ICU's own spelling. 0 means no
// entry, and detection then passes over that candidate.
UINT CodePageOfCharset(const char* name) {
  struct Entry {
    const char* name;
    UINT codePage;
  };
  static const Entry kTable[] = {
      {"UTF-8", 65001},       {"ISO-8859-1", 1252},   {"windows-1252", 1252}, {"ISO-8859-2", 28592},
      {"windows-1250", 1250}, {"ISO-8859-5", 28595},  {"windows-1251", 1251}, {"KOI8-R", 20866},
      {"ISO-8859-6", 28596},  {"windows-1256", 1256}, {"ISO-8859-7", 28597},  {"windows-1253", 1253},
      {"ISO-8859-8", 28598},  {"windows-1255", 1255}, {"ISO-8859-9", 28599},  {"windows-1254", 1254},
      {"Shift_JIS", 932},     {"EUC-JP", 20932},      {"GB18030", 936},       {"EUC-KR", 949},
      {"Big5", 950},
  };
  for (const auto& e : kTable)
    if (std::strcmp(e.name, name) == 0) return e.codePage;
  return 0;
}

std::string ConverterName(UINT codePage) {
  switch (codePage) {
    case 0: return "windows-1252";  // the system's ANSI code page on this host
    case 65001: return "UTF-8";
    case 1200: return "UTF-16LE";
    case 1201: return "UTF-16BE";
    case 20866: return "KOI8-R";
    case 20932: return "EUC-JP";
    case 932: return "windows-31j";
    default:
      // 28592 becomes ISO-8859-2; a number outside 28591 to 28599 takes the windows- form below,
      // as 1251 does.
      if (codePage > 28590 && codePage < 28600) return "ISO-8859-" + std::to_string(codePage - 28590);
      return "windows-" + std::to_string(codePage);
  }
}

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
struct DetectorCloser {
  void operator()(UCharsetDetector* d) const { ucsdet_close(d); }
};

class MultiLanguage final : public ComObject<IMultiLanguage2> {
 public:
  HRESULT STDMETHODCALLTYPE DetectInputCodepage(DWORD, DWORD preferred, const CHAR* src, INT* srcSize,
                                                DetectEncodingInfo* encodings, INT* scores) override {
    if (!src || !srcSize || !encodings || !scores) return E_INVALIDARG;
    if (*scores < 1 || *srcSize < 0) return E_INVALIDARG;
    const auto* bytes = reinterpret_cast<const uint8_t*>(src);
    const int32_t n = *srcSize;
    // Fills the first slot alone, which exists because a capacity below 1 was refused above.
    auto answer = [&](UINT codePage, INT percent, INT confidence, HRESULT hr) {
      g_lastDetected = codePage;
      encodings[0] = DetectEncodingInfo{0, codePage, percent, confidence};
      *scores = 1;
      return hr;
    };
    if (n >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) return answer(65001, 100, 100, S_OK);
    if (n >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) return answer(1200, 100, 100, S_OK);
    if (n >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) return answer(1201, 100, 100, S_OK);
    if (n == 0) {
      *scores = 0;
      return S_FALSE;
    }
    // This has to precede the UTF-8 test: zero bytes are valid UTF-8, so ASCII text stored as
    // UTF-16 would pass there.
    if (const UINT utf16 = Utf16ByItsZeros(bytes, n)) return answer(utf16, 100, 90, S_OK);
    if (preferred == 65001 && IsWellFormedUtf8(bytes, n)) return answer(65001, 100, 100, S_OK);

    UErrorCode err = U_ZERO_ERROR;
    std::unique_ptr<UCharsetDetector, DetectorCloser> det(ucsdet_open(&err));
    if (U_FAILURE(err)) return E_FAIL;
    // ICU refers to the text without copying it, and the matches belong to the detector, so src
    // and det must both last through the loop below. ICU calls do nothing once err holds a
    // failure, so one check after detectAll covers both calls.
    ucsdet_setText(det.get(), src, n, &err);
    int32_t found = 0;
    const UCharsetMatch** matches = ucsdet_detectAll(det.get(), &found, &err);
    if (U_FAILURE(err)) return E_FAIL;
    INT filled = 0;
    // Here *scores is still the caller's capacity. Candidates without a code page use up no slot,
    // and ICU lists the best match first, so slot 0 gets the most confident usable one.
    for (int32_t i = 0; i < found && filled < *scores; ++i) {
      const char* name = ucsdet_getName(matches[i], &err);
      const int32_t confidence = ucsdet_getConfidence(matches[i], &err);
      if (U_FAILURE(err)) return E_FAIL;
      const UINT codePage = CodePageOfCharset(name);
      if (codePage == 0) continue;
      encodings[filled++] = DetectEncodingInfo{0, codePage, 100, confidence};
    }
    // Single-byte Western text is what an unrecognised file most likely is.
    if (filled == 0) return answer(1252, -1, 0, S_FALSE);
    g_lastDetected = encodings[0].nCodePage;
    *scores = filled;
    return S_OK;
  }

  INT STDMETHODCALLTYPE MultiByteToWideChar(UINT codePage, DWORD, const CHAR* src, INT cbSrc, WCHAR* dst,
                                            INT cchDst) override {
    if (!src || cchDst < 0 || (cchDst > 0 && !dst)) return 0;
    // A negative length means a terminated string, and the terminator is converted and counted
    // too: "abc" with -1 returns 4.
    if (cbSrc < 0) cbSrc = static_cast<INT>(std::strlen(src)) + 1;
    if (cbSrc == 0) return 0;
    UErrorCode err = U_ZERO_ERROR;
    std::unique_ptr<UConverter, ConverterCloser> conv(ucnv_open(ConverterName(codePage).c_str(), &err));
    if (U_FAILURE(err)) {
      // The error must be cleared before the second attempt, or ICU would refuse to open anything.
      // Code page 437 is tried as windows-437, then as cp437.
      err = U_ZERO_ERROR;
      conv.reset(ucnv_open(("cp" + std::to_string(codePage)).c_str(), &err));
      if (U_FAILURE(err)) return 0;
    }
    const int32_t len = ucnv_toUChars(conv.get(), reinterpret_cast<UChar*>(dst), cchDst, src, cbSrc, &err);
    // With no room given this is a size query: ICU reports an overflow but still returns the
    // length needed. With a real buffer, an overflow returns 0 instead.
    if (cchDst == 0) return (err == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(err)) ? len : 0;
    if (U_FAILURE(err) && err != U_STRING_NOT_TERMINATED_WARNING) return 0;
    return len;
  }

 protected:
  void* QueryExtra(REFIID iid) override {
    return IsEqualIID(iid, __uuidof(IMultiLanguage)) ? static_cast<IMultiLanguage*>(this) : nullptr;
  }
};

}  // namespace

UINT LastDetectedCodePage() { return g_lastDetected.load(); }

std::string CodePageName(UINT codePage) { return ConverterName(codePage); }

HRESULT CreateMultiLanguage(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  ComPtr<MultiLanguage> ml = MakeCom<MultiLanguage>();
  if (!ml) return E_OUTOFMEMORY;
  return ml->QueryInterface(iid, out);
}

}  // namespace vl::editor
