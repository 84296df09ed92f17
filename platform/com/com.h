// Umbrella header of the COM and Automation layer.
#pragma once

#include "com/apartment.h"
#include "com/bstr.h"
#include "com/classobj.h"
#include "com/comptr.h"
#include "com/dispatch.h"
#include "com/guid.h"
#include "com/guid_text.h"
#include "com/hresult_error.h"
#include "com/hresults.h"
#include "com/largeint.h"
#include "com/memory.h"
#include "com/object.h"
#include "com/stream.h"
#include "com/typeinfo.h"
#include "com/unknown.h"
#include "com/variant.h"
