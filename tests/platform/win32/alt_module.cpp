// A test module that needs libvltestdep.so from its own folder.
#include "win32/types.h"

extern "C" int VlTestDep_Value();
extern "C" VL_EXPORT int VlTestAlt_Value() { return VlTestDep_Value(); }
