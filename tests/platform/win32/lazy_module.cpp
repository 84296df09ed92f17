// Test modules over libvltestlazydep.so: VlTestLazy.dll uses only what the library has;
// VlTestNoImport.dll (VL_TEST_MISSING_IMPORT) imports a function nothing provides.
#include "win32/types.h"

extern "C" int VlTestLazyDep_Value();
#ifdef VL_TEST_MISSING_IMPORT
extern "C" int VlTestNowhere_Value();
extern "C" VL_EXPORT int VlTestLazy_Value() { return VlTestNowhere_Value(); }
#else
extern "C" VL_EXPORT int VlTestLazy_Value() { return VlTestLazyDep_Value(); }
#endif
