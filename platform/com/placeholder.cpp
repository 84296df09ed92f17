// Placeholder until the COM core lands.
#include "com/object.h"
#include "com/hresult_error.h"
