// Weak stand-in for the display stack's part of the background tick: nothing to
// refresh until displays exist.
__attribute__((weak)) void displayio_background() {}
