// The commands of the `ferrowick` program (ferrowick.cpp dispatches), one file each in this folder.
#pragma once

// `ferrowick drive IMAGE COMMAND ...`; argv[0] is IMAGE.
int ferrowick_drive_main(int argc, char **argv);

// `ferrowick run [--root DIR] [--heap-start B] [--pystack B] [--ram B] [--cstack B] [--board FILE]
// [--trace-bus FILE] FILE [ARG...]`; argv[0] is the first option or FILE.
int ferrowick_run_main(int argc, char **argv);
