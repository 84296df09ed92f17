// The locale list and the locales' texts. The system's locale data comes from ICU; names are
// spelt with '-' as the system spells them ("en-US"), ICU's ids with '_'.
#include "lxcrt/lxlocale.h"

#include "lxcrt/alloc.h"

#include <unicode/ucurr.h>
#include <unicode/udat.h>
#include <unicode/uloc.h>
#include <unicode/unum.h>
#include <unicode/unumsys.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Keeps a list of locales taken from ICU and answers questions about a locale's names, symbols,
// digits and grouping. The list is filled by Build on first use, under the lock; the public
// readers call Build first and then read without the lock, since Build does its work once. Locale
// objects are reference counted: the list holds one reference to each entry, and lookups add one
// for the caller. A locale stores little more than its name; its texts are fetched from ICU on
// every request, and one that cannot be had comes back as an empty string.
constexpr int kIdCapacity = ULOC_FULLNAME_CAPACITY;

// The eras when the system provides none.
const LXJapaneseEra kBuiltInEras[] = {
    {1868, 1, 1, u"明治_明_Meiji_M"},
    {1912, 7, 30, u"大正_大_Taisho_T"},
    {1926, 12, 25, u"昭和_昭_Showa_S"},
    {1989, 1, 8, u"平成_平_Heisei_H"},
    {2019, 5, 1, u"令和_令_Reiwa_R"},
};

// ICU id of a locale name ("en-US" → "en_US"); false when the name is not plain ASCII.
bool IcuId(const WCHAR* name, char (&id)[kIdCapacity]) {
  int i = 0;
  for (; name[i]; ++i) {
    // The test on i + 1 keeps room for the terminator. A name that is too long or not ASCII
    // returns here with id not terminated, so callers must not use it after false.
    if (i + 1 >= kIdCapacity || name[i] >= 128) return false;
    id[i] = name[i] == u'-' ? '_' : char(name[i]);
  }
  id[i] = 0;
  return true;
}

// Takes an explicit length, so the text needs no terminator; zero or a negative length gives an
// empty string.
LXString FromUChars(const UChar* text, int32_t length) {
  LXString s;
  if (length > 0) s.Append(text, length);
  return s;
}

// Runs an ICU call that fills a buffer and copies the result. Texts of up to 255 units pass; one
// of exactly 256 comes back unterminated with a warning and a longer one with an error, and both
// give an empty string instead of a cut one.
template <class F>
LXString IcuText(F&& fill) {
  UChar buffer[256];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = fill(buffer, int32_t(std::size(buffer)), &status);
  if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING) return LXString();
  return FromUChars(buffer, n);
}

LXString FromAscii(const char* text) {
  LXString s;
  for (const char* p = text; *p; ++p) {
    const WCHAR c = WCHAR(static_cast<unsigned char>(*p));
    s.Append(&c, 1);
  }
  return s;
}

// What index means depends on the type: months count from 0, weekdays from 1, and AM/PM is 0 or 1.
// A date format is opened and closed on every call, so this is costly in loops.
LXString DateSymbol(const char* id, UDateFormatSymbolType type, int32_t index) {
  UErrorCode status = U_ZERO_ERROR;
  UDateFormat* format = udat_open(UDAT_SHORT, UDAT_SHORT, id, nullptr, 0, nullptr, 0, &status);
  if (U_FAILURE(status)) return LXString();
  // The symbol is copied into s before the format that owns it is closed.
  LXString s = IcuText([&](UChar* b, int32_t n, UErrorCode* e) { return udat_getSymbols(format, type, index, b, n, e); });
  udat_close(format);
  return s;
}

// The currency symbols are also read from this decimal format, since they belong to the locale's
// symbol set and not to the number style.
LXString NumberSymbol(const char* id, UNumberFormatSymbol symbol) {
  UErrorCode status = U_ZERO_ERROR;
  UNumberFormat* format = unum_open(UNUM_DECIMAL, nullptr, 0, id, nullptr, &status);
  if (U_FAILURE(status)) return LXString();
  LXString s = IcuText([&](UChar* b, int32_t n, UErrorCode* e) { return unum_getSymbol(format, symbol, b, n, e); });
  unum_close(format);
  return s;
}

LXString CurrencyName(const char* id, const char* displayIn) {
  // Three letters of the currency code and a terminator.
  UChar code[4];
  UErrorCode status = U_ZERO_ERROR;
  ucurr_forLocale(id, code, 4, &status);
  if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING) return LXString();
  UBool isChoice = false;
  int32_t length = 0;
  const UChar* name = ucurr_getName(code, displayIn, UCURR_LONG_NAME, &isChoice, &length, &status);
  if (U_FAILURE(status) || !name) return LXString();
  // The name belongs to ICU, so it is copied and not freed.
  return FromUChars(name, length);
}

LXString NativeDigits(const char* id) {
  UErrorCode status = U_ZERO_ERROR;
  UNumberingSystem* system = unumsys_open(id, &status);
  if (U_FAILURE(status)) return LXString();
  LXString s;
  // An algorithmic numbering system is described by rules, not by ten digits, so it yields an
  // empty string.
  if (!unumsys_isAlgorithmic(system))
    s = IcuText([&](UChar* b, int32_t n, UErrorCode* e) { return unumsys_getDescription(system, b, n, e); });
  unumsys_close(system);
  return s;
}

// The grouping text as the system writes it: "3;0", or "3;2;0" with a secondary group size.
LXString GroupingText(const char* id, bool monetary) {
  UErrorCode status = U_ZERO_ERROR;
  UNumberFormat* format = unum_open(monetary ? UNUM_CURRENCY : UNUM_DECIMAL, nullptr, 0, id, nullptr, &status);
  if (U_FAILURE(status)) return LXString();
  const int32_t primary = unum_getAttribute(format, UNUM_GROUPING_SIZE);
  const int32_t secondary = unum_getAttribute(format, UNUM_SECONDARY_GROUPING_SIZE);
  const bool used = unum_getAttribute(format, UNUM_GROUPING_USED) != 0;
  unum_close(format);
  LXString s;
  // A locale that does not group its digits gives "0". Primary 3 with secondary 2 gives "3;2;0"; a
  // secondary size equal to the primary, or absent, gives "3;0".
  if (!used || primary <= 0) s.Format(u"0");
  else if (secondary > 0 && secondary != primary) s.Format(u"%d;%d;0", primary, secondary);
  else s.Format(u"%d;0", primary);
  return s;
}

// The user's default locale name as the system spells it ("de-DE"); empty without one.
LXString SystemUserDefaultName() {
  LXString name;
  // LC_ALL wins over LANG. The "C" and "POSIX" settings name no real locale, so the next variable
  // is tried.
  for (const char* var : {"LC_ALL", "LANG"}) {
    const char* env = getenv(var);
    if (!env || !*env || strcmp(env, "C") == 0 || strcmp(env, "POSIX") == 0 || strncmp(env, "C.", 2) == 0)
      continue;
    // Stops at the encoding or modifier: "de_DE.UTF-8" gives "de-DE".
    for (const char* p = env; *p && *p != '.' && *p != '@'; ++p) {
      const WCHAR c = *p == '_' ? u'-' : WCHAR(static_cast<unsigned char>(*p));
      name.Append(&c, 1);
    }
    break;
  }
  return name;
}

// The lengths are compared first because the comparison takes a single length for both texts.
bool EqualNoCase(const WCHAR* a, const WCHAR* b) {
  const int32_t n = LXStringLength(a);
  return n == LXStringLength(b) && LXCompareNoCase(a, b, n) == 0;
}

}  // namespace

// ---- LXLocale ----

LXLocale* LXLocale::Create(const WCHAR* name, LCID lcid) {
  // The object is built in memory from LXMalloc, so it must be destroyed by an explicit destructor
  // call and LXFree, as Release does, and not by delete. Returns null when memory runs out, also
  // for the name.
  void* mem = LXMalloc(sizeof(LXLocale));
  if (!mem) return nullptr;
  auto* locale = new (mem) LXLocale();
  if (!locale->name_.Append(name)) {
    locale->~LXLocale();
    LXFree(mem);
    return nullptr;
  }
  locale->lcid_ = lcid;
  return locale;
}

void LXLocale::Release() {
  // The release half of the ordering publishes this thread's writes, and the acquire half makes
  // those of other threads visible to the one that destroys the object. The object must not be
  // touched after the call.
  if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    this->~LXLocale();
    LXFree(this);
  }
}

// The name is converted to an ICU id on each call; a name that cannot be converted gives an empty
// string for every item.
LXString LXLocale::GetText(LXLocaleItem item) const {
  char id[kIdCapacity];
  if (!IcuId(name_.c_str(), id)) return LXString();
  char part[kIdCapacity];
  UErrorCode status = U_ZERO_ERROR;
  switch (item) {
    case LXLocaleItem::IsoLanguageName:
      uloc_getLanguage(id, part, kIdCapacity, &status);
      return U_SUCCESS(status) ? FromAscii(part) : LXString();
    case LXLocaleItem::IsoLanguageName3:
      return FromAscii(uloc_getISO3Language(id));
    case LXLocaleItem::IsoRegionName:
      uloc_getCountry(id, part, kIdCapacity, &status);
      return U_SUCCESS(status) ? FromAscii(part) : LXString();
    case LXLocaleItem::NativeDisplayName:
      // Passing id twice asks for the name in the locale's own language; the English items pass
      // "en" as the display language.
      return IcuText([&](UChar* b, int32_t n, UErrorCode* e) { return uloc_getDisplayName(id, id, b, n, e); });
    case LXLocaleItem::NativeLanguageName:
      return IcuText([&](UChar* b, int32_t n, UErrorCode* e) { return uloc_getDisplayLanguage(id, id, b, n, e); });
    case LXLocaleItem::EnglishLanguageName:
      return IcuText([&](UChar* b, int32_t n, UErrorCode* e) { return uloc_getDisplayLanguage(id, "en", b, n, e); });
    case LXLocaleItem::AmDesignator: return DateSymbol(id, UDAT_AM_PMS, 0);
    case LXLocaleItem::PmDesignator: return DateSymbol(id, UDAT_AM_PMS, 1);
    case LXLocaleItem::DecimalSeparator: return NumberSymbol(id, UNUM_DECIMAL_SEPARATOR_SYMBOL);
    case LXLocaleItem::GroupSeparator: return NumberSymbol(id, UNUM_GROUPING_SEPARATOR_SYMBOL);
    case LXLocaleItem::MonetaryDecimalSeparator: return NumberSymbol(id, UNUM_MONETARY_SEPARATOR_SYMBOL);
    case LXLocaleItem::MonetaryGroupSeparator: return NumberSymbol(id, UNUM_MONETARY_GROUPING_SEPARATOR_SYMBOL);
    case LXLocaleItem::NegativeSign: return NumberSymbol(id, UNUM_MINUS_SIGN_SYMBOL);
    case LXLocaleItem::PositiveSign: return NumberSymbol(id, UNUM_PLUS_SIGN_SYMBOL);
    case LXLocaleItem::CurrencySymbol: return NumberSymbol(id, UNUM_CURRENCY_SYMBOL);
    case LXLocaleItem::IntlCurrencySymbol: return NumberSymbol(id, UNUM_INTL_CURRENCY_SYMBOL);
    case LXLocaleItem::NativeCurrencyName: return CurrencyName(id, id);
    case LXLocaleItem::EnglishCurrencyName: return CurrencyName(id, "en");
    case LXLocaleItem::NativeDigits: return NativeDigits(id);
    case LXLocaleItem::Grouping: return GroupingText(id, false);
    case LXLocaleItem::MonetaryGrouping: return GroupingText(id, true);
  }
  return LXString();
}

LXString LXLocale::IsoLanguageName(bool threeLetters) const {
  return GetText(threeLetters ? LXLocaleItem::IsoLanguageName3 : LXLocaleItem::IsoLanguageName);
}

LXString LXLocale::NativeName(bool languageOnly) const {
  return GetText(languageOnly ? LXLocaleItem::NativeLanguageName : LXLocaleItem::NativeDisplayName);
}

LXString LXLocale::EnglishLanguageName() const { return GetText(LXLocaleItem::EnglishLanguageName); }

// Hours are on the 24-hour clock: 0 to 11 give the AM text, 12 and above the PM text.
LXString LXLocale::AmPm(int hour) const {
  return GetText(hour < 12 ? LXLocaleItem::AmDesignator : LXLocaleItem::PmDesignator);
}

// Months count from 0, and values out of range are clamped to January or December.
LXString LXLocale::MonthName(int month0, bool abbreviated) const {
  char id[kIdCapacity];
  if (!IcuId(name_.c_str(), id)) return LXString();
  return DateSymbol(id, abbreviated ? UDAT_SHORT_MONTHS : UDAT_MONTHS, std::clamp(month0, 0, 11));
}

LXString LXLocale::DayName(int dayOfWeek, bool abbreviated) const {
  char id[kIdCapacity];
  if (!IcuId(name_.c_str(), id)) return LXString();
  // ICU numbers the days from 1 = Sunday.
  return DateSymbol(id, abbreviated ? UDAT_SHORT_WEEKDAYS : UDAT_WEEKDAYS, std::clamp(dayOfWeek, 0, 6) + 1);
}

LXString LXLocale::NumberItem(int item) const {
  // The order is part of the interface, as callers pass a position: 0 is the decimal separator and
  // 10 the native digits. New items belong at the end.
  static const LXLocaleItem kItems[] = {
      LXLocaleItem::DecimalSeparator, LXLocaleItem::GroupSeparator,     LXLocaleItem::MonetaryDecimalSeparator,
      LXLocaleItem::MonetaryGroupSeparator, LXLocaleItem::NegativeSign, LXLocaleItem::PositiveSign,
      LXLocaleItem::CurrencySymbol,     LXLocaleItem::IntlCurrencySymbol, LXLocaleItem::NativeCurrencyName,
      LXLocaleItem::EnglishCurrencyName, LXLocaleItem::NativeDigits};
  if (item < 0 || item >= int(std::size(kItems))) return LXString();
  return GetText(kItems[item]);
}

// Joins the digits of the grouping text into one number and drops a final zero: "3;0" is read as
// 30 and returns 3, "3;2;0" is read as 320 and returns 32, and "0" returns 0.
int32_t LXLocale::GetGrouping(bool monetary) const {
  const LXString text = GetText(monetary ? LXLocaleItem::MonetaryGrouping : LXLocaleItem::Grouping);
  int64_t value = 0;
  WCHAR last = 0;
  for (const WCHAR* p = text.c_str(); *p; ++p) {
    if (*p >= u'0' && *p <= u'9') {
      value = value * 10 + (*p - u'0');
      last = *p;
      // Checked after each digit, so the 64-bit value cannot overflow before the test.
      if (value > INT32_MAX) return 0;
    }
  }
  return int32_t(last == u'0' ? value / 10 : value);
}

// ---- LXLocaleList ----

LXLocaleList::LXLocaleList(bool admitSpecificData, const WCHAR* userDefaultName)
    : admitSpecificData_(admitSpecificData), userDefaultGiven_(userDefaultName != nullptr) {
  // userDefaultGiven_ keeps a null name apart from an empty one: null means ask the environment,
  // while an empty name skips it and goes on to en-US.
  if (userDefaultName) userDefaultName_.Append(userDefaultName);
  InitializeCriticalSectionAndSpinCount(&lock_, 4000);
}

LXLocaleList::~LXLocaleList() {
  // Gives up the list's own references; a locale still held elsewhere lives on until its last
  // Release.
  for (int32_t i = 0; i < count_; ++i) locales_[i]->Release();
  LXFree(locales_);
  LXFree(eras_);
  DeleteCriticalSection(&lock_);
}

LXLocaleList& LXLocaleList::Process() {
  // Created on the first call, which the language makes safe against concurrent callers. True
  // admits locales that name a region.
  static LXLocaleList list(true);
  return list;
}

// Build calls this with the lock held. A name already listed, whatever its case, counts as success
// and adds nothing. On failure the entries already in the list stay as they are.
bool LXLocaleList::Add(const WCHAR* name) {
  for (int32_t i = 0; i < count_; ++i) {
    if (EqualNoCase(locales_[i]->Name(), name)) return true;
  }
  if (count_ == allocated_) {
    // Starts at 256 entries and doubles, so the array is rarely moved.
    const int32_t grown = allocated_ ? allocated_ * 2 : 256;
    auto* list = static_cast<LXLocale**>(LXRealloc(locales_, LONG_PTR(grown) * LONG_PTR(sizeof(LXLocale*))));
    if (!list) return false;
    locales_ = list;
    allocated_ = grown;
  }
  LXLocale* locale = LXLocale::Create(name, 0);
  if (!locale) return false;
  // The list takes over the reference from Create. The count rises only here, so the array holds
  // no null entries.
  locales_[count_++] = locale;
  return true;
}

// Several threads may arrive together: the first builds while the others wait at the lock, then
// find built_ set and leave.
void LXLocaleList::Build() {
  EnterCriticalSection(&lock_);
  if (built_) {
    LeaveCriticalSection(&lock_);
    return;
  }
  const int32_t available = uloc_countAvailable();
  for (int32_t i = 0; i < available; ++i) {
    const char* id = uloc_getAvailable(i);
    if (!id || !*id) continue;
    // Variants (such as a POSIX spelling) stand for alternate forms of another locale.
    char variant[kIdCapacity];
    UErrorCode status = U_ZERO_ERROR;
    if (uloc_getVariant(id, variant, kIdCapacity, &status) > 0) continue;
    char country[kIdCapacity];
    status = U_ZERO_ERROR;
    const bool specific = uloc_getCountry(id, country, kIdCapacity, &status) > 0;
    // Without specific data just the locales that have no region stay, "en" but not "en-US".
    if (specific && !admitSpecificData_) continue;
    WCHAR name[kIdCapacity];
    int n = 0;
    // Only the separators differ from the ICU id: "zh_Hans_CN" becomes "zh-Hans-CN".
    for (; id[n] && n + 1 < kIdCapacity; ++n) name[n] = id[n] == '_' ? u'-' : WCHAR(id[n]);
    name[n] = 0;
    Add(name);  // an allocation failure leaves the locale out
  }

  // No era table in the system's configuration here: the built-in eras.
  eras_ = static_cast<LXJapaneseEra*>(LXMalloc(sizeof kBuiltInEras));
  // The eras are copied to the heap because the destructor frees eras_. The count is set together
  // with the table, so a failed allocation does not announce entries that are not there.
  if (eras_) {
    memcpy(eras_, kBuiltInEras, sizeof kBuiltInEras);
    eraCount_ = int32_t(std::size(kBuiltInEras));
  }

  // Sorted by English language name; locales of one language keep their enumeration order.
  struct Keyed {
    LXLocale* locale;
    LXString english;
  };
  // The English names are computed once per locale, as each needs an ICU call and the sort
  // compares them many times. Without memory for the keys the list stays in enumeration order.
  auto* keyed = static_cast<Keyed*>(LXMalloc(LONG_PTR(count_ ? count_ : 1) * LONG_PTR(sizeof(Keyed))));
  if (keyed) {
    // The memory is raw, so every key is constructed in place here and destroyed by hand after the
    // sort.
    for (int32_t i = 0; i < count_; ++i) new (&keyed[i]) Keyed{locales_[i], locales_[i]->EnglishLanguageName()};
    std::stable_sort(keyed, keyed + count_, [](const Keyed& a, const Keyed& b) {
      return LXLessOrdinal(a.english.c_str(), a.english.length(), b.english.c_str(), b.english.length());
    });
    for (int32_t i = 0; i < count_; ++i) {
      locales_[i] = keyed[i].locale;
      keyed[i].~Keyed();
    }
    LXFree(keyed);
  }

  const LXString userDefault = userDefaultGiven_ ? LXString() : SystemUserDefaultName();
  const WCHAR* wanted = userDefaultGiven_ ? userDefaultName_.c_str() : userDefault.c_str();
  // FindLocked is used because Find would call Build again while built_ is still false. The sort
  // comes first, since a match by language alone takes the first entry in list order.
  if (*wanted) default_ = FindLocked(wanted);
  if (!default_) default_ = FindLocked(u"en-US");
  // This last resort is not part of the list, so Count and At do not show it.
  if (!default_) default_ = LXLocaleRef(LXLocale::Create(u"en-US", 0x409));
  // Set last, once the list, the eras and the default are in place.
  built_ = true;
  LeaveCriticalSection(&lock_);
}

int32_t LXLocaleList::Count() {
  Build();
  return count_;
}

LXLocaleRef LXLocaleList::At(int32_t index) {
  Build();
  if (index < 0 || index >= count_) return LXLocaleRef();
  // The reference object takes over a count it did not add itself, so one is added for it first.
  // An index out of range gives an empty reference.
  locales_[index]->AddRef();
  return LXLocaleRef(locales_[index]);
}

LXLocaleRef LXLocaleList::Find(const WCHAR* name) {
  Build();
  return FindLocked(name);
}

// Tries the full name first, then language and region, then the language alone. Must run with the
// lock held or after Build has finished. A null or empty name gives an empty reference.
LXLocaleRef LXLocaleList::FindLocked(const WCHAR* name) {
  if (!name || !*name) return LXLocaleRef();
  LXString wanted;
  if (!wanted.Append(name)) return LXLocaleRef();
  WCHAR* w = wanted.data();
  // Underscores become hyphens only if the name has no hyphen: "en_US" is looked up as "en-US",
  // while a name that mixes both keeps its underscores.
  if (!LXFindChar16(w, u'-', SIZE_T(wanted.length()))) {
    for (int32_t i = 0; i < wanted.length(); ++i) {
      if (w[i] == u'_') w[i] = u'-';
    }
  }
  for (int32_t i = 0; i < count_; ++i) {
    if (EqualNoCase(locales_[i]->Name(), w)) {
      locales_[i]->AddRef();
      return LXLocaleRef(locales_[i]);
    }
  }
  // Language, then region.
  int32_t split = 0;
  while (w[split] && w[split] != u'-' && w[split] != u'_') ++split;
  // Everything after the first separator counts as the region, so "zh-Hans-CN" yields "Hans-CN";
  // such names are found by the exact match above or else by language alone.
  const WCHAR* region = w[split] ? w + split + 1 : u"";
  const int32_t regionLength = LXStringLength(region);
  LXLocale* languageMatch = nullptr;
  for (int32_t i = 0; i < count_; ++i) {
    const LXString language = locales_[i]->IsoLanguageName(false);
    if (language.length() != split || LXCompareNoCase(language.c_str(), w, split) != 0) continue;
    // The first locale of the language is the fallback when no region fits: a name with an unknown
    // region still finds one of its language.
    if (!languageMatch) languageMatch = locales_[i];
    // Without a region the first locale of the language is the answer.
    if (regionLength == 0) break;
    const LXString country = locales_[i]->GetText(LXLocaleItem::IsoRegionName);
    if (country.length() == regionLength && LXCompareNoCase(country.c_str(), region, regionLength) == 0) {
      languageMatch = locales_[i];
      break;
    }
  }
  if (!languageMatch) return LXLocaleRef();
  languageMatch->AddRef();
  return LXLocaleRef(languageMatch);
}

LXLocaleRef LXLocaleList::Default() {
  Build();
  return default_;
}

int32_t LXLocaleList::EraCount() {
  Build();
  return eraCount_;
}

// The pointer belongs to the list and stays valid as long as the list does; an index out of range
// gives null.
const LXJapaneseEra* LXLocaleList::EraAt(int32_t index) {
  Build();
  return index >= 0 && index < eraCount_ ? &eras_[index] : nullptr;
}
