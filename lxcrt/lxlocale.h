// The process-wide list of the system's locales, their texts, and the Japanese era table.
#pragma once

#include "lxcrt/lxstring.h"
#include "win32/sync.h"
#include "win32/types.h"

#include <atomic>
#include <utility>

enum class LXLocaleItem {
  IsoLanguageName,       // ISO 639, two letters
  IsoLanguageName3,      // ISO 639-2, three letters
  IsoRegionName,         // ISO 3166
  NativeDisplayName,     // language and region in the locale's own language
  NativeLanguageName,    // language in its own language
  EnglishLanguageName,
  AmDesignator,
  PmDesignator,
  DecimalSeparator,
  GroupSeparator,
  MonetaryDecimalSeparator,
  MonetaryGroupSeparator,
  NegativeSign,
  PositiveSign,
  CurrencySymbol,
  IntlCurrencySymbol,
  NativeCurrencyName,
  EnglishCurrencyName,
  NativeDigits,
  Grouping,          // e.g. "3;0"
  MonetaryGrouping,
};

// A shared, reference-counted locale.
class LXLocale {
 public:
  static LXLocale* Create(const WCHAR* name, LCID lcid);  // one reference, null without memory
  void AddRef() { refs_.fetch_add(1, std::memory_order_relaxed); }
  void Release();

  const WCHAR* Name() const { return name_.c_str(); }
  LCID Lcid() const { return lcid_; }

  // Empty when the item has no text.
  LXString GetText(LXLocaleItem item) const;
  LXString IsoLanguageName(bool threeLetters) const;
  LXString NativeName(bool languageOnly) const;
  LXString EnglishLanguageName() const;
  LXString AmPm(int hour) const;
  LXString MonthName(int month0, bool abbreviated) const;  // month index clamped to 0..11
  LXString DayName(int dayOfWeek, bool abbreviated) const;  // 0 = Sunday, clamped to 0..6
  // 0 decimal separator, 1 group separator, 2 monetary decimal, 3 monetary group, 4 negative sign,
  // 5 positive sign, 6 currency symbol, 7 international symbol, 8 native currency name,
  // 9 English currency name, 10 native digits; anything else is empty.
  LXString NumberItem(int item) const;
  // Group size from the grouping text ("3;0" gives 3).
  int32_t GetGrouping(bool monetary) const;

 private:
  LXLocale() = default;
  ~LXLocale() = default;
  LXString name_;
  LCID lcid_ = 0;
  std::atomic<int32_t> refs_{1};
};

// A shared reference to a locale; empty when nothing was found.
class LXLocaleRef {
 public:
  LXLocaleRef() = default;
  explicit LXLocaleRef(LXLocale* adopt) : p_(adopt) {}
  LXLocaleRef(const LXLocaleRef& o) : p_(o.p_) { if (p_) p_->AddRef(); }
  LXLocaleRef(LXLocaleRef&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  LXLocaleRef& operator=(LXLocaleRef o) noexcept { std::swap(p_, o.p_); return *this; }
  ~LXLocaleRef() { if (p_) p_->Release(); }
  LXLocale* get() const { return p_; }
  LXLocale* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  LXLocale* p_ = nullptr;
};

struct LXJapaneseEra {
  int16_t year, month, day;
  const WCHAR* text;  // name_abbreviation_English name_letter
};

class LXLocaleList {
 public:
  // userDefaultName null: the user's default locale of the system.
  explicit LXLocaleList(bool admitSpecificData = true, const WCHAR* userDefaultName = nullptr);
  LXLocaleList(const LXLocaleList&) = delete;
  LXLocaleList& operator=(const LXLocaleList&) = delete;
  ~LXLocaleList();

  // The process-wide list.
  static LXLocaleList& Process();

  void Build();
  int32_t Count();
  LXLocaleRef At(int32_t index);
  LXLocaleRef Find(const WCHAR* name);
  LXLocaleRef Default();
  int32_t EraCount();
  const LXJapaneseEra* EraAt(int32_t index);

 private:
  LXLocaleRef FindLocked(const WCHAR* name);
  bool Add(const WCHAR* name);

  bool built_ = false;
  bool admitSpecificData_;
  LXString userDefaultName_;
  bool userDefaultGiven_;
  CRITICAL_SECTION lock_;
  LXLocale** locales_ = nullptr;
  int32_t count_ = 0;
  int32_t allocated_ = 0;
  LXLocaleRef default_;
  LXJapaneseEra* eras_ = nullptr;
  int32_t eraCount_ = 0;
};
