// Interned strings: the two read-only pools, dynamic pools on the heap, and
// text chunks that pack the run-time names.
#include "py/qstr.h"

#include <cstring>

#include "py/gc.h"
#include "py/runtime.h"
#include "py/vtstate.h"

namespace {

// The generated rows QDEF(pool, hash, len, text): pool 0 is the static pool, 1 the main pool.
#define QDEF_0(hash, len, str) hash,
#define QDEF_1(hash, len, str)
#define QDEF(pool, hash, len, str) QDEF_##pool(hash, len, str)
const qstr_hash_t static_pool_hashes[] = {
#include "genhdr/qstrdata.generated.h"
};
#undef QDEF_0
#undef QDEF_1
#define QDEF_0(hash, len, str) len,
#define QDEF_1(hash, len, str)
const qstr_len_t static_pool_lengths[] = {
#include "genhdr/qstrdata.generated.h"
};
#undef QDEF_0
#undef QDEF_1
#define QDEF_0(hash, len, str)
#define QDEF_1(hash, len, str) hash,
const qstr_hash_t main_pool_hashes[] = {
#include "genhdr/qstrdata.generated.h"
};
#undef QDEF_0
#undef QDEF_1
#define QDEF_0(hash, len, str)
#define QDEF_1(hash, len, str) len,
const qstr_len_t main_pool_lengths[] = {
#include "genhdr/qstrdata.generated.h"
};
#undef QDEF_0
#undef QDEF_1

static_assert(VT_ARRAY_SIZE(static_pool_hashes) == VT_STATIC_QSTR_POOL_LEN);
static_assert(VT_STATIC_QSTR_POOL_LEN == 217, "the static pool's numbers are fixed");

// Capacity recorded in the read-only pools; it only sets the first dynamic pool's size.
constexpr size_t ROM_POOL_ALLOC = 10;
constexpr size_t CHUNK_MIN_BYTES = 128;

}  // namespace

// Each read-only pool is one record, laid out as the dynamic ones are.
#define QDEF_0(hash, len, str) str,
#define QDEF_1(hash, len, str)
constexpr qstr_rom_pool_t<VT_STATIC_QSTR_POOL_LEN> static_pool = {
    {nullptr,
    0,
    0,  // unsorted: scanned
    ROM_POOL_ALLOC,
    VT_STATIC_QSTR_POOL_LEN,
    const_cast<qstr_hash_t *>(static_pool_hashes),
    const_cast<qstr_len_t *>(static_pool_lengths)},
    {
#include "genhdr/qstrdata.generated.h"
    },
};
#undef QDEF_0
#undef QDEF_1

#define QDEF_0(hash, len, str)
#define QDEF_1(hash, len, str) str,
constexpr qstr_rom_pool_t<VT_MAIN_QSTR_POOL_LEN> vt_qstr_const_pool = {
    {&static_pool.head,
    VT_STATIC_QSTR_POOL_LEN,
    1,  // sorted: binary search
    ROM_POOL_ALLOC,
    VT_MAIN_QSTR_POOL_LEN,
    const_cast<qstr_hash_t *>(main_pool_hashes),
    const_cast<qstr_len_t *>(main_pool_lengths)},
    {
#include "genhdr/qstrdata.generated.h"
    },
};
#undef QDEF_0
#undef QDEF_1
#undef QDEF

size_t qstr_compute_hash(const byte *data, size_t len) {
    uint32_t hash = 5381;
    for (const byte *top = data + len; data < top; data++) {
        hash = (hash * 33) ^ *data;
    }
    return hash == 0 ? 1 : hash;
}

void qstr_init() {
    VT_STATE_VM(last_pool) = &vt_qstr_const_pool.head;
    VT_STATE_VM(qstr_last_chunk) = nullptr;
    VT_STATE_VM(qstr_last_alloc) = 0;
    VT_STATE_VM(qstr_last_used) = 0;
}

// The newest pool; the read-only pools before the first interpreter start.
static const qstr_pool_t *newest_pool() {
    const qstr_pool_t *pool = VT_STATE_VM(last_pool);
    return pool != nullptr ? pool : &vt_qstr_const_pool.head;
}

static const qstr_pool_t *find_qstr(qstr *q) {
    // Newest first; a number below the newest pool's start lives in an older one.
    const qstr_pool_t *pool = newest_pool();
    while (*q < pool->total_prev_len) {
        pool = pool->prev;
    }
    *q -= pool->total_prev_len;
    return pool;
}

// strncmp(str, entry, len) <= 0, inline: most steps of the binary search are
// decided by the first byte.
static inline bool text_sorts_at_or_before(const char *str, const char *entry, size_t len) {
    for (size_t i = 0; i < len; i++) {
        unsigned char a = static_cast<unsigned char>(str[i]);
        unsigned char b = static_cast<unsigned char>(entry[i]);
        if (a != b) {
            return a < b;
        }
        if (a == 0) {
            break;
        }
    }
    return true;
}

// The first entry in [low, high] with this hash, length and text, or -1. With
// 32-bit hashes an entry of another text almost never passes the hash test.
static ptrdiff_t pool_scan(const qstr_pool_t *pool, ptrdiff_t low, ptrdiff_t high, size_t hash, const char *str,
                           size_t str_len) {
    const qstr_hash_t *hashes = pool->hashes;
    const qstr_hash_t h = static_cast<qstr_hash_t>(hash);
    for (ptrdiff_t i = low; i <= high; i++) {
        if (hashes[i] == h && pool->lengths[i] == str_len && std::memcmp(qstr_pool_texts(pool)[i], str, str_len) == 0) {
            return i;
        }
    }
    return -1;
}

qstr qstr_find_strn_hashed(const char *str, size_t str_len, size_t hash) {
    if (str_len == 0) {
        return 1;
    }
    if (str_len > VT_MAX_QSTR_LEN) {
        return 0;  // no entry has such a length
    }
    for (const qstr_pool_t *pool = newest_pool(); pool != nullptr; pool = pool->prev) {
        ptrdiff_t low = 0;
        ptrdiff_t high = static_cast<ptrdiff_t>(pool->len) - 1;
        if (pool->is_sorted) {
            while (high - low > 1) {
                ptrdiff_t mid = (low + high) / 2;
                if (text_sorts_at_or_before(str, qstr_pool_texts(pool)[mid], str_len)) {
                    high = mid;
                } else {
                    low = mid;
                }
            }
        }
        ptrdiff_t at = pool_scan(pool, low, high, hash, str, str_len);
        if (at >= 0) {
            return pool->total_prev_len + static_cast<size_t>(at);
        }
    }
    return 0;
}

qstr qstr_find_strn(const char *str, size_t str_len) {
    if (str_len == 0 || str_len > VT_MAX_QSTR_LEN) {
        return str_len == 0 ? 1 : 0;
    }
    return qstr_find_strn_hashed(str, str_len, qstr_compute_hash(reinterpret_cast<const byte *>(str), str_len));
}

// Store a text that already sits in a chunk; may collect, may raise MemoryError.
static qstr qstr_add(size_t hash, size_t len, const char *q_ptr) {
    const qstr_pool_t *last = newest_pool();
    if (last->len >= last->alloc) {
        size_t new_alloc = last->alloc * 2;
        size_t bytes = sizeof(qstr_pool_t) + (sizeof(const char *) + sizeof(qstr_hash_t) + sizeof(qstr_len_t)) * new_alloc;
        auto *pool = static_cast<qstr_pool_t *>(m_malloc_maybe(bytes));
        if (pool == nullptr) {
            // Drop the chunk so no pointer to a block nothing else holds survives.
            VT_STATE_VM(qstr_last_chunk) = nullptr;
            m_malloc_fail(new_alloc);
        }
        pool->hashes = reinterpret_cast<qstr_hash_t *>(qstr_pool_texts(pool) + new_alloc);
        pool->lengths = reinterpret_cast<qstr_len_t *>(pool->hashes + new_alloc);
        pool->prev = last;
        pool->total_prev_len = last->total_prev_len + last->len;
        pool->is_sorted = 0;
        pool->alloc = new_alloc;
        pool->len = 0;
        VT_STATE_VM(last_pool) = pool;
        last = pool;
    }
    // Only dynamic pools are ever written.
    auto *pool = const_cast<qstr_pool_t *>(last);
    size_t at = pool->len;
    pool->hashes[at] = static_cast<qstr_hash_t>(hash);
    pool->lengths[at] = static_cast<qstr_len_t>(len);
    qstr_pool_texts(pool)[at] = q_ptr;
    pool->len = at + 1;
    return pool->total_prev_len + at;
}

qstr qstr_from_strn(const char *str, size_t len) {
    if (len > VT_MAX_QSTR_LEN) {
        vt_raise_msg(&vt_type_RuntimeError, VT_ERROR_TEXT("name too long"));
    }
    size_t hash = qstr_compute_hash(reinterpret_cast<const byte *>(str), len);
    qstr q = qstr_find_strn_hashed(str, len, hash);
    if (q != 0) {
        return q;
    }
    if (newest_pool()->total_prev_len + newest_pool()->len > VT_MAX_QSTR_NUMBER) {
        // Type records and the string tables of compiled code hold names in 16 bits.
        vt_raise_msg(&vt_type_MemoryError, VT_ERROR_TEXT("too many names"));
    }
    size_t n_bytes = len + 1;
    char *chunk = VT_STATE_VM(qstr_last_chunk);
    if (chunk != nullptr && VT_STATE_VM(qstr_last_used) + n_bytes > VT_STATE_VM(qstr_last_alloc)) {
        size_t grown = VT_STATE_VM(qstr_last_alloc) + n_bytes;
        if (m_realloc_maybe(chunk, grown, false) != nullptr) {
            VT_STATE_VM(qstr_last_alloc) = grown;
        } else {
            // Give back the unused tail and start a fresh chunk.
            (void)m_realloc_maybe(chunk, VT_STATE_VM(qstr_last_used), false);
            VT_STATE_VM(qstr_last_chunk) = nullptr;
            chunk = nullptr;
        }
    }
    if (chunk == nullptr) {
        size_t alloc = n_bytes < CHUNK_MIN_BYTES ? CHUNK_MIN_BYTES : n_bytes;
        chunk = static_cast<char *>(m_malloc_maybe_without_collect(alloc));
        if (chunk == nullptr) {
            alloc = n_bytes;
            chunk = static_cast<char *>(m_malloc_maybe_without_collect(alloc));
            if (chunk == nullptr) {
                m_malloc_fail(n_bytes);
            }
        }
        VT_STATE_VM(qstr_last_chunk) = chunk;
        VT_STATE_VM(qstr_last_alloc) = alloc;
        VT_STATE_VM(qstr_last_used) = 0;
    }
    char *q_ptr = chunk + VT_STATE_VM(qstr_last_used);
    std::memcpy(q_ptr, str, len);
    q_ptr[len] = '\0';
    VT_STATE_VM(qstr_last_used) += n_bytes;
    return qstr_add(hash, len, q_ptr);
}

qstr qstr_from_str(const char *str) { return qstr_from_strn(str, std::strlen(str)); }

size_t qstr_hash(qstr q) {
    const qstr_pool_t *pool = find_qstr(&q);
    return pool->hashes[q];
}

size_t qstr_len(qstr q) {
    const qstr_pool_t *pool = find_qstr(&q);
    return pool->lengths[q];
}

const char *qstr_str(qstr q) {
    const qstr_pool_t *pool = find_qstr(&q);
    return qstr_pool_texts(pool)[q];
}

const byte *qstr_data(qstr q, size_t *len) {
    const qstr_pool_t *pool = find_qstr(&q);
    *len = pool->lengths[q];
    return reinterpret_cast<const byte *>(qstr_pool_texts(pool)[q]);
}

size_t qstr_total() {
    const qstr_pool_t *pool = newest_pool();
    return pool->total_prev_len + pool->len;
}
