// The packed version of FieldScout's own file.
#pragma once

#include "win32/types.h"

#include <string_view>

namespace fieldscout {

// (major << 16) | (minor << 8) | build from a FileVersion text: only its leading run of digits and
// dots counts, up to the third dot; 0 when the major number is 0.
LONG PackFileVersion(std::u16string_view text);

// The packed version of the module's version block; 0 when it has none.
LONG ReadModuleVersion(HMODULE module);

}  // namespace fieldscout
