// The engine's recognition languages (display, native and internal name, short code), sorted by
// display name, and the language-list text the editor sends.
#pragma once

#include "com/object.h"

#include "InvokeByTypeInfo.h"
#include "PoolInterfaces.h"

#include <string>
#include <string_view>
#include <vector>

struct ILanguageCollection : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetCount(int* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetItem(int index, BSTR* code, BSTR* displayName, BSTR* nativeName) = 0;
};
VL_DECLARE_IID(ILanguageCollection, "7552DBB1-E6D5-464E-A2B7-25251425B71A");

namespace ocr {

struct LanguageEntry {
  std::u16string displayName;
  std::u16string nativeName;
  std::u16string internalName;
  std::u16string code;
};

class LanguageCollection
    : public vl::ComObject<ILanguageCollection, DispatchFace<LanguageCollection, ILanguageCollection>> {
 public:
  // The type information of ILanguageCollection behind the object's IDispatch.
  static TypeInfoHolder& DispatchHolder();

  HRESULT STDMETHODCALLTYPE GetCount(int* count) override;
  HRESULT STDMETHODCALLTYPE GetItem(int index, BSTR* code, BSTR* displayName, BSTR* nativeName) override;

  const std::vector<LanguageEntry>& entries() const { return entries_; }
  int count() const { return int(entries_.size()); }
  // Inserts by display name (code units of the common length, then the shorter first); an equal
  // display name goes before the existing one.
  void Insert(LanguageEntry entry);

 private:
  std::vector<LanguageEntry> entries_;
};

// The entry for an engine language: code from the code table (else the internal name), native
// name from the native table by code, else from the system's locales. An empty display name
// becomes the internal name.
LanguageEntry MakeLanguageEntry(std::u16string_view internalName, std::u16string_view displayName);

// "English" for an index outside the collection (negative ones included).
std::u16string GetLanguageInternalName(const LanguageCollection* collection, int index);
// Index of the first entry whose internal name equals `name` ignoring case; -1 for none or "".
int FindLanguageByInternalName(const LanguageCollection* collection, std::u16string_view name);
// Exact, then prefix matching of `probe` against the collection's codes; -1 for no match.
int MatchLanguageCode(const LanguageCollection* collection, std::u16string_view probe);
// The user's language, else "eng", else index 0; -1 and "" for an empty collection.
int GetDefaultLanguage(const LanguageCollection* collection, std::u16string* code);
// Indexes of the listed codes in text order; a negated code ("!" or "~") adds the complement of
// its index, or nothing when `dropNegated`.
void ParseLanguageList(std::u16string_view text, const LanguageCollection* collection, std::vector<int>* indexes,
                       bool dropNegated);
// The codes of a language-list text that ParseLanguageList finds no language for (negated codes are
// not looked at), in text order: the pool refuses a request that names them rather than let the
// page be recognised in the default language.
std::vector<std::u16string> UnmatchedLanguageCodes(std::u16string_view text, const LanguageCollection* collection);

// One 'ASTR' table: display, native, internal name and code of each language in order.
HRESULT BuildGetLangsBlock(const LanguageCollection* collection, std::vector<uint8_t>* out);

}  // namespace ocr
