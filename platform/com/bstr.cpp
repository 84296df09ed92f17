// BSTR: a 4-byte byte count, then the UTF-16 text, then a NUL unit; the BSTR points at the text.
#include "com/bstr.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Allocates, measures, compares and frees strings whose byte count sits just before the text. The
// allocating calls end in AllocBytes, which writes that prefix, and Block steps back from a text
// pointer to the start of the malloc block, both to free it and to read the count. Lengths are
// read from the prefix, so embedded NULs survive; TextLen is for plain NUL-terminated input.
// vl::Bstr owns one such string and turns a failed allocation into std::bad_alloc.
constexpr size_t kPrefix = sizeof(uint32_t);

// Room for `bytes` of text plus a whole NUL unit (also after an odd byte count).
BSTR AllocBytes(const void* src, UINT bytes) {
  if (bytes > 0xFFFFFFF0u) return nullptr;
  auto* block = static_cast<unsigned char*>(std::malloc(kPrefix + size_t(bytes) + sizeof(OLECHAR) + 1));
  if (!block) return nullptr;
  uint32_t len = bytes;
  std::memcpy(block, &len, kPrefix);
  unsigned char* text = block + kPrefix;
  if (src) {
    std::memcpy(text, src, bytes);
  } else {
    std::memset(text, 0, bytes);
  }
  // Three zero bytes, not two: with 3 bytes of text they fill offsets 3 to 5, so the aligned unit
  // at offset 4 is a full NUL.
  std::memset(text + bytes, 0, sizeof(OLECHAR) + 1);
  return reinterpret_cast<BSTR>(text);
}

unsigned char* Block(BSTR s) { return reinterpret_cast<unsigned char*>(s) - kPrefix; }

UINT TextLen(const OLECHAR* s) {
  UINT n = 0;
  while (s[n]) ++n;
  return n;
}

}  // namespace

extern "C" {

BSTR SysAllocString(const OLECHAR* psz) {
  if (!psz) return nullptr;
  return SysAllocStringLen(psz, TextLen(psz));
}

BSTR SysAllocStringLen(const OLECHAR* pch, UINT cch) {
  // Bounds cch before the multiplication: at most 0x3FFFFFF8 units give 0x7FFFFFF0 bytes, so the
  // UINT product cannot wrap.
  if (cch > 0x7FFFFFF0u / sizeof(OLECHAR)) return nullptr;
  return AllocBytes(pch, cch * UINT(sizeof(OLECHAR)));
}

BSTR SysAllocStringByteLen(LPCSTR psz, UINT len) { return AllocBytes(psz, len); }

INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz) {
  if (!pbstr) return FALSE;
  return SysReAllocStringLen(pbstr, psz, psz ? TextLen(psz) : 0);
}

INT SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT len) {
  if (!pbstr) return FALSE;
  // psz may point into *pbstr: copy before freeing.
  BSTR fresh = SysAllocStringLen(psz, len);
  // On failure the caller's old string stays in place and valid.
  if (!fresh) return FALSE;
  SysFreeString(*pbstr);
  *pbstr = fresh;
  return TRUE;
}

UINT SysStringLen(BSTR bstr) { return SysStringByteLen(bstr) / UINT(sizeof(OLECHAR)); }

UINT SysStringByteLen(BSTR bstr) {
  if (!bstr) return 0;
  uint32_t len;
  std::memcpy(&len, Block(bstr), kPrefix);
  return len;
}

void SysFreeString(BSTR bstr) {
  if (bstr) std::free(Block(bstr));
}

HRESULT VarBstrCmp(BSTR left, BSTR right, LCID, ULONG flags) {
  const UINT ln = SysStringLen(left), rn = SysStringLen(right);
  auto fold = [flags](OLECHAR c) -> OLECHAR {
    if ((flags & NORM_IGNORECASE) && c >= u'a' && c <= u'z') return OLECHAR(c - u'a' + u'A');
    return c;
  };
  for (UINT i = 0; i < ln && i < rn; ++i) {
    const OLECHAR a = fold(left[i]), b = fold(right[i]);
    if (a != b) return a < b ? VARCMP_LT : VARCMP_GT;
  }
  // With equal common parts the shorter string sorts first: "ab" against "abc" gives VARCMP_LT.
  return ln == rn ? VARCMP_EQ : (ln < rn ? VARCMP_LT : VARCMP_GT);
}

}  // extern "C"

namespace vl {

Bstr::Bstr(std::u16string_view text) : s_(SysAllocStringLen(text.data(), UINT(text.size()))) {
  if (!s_) throw std::bad_alloc();
}

Bstr::Bstr(const Bstr& o) {
  if (o.s_) {
    s_ = SysAllocStringLen(o.s_, o.size());
    if (!s_) throw std::bad_alloc();
  }
}

void Bstr::reset() noexcept { SysFreeString(std::exchange(s_, nullptr)); }

UINT Bstr::size() const noexcept { return SysStringLen(s_); }

}  // namespace vl
