// The port's wall clock.
#pragma once

#include <cstdint>

// Seconds and nanoseconds since 1970-01-01 UTC. A clock never set (the board has no
// battery-backed clock) counts from 2000-01-01 00:00:00 at reset.
void port_get_wall_time(int64_t *seconds, uint32_t *nanoseconds);
