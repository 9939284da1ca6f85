// A scripted console for the line editor and the REPLs: input bytes from a string,
// output (file descriptor 1) captured exactly.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "py/gc.h"
#include "py/runtime.h"
#include "supervisor/shared/serial.h"

struct console_script_t {
    std::string input;
    size_t pos = 0;
    size_t interrupt_at = std::string::npos;  // a keyboard interrupt is pending when this byte is next
    size_t lock_heap_at = std::string::npos;  // the heap is locked (allocation fails) from this byte on
    size_t unlock_heap_at = std::string::npos;
    size_t extra = 0;                         // bytes read past the end of the script

    static console_script_t *current;

    static uint32_t bytes_available() {
        console_script_t *s = current;
        if (s->pos == s->interrupt_at) {
            s->interrupt_at = std::string::npos;
            vt_sched_keyboard_interrupt();
            return 0;
        }
        if (s->pos == s->lock_heap_at) {
            s->lock_heap_at = std::string::npos;
            gc_lock();
        }
        if (s->pos == s->unlock_heap_at) {
            s->unlock_heap_at = std::string::npos;
            gc_unlock();
        }
        return 1;
    }
    // Past the end the script sends ctrl-C and ctrl-D by turns, which ends any REPL;
    // the test then fails on `extra`.
    static char read() {
        console_script_t *s = current;
        if (s->pos < s->input.size()) {
            return s->input[s->pos++];
        }
        if (++s->extra > 10000) {
            std::fprintf(stderr, "console script: the REPL never ended\n");
            std::abort();
        }
        return (s->extra & 1) ? '\x03' : '\x04';
    }
};
inline console_script_t *console_script_t::current = nullptr;

inline const serial_input_ops_t console_script_ops = {console_script_t::bytes_available, console_script_t::read};

// Runs fn with the script as console input; returns everything written to fd 1.
template <typename F>
std::string console_run(console_script_t *script, F &&fn) {
    console_script_t::current = script;
    const serial_input_ops_t *saved_input = serial_input;
    serial_input = &console_script_ops;
    std::fflush(stdout);
    std::FILE *tmp = std::tmpfile();
    int saved = dup(1);
    dup2(fileno(tmp), 1);
    fn();
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    serial_input = saved_input;
    console_script_t::current = nullptr;
    std::string out;
    std::rewind(tmp);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), tmp)) > 0) {
        out.append(buf, n);
    }
    std::fclose(tmp);
    return out;
}

// Bytes shown with escapes, for failure messages.
inline std::string console_visible(const std::string &s) {
    std::string out;
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char b[8];
            std::snprintf(b, sizeof(b), "\\x%02x", c);
            out += b;
        }
    }
    return out;
}
