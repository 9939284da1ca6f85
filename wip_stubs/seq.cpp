// Weak stand-ins the integer and sequence types need from others.

// The supervisor's background work (run between rows of long multiplications): nothing queued yet.
__attribute__((weak)) void background_callback_run_all() {}
