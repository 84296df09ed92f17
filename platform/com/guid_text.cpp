// GUID text: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" both ways, and random GUIDs.
#include "com/guid_text.h"

#include "com/hresults.h"
#include "com/memory.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Two braces, four hyphens and 32 hex digits make 38 characters. The terminating NUL is not
// counted, so a buffer needs kTextLen + 1.
constexpr int kTextLen = 38;

int Hex(OLECHAR c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Reads `digits` hex digits at s[pos]; false when one is not hex.
bool ReadHex(LPCOLESTR s, int pos, int digits, uint32_t* out) {
  // Shifts in four bits per digit, so "1A" gives 1, then 0x1A. Eight digits just fill v, and *out
  // stays untouched on failure.
  uint32_t v = 0;
  for (int i = 0; i < digits; ++i) {
    int d = Hex(s[pos + i]);
    if (d < 0) return false;
    v = (v << 4) | uint32_t(d);
  }
  *out = v;
  return true;
}

bool ParseBraced(LPCOLESTR s, GUID* g) {
  if (!s) return false;
  // Stops at the first NUL, so a short text is not read past its end; the fixed positions used
  // below rely on this.
  for (int i = 0; i < kTextLen; ++i)
    if (!s[i]) return false;
  if (s[kTextLen] != 0) return false;
  if (s[0] != u'{' || s[37] != u'}' || s[9] != u'-' || s[14] != u'-' || s[19] != u'-' || s[24] != u'-') return false;
  uint32_t v;
  // Collected in a local so that *g changes only when the whole text parses.
  GUID r{};
  if (!ReadHex(s, 1, 8, &v)) return false;
  r.Data1 = v;
  if (!ReadHex(s, 10, 4, &v)) return false;
  r.Data2 = uint16_t(v);
  if (!ReadHex(s, 15, 4, &v)) return false;
  r.Data3 = uint16_t(v);
  // Data4 spans the last two groups: bytes 0 and 1 start at 20 and 22, then the hyphen at 24 is
  // stepped over and byte 2 starts at 25.
  static constexpr int kBytePos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    if (!ReadHex(s, kBytePos[i], 2, &v)) return false;
    r.Data4[i] = uint8_t(v);
  }
  *g = r;
  return true;
}

void Format(REFGUID g, OLECHAR* out) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  int n = 0;
  auto put = [&](uint32_t v, int digits) {
    // Highest digit first: put(0x1A2B, 4) shifts by 12, 8, 4 and 0 and writes "1A2B".
    for (int i = digits - 1; i >= 0; --i) out[n++] = OLECHAR(kDigits[(v >> (4 * i)) & 0xF]);
  };
  out[n++] = u'{';
  put(g.Data1, 8);
  out[n++] = u'-';
  put(g.Data2, 4);
  out[n++] = u'-';
  put(g.Data3, 4);
  out[n++] = u'-';
  put(g.Data4[0], 2);
  put(g.Data4[1], 2);
  out[n++] = u'-';
  for (int i = 2; i < 8; ++i) put(g.Data4[i], 2);
  out[n++] = u'}';
  out[n] = 0;
}

bool RandomBytes(void* buf, size_t n) {
  int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  auto* p = static_cast<unsigned char*>(buf);
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::read(fd, p + got, n - got);
    // An interrupted read is retried; end of file or another error leaves got short, which gives
    // false.
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += size_t(r);
  }
  ::close(fd);
  return got == n;
}

HRESULT FromString(LPCOLESTR lpsz, GUID* out) {
  if (!out) return E_INVALIDARG;
  // Windows reads a null text as the null GUID.
  if (!lpsz) {
    *out = GUID_NULL;
    return S_OK;
  }
  if (!ParseBraced(lpsz, out)) {
    *out = GUID_NULL;
    return CO_E_CLASSSTRING;
  }
  return S_OK;
}

HRESULT ToTaskString(REFGUID g, LPOLESTR* out) {
  if (!out) return E_INVALIDARG;
  *out = static_cast<LPOLESTR>(CoTaskMemAlloc((kTextLen + 1) * sizeof(OLECHAR)));
  if (!*out) return E_OUTOFMEMORY;
  Format(g, *out);
  return S_OK;
}

}  // namespace

extern "C" {

HRESULT CLSIDFromString(LPCOLESTR lpsz, CLSID* pclsid) { return FromString(lpsz, pclsid); }

HRESULT IIDFromString(LPCOLESTR lpsz, IID* lpiid) { return FromString(lpsz, lpiid); }

INT StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, INT cchMax) {
  if (!lpsz || cchMax < kTextLen + 1) return 0;
  Format(rguid, lpsz);
  return kTextLen + 1;
}

HRESULT StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz) { return ToTaskString(rclsid, lplpsz); }

HRESULT StringFromIID(REFIID rclsid, LPOLESTR* lplpsz) { return ToTaskString(rclsid, lplpsz); }

HRESULT CoCreateGuid(GUID* pguid) {
  if (!pguid) return E_INVALIDARG;
  // Filled locally, so *pguid keeps its old value when the random bytes cannot be had.
  GUID g;
  if (!RandomBytes(&g, sizeof g)) return E_FAIL;
  // Keeps the low 12 bits: 0xABCD becomes 0x4BCD.
  g.Data3 = uint16_t((g.Data3 & 0x0FFF) | 0x4000);  // version 4
  // Sets the top two bits to 10, so 0xFF becomes 0xBF and the fourth text group starts with 8, 9,
  // A or B.
  g.Data4[0] = uint8_t((g.Data4[0] & 0x3F) | 0x80);  // RFC 4122 variant
  *pguid = g;
  return S_OK;
}

}  // extern "C"
