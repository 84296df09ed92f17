// The Windows and COM services FieldScout's code calls.
#pragma once

#include "com/com.h"
#include "win32/windows.h"
