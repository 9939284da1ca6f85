// A small TOML reader for board files: tables, arrays of tables, dotted table
// names, strings (basic and literal), integers (decimal, 0x, 0o, 0b, with _),
// floats, booleans and inline arrays of those. Inline tables, dates and
// multi-line strings are refused with a clear message. Every value and table
// keeps the line it was written on, for messages.
#pragma once

#include <cstddef>
#include <cstdint>

enum toml_kind_t : uint8_t {
    TOML_STRING,
    TOML_INT,
    TOML_FLOAT,
    TOML_BOOL,
    TOML_ARRAY,        // inline array of values
    TOML_TABLE,
    TOML_TABLE_ARRAY,  // array of tables ([[name]])
};

struct toml_table_t;
struct toml_value_t;

struct toml_entry_t {
    char *key;
    toml_value_t *value;
    bool used;  // set by the lookups, so a reader can report keys it did not expect
    toml_entry_t *next;
};

struct toml_table_t {
    toml_entry_t *first;
    toml_entry_t *last;
    int line;
    bool defined;  // by a header or as an array element (not only implied by a dotted name)
};

struct toml_value_t {
    toml_kind_t kind;
    int line;
    union {
        char *string;
        int64_t integer;
        double number;
        bool boolean;
        toml_table_t *table;
    };
    // TOML_ARRAY and TOML_TABLE_ARRAY: the items.
    toml_value_t **items;
    size_t count;
};

// Parses text (need not end in a NUL). Null on failure, with "LINE: message" in error.
toml_table_t *toml_parse(const char *text, size_t len, char *error, size_t error_len);
void toml_free(toml_table_t *table);

// The value under key, or null; marks the entry used.
const toml_value_t *toml_get(const toml_table_t *table, const char *key);
// The first entry not marked used, or null.
const toml_entry_t *toml_first_unused(const toml_table_t *table);
const char *toml_kind_name(toml_kind_t kind);
