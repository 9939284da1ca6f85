// Weak stand-in for what the builtins table needs from the console: the line
// input of input().
#include "supervisor/shared/serial.h"

// No console input yet: input() sees the end of input (EOFError).
__attribute__((weak)) bool vt_console_input_line(vstr_t *line) { return false; }
