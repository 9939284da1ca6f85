// The console's line editor: cursor keys and their escape sequences, UTF-8 editing,
// an 8-entry history, auto-indentation of continuation lines and tab completion.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/misc.h"

// Results of a finished line besides 0 (Enter): the control key that ended it.
enum : int {
    CHAR_CTRL_A = 1,
    CHAR_CTRL_B = 2,
    CHAR_CTRL_C = 3,
    CHAR_CTRL_D = 4,
    CHAR_CTRL_E = 5,
};

// Escape decoder states.
enum : int {
    ESEQ_NONE = 0,
    ESEQ_ESC = 1,
    ESEQ_ESC_BRACKET = 2,
    ESEQ_ESC_BRACKET_DIGIT = 3,
    ESEQ_ESC_O = 4,
};

// auto_indent_state bits.
enum : uint8_t {
    AUTO_INDENT_ENABLED = 0x01,
    AUTO_INDENT_JUST_ADDED = 0x02,
};

struct readline_t {
    vstr_t *line;           // may already hold earlier lines of the same statement
    size_t orig_line_len;   // the editable text is what follows
    int escape_seq;
    int hist_cur;           // -1: the line being typed
    size_t cursor_pos;      // byte offset in line
    uint8_t utf8_cont_chars;
    char escape_seq_buf[1];
    uint8_t auto_indent_state;
    const char *prompt;
};
extern readline_t rl;

// Clear the history (at every interpreter start).
void readline_init0();
// Read one line into `line` from the console: 0 for Enter, or a CHAR_CTRL_* code.
// May raise a pending exception while it waits.
int readline(vstr_t *line, const char *prompt);
// The same, byte by byte: readline_process_char returns -1 while editing goes on.
void readline_init(vstr_t *line, const char *prompt);
int readline_process_char(int c);
// A copy of text becomes entry 0 (unless empty or equal to entry 0, or the heap is full).
void readline_push_history(const char *text);

// input()'s line (an empty prompt; the text goes into the history): false for ctrl-D
// on an empty line; ctrl-C raises KeyboardInterrupt. The console's
// vt_console_input_line once it has input.
bool readline_input_line(vstr_t *line);
