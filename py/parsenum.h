// Number text to objects, shared by the parser and the int constructor.
#pragma once

#include "py/obj.h"

struct vt_lexer_t;

// Parse an integer in base 2..36, or 0 for the base from the prefix (0x, 0o, 0b;
// decimal otherwise, without leading zeros). Leading and trailing white space, a
// sign and '_' between digits are accepted. Bad text raises ValueError
// "invalid syntax for integer with base %d"; the lexer is not used here: the
// parser turns the ValueError into its SyntaxError. May allocate (big integers).
vt_obj_t vt_parse_num_integer(const char *str, size_t len, int base, vt_lexer_t *lex = nullptr);

// Skip a base prefix: returns the characters skipped and updates *base (0 becomes
// 10, or 1 for a leading zero so that only zeros may follow).
size_t vt_parse_num_base(const char *str, size_t len, int *base);
