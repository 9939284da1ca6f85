// Weak stand-ins for functions the maps/exceptions area needs from others.
#include <cstdio>
#include <cstdlib>

#include "py/nlr.h"

#include "supervisor/shared/safe_mode.h"

__attribute__((weak)) void reset_into_safe_mode(safe_mode_t reason) {
    std::fprintf(stderr, "reset_into_safe_mode(%d): safe mode is not built yet\n", (int)reason);
    std::abort();
}
