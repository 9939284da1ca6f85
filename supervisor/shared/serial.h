// The console: line input for input() and the stream objects of sys.
#pragma once

#include "py/obj.h"

// One line of console input for input(), without its line end; false at the end of
// input. May raise.
bool vt_console_input_line(vstr_t *line);

// sys.stdin, sys.stdout and sys.stderr. Weak: absent (null) until the console defines them.
extern const vt_obj_base_t vt_sys_stdin_obj __attribute__((weak));
extern const vt_obj_base_t vt_sys_stdout_obj __attribute__((weak));
extern const vt_obj_base_t vt_sys_stderr_obj __attribute__((weak));
