// A module linking its own copy of lxcrt: allocates and frees for the shared-state test.
#include "lxcrt/alloc.h"
#include "lxcrt/shared_state.h"

extern "C" {
VL_EXPORT void* LXTestAlloc(LONG_PTR n) { return LXMalloc(n); }
VL_EXPORT void LXTestFree(void* p) { LXFree(p); }
VL_EXPORT const void* LXTestState() { return LXCurrentAttachment().state; }
VL_EXPORT DWORD LXTestUseCount() { return LXSharedUseCount(); }
}
