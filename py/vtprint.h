// Print destinations and the formatted-print engine.
#pragma once

#include <cstdarg>

#include "py/obj.h"

// Print-flag bits shared by vt_print_strn, vt_print_vt_int and vt_print_float.
enum : int {
    PF_FLAG_LEFT_ADJUST = 0x001,
    PF_FLAG_SHOW_SIGN = 0x002,
    PF_FLAG_SPACE_SIGN = 0x004,
    PF_FLAG_SHOW_PREFIX = 0x008,
    PF_FLAG_PAD_AFTER_SIGN = 0x010,
    PF_FLAG_CENTER_ADJUST = 0x020,
    PF_FLAG_ADD_PERCENT = 0x040,
    PF_FLAG_SHOW_OCTAL_LETTER = 0x080,
    PF_FLAG_ALWAYS_DECIMAL = 0x100,
    PF_FLAG_SEP_POS = 9,  // bits 9-16 hold the grouping character
    PF_FLAG_GROUP_OF_FOUR = 1 << 17,  // the digits are grouped by four (integers not in base 10)
};

typedef void (*vt_print_strn_t)(void *data, const char *str, size_t len);

struct vt_print_t {
    void *data;
    vt_print_strn_t print_strn;
};

// JSON printing with custom separators.
struct vt_print_ext_t {
    vt_print_t base;
    const char *item_separator;
    const char *key_separator;
};

extern const vt_print_t vt_plat_print;        // the console, with "\n" sent as "\r\n"
extern const vt_print_t vt_sys_stdout_print;  // sys.stdout through the stream protocol

int vt_print_str(const vt_print_t *print, const char *str);
// n copies of a fill character of unit_len bytes: one fill into a text buffer, so that a
// huge width costs one allocation (or MemoryError), not n appends.
void vt_print_fill(const vt_print_t *print, const char *unit, size_t unit_len, size_t n);
int vt_print_strn(const vt_print_t *print, const char *str, size_t len, int flags, char fill, int width);
int vt_print_float(const vt_print_t *print, vt_float_t f, char fmt, int flags, char fill, int width, int prec);
int vt_print_vt_int(const vt_print_t *print, vt_obj_t x, int base, int base_char, int flags, char fill, int width,
                    int prec);
int vt_format_float(vt_float_t f, char *buf, size_t buf_size, char fmt, int prec, char sign);

int vt_printf(const vt_print_t *print, const char *fmt, ...);
int vt_vprintf(const vt_print_t *print, const char *fmt, va_list args);
int vt_cprintf(const vt_print_t *print, const compressed_string_t *compressed_fmt, ...);
int vt_vcprintf(const vt_print_t *print, const compressed_string_t *compressed_fmt, va_list args);

// Platform console output (the port supplies it): raw bytes, no translation.
void vt_hal_stdout_tx_strn(const char *str, size_t len);
// The same, with "\n" not preceded by "\r" sent as "\r\n".
void vt_hal_stdout_tx_strn_cooked(const char *str, size_t len);
