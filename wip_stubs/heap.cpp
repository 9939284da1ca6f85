// Weak stand-ins for the heap roots of subsystems not built yet.

// Root hooks of subsystems that hold nothing yet.
__attribute__((weak)) void displayio_gc_collect() {}
__attribute__((weak)) void common_hal_wifi_gc_collect() {}
