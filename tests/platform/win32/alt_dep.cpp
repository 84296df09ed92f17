// The dependency of VlTestAlt.dll.
extern "C" __attribute__((visibility("default"))) int VlTestDep_Value() { return 42; }
