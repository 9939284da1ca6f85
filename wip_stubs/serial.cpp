// Weak stand-ins for the console multiplexer (built with the run cycle): no input.
#include "supervisor/shared/serial.h"

__attribute__((weak)) uint32_t serial_bytes_available() { return 0; }
__attribute__((weak)) char serial_read() { return static_cast<char>(0xFF); }
