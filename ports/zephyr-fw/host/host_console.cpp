// The virtual board's console output: the process's standard output.
#include "ports/zephyr-fw/host/host_console.h"

#include <unistd.h>

#include "py/vtprint.h"

namespace {

// The last byte sent cooked, so a "\r" at the end of one write pairs with a "\n"
// at the start of the next.
char last_cooked = '\0';

void write_all(const char *str, size_t len) {
    while (len > 0) {
        ssize_t n = write(STDOUT_FILENO, str, len);
        if (n <= 0) {
            return;  // nowhere to write: output is dropped, as on a closed port
        }
        str += n;
        len -= static_cast<size_t>(n);
    }
}

}  // namespace

bool vt_host_console_raw_line_ends = false;

void vt_hal_stdout_tx_strn(const char *str, size_t len) { write_all(str, len); }

void vt_hal_stdout_tx_strn_cooked(const char *str, size_t len) {
    if (vt_host_console_raw_line_ends) {
        write_all(str, len);
        return;
    }
    // Each "\n" not preceded by "\r" goes out as "\r\n".
    const char *run = str;
    for (size_t i = 0; i < len; i++) {
        char prev = i == 0 ? last_cooked : str[i - 1];
        if (str[i] == '\n' && prev != '\r') {
            write_all(run, static_cast<size_t>(str + i - run));
            write_all("\r", 1);
            run = str + i;
        }
    }
    write_all(run, static_cast<size_t>(str + len - run));
    if (len > 0) {
        last_cooked = str[len - 1];
    }
}
