// Weak stand-ins for what modules, import, the execution entry and the supervisor
// services need from areas still being written.
#include "py/obj.h"

// The display stack's background refresh (none until displays exist).
__attribute__((weak)) void displayio_background() {}
