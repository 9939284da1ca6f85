// The lexer. Lexical errors are token kinds, not exceptions: the parser reports
// the first token it cannot use.
#include "py/lexer.h"

#include "py/runtime.h"
#include "py/vtstate.h"

namespace {

// Turns source bytes into tokens, one at a time. next_char advances a three-character window,
// normalising newlines and tracking the position; vt_lexer_to_next skips blanks, records where the
// token starts and picks the routine that fills tok_kind and vstr. Indentation is a stack of
// widths whose changes become INDENT or DEDENT tokens counted in emit_dent. An f-string is
// delivered as a plain string, and the .format(...) text collected in fstring_args is then fed
// through the same window, so its expressions are lexed like ordinary source. vt_lexer_new
// delivers the first token itself.
constexpr unichar CHAR_EOF = VT_READER_EOF;

// The keywords, byte-wise sorted; keyword i has token kind VT_TOKEN_KW_FALSE + i.
constexpr const char *tok_kw[] = {
    "False", "None", "True", "__debug__", "and", "as", "assert", "async", "await", "break", "class", "continue",
    "def", "del", "elif", "else", "except", "finally", "for", "from", "global", "if", "import", "in", "is",
    "lambda", "nonlocal", "not", "or", "pass", "raise", "return", "try", "while", "with", "yield",
};
// Catches a keyword added to only one of the table and the enum. It compares counts alone; a
// change in order goes undetected.
static_assert(VT_ARRAY_SIZE(tok_kw) == VT_TOKEN_KW_YIELD - VT_TOKEN_KW_FALSE + 1);

// Operators: a plain character starts a token; "e" x: take x if next and stop;
// "c" x: take x if next and go on, else stop. `!` and `.` are handled apart.
constexpr char tok_enc[] = "()[]{},;~:e=<e=c<e=>e=c>e=*e=c*e=+e=-e=e>&e=|e=/e=c/e=%e=^e=@e==e=!.";

// Token kinds in the order of tok_enc, where a plain character and an "e" or "c" continuation each
// count as one entry. For example `<` is entry 11, `<=` 12, `<<` 13 and `<<=` 14.
constexpr uint8_t tok_enc_kind[] = {
    VT_TOKEN_DEL_PAREN_OPEN, VT_TOKEN_DEL_PAREN_CLOSE, VT_TOKEN_DEL_BRACKET_OPEN, VT_TOKEN_DEL_BRACKET_CLOSE,
    VT_TOKEN_DEL_BRACE_OPEN, VT_TOKEN_DEL_BRACE_CLOSE, VT_TOKEN_DEL_COMMA, VT_TOKEN_DEL_SEMICOLON,
    VT_TOKEN_OP_TILDE, VT_TOKEN_DEL_COLON, VT_TOKEN_OP_ASSIGN,
    VT_TOKEN_OP_LESS, VT_TOKEN_OP_LESS_EQUAL, VT_TOKEN_OP_DBL_LESS, VT_TOKEN_DEL_DBL_LESS_EQUAL,
    VT_TOKEN_OP_MORE, VT_TOKEN_OP_MORE_EQUAL, VT_TOKEN_OP_DBL_MORE, VT_TOKEN_DEL_DBL_MORE_EQUAL,
    VT_TOKEN_OP_STAR, VT_TOKEN_DEL_STAR_EQUAL, VT_TOKEN_OP_DBL_STAR, VT_TOKEN_DEL_DBL_STAR_EQUAL,
    VT_TOKEN_OP_PLUS, VT_TOKEN_DEL_PLUS_EQUAL,
    VT_TOKEN_OP_MINUS, VT_TOKEN_DEL_MINUS_EQUAL, VT_TOKEN_DEL_MINUS_MORE,
    VT_TOKEN_OP_AMPERSAND, VT_TOKEN_DEL_AMPERSAND_EQUAL,
    VT_TOKEN_OP_PIPE, VT_TOKEN_DEL_PIPE_EQUAL,
    VT_TOKEN_OP_SLASH, VT_TOKEN_DEL_SLASH_EQUAL, VT_TOKEN_OP_DBL_SLASH, VT_TOKEN_DEL_DBL_SLASH_EQUAL,
    VT_TOKEN_OP_PERCENT, VT_TOKEN_DEL_PERCENT_EQUAL,
    VT_TOKEN_OP_CARET, VT_TOKEN_DEL_CARET_EQUAL,
    VT_TOKEN_OP_AT, VT_TOKEN_DEL_AT_EQUAL,
    VT_TOKEN_DEL_EQUAL, VT_TOKEN_OP_DBL_EQUAL,
};
// The final `!` and `.` of tok_enc have no entry here because lex_operator sets their kinds
// directly.
static_assert(VT_ARRAY_SIZE(tok_enc_kind) == 44);

// ---- Character classes (ASCII only) ----
bool is_end(const vt_lexer_t *lex) { return lex->chr0 == CHAR_EOF; }
bool is_physical_newline(const vt_lexer_t *lex) { return lex->chr0 == '\n'; }
bool is_char(const vt_lexer_t *lex, unichar c) { return lex->chr0 == c; }
bool is_char_or(const vt_lexer_t *lex, unichar c1, unichar c2) { return lex->chr0 == c1 || lex->chr0 == c2; }
bool is_char_following(const vt_lexer_t *lex, unichar c) { return lex->chr1 == c; }
bool is_char_following_or(const vt_lexer_t *lex, unichar c1, unichar c2) {
    return lex->chr1 == c1 || lex->chr1 == c2;
}
bool is_char_following_following_or(const vt_lexer_t *lex, unichar c1, unichar c2) {
    return lex->chr2 == c1 || lex->chr2 == c2;
}
bool is_char_and(const vt_lexer_t *lex, unichar c1, unichar c2) { return lex->chr0 == c1 && lex->chr1 == c2; }
// The range 9 to 13 includes '\n', so code that treats newlines specially must test for them
// first, as skip_whitespace does.
bool ch_is_space(unichar c) { return c == ' ' || (c >= 9 && c <= 13); }
bool ch_is_letter(unichar c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ch_is_digit(unichar c) { return c >= '0' && c <= '9'; }
bool ch_is_hex(unichar c) { return ch_is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Expects a character that passed ch_is_hex. Setting bit 0x20 folds upper case to lower, so 'F'
// (0x46) becomes 'f' (0x66) and gives 5 + 10 = 15.
unichar hex_value(unichar c) { return ch_is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }
// Matches bytes of multi-byte UTF-8 sequences without decoding them. The end marker is ruled out
// so that end of input cannot extend an identifier.
bool ch_is_high(unichar c) { return c >= 0x80 && c != CHAR_EOF; }
bool ch_is_head_of_identifier(unichar c) { return ch_is_letter(c) || c == '_' || ch_is_high(c); }
bool ch_is_tail_of_identifier(unichar c) { return ch_is_head_of_identifier(c) || ch_is_digit(c); }

// The position is updated from the character being left, so that has to happen before the window
// shifts.
void next_char(vt_lexer_t *lex) {
    if (lex->chr0 == '\n') {
        ++lex->line;
        lex->column = 1;
    } else if (lex->chr0 == '\t') {
        // A tab moves to the next column of the form 8n + 1: from column 1, (1 + 7) & ~7 is 8,
        // plus 1 gives 9; column 8 also leads to 9.
        lex->column = ((lex->column + 7) & ~static_cast<size_t>(7)) + 1;
    } else {
        ++lex->column;
    }

    lex->chr0 = lex->chr1;
    lex->chr1 = lex->chr2;

    // The source reader is left untouched while injected text is read; the characters already
    // fetched from it wait in the saved window.
    if (lex->fstring_args_idx != 0) {
        // Injected f-string argument text; a 0 once it is exhausted.
        if (lex->fstring_args_idx < lex->fstring_args.len) {
            lex->chr2 = static_cast<byte>(lex->fstring_args.buf[lex->fstring_args_idx++]);
        } else {
            lex->chr2 = 0;
        }
        // The 0 reaches chr0 only after the last injected character has been consumed. The saved
        // window then resumes after the f-string, and clearing both fields lets a later f-string
        // start afresh.
        if (lex->chr0 == 0) {
            lex->chr0 = lex->chr0_saved;
            lex->chr1 = lex->chr1_saved;
            lex->chr2 = lex->chr2_saved;
            vstr_reset(&lex->fstring_args);
            lex->fstring_args_idx = 0;
        }
        return;
    }

    lex->chr2 = lex->reader.readbyte(lex->reader.data);
    // Normalising in chr1 rather than chr2 leaves the following character available in chr2, so a
    // CR LF pair collapses by reading one more byte.
    if (lex->chr1 == '\r') {
        // CR LF and a lone CR both read as one '\n'.
        lex->chr1 = '\n';
        if (lex->chr2 == '\n') {
            lex->chr2 = lex->reader.readbyte(lex->reader.data);
        }
    }
    // Every input ends with a newline.
    if (lex->chr2 == CHAR_EOF && lex->chr1 != CHAR_EOF && lex->chr1 != '\n') {
        lex->chr2 = '\n';
    }
}

// Widths on the stack strictly increase, because the caller pushes only a width greater than the
// top.
void indent_push(vt_lexer_t *lex, size_t indent) {
    if (lex->num_indent_level >= lex->alloc_indent_level) {
        lex->indent_level = m_renew(uint16_t, lex->indent_level, lex->alloc_indent_level, lex->alloc_indent_level + 8);
        lex->alloc_indent_level += 8;
    }
    lex->indent_level[lex->num_indent_level++] = static_cast<uint16_t>(indent);
}
// Entry 0 is the width 0 and no line is narrower, so the popping loop in vt_lexer_to_next stops
// before the stack is empty.
size_t indent_top(const vt_lexer_t *lex) { return lex->indent_level[lex->num_indent_level - 1]; }
void indent_pop(vt_lexer_t *lex) { --lex->num_indent_level; }

// Returns true when it stopped at a newline (only with stop_at_newline, outside brackets).
bool skip_whitespace(vt_lexer_t *lex, bool stop_at_newline) {
    while (!is_end(lex)) {
        if (is_physical_newline(lex)) {
            // The newline stays in chr0, so the caller can still record where the line ended.
            // Inside brackets it is plain whitespace, which lets an expression span lines.
            if (stop_at_newline && lex->nested_bracket_level == 0) {
                return true;
            }
            next_char(lex);
        } else if (ch_is_space(lex->chr0)) {
            next_char(lex);
        } else if (is_char(lex, '#')) {
            // Stops short of the newline, which the next pass handles like any other line end.
            while (!is_end(lex) && !is_physical_newline(lex)) {
                next_char(lex);
            }
        } else if (is_char_and(lex, '\\', '\n')) {
            next_char(lex);
            next_char(lex);
        } else {
            break;
        }
    }
    return false;
}

// A prefix counts only if a quote follows directly, which separates r'x' from a name such as rb.
// Two-letter prefixes need all three window characters.
bool is_string_or_bytes(const vt_lexer_t *lex) {
    return is_char_or(lex, '\'', '"') ||
           ((lex->chr0 == 'r' || lex->chr0 == 'u' || lex->chr0 == 'b' || lex->chr0 == 'f') &&
            is_char_following_or(lex, '\'', '"')) ||
           ((is_char_and(lex, 'r', 'b') || is_char_and(lex, 'b', 'r') || is_char_and(lex, 'r', 'f') ||
             is_char_and(lex, 'f', 'r')) &&
            is_char_following_following_or(lex, '\'', '"'));
}

// Copies one replacement field's expression into fstring_args (at a `{` that is not `{{`).
void lex_fstring_field(vt_lexer_t *lex) {
    vstr_add_byte(&lex->fstring_args, '(');
    size_t expr_start = lex->fstring_args.len;
    // Counts square brackets and braces, so the colon of a slice or dict display does not end the
    // expression: in d[1:2] it is met at depth 1.
    vt_int_t depth = 0;
    while (!is_end(lex)) {
        unichar c = lex->chr0;
        if (depth == 0) {
            if (c == ':' || c == '}') {
                break;
            }
            // Requiring r or s and then `:` or `}` tells a conversion from the operator !=, which
            // stays part of the expression.
            if (c == '!' && (lex->chr1 == 'r' || lex->chr1 == 's') && (lex->chr2 == ':' || lex->chr2 == '}')) {
                break;
            }
        }
        if (c == '[' || c == '{') {
            ++depth;
        } else if (c == ']' || c == '}') {
            --depth;
        }
        vstr_add_byte(&lex->fstring_args, static_cast<byte>(c));
        next_char(lex);
    }
    size_t expr_len = lex->fstring_args.len - expr_start;
    if (expr_len > 0 && lex->fstring_args.buf[lex->fstring_args.len - 1] == '=') {
        // Self-documenting form: the text, with its `=`, goes into the literal.
        vstr_add_strn(&lex->vstr, lex->fstring_args.buf + expr_start, expr_len);
        // For f"{x=}" the literal receives x= ahead of the field, and the expression loses its `=`
        // so that x alone is evaluated.
        vstr_cut_tail_bytes(&lex->fstring_args, 1);
    }
    vstr_add_strn(&lex->fstring_args, "),", 2);
    vstr_add_byte(&lex->vstr, '{');
}

// One escape after a backslash in a non-raw literal; chr0 is the escaped character.
// Leaves chr0 on the last character of the escape. Returns false for a bad escape.
bool lex_escape(vt_lexer_t *lex, bool is_bytes) {
    unichar c = lex->chr0;
    switch (c) {
        // The missing closing quote makes lex_string mark the token as unterminated, so nothing is
        // reported here.
        case CHAR_EOF:
            return true;
        case '\n':
            return true;  // line continuation inside the literal
        case '\\':
        case '\'':
        case '"':
            break;
        case 'a': c = 0x07; break;
        case 'b': c = 0x08; break;
        case 't': c = 0x09; break;
        case 'n': c = 0x0a; break;
        case 'v': c = 0x0b; break;
        case 'f': c = 0x0c; break;
        case 'r': c = 0x0d; break;
        case 'N':
            vt_raise_NotImplementedError(VT_ERROR_TEXT("unicode name escapes"));
        case 'u':
        case 'U':
            // In bytes the backslash and letter are kept, and the hex digits follow as ordinary
            // text.
            if (is_bytes) {
                vstr_add_byte(&lex->vstr, '\\');
                vstr_add_byte(&lex->vstr, static_cast<byte>(c));
                return true;
            }
            [[fallthrough]];
        case 'x': {
            size_t n = c == 'x' ? 2 : c == 'u' ? 4 : 8;
            c = 0;
            for (size_t i = 0; i < n; ++i) {
                // Checked through chr1 so that a wrong character stays unread: in "\x4" the quote
                // is not swallowed and still closes the literal.
                if (!ch_is_hex(lex->chr1)) {
                    return false;
                }
                next_char(lex);
                c = (c << 4) | hex_value(lex->chr0);
            }
            break;
        }
        default:
            if (c >= '0' && c <= '7') {
                c -= '0';
                // At most three octal digits in all: \101 gives (1 * 8 + 0) * 8 + 1 = 65, and in
                // \1012 the 2 is ordinary text.
                for (int i = 0; i < 2 && lex->chr1 >= '0' && lex->chr1 <= '7'; ++i) {
                    next_char(lex);
                    c = c * 8 + (lex->chr0 - '0');
                }
                // Three digits reach 0x1ff (\777), which does not fit a byte; in a str the value
                // is a code point instead.
                if (is_bytes && c > 0xff) {
                    return false;
                }
            } else {
                // Not an escape: backslash and character are both kept.
                vstr_add_byte(&lex->vstr, '\\');
                vstr_add_byte(&lex->vstr, static_cast<byte>(c));
                return true;
            }
            break;
    }
    // \xe9 is the single byte 0xe9 in a bytes literal but the character U+00E9 in a str, where it
    // has to be encoded.
    if (is_bytes || c < 0x80) {
        vstr_add_byte(&lex->vstr, static_cast<byte>(c));
    } else if (c >= 0x110000) {
        return false;
    } else {
        vstr_add_char(&lex->vstr, c);
    }
    return true;
}

// A token of one or more adjacent literals of the same kind (str or bytes).
void lex_string(vt_lexer_t *lex) {
    vt_token_kind_t lit_kind = VT_TOKEN_STRING;
    bool first = true;
    bool invalid = false;
    bool lonely = false;
    do {
        bool is_raw = false, is_bytes = false, is_fstring = false;
        size_t n_prefix = 0;
        if (!is_char_or(lex, '\'', '"')) {
            // is_string_or_bytes has already accepted the prefix, so it has one or two letters.
            n_prefix = is_char_following_or(lex, '\'', '"') ? 1 : 2;
            for (size_t i = 0; i < n_prefix; ++i) {
                unichar p = i == 0 ? lex->chr0 : lex->chr1;
                is_raw |= p == 'r';
                is_bytes |= p == 'b';
                is_fstring |= p == 'f';
            }
        }
        vt_token_kind_t kind = is_bytes ? VT_TOKEN_BYTES : VT_TOKEN_STRING;
        if (first) {
            lit_kind = kind;
            // Decided before the prefix is consumed, so the window still stands at the start of
            // the other literal for the next call.
            first = false;
        } else if (kind != lit_kind) {
            break;  // the other kind begins the next token
        }
        for (size_t i = 0; i < n_prefix; ++i) {
            next_char(lex);
        }

        unichar quote_char = lex->chr0;
        next_char(lex);
        size_t num_quotes = 1;
        // Two more quotes open a triple-quoted literal. With only one more, as in '', the literal
        // is empty and the loop below closes it at once.
        if (is_char(lex, quote_char) && is_char_following(lex, quote_char)) {
            next_char(lex);
            next_char(lex);
            num_quotes = 3;
        }
        // Adjacent f-strings share one call: f"{a}" f"{b}" collects ".format((a),(b),". An
        // f-string without fields still gets the call, which reduces its doubled braces to single
        // ones.
        if (is_fstring && lex->fstring_args.len == 0) {
            vstr_add_str(&lex->fstring_args, ".format(");
        }

        size_t n_closing = 0;
        while (!is_end(lex) && (num_quotes > 1 || !is_physical_newline(lex)) && n_closing < num_quotes) {
            if (is_char(lex, quote_char)) {
                // Quotes are stored as they are counted, because in a triple-quoted literal they
                // may prove to be content. In '''a'b''' the quote after a raises the count to 1
                // and b resets it to 0, leaving the quote in the text.
                ++n_closing;
                vstr_add_byte(&lex->vstr, static_cast<byte>(quote_char));
            } else {
                n_closing = 0;
                if (is_fstring && is_char(lex, '{')) {
                    if (is_char_following(lex, '{')) {
                        vstr_add_strn(&lex->vstr, "{{", 2);
                        next_char(lex);
                        next_char(lex);
                    } else {
                        next_char(lex);  // the `{`, written after the expression
                        lex_fstring_field(lex);
                    }
                    continue;  // examine the next character afresh
                }
                if (is_char(lex, '\\')) {
                    next_char(lex);
                    // The character after the backslash is consumed along with it, so a raw \"
                    // keeps both characters and its quote does not count as closing.
                    if (is_raw) {
                        vstr_add_byte(&lex->vstr, '\\');
                        if (!is_end(lex)) {
                            vstr_add_byte(&lex->vstr, static_cast<byte>(lex->chr0));
                        }
                    } else if (!lex_escape(lex, is_bytes)) {
                        invalid = true;
                    }
                } else {
                    vstr_add_byte(&lex->vstr, static_cast<byte>(lex->chr0));
                }
            }
            // Also steps over an escaped newline before the loop condition sees it, which lets a
            // single-quoted literal continue on the next line.
            if (!is_end(lex)) {
                next_char(lex);
            }
        }
        if (n_closing < num_quotes) {
            lonely = true;
        }
        // Takes the counted closing quotes back out of the text: 1 or 3 for a complete literal.
        vstr_cut_tail_bytes(&lex->vstr, n_closing);

        // Outside brackets only literals on the same logical line are joined; inside them the
        // search goes on across newlines.
        skip_whitespace(lex, true);
    } while (is_string_or_bytes(lex));

    // A str is always UTF-8: source bytes that are not make the literal invalid.
    if (lit_kind == VT_TOKEN_STRING && !utf8_check(reinterpret_cast<const byte *>(lex->vstr.buf), lex->vstr.len)) {
        invalid = true;
    }
    // A missing closing quote outranks a bad escape or encoding in the reported kind.
    lex->tok_kind = lonely ? VT_TOKEN_LONELY_STRING_OPEN : invalid ? VT_TOKEN_INVALID : lit_kind;
}

// Orders a name against a keyword byte-wise, a prefix sorting before the longer word: i is below
// if, and import_x is above import. lex_name relies on the sign to stop early.
int compare_name(const vstr_t *v, const char *kw) {
    // Most keywords differ from the name in the first byte.
    if (v->len != 0 && static_cast<byte>(v->buf[0]) != static_cast<byte>(kw[0])) {
        return static_cast<byte>(v->buf[0]) < static_cast<byte>(kw[0]) ? -1 : 1;
    }
    size_t n = std::strlen(kw);
    size_t m = v->len < n ? v->len : n;
    int c = std::memcmp(v->buf, kw, m);
    if (c != 0) {
        return c;
    }
    return v->len < n ? -1 : v->len > n ? 1 : 0;
}

void lex_name(vt_lexer_t *lex) {
    lex->tok_kind = VT_TOKEN_NAME;
    bool high = false;
    while (!is_end(lex) && ch_is_tail_of_identifier(lex->chr0)) {
        high |= ch_is_high(lex->chr0);
        vstr_add_byte(&lex->vstr, static_cast<byte>(lex->chr0));
        next_char(lex);
    }
    // Names become str values (globals(), dir(), __name__): only UTF-8 ones are accepted.
    if (high && !utf8_check(reinterpret_cast<const byte *>(lex->vstr.buf), lex->vstr.len)) {
        lex->tok_kind = VT_TOKEN_INVALID;
        return;
    }
    // The name apple compares above False, None, True, __debug__ and "and", then below "as", where
    // the scan ends.
    for (size_t i = 0; i < VT_ARRAY_SIZE(tok_kw); ++i) {
        int cmp = compare_name(&lex->vstr, tok_kw[i]);
        if (cmp == 0) {
            lex->tok_kind = static_cast<vt_token_kind_t>(VT_TOKEN_KW_FALSE + i);
            // __debug__ is delivered as a constant: True at optimisation level 0, False otherwise.
            if (lex->tok_kind == VT_TOKEN_KW___DEBUG__) {
                lex->tok_kind = VT_STATE_VM(vt_optimise_value) == 0 ? VT_TOKEN_KW_TRUE : VT_TOKEN_KW_FALSE;
            }
            break;
        }
        if (cmp < 0) {
            break;  // sorted: no later keyword can match
        }
    }
}

// Gathers the characters of a number without checking them against its base, so 12ab stays one
// token. Called with chr0 on a digit, or on a `.` that a digit follows.
void lex_number(vt_lexer_t *lex) {
    bool forced_integer = false;
    if (is_char(lex, '.')) {
        lex->tok_kind = VT_TOKEN_FLOAT_OR_IMAG;
    } else {
        lex->tok_kind = VT_TOKEN_INTEGER;
        // Bit 0x20 folds case, so 0X, 0B and 0O are recognised too.
        unichar c1 = lex->chr1 | 0x20;
        if (is_char(lex, '0') && (c1 == 'b' || c1 == 'o' || c1 == 'x')) {
            forced_integer = true;
        }
    }
    vstr_add_byte(&lex->vstr, static_cast<byte>(lex->chr0));
    next_char(lex);
    while (!is_end(lex)) {
        unichar c = lex->chr0;
        // In a prefixed integer e is no exponent: 0x1e+1 must end at 0x1e, whereas 1e+1 is one
        // token including its sign.
        if (!forced_integer && (c == 'e' || c == 'E')) {
            lex->tok_kind = VT_TOKEN_FLOAT_OR_IMAG;
            vstr_add_byte(&lex->vstr, static_cast<byte>(c));
            next_char(lex);
            if (is_char_or(lex, '+', '-')) {
                vstr_add_byte(&lex->vstr, static_cast<byte>(lex->chr0));
                next_char(lex);
            }
        } else if (ch_is_letter(c) || ch_is_digit(c) || c == '.') {
            if (c == '.' || c == 'j' || c == 'J') {
                lex->tok_kind = VT_TOKEN_FLOAT_OR_IMAG;
            }
            vstr_add_byte(&lex->vstr, static_cast<byte>(c));
            next_char(lex);
        } else if (c == '_') {
            // Underscores are dropped from the stored text, so 1_000 is kept as 1000.
            next_char(lex);
        } else {
            break;
        }
    }
}

// Finds the entry for chr0 in tok_enc, then extends it with as many continuations as match.
// tok_enc_index counts entries in step with t and finally selects from tok_enc_kind.
void lex_operator(vt_lexer_t *lex) {
    const char *t = tok_enc;
    size_t tok_enc_index = 0;
    while (*t != 0) {
        // A continuation pair is skipped as one entry, so its second character cannot match as the
        // start of a token.
        if (*t == 'e' || *t == 'c') {
            t += 2;
            ++tok_enc_index;
        } else if (is_char(lex, static_cast<byte>(*t))) {
            break;
        } else {
            ++t;
            ++tok_enc_index;
        }
    }
    // Consumed even when nothing matched, so an unknown character such as $ gives one INVALID
    // token and the lexer still advances.
    next_char(lex);

    if (*t == 0) {
        lex->tok_kind = VT_TOKEN_INVALID;
    } else if (*t == '!') {
        if (is_char(lex, '=')) {
            next_char(lex);
            lex->tok_kind = VT_TOKEN_OP_NOT_EQUAL;
        } else {
            lex->tok_kind = VT_TOKEN_INVALID;
        }
    } else if (*t == '.') {
        // The first dot is already consumed, so two more make an ellipsis. For `..` a period is
        // delivered and the second dot begins the next token.
        if (is_char_and(lex, '.', '.')) {
            next_char(lex);
            next_char(lex);
            lex->tok_kind = VT_TOKEN_ELLIPSIS;
        } else {
            lex->tok_kind = VT_TOKEN_DEL_PERIOD;
        }
    } else {
        ++t;
        size_t t_index = tok_enc_index;
        // For `<<=` the start is entry 11: "e=" (12) fails and is passed, "c<" (13) matches and
        // goes on, "e=" (14) matches and stops. A lone `<` ends at the failed "c<" and keeps 11.
        while (*t == 'c' || *t == 'e') {
            ++t_index;
            if (is_char(lex, static_cast<byte>(t[1]))) {
                next_char(lex);
                tok_enc_index = t_index;
                if (*t == 'e') {
                    break;
                }
            } else if (*t == 'c') {
                break;
            }
            t += 2;
        }
        lex->tok_kind = static_cast<vt_token_kind_t>(tok_enc_kind[tok_enc_index]);
        // This depth is what skip_whitespace consults to decide whether a newline ends a
        // statement.
        switch (lex->tok_kind) {
            case VT_TOKEN_DEL_PAREN_OPEN:
            case VT_TOKEN_DEL_BRACKET_OPEN:
            case VT_TOKEN_DEL_BRACE_OPEN:
                ++lex->nested_bracket_level;
                break;
            case VT_TOKEN_DEL_PAREN_CLOSE:
            case VT_TOKEN_DEL_BRACKET_CLOSE:
            case VT_TOKEN_DEL_BRACE_CLOSE:
                --lex->nested_bracket_level;
                break;
            default:
                break;
        }
    }
}

}  // namespace

// Replaces the current token, so its text in vstr must be used before this call. Pending
// indentation tokens are checked first because they belong before the first token of the new line.
void vt_lexer_to_next(vt_lexer_t *lex) {
    // A non-zero index means the injection is already running and must not restart.
    if (lex->fstring_args.len != 0 && lex->fstring_args_idx == 0) {
        // The f-string just delivered: now deliver its ".format(...)" text.
        vstr_add_byte(&lex->fstring_args, ')');
        lex->chr0_saved = lex->chr0;
        lex->chr1_saved = lex->chr1;
        lex->chr2_saved = lex->chr2;
        // The buffer holds at least ".format()", so there are three characters to fill the window.
        lex->chr0 = static_cast<byte>(lex->fstring_args.buf[0]);
        lex->chr1 = static_cast<byte>(lex->fstring_args.buf[1]);
        lex->chr2 = static_cast<byte>(lex->fstring_args.buf[2]);
        lex->fstring_args_idx = 3;
    }

    vstr_reset(&lex->vstr);
    bool had_physical_newline = skip_whitespace(lex, true);
    // Taken before any further skipping, so a NEWLINE is placed at the end of its own line and not
    // at the next token.
    lex->tok_line = lex->line;
    lex->tok_column = lex->column;

    if (lex->emit_dent < 0) {
        lex->tok_kind = VT_TOKEN_DEDENT;
        ++lex->emit_dent;
    } else if (lex->emit_dent > 0) {
        lex->tok_kind = VT_TOKEN_INDENT;
        --lex->emit_dent;
    } else if (had_physical_newline) {
        // Blank and comment-only lines are passed over, so they give no extra NEWLINE and do not
        // affect indentation. At end of input the column is 1, which closes the open blocks before
        // END.
        skip_whitespace(lex, false);
        lex->tok_kind = VT_TOKEN_NEWLINE;
        size_t num_spaces = lex->column - 1;
        if (num_spaces == indent_top(lex)) {
        } else if (num_spaces > indent_top(lex)) {
            indent_push(lex, num_spaces);
            ++lex->emit_dent;
        } else {
            // One DEDENT is owed for each block closed: with widths 0, 4 and 8, a line at width 0
            // pops two and leaves emit_dent at -2.
            while (num_spaces < indent_top(lex)) {
                indent_pop(lex);
                --lex->emit_dent;
            }
            // With widths 0 and 4, a line at width 2 pops the 4 and lands on 0, which matches no
            // enclosing block.
            if (num_spaces != indent_top(lex)) {
                lex->tok_kind = VT_TOKEN_DEDENT_MISMATCH;
            }
        }
    } else if (is_end(lex)) {
        lex->tok_kind = VT_TOKEN_END;
    } else if (is_string_or_bytes(lex)) {
        lex_string(lex);
    } else if (ch_is_head_of_identifier(lex->chr0)) {
        lex_name(lex);
    } else if (ch_is_digit(lex->chr0) || (is_char(lex, '.') && ch_is_digit(lex->chr1))) {
        lex_number(lex);
    } else {
        lex_operator(lex);
    }
}

// Takes over the reader, which vt_lexer_free closes, and returns with the first token already
// current.
vt_lexer_t *vt_lexer_new(qstr src_name, vt_reader_t reader) {
    vt_lexer_t *lex = static_cast<vt_lexer_t *>(m_malloc(sizeof(vt_lexer_t)));
    lex->source_name = src_name;
    lex->reader = reader;
    lex->line = 1;
    lex->column = static_cast<size_t>(-2);  // the three priming steps bring it to 1
    lex->emit_dent = 0;
    lex->nested_bracket_level = 0;
    lex->alloc_indent_level = 10;
    lex->num_indent_level = 1;
    // Holds plain numbers, so the collector need not scan it. Its size must agree with
    // alloc_indent_level.
    lex->indent_level = static_cast<uint16_t *>(m_malloc_without_collect(10 * sizeof(uint16_t)));
    lex->indent_level[0] = 0;
    vstr_init(&lex->vstr, 32);
    vstr_init(&lex->fstring_args, 0);
    lex->fstring_args_idx = 0;
    lex->chr0 = lex->chr1 = lex->chr2 = 0;

    next_char(lex);
    next_char(lex);
    next_char(lex);
    // Editors on some desktops start UTF-8 files with a byte-order mark.
    if (lex->chr0 == 0xef && lex->chr1 == 0xbb && lex->chr2 == 0xbf) {
        next_char(lex);
        next_char(lex);
        next_char(lex);
        // Skipping the mark moved the column to 4, which would make the first token look indented.
        lex->column = 1;
    }

    vt_lexer_to_next(lex);
    // A first token that does not start the line: the parser reports "unexpected indent".
    if (lex->tok_column != 1 && lex->tok_kind != VT_TOKEN_NEWLINE) {
        lex->tok_kind = VT_TOKEN_INDENT;
    }
    return lex;
}

vt_lexer_t *vt_lexer_new_from_str_len(qstr src_name, const char *str, size_t len, size_t free_len) {
    vt_reader_t reader;
    vt_reader_new_mem(&reader, reinterpret_cast<const byte *>(str), len, free_len);
    return vt_lexer_new(src_name, reader);
}

// The name serves both to open the file and as the source name.
vt_lexer_t *vt_lexer_new_from_file(qstr filename) {
    vt_reader_t reader;
    vt_reader_new_file(&reader, filename);
    return vt_lexer_new(filename, reader);
}

// The buffers are released before the block that holds their pointers.
void vt_lexer_free(vt_lexer_t *lex) {
    if (lex == nullptr) {
        return;
    }
    lex->reader.close(lex->reader.data);
    vstr_clear(&lex->vstr);
    vstr_clear(&lex->fstring_args);
    m_free(lex->indent_level);
    m_free(lex);
}

// Keywords give their spelling and operators their symbol. The range checks must run in ascending
// order, since each subtraction relies on smaller kinds having returned. VT_TOKEN_OP_PLUS is 63,
// so ops[63 - 50] gives "+".
const char *vt_token_kind_name(vt_token_kind_t kind) {
    static const char *const names[] = {
        "END", "INVALID", "DEDENT_MISMATCH", "LONELY_STRING_OPEN", "MALFORMED_FSTRING", "NEWLINE", "INDENT",
        "DEDENT", "NAME", "INTEGER", "FLOAT_OR_IMAG", "STRING", "BYTES", "ELLIPSIS",
    };
    static_assert(VT_ARRAY_SIZE(names) == VT_TOKEN_KW_FALSE);
    if (kind < VT_TOKEN_KW_FALSE) {
        return names[kind];
    }
    if (kind <= VT_TOKEN_KW_YIELD) {
        return tok_kw[kind - VT_TOKEN_KW_FALSE];
    }
    static const char *const ops[] = {
        ":=", "~", "<", ">", "==", "<=", ">=", "!=", "|", "^", "&", "<<", ">>", "+", "-", "*", "@", "//", "/", "%",
        "**", "|=", "^=", "&=", "<<=", ">>=", "+=", "-=", "*=", "@=", "//=", "/=", "%=", "**=", "(", ")", "[",
        "]", "{", "}", ",", ":", ".", ";", "=", "->",
    };
    static_assert(VT_ARRAY_SIZE(ops) == VT_TOKEN_NUMBER_OF - VT_TOKEN_OP_ASSIGN);
    if (kind < VT_TOKEN_NUMBER_OF) {
        return ops[kind - VT_TOKEN_OP_ASSIGN];
    }
    return "?";
}
