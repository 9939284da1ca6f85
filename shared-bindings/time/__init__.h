// The time module: the tick clock, the wall clock, sleeping and calendar times.
#pragma once

#include <cstdint>

#include "py/obj.h"

// A broken-down UTC time, in struct_time's field order.
struct vt_time_date_t {
    int64_t year;
    int month;    // 1-12
    int mday;     // 1-31
    int hour;
    int minute;
    int second;
    int wday;     // 0 = Monday
    int yday;     // 1-366
};

// Seconds since 1970-01-01 UTC to a date (shared-module/time).
void vt_time_seconds_to_date(int64_t seconds, vt_time_date_t *date);
// A date to seconds since 1970-01-01 UTC; fields out of range carry over as mktime's do.
// wday and yday are ignored.
int64_t vt_time_date_to_seconds(int64_t year, int64_t month, int64_t mday, int64_t hour, int64_t minute,
                                int64_t second);

// The tick clock: 1/32768 s units since start.
uint64_t common_hal_time_monotonic_subticks();
// Sleep with background work running; returns early when an exception is pending.
void common_hal_time_delay_ms(uint32_t ms);

extern const vt_obj_type_t vt_type_struct_time;
extern const vt_obj_module_t vt_module_time;
