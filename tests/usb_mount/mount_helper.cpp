// A board process reduced to its USB mount, for the test that kills it: mounts DIR
// (no disk registered: an empty, read-only drive), says "mounted" and waits.
#include <unistd.h>

#include <cstdio>

#include "ports/zephyr-fw/host/usb_mount/usb_mount.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: usb_mount_helper DIR\n");
        return 2;
    }
    char error[512];
    if (!usb_mount_start(argv[1], error, sizeof(error))) {
        std::fprintf(stderr, "%s\n", error);
        return 1;
    }
    std::printf("mounted\n");
    std::fflush(stdout);
    while (true) {
        pause();
    }
}
