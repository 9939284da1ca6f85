// Digits of an integer object for the printing layer (py/vtprint.cpp).
#pragma once

#include "py/obj.h"

// Format self_in (a big-integer object) in base 2..36 with digits from base_char
// ('a' or 'A'), the prefix (may be "" or null) after the sign, and the grouping
// character comma (0 for none) after every 3 digits in base 10, every 4 otherwise.
// The text is "[-]prefix digits", NUL-terminated, written somewhere inside *buf;
// when *buf_size is too small the formatter allocates a larger buffer with
// m_malloc_without_collect and stores it in *buf / *buf_size (the caller frees it
// when it differs from its own). Returns the offset of the text within *buf and
// stores its length (without the NUL) in *fmt_size. May allocate, may raise.
size_t vt_obj_int_formatted(char **buf, size_t *buf_size, size_t *fmt_size, vt_obj_t self_in, int base,
                            const char *prefix, char base_char, char comma);

// The same for a machine integer (used for small integers).
size_t vt_obj_int_formatted_small(char **buf, size_t *buf_size, size_t *fmt_size, vt_int_t value, int base,
                                  const char *prefix, char base_char, char comma);
