// The settings file, /settings.toml on the drive: top-level `KEY = value` lines with
// quoted or bare values. Every lookup scans the file from the start (no cache), so an
// edit takes effect at the next lookup. The fixed-buffer lookups allocate nothing and
// work before any interpreter heap exists.
#pragma once

#include <cstddef>

#include "lib/fatfs/ff.h"
#include "py/misc.h"
#include "py/obj.h"

enum settings_err_t : int {
    SETTINGS_OK = 0,
    SETTINGS_ERR_OPEN = 1,       // no drive, or the file cannot be opened
    SETTINGS_ERR_UNICODE = 2,    // a \u or \U escape names a code point of 0x110000 or more
    SETTINGS_ERR_LENGTH = 3,     // the value does not fit the caller's buffer
    SETTINGS_ERR_NOT_FOUND = 4,  // no line for the key before the end or the first table header
    SETTINGS_ERR_BAD_VALUE = 5,  // empty, unterminated or malformed, or the wrong kind of value
};

// Where the scanner's bytes come from. The default reads "/settings.toml" through the
// FAT layer on the drive's mount record; a host program whose "/" is a host directory
// installs its own.
struct settings_file_t {
    FIL fp;
    void *handle;  // for sources other than the drive
};
struct settings_file_ops_t {
    bool (*open)(settings_file_t *file);
    // Up to `size` bytes; 0 at the end of the file or on a read error.
    size_t (*read)(settings_file_t *file, uint8_t *buf, size_t size);
    void (*close)(settings_file_t *file);
};
extern const settings_file_ops_t settings_drive_file_ops;
extern const settings_file_ops_t *settings_file_ops;

// Where a scanned value goes: a growing text buffer, or a fixed buffer in which bytes
// that do not fit are counted but not stored.
struct settings_dest_t {
    vstr_t *vstr;  // null: the fixed buffer
    char *buf;
    size_t size;
    size_t len;  // bytes of the value, stored or not
};

// The scanner: the value's text for key (escapes resolved, bare values trimmed) and
// whether it was quoted. With a growing buffer it may raise MemoryError (the file is
// closed first).
settings_err_t settings_get_vstr(const char *key, size_t key_len, settings_dest_t *dest, bool *quoted);
// The text and a NUL into buffer; SETTINGS_ERR_LENGTH when they need more than size bytes.
settings_err_t settings_get_buf_terminated(const char *key, char *buffer, size_t size, bool *quoted);

// Typed lookups. The first two print their errors on the console ("An error occurred
// while retrieving 'KEY':" and the reason); the others print nothing.
settings_err_t settings_get_str(const char *key, char *buffer, size_t size);
settings_err_t settings_get_int(const char *key, vt_int_t *value);
settings_err_t settings_get_bool(const char *key, bool *value);
settings_err_t settings_get_float(const char *key, vt_float_t *value);
settings_err_t settings_get_raw_vstr(const char *key, vstr_t *vstr);  // may raise MemoryError
// A str for a quoted value, else a bool, an int or a float; needs the interpreter heap.
settings_err_t settings_get_obj(const char *key, vt_obj_t *value);

// supervisor.get_setting: the object of settings_get_obj; default_val when there is no
// file or no key; ValueError "Invalid value" for any other failure.
vt_obj_t supervisor_get_setting(const char *key, vt_obj_t default_val);
