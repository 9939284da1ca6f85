// The lexer: Python source text to a stream of tokens, one current token at a time.
#pragma once

#include "py/reader.h"

// Token kinds. The numbers are fixed: keywords are 14 + their index in the keyword
// table; comparisons (52-57), binary operators (58-70) and augmented assignments
// (71-83) map onto the binary operations by a fixed offset each.
enum vt_token_kind_t : uint8_t {
    VT_TOKEN_END,                 // 0
    VT_TOKEN_INVALID,
    VT_TOKEN_DEDENT_MISMATCH,
    VT_TOKEN_LONELY_STRING_OPEN,
    VT_TOKEN_MALFORMED_FSTRING,
    VT_TOKEN_NEWLINE,             // 5
    VT_TOKEN_INDENT,
    VT_TOKEN_DEDENT,
    VT_TOKEN_NAME,
    VT_TOKEN_INTEGER,
    VT_TOKEN_FLOAT_OR_IMAG,       // 10
    VT_TOKEN_STRING,
    VT_TOKEN_BYTES,
    VT_TOKEN_ELLIPSIS,

    VT_TOKEN_KW_FALSE,            // 14
    VT_TOKEN_KW_NONE,
    VT_TOKEN_KW_TRUE,
    VT_TOKEN_KW___DEBUG__,
    VT_TOKEN_KW_AND,
    VT_TOKEN_KW_AS,
    VT_TOKEN_KW_ASSERT,
    VT_TOKEN_KW_ASYNC,
    VT_TOKEN_KW_AWAIT,
    VT_TOKEN_KW_BREAK,
    VT_TOKEN_KW_CLASS,
    VT_TOKEN_KW_CONTINUE,
    VT_TOKEN_KW_DEF,
    VT_TOKEN_KW_DEL,
    VT_TOKEN_KW_ELIF,
    VT_TOKEN_KW_ELSE,
    VT_TOKEN_KW_EXCEPT,
    VT_TOKEN_KW_FINALLY,
    VT_TOKEN_KW_FOR,
    VT_TOKEN_KW_FROM,
    VT_TOKEN_KW_GLOBAL,
    VT_TOKEN_KW_IF,
    VT_TOKEN_KW_IMPORT,
    VT_TOKEN_KW_IN,
    VT_TOKEN_KW_IS,
    VT_TOKEN_KW_LAMBDA,
    VT_TOKEN_KW_NONLOCAL,
    VT_TOKEN_KW_NOT,
    VT_TOKEN_KW_OR,
    VT_TOKEN_KW_PASS,
    VT_TOKEN_KW_RAISE,
    VT_TOKEN_KW_RETURN,
    VT_TOKEN_KW_TRY,
    VT_TOKEN_KW_WHILE,
    VT_TOKEN_KW_WITH,
    VT_TOKEN_KW_YIELD,            // 49

    VT_TOKEN_OP_ASSIGN,           // 50 :=
    VT_TOKEN_OP_TILDE,
    VT_TOKEN_OP_LESS,             // 52
    VT_TOKEN_OP_MORE,
    VT_TOKEN_OP_DBL_EQUAL,
    VT_TOKEN_OP_LESS_EQUAL,
    VT_TOKEN_OP_MORE_EQUAL,
    VT_TOKEN_OP_NOT_EQUAL,        // 57
    VT_TOKEN_OP_PIPE,             // 58
    VT_TOKEN_OP_CARET,
    VT_TOKEN_OP_AMPERSAND,
    VT_TOKEN_OP_DBL_LESS,
    VT_TOKEN_OP_DBL_MORE,
    VT_TOKEN_OP_PLUS,
    VT_TOKEN_OP_MINUS,
    VT_TOKEN_OP_STAR,
    VT_TOKEN_OP_AT,
    VT_TOKEN_OP_DBL_SLASH,
    VT_TOKEN_OP_SLASH,
    VT_TOKEN_OP_PERCENT,
    VT_TOKEN_OP_DBL_STAR,         // 70
    VT_TOKEN_DEL_PIPE_EQUAL,      // 71
    VT_TOKEN_DEL_CARET_EQUAL,
    VT_TOKEN_DEL_AMPERSAND_EQUAL,
    VT_TOKEN_DEL_DBL_LESS_EQUAL,
    VT_TOKEN_DEL_DBL_MORE_EQUAL,
    VT_TOKEN_DEL_PLUS_EQUAL,
    VT_TOKEN_DEL_MINUS_EQUAL,
    VT_TOKEN_DEL_STAR_EQUAL,
    VT_TOKEN_DEL_AT_EQUAL,
    VT_TOKEN_DEL_DBL_SLASH_EQUAL,
    VT_TOKEN_DEL_SLASH_EQUAL,
    VT_TOKEN_DEL_PERCENT_EQUAL,
    VT_TOKEN_DEL_DBL_STAR_EQUAL,  // 83
    VT_TOKEN_DEL_PAREN_OPEN,      // 84
    VT_TOKEN_DEL_PAREN_CLOSE,
    VT_TOKEN_DEL_BRACKET_OPEN,
    VT_TOKEN_DEL_BRACKET_CLOSE,
    VT_TOKEN_DEL_BRACE_OPEN,
    VT_TOKEN_DEL_BRACE_CLOSE,
    VT_TOKEN_DEL_COMMA,           // 90
    VT_TOKEN_DEL_COLON,
    VT_TOKEN_DEL_PERIOD,
    VT_TOKEN_DEL_SEMICOLON,
    VT_TOKEN_DEL_EQUAL,
    VT_TOKEN_DEL_MINUS_MORE,      // 95 ->

    VT_TOKEN_NUMBER_OF,           // 96, a count
};
static_assert(VT_TOKEN_KW_FALSE == 14 && VT_TOKEN_KW_YIELD == 49 && VT_TOKEN_OP_ASSIGN == 50);
static_assert(VT_TOKEN_OP_LESS == 52 && VT_TOKEN_OP_PIPE == 58 && VT_TOKEN_DEL_PIPE_EQUAL == 71);
static_assert(VT_TOKEN_DEL_PAREN_OPEN == 84 && VT_TOKEN_DEL_MINUS_MORE == 95 && VT_TOKEN_NUMBER_OF == 96);

// The lexer, one heap block per source.
struct vt_lexer_t {
    qstr source_name;
    vt_reader_t reader;

    unichar chr0, chr1, chr2;  // look-ahead window; chr0 is the current character
    unichar chr0_saved, chr1_saved, chr2_saved;

    size_t line;    // position of chr0, from 1
    size_t column;  // from 1

    vt_int_t emit_dent;             // INDENT (> 0) or DEDENT (< 0) tokens still to deliver
    vt_int_t nested_bracket_level;  // newlines are ignored while not 0

    size_t alloc_indent_level;
    size_t num_indent_level;
    uint16_t *indent_level;

    size_t tok_line;
    size_t tok_column;
    vt_token_kind_t tok_kind;
    vstr_t vstr;  // the current token's text

    vstr_t fstring_args;      // ".format(...)" text of the current f-string token
    size_t fstring_args_idx;  // read position while that text is injected; 0 otherwise
};

// All may raise (MemoryError; OSError for files; NotImplementedError for \N escapes).
vt_lexer_t *vt_lexer_new(qstr src_name, vt_reader_t reader);
vt_lexer_t *vt_lexer_new_from_str_len(qstr src_name, const char *str, size_t len, size_t free_len);
vt_lexer_t *vt_lexer_new_from_file(qstr filename);
void vt_lexer_to_next(vt_lexer_t *lex);
void vt_lexer_free(vt_lexer_t *lex);  // accepts null; never raises

// Debug: the name of a token kind ("NAME", "OP_PLUS", ...).
const char *vt_token_kind_name(vt_token_kind_t kind);
