// The line editor. Offsets are bytes; terminal movements count characters (UTF-8
// lead and single bytes), so a multi-byte character moves the cursor one place.
#include "shared/readline/readline.h"

#include <cstring>

#include "py/runtime.h"
#include "py/vtprint.h"
#include "py/vtstate.h"
#include "shared/runtime/repl.h"
#include "supervisor/shared/serial.h"

// Edits one console line, keeping the text buffer and the terminal's picture of it in step. The
// global rl holds the state of the line being edited, so there is one such line at a time.
// readline_init binds the buffer and the prompt and must come first; then each byte goes through
// readline_process_char to plain_byte or, inside an escape sequence, to escape_byte. Edits change
// the buffer and repaint from the cursor with redraw_from_cursor, which relies on the terminal
// cursor standing at rl.cursor_pos. Enter stores the text in the history and returns 0.
readline_t rl;

namespace {

constexpr int HIST_SIZE = VT_READLINE_HIST_SIZE;

// The top two bits of a continuation byte are 10: 0xA9 & 0xC0 is 0x80, while ASCII and lead bytes
// give another value.
bool is_continuation(char c) { return (static_cast<uint8_t>(c) & 0xC0) == 0x80; }

// Skips continuation bytes, so the three bytes 61 C3 A9 count as 2 characters.
size_t count_chars(const char *p, size_t n) {
    size_t chars = 0;
    for (size_t i = 0; i < n; i++) {
        chars += !is_continuation(p[i]);
    }
    return chars;
}

// Continuation bytes a lead byte announces.
int utf8_expected_cont(uint8_t lead) {
    if (lead >= 0xC0 && lead <= 0xDF) {
        return 1;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 2;
    }
    if (lead >= 0xF0 && lead <= 0xF7) {
        return 3;
    }
    return 0;
}

char *buf() { return rl.line->buf; }
size_t len() { return rl.line->len; }

void write(const char *s, size_t n) {
    if (n > 0) {
        vt_hal_stdout_tx_strn(s, n);
    }
}

// Expects the terminal cursor at offset `to`, and from <= to, as the unsigned difference would
// wrap otherwise. The text between must still be in the buffer, so cuts come after this call.
void move_back_chars(size_t from, size_t to) {
    size_t n = count_chars(buf() + from, to - from);
    if (n > 0) {
        vt_hal_move_cursor_back(static_cast<unsigned int>(n));
    }
}

// Long lines grow by doubling, not byte by byte.
void make_room(size_t n) {
    // Asking for at least the current length doubles the line: a full 40-byte buffer requests 40
    // more even for one byte.
    if (rl.line->len + n > rl.line->alloc) {
        vstr_ensure_extra(rl.line, rl.line->len > n ? rl.line->len : n);
    }
}

// Rewrite the line from the cursor, leave the terminal cursor `step` bytes further on;
// `fewer`: the line has fewer characters than before this byte was processed.
void redraw_from_cursor(size_t step, bool fewer = false) {
    // The shorter text would leave old characters standing at its right end, so the rest of the
    // terminal line is erased before writing.
    if (fewer) {
        vt_hal_stdout_tx_str("\x1b[K");
    }
    write(buf() + rl.cursor_pos, len() - rl.cursor_pos);
    size_t target = rl.cursor_pos + step;
    // Inserting b into "ac" after the a writes "bc"; target is 2, and the cursor goes back one
    // character to stand before c.
    move_back_chars(target, len());
    rl.cursor_pos = target;
}

void insert_bytes(const char *s, size_t n) {
    make_room(n);
    for (size_t i = 0; i < n; i++) {
        vstr_ins_byte(rl.line, rl.cursor_pos + i, static_cast<byte>(s[i]));
    }
    redraw_from_cursor(n);
}

// A multi-byte character arrives one byte per call. rl.cursor_pos stays on the lead byte and
// nothing is drawn until the last byte is in, so the terminal gets the character whole. For C3 A9,
// the first call stores C3 and stops, having 0 of 1 continuation bytes; the second raises the
// count to 1, stores A9 at cursor_pos + 1 and redraws with a step of 2.
void insert_byte(int c) {
    uint8_t b = static_cast<uint8_t>(c);
    // A continuation byte belongs to the incomplete character whose lead is at the
    // cursor; one without such a lead is taken as a character of its own.
    if (is_continuation(static_cast<char>(b)) && rl.cursor_pos < len() &&
        utf8_expected_cont(static_cast<uint8_t>(buf()[rl.cursor_pos])) > rl.utf8_cont_chars &&
        rl.cursor_pos + rl.utf8_cont_chars + 1 <= len()) {
        rl.utf8_cont_chars++;
    } else {
        rl.utf8_cont_chars = 0;
    }
    make_room(1);
    vstr_ins_byte(rl.line, rl.cursor_pos + rl.utf8_cont_chars, b);
    int expected = utf8_expected_cont(static_cast<uint8_t>(buf()[rl.cursor_pos]));
    if (is_continuation(buf()[rl.cursor_pos])) {
        expected = 0;
    }
    if (rl.utf8_cont_chars == expected) {
        redraw_from_cursor(static_cast<size_t>(expected) + 1);
        rl.utf8_cont_chars = 0;
    }
}

void backspace() {
    if (rl.cursor_pos <= rl.orig_line_len) {
        return;
    }
    size_t typed = rl.cursor_pos - rl.orig_line_len;
    bool all_spaces = true;
    for (size_t i = rl.orig_line_len; i < rl.cursor_pos; i++) {
        if (buf()[i] != ' ') {
            all_spaces = false;
            break;
        }
    }
    size_t start;
    // With nothing but spaces before the cursor, one key takes back an indent of four: six spaces
    // leave two. Three spaces, being fewer than four, lose just one.
    if (all_spaces && typed >= 4) {
        start = rl.cursor_pos - 4;
    } else {
        start = rl.cursor_pos - 1;
        // Walks back to the lead byte: with C3 A9 before the cursor, start moves from A9 to C3 and
        // both bytes are cut.
        while (start > rl.orig_line_len && is_continuation(buf()[start])) {
            start--;
        }
    }
    size_t removed = count_chars(buf() + start, rl.cursor_pos - start);
    // Has to precede the cut, because it counts the characters still in the buffer.
    move_back_chars(start, rl.cursor_pos);
    vstr_cut_out_bytes(rl.line, start, rl.cursor_pos - start);
    rl.cursor_pos = start;
    redraw_from_cursor(0, removed > 0);
}

// Takes the byte at the cursor and the continuation bytes behind it. The cursor offset stays the
// same, hence the redraw step of 0.
void delete_at_cursor() {
    if (rl.cursor_pos >= len()) {
        return;
    }
    size_t end = rl.cursor_pos + 1;
    while (end < len() && is_continuation(buf()[end])) {
        end++;
    }
    size_t removed = count_chars(buf() + rl.cursor_pos, end - rl.cursor_pos);
    vstr_cut_out_bytes(rl.line, rl.cursor_pos, end - rl.cursor_pos);
    redraw_from_cursor(0, removed > 0);
}

// Stops at orig_line_len, so earlier lines of the same statement stay out of reach.
void home() {
    move_back_chars(rl.orig_line_len, rl.cursor_pos);
    rl.cursor_pos = rl.orig_line_len;
}

// Writing the rest of the text again is what carries the terminal cursor to the end.
void end() {
    write(buf() + rl.cursor_pos, len() - rl.cursor_pos);
    rl.cursor_pos = len();
}

void cursor_right() {
    if (rl.cursor_pos < len()) {
        write(buf() + rl.cursor_pos, 1);
        rl.cursor_pos++;
    }
}

void cursor_left() {
    if (rl.cursor_pos > rl.orig_line_len) {
        vt_hal_move_cursor_back(1);
        rl.cursor_pos--;
    }
}

// Replace the typed text with a history entry (or nothing).
void show_history(const char *text) {
    // The old text must still be in the buffer here: home and the count below both read it, and
    // the count decides whether leftovers need erasing.
    home();
    size_t old_chars = count_chars(buf() + rl.orig_line_len, len() - rl.orig_line_len);
    vstr_cut_tail_bytes(rl.line, len() - rl.orig_line_len);
    size_t n = std::strlen(text);
    vstr_add_strn(rl.line, text, n);
    redraw_from_cursor(n, count_chars(text, n) < old_chars);
}

// Entries fill from 0 without gaps, so a null entry means nothing older exists and the key is
// ignored.
void history_older() {
    if (rl.hist_cur < HIST_SIZE - 1 && VT_STATE_VM(readline_hist)[rl.hist_cur + 1] != nullptr) {
        rl.hist_cur++;
        show_history(VT_STATE_VM(readline_hist)[rl.hist_cur]);
    }
}

// Stepping down from entry 0 gives hist_cur -1 and an empty line; text typed before browsing is
// not kept.
void history_newer() {
    if (rl.hist_cur >= 0) {
        rl.hist_cur--;
        show_history(rl.hist_cur >= 0 ? VT_STATE_VM(readline_hist)[rl.hist_cur] : "");
    }
}

void tab() {
    // After white space a tab means indentation. The line feed of an earlier line counts as white
    // space too, so a tab at the start of a continuation line indents.
    if (len() > 0 && rl.cursor_pos > 0 && unichar_isspace(static_cast<uint8_t>(buf()[rl.cursor_pos - 1]))) {
        insert_bytes("    ", 4);
        return;
    }
    const char *completion;
    // Offers only the editable text before the cursor. A positive result is the number of bytes to
    // insert; zero leaves the line alone.
    int n = vt_repl_autocomplete(buf() + rl.orig_line_len, rl.cursor_pos - rl.orig_line_len, &vt_plat_print,
                                 &completion);
    if (n < 0) {
        // The candidates were listed: show the line again.
        vt_hal_stdout_tx_str(rl.prompt);
        write(buf() + rl.orig_line_len, rl.cursor_pos - rl.orig_line_len);
        redraw_from_cursor(0);
    } else if (n > 0) {
        insert_bytes(completion, static_cast<size_t>(n));
    }
}

void clear_screen() {
    // Prompt and text up to the cursor are written again so that the terminal cursor is back at
    // rl.cursor_pos, where the redraw has to start.
    vt_hal_stdout_tx_str("\x1b[;H\x1b[2J");
    vt_hal_stdout_tx_str(rl.prompt);
    write(buf() + rl.orig_line_len, rl.cursor_pos - rl.orig_line_len);
    redraw_from_cursor(0);
}

// A byte in the plain state; returns a result when it ends the line.
int plain_byte(int c) {
    // Decides what ctrl-A, B, D and E do: on an empty line they end it, otherwise A and E move the
    // cursor and B and D are ignored. Earlier lines of the statement do not count here, but
    // automatic indentation does.
    bool empty = len() == rl.orig_line_len;
    switch (c) {
        case CHAR_CTRL_A:
            if (empty) {
                return CHAR_CTRL_A;
            }
            home();
            return -1;
        case CHAR_CTRL_B:
        case CHAR_CTRL_D:
            return empty ? c : -1;
        case CHAR_CTRL_C:
            return CHAR_CTRL_C;
        case CHAR_CTRL_E:
            if (empty) {
                return CHAR_CTRL_E;
            }
            end();
            return -1;
        case 0x08:
        case 0x7F:
            backspace();
            return -1;
        case 0x09:
            tab();
            return -1;
        case 0x0C:
            clear_screen();
            return -1;
        case 0x0D: {
            vt_hal_stdout_tx_str("\r\n");
            // The typed text as a C string for the history, without keeping the NUL.
            size_t n = len();
            vstr_null_terminated_str(rl.line);
            readline_push_history(buf() + rl.orig_line_len);
            rl.line->len = n;
            return 0;
        }
        case 0x1B:
            rl.escape_seq = ESEQ_ESC;
            return -1;
        default:
            // Other control bytes, line feed among them, are dropped, so CR LF ends a line once.
            // Bytes from 0x80 up pass as parts of UTF-8 characters.
            if (c >= 0x20) {
                insert_byte(c);
            }
            return -1;
    }
}

// Each call takes one byte of the sequence. For ESC [ 3 ~ the digit is kept in escape_seq_buf and
// the tilde then runs delete_at_cursor; ESC [ A is complete at its letter. A byte that fits no
// sequence is dropped and the plain state returns.
void escape_byte(int c) {
    switch (rl.escape_seq) {
        case ESEQ_ESC:
            rl.escape_seq = c == '[' ? ESEQ_ESC_BRACKET : c == 'O' ? ESEQ_ESC_O : ESEQ_NONE;
            return;
        case ESEQ_ESC_BRACKET:
            if (c >= '0' && c <= '9') {
                rl.escape_seq_buf[0] = static_cast<char>(c);
                rl.escape_seq = ESEQ_ESC_BRACKET_DIGIT;
                return;
            }
            rl.escape_seq = ESEQ_NONE;
            switch (c) {
                case 'A': history_older(); break;
                case 'B': history_newer(); break;
                case 'C': cursor_right(); break;
                case 'D': cursor_left(); break;
                case 'F': end(); break;
                case 'H': home(); break;
                default: break;
            }
            return;
        case ESEQ_ESC_BRACKET_DIGIT:
            rl.escape_seq = ESEQ_NONE;
            if (c == '~') {
                switch (rl.escape_seq_buf[0]) {
                    case '1':
                    case '7': home(); break;
                    case '3': delete_at_cursor(); break;
                    case '4':
                    case '8': end(); break;
                    default: break;
                }
            }
            return;
        case ESEQ_ESC_O:
            rl.escape_seq = ESEQ_NONE;
            if (c == 'F') {
                end();
            } else if (c == 'H') {
                home();
            }
            return;
        default:
            rl.escape_seq = ESEQ_NONE;
            return;
    }
}

// Four spaces per level of the previous line, one more after a colon.
void auto_indent() {
    // Two bytes are the minimum because the byte before the final line feed is read below to look
    // for a colon.
    if (!(rl.auto_indent_state & AUTO_INDENT_ENABLED) || len() < 2 || buf()[len() - 1] != '\n') {
        return;
    }
    size_t prev_end = len() - 1;  // the final line feed
    size_t prev_start = prev_end;
    while (prev_start > 0 && buf()[prev_start - 1] != '\n') {
        prev_start--;
    }
    size_t spaces = 0;
    while (prev_start + spaces < prev_end && buf()[prev_start + spaces] == ' ') {
        spaces++;
    }
    // With prev_start above 0 there is an earlier line, and prev_start - 1 is the offset of its
    // line feed.
    if (prev_start + spaces == prev_end && prev_start > 0) {
        // A blank line: two blank lines in a row end the indentation.
        size_t before_end = prev_start - 1;
        size_t before_start = before_end;
        while (before_start > 0 && buf()[before_start - 1] != '\n') {
            before_start--;
        }
        bool blank = true;
        for (size_t i = before_start; i < before_end; i++) {
            if (buf()[i] != ' ') {
                blank = false;
                break;
            }
        }
        if (blank) {
            return;
        }
    }
    // For "if x:\n" prev_end is 5, spaces is 0 and buf()[4] is the colon, which gives one level.
    // Six leading spaces without a colon also give one, as the division drops the rest.
    size_t levels = spaces / 4 + (buf()[prev_end - 1] == ':' ? 1 : 0);
    // Appending without a redraw works because readline_init has just put the cursor at the end of
    // the line.
    for (size_t i = 0; i < levels; i++) {
        vstr_add_strn(rl.line, "    ", 4);
        vt_hal_stdout_tx_strn("    ", 4);
        rl.cursor_pos += 4;
        rl.auto_indent_state |= AUTO_INDENT_JUST_ADDED;
    }
}

}  // namespace

// Null marks an unused slot, which history_older and readline_push_history test, so this must run
// before the first line is read.
void readline_init0() {
    for (int i = 0; i < HIST_SIZE; i++) {
        VT_STATE_VM(readline_hist)[i] = nullptr;
    }
}

void readline_push_history(const char *text) {
    if (text[0] == '\0') {
        return;
    }
    const char **hist = VT_STATE_VM(readline_hist);
    if (hist[0] != nullptr && std::strcmp(hist[0], text) == 0) {
        return;
    }
    size_t n = std::strlen(text) + 1;
    char *copy = static_cast<char *>(m_malloc_maybe_without_collect(n));
    if (copy == nullptr) {
        return;
    }
    std::memcpy(copy, text, n);
    // Goes from the oldest slot down so that no entry is overwritten before it has moved; the
    // oldest falls out.
    for (int i = HIST_SIZE - 1; i > 0; i--) {
        hist[i] = hist[i - 1];
    }
    hist[0] = copy;
}

void readline_init(vstr_t *line, const char *prompt) {
    rl.line = line;
    rl.escape_seq = ESEQ_NONE;
    rl.escape_seq_buf[0] = 0;
    rl.hist_cur = -1;
    rl.utf8_cont_chars = 0;
    // Taken before auto_indent runs, so the spaces it adds are editable and backspace can remove
    // them.
    rl.orig_line_len = line->len;
    rl.cursor_pos = line->len;
    // Only the pointer is kept, and tab and clear_screen print it again, so the prompt must stay
    // valid until the line ends.
    rl.prompt = prompt;
    vt_hal_stdout_tx_str(prompt);
    // A continuation line keeps the earlier state, so auto-indentation that was switched off stays
    // off until a line starts with an empty buffer.
    if (line->len == 0) {
        rl.auto_indent_state = AUTO_INDENT_ENABLED;
    }
    auto_indent();
}

int readline_process_char(int c) {
    if (rl.auto_indent_state & AUTO_INDENT_JUST_ADDED) {
        // The indentation is already there, so the tab is swallowed.
        if (c == '\t') {
            rl.auto_indent_state = 0;
            return -1;
        }
        if (c == ' ') {
            // Pasted indentation replaces the automatic one.
            rl.auto_indent_state = 0;
            // After one automatic level of four spaces, cutting three leaves one, which stands for
            // the space just received.
            vstr_cut_tail_bytes(rl.line, 3);
            rl.cursor_pos -= 3;
            vt_hal_move_cursor_back(3);
            return -1;
        }
    }
    int result = -1;
    if (rl.escape_seq == ESEQ_NONE) {
        result = plain_byte(c);
    } else {
        escape_byte(c);
    }
    if (result < 0) {
        rl.auto_indent_state &= static_cast<uint8_t>(~AUTO_INDENT_JUST_ADDED);
    }
    return result;
}

int readline(vstr_t *line, const char *prompt) {
    readline_init(line, prompt);
    for (;;) {
        int r = readline_process_char(vt_hal_stdin_rx_chr());
        if (r >= 0) {
            return r;
        }
    }
}

bool readline_input_line(vstr_t *line) {
    int r = readline(line, "");
    if (r == CHAR_CTRL_C) {
        // The same exception object in the VM state is raised each time, so the traceback of its
        // last use is cleared first.
        vt_obj_t kbd = VT_OBJ_FROM_PTR(&VT_STATE_VM(vt_kbd_exception));
        vt_obj_exception_clear_traceback(kbd);
        nlr_raise(kbd);
    }
    return r != CHAR_CTRL_D;
}
