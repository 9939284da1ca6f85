// Calendar arithmetic (proleptic Gregorian, UTC) and the tick clock behind the time module.
#include "shared-bindings/time/__init__.h"

#include "supervisor/shared/tick.h"

namespace {

// Converts between seconds since 1970 and calendar dates with integer arithmetic, and exposes the
// tick clock and a delay. Both directions count years from March, which puts the leap day at the
// end, and work in eras of 400 years or 146097 days. Floor division keeps dates before 1970 and
// out-of-range months correct.
constexpr int64_t SECONDS_PER_DAY = 86400;

// Rounds down where C++ rounds toward zero: floor_div(-1, 86400) is -1, so second -1 falls on the
// day before, at 23:59:59.
int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days since 1970-01-01 of a civil date (month 1-12).
int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
    // January and February belong to the previous March-based year.
    y -= m <= 2;
    int64_t era = floor_div(y, 400);
    int64_t yoe = y - era * 400;
    // March 1 gives 0 and January 1 gives 306.
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the day count from 0000-03-01 to 1970-01-01.
    return era * 146097 + doe - 719468;
}

bool is_leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

void vt_time_seconds_to_date(int64_t seconds, vt_time_date_t *date) {
    int64_t days = floor_div(seconds, SECONDS_PER_DAY);
    int64_t rem = seconds - days * SECONDS_PER_DAY;
    date->hour = static_cast<int>(rem / 3600);
    date->minute = static_cast<int>(rem % 3600 / 60);
    date->second = static_cast<int>(rem % 60);
    // 1970-01-01 was a Thursday (3 with Monday = 0).
    date->wday = static_cast<int>(days + 3 - floor_div(days + 3, 7) * 7);
    int64_t z = days + 719468;
    int64_t era = floor_div(z, 146097);
    int64_t doe = z - era * 146097;
    // Removes the leap days before dividing, so the era's last day, 146096, still gives year 399.
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    int64_t d = doy - (153 * mp + 2) / 5 + 1;
    int64_t m = mp < 10 ? mp + 3 : mp - 9;
    int64_t y = yoe + era * 400 + (m <= 2);
    date->year = y;
    date->month = static_cast<int>(m);
    date->mday = static_cast<int>(d);
    static const int16_t month_start[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    // Counts from 1: January 1 is day 1.
    date->yday = month_start[m - 1] + static_cast<int>(d) + (m > 2 && is_leap(y));
}

int64_t vt_time_date_to_seconds(int64_t year, int64_t month, int64_t mday, int64_t hour, int64_t minute,
                                int64_t second) {
    int64_t m0 = month - 1;
    // Month 13 becomes January of the next year and month 0 December of the previous one. The year
    // must be adjusted before m0 is reduced.
    year += floor_div(m0, 12);
    m0 -= floor_div(m0, 12) * 12;
    // Days, hours, minutes and seconds are simply added, so values out of range carry over: day 0
    // is the last day of the previous month.
    int64_t days = days_from_civil(year, m0 + 1, 1) + mday - 1;
    return days * SECONDS_PER_DAY + hour * 3600 + minute * 60 + second;
}

uint64_t common_hal_time_monotonic_subticks() {
    uint8_t sub;
    uint64_t ticks = port_get_raw_ticks(&sub);
    // Readings stay in order as long as sub is below 32.
    return ticks * 32 + sub;
}

void common_hal_time_delay_ms(uint32_t ms) { vt_hal_delay_ms(ms); }
