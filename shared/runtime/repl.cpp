// The continuation rule and the completer of the interactive prompt.
#include "shared/runtime/repl.h"

#include <cstring>

#include "py/nlr.h"
#include "py/objmodule.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/vtprint.h"

namespace {

// Two services for the interactive prompt. The continuation rule scans the typed statement once,
// tracking quotes and bracket depth, and then decides whether another line is needed. The
// completer cuts the last dotted word from the line, resolves all but its last piece from
// `__main__`, and tests interned strings as completions of that piece. Neither keeps state between
// calls; the candidate tests are shared by the completer's two passes, which must accept the same
// names.
bool is_ident_byte(char c) {
    uint8_t b = static_cast<uint8_t>(c);
    return b >= 0x80 || unichar_isalnum(b) || b == '_';
}

bool starts_compound_statement(const char *input) {
    static const char *const words[] = {"if", "while", "for", "try", "with", "def", "class", "async"};
    if (input[0] == '@') {
        return true;
    }
    for (const char *w : words) {
        size_t n = std::strlen(w);
        // The keyword must end at a word boundary: "for x" and "if(" match, while "format" does
        // not, because 'm' continues the identifier.
        if (std::strncmp(input, w, n) == 0 && (input[n] == '\0' || !is_ident_byte(input[n]))) {
            return true;
        }
    }
    return false;
}

enum quote_t { Q_NONE, Q_1_SINGLE, Q_1_DOUBLE, Q_3_SINGLE, Q_3_DOUBLE };

// The attribute, or VT_OBJ_NULL when loading it fails in any way.
vt_obj_t load_attr_maybe(vt_obj_t obj, qstr name) {
    // An attribute load can raise, so it runs under its own handler; completing a name must not
    // throw into the line editor.
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        vt_obj_t attr = vt_load_attr(obj, name);
        nlr_pop();
        return attr;
    }
    return VT_OBJ_NULL;
}

bool candidate_exists(vt_obj_t obj, qstr q, bool modules) {
    // After "import " the candidates are module names and obj is ignored; otherwise the name must
    // be an attribute of obj.
    if (modules) {
        return vt_module_get_builtin(q, false) != VT_OBJ_NULL || vt_module_get_builtin(q, true) != VT_OBJ_NULL;
    }
    vt_obj_t dest[2];
    vt_load_method_protected(obj, q, dest, true);
    return dest[0] != VT_OBJ_NULL;
}

// Whether interned string q completes the partial name s (names starting with '_'
// are left out when s is empty).
bool candidate_matches(qstr q, const char *s, size_t s_len) {
    size_t d_len;
    const byte *d = qstr_data(q, &d_len);
    if (d_len < s_len || std::memcmp(d, s, s_len) != 0) {
        return false;
    }
    return !(s_len == 0 && d_len > 0 && d[0] == '_');
}

void print_spaces(const vt_print_t *print, size_t n) {
    // Sixteen spaces, printed in slices: a gap of 20 goes out as 16 and then 4.
    static const char spaces[] = "                ";
    while (n > 0) {
        size_t k = n < 16 ? n : 16;
        vt_print_strn(print, spaces, k, 0, ' ', 0);
        n -= k;
    }
}

constexpr size_t WORD_SLOT = 16;
constexpr size_t MAX_LINE = 64;

}  // namespace

// The tests after the scan run in order: open triple quote, open bracket, trailing backslash,
// compound statement without its closing empty line.
bool vt_repl_continue_with_input(const char *input) {
    if (input[0] == '\0') {
        return false;
    }
    bool compound = starts_compound_statement(input);
    quote_t in_quote = Q_NONE;
    int n_paren = 0, n_brack = 0, n_brace = 0;
    size_t i = 0;
    for (; input[i] != '\0'; i++) {
        char c = input[i];
        if (c == '\'' || c == '"') {
            quote_t q1 = c == '\'' ? Q_1_SINGLE : Q_1_DOUBLE;
            quote_t q3 = c == '\'' ? Q_3_SINGLE : Q_3_DOUBLE;
            // Three equal quotes count as one token, and the extra step of 2 keeps them from being
            // read again as single quotes. The && stops at the NUL, so nothing past the end is
            // read.
            if (input[i + 1] == c && input[i + 2] == c) {
                i += 2;
                if (in_quote == Q_NONE) {
                    in_quote = q3;
                } else if (in_quote == q3) {
                    in_quote = Q_NONE;
                }
            } else if (in_quote == Q_NONE) {
                in_quote = q1;
            } else if (in_quote == q1) {
                in_quote = Q_NONE;
            }
        } else if (c == '\\' && in_quote != Q_NONE) {
            // Skips an escaped quote so that it cannot close the string, and an escaped backslash
            // so that it cannot escape what follows.
            char next = input[i + 1];
            if (next == '\'' || next == '"' || next == '\\') {
                i++;
            }
        } else if (in_quote == Q_NONE) {
            // Brackets inside strings don't count. A surplus closer makes a depth negative, which
            // asks for no more input.
            switch (c) {
                case '(': n_paren++; break;
                case ')': n_paren--; break;
                case '[': n_brack++; break;
                case ']': n_brack--; break;
                case '{': n_brace++; break;
                case '}': n_brace--; break;
                default: break;
            }
        }
    }
    // The input is not empty here, so i is at least 1.
    char last = input[i - 1];
    if (in_quote == Q_3_SINGLE || in_quote == Q_3_DOUBLE) {
        return true;
    }
    // With a one-line string still open, as in `print("a`, the open bracket alone does not ask for
    // more; the text can go to the parser.
    if (in_quote == Q_NONE && (n_paren > 0 || n_brack > 0 || n_brace > 0)) {
        return true;
    }
    if (last == '\\') {
        return true;
    }
    // A compound statement ends with an empty line. The caller appends '\n' before reading each
    // further line, so "if x:\n  y" still continues, and an empty line after it leaves '\n' last
    // and ends the input.
    return compound && last != '\n';
}

// The first pass finds the prefix shared by the candidates; a second one runs only if that prefix
// adds nothing to the typed text and there are several names to list.
int vt_repl_autocomplete(const char *text, size_t len, const vt_print_t *print, const char **completion) {
    // The word: after the last byte that is not a letter, digit, '_' or '.'.
    const char *top = text + len;
    const char *org = top;
    while (org > text) {
        char c = org[-1];
        if (!(unichar_isalnum(static_cast<uint8_t>(c)) || c == '_' || c == '.')) {
            break;
        }
        org--;
    }
    // Resolve the dotted part from __main__.
    vt_obj_t obj = VT_OBJ_FROM_PTR(&vt_module___main__);
    const char *s = org;
    for (const char *p = org; p < top; p++) {
        if (*p == '.') {
            // Each piece before a dot is looked up in turn: "a.b.c" loads a, then b from it, and
            // leaves "c" as the partial name. A piece that was never interned ends the search.
            qstr q = qstr_find_strn(s, static_cast<size_t>(p - s));
            if (q == 0) {
                return 0;
            }
            obj = load_attr_maybe(obj, q);
            if (obj == VT_OBJ_NULL) {
                return 0;
            }
            s = p + 1;
        }
    }
    size_t s_len = static_cast<size_t>(top - s);
    // The length test comes first, since text is bounded by len and strncmp may read seven bytes.
    bool modules = len > 6 && std::strncmp(text, "import ", 7) == 0;

    size_t n_qstr = qstr_total();
    qstr q_first = 0, q_last = 0;
    const char *match = nullptr;
    size_t match_len = 0;
    for (qstr q = 2; q < n_qstr; q++) {
        if (!candidate_matches(q, s, s_len) || !candidate_exists(obj, q, modules)) {
            continue;
        }
        size_t d_len;
        const char *d = reinterpret_cast<const char *>(qstr_data(q, &d_len));
        if (match == nullptr) {
            match = d;
            match_len = d_len;
            q_first = q;
        } else {
            // The candidates already agree on the first s_len bytes, so comparison starts there.
            // With "se" typed, "sensor_a" and "sensor_b" shrink match_len to 7.
            size_t k = s_len;
            while (k < match_len && k < d_len && match[k] == d[k]) {
                k++;
            }
            match_len = k;
        }
        q_last = q;
    }

    if (match == nullptr) {
        static const char import_str[] = "import ";
        // With no candidate, a line that is itself the start of "import " is completed: "im" has
        // length 2, so the remaining 5 bytes "port " are offered.
        if (len >= 1 && len <= 6 && std::strncmp(text, import_str, len) == 0) {
            *completion = import_str + len;
            return static_cast<int>(7 - len);
        }
        return 0;
    }
    // A lone candidate or a longer shared prefix can be inserted. The completion points into the
    // interned string, so only the returned count limits it. A lone name already typed in full
    // gives 0.
    if (q_first == q_last || match_len > s_len) {
        *completion = match + s_len;
        return static_cast<int>(match_len - s_len);
    }

    // Several candidates: list them in columns.
    vt_print_str(print, "\n");
    size_t line_len = 0;
    // Only the first and last matches were remembered, so the names between them are tested again.
    for (qstr q = q_first; q <= q_last; q++) {
        if (!candidate_matches(q, s, s_len) || !candidate_exists(obj, q, modules)) {
            continue;
        }
        size_t d_len;
        const char *d = reinterpret_cast<const char *>(qstr_data(q, &d_len));
        if (line_len > 0) {
            // Pads to the next 16-byte column, with at least two spaces: length 5 gets 11, while
            // length 15 would get 1 and so gets 17, reaching column 32.
            size_t gap = (WORD_SLOT - line_len % WORD_SLOT) % WORD_SLOT;
            if (gap < 2) {
                gap += WORD_SLOT;
            }
            // The first name on a line skips this test, so a name longer than the line is still
            // printed.
            if (line_len + gap + d_len > MAX_LINE) {
                vt_print_str(print, "\n");
                line_len = 0;
            } else {
                print_spaces(print, gap);
                line_len += gap;
            }
        }
        vt_print_strn(print, d, d_len, 0, ' ', 0);
        line_len += d_len;
    }
    vt_print_str(print, "\n");
    return -1;
}
