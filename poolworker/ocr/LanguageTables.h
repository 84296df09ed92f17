// The engine-internal language names with their short codes, and native names by code.
#pragma once

namespace ocr {

struct LanguageCodeRow {
  const char16_t* code;
  const char16_t* name;  // engine-internal name
};
struct NativeLanguageNameRow {
  const char16_t* code;
  const char16_t* nativeName;  // may be empty
};

extern const LanguageCodeRow LanguageCodeTable[210];
extern const NativeLanguageNameRow NativeLanguageNameTable[203];

}  // namespace ocr
