// The state the runtime's modules of one process share: one named mapping per process, set up
// under one named mutex. Every module attaches at its start and detaches at its end (done by the
// library itself, see src/shared_state.cpp); these calls are for callers that need to look.
#pragma once

#include "win32/types.h"

struct LXSharedState;

// The module's own attachment record.
struct LXModuleAttachment {
  LXSharedState* state = nullptr;  // null when not attached
  HANDLE mutex = nullptr;
};

// The names of the mutex and the mapping for a process id (64-byte buffers).
void LXSharedStateNames(DWORD processId, char (&mutexName)[64], char (&mappingName)[64]);

// This module's attachment (borrowed).
const LXModuleAttachment& LXCurrentAttachment();
// Modules attached to the shared state of this process, 0 when this module is not attached.
DWORD LXSharedUseCount();
// Regions of 4 MiB mapped by all heaps of the process.
DWORD LXSharedRegionCount();
// Whether the processor offers 256-bit integer vectors (detected at attach).
bool LXHasAvx2();
