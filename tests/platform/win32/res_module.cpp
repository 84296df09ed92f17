// A test module: its own handle as it sees it, and an export.
#include "win32/module.h"

extern "C" VL_EXPORT HMODULE VlTestRes_Self() { return VL_THIS_MODULE(); }
extern "C" VL_EXPORT int VlTestRes_Add(int a, int b) { return a + b; }
