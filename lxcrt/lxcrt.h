// lxcrt: PoolWorker's runtime library. Umbrella over one header per area.
#pragma once

#include "lxcrt/alloc.h"
#include "lxcrt/bits.h"
#include "lxcrt/errors.h"
#include "lxcrt/lxlocale.h"
#include "lxcrt/number.h"
#include "lxcrt/shared_state.h"
#include "lxcrt/lxstring.h"
#include "lxcrt/filetime.h"
