// The program execution entry: source text (or precompiled code) in, output and a
// result code out.
#pragma once

#include "py/obj.h"

// Result codes of one execution.
enum : int {
    PYEXEC_NORMAL = 0,
    PYEXEC_EXCEPTION = 1,
    PYEXEC_KEYBOARD_INTERRUPT = 130,
    PYEXEC_FORCED_EXIT = 0x100,  // plus the exit status
    PYEXEC_RELOAD = 0x800,
};

// Execution flags.
enum : int {
    EXEC_FLAG_PRINT_EOF = 0x01,        // 0x04 after the output and after the error output
    EXEC_FLAG_ALLOW_DEBUGGING = 0x02,  // carried by the REPL, no effect here
    EXEC_FLAG_IS_REPL = 0x04,          // expression statements print their value
    EXEC_FLAG_SOURCE_IS_VSTR = 0x10,   // source: a vstr_t * (bytes and length)
    EXEC_FLAG_SOURCE_IS_FILENAME = 0x20,  // source: a NUL-terminated file name
    EXEC_FLAG_SOURCE_IS_READER = 0x40,    // source: a vt_reader_t *
    EXEC_FLAG_NO_INTERRUPT = 0x80,        // do not arm ctrl-C
};

// How the last execution ended. exception_filename is always NUL-terminated.
struct pyexec_result_t {
    int return_code;
    vt_obj_t exception;
    int exception_line;
    char exception_filename[33];
};
extern pyexec_result_t _exec_result;

// input_kind: VT_PARSE_SINGLE_INPUT or VT_PARSE_FILE_INPUT. A file name ending in
// ".vty" is loaded as precompiled code. result may be null. Never raises.
int parse_compile_execute(const void *source, int input_kind, int exec_flags, pyexec_result_t *result);
int pyexec_file(const char *filename, pyexec_result_t *result);

// The keyboard-interrupt character the console's receive paths compare with (-1: none).
extern volatile int vt_interrupt_char;
void vt_hal_set_interrupt_char(int c);

// ---- The REPLs (shared/runtime/pyexec_repl.cpp) ----
enum pyexec_mode_kind_t : int {
    PYEXEC_MODE_FRIENDLY_REPL = 0,
    PYEXEC_MODE_RAW_REPL = 1,
};
// Survives soft reboots.
extern pyexec_mode_kind_t pyexec_mode_kind;

// One line: the maker and product, version, build date, board and chip.
extern const char pyexec_version_banner[];

// The interactive prompt and the host tools' raw REPL. Each returns 0 (switch to the
// other REPL), PYEXEC_FORCED_EXIT for a soft reboot, or the result of an executed
// statement that has the forced-exit or the reload flag. Neither raises.
int pyexec_friendly_repl();
int pyexec_raw_repl();

// The raw-paste reader: the host may send window_max bytes past the last grant.
struct vt_reader_stdin_t {
    bool eof;
    uint16_t window_max;
    uint16_t window_remain;
};
