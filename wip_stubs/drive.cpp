// Weak stand-ins for what the internal drive needs from areas still being written.
#include <cstdint>

// USB device (its start is not built yet): no host is ever connected.
__attribute__((weak)) bool usb_connected() { return false; }
__attribute__((weak)) void usb_disconnect() {}

