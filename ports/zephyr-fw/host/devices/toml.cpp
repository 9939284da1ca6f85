// The board-file TOML reader (see toml.h). A hand-written scanner over the text,
// one line of state, errors as "LINE: message".
#include "ports/zephyr-fw/host/devices/toml.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Turns board-file text into a tree of tables, values and arrays, and answers lookups on it. One
// cursor moves forward through the text: toml_parse takes a header or a key and value at a time, a
// header picks the current table, and the keys after it land there. The parse functions return
// false after recording an error in the shared state, and the first error stops the parse and
// frees the whole tree. Lookups mark entries as used, so a caller can ask afterwards which keys it
// did not read.
struct parser_t {
    const char *p;
    const char *end;
    int line;
    char *error;
    size_t error_len;
    bool failed;
};

bool fail(parser_t *ps, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// Keeps the first error: once failed is set, later calls leave the message alone. The result is
// false in each case, so a parse function can report and give up in one return statement.
bool fail(parser_t *ps, const char *fmt, ...) {
    if (!ps->failed) {
        int n = std::snprintf(ps->error, ps->error_len, "%d: ", ps->line);
        va_list ap;
        va_start(ap, fmt);
        // n is the length of the "LINE: " prefix; if that alone fills the buffer, the message is
        // left out rather than written past the end.
        if (n >= 0 && static_cast<size_t>(n) < ps->error_len) {
            std::vsnprintf(ps->error + n, ps->error_len - static_cast<size_t>(n), fmt, ap);
        }
        va_end(ap);
        ps->failed = true;
    }
    return false;
}

// The zeroed memory matters to the callers: new entries, tables and values start with null links,
// no items and cleared flags without setting them one by one.
void *zalloc(size_t n) {
    void *m = std::calloc(1, n);
    if (m == nullptr) {
        std::abort();  // the host is out of memory: nothing sensible is left to do
    }
    return m;
}

char *dup_range(const char *s, size_t n) {
    // The extra byte is already zero from zalloc and serves as the terminator.
    char *d = static_cast<char *>(zalloc(n + 1));
    std::memcpy(d, s, n);
    return d;
}

toml_table_t *new_table(int line) {
    auto *t = static_cast<toml_table_t *>(zalloc(sizeof(toml_table_t)));
    t->line = line;
    return t;
}

toml_value_t *new_value(toml_kind_t kind, int line) {
    auto *v = static_cast<toml_value_t *>(zalloc(sizeof(toml_value_t)));
    v->kind = kind;
    v->line = line;
    return v;
}

// The array takes over the item, which free_value later releases with it. The list grows by one
// slot per call.
void push_item(toml_value_t *array, toml_value_t *item) {
    auto **items = static_cast<toml_value_t **>(std::realloc(array->items, (array->count + 1) * sizeof(toml_value_t *)));
    if (items == nullptr) {
        std::abort();
    }
    items[array->count++] = item;
    array->items = items;
}

void free_value(toml_value_t *v);

void free_table(toml_table_t *t) {
    if (t == nullptr) {
        return;
    }
    for (toml_entry_t *e = t->first; e != nullptr;) {
        toml_entry_t *next = e->next;
        std::free(e->key);
        free_value(e->value);
        std::free(e);
        e = next;
    }
    std::free(t);
}

// Recurses through tables and items, and kind decides which member owns memory. Values that never
// went through push_item still have a count of 0, so the item loop does nothing for them.
void free_value(toml_value_t *v) {
    if (v == nullptr) {
        return;
    }
    if (v->kind == TOML_STRING) {
        std::free(v->string);
    } else if (v->kind == TOML_TABLE) {
        free_table(v->table);
    }
    for (size_t i = 0; i < v->count; i++) {
        free_value(v->items[i]);
    }
    std::free(v->items);
    std::free(v);
}

toml_entry_t *find_entry(const toml_table_t *t, const char *key) {
    for (toml_entry_t *e = t->first; e != nullptr; e = e->next) {
        if (std::strcmp(e->key, key) == 0) {
            return e;
        }
    }
    return nullptr;
}

// Takes ownership of key and value and does not look for duplicates; callers run find_entry first.
// Appending keeps the order of the file, and leaves the new entry in t->last, where parse_header
// picks it up.
void add_entry(toml_table_t *t, char *key, toml_value_t *value) {
    auto *e = static_cast<toml_entry_t *>(zalloc(sizeof(toml_entry_t)));
    e->key = key;
    e->value = value;
    if (t->last) {
        t->last->next = e;
    } else {
        t->first = e;
    }
    t->last = e;
}

bool at_end(const parser_t *ps) { return ps->p >= ps->end; }
// The '\0' stands for the end of the text without ambiguity, because toml_parse refuses text that
// holds a NUL byte before any scanning.
char peek(const parser_t *ps) { return at_end(ps) ? '\0' : *ps->p; }

void skip_blanks(parser_t *ps) {
    while (!at_end(ps) && (*ps->p == ' ' || *ps->p == '\t')) {
        ps->p++;
    }
}

// Blanks and a comment, up to (not over) the end of the line.
void skip_to_eol(parser_t *ps) {
    skip_blanks(ps);
    if (peek(ps) == '#') {
        while (!at_end(ps) && *ps->p != '\n') {
            ps->p++;
        }
    }
}

// Blank lines, comments and line ends (inside arrays).
void skip_space_and_newlines(parser_t *ps) {
    for (;;) {
        skip_to_eol(ps);
        // A carriage return is skipped only as part of "\r\n"; a lone one stays in place for the
        // next parse step to reject.
        if (peek(ps) == '\r' && ps->p + 1 < ps->end && ps->p[1] == '\n') {
            ps->p++;
        }
        if (peek(ps) != '\n') {
            return;
        }
        ps->p++;
        // Each line feed passed must be counted, or the line numbers in errors and stored values
        // would drift.
        ps->line++;
    }
}

bool expect_eol(parser_t *ps) {
    skip_to_eol(ps);
    if (peek(ps) == '\r') {
        ps->p++;
    }
    // The last line may end without a line feed.
    if (at_end(ps)) {
        return true;
    }
    if (*ps->p != '\n') {
        return fail(ps, "unexpected '%c' after the value (one key = value per line)", *ps->p);
    }
    // The line feed is consumed and counted only after the check, so the error above still names
    // the line it is about.
    ps->p++;
    ps->line++;
    return true;
}

bool is_bare_key_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// The cursor must be on the opening quote. On success the caller owns *out; on failure *out is
// untouched and the buffer is already freed.
bool parse_basic_string(parser_t *ps, char **out) {
    ps->p++;  // opening quote
    // Three quotes in a row are refused here. An empty string passes, since only its closing quote
    // is left and the character after it is not another quote.
    if (ps->end - ps->p >= 2 && ps->p[0] == '"' && ps->p[1] == '"') {
        return fail(ps, "multi-line strings are not supported");
    }
    size_t cap = 16, n = 0;
    char *s = static_cast<char *>(zalloc(cap));
    for (;;) {
        if (at_end(ps) || *ps->p == '\n') {
            std::free(s);
            return fail(ps, "unterminated string");
        }
        char c = *ps->p++;
        if (c == '"') {
            break;
        }
        if (c == '\\') {
            char e = peek(ps);
            ps->p++;
            switch (e) {
                case 'n': c = '\n'; break;
                case 't': c = '\t'; break;
                case 'r': c = '\r'; break;
                case '"': c = '"'; break;
                case '\\': c = '\\'; break;
                default:
                    std::free(s);
                    return fail(ps, "unsupported escape '\\%c' in string", e);
            }
        } else if (static_cast<unsigned char>(c) < 0x20 && c != '\t') {
            // The test casts to unsigned so that UTF-8 bytes of 0x80 and up are not mistaken for
            // negative, and so for control, characters.
            std::free(s);
            return fail(ps, "control character in string");
        }
        // Keeps room for this character and the terminator: with a capacity of 16, the 16th
        // character (n = 15) makes it 32.
        if (n + 2 > cap) {
            cap *= 2;
            char *g = static_cast<char *>(std::realloc(s, cap));
            if (g == nullptr) {
                std::abort();
            }
            s = g;
        }
        s[n++] = c;
    }
    s[n] = '\0';
    *out = s;
    return true;
}

// No escapes here: a backslash is copied as it stands, and the string ends at the next single
// quote on the same line.
bool parse_literal_string(parser_t *ps, char **out) {
    ps->p++;
    const char *start = ps->p;
    while (!at_end(ps) && *ps->p != '\'' && *ps->p != '\n') {
        ps->p++;
    }
    if (peek(ps) != '\'') {
        return fail(ps, "unterminated string");
    }
    *out = dup_range(start, static_cast<size_t>(ps->p - start));
    ps->p++;
    return true;
}

// A quoted part may hold dots or blanks and still counts as one part; a bare part needs at least
// one letter, digit, '_' or '-'.
bool parse_key_part(parser_t *ps, char **out) {
    skip_blanks(ps);
    char c = peek(ps);
    if (c == '"') {
        return parse_basic_string(ps, out);
    }
    if (c == '\'') {
        return parse_literal_string(ps, out);
    }
    const char *start = ps->p;
    while (!at_end(ps) && is_bare_key_char(*ps->p)) {
        ps->p++;
    }
    if (ps->p == start) {
        return c == '\0' || c == '\n' ? fail(ps, "expected a key") : fail(ps, "unexpected '%c' where a key belongs", c);
    }
    *out = dup_range(start, static_cast<size_t>(ps->p - start));
    return true;
}

void free_parts(char **parts, size_t n) {
    for (size_t i = 0; i < n; i++) {
        std::free(parts[i]);
    }
}

// A dotted key: parts[0..*n). At most 8 parts. On failure nothing is left to free.
constexpr size_t MAX_KEY_PARTS = 8;
bool parse_key(parser_t *ps, char **parts, size_t *n) {
    *n = 0;
    for (;;) {
        // Checked before a part is read, so the array of 8 is never overrun: an 8-part key returns
        // below, and the dot leading to a ninth part ends here.
        if (*n == MAX_KEY_PARTS) {
            free_parts(parts, *n);
            return fail(ps, "key has too many dotted parts");
        }
        if (!parse_key_part(ps, &parts[*n])) {
            free_parts(parts, *n);
            *n = 0;
            return false;
        }
        (*n)++;
        // Blanks are allowed around the dots, so "a . b" gives the same two parts as "a.b".
        skip_blanks(ps);
        if (peek(ps) != '.') {
            return true;
        }
        ps->p++;
    }
}

bool parse_value(parser_t *ps, toml_value_t **out);

// May span lines and hold comments. Items are not required to share a kind, so a caller that needs
// one kind has to check each item.
bool parse_array(parser_t *ps, toml_value_t **out) {
    toml_value_t *array = new_value(TOML_ARRAY, ps->line);
    ps->p++;  // [
    for (;;) {
        skip_space_and_newlines(ps);
        // Covers both an empty array and a trailing comma: after "[1, 2," the loop comes back here
        // and finds the bracket.
        if (peek(ps) == ']') {
            ps->p++;
            break;
        }
        toml_value_t *item;
        if (!parse_value(ps, &item)) {
            free_value(array);
            return false;
        }
        if (item->kind == TOML_ARRAY) {
            // The item is not yet in the array, so freeing the array alone would leak it.
            free_value(item);
            free_value(array);
            return fail(ps, "nested arrays are not supported");
        }
        push_item(array, item);
        skip_space_and_newlines(ps);
        if (peek(ps) == ',') {
            ps->p++;
            continue;
        }
        if (peek(ps) == ']') {
            ps->p++;
            break;
        }
        free_value(array);
        return at_end(ps) ? fail(ps, "unterminated array") : fail(ps, "expected ',' or ']' in array");
    }
    *out = array;
    return true;
}

// Takes the whole run of number and key characters as one token, so "12abc" is rejected as a unit
// instead of being read as 12 with something left over. Booleans come through here too, because
// their letters belong to the same set.
bool parse_number(parser_t *ps, toml_value_t **out) {
    // Copy the token without '_' separators, then read it as an integer or a float.
    const char *start = ps->p;
    while (!at_end(ps) && (is_bare_key_char(*ps->p) || *ps->p == '.' || *ps->p == '+')) {
        ps->p++;
    }
    size_t n = static_cast<size_t>(ps->p - start);
    char buf[64];
    size_t m = 0;
    for (size_t i = 0; i < n; i++) {
        if (start[i] == '_') {
            // A first, last or doubled '_' is refused: "1_000" becomes 1000, but "1_" and "1__0"
            // fail. Testing for the last character first keeps start[i + 1] inside the token.
            if (i == 0 || i + 1 == n || start[i + 1] == '_') {
                return fail(ps, "misplaced '_' in number");
            }
            continue;
        }
        // Leaves a place for the terminator, so at most 63 characters fit.
        if (m + 1 >= sizeof(buf)) {
            return fail(ps, "number too long");
        }
        buf[m++] = start[i];
    }
    buf[m] = '\0';
    if (std::strcmp(buf, "true") == 0 || std::strcmp(buf, "false") == 0) {
        toml_value_t *v = new_value(TOML_BOOL, ps->line);
        v->boolean = buf[0] == 't';
        *out = v;
        return true;
    }
    const char *digits = buf;
    bool negative = false;
    if (*digits == '+' || *digits == '-') {
        negative = *digits == '-';
        digits++;
    }
    int base = 10;
    if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'o' || digits[1] == 'b')) {
        base = digits[1] == 'x' ? 16 : digits[1] == 'o' ? 8 : 2;
        // digits has moved past buf only if a sign was skipped.
        if (digits != buf) {
            return fail(ps, "a sign is not allowed on a hexadecimal, octal or binary number");
        }
        digits += 2;
    }
    // The base matters because 'e' is also a hexadecimal digit: 0x1E stays an integer, while 1e3
    // is a float.
    bool is_float = base == 10 && std::strpbrk(digits, ".eE") != nullptr;
    // Reached with nothing left after a lone sign or a bare prefix such as "0x".
    if (*digits == '\0') {
        return fail(ps, "expected a value, found '%s'", buf);
    }
    // strtoull reports overflow through errno and does not clear it on success, so an old ERANGE
    // would make a good number fail.
    errno = 0;
    char *end;
    toml_value_t *v;
    if (is_float) {
        double d = std::strtod(buf, &end);
        // An overflowing number such as 1e999 comes back as infinity and is refused here.
        if (*end != '\0' || !std::isfinite(d)) {
            return fail(ps, "invalid number '%s'", buf);
        }
        v = new_value(TOML_FLOAT, ps->line);
        v->number = d;
    } else {
        // "0" alone passes and "007" does not. Prefixed numbers are not affected, since their base
        // is not 10.
        if (base == 10 && digits[0] == '0' && digits[1] != '\0') {
            return fail(ps, "leading zeros are not allowed in '%s'", buf);
        }
        unsigned long long u = std::strtoull(digits, &end, base);
        if (*end != '\0') {
            return fail(ps, "invalid number '%s'", buf);
        }
        // The negative side reaches one further, so -9223372036854775808 is accepted while the
        // same digits without the sign are out of range.
        if (errno == ERANGE || u > (negative ? 0x8000000000000000ULL : 0x7fffffffffffffffULL)) {
            return fail(ps, "integer '%s' is out of range", buf);
        }
        v = new_value(TOML_INT, ps->line);
        // Negating while still unsigned avoids signed overflow for the smallest value, whose
        // magnitude does not fit an int64_t.
        v->integer = negative ? static_cast<int64_t>(0 - u) : static_cast<int64_t>(u);
    }
    *out = v;
    return true;
}

// The first character alone picks the parser. On success the caller owns *out; on failure there is
// nothing to free.
bool parse_value(parser_t *ps, toml_value_t **out) {
    skip_blanks(ps);
    char c = peek(ps);
    if (c == '"' || c == '\'') {
        char *s;
        if (!(c == '"' ? parse_basic_string(ps, &s) : parse_literal_string(ps, &s))) {
            return false;
        }
        toml_value_t *v = new_value(TOML_STRING, ps->line);
        v->string = s;
        *out = v;
        return true;
    }
    if (c == '[') {
        return parse_array(ps, out);
    }
    if (c == '{') {
        return fail(ps, "inline tables are not supported: use a [table] header");
    }
    if (c == '\0' || c == '\n' || c == '\r' || c == '#') {
        return fail(ps, "expected a value after '='");
    }
    // Any word gets this far, so something like yes is reported by parse_number as an invalid
    // number.
    if (is_bare_key_char(c) || c == '+' || c == '.') {
        return parse_number(ps, out);
    }
    return fail(ps, "unexpected '%c' where a value belongs", c);
}

// Walks (and creates) the tables of a dotted name below root. Each part that is
// an array of tables goes into its last element.
bool descend(parser_t *ps, toml_table_t *root, char **parts, size_t n, toml_table_t **out) {
    // With n = 0, the case of a key without dots, the loop is skipped and root itself is the
    // answer.
    toml_table_t *t = root;
    for (size_t i = 0; i < n; i++) {
        toml_entry_t *e = find_entry(t, parts[i]);
        if (e == nullptr) {
            // A table made on the way is left with defined false, so [a.b] followed by [a] is
            // accepted: the later header may still define a.
            toml_value_t *v = new_value(TOML_TABLE, ps->line);
            v->table = new_table(ps->line);
            add_entry(t, dup_range(parts[i], std::strlen(parts[i])), v);
            t = v->table;
        } else if (e->value->kind == TOML_TABLE) {
            t = e->value->table;
        } else if (e->value->kind == TOML_TABLE_ARRAY) {
            // The last element exists, because parse_header adds one right after it creates the
            // array.
            t = e->value->items[e->value->count - 1]->table;
        } else {
            return fail(ps, "'%s' is already a value (line %d), not a table", parts[i], e->value->line);
        }
    }
    *out = t;
    return true;
}

// Handles [name] and [[name]]. The first may define a table once; the second adds a new element
// each time it appears.
bool parse_header(parser_t *ps, toml_table_t *root, toml_table_t **current) {
    bool is_array = ps->end - ps->p >= 2 && ps->p[1] == '[';
    ps->p += is_array ? 2 : 1;
    char *parts[MAX_KEY_PARTS];
    size_t n;
    if (!parse_key(ps, parts, &n)) {
        return false;
    }
    skip_blanks(ps);
    bool closed = is_array ? (ps->end - ps->p >= 2 && ps->p[0] == ']' && ps->p[1] == ']') : peek(ps) == ']';
    if (!closed) {
        free_parts(parts, n);
        return fail(ps, is_array ? "expected ']]' to close the table header" : "expected ']' to close the table header");
    }
    ps->p += is_array ? 2 : 1;
    toml_table_t *parent;
    // Starts from root, not from the current table, so a header gives the full name: [a.b] means
    // the same wherever it stands.
    if (!descend(ps, root, parts, n - 1, &parent)) {
        free_parts(parts, n);
        return false;
    }
    // Only the last part is kept from here on; each path below either frees it or hands it to
    // add_entry.
    char *last = parts[n - 1];
    free_parts(parts, n - 1);
    toml_entry_t *e = find_entry(parent, last);
    if (is_array) {
        if (e != nullptr && e->value->kind != TOML_TABLE_ARRAY) {
            std::free(last);
            return fail(ps, "'%s' is already defined (line %d), not as an array of tables", e->key, e->value->line);
        }
        if (e == nullptr) {
            add_entry(parent, last, new_value(TOML_TABLE_ARRAY, ps->line));
            // add_entry appends, so the new entry is the parent's last one.
            e = parent->last;
        } else {
            // The existing entry has its own copy of the name.
            std::free(last);
        }
        toml_value_t *item = new_value(TOML_TABLE, ps->line);
        item->table = new_table(ps->line);
        item->table->defined = true;
        push_item(e->value, item);
        *current = item->table;
    } else {
        if (e != nullptr) {
            // A table that descend created in passing is not yet defined and may be claimed once;
            // a plain value or an already defined table is an error.
            if (e->value->kind != TOML_TABLE || e->value->table->defined) {
                int line = e->value->line;
                std::free(last);
                return fail(ps, "table '%s' is defined twice (first on line %d)", e->key, line);
            }
            std::free(last);
            e->value->table->defined = true;
            *current = e->value->table;
        } else {
            toml_value_t *v = new_value(TOML_TABLE, ps->line);
            v->table = new_table(ps->line);
            v->table->defined = true;
            add_entry(parent, last, v);
            *current = v->table;
        }
    }
    return expect_eol(ps);
}

bool parse_key_value(parser_t *ps, toml_table_t *current) {
    char *parts[MAX_KEY_PARTS];
    size_t n;
    if (!parse_key(ps, parts, &n)) {
        return false;
    }
    skip_blanks(ps);
    if (peek(ps) != '=') {
        free_parts(parts, n);
        return fail(ps, "expected '=' after the key");
    }
    ps->p++;
    toml_table_t *t;
    // Dotted keys are relative to the current table: under [a], "b.c = 1" puts c into a's table b.
    if (!descend(ps, current, parts, n - 1, &t)) {
        free_parts(parts, n);
        return false;
    }
    char *key = parts[n - 1];
    free_parts(parts, n - 1);
    // Looked up before the value is parsed, so the error carries the key's own line even if an
    // array value runs over several.
    if (toml_entry_t *e = find_entry(t, key)) {
        int line = e->value->line;
        std::free(key);
        return fail(ps, "key '%s' is defined twice (first on line %d)", e->key, line);
    }
    toml_value_t *v;
    if (!parse_value(ps, &v)) {
        // The key joins the tree only through add_entry below, so until then it must be freed
        // here.
        std::free(key);
        return false;
    }
    add_entry(t, key, v);
    return expect_eol(ps);
}

}  // namespace

// Returns the root table, which the caller releases with toml_free, or null with "LINE: message"
// in error. The text needs no terminator, as len sets its end.
toml_table_t *toml_parse(const char *text, size_t len, char *error, size_t error_len) {
    parser_t ps = {text, text + len, 1, error, error_len, false};
    // Cleared at the start, so the message stays empty when parsing succeeds.
    if (error_len > 0) {
        error[0] = '\0';
    }
    toml_table_t *root = new_table(1);
    root->defined = true;
    toml_table_t *current = root;
    if (std::memchr(text, '\0', len) != nullptr) {
        fail(&ps, "the file holds a NUL byte");
    }
    // The results of the parse calls are not looked at, since fail has set ps.failed and that ends
    // the loop.
    while (!ps.failed) {
        skip_space_and_newlines(&ps);
        if (at_end(&ps)) {
            break;
        }
        if (*ps.p == '[') {
            // Changes current for the lines that follow; keys before the first header go into
            // root.
            parse_header(&ps, root, &current);
        } else {
            parse_key_value(&ps, current);
        }
    }
    if (ps.failed) {
        // What was built before the error hangs below root, so this releases it all.
        free_table(root);
        return nullptr;
    }
    return root;
}

// Null is accepted and does nothing.
void toml_free(toml_table_t *table) { free_table(table); }

// Matches one key of this table exactly and does not split dots, so nested tables are looked up
// step by step. The value still belongs to the table. Asking for a key marks it as used, whatever
// the caller then does with it.
const toml_value_t *toml_get(const toml_table_t *table, const char *key) {
    toml_entry_t *e = find_entry(table, key);
    if (e == nullptr) {
        return nullptr;
    }
    e->used = true;
    return e->value;
}

// Looks at this table only, not at tables inside it, and makes sense after the toml_get calls: a
// misspelled key that was never asked for shows up here.
const toml_entry_t *toml_first_unused(const toml_table_t *table) {
    for (const toml_entry_t *e = table->first; e != nullptr; e = e->next) {
        if (!e->used) {
            return e;
        }
    }
    return nullptr;
}

// The names carry their article so that they fit straight into a message. The return after the
// switch serves a kind outside the listed ones.
const char *toml_kind_name(toml_kind_t kind) {
    switch (kind) {
        case TOML_STRING: return "a string";
        case TOML_INT: return "an integer";
        case TOML_FLOAT: return "a float";
        case TOML_BOOL: return "a boolean";
        case TOML_ARRAY: return "an array";
        case TOML_TABLE: return "a table";
        case TOML_TABLE_ARRAY: return "an array of tables";
    }
    return "a value";
}
