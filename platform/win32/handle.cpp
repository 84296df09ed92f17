// Not yet implemented.
#include "win32/handle.h"
#include "win32/error.h"
extern "C" {
BOOL CloseHandle(HANDLE handle) { SetLastError(120); return 0; }
}
