// The settings scanner over /settings.toml and its typed lookups.
#include "supervisor/shared/settings.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "py/nlr.h"
#include "py/parsenum_float.h"
#include "py/runtime.h"
#include "py/vtprint.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/translate/compressed_string.h"

namespace {

// Finds one key in a settings text by scanning the file from its start on each lookup; nothing is
// cached. settings_get_vstr opens the file through settings_file_ops, scan finds the key's line,
// and scan_quoted or scan_bare adds the value's bytes to a destination that is either a growing
// vstr or a fixed buffer. The typed getters then convert those bytes and check that the value was
// quoted or bare as their type requires. The file is closed again before settings_get_vstr is
// left, also when an exception passes through.
bool drive_open(settings_file_t *file) {
    fs_user_mount_t *vfs = filesystem_ferrowick();
    if (vfs == nullptr) {
        return false;
    }
    return f_open(&vfs->fatfs, &file->fp, "/settings.toml", FA_READ) == FR_OK;
}

// A read error gives 0 bytes, which next_byte takes for the end of the file, so a failing drive
// looks like a shorter file.
size_t drive_read(settings_file_t *file, uint8_t *buf, size_t size) {
    UINT n = 0;
    if (f_read(&file->fp, buf, static_cast<UINT>(size), &n) != FR_OK) {
        return 0;
    }
    return n;
}

void drive_close(settings_file_t *file) { f_close(&file->fp); }

// One open settings file read byte by byte through a small stack buffer. The end of
// the file, a read error and a NUL byte all read as 0.
struct reader_t {
    settings_file_t file;
    uint8_t buf[64];
    // One byte each is enough for the position and the fill level, as the buffer holds 64; a
    // buffer above 255 bytes would need wider fields.
    uint8_t pos;
    uint8_t len;
    // Stays set once a read gives nothing. After a last line without a line feed, skip_line stops
    // at the 0 and scan reads once more; it must get 0 again to end its search.
    bool at_end;
};

int next_byte(reader_t *r) {
    if (r->pos == r->len) {
        if (r->at_end) {
            return 0;
        }
        r->len = static_cast<uint8_t>(settings_file_ops->read(&r->file, r->buf, sizeof(r->buf)));
        r->pos = 0;
        if (r->len == 0) {
            r->at_end = true;
            return 0;
        }
    }
    return r->buf[r->pos++];
}

// The line feed is left out on purpose: it ends a line, and skipping it would let a value be taken
// from the next line.
bool is_space(int c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

int skip_space(reader_t *r) {
    int c;
    do {
        c = next_byte(r);
    } while (is_space(c));
    return c;
}

// From byte c to the line feed that ends the line (or the end of the file).
void skip_line(reader_t *r, int c) {
    while (c != '\n' && c != 0) {
        c = next_byte(r);
    }
}

// The length goes on counting when the fixed buffer is full, which is how the caller learns that
// the value did not fit. A 20-byte value in a 16-byte buffer stores 16 bytes and leaves a length
// of 20.
void dest_add(settings_dest_t *dest, uint8_t b) {
    if (dest->vstr != nullptr) {
        vstr_add_byte(dest->vstr, b);
    } else if (dest->len < dest->size) {
        dest->buf[dest->len] = static_cast<char>(b);
    }
    dest->len++;
}

// A code point as UTF-8 (1 to 4 bytes).
void dest_add_utf8(settings_dest_t *dest, uint32_t cp) {
    // The lead byte carries the highest bits and each further byte six more: 0x20AC takes the
    // three-byte branch and becomes E2 82 AC.
    if (cp < 0x80) {
        dest_add(dest, static_cast<uint8_t>(cp));
    } else if (cp < 0x800) {
        dest_add(dest, static_cast<uint8_t>(0xC0 | (cp >> 6)));
        dest_add(dest, static_cast<uint8_t>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        dest_add(dest, static_cast<uint8_t>(0xE0 | (cp >> 12)));
        dest_add(dest, static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F)));
        dest_add(dest, static_cast<uint8_t>(0x80 | (cp & 0x3F)));
    } else {
        dest_add(dest, static_cast<uint8_t>(0xF0 | (cp >> 18)));
        dest_add(dest, static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3F)));
        dest_add(dest, static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F)));
        dest_add(dest, static_cast<uint8_t>(0x80 | (cp & 0x3F)));
    }
}

// \u or \U: n_digits bytes read as a hexadecimal number by the C library, which
// must take all of them.
settings_err_t scan_unicode_escape(reader_t *r, int n_digits, settings_dest_t *dest) {
    // Room for the eight digits of the long form and the terminator.
    char hex[9];
    for (int i = 0; i < n_digits; i++) {
        int c = next_byte(r);
        if (c == '\n' || c == 0) {
            return SETTINGS_ERR_BAD_VALUE;
        }
        hex[i] = static_cast<char>(c);
    }
    hex[n_digits] = '\0';
    char *end;
    errno = 0;
    unsigned long cp = std::strtoul(hex, &end, 16);
    if (end != hex + n_digits) {
        return SETTINGS_ERR_BAD_VALUE;
    }
    if (cp >= 0x110000 || errno == ERANGE) {
        return SETTINGS_ERR_UNICODE;
    }
    dest_add_utf8(dest, static_cast<uint32_t>(cp));
    return SETTINGS_OK;
}

// Called with the opening quote already consumed. Reads to the closing quote, resolving escapes,
// then insists that only spaces or a comment follow on the line. Bytes already stored stay in the
// destination on an error, so callers must not use it then.
settings_err_t scan_quoted(reader_t *r, settings_dest_t *dest) {
    for (;;) {
        int c = next_byte(r);
        if (c == '"') {
            break;
        }
        if (c == '\n' || c == 0) {
            return SETTINGS_ERR_BAD_VALUE;
        }
        if (c == '\\') {
            c = next_byte(r);
            switch (c) {
                case 'b': c = 0x08; break;
                case 'f': c = 0x0C; break;
                case 'n': c = 0x0A; break;
                case 'r': c = 0x0D; break;
                case 't': c = 0x09; break;
                case 'v': c = 0x0B; break;
                case 'u':
                case 'U': {
                    settings_err_t err = scan_unicode_escape(r, c == 'u' ? 4 : 8, dest);
                    if (err != SETTINGS_OK) {
                        return err;
                    }
                    // The escape has added its own bytes; falling through would add the letter u
                    // as well.
                    continue;
                }
                // A backslash does not join lines: a quoted value must end on the line it starts
                // on.
                case '\n':
                case 0:
                    return SETTINGS_ERR_BAD_VALUE;
                // Other characters stand for themselves without the backslash, which is also how
                // an escaped quote and an escaped backslash work.
                default:
                    break;
            }
        }
        dest_add(dest, static_cast<uint8_t>(c));
    }
    int c = skip_space(r);
    if (c == '#') {
        skip_line(r, c);
    } else if (c != '\n' && c != 0) {
        return SETTINGS_ERR_BAD_VALUE;
    }
    return SETTINGS_OK;
}

// A bare value from its first byte c, without its trailing spaces, tabs and carriage
// returns (they are stored, then dropped: a fixed buffer counts only what remains).
settings_err_t scan_bare(reader_t *r, int c, settings_dest_t *dest) {
    // Not always 0: settings_get_raw_vstr appends to text that is already there, and only bytes
    // added here may be cut.
    size_t start = dest->len;
    size_t end = start;  // after the last byte that is kept
    // A # ends the value even without a space before it, so a#b gives a.
    for (; c != '\n' && c != 0 && c != '#'; c = next_byte(r)) {
        dest_add(dest, static_cast<uint8_t>(c));
        // Inner spaces survive because a later kept byte moves the end past them: "1 2" followed
        // by two spaces adds 5 bytes, keeps 3 and drops 2.
        if (c != ' ' && c != '\t' && c != '\r') {
            end = dest->len;
        }
    }
    if (dest->vstr != nullptr) {
        vstr_cut_tail_bytes(dest->vstr, dest->len - end);
    }
    dest->len = end;
    skip_line(r, c);
    // A line with nothing between the equals sign and a comment has no value and is an error, not
    // an empty text.
    return end > start ? SETTINGS_OK : SETTINGS_ERR_BAD_VALUE;
}

// Compares the key at the start of each line and reads the value of the first line that matches,
// so a later duplicate has no effect. The quoted flag is written only once a value has begun;
// callers must look at the error before using it.
settings_err_t scan(reader_t *r, const char *key, size_t key_len, settings_dest_t *dest, bool *quoted) {
    for (;;) {
        int c = skip_space(r);
        // A line that starts with [ opens a table and ends the search, so only keys above the
        // first table can be found.
        if (c == 0 || c == '[') {
            return SETTINGS_ERR_NOT_FOUND;
        }
        size_t i = 0;
        while (i < key_len && c == static_cast<uint8_t>(key[i])) {
            c = next_byte(r);
            i++;
        }
        if (i == key_len) {
            // The key must end here: looking for AB in the line ABC = 1 leaves C as the next byte,
            // which is neither a space nor an equals sign, and the line is skipped.
            if (is_space(c)) {
                c = skip_space(r);
            }
            if (c == '=') {
                break;
            }
        }
        // Passes on the byte in hand because it may already be the line feed; reading a new one
        // first would swallow the following line.
        skip_line(r, c);
    }
    int c = skip_space(r);
    if (c == '\n' || c == 0) {
        return SETTINGS_ERR_BAD_VALUE;
    }
    if (c == '"') {
        *quoted = true;
        return scan_quoted(r, dest);
    }
    *quoted = false;
    return scan_bare(r, c, dest);
}

// Prints only for a value that is there but unusable. Success, a missing file and a missing key
// fall to the default and stay silent.
void report(const char *key, settings_err_t err) {
    const compressed_string_t *reason;
    switch (err) {
        case SETTINGS_ERR_UNICODE:
            reason = VT_ERROR_TEXT("Invalid unicode escape");
            break;
        case SETTINGS_ERR_BAD_VALUE:
            reason = VT_ERROR_TEXT("Invalid format");
            break;
        case SETTINGS_ERR_LENGTH:
            reason = VT_ERROR_TEXT("Internal error");
            break;
        default:
            return;
    }
    vt_cprintf(&vt_plat_print, VT_ERROR_TEXT("An error occurred while retrieving '%s':\n"), key);
    vt_cprintf(&vt_plat_print, reason);
    vt_print_str(&vt_plat_print, "\n");
}

// A bare value of at most size - 1 bytes.
settings_err_t get_bare(const char *key, char *buf, size_t size) {
    bool quoted;
    settings_err_t err = settings_get_buf_terminated(key, buf, size, &quoted);
    if (err == SETTINGS_OK && quoted) {
        return SETTINGS_ERR_BAD_VALUE;
    }
    return err;
}

// Converts without printing, so that settings_get_obj can try it on a value that may turn out to
// be a float; settings_get_int adds the report.
settings_err_t get_int(const char *key, vt_int_t *value) {
    char buf[16];
    settings_err_t err = get_bare(key, buf, sizeof(buf));
    if (err != SETTINGS_OK) {
        return err;
    }
    char *end;
    errno = 0;
    // Base 0 takes the prefix into account: 0x1F is 31 and 010 is octal, 8.
    long v = std::strtol(buf, &end, 0);
    if (end == buf || errno == ERANGE) {
        return SETTINGS_ERR_BAD_VALUE;  // no digits, or beyond a machine integer
    }
    // scan_bare trims spaces, tabs and carriage returns but leaves vertical tabs and form feeds,
    // which are accepted here. Anything else after the digits, as in 12ab, is an error.
    while (*end != '\0' && is_space(*end)) {
        end++;
    }
    if (*end != '\0') {
        return SETTINGS_ERR_BAD_VALUE;
    }
    *value = static_cast<vt_int_t>(v);
    return SETTINGS_OK;
}

}  // namespace

const settings_file_ops_t settings_drive_file_ops = {drive_open, drive_read, drive_close};
// Each open, read and close goes through this pointer, so it must not be changed while a lookup is
// running.
const settings_file_ops_t *settings_file_ops = &settings_drive_file_ops;

settings_err_t settings_get_vstr(const char *key, size_t key_len, settings_dest_t *dest, bool *quoted) {
    reader_t r;
    // Equal position and length make the first next_byte call fill the buffer; the buffer itself
    // is left uninitialised.
    r.pos = 0;
    r.len = 0;
    r.at_end = false;
    r.file.handle = nullptr;
    if (!settings_file_ops->open(&r.file)) {
        return SETTINGS_ERR_OPEN;
    }
    settings_err_t err;
    if (dest->vstr == nullptr) {
        err = scan(&r, key, key_len, dest, quoted);
    } else {
        // A growing buffer can run out of heap: close the file before the error goes on.
        nlr_buf_t nlr;
        if (nlr_push(&nlr) != 0) {
            settings_file_ops->close(&r.file);
            nlr_jump(nlr.ret_val);
        }
        err = scan(&r, key, key_len, dest, quoted);
        // The handler lives in this stack frame and must be removed before the frame ends, or a
        // later exception would jump into it.
        nlr_pop();
    }
    settings_file_ops->close(&r.file);
    return err;
}

settings_err_t settings_get_buf_terminated(const char *key, char *buffer, size_t size, bool *quoted) {
    settings_dest_t dest = {nullptr, buffer, size, 0};
    settings_err_t err = settings_get_vstr(key, std::strlen(key), &dest, quoted);
    if (err != SETTINGS_OK) {
        return err;
    }
    // The terminator needs a byte too: a 16-byte buffer takes a value of 15 bytes, while 16 bytes
    // give the length error. On any error the buffer is not terminated.
    if (dest.len + 1 > size) {
        return SETTINGS_ERR_LENGTH;
    }
    buffer[dest.len] = '\0';
    return SETTINGS_OK;
}

settings_err_t settings_get_str(const char *key, char *buffer, size_t size) {
    bool quoted;
    settings_err_t err = settings_get_buf_terminated(key, buffer, size, &quoted);
    if (err == SETTINGS_OK && !quoted) {
        // A bare value is refused as a string; the error is set before the report so that the
        // message is printed.
        err = SETTINGS_ERR_BAD_VALUE;
    }
    report(key, err);
    return err;
}

settings_err_t settings_get_int(const char *key, vt_int_t *value) {
    settings_err_t err = get_int(key, value);
    report(key, err);
    return err;
}

settings_err_t settings_get_bool(const char *key, bool *value) {
    char buf[16];
    settings_err_t err = get_bare(key, buf, sizeof(buf));
    if (err != SETTINGS_OK) {
        return err;
    }
    // The match is exact, so True or 1 is refused. Nothing is printed, as settings_get_obj uses
    // this as its first attempt on bare values.
    if (std::strcmp(buf, "true") == 0) {
        *value = true;
    } else if (std::strcmp(buf, "false") == 0) {
        *value = false;
    } else {
        return SETTINGS_ERR_BAD_VALUE;
    }
    return SETTINGS_OK;
}

settings_err_t settings_get_float(const char *key, vt_float_t *value) {
    char buf[48];
    settings_err_t err = get_bare(key, buf, sizeof(buf));
    if (err != SETTINGS_OK) {
        return err;
    }
    const char *p = buf;
    bool negative = false;
    // The sign is taken off first so that the two special names need only one comparison each, and
    // is put back at the end.
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        p++;
    }
    vt_float_t f;
    if (std::strcmp(p, "inf") == 0) {
        f = INFINITY;
    } else if (std::strcmp(p, "nan") == 0) {
        f = NAN;
    } else {
        const char *top = p + std::strlen(p);
        // The parser moves p forward, and the whole text must be used up for the value to count.
        if (!vt_parse_float_internal(&p, top, &f) || p != top) {
            return SETTINGS_ERR_BAD_VALUE;
        }
    }
    *value = negative ? -f : f;  // flips the sign bit, also of a NaN
    return SETTINGS_OK;
}

settings_err_t settings_get_raw_vstr(const char *key, vstr_t *vstr) {
    // Starting from the present length makes the value append to the vstr. Quoted and bare values
    // are both accepted, and the caller is not told which it was.
    settings_dest_t dest = {vstr, nullptr, 0, vstr->len};
    bool quoted;
    return settings_get_vstr(key, std::strlen(key), &dest, &quoted);
}

settings_err_t settings_get_obj(const char *key, vt_obj_t *value) {
    vstr_t vstr;
    vstr_init(&vstr, 32);
    settings_dest_t dest = {&vstr, nullptr, 0, 0};
    bool quoted;
    settings_err_t err = settings_get_vstr(key, std::strlen(key), &dest, &quoted);
    if (err != SETTINGS_OK) {
        vstr_clear(&vstr);
        return err;
    }
    if (quoted) {
        // A str holds UTF-8 only; a value of other bytes is not a text.
        if (!utf8_check(reinterpret_cast<const byte *>(vstr.buf), vstr.len)) {
            vstr_clear(&vstr);
            return SETTINGS_ERR_BAD_VALUE;
        }
        *value = vt_obj_new_str_from_vstr(&vstr);
        return SETTINGS_OK;
    }
    // The bare text is dropped and each attempt below scans the file anew. The order matters: 3
    // becomes an integer, while 3.5 fails there at the point and goes on to the float.
    vstr_clear(&vstr);
    bool b;
    if (settings_get_bool(key, &b) == SETTINGS_OK) {
        *value = vt_obj_new_bool(b);
        return SETTINGS_OK;
    }
    vt_int_t i;
    if (get_int(key, &i) == SETTINGS_OK) {
        *value = vt_obj_new_int(i);
        return SETTINGS_OK;
    }
    vt_float_t f;
    if (settings_get_float(key, &f) == SETTINGS_OK) {
        *value = vt_obj_new_float(f);
        return SETTINGS_OK;
    }
    return SETTINGS_ERR_BAD_VALUE;
}

vt_obj_t supervisor_get_setting(const char *key, vt_obj_t default_val) {
    vt_obj_t value;
    settings_err_t err = settings_get_obj(key, &value);
    if (err == SETTINGS_OK) {
        return value;
    }
    // Only a missing file or key gives the default; a value that is present but malformed raises
    // an error instead of being passed over.
    if (err == SETTINGS_ERR_OPEN || err == SETTINGS_ERR_NOT_FOUND) {
        return default_val;
    }
    vt_arg_error_invalid(VT_QSTR_value);
}
