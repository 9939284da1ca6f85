// The virtual board's console output (the process's standard output).
#pragma once

// Send line feeds as they are instead of as "\r\n", as a desktop program prints
// (`ferrowick run`). Off by default.
extern bool vt_host_console_raw_line_ends;
