// BSTR: length-prefixed UTF-16 text (4-byte byte count before the text, a terminating NUL,
// embedded NULs kept). A null BSTR reads as the empty string.
#pragma once

#include "win32/types.h"

#include <string_view>
#include <utility>

using OLECHAR = WCHAR;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using BSTR = OLECHAR*;

// VarBstrCmp results and flags.
constexpr HRESULT VARCMP_LT = 0;
constexpr HRESULT VARCMP_EQ = 1;
constexpr HRESULT VARCMP_GT = 2;
constexpr HRESULT VARCMP_NULL = 3;
constexpr ULONG NORM_IGNORECASE = 0x00000001;

constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;
constexpr LCID LOCALE_INVARIANT = 0x007F;

extern "C" {
BSTR SysAllocString(const OLECHAR* psz);
BSTR SysAllocStringLen(const OLECHAR* pch, UINT cch);
BSTR SysAllocStringByteLen(LPCSTR psz, UINT len);
INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz);
INT SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT len);
UINT SysStringLen(BSTR bstr);
UINT SysStringByteLen(BSTR bstr);
void SysFreeString(BSTR bstr);
// Compares by UTF-16 code units (NORM_IGNORECASE folds ASCII letters); a null BSTR equals "".
HRESULT VarBstrCmp(BSTR left, BSTR right, LCID lcid, ULONG flags);
}

namespace vl {

// An owning BSTR: frees on destruction; get() is borrowed, detach() hands the string out.
class Bstr {
 public:
  Bstr() noexcept = default;
  explicit Bstr(std::u16string_view text);
  Bstr(const Bstr& o);
  Bstr(Bstr&& o) noexcept : s_(std::exchange(o.s_, nullptr)) {}
  Bstr& operator=(Bstr o) noexcept {
    std::swap(s_, o.s_);
    return *this;
  }
  ~Bstr() { reset(); }

  static Bstr adopt(BSTR s) noexcept {
    Bstr b;
    b.s_ = s;
    return b;
  }
  BSTR get() const noexcept { return s_; }
  [[nodiscard]] BSTR detach() noexcept { return std::exchange(s_, nullptr); }
  void reset() noexcept;
  // For out arguments: frees what is held and returns the slot.
  BSTR* put() noexcept {
    reset();
    return &s_;
  }
  UINT size() const noexcept;
  std::u16string_view view() const noexcept { return {s_ ? s_ : u"", size()}; }
  explicit operator bool() const noexcept { return s_ != nullptr; }

 private:
  BSTR s_ = nullptr;
};

}  // namespace vl
