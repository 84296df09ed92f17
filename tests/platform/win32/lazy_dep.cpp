// A system-style library (bound lazily, as most are built) that VlTestLazy.dll needs. One of its
// functions calls a function nothing provides, as a library can for a feature its user never asks
// for; only calling it would need that function.
extern "C" int VlTestNowhere_Value();

extern "C" __attribute__((visibility("default"))) int VlTestLazyDep_Value() { return 7; }
extern "C" __attribute__((visibility("default"))) int VlTestLazyDep_Unused() { return VlTestNowhere_Value(); }
