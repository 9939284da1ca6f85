// The friendly REPL with paste mode, and the raw REPL with the raw-paste protocol
// that host tools use to upload programs under flow control.
#include <cstring>

#include "py/gc.h"
#include "py/parse.h"
#include "py/reader.h"
#include "py/runtime.h"
#include "py/vtprint.h"
#include "py/vtstate.h"
#include "shared/readline/readline.h"
#include "shared/runtime/pyexec.h"
#include "shared/runtime/repl.h"
#include "supervisor/shared/serial.h"

#ifndef VT_BUILD_DATE
#define VT_BUILD_DATE __DATE__
#endif

pyexec_mode_kind_t pyexec_mode_kind = PYEXEC_MODE_FRIENDLY_REPL;

const char pyexec_version_banner[] = "Vantic Ferrowick 10.3.0 on " VT_BUILD_DATE "; FRDM-RW612 with rw612";

namespace {

constexpr int EXIT_FLAGS = PYEXEC_FORCED_EXIT | PYEXEC_RELOAD;
constexpr int FRIENDLY_FLAGS = EXEC_FLAG_ALLOW_DEBUGGING | EXEC_FLAG_IS_REPL | EXEC_FLAG_SOURCE_IS_VSTR;
constexpr int RAW_FLAGS = EXEC_FLAG_PRINT_EOF | EXEC_FLAG_SOURCE_IS_VSTR;
constexpr int RAW_PASTE_FLAGS = EXEC_FLAG_PRINT_EOF | EXEC_FLAG_SOURCE_IS_READER;
constexpr int READ_FAILED = -2;  // an exception ended a raw read

void write_str(const char *s) { vt_hal_stdout_tx_str(s); }

void write_bytes(const char *s, size_t n) { vt_hal_stdout_tx_strn(s, n); }

// Anything else pending is dropped; the exception is shown on its own line.
void show_exception(vt_obj_t exc) {
    vt_handle_pending(false);
    write_str("\r\n");
    vt_obj_print_exception(&vt_plat_print, exc);
}

// One line with the line editor. An exception raised while waiting (a keyboard
// interrupt or reload request that was pending) is shown, then the prompt comes back
// with the text typed so far, still editable.
int repl_readline(vstr_t *line, const char *prompt) {
    readline_init(line, prompt);
    for (;;) {
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            int r;
            while ((r = readline_process_char(vt_hal_stdin_rx_chr())) < 0) {
            }
            nlr_pop();
            return r;
        }
        show_exception(VT_OBJ_FROM_PTR(nlr.ret_val));
        size_t orig = rl.orig_line_len;
        size_t typed = line->len - orig;
        char *saved = typed > 0 ? static_cast<char *>(m_malloc_maybe_without_collect(typed)) : nullptr;
        if (saved != nullptr) {
            std::memcpy(saved, line->buf + orig, typed);
        }
        line->len = orig;
        // Typed again without automatic indentation: the saved text holds it already.
        uint8_t indent_state = rl.auto_indent_state;
        rl.auto_indent_state = 0;
        readline_init(line, prompt);
        for (size_t i = 0; saved != nullptr && i < typed; i++) {
            readline_process_char(static_cast<uint8_t>(saved[i]));
        }
        rl.auto_indent_state = indent_state & AUTO_INDENT_ENABLED;
        if (saved != nullptr) {
            m_free(saved);
        }
    }
}

// One raw byte, or READ_FAILED when an exception ended the wait (it is dropped
// when show is false).
int read_byte_guarded(bool show) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        int c = vt_hal_stdin_rx_chr();
        nlr_pop();
        return c;
    }
    if (show) {
        show_exception(VT_OBJ_FROM_PTR(nlr.ret_val));
    } else {
        vt_handle_pending(false);
    }
    return READ_FAILED;
}

// Appends b (the buffer grows by doubling); on a full heap the buffer is emptied and
// given back as far as possible, and the error is returned (else null).
void *append_byte(vstr_t *line, int b) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        if (line->len == line->alloc) {
            vstr_ensure_extra(line, line->len > 32 ? line->len : 32);
        }
        vstr_add_byte(line, static_cast<byte>(b));
        nlr_pop();
        return nullptr;
    }
    line->len = 0;
    if (char *small = static_cast<char *>(m_realloc_maybe(line->buf, 32, false))) {
        line->buf = small;
        line->alloc = 32;
    }
    return nlr.ret_val;
}

// After a text too long for the heap: the rest of it up to the end marker (ctrl-C or
// ctrl-D, which is returned) is read and dropped.
int discard_until_end() {
    for (;;) {
        int c = read_byte_guarded(false);
        if (c == CHAR_CTRL_C || c == CHAR_CTRL_D) {
            return c;
        }
    }
}

// Paste mode: raw bytes until ctrl-D runs them or ctrl-C drops them.
int paste_mode(vstr_t *line) {
    write_str("\r\npaste mode; Ctrl-C to cancel, Ctrl-D to finish\r\n=== ");
    vstr_reset(line);
    for (;;) {
        int c = read_byte_guarded(true);
        if (c == READ_FAILED) {
            return 0;
        }
        if (c == CHAR_CTRL_C) {
            write_str("\r\n");
            return 0;
        }
        if (c == CHAR_CTRL_D) {
            write_str("\r\n");
            return parse_compile_execute(line, VT_PARSE_FILE_INPUT, FRIENDLY_FLAGS, nullptr);
        }
        if (void *error = append_byte(line, c)) {
            if (discard_until_end() == CHAR_CTRL_D) {
                write_str("\r\n");
                vt_obj_print_exception(&vt_plat_print, VT_OBJ_FROM_PTR(error));
            } else {
                write_str("\r\n");
            }
            return 0;
        }
        if (c == '\r') {
            write_str("\r\n=== ");
        } else {
            char b = static_cast<char>(c);
            write_bytes(&b, 1);
        }
    }
}

// More lines while the statement needs them; false when it was dropped.
bool read_continuation(vstr_t *line) {
    while (vt_repl_continue_with_input(vstr_null_terminated_str(line))) {
        vstr_add_byte(line, '\n');
        int r = repl_readline(line, "... ");
        if (r == CHAR_CTRL_C) {
            write_str("\r\n");
            return false;
        }
        if (r == CHAR_CTRL_D) {
            break;
        }
        if (r != 0) {
            // Ctrl-A, ctrl-B or ctrl-E on an empty continuation line: asked again.
            line->len--;
            write_str("\r\n");
        }
    }
    return true;
}

// ---- Raw paste ----

vt_uint_t raw_paste_readbyte(void *data) {
    vt_reader_stdin_t *r = static_cast<vt_reader_stdin_t *>(data);
    if (r->eof) {
        return VT_READER_EOF;
    }
    int c = vt_hal_stdin_rx_chr();
    if (c == CHAR_CTRL_D) {
        r->eof = true;
        write_bytes("\x04", 1);
        return VT_READER_EOF;
    }
    if (c == CHAR_CTRL_C) {
        r->eof = true;
        write_bytes("\x04", 1);
        vt_obj_t kbd = VT_OBJ_FROM_PTR(&VT_STATE_VM(vt_kbd_exception));
        vt_obj_exception_clear_traceback(kbd);
        nlr_raise(kbd);
    }
    if (--r->window_remain == 0) {
        write_bytes("\x01", 1);
        r->window_remain = r->window_max;
    }
    return static_cast<vt_uint_t>(c);
}

// Ends the transfer early (a syntax error stopped the lexer): the host is told, and
// what it still sends up to its end marker is dropped.
void raw_paste_close(void *data) {
    vt_reader_stdin_t *r = static_cast<vt_reader_stdin_t *>(data);
    if (r->eof) {
        return;
    }
    r->eof = true;
    write_bytes("\x04", 1);
    for (;;) {
        int c = read_byte_guarded(false);
        if (c == CHAR_CTRL_C || c == CHAR_CTRL_D || c == READ_FAILED) {
            return;
        }
    }
}

int raw_paste() {
    // Accepted; the window is 128 bytes (16-bit little-endian) and the first grant.
    write_bytes("R\x01\x80\x00\x01", 5);
    vt_reader_stdin_t state = {false, 128, 128};
    vt_reader_t reader = {&state, raw_paste_readbyte, raw_paste_close};
    return parse_compile_execute(&reader, VT_PARSE_FILE_INPUT, RAW_PASTE_FLAGS, nullptr);
}

}  // namespace

int pyexec_friendly_repl() {
    vstr_t line;
    vstr_init(&line, 32);
    for (;;) {
        write_str("\r\n");
        write_str(pyexec_version_banner);
        write_str("\r\n");
        for (bool banner_again = false; !banner_again;) {
            if (VT_STATE_THREAD(gc_lock_depth) != 0) {
                VT_STATE_THREAD(gc_lock_depth) = 0;  // a program left the heap locked
            }
            vstr_reset(&line);
            int r = repl_readline(&line, ">>> ");
            if (r == CHAR_CTRL_A) {
                write_str("\r\n");
                vstr_clear(&line);
                pyexec_mode_kind = PYEXEC_MODE_RAW_REPL;
                return 0;
            }
            if (r == CHAR_CTRL_B) {
                write_str("\r\n");
                banner_again = true;
                continue;
            }
            if (r == CHAR_CTRL_C) {
                write_str("\r\n");
                continue;
            }
            if (r == CHAR_CTRL_D) {
                write_str("\r\n");
                vstr_clear(&line);
                return PYEXEC_FORCED_EXIT;
            }
            int result;
            if (r == CHAR_CTRL_E) {
                result = paste_mode(&line);
            } else {
                if (line.len == 0 || !read_continuation(&line)) {
                    continue;
                }
                result = parse_compile_execute(&line, VT_PARSE_SINGLE_INPUT, FRIENDLY_FLAGS, nullptr);
            }
            if (result & EXIT_FLAGS) {
                vstr_clear(&line);
                return result;
            }
        }
    }
}

int pyexec_raw_repl() {
    vstr_t line;
    vstr_init(&line, 32);
    for (;;) {
        write_str("raw REPL; CTRL-B to exit\r\n");
        bool banner_again = false;
        while (!banner_again) {
            vstr_reset(&line);
            write_str(">");
            int c;
            for (;;) {
                c = read_byte_guarded(false);
                if (c == READ_FAILED) {
                    continue;  // nothing to show in the host's protocol
                }
                if (c == CHAR_CTRL_A || c == CHAR_CTRL_B || c == CHAR_CTRL_D) {
                    break;
                }
                if (c == CHAR_CTRL_C) {
                    vstr_reset(&line);
                } else if (void *error = append_byte(&line, c)) {
                    // Too long for the heap: answered as a run that failed at once.
                    c = discard_until_end();
                    if (c == CHAR_CTRL_D) {
                        write_str("OK\x04");
                        vt_obj_print_exception(&vt_plat_print, VT_OBJ_FROM_PTR(error));
                        write_str("\x04>");
                    }
                }
            }
            int result = 0;
            if (c == CHAR_CTRL_A) {
                if (line.len == 2 && line.buf[0] == CHAR_CTRL_E) {
                    if (line.buf[1] == 'A') {
                        result = raw_paste();
                    } else {
                        write_bytes("R\x00", 2);  // raw paste refused
                    }
                } else {
                    banner_again = true;
                }
            } else if (c == CHAR_CTRL_B) {
                write_str("\r\n");
                vstr_clear(&line);
                pyexec_mode_kind = PYEXEC_MODE_FRIENDLY_REPL;
                return 0;
            } else {
                write_str("OK");
                if (line.len == 0) {
                    write_str("\r\n");
                    vstr_clear(&line);
                    return PYEXEC_FORCED_EXIT;
                }
                result = parse_compile_execute(&line, VT_PARSE_FILE_INPUT, RAW_FLAGS, nullptr);
            }
            if (result & EXIT_FLAGS) {
                vstr_clear(&line);
                return result;
            }
        }
    }
}
