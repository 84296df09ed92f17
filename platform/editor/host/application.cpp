// The stand-in editor's application object.
#include "editor/sdk/sdk.h"
