// Operating-system log of the virtual board.
//
// printk never reaches the console. On the host the text is kept in a 16 KiB
// in-memory log (host_os_log_text) and is also written where the environment
// variable FERROWICK_OS_LOG says: "stderr", or the path of a file to append to.
// Without the variable it goes nowhere else. Safe from any thread.
#pragma once

#include <cstdarg>
#include <cstddef>

extern "C" void printk(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
extern "C" void vprintk(const char *fmt, va_list ap);

// Host board only: the last part of the log (oldest text first), and clearing it.
size_t host_os_log_text(char *buf, size_t len);
void host_os_log_clear();
