// The console as the interpreter sees it: blocking input with the background work
// running, and the small output helpers of the line editor and the REPLs.
#include <cstdio>
#include <cstring>

#include "py/runtime.h"
#include "py/vtprint.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/serial.h"

const serial_input_ops_t serial_console_input = {serial_bytes_available, serial_read};
const serial_input_ops_t *serial_input = &serial_console_input;

int vt_hal_stdin_rx_chr() {
    for (;;) {
        background_callback_run_all();
        vt_handle_pending(true);
        if (serial_input->bytes_available() != 0) {
            return static_cast<uint8_t>(serial_input->read());
        }
    }
}

void vt_hal_stdout_tx_str(const char *str) { vt_hal_stdout_tx_strn(str, std::strlen(str)); }

void vt_hal_move_cursor_back(unsigned int n) {
    if (n <= 4) {
        vt_hal_stdout_tx_strn("\b\b\b\b", n);
        return;
    }
    char seq[16];
    int len = std::snprintf(seq, sizeof(seq), "\x1b[%uD", n);
    vt_hal_stdout_tx_strn(seq, static_cast<size_t>(len));
}
