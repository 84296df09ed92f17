// A module without the executor export.
#include "win32/types.h"

extern "C" VL_EXPORT int NotAnExecutor() { return 1; }
