// The bus trace (see sim_trace.h).
#include "ports/zephyr-fw/host/devices/sim_trace.h"

#include <zephyr/kernel.h>

#include <pthread.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// Writes time-stamped lines about bus traffic to one open stream, a file or standard error. A
// transaction is built in the caller's growing buffer, from begin through text and bytes to end,
// which stamps, writes and frees it; begin must come first because it clears the buffer. UART
// bytes gather in two shared pending lines instead, which go out when full, before a transaction
// line, or at close. With no stream open nothing is written.
FILE *trace_file;
bool trace_is_stderr;
pthread_mutex_t trace_lock = PTHREAD_MUTEX_INITIALIZER;

// The fraction is the raw tick remainder in four digits, so it reads as decimal seconds at 10000
// ticks per second: 12345 ticks then prints 1.2345.
void write_line(int64_t ticks, const char *text) {
    std::fprintf(trace_file, "%lld.%04lld %s\n", static_cast<long long>(ticks / CONFIG_SYS_CLOCK_TICKS_PER_SEC),
                 static_cast<long long>(ticks % CONFIG_SYS_CLOCK_TICKS_PER_SEC), text);
    std::fflush(trace_file);
}

// The UART lines being gathered, one per direction (trace_lock held to touch them).
struct pending_uart_t {
    const char *bus;
    const char *direction;
    int64_t ticks;
    size_t count;
    // Room for 64 bytes at three characters each (192), plus 32 for the bus, the direction and the
    // terminator.
    char text[64 * 3 + 32];
};
pending_uart_t pending_uart[2];  // TX, RX

void flush_one_locked(pending_uart_t &p) {
    if (p.count > 0) {
        write_line(p.ticks, p.text);
        p.count = 0;
    }
}

// The older line first.
void flush_uart_locked() {
    pending_uart_t &a = pending_uart[0], &b = pending_uart[1];
    // The counts are tested first because an empty slot keeps its old ticks; on equal times TX
    // goes first.
    bool a_first = b.count == 0 || (a.count > 0 && a.ticks <= b.ticks);
    flush_one_locked(a_first ? a : b);
    flush_one_locked(a_first ? b : a);
}

void grow(sim_trace_line_t *line, size_t more) {
    if (line->len + more + 1 <= line->cap) {
        return;
    }
    // Doubles until text and terminator fit: length 100 plus 60 more needs 161, so 128 becomes
    // 256.
    size_t cap = line->cap ? line->cap : 128;
    while (cap < line->len + more + 1) {
        cap *= 2;
    }
    char *t = static_cast<char *>(std::realloc(line->text, cap));
    if (t == nullptr) {
        std::abort();
    }
    line->text = t;
    line->cap = cap;
}
}  // namespace

bool sim_trace_open(const char *path, char *error, size_t error_len) {
    sim_trace_close();
    if (std::strcmp(path, "-") == 0) {
        trace_file = stderr;
        trace_is_stderr = true;
        return true;
    }
    trace_file = std::fopen(path, "w");
    if (trace_file == nullptr) {
        std::snprintf(error, error_len, "can't write the bus trace %s: %s", path, std::strerror(errno));
        return false;
    }
    return true;
}

void sim_trace_close() {
    pthread_mutex_lock(&trace_lock);
    if (trace_file != nullptr) {
        flush_uart_locked();
    }
    pthread_mutex_unlock(&trace_lock);
    if (trace_file != nullptr && !trace_is_stderr) {
        std::fclose(trace_file);
    }
    trace_file = nullptr;
    // Reset here because opening a named file does not clear it, and that file would then not be
    // closed.
    trace_is_stderr = false;
}

bool sim_trace_enabled() { return trace_file != nullptr; }

void sim_trace_begin(sim_trace_line_t *line, const char *bus) {
    line->text = nullptr;
    line->len = 0;
    line->cap = 0;
    if (trace_file != nullptr) {
        sim_trace_text(line, "%s", bus);
    }
}

void sim_trace_text(sim_trace_line_t *line, const char *fmt, ...) {
    if (trace_file == nullptr) {
        return;
    }
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    if (n <= 0) {
        return;
    }
    grow(line, static_cast<size_t>(n));
    // The measuring pass used up the argument list, so it is started again for the real write.
    va_start(ap, fmt);
    std::vsnprintf(line->text + line->len, line->cap - line->len, fmt, ap);
    va_end(ap);
    line->len += static_cast<size_t>(n);
}

void sim_trace_bytes(sim_trace_line_t *line, const uint8_t *data, size_t len) {
    if (trace_file == nullptr) {
        return;
    }
    grow(line, len * 3);
    for (size_t i = 0; i < len; i++) {
        // Four is a space, two digits and the terminator, which the next byte overwrites.
        std::snprintf(line->text + line->len, 4, " %02x", data[i]);
        line->len += 3;
    }
}

void sim_trace_end(sim_trace_line_t *line) {
    if (trace_file != nullptr && line->text != nullptr) {
        int64_t ticks = k_uptime_ticks();
        pthread_mutex_lock(&trace_lock);
        flush_uart_locked();
        write_line(ticks, line->text);
        pthread_mutex_unlock(&trace_lock);
    }
    // Outside the test, so a line is released even if the trace was closed after it began.
    std::free(line->text);
    line->text = nullptr;
    line->len = line->cap = 0;
}

void sim_trace_uart(const char *bus, const char *direction, const uint8_t *data, size_t len) {
    if (trace_file == nullptr) {
        return;
    }
    pthread_mutex_lock(&trace_lock);
    pending_uart_t &p = pending_uart[direction[0] == 'T' ? 0 : 1];
    for (size_t i = 0; i < len; i++) {
        // Compares pointers, not text: an equal name at another address also ends the line.
        if (p.count > 0 && p.bus != bus) {
            flush_one_locked(p);
        }
        if (p.count == 0) {
            p.bus = bus;
            p.direction = direction;
            p.ticks = k_uptime_ticks();
            std::snprintf(p.text, sizeof(p.text), "%s %s", bus, direction);
        }
        size_t at = std::strlen(p.text);
        std::snprintf(p.text + at, sizeof(p.text) - at, " %02x", data[i]);
        p.count++;
        // From an empty slot, 70 bytes without a line feed give one line of 64 and leave 6
        // waiting.
        if (data[i] == '\n' || p.count == 64) {
            flush_one_locked(p);
        }
    }
    pthread_mutex_unlock(&trace_lock);
}
