// The bench protocol's JSON: one flat object per line in each direction. The reader
// takes an object whose values are strings, numbers, true, false or null (what a
// request needs); the writer builds answers into a fixed buffer.
#pragma once

#include <cstddef>
#include <cstdint>

enum bench_json_kind_t : uint8_t {
    BENCH_JSON_NULL,
    BENCH_JSON_BOOL,
    BENCH_JSON_NUMBER,
    BENCH_JSON_STRING,
};

struct bench_json_value_t {
    bench_json_kind_t kind;
    bool boolean;
    bool integral;  // a number written without fraction or exponent, within int64
    int64_t integer;
    double number;
    const char *string;  // NUL-terminated UTF-8 (a \u0000 escape is refused)
};

constexpr size_t BENCH_JSON_MAX_MEMBERS = 16;
constexpr size_t BENCH_JSON_MAX_TEXT = 4096;

struct bench_json_member_t {
    const char *key;
    bench_json_value_t value;
};

struct bench_json_object_t {
    size_t count;
    bench_json_member_t members[BENCH_JSON_MAX_MEMBERS];
    char text[BENCH_JSON_MAX_TEXT];  // the decoded keys and strings
};

// Parses one object from text[0..len). False with a message in error ("expected ':'
// after a key at column 9"); duplicate keys are refused.
bool bench_json_parse(const char *text, size_t len, bench_json_object_t *out, char *error, size_t error_len);
// The member's value, or null when the key is absent.
const bench_json_value_t *bench_json_get(const bench_json_object_t *obj, const char *key);

// ---- Writer ----
struct bench_json_writer_t {
    char *buf;
    size_t cap;
    size_t len;
    bool overflow;  // the answer did not fit: it is replaced by an error
    bool need_comma;
};

void bench_json_begin(bench_json_writer_t *w, char *buf, size_t cap);  // writes "{"
void bench_json_key(bench_json_writer_t *w, const char *key);          // "key": (then one value)
void bench_json_string(bench_json_writer_t *w, const char *s);
void bench_json_int(bench_json_writer_t *w, int64_t v);
void bench_json_double(bench_json_writer_t *w, double v);
void bench_json_bool(bench_json_writer_t *w, bool v);
void bench_json_null(bench_json_writer_t *w);
void bench_json_open(bench_json_writer_t *w, char bracket);   // '[' or '{' as a value
void bench_json_close(bench_json_writer_t *w, char bracket);  // ']' or '}'
// Ends the answer with "}\n"; its length, 0 on overflow.
size_t bench_json_end(bench_json_writer_t *w);
