// Decimal number text to float or complex objects: the parser's FLOAT_OR_IMAG
// literals and the float()/complex() constructors of strings.
#pragma once

#include "py/lexer.h"
#include "py/obj.h"

// Parses `len` bytes: white space, a sign, `inf`/`infinity`/`nan` or a decimal
// number (digits, `.`, exponent; a `_` between two digits), optionally `j` (with allow_imag),
// white space. Returns a float, or a complex with force_complex or an imaginary part;
// with force_complex a real part may be followed by a signed imaginary one (`1+2j`).
// Raises ValueError "invalid syntax for number"; when `lex` is given (from the parser)
// a SyntaxError with the same text at the current token's line instead. May allocate.
vt_obj_t vt_parse_num_decimal(const char *str, size_t len, bool allow_imag, bool force_complex, vt_lexer_t *lex);
// The same, returning VT_OBJ_NULL for bad text. May allocate.
vt_obj_t vt_parse_num_decimal_maybe(const char *str, size_t len, bool allow_imag, bool force_complex);

// The decimal-text core: parses [str, top) from *pstr without sign or white space.
// Returns false when no number is there; on success advances *pstr past it.
bool vt_parse_float_internal(const char **pstr, const char *top, vt_float_t *value);

// Raises the error of a failed number conversion: the ValueError `msg` (a message
// text with one %d argument or none), turned into a SyntaxError at the lexer's
// current token when `lex` is not null.
VT_NORETURN void vt_parse_num_raise(vt_lexer_t *lex, const compressed_string_t *msg, vt_int_t arg);
