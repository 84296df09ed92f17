// What the class registry needs to know about apartments.
#pragma once

#include "win32/types.h"

#include <cstdint>

namespace vl::com::internal {

// The calling thread's apartment (the MTA's for a thread that never initialised while the
// MTA exists), 0 when it has none. The process's MTA
// has one id while it lives; each STA has its own.
uint64_t CurrentApartmentId();
// True when the thread may make COM calls: its own apartment, or the process's MTA exists.
bool CanCallCom();
// Called with an apartment's id when its last CoUninitialize ends it.
void SetApartmentTeardownHook(void (*hook)(uint64_t apartmentId));

}  // namespace vl::com::internal
