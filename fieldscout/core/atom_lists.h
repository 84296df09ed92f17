// The strings behind FieldScout's atom tables, in registration order.
#pragma once

#include <cstddef>

namespace fieldscout {

constexpr size_t kPluginIdCount = 172;
constexpr size_t kPdfNameCount = 364;
constexpr size_t kOperationIdCount = 2;

extern const char16_t* const kPluginIdTexts[kPluginIdCount];
extern const char16_t* const kPdfNameTexts[kPdfNameCount];
extern const char16_t* const kOperationIdTexts[kOperationIdCount];

}  // namespace fieldscout
