// The virtual board's operating-system log (see zephyr/sys/printk.h).
#include <zephyr/sys/printk.h>

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Formats kernel messages into a fixed ring in memory and, if the environment asks for it, copies
// them to stderr or a file. Printing, reading back and clearing share one mutex, which also covers
// opening the sink. Readers get the newest bytes, oldest first, without a terminating NUL.
constexpr size_t LOG_SIZE = 16 * 1024;
char log_ring[LOG_SIZE];
size_t log_head;  // total bytes ever written
pthread_mutex_t log_mutex = PTHREAD_MUTEX_INITIALIZER;
FILE *log_sink;
// Set before the attempt, so the environment is read once and a failed open is not retried.
bool log_sink_checked;

FILE *log_sink_open() {
    if (!log_sink_checked) {
        log_sink_checked = true;
        const char *where = std::getenv("FERROWICK_OS_LOG");
        if (where && std::strcmp(where, "stderr") == 0) {
            log_sink = stderr;
        } else if (where && *where) {
            log_sink = std::fopen(where, "a");
        }
    }
    return log_sink;
}

}  // namespace

extern "C" void vprintk(const char *fmt, va_list ap) {
    char buf[512];
    int n = std::vsnprintf(buf, sizeof(buf), fmt, ap);
    if (n < 0) {
        return;
    }
    // vsnprintf returns the untruncated length: a 600-byte message gives n = 600, but only 511
    // bytes are kept.
    size_t len = static_cast<size_t>(n) < sizeof(buf) ? static_cast<size_t>(n) : sizeof(buf) - 1;
    pthread_mutex_lock(&log_mutex);
    for (size_t i = 0; i < len; ++i) {
        log_ring[(log_head + i) % LOG_SIZE] = buf[i];
    }
    log_head += len;
    if (FILE *sink = log_sink_open()) {
        std::fwrite(buf, 1, len, sink);
        std::fflush(sink);
    }
    pthread_mutex_unlock(&log_mutex);
}

extern "C" void printk(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vprintk(fmt, ap);
    va_end(ap);
}

size_t host_os_log_text(char *buf, size_t len) {
    pthread_mutex_lock(&log_mutex);
    size_t avail = log_head < LOG_SIZE ? log_head : LOG_SIZE;
    size_t n = avail < len ? avail : len;
    // With log_head 20000 and n 100, copying starts at 19900, ring index 3516.
    size_t start = log_head - n;
    for (size_t i = 0; i < n; ++i) {
        buf[i] = log_ring[(start + i) % LOG_SIZE];
    }
    pthread_mutex_unlock(&log_mutex);
    return n;
}

void host_os_log_clear() {
    pthread_mutex_lock(&log_mutex);
    // The old bytes stay in the ring but are unreachable, since reads never go back past log_head.
    log_head = 0;
    pthread_mutex_unlock(&log_mutex);
}
