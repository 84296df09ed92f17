// Placeholder until the Win32 layer lands.
#include "win32/types.h"
