// The realtime clock of the virtual board: the host's wall clock.
#pragma once

#include <time.h>

#define SYS_CLOCK_REALTIME 1
#define SYS_CLOCK_MONOTONIC 4

// 0, or -EINVAL for an unknown clock.
extern "C" int sys_clock_gettime(int clock_id, struct timespec *ts);
