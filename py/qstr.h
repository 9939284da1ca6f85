// Interned strings: names as 16-bit numbers, in a chain of pools.
#pragma once

#include "py/misc.h"

typedef size_t qstr;
typedef uint16_t qstr_short_t;
constexpr size_t VT_MAX_QSTR_NUMBER = 0xffff;  // the largest qstr: 16-bit fields hold them
typedef uint32_t qstr_hash_t;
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

size_t qstr_compute_hash(const byte *data, size_t len);  // 32 bits, never 0

// A string hash as hash() gives it and as maps place strings: mixed, then folded
// into the small-integer range (bit 31 goes into bit 0, bit 30 becomes the sign),
// so that every key equal to a string, whatever its kind, lands in its slot.
// The mixing matters: texts that differ only in their last bytes (name1,
// name2, ...) have nearby hashes, which would fill neighbouring slots.
inline vt_int_t qstr_hash_small(size_t hash) {
    uint32_t h = static_cast<uint32_t>(hash);
    h ^= h >> 16;
    h *= 0x85ebca6bu;
    h ^= h >> 13;
    h *= 0xc2b2ae35u;
    h ^= h >> 16;
    h ^= h >> 31;
    return static_cast<vt_int_t>(static_cast<int32_t>(h << 1) >> 1);
}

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
