// GUIDs and the one way every interface gets its compile-time IID: VL_DECLARE_IID next to the
// interface, __uuidof(T) (or IID_T) where it is used.
#pragma once

#include "win32/types.h"

#include <cstring>
#include <type_traits>

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline bool IsEqualGUID(REFGUID a, REFGUID b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool IsEqualIID(REFIID a, REFIID b) { return IsEqualGUID(a, b); }
inline bool IsEqualCLSID(REFCLSID a, REFCLSID b) { return IsEqualGUID(a, b); }
inline bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }
inline bool operator!=(REFGUID a, REFGUID b) { return !IsEqualGUID(a, b); }
inline bool operator<(REFGUID a, REFGUID b) { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }

namespace vl::com {

constexpr uint32_t HexDigit(char c) {
  return c >= '0' && c <= '9'   ? uint32_t(c - '0')
         : c >= 'a' && c <= 'f' ? uint32_t(c - 'a' + 10)
         : c >= 'A' && c <= 'F' ? uint32_t(c - 'A' + 10)
                                : throw "bad hex digit in GUID literal";
}
constexpr uint32_t HexAt(const char* s, int pos, int digits) {
  uint32_t v = 0;
  for (int i = 0; i < digits; ++i) v = (v << 4) | HexDigit(s[pos + i]);
  return v;
}

// Parses "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" (no braces) at compile time.
template <size_t N>
constexpr GUID ParseGuid(const char (&s)[N]) {
  static_assert(N == 37, "GUID literal must be 36 characters without braces");
  if (s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-') throw "bad GUID literal";
  return GUID{HexAt(s, 0, 8),
              uint16_t(HexAt(s, 9, 4)),
              uint16_t(HexAt(s, 14, 4)),
              {uint8_t(HexAt(s, 19, 2)), uint8_t(HexAt(s, 21, 2)), uint8_t(HexAt(s, 24, 2)),
               uint8_t(HexAt(s, 26, 2)), uint8_t(HexAt(s, 28, 2)), uint8_t(HexAt(s, 30, 2)),
               uint8_t(HexAt(s, 32, 2)), uint8_t(HexAt(s, 34, 2))}};
}

template <class T>
struct IidTraits;  // specialised by VL_DECLARE_IID

template <class T>
concept HasIid = requires { IidTraits<T>::iid; };

}  // namespace vl::com

#define VL_GUID(text) (::vl::com::ParseGuid(text))

// Declares the IID of an already declared interface: VL_DECLARE_IID(IFoo, "....-....");
// also defines IID_IFoo. Use at global namespace.
#define VL_DECLARE_IID(Interface, text)                                 \
  template <>                                                           \
  struct vl::com::IidTraits<Interface> {                                \
    static constexpr GUID iid = ::vl::com::ParseGuid(text);            \
  };                                                                    \
  inline constexpr IID IID_##Interface = ::vl::com::ParseGuid(text)

// Takes a type (an interface, a pointer to one, or a reference to one).
#define __uuidof(T) (::vl::com::IidTraits<std::remove_cv_t<std::remove_pointer_t<std::remove_cvref_t<T>>>>::iid)

inline constexpr GUID GUID_NULL{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
