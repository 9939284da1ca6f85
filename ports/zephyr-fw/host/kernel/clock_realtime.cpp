// sys_clock_gettime of the virtual board: the host's clocks.
#include <zephyr/sys/clock.h>

#include <cerrno>

extern "C" int sys_clock_gettime(int clock_id, struct timespec *ts) {
    if (clock_id == SYS_CLOCK_REALTIME) {
        return clock_gettime(CLOCK_REALTIME, ts) == 0 ? 0 : -EINVAL;
    }
    if (clock_id == SYS_CLOCK_MONOTONIC) {
        return clock_gettime(CLOCK_MONOTONIC, ts) == 0 ? 0 : -EINVAL;
    }
    return -EINVAL;
}
