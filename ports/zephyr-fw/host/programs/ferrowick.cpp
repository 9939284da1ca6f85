// The host program of the virtual board, `ferrowick COMMAND ...`: picks the command.
#include <cstdio>
#include <cstring>

#include "ports/zephyr-fw/host/programs/host_commands.h"

namespace {

// Hands control to the subcommand named by the first argument and returns its result as the exit
// status. A missing or unknown command prints the help to stderr and exits with 2.
int usage() {
    std::fprintf(stderr,
                 "usage: ferrowick COMMAND [ARGS]\n"
                 "  run [--root DIR] FILE [ARG...]   run one program in a fresh interpreter\n"
                 "  drive IMAGE COMMAND ...   work on a drive image (format, ls, cat, put, get, rm, mkdir, label)\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        return usage();
    }
    if (std::strcmp(argv[1], "drive") == 0) {
        // Drops the program and command names: `ferrowick drive a.img ls` passes argc 2, with
        // argv[0] being a.img.
        return ferrowick_drive_main(argc - 2, argv + 2);
    }
    if (std::strcmp(argv[1], "run") == 0) {
        return ferrowick_run_main(argc - 2, argv + 2);
    }
    return usage();
}
