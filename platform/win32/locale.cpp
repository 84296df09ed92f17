// Locale information through ICU. The user's locale comes from the POSIX variables, read at each call.
#include "win32/locale.h"

#include <unicode/uloc.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "win32/error.h"
#include "win32/string.h"

namespace {

// Answers locale queries in two steps: an LCID becomes an ICU locale name, and ICU derives the
// requested text from that name. The default LCIDs and zero take the name from the environment,
// with nothing cached, so a change there shows at the next call. The text is built in full before
// its length is compared with the caller's buffer.
constexpr LCID kUserDefault = 0x0400;
constexpr LCID kSystemDefault = 0x0800;
constexpr LCID kInvariant = 0x007F;

// "de_DE.UTF-8@euro" → "de_DE"; C, POSIX or nothing → en_US.
std::string UserLocaleName() {
  const char* v = nullptr;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    // A variable that is set but empty counts as unset: with LC_ALL empty, LC_MESSAGES unset and
    // LANG "de_DE.UTF-8", the result is "de_DE".
    v = std::getenv(name);
    if (v && *v) break;
    v = nullptr;
  }
  std::string s = v ? v : "";
  s = s.substr(0, s.find_first_of(".@"));
  if (s.empty() || s == "C" || s == "POSIX") s = "en_US";
  return s;
}

bool LocaleFor(LCID lcid, std::string& out) {
  if (lcid == kUserDefault || lcid == kSystemDefault || lcid == 0) {
    out = UserLocaleName();
    return true;
  }
  // The invariant locale answers as US English whatever the environment says.
  if (lcid == kInvariant) {
    out = "en_US";
    return true;
  }
  char buf[ULOC_FULLNAME_CAPACITY];
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = uloc_getLocaleForLCID(lcid, buf, sizeof buf, &status);
  if (U_FAILURE(status) || n <= 0) return false;
  out.assign(buf, static_cast<size_t>(n));
  return true;
}

}  // namespace

extern "C" {

LCID WINAPI GetUserDefaultLCID() {
  uint32_t lcid = uloc_getLCID(UserLocaleName().c_str());
  // ICU gives 0 for a locale that has no LCID; US English stands in for it.
  return lcid ? lcid : 0x0409;
}

int WINAPI GetLocaleInfoW(LCID locale, LCTYPE type, LPWSTR data, int size) {
  // A null buffer is accepted only with size 0, which asks for the length.
  if (size < 0 || (size > 0 && !data)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string name;
  if (!LocaleFor(locale, name)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string value;
  UErrorCode status = U_ZERO_ERROR;
  char buf[ULOC_FULLNAME_CAPACITY];
  UChar ubuf[128];
  switch (type) {
    case LOCALE_SISO639LANGNAME:
      uloc_getLanguage(name.c_str(), buf, sizeof buf, &status);
      value = vl::win32::Utf8ToUtf16(buf);
      break;
    case LOCALE_SISO639LANGNAME2:
      value = vl::win32::Utf8ToUtf16(uloc_getISO3Language(name.c_str()));
      break;
    case LOCALE_SISO3166CTRYNAME:
      uloc_getCountry(name.c_str(), buf, sizeof buf, &status);
      value = vl::win32::Utf8ToUtf16(buf);
      break;
    case LOCALE_SNATIVELANGNAME:
    case LOCALE_SENGLANGUAGE: {
      // The second argument is the language the name is written in: for "de_DE", "en" gives
      // "German" and the locale itself gives "Deutsch". A name over 128 units sets a failure
      // status, which is reported below.
      int32_t n = uloc_getDisplayLanguage(name.c_str(), type == LOCALE_SENGLANGUAGE ? "en" : name.c_str(), ubuf, 128,
                                          &status);
      if (U_SUCCESS(status)) value.assign(reinterpret_cast<const char16_t*>(ubuf), static_cast<size_t>(n));
      break;
    }
    default:
      SetLastError(ERROR_INVALID_FLAGS);
      return 0;
  }
  if (U_FAILURE(status)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Counts the NUL: "de" needs 3, so size 0 returns 3 and size 2 fails with nothing written.
  auto needed = static_cast<int>(value.size() + 1);
  if (size == 0) return needed;
  if (size < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(data, value.c_str(), static_cast<size_t>(needed) * sizeof(WCHAR));
  return needed;
}

}  // extern "C"
