// Interned strings: names as 16-bit numbers, in a chain of pools.
#pragma once

#include "py/misc.h"

typedef size_t qstr;
typedef uint16_t qstr_short_t;
constexpr size_t VT_MAX_QSTR_NUMBER = 0xffff;  // the largest qstr: 16-bit fields hold them
typedef uint8_t qstr_hash_t;
typedef uint8_t qstr_len_t;

#include "genhdr/qstrdefs.generated.h"

struct qstr_pool_t {
    const qstr_pool_t *prev;
    size_t total_prev_len : 31;
    size_t is_sorted : 1;
    size_t alloc;
    size_t len;
    qstr_hash_t *hashes;
    qstr_len_t *lengths;
};

// The text pointers follow the head directly, in read-only and heap pools alike.
inline const char *const *qstr_pool_texts(const qstr_pool_t *pool) {
    return reinterpret_cast<const char *const *>(pool + 1);
}
inline const char **qstr_pool_texts(qstr_pool_t *pool) { return reinterpret_cast<const char **>(pool + 1); }

// A read-only pool: the head, then its N texts.
template <size_t N>
struct qstr_rom_pool_t {
    qstr_pool_t head;
    const char *qstrs[N];
};
static_assert(offsetof(qstr_rom_pool_t<1>, qstrs) == sizeof(qstr_pool_t));

void qstr_init();                       // at every interpreter start
static inline void qstr_reset() { qstr_init(); }

size_t qstr_compute_hash(const byte *data, size_t len);

qstr qstr_find_strn(const char *str, size_t str_len);   // 0 when not interned
qstr qstr_find_strn_hashed(const char *str, size_t str_len, size_t hash);  // hash: qstr_compute_hash of the text
qstr qstr_from_str(const char *str);                    // may raise, may allocate
qstr qstr_from_strn(const char *str, size_t len);       // may raise, may allocate

size_t qstr_hash(qstr q);
const char *qstr_str(qstr q);
size_t qstr_len(qstr q);
const byte *qstr_data(qstr q, size_t *len);

// Numbers of qstrs interned so far (the last one is qstr_total() - 1).
size_t qstr_total();

extern const qstr_rom_pool_t<VT_MAIN_QSTR_POOL_LEN> vt_qstr_const_pool;  // the main pool, linked to the static pool
