// Weak stand-ins for functions the maps/exceptions area needs from others.
#include <cstdio>
#include <cstdlib>

#include "py/nlr.h"

#include "supervisor/shared/safe_mode.h"

