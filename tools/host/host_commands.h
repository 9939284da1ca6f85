// Host commands of the `ferrowick` program, each in its own file of tools/host/.
#pragma once

// `ferrowick drive IMAGE COMMAND ...`; argv[0] is IMAGE.
int ferrowick_drive_main(int argc, char **argv) __attribute__((weak));

// `ferrowick run [--root DIR] [--heap-start B] [--pystack B] [--ram B] [--cstack B] [--board FILE]
// [--trace-bus FILE] FILE [ARG...]`; argv[0] is the first option or FILE.
int ferrowick_run_main(int argc, char **argv) __attribute__((weak));
