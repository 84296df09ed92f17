// Umbrella header of the Win32 subset: one header per API area.
#pragma once

#include "win32/types.h"
#include "win32/error.h"
#include "win32/string.h"
#include "win32/module.h"
#include "win32/resource.h"
#include "win32/version.h"
#include "win32/handle.h"
#include "win32/sync.h"
#include "win32/mapping.h"
#include "win32/memory.h"
#include "win32/global.h"
#include "win32/env.h"
#include "win32/file.h"
#include "win32/debug.h"
#include "win32/locale.h"
