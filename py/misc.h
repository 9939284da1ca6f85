// Small shared helpers: allocation wrappers over the collected heap, growable
// byte buffers (vstr_t), and UTF-8 / character classification.
#pragma once

#include <cstring>

#include "py/vtconfig.h"

typedef unsigned char byte;
typedef unsigned int uint;
typedef uint32_t unichar;

#define VT_ARRAY_SIZE(a) (sizeof(a) / sizeof((a)[0]))
#define VT_STRINGIFY_(x) #x
#define VT_STRINGIFY(x) VT_STRINGIFY_(x)

// ---- Allocation wrappers (py/malloc.cpp). All memory is returned zeroed. ----
// Flags of m_malloc_helper.
enum : uint8_t {
    M_MALLOC_RAISE_ERROR = 0x2,
    M_MALLOC_COLLECT = 0x4,     // the memory may hold pointers: scan it
    M_MALLOC_WITH_FINALISER = 0x8,
};

void *m_malloc_helper(size_t num_bytes, uint8_t flags);        // may raise, may collect
void *m_malloc(size_t num_bytes);                              // raise + scan; may collect
void *m_malloc_maybe(size_t num_bytes);                        // scan; none on failure
void *m_malloc0(size_t num_bytes);                             // same as m_malloc
void *m_malloc_without_collect(size_t num_bytes);              // raise; byte data, not scanned
void *m_malloc_maybe_without_collect(size_t num_bytes);        // byte data, none on failure
void *m_realloc(void *ptr, size_t new_num_bytes);              // raise; may move
void *m_realloc_maybe(void *ptr, size_t new_num_bytes, bool allow_move);
void m_free(void *ptr);
VT_NORETURN void m_malloc_fail(size_t num_bytes);              // raises MemoryError

// Blocks that no object references but that must survive collections.
void *m_tracked_calloc(size_t nmemb, size_t size);
void m_tracked_free(void *ptr_in);

// Typed forms. A count whose size does not fit becomes SIZE_MAX, which every
// allocation refuses, instead of wrapping to a small block.
constexpr size_t m_array_size(size_t elem, size_t num) { return num > SIZE_MAX / elem ? SIZE_MAX : elem * num; }
#define m_new(type, num) (static_cast<type *>(m_malloc(m_array_size(sizeof(type), (num)))))
#define m_new_maybe(type, num) (static_cast<type *>(m_malloc_maybe(m_array_size(sizeof(type), (num)))))
#define m_new0(type, num) m_new(type, num)
#define m_new_bytes(num) (static_cast<byte *>(m_malloc_without_collect(num)))
#define m_renew(type, ptr, old_num, new_num) \
    (static_cast<type *>(m_realloc((ptr), m_array_size(sizeof(type), (new_num)))))
#define m_renew_maybe(type, ptr, old_num, new_num, allow_move) \
    (static_cast<type *>(m_realloc_maybe((ptr), m_array_size(sizeof(type), (new_num)), (allow_move))))
#define m_del(type, ptr, num) ((void)(num), m_free(ptr))

// ---- Growable byte buffers (py/vstr.cpp) ----
struct vt_print_t;

struct vstr_t {
    size_t alloc;
    size_t len;
    char *buf;
    bool fixed_buf;
    bool tight;  // growing by half failed once: grow by the request alone from now on
};

// Stack-based fixed buffer: VSTR_FIXED(vstr, 64)
#define VSTR_FIXED(vstr, alloc) \
    vstr_t vstr;                \
    char vstr##_buf[(alloc)];   \
    vstr_init_fixed_buf(&vstr, (alloc), vstr##_buf);

void vstr_init(vstr_t *vstr, size_t alloc);
void vstr_init_len(vstr_t *vstr, size_t len);
void vstr_init_fixed_buf(vstr_t *vstr, size_t alloc, char *buf);
void vstr_init_print(vstr_t *vstr, size_t alloc, vt_print_t *print);
void vstr_attach_print(vstr_t *vstr, vt_print_t *print);  // print appends to an initialised vstr
// The buffer a print destination made by vstr_init_print writes into, else null.
vstr_t *vstr_of_print(const vt_print_t *print);
// n copies of the unit_len bytes at unit, written at once (padding); may raise MemoryError.
void vstr_add_fill(vstr_t *vstr, const char *unit, size_t unit_len, size_t n);
void vstr_clear(vstr_t *vstr);
vstr_t *vstr_new(size_t alloc);
void vstr_free(vstr_t *vstr);
static inline void vstr_reset(vstr_t *vstr) { vstr->len = 0; }
static inline char *vstr_str(vstr_t *vstr) { return vstr->buf; }
static inline size_t vstr_len(vstr_t *vstr) { return vstr->len; }
void vstr_hint_size(vstr_t *vstr, size_t size);
char *vstr_extend(vstr_t *vstr, size_t size);
void vstr_ensure_extra(vstr_t *vstr, size_t size);
char *vstr_add_len(vstr_t *vstr, size_t len);
char *vstr_null_terminated_str(vstr_t *vstr);
void vstr_add_byte(vstr_t *vstr, byte v);
void vstr_add_char(vstr_t *vstr, unichar chr);
void vstr_add_str(vstr_t *vstr, const char *str);
void vstr_add_strn(vstr_t *vstr, const char *str, size_t len);
void vstr_ins_byte(vstr_t *vstr, size_t byte_pos, byte b);
void vstr_ins_char(vstr_t *vstr, size_t char_pos, unichar chr);
void vstr_cut_head_bytes(vstr_t *vstr, size_t bytes_to_cut);
void vstr_cut_tail_bytes(vstr_t *vstr, size_t bytes_to_cut);
void vstr_cut_out_bytes(vstr_t *vstr, size_t byte_pos, size_t bytes_to_cut);
void vstr_printf(vstr_t *vstr, const char *fmt, ...);

// ---- UTF-8 and character helpers (py/unicode.cpp) ----
// Encodes a code point as UTF-8 into buf (at least 4 bytes); the length. No allocation.
size_t utf8_encode(unichar c, byte *buf);
unichar utf8_get_char(const byte *s);
const byte *utf8_next_char(const byte *s);
size_t utf8_charlen(const byte *str, size_t len);
size_t utf8_ptr_to_index(const byte *s, const byte *ptr);
bool utf8_check(const byte *p, size_t len);
static inline bool utf8_is_nonascii(byte ch) { return ch & 0x80; }
static inline bool utf8_is_cont_byte(byte ch) { return (ch & 0xc0) == 0x80; }

bool unichar_isspace(unichar c);
bool unichar_isalpha(unichar c);
bool unichar_isprint(unichar c);
bool unichar_isdigit(unichar c);
bool unichar_isxdigit(unichar c);
bool unichar_isident(unichar c);
bool unichar_isalnum(unichar c);
bool unichar_isupper(unichar c);
bool unichar_islower(unichar c);
unichar unichar_tolower(unichar c);
unichar unichar_toupper(unichar c);
int unichar_xdigit_value(unichar c);

// Count leading zeros of a non-zero word.
static inline int vt_clz(uint32_t x) { return __builtin_clz(x); }
static inline int vt_ctz(uint32_t x) { return __builtin_ctz(x); }
