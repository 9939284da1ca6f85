// Two-level segregated-fit allocator. Free blocks are kept in lists indexed by a
// first level (power of two of the size) and a second level (16 linear steps
// within it); two bitmaps find the first non-empty list at or above a size
// class in constant time. Free neighbours are merged at once, so no two
// physically adjacent blocks are ever both free.
#include "lib/tlsf/tlsf.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr unsigned ALIGN_LOG2 = 3;
constexpr size_t ALIGN = size_t(1) << ALIGN_LOG2;
constexpr unsigned SL_LOG2 = 4;
constexpr unsigned SL_COUNT = 1u << SL_LOG2;
constexpr unsigned FL_SHIFT = SL_LOG2 + ALIGN_LOG2;  // sizes below 1 << FL_SHIFT share list row 0
constexpr size_t SMALL_BLOCK = size_t(1) << FL_SHIFT;
constexpr unsigned FL_MAX = 30;
constexpr unsigned FL_COUNT = FL_MAX - FL_SHIFT + 1;
constexpr size_t BLOCK_SIZE_MAX = size_t(1) << (FL_MAX - 1);

constexpr size_t FLAG_FREE = 0x1;
constexpr size_t FLAG_MASK = ALIGN - 1;

struct block_t {
    size_t size;  // usable bytes | flags
    block_t *prev_phys;
    // Valid only while the block is free (they occupy its first usable bytes).
    block_t *next_free;
    block_t *prev_free;
};
constexpr size_t HEADER = 2 * sizeof(size_t);
static_assert(HEADER == offsetof(block_t, next_free));
constexpr size_t BLOCK_SIZE_MIN = sizeof(block_t) - HEADER;
constexpr size_t POOL_OVERHEAD = 2 * HEADER;  // first block's header and the end sentinel

struct control_t {
    uint32_t fl_bitmap;
    uint32_t sl_bitmap[FL_COUNT];
    block_t *blocks[FL_COUNT][SL_COUNT];
    pool_t first_pool;
};

inline int fls(size_t x) { return x ? 31 - __builtin_clz(static_cast<uint32_t>(x)) : -1; }
inline int ffs(uint32_t x) { return x ? __builtin_ctz(x) : -1; }

inline size_t align_up(size_t x) { return (x + ALIGN - 1) & ~(ALIGN - 1); }
inline size_t align_down(size_t x) { return x & ~(ALIGN - 1); }

inline size_t block_size(const block_t *b) { return b->size & ~FLAG_MASK; }
inline bool block_is_free(const block_t *b) { return b->size & FLAG_FREE; }
inline void block_set_size(block_t *b, size_t size) { b->size = size | (b->size & FLAG_MASK); }
inline void block_set_free(block_t *b, bool free) { b->size = free ? (b->size | FLAG_FREE) : (b->size & ~FLAG_FREE); }
inline bool block_is_sentinel(const block_t *b) { return block_size(b) == 0; }
inline block_t *block_next(const block_t *b) {
    return reinterpret_cast<block_t *>(reinterpret_cast<uintptr_t>(b) + HEADER + block_size(b));
}
inline void *block_to_ptr(block_t *b) { return reinterpret_cast<char *>(b) + HEADER; }
inline block_t *block_from_ptr(const void *p) {
    return reinterpret_cast<block_t *>(reinterpret_cast<uintptr_t>(p) - HEADER);
}

void mapping_insert(size_t size, int *fl, int *sl) {
    if (size < SMALL_BLOCK) {
        *fl = 0;
        *sl = static_cast<int>(size / (SMALL_BLOCK / SL_COUNT));
    } else {
        int f = fls(size);
        *sl = static_cast<int>((size >> (f - SL_LOG2)) ^ SL_COUNT);
        *fl = f - (FL_SHIFT - 1);
    }
}

// Rounds up to the next list boundary so that any block found there is big enough.
void mapping_search(size_t size, int *fl, int *sl) {
    if (size >= SMALL_BLOCK) {
        size += (size_t(1) << (fls(size) - SL_LOG2)) - 1;
    }
    mapping_insert(size, fl, sl);
}

block_t *search_suitable_block(control_t *ctl, int *fl, int *sl) {
    uint32_t sl_map = ctl->sl_bitmap[*fl] & (~0u << *sl);
    if (!sl_map) {
        uint32_t fl_map = (*fl + 1 < 32) ? (ctl->fl_bitmap & (~0u << (*fl + 1))) : 0;
        if (!fl_map) {
            return nullptr;
        }
        *fl = ffs(fl_map);
        sl_map = ctl->sl_bitmap[*fl];
    }
    *sl = ffs(sl_map);
    return ctl->blocks[*fl][*sl];
}

void remove_free_block(control_t *ctl, block_t *b, int fl, int sl) {
    block_t *prev = b->prev_free;
    block_t *next = b->next_free;
    if (next) {
        next->prev_free = prev;
    }
    if (prev) {
        prev->next_free = next;
    }
    if (ctl->blocks[fl][sl] == b) {
        ctl->blocks[fl][sl] = next;
        if (!next) {
            // sl names a list that held b, so a bit of a non-empty map (the analyser
            // follows a search that found no bit).
            ctl->sl_bitmap[fl] &= ~(1u << sl);  // NOLINT(clang-analyzer-core.UndefinedBinaryOperatorResult)
            if (!ctl->sl_bitmap[fl]) {
                ctl->fl_bitmap &= ~(1u << fl);
            }
        }
    }
}

void remove_block(control_t *ctl, block_t *b) {
    int fl, sl;
    mapping_insert(block_size(b), &fl, &sl);
    remove_free_block(ctl, b, fl, sl);
}

void insert_block(control_t *ctl, block_t *b) {
    int fl, sl;
    mapping_insert(block_size(b), &fl, &sl);
    block_t *head = ctl->blocks[fl][sl];
    b->next_free = head;
    b->prev_free = nullptr;
    if (head) {
        head->prev_free = b;
    }
    ctl->blocks[fl][sl] = b;
    ctl->fl_bitmap |= 1u << fl;
    ctl->sl_bitmap[fl] |= 1u << sl;
}

// Cut b down to size usable bytes; the rest becomes a new (not yet listed) free block.
block_t *block_split(block_t *b, size_t size) {
    size_t total = block_size(b);
    if (total < size + HEADER + BLOCK_SIZE_MIN) {
        return nullptr;
    }
    block_t *rest = reinterpret_cast<block_t *>(reinterpret_cast<uintptr_t>(b) + HEADER + size);
    rest->size = (total - size - HEADER) | FLAG_FREE;
    rest->prev_phys = b;
    block_next(rest)->prev_phys = rest;
    block_set_size(b, size);
    return rest;
}

// Absorb the physically next block, which must be free and unlisted by the caller.
void block_absorb_next(block_t *b) {
    block_t *next = block_next(b);
    block_set_size(b, block_size(b) + HEADER + block_size(next));
    block_next(b)->prev_phys = b;
}

block_t *merge_prev(control_t *ctl, block_t *b) {
    block_t *prev = b->prev_phys;
    if (prev && block_is_free(prev)) {
        remove_block(ctl, prev);
        block_absorb_next(prev);
        return prev;
    }
    return b;
}

block_t *merge_next(control_t *ctl, block_t *b) {
    block_t *next = block_next(b);
    if (block_is_free(next)) {
        remove_block(ctl, next);
        block_absorb_next(b);
    }
    return b;
}

// Free b (used or unlisted free), merge it with free neighbours and list it.
void release_block(control_t *ctl, block_t *b) {
    block_set_free(b, true);
    b = merge_prev(ctl, b);
    b = merge_next(ctl, b);
    insert_block(ctl, b);
}

size_t adjust_request(size_t bytes) {
    if (bytes == 0 || bytes > BLOCK_SIZE_MAX) {
        return 0;
    }
    size_t adjusted = align_up(bytes);
    return adjusted < BLOCK_SIZE_MIN ? BLOCK_SIZE_MIN : adjusted;
}

}  // namespace

size_t tlsf_size() { return align_up(sizeof(control_t)); }
size_t tlsf_pool_overhead() { return POOL_OVERHEAD; }
size_t tlsf_block_size_max() { return BLOCK_SIZE_MAX; }

tlsf_t tlsf_create(void *mem) {
    if (!mem) {
        return nullptr;
    }
    auto *ctl = reinterpret_cast<control_t *>(align_up(reinterpret_cast<uintptr_t>(mem)));
    std::memset(ctl, 0, sizeof(control_t));
    return ctl;
}

tlsf_t tlsf_create_with_pool(void *mem, size_t bytes) {
    uintptr_t start = reinterpret_cast<uintptr_t>(mem);
    uintptr_t ctl_start = align_up(start);
    if (bytes < (ctl_start - start) + tlsf_size() + POOL_OVERHEAD + BLOCK_SIZE_MIN) {
        return nullptr;
    }
    tlsf_t tlsf = tlsf_create(mem);
    auto *ctl = static_cast<control_t *>(tlsf);
    size_t used = (ctl_start - start) + tlsf_size();
    ctl->first_pool = tlsf_add_pool(tlsf, reinterpret_cast<char *>(ctl) + tlsf_size(), bytes - used);
    return ctl->first_pool ? tlsf : nullptr;
}

pool_t tlsf_get_pool(tlsf_t tlsf) { return static_cast<control_t *>(tlsf)->first_pool; }

pool_t tlsf_add_pool(tlsf_t tlsf, void *mem, size_t bytes) {
    uintptr_t start = reinterpret_cast<uintptr_t>(mem);
    uintptr_t aligned = align_up(start);
    if (bytes < aligned - start) {
        return nullptr;
    }
    size_t pool_bytes = align_down(bytes - (aligned - start));
    if (pool_bytes < POOL_OVERHEAD + BLOCK_SIZE_MIN || pool_bytes - POOL_OVERHEAD > BLOCK_SIZE_MAX) {
        return nullptr;
    }
    auto *b = reinterpret_cast<block_t *>(aligned);
    // The pool is real memory: aligned is never zero, which the analyser assumes.
    b->size = (pool_bytes - POOL_OVERHEAD) | FLAG_FREE;  // NOLINT(clang-analyzer-core.NullDereference)
    b->prev_phys = nullptr;
    block_t *sentinel = block_next(b);
    sentinel->size = 0;
    sentinel->prev_phys = b;
    insert_block(static_cast<control_t *>(tlsf), b);
    return b;
}

void tlsf_remove_pool(tlsf_t tlsf, pool_t pool) {
    auto *b = static_cast<block_t *>(pool);
    if (block_is_free(b) && block_is_sentinel(block_next(b))) {
        remove_block(static_cast<control_t *>(tlsf), b);
    }
}

void *tlsf_malloc(tlsf_t tlsf, size_t bytes) {
    auto *ctl = static_cast<control_t *>(tlsf);
    size_t size = adjust_request(bytes);
    if (!size) {
        return nullptr;
    }
    int fl, sl;
    mapping_search(size, &fl, &sl);
    if (fl >= static_cast<int>(FL_COUNT)) {
        return nullptr;
    }
    block_t *b = search_suitable_block(ctl, &fl, &sl);
    if (!b) {
        return nullptr;
    }
    remove_free_block(ctl, b, fl, sl);
    if (block_t *rest = block_split(b, size)) {
        insert_block(ctl, rest);  // b was free, so rest's next neighbour is in use
    }
    block_set_free(b, false);
    return block_to_ptr(b);
}

void tlsf_free(tlsf_t tlsf, void *ptr) {
    if (!ptr) {
        return;
    }
    block_t *b = block_from_ptr(ptr);
    if (block_is_free(b)) {
        return;  // double free: ignore rather than corrupt the lists
    }
    release_block(static_cast<control_t *>(tlsf), b);
}

void *tlsf_realloc(tlsf_t tlsf, void *ptr, size_t bytes) {
    auto *ctl = static_cast<control_t *>(tlsf);
    if (!ptr) {
        return tlsf_malloc(tlsf, bytes);
    }
    if (bytes == 0) {
        tlsf_free(tlsf, ptr);
        return nullptr;
    }
    size_t size = adjust_request(bytes);
    if (!size) {
        return nullptr;
    }
    block_t *b = block_from_ptr(ptr);
    size_t cur = block_size(b);
    if (size > cur) {
        block_t *next = block_next(b);
        if (!block_is_free(next) || cur + HEADER + block_size(next) < size) {
            void *p = tlsf_malloc(tlsf, bytes);
            if (p) {
                std::memcpy(p, ptr, cur);
                tlsf_free(tlsf, ptr);
            }
            return p;
        }
        remove_block(ctl, next);
        block_absorb_next(b);
    }
    if (block_t *rest = block_split(b, size)) {
        release_block(ctl, rest);
    }
    return ptr;
}

size_t tlsf_block_size(void *ptr) { return ptr ? block_size(block_from_ptr(ptr)) : 0; }

size_t tlsf_fit_size(tlsf_t tlsf, size_t size) {
    (void)tlsf;
    size = align_down(size);
    if (size < BLOCK_SIZE_MIN) {
        return 0;
    }
    if (size > BLOCK_SIZE_MAX) {
        size = BLOCK_SIZE_MAX;
    }
    if (size < SMALL_BLOCK) {
        return size;
    }
    // A request is served from the list above its own size class, so the largest
    // request that is sure to fit is the lower bound of the block's class.
    size_t step = size_t(1) << (fls(size) - SL_LOG2);
    return size & ~(step - 1);
}

void tlsf_walk_pool(pool_t pool, tlsf_walker walker, void *user) {
    auto *b = static_cast<block_t *>(pool);
    while (b && !block_is_sentinel(b)) {
        walker(block_to_ptr(b), block_size(b), !block_is_free(b), user);
        b = block_next(b);
    }
}

int tlsf_check(tlsf_t tlsf) {
    auto *ctl = static_cast<control_t *>(tlsf);
    int status = 0;
    for (unsigned fl = 0; fl < FL_COUNT; ++fl) {
        bool fl_bit = ctl->fl_bitmap & (1u << fl);
        if (fl_bit != (ctl->sl_bitmap[fl] != 0)) {
            --status;
        }
        for (unsigned sl = 0; sl < SL_COUNT; ++sl) {
            bool sl_bit = ctl->sl_bitmap[fl] & (1u << sl);
            block_t *b = ctl->blocks[fl][sl];
            if (sl_bit != (b != nullptr)) {
                --status;
            }
            block_t *prev = nullptr;
            for (; b; prev = b, b = b->next_free) {
                int bfl, bsl;
                mapping_insert(block_size(b), &bfl, &bsl);
                if (!block_is_free(b) || b->prev_free != prev || bfl != static_cast<int>(fl) ||
                    bsl != static_cast<int>(sl) || block_is_free(block_next(b)) ||
                    (b->prev_phys && block_is_free(b->prev_phys)) || block_next(b)->prev_phys != b) {
                    --status;
                }
            }
        }
    }
    return status;
}

int tlsf_check_pool(pool_t pool) {
    int status = 0;
    auto *b = static_cast<block_t *>(pool);
    block_t *prev = nullptr;
    for (; !block_is_sentinel(b); prev = b, b = block_next(b)) {
        if (b->prev_phys != prev || (prev && block_is_free(prev) && block_is_free(b))) {
            --status;
        }
    }
    if (b->prev_phys != prev) {
        --status;
    }
    return status;
}
