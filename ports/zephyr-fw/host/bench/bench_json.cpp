// The bench protocol's flat JSON reader and writer (see bench_json.h).
#include "ports/zephyr-fw/host/bench/bench_json.h"

#include "py/misc.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Parses one flat JSON object into a caller's record, and writes JSON into a caller's buffer. When
// reading, bench_json_parse moves a single cursor through the helpers; decoded keys and strings
// are packed one after another into the record's text area, and members point into it, so a plain
// copy of the record still points at the original. A failure at any depth writes one message and
// returns false straight up the chain. When writing, calls go begin, then keys and values, then
// end; running out of room is remembered and reported only by end.
struct reader_t {
    const char *p;
    const char *start;
    // One past the last input byte. The input needs no terminator, so every look at the cursor is
    // checked against this first.
    const char *end;
    bench_json_object_t *out;
    // Bytes of out->text in use, shared by all keys and strings and including their terminators.
    size_t text_used;
    char *error;
    size_t error_len;
};

// The attribute has the compiler check the arguments against the format string: parameter 2 is the
// format, 3 the first value.
bool fail(reader_t *r, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// Returns false so callers can report and leave in one statement. The column counts from 1 at the
// cursor, so the cursor's position at the call decides where the message points.
bool fail(reader_t *r, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    char what[160];
    std::vsnprintf(what, sizeof(what), fmt, ap);
    va_end(ap);
    std::snprintf(r->error, r->error_len, "%s at column %d", what, static_cast<int>(r->p - r->start) + 1);
    return false;
}

void skip_space(reader_t *r) {
    while (r->p < r->end && (*r->p == ' ' || *r->p == '\t' || *r->p == '\r' || *r->p == '\n')) {
        r->p++;
    }
}

// The limit covers the whole request, not one string; text that does not fit is refused, not cut
// short.
bool put_byte(reader_t *r, char c) {
    if (r->text_used >= BENCH_JSON_MAX_TEXT) {
        return fail(r, "request too long");
    }
    r->out->text[r->text_used++] = c;
    return true;
}

bool put_utf8(reader_t *r, uint32_t cp) {
    byte b[4];
    size_t n = utf8_encode(cp, b);
    for (size_t i = 0; i < n; i++) {
        if (!put_byte(r, static_cast<char>(b[i]))) {
            return false;
        }
    }
    return true;
}

bool read_hex4(reader_t *r, uint32_t *out) {
    if (r->end - r->p < 4) {
        return fail(r, "short \\u escape");
    }
    // Four bytes are known to be present, so the loop needs no end check. For 00e9 the value goes
    // 0, 0, 14, then 14 * 16 + 9 = 233.
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) {
        char c = *r->p++;
        int d = (c >= '0' && c <= '9')   ? c - '0'
                : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                         : -1;
        if (d < 0) {
            return fail(r, "bad \\u escape");
        }
        v = v * 16 + static_cast<uint32_t>(d);
    }
    *out = v;
    return true;
}

// A string at r->p (which is at '"'), decoded into the object's text.
bool read_string(reader_t *r, const char **out) {
    r->p++;
    const char *begin = r->out->text + r->text_used;
    while (true) {
        if (r->p >= r->end) {
            return fail(r, "unterminated string");
        }
        char c = *r->p;
        if (c == '"') {
            r->p++;
            break;
        }
        // The cast matters where char is signed: bytes of multi-byte UTF-8 would be negative and
        // be refused as control characters.
        if (static_cast<unsigned char>(c) < 0x20) {
            return fail(r, "control character in a string");
        }
        if (c != '\\') {
            if (!put_byte(r, c)) {
                return false;
            }
            r->p++;
            continue;
        }
        r->p++;
        if (r->p >= r->end) {
            return fail(r, "unterminated string");
        }
        char e = *r->p++;
        static constexpr char from[] = "\"\\/bfnrt";
        static constexpr char to[] = "\"\\/\b\f\n\r\t";
        // The two tables run in parallel: n is at index 5 in the first and the newline at index 5
        // in the second. strchr would also match the terminator, hence the separate test for a
        // zero byte.
        const char *hit = e != '\0' ? std::strchr(from, e) : nullptr;
        if (hit != nullptr) {
            if (!put_byte(r, to[hit - from])) {
                return false;
            }
            continue;
        }
        if (e != 'u') {
            // Steps back so that the reported column is that of the offending letter.
            r->p--;
            return fail(r, "bad escape '\\%c'", e);
        }
        uint32_t cp = 0;
        if (!read_hex4(r, &cp)) {
            return false;
        }
        if (cp >= 0xD800 && cp < 0xDC00) {
            uint32_t low = 0;
            if (r->end - r->p < 2 || r->p[0] != '\\' || r->p[1] != 'u') {
                return fail(r, "lone surrogate in \\u escape");
            }
            r->p += 2;
            if (!read_hex4(r, &low)) {
                return false;
            }
            if (low < 0xDC00 || low > 0xDFFF) {
                return fail(r, "lone surrogate in \\u escape");
            }
            // Joins a surrogate pair: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return fail(r, "lone surrogate in \\u escape");
        } else if (cp == 0) {
            // Strings are handed out zero-terminated, so an embedded zero would silently shorten
            // them.
            return fail(r, "\\u0000 in a string");
        }
        if (!put_utf8(r, cp)) {
            return false;
        }
    }
    if (!put_byte(r, '\0')) {
        return false;
    }
    *out = begin;
    return true;
}

// A number in JSON's grammar.
bool read_number(reader_t *r, bench_json_value_t *v) {
    // Scans ahead with q while the cursor stays put, so errors in a number point at its first
    // character.
    const char *s = r->p;
    const char *q = s;
    if (q < r->end && *q == '-') {
        q++;
    }
    if (q >= r->end || !(*q >= '0' && *q <= '9')) {
        return fail(r, "bad value");
    }
    // JSON allows no leading zeros. In 007 the number ends after the first 0, and the parser then
    // complains that a comma or brace is missing.
    if (*q == '0') {
        q++;
    } else {
        while (q < r->end && *q >= '0' && *q <= '9') {
            q++;
        }
    }
    bool integral = true;
    if (q < r->end && *q == '.') {
        integral = false;
        q++;
        if (q >= r->end || !(*q >= '0' && *q <= '9')) {
            return fail(r, "bad number");
        }
        while (q < r->end && *q >= '0' && *q <= '9') {
            q++;
        }
    }
    if (q < r->end && (*q == 'e' || *q == 'E')) {
        integral = false;
        q++;
        if (q < r->end && (*q == '+' || *q == '-')) {
            q++;
        }
        if (q >= r->end || !(*q >= '0' && *q <= '9')) {
            return fail(r, "bad number");
        }
        while (q < r->end && *q >= '0' && *q <= '9') {
            q++;
        }
    }
    // strtod needs a terminated string and the input has none, so the number is copied; 63
    // characters is the longest accepted.
    char buf[64];
    size_t n = static_cast<size_t>(q - s);
    if (n >= sizeof(buf)) {
        return fail(r, "number too long");
    }
    std::memcpy(buf, s, n);
    buf[n] = '\0';
    v->kind = BENCH_JSON_NUMBER;
    v->number = std::strtod(buf, nullptr);
    if (integral) {
        // strtoll reports overflow only through errno, which must be cleared first.
        // 9223372036854775808 is one too large for long long, so it is marked not integral but
        // keeps its double value. 1.0 and 1e3 are not integral either, because of how they are
        // written.
        errno = 0;
        long long i = std::strtoll(buf, nullptr, 10);
        v->integral = errno == 0;
        v->integer = i;
    }
    r->p = q;
    return true;
}

// Does not check what follows the word; truex is refused afterwards by the parser, which expects a
// comma or brace.
bool read_word(reader_t *r, const char *word) {
    size_t n = std::strlen(word);
    if (static_cast<size_t>(r->end - r->p) < n || std::memcmp(r->p, word, n) != 0) {
        return fail(r, "bad value");
    }
    r->p += n;
    return true;
}

bool read_value(reader_t *r, bench_json_value_t *v) {
    *v = {};
    if (r->p >= r->end) {
        return fail(r, "expected a value");
    }
    switch (*r->p) {
        case '"':
            v->kind = BENCH_JSON_STRING;
            return read_string(r, &v->string);
        case 't':
            v->kind = BENCH_JSON_BOOL;
            v->boolean = true;
            return read_word(r, "true");
        case 'f':
            v->kind = BENCH_JSON_BOOL;
            // The boolean is already false because the value was cleared on entry.
            return read_word(r, "false");
        case 'n':
            v->kind = BENCH_JSON_NULL;
            return read_word(r, "null");
        case '{':
        case '[':
            return fail(r, "nested objects and arrays are not part of a request");
        default:
            return read_number(r, v);
    }
}

}  // namespace

// On failure the record may already hold the members read so far, so use it only after a true
// result.
bool bench_json_parse(const char *text, size_t len, bench_json_object_t *out, char *error, size_t error_len) {
    reader_t r = {text, text, text + len, out, 0, error, error_len};
    out->count = 0;
    skip_space(&r);
    if (r.p >= r.end || *r.p != '{') {
        return fail(&r, "expected '{'");
    }
    r.p++;
    skip_space(&r);
    // The empty object is handled apart because the loop insists on a key each time round. That
    // also refuses a trailing comma, as in {"a":1,}.
    if (r.p < r.end && *r.p == '}') {
        r.p++;
    } else {
        while (true) {
            skip_space(&r);
            if (r.p >= r.end || *r.p != '"') {
                return fail(&r, "expected a key");
            }
            const char *key = nullptr;
            if (!read_string(&r, &key)) {
                return false;
            }
            if (bench_json_get(out, key) != nullptr) {
                return fail(&r, "key '%s' given twice", key);
            }
            // Checked before the slot at index count is touched.
            if (out->count == BENCH_JSON_MAX_MEMBERS) {
                return fail(&r, "too many keys");
            }
            skip_space(&r);
            if (r.p >= r.end || *r.p != ':') {
                return fail(&r, "expected ':' after a key");
            }
            r.p++;
            skip_space(&r);
            bench_json_member_t *m = &out->members[out->count];
            m->key = key;
            if (!read_value(&r, &m->value)) {
                return false;
            }
            // Counted only once key and value are complete, so the duplicate check never sees a
            // half-filled member.
            out->count++;
            skip_space(&r);
            if (r.p < r.end && *r.p == ',') {
                r.p++;
                continue;
            }
            if (r.p < r.end && *r.p == '}') {
                r.p++;
                break;
            }
            return fail(&r, "expected ',' or '}'");
        }
    }
    skip_space(&r);
    if (r.p != r.end) {
        return fail(&r, "text after the object");
    }
    return true;
}

// Null means the key is absent; a key given as JSON null returns a value of kind BENCH_JSON_NULL.
const bench_json_value_t *bench_json_get(const bench_json_object_t *obj, const char *key) {
    for (size_t i = 0; i < obj->count; i++) {
        // Keys are set whenever a member is counted; the analyser cannot see that through the
        // variadic fail(), which it does not follow.
        // NOLINTNEXTLINE(clang-analyzer-core.NonNullParamChecker)
        if (std::strcmp(obj->members[i].key, key) == 0) {
            return &obj->members[i].value;
        }
    }
    return nullptr;
}

// ---- Writer ----

namespace {

void append(bench_json_writer_t *w, const char *s, size_t n) {
    // Overflow is sticky: after one piece fails to fit, later shorter ones are dropped too, so no
    // gap appears in the output. One byte always stays unused: with cap 8 and len 5, 2 bytes fit
    // and 3 do not. No terminator is written.
    if (w->overflow || w->len + n >= w->cap) {
        w->overflow = true;
        return;
    }
    std::memcpy(w->buf + w->len, s, n);
    w->len += n;
}

void append_str(bench_json_writer_t *w, const char *s) { append(w, s, std::strlen(s)); }

// Before a value or a key: the comma that separates it from the previous one.
void separate(bench_json_writer_t *w) {
    if (w->need_comma) {
        append(w, ",", 1);
    }
    w->need_comma = true;
}

}  // namespace

void bench_json_begin(bench_json_writer_t *w, char *buf, size_t cap) {
    *w = {buf, cap, 0, false, false};
    append(w, "{", 1);
}

// Written as a string, so it is escaped and gets its comma; clearing need_comma then keeps a comma
// from landing between the colon and the value.
void bench_json_key(bench_json_writer_t *w, const char *key) {
    bench_json_string(w, key);
    append(w, ":", 1);
    w->need_comma = false;
}

void bench_json_string(bench_json_writer_t *w, const char *s) {
    separate(w);
    append(w, "\"", 1);
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(s); *p; p++) {
        char esc[8];
        if (*p == '"' || *p == '\\') {
            esc[0] = '\\';
            esc[1] = static_cast<char>(*p);
            append(w, esc, 2);
        } else if (*p < 0x20) {
            std::snprintf(esc, sizeof(esc), "\\u%04x", *p);
            append_str(w, esc);
        } else {
            append(w, reinterpret_cast<const char *>(p), 1);
        }
    }
    append(w, "\"", 1);
}

void bench_json_int(bench_json_writer_t *w, int64_t v) {
    separate(w);
    char b[24];
    std::snprintf(b, sizeof(b), "%lld", static_cast<long long>(v));
    append_str(w, b);
}

void bench_json_double(bench_json_writer_t *w, double v) {
    if (!std::isfinite(v)) {
        // JSON has no NaN or infinity. This leaves before separate, since bench_json_null writes
        // its own comma.
        bench_json_null(w);
        return;
    }
    separate(w);
    char b[32];
    // The fallback: 17 significant digits always read back as the same double.
    std::snprintf(b, sizeof(b), "%.17g", v);
    if (std::fabs(v) < 1e15 && v == std::floor(v)) {
        std::snprintf(b, sizeof(b), "%.0f", v);  // 40, not 4e+01
        append_str(w, b);
        return;
    }
    // The shortest form that reads back as the same number.
    for (int prec = 1; prec <= 17; prec++) {
        char t[32];
        std::snprintf(t, sizeof(t), "%.*g", prec, v);
        // 0.25 fails with one digit, which reads back as 0.2, and stops at two.
        if (std::strtod(t, nullptr) == v) {
            std::memcpy(b, t, sizeof(t));
            break;
        }
    }
    append_str(w, b);
}

void bench_json_bool(bench_json_writer_t *w, bool v) {
    separate(w);
    append_str(w, v ? "true" : "false");
}

void bench_json_null(bench_json_writer_t *w) {
    separate(w);
    append_str(w, "null");
}

// The bracket counts as a value of the enclosing level, so it may need a comma before it, but the
// first item inside does not. The matching close is up to the caller.
void bench_json_open(bench_json_writer_t *w, char bracket) {
    separate(w);
    append(w, &bracket, 1);
    w->need_comma = false;
}

void bench_json_close(bench_json_writer_t *w, char bracket) {
    append(w, &bracket, 1);
    // No comma goes before a closing bracket, but the next item after it needs one.
    w->need_comma = true;
}

// Closes the brace written by begin and ends the line. A result of 0 means the buffer was too
// small and its contents are incomplete.
size_t bench_json_end(bench_json_writer_t *w) {
    append(w, "}\n", 2);
    return w->overflow ? 0 : w->len;
}
