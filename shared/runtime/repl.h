// Helpers of the interactive prompt: whether a statement needs more lines, and the
// completion of names.
#pragma once

#include <cstddef>

struct vt_print_t;

// Whether the statement typed so far (NUL-terminated) needs another line.
bool vt_repl_continue_with_input(const char *input);

// Completes the last word of text[0..len): 0 no match; -1 several matches, listed in
// columns through print; else the number of bytes at *completion to insert.
int vt_repl_autocomplete(const char *text, size_t len, const vt_print_t *print, const char **completion);
