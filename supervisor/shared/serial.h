// The console: one text channel to the user, multiplexed over the display terminal,
// the web workflow's websocket and the USB CDC console channel; and the interpreter-
// facing layer the REPL, the line editor and sys.stdin use.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Console layer (the multiplexer) ----
void serial_early_init();
void serial_init();
bool serial_connected();
uint32_t serial_bytes_available();
char serial_read();  // 0xFF when nothing is waiting
uint32_t serial_write_substring(const char *text, uint32_t length);
void serial_write(const char *text);
bool serial_console_write_disable(bool disabled);  // returns the previous setting
bool serial_display_write_disable(bool disabled);

// Where the interpreter-facing layer takes its input bytes: the multiplexer's
// serial_bytes_available and serial_read by default; a test installs a script.
struct serial_input_ops_t {
    uint32_t (*bytes_available)();
    char (*read)();
};
extern const serial_input_ops_t serial_console_input;
extern const serial_input_ops_t *serial_input;

// ---- Interpreter-facing layer (output: vt_hal_stdout_tx_strn and its cooked form) ----
// The next input byte. Runs the background work and raises a pending exception
// (keyboard interrupt, reload) while it waits; the wait polls without sleeping.
int vt_hal_stdin_rx_chr();
void vt_hal_stdout_tx_str(const char *str);
// n backspaces for n <= 4, else ESC [ n D.
void vt_hal_move_cursor_back(unsigned int n);
