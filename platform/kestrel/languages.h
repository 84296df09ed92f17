// The engine's names for the recogniser's language codes.
#pragma once

#include "kestrel/backend.h"

#include <string_view>

namespace kr {

// Internal name, display name, type and Windows language id of a recogniser code ("eng" →
// "English", 1033); a code without a row keeps its code as both names and language id 0.
LanguageInfo DescribeLanguage(std::string_view code);

}  // namespace kr
