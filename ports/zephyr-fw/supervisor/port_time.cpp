// The wall clock on the kernel's realtime clock.
#include "ports/zephyr-fw/supervisor/port_time.h"

#include <zephyr/kernel.h>
#include <zephyr/sys/clock.h>

namespace {
constexpr int64_t SECONDS_1970_TO_2000 = 946684800;
}

void port_get_wall_time(int64_t *seconds, uint32_t *nanoseconds) {
    timespec ts = {};
    // A realtime clock that was never set reads near 1970, so a time before 2000 falls through to
    // uptime.
    if (sys_clock_gettime(SYS_CLOCK_REALTIME, &ts) == 0 && ts.tv_sec >= SECONDS_1970_TO_2000) {
        *seconds = ts.tv_sec;
        *nanoseconds = static_cast<uint32_t>(ts.tv_nsec);
        return;
    }
    // Uptime counted from 2000: at 10000 ticks per second, 25000 ticks give 2 s and 5000 * 100000
    // = 500000000 ns.
    int64_t ticks = k_uptime_ticks();
    *seconds = SECONDS_1970_TO_2000 + ticks / CONFIG_SYS_CLOCK_TICKS_PER_SEC;
    *nanoseconds = static_cast<uint32_t>(ticks % CONFIG_SYS_CLOCK_TICKS_PER_SEC *
                                         (1000000000 / CONFIG_SYS_CLOCK_TICKS_PER_SEC));
}
