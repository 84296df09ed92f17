// The name of a page image's mapping, as the worker makes it and the pool accepts it: the text of a
// new GUID in braces (38 characters), which names no other object of either process.
#pragma once

#include "com/guid.h"

namespace pool {

constexpr int kPageMappingNameLength = 38;

// A fresh name; a failure of the GUID source is returned.
HRESULT NewPageMappingName(WCHAR (&name)[kPageMappingNameLength + 1]);
// Whether a name given by the other side is a page mapping's name.
bool IsPageMappingName(const WCHAR* name);

}  // namespace pool
