// Language entries, code matching, the language-list text and the GetLangs result block.
#include "Languages.h"

#include "LanguageTables.h"
#include "OcrBlockFormat.h"
#include "WorkerSystem.h"

#include <algorithm>
#include <limits>

namespace ocr {

namespace {

// Simple upper-casing of one code unit (ASCII and Latin-1 letters), as the system does per unit.
char16_t UpperUnit(char16_t c) {
  // Lower and upper case lie 0x20 apart in both ranges: 0xE9 becomes 0xC9.
  if (c >= u'a' && c <= u'z') return char16_t(c - 0x20);
  // 0xF7 is the division sign, not a letter, and 0xFF is left out because its capital lies outside
  // Latin-1.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return char16_t(c - 0x20);
  return c;
}

// Compares unit by unit, so texts of different length are never equal and characters beyond
// Latin-1 must match exactly.
bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpperUnit(a[i]) != UpperUnit(b[i])) return false;
  return true;
}

// Code units of the common length, then the shorter first.
bool DisplayLess(const std::u16string& a, const std::u16string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return a[i] < b[i];
  return a.size() < b.size();
}

// Matched length of a code against a probe: where both end, where one ends and the other goes on
// with "_", or the last "-" both hold at the same place; 0 for no match.
size_t PrefixMatchLength(std::u16string_view code, std::u16string_view probe) {
  // Index of the last dash seen in both texts: "zh-CN" against "zh-TW" differs at index 3 and
  // gives 2. It stays 0 when no dash was shared, which means no match.
  size_t lastDash = 0;
  for (size_t i = 0;; ++i) {
    bool codeEnds = i >= code.size();
    bool probeEnds = i >= probe.size();
    if (codeEnds && probeEnds) return i;
    // "eng" against "eng_x" gives 3, while "eng" against "engx" falls back to the last common dash
    // and gives 0.
    if (codeEnds) return probe[i] == u'_' ? i : lastDash;
    if (probeEnds) return code[i] == u'_' ? i : lastDash;
    char16_t a = UpperUnit(code[i]);
    if (a != UpperUnit(probe[i])) return lastDash;
    if (a == u'-') lastDash = i;
  }
}

BSTR NewBstr(const std::u16string& s) { return System().SysAllocString(s.c_str()); }

}  // namespace

HRESULT LanguageCollection::GetCount(int* count) {
  if (!count) return E_POINTER;
  *count = int(entries_.size());
  return S_OK;
}

// Gives the requested strings all together or none; a null out pointer means that string is not
// wanted. The caller owns the returned BSTRs and frees them.
HRESULT LanguageCollection::GetItem(int index, BSTR* code, BSTR* displayName, BSTR* nativeName) {
  if (!code && !displayName && !nativeName) return E_POINTER;
  // Cleared before the index check, so a failed call leaves no stale pointers behind.
  for (BSTR* out : {code, displayName, nativeName})
    if (out) *out = nullptr;
  if (index < 0 || size_t(index) >= entries_.size()) return E_INVALIDARG;
  const LanguageEntry& e = entries_[size_t(index)];
  const std::pair<BSTR*, const std::u16string*> outs[] = {
      {code, &e.code}, {displayName, &e.displayName}, {nativeName, &e.nativeName}};
  for (const auto& [out, text] : outs) {
    if (!out) continue;
    *out = NewBstr(*text);
    if (!*out) {
      // Frees the strings already made, so that the caller has nothing to release after a failure.
      for (BSTR* given : {code, displayName, nativeName}) {
        if (given && *given) System().SysFreeString(*given);
        if (given) *given = nullptr;
      }
      return E_OUTOFMEMORY;
    }
  }
  return S_OK;
}

void LanguageCollection::Insert(LanguageEntry entry) {
  // Finds the first entry not less than the new name, which keeps the list sorted without a
  // separate sort. Indexes taken before an insert may therefore name another language afterwards.
  auto at = std::lower_bound(entries_.begin(), entries_.end(), entry.displayName,
                             [](const LanguageEntry& e, const std::u16string& name) {
                               return DisplayLess(e.displayName, name);
                             });
  entries_.insert(at, std::move(entry));
}

LanguageEntry MakeLanguageEntry(std::u16string_view internalName, std::u16string_view displayName) {
  LanguageEntry e;
  e.internalName = internalName;
  e.displayName = displayName.empty() ? internalName : displayName;
  const LanguageCodeRow* row = nullptr;
  for (const LanguageCodeRow& r : LanguageCodeTable)
    if (EqualNoCase(r.name, internalName)) {
      row = &r;
      break;
    }
  if (!row) {
    // A language missing from the table can still be selected, by its internal name; its native
    // name stays empty.
    e.code = internalName;
    return e;
  }
  e.code = row->code;
  // Without a code there is nothing to look a native name up by.
  if (e.code.empty()) return e;
  for (const NativeLanguageNameRow& n : NativeLanguageNameTable)
    if (EqualNoCase(n.code, e.code) && n.nativeName[0]) {
      e.nativeName = n.nativeName;
      return e;
    }
  WCHAR buffer[128];
  if (System().GetLocaleNativeLanguageName(e.code.c_str(), buffer, 128) > 0) e.nativeName = buffer;
  return e;
}

std::u16string GetLanguageInternalName(const LanguageCollection* collection, int index) {
  if (!collection || index < 0 || index >= collection->count()) return u"English";
  return collection->entries()[size_t(index)].internalName;
}

int FindLanguageByInternalName(const LanguageCollection* collection, std::u16string_view name) {
  if (!collection || name.empty()) return -1;
  for (int i = 0; i < collection->count(); ++i)
    if (EqualNoCase(collection->entries()[size_t(i)].internalName, name)) return i;
  return -1;
}

int MatchLanguageCode(const LanguageCollection* collection, std::u16string_view probe) {
  if (!collection) return -1;
  const auto& entries = collection->entries();
  // Exact matches are sought over the whole list first, so a later exact code beats an earlier
  // prefix match.
  for (size_t i = 0; i < entries.size(); ++i)
    if (EqualNoCase(entries[i].code, probe)) return int(i);
  int best = -1;
  size_t bestLength = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    size_t n = PrefixMatchLength(entries[i].code, probe);
    // Strictly greater, so a length of 0 is never taken and the earlier entry in display order
    // wins a tie.
    if (n > bestLength) {
      bestLength = n;
      best = int(i);
    }
  }
  return best;
}

int GetDefaultLanguage(const LanguageCollection* collection, std::u16string* code) {
  // code is written without a check and must not be null.
  code->clear();
  if (!collection || collection->count() == 0) return -1;
  int index = -1;
  WCHAR user[64] = {};
  // An unknown user language, or one the engine lacks, leaves index at -1 and lets the next
  // fallback run.
  if (System().GetUserLanguageIso3(user, 64) > 0 && user[0]) index = MatchLanguageCode(collection, user);
  if (index < 0) index = MatchLanguageCode(collection, u"eng");
  if (index < 0) index = 0;
  *code = collection->entries()[size_t(index)].code;
  return index;
}

namespace {

// Calls visit(token, negated) for each code of a language-list text.
template <class Visit>
void ForEachLanguageToken(std::u16string_view text, Visit visit) {
  // Control characters and the space count as separators too, so "eng+deu", "eng, deu" and
  // "eng;deu" all give two tokens.
  auto isSeparator = [](char16_t c) { return c <= 0x20 || c == u'+' || c == u',' || c == u';'; };
  size_t i = 0;
  while (i < text.size()) {
    if (isSeparator(text[i])) {
      ++i;
      continue;
    }
    // Takes one mark only: "!!eng" is visited as the negated token "!eng". A mark followed by a
    // separator gives an empty token, which LanguageIndexOfToken turns down.
    bool negated = text[i] == u'!' || text[i] == u'~';
    if (negated) ++i;
    size_t start = i;
    while (i < text.size() && !isSeparator(text[i])) ++i;
    visit(text.substr(start, i - start), negated);
  }
}

// The collection's index for a token; -1 for a token too short to be a code or naming none.
int LanguageIndexOfToken(const LanguageCollection* collection, std::u16string_view token) {
  return token.size() < 2 ? -1 : MatchLanguageCode(collection, token);
}

}  // namespace

void ParseLanguageList(std::u16string_view text, const LanguageCollection* collection, std::vector<int>* indexes,
                       bool dropNegated) {
  // Starts from an empty list. Unknown codes are left out silently, and a code listed twice is
  // stored twice.
  indexes->clear();
  ForEachLanguageToken(text, [&](std::u16string_view token, bool negated) {
    int index = LanguageIndexOfToken(collection, token);
    if (index < 0) return;
    // The complement keeps negated index 0 apart from plain 0: ~0 is -1 and ~2 is -3, so a
    // negative entry means excluded and a second ~ restores the index.
    if (!negated)
      indexes->push_back(index);
    else if (!dropNegated)
      indexes->push_back(~index);
  });
}

// Shares the tokeniser and the index lookup with ParseLanguageList, so both agree on which codes
// are known. One-letter tokens are reported as unmatched.
std::vector<std::u16string> UnmatchedLanguageCodes(std::u16string_view text, const LanguageCollection* collection) {
  std::vector<std::u16string> unmatched;
  ForEachLanguageToken(text, [&](std::u16string_view token, bool negated) {
    if (!negated && LanguageIndexOfToken(collection, token) < 0) unmatched.emplace_back(token);
  });
  return unmatched;
}

// A null collection gives a table without strings, not an error. Running out of memory is returned
// as E_OUTOFMEMORY and does not escape as an exception.
HRESULT BuildGetLangsBlock(const LanguageCollection* collection, std::vector<uint8_t>* out) {
  std::vector<std::u16string> strings;
  try {
    if (collection)
      for (const LanguageEntry& e : collection->entries())
        for (const std::u16string* s : {&e.displayName, &e.nativeName, &e.internalName, &e.code}) strings.push_back(*s);
    uint64_t size = StringTableSize(strings);
    // The executor passes the size on as a LONG, so a larger block could not be described to the
    // receiver.
    if (size > uint64_t(std::numeric_limits<int32_t>::max())) return E_OUTOFMEMORY;
    out->resize(size_t(size));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  // Writes into the buffer sized above; StringTableSize and StringTable must agree on the layout,
  // or the write would miss the end of the block.
  BlockWriter(out->data()).StringTable(strings);
  return S_OK;
}

}  // namespace ocr
