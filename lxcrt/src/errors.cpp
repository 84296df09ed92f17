#include "lxcrt/lxcrt.h"
