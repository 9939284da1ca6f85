// The bus trace of the virtual board: one line per transaction,
//   SECONDS BUS WHAT
// where SECONDS is the kernel uptime (0.0001 s steps), BUS the controller or line
// ("FLEXCOMM2", "GPIO") and WHAT the address and the bytes in hexadecimal. Lines:
//   0.0123 FLEXCOMM2 0x50 W 00 10 | R 61 62     (I2C: messages; "| " starts a repeated start)
//   0.0124 FLEXCOMM2 0x51 W NAK                 (address not acknowledged)
//   0.0200 FLEXCOMM1 config 8000000 Hz mode 0 bits 8
//   0.0201 FLEXCOMM1 out 9f 00 00 in ff ef 40   (SPI: one exchange)
//   0.0300 FLEXCOMM3 TX 68 69                   (UART: bytes sent; RX: bytes received)
//   0.0400 GPIO P0_12 0                         (a line the board drives changed level)
#pragma once

#include <cstddef>
#include <cstdint>

// path "-" is the standard error stream. False (with a message) when it can't be opened.
bool sim_trace_open(const char *path, char *error, size_t error_len);
void sim_trace_close();
bool sim_trace_enabled();

// Builds one line; sim_trace_end writes it with its time stamp and frees it.
struct sim_trace_line_t {
    char *text;
    size_t len;
    size_t cap;
};
void sim_trace_begin(sim_trace_line_t *line, const char *bus);
void sim_trace_text(sim_trace_line_t *line, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void sim_trace_bytes(sim_trace_line_t *line, const uint8_t *data, size_t len);
void sim_trace_end(sim_trace_line_t *line);
// UART bytes: consecutive bytes of one direction share a line, which ends at a
// line feed, after 64 bytes, or when any other kind of line is written.
void sim_trace_uart(const char *bus, const char *direction, const uint8_t *data, size_t len);
