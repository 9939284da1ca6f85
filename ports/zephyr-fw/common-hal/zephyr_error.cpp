// raise_zephyr_error: an operating-system status as OSError, after a log line
// naming it (the numbers are the operating system's, not the host's).
#include "ports/zephyr-fw/common-hal/zephyr_error.h"

#include <zephyr/sys/printk.h>

#include "py/runtime.h"

namespace {
struct errno_name_t {
    int err;
    const char *line;
};
constexpr errno_name_t errno_names[] = {
    {-134, "ENOTSUP\n"},     {-128, "ENOTCONN\n"},        {-127, "EISCONN\n"},     {-126, "ENETRESET\n"},
    {-125, "EADDRNOTAVAIL\n"}, {-123, "EPROTONOSUPPORT\n"}, {-122, "EMSGSIZE\n"},    {-121, "EDESTADDRREQ\n"},
    {-120, "EALREADY\n"},    {-112, "EADDRINUSE\n"},      {-88, "ENOSYS\n"},       {-22, "EINVAL\n"},
    {-5, "EIO\n"},
};
}  // namespace

void raise_zephyr_error(int err) {
    if (err == 0) {
        return;
    }
    const char *line = nullptr;
    for (const errno_name_t &e : errno_names) {
        if (e.err == err) {
            line = e.line;
        }
    }
    if (line != nullptr) {
        printk("%s", line);
    } else {
        printk("Zephyr error %d\n", err);
    }
    vt_raise_OSError(-err);
}
