// Weak stand-in for what the internal drive needs from the USB device (its start is
// not built yet).
#include "supervisor/usb.h"

__attribute__((weak)) void usb_disconnect() {}
