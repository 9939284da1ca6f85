// Weak stand-ins for what the heap needs from the runtime and from subsystems
// that are not built yet.

// Root hooks of subsystems that hold nothing yet.
__attribute__((weak)) void displayio_gc_collect() {}
__attribute__((weak)) void common_hal_wifi_gc_collect() {}
