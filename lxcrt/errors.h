// Fatal errors and GUID creation of the runtime.
#pragma once

#include "com/guid.h"

// Ends the process at once (abnormal termination); the arguments are not reported.
[[noreturn]] void LXFatalError(const char* sourcePath, int line);

// A new GUID from CoCreateGuid, also stored in *out; a failure throws vl::HResultError.
GUID LXCreateGuid(GUID* out);
