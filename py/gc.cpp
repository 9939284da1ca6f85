// The garbage-collected heap: mark and sweep over 16-byte blocks, no header per
// allocation. Each area keeps three bit tables: allocation state (2 bits a
// block), finaliser (1 bit) and scan (1 bit). Areas are added from the outer
// heap when a collection does not free enough, and returned when they empty.
//
// Calling context: the interpreter's thread only. gc_alloc may collect.
#include "py/gc.h"

#include <cstring>

#include "py/misc.h"
#include "py/runtime.h"
#include "py/vtprint.h"
#include "py/vtstate.h"
#include "supervisor/shared/safe_mode.h"

namespace {

constexpr size_t BYTES_PER_BLOCK = VT_GC_BYTES_PER_BLOCK;
constexpr size_t WORDS_PER_BLOCK = BYTES_PER_BLOCK / sizeof(void *);
constexpr size_t BLOCKS_PER_ATB = 4;
constexpr size_t BLOCKS_PER_FTB = 8;
constexpr size_t BLOCKS_PER_CTB = 8;

enum : byte {
    AT_FREE = 0,
    AT_HEAD = 1,
    AT_TAIL = 2,
    AT_MARK = 3,
};

constexpr uint16_t GC_LOCK_COLLECTING = 1;
constexpr uint16_t GC_LOCK_STEP = 2;

using area_t = vt_state_mem_area_t;

inline area_t *first_area() { return &VT_STATE_MEM(area); }

// Per area (by position in the list): the ATB byte before which no free run of
// two or more blocks starts. Multi-block requests begin there, so they do not
// rescan single free blocks left early in a large heap; first-fit results stay
// the same. Lowered by frees, cleared whenever the search indices are.
constexpr size_t MULTI_HINT_AREAS = 32;
size_t multi_hint[MULTI_HINT_AREAS];

// Per area (the same positions): an upper bound on its longest free run, known
// after a search of the area found none long enough and kept until a free;
// SIZE_MAX (unknown) otherwise. A request longer than the bound skips the area
// without scanning it, which cannot change which run first fit picks.
size_t max_run_bound[MULTI_HINT_AREAS];

size_t area_position(const area_t *a) {
    size_t pos = 0;
    for (const area_t *b = first_area(); b && pos < MULTI_HINT_AREAS; b = b->next, ++pos) {
        if (b == a) {
            return pos;
        }
    }
    return MULTI_HINT_AREAS;
}

size_t *multi_hint_of(area_t *a) {
    size_t pos = area_position(a);
    return pos < MULTI_HINT_AREAS ? &multi_hint[pos] : nullptr;
}

void forget_run_bounds() {
    for (size_t &b : max_run_bound) {
        b = SIZE_MAX;
    }
}

inline size_t area_blocks(const area_t *a) { return a->gc_alloc_table_byte_len * BLOCKS_PER_ATB; }

inline byte atb_get(const area_t *a, size_t block) {
    return (a->gc_alloc_table_start[block / BLOCKS_PER_ATB] >> (2 * (block % BLOCKS_PER_ATB))) & 3;
}
inline void atb_set(area_t *a, size_t block, byte kind) {
    byte *p = &a->gc_alloc_table_start[block / BLOCKS_PER_ATB];
    unsigned shift = 2 * (block % BLOCKS_PER_ATB);
    *p = static_cast<byte>((*p & ~(3u << shift)) | (unsigned(kind) << shift));
}

// Blocks [from, to) become kind: whole ATB bytes at once.
void atb_fill(area_t *a, size_t from, size_t to, byte kind) {
    while (from < to && from % BLOCKS_PER_ATB != 0) {
        atb_set(a, from++, kind);
    }
    size_t whole = (to - from) / BLOCKS_PER_ATB;
    if (whole != 0) {
        std::memset(a->gc_alloc_table_start + from / BLOCKS_PER_ATB, kind * 0x55, whole);
        from += whole * BLOCKS_PER_ATB;
    }
    while (from < to) {
        atb_set(a, from++, kind);
    }
}

inline bool ftb_get(const area_t *a, size_t block) {
    return (a->gc_finaliser_table_start[block / BLOCKS_PER_FTB] >> (block % BLOCKS_PER_FTB)) & 1;
}
inline void ftb_set(area_t *a, size_t block) {
    a->gc_finaliser_table_start[block / BLOCKS_PER_FTB] |= static_cast<byte>(1u << (block % BLOCKS_PER_FTB));
}
inline void ftb_clear(area_t *a, size_t block) {
    a->gc_finaliser_table_start[block / BLOCKS_PER_FTB] &= static_cast<byte>(~(1u << (block % BLOCKS_PER_FTB)));
}

inline bool ctb_get(const area_t *a, size_t block) {
    return (a->gc_collect_table_start[block / BLOCKS_PER_CTB] >> (block % BLOCKS_PER_CTB)) & 1;
}
inline void ctb_set(area_t *a, size_t block, bool scan) {
    byte bit = static_cast<byte>(1u << (block % BLOCKS_PER_CTB));
    byte *p = &a->gc_collect_table_start[block / BLOCKS_PER_CTB];
    *p = scan ? (*p | bit) : (*p & ~bit);
}

inline byte *block_ptr(const area_t *a, size_t block) { return a->gc_pool_start + block * BYTES_PER_BLOCK; }

// The area that answered the last pointer query: neighbouring pointers mostly lie
// in the same area, and the newest areas, which hold most of the heap, come last
// in the list. Cleared whenever an area leaves the list.
area_t *last_hit_area;
// The lowest pool start and highest pool end of all areas: words outside (type
// pointers into read-only data, most non-heap values) are refused at once.
const byte *heap_low;
const byte *heap_high;

void update_heap_bounds() {
    last_hit_area = nullptr;
    heap_low = nullptr;
    heap_high = nullptr;
    for (area_t *a = first_area(); a; a = a->next) {
        if (heap_low == nullptr || a->gc_pool_start < heap_low) {
            heap_low = a->gc_pool_start;
        }
        if (a->gc_pool_end > heap_high) {
            heap_high = a->gc_pool_end;
        }
    }
}

inline area_t *area_of(const void *ptr) {
    auto *p = static_cast<const byte *>(ptr);
    area_t *hit = last_hit_area;
    if (hit && p >= hit->gc_pool_start && p < hit->gc_pool_end) {
        return hit;
    }
    if (p < heap_low || p >= heap_high) {
        return nullptr;
    }
    for (area_t *a = first_area(); a; a = a->next) {
        if (p >= a->gc_pool_start && p < a->gc_pool_end) {
            last_hit_area = a;
            return a;
        }
    }
    return nullptr;
}

constexpr byte ATB_ALL_TAIL = 0xaa;  // four tail blocks

// Blocks in the allocation whose head is block (head plus tails); whole ATB
// bytes of tails are skipped at once.
size_t alloc_blocks(const area_t *a, size_t block) {
    size_t limit = area_blocks(a);
    size_t b = block + 1;
    while (b < limit && b % BLOCKS_PER_ATB != 0) {
        if (atb_get(a, b) != AT_TAIL) {
            return b - block;
        }
        ++b;
    }
    const byte *atb = a->gc_alloc_table_start;
    while (b + BLOCKS_PER_ATB <= limit && atb[b / BLOCKS_PER_ATB] == ATB_ALL_TAIL) {
        b += BLOCKS_PER_ATB;
    }
    while (b < limit && atb_get(a, b) == AT_TAIL) {
        ++b;
    }
    return b - block;
}

// Area and block of a live allocation's first byte; false for anything else.
bool lookup_head(const void *ptr, area_t **area_out, size_t *block_out) {
    if (!ptr || reinterpret_cast<uintptr_t>(ptr) % BYTES_PER_BLOCK != 0) {
        return false;
    }
    area_t *a = area_of(ptr);
    if (!a) {
        return false;
    }
    size_t block = static_cast<size_t>(static_cast<const byte *>(ptr) - a->gc_pool_start) / BYTES_PER_BLOCK;
    if (atb_get(a, block) != AT_HEAD) {
        return false;
    }
    *area_out = a;
    *block_out = block;
    return true;
}

void setup_area(area_t *a, byte *start, byte *end) {
    end = reinterpret_cast<byte *>(reinterpret_cast<uintptr_t>(end) & ~(BYTES_PER_BLOCK - 1));
    size_t len = end > start ? static_cast<size_t>(end - start) : 0;
    size_t atb_len = len ? ((len - 1) * VT_BITS_PER_BYTE) / 528 : 0;
    // For an odd table length the formula can leave the collect table's last byte
    // under the first pool byte; give up one ATB byte rather than overlap.
    while (atb_len && atb_len + 1 + 2 * ((atb_len * BLOCKS_PER_ATB + 7) / 8) + 64 * atb_len > len) {
        --atb_len;
    }
    size_t ftb_len = (atb_len * BLOCKS_PER_ATB + BLOCKS_PER_FTB - 1) / BLOCKS_PER_FTB;
    a->next = nullptr;
    a->gc_alloc_table_start = start;
    a->gc_alloc_table_byte_len = atb_len;
    a->gc_finaliser_table_start = start + atb_len + 1;
    a->gc_collect_table_start = a->gc_finaliser_table_start + ftb_len;
    a->gc_pool_end = end;
    a->gc_pool_start = end - atb_len * BLOCKS_PER_ATB * BYTES_PER_BLOCK;
    std::memset(start, 0, atb_len + 1 + 2 * ftb_len);
    a->gc_last_free_atb_index = 0;
    a->gc_last_used_block = 0;
}

// Bytes of a region that holds an area of k blocks, its record and tables.
size_t compute_heap_size(size_t k) {
    size_t atb = (k + BLOCKS_PER_ATB - 1) / BLOCKS_PER_ATB;
    size_t ftb = (atb * BLOCKS_PER_ATB + 7) / 8;
    size_t size = atb * (1 + BLOCKS_PER_ATB * BYTES_PER_BLOCK) + 2 * ftb + sizeof(area_t) + 1 +
                  BYTES_PER_BLOCK + 15;
    return size & ~(BYTES_PER_BLOCK - 1);
}
static_assert(sizeof(area_t) + 1 + BYTES_PER_BLOCK + 15 == 68);

// An added area: its record at the region's start, then tables and pool.
area_t *gc_add(void *start, void *end) {
    auto *a = static_cast<area_t *>(start);
    setup_area(a, static_cast<byte *>(start) + sizeof(area_t), static_cast<byte *>(end));
    area_t *last = first_area();
    while (last->next) {
        last = last->next;
    }
    last->next = a;
    update_heap_bounds();
    if (size_t *hint = multi_hint_of(a)) {
        *hint = 0;
        max_run_bound[area_position(a)] = SIZE_MAX;
    }
    return a;
}

bool gc_try_add_heap(size_t n_blocks) {
    if (n_blocks >= SIZE_MAX / 64) {
        return false;  // more than the address space; the size below would overflow
    }
    size_t need = compute_heap_size(n_blocks);
    size_t avail = gc_get_max_new_split();
    if (avail < need) {
        return false;
    }
    size_t total_blocks = 0;
    for (area_t *a = first_area(); a; a = a->next) {
        total_blocks += area_blocks(a);
    }
    size_t size = compute_heap_size(total_blocks);
    if (size < need) {
        size = need;
    }
    if (size > avail) {
        size = avail;
    }
    void *region = port_malloc(size, false);
    if (!region) {
        return false;
    }
    gc_add(region, static_cast<byte *>(region) + size);
    return true;
}

size_t free_blocks_of(const area_t *a) {
    size_t n = 0;
    const byte *atb = a->gc_alloc_table_start;
    for (size_t i = 0; i < a->gc_alloc_table_byte_len; ++i) {
        unsigned bits = atb[i];
        n += static_cast<size_t>(__builtin_popcount(~(bits | (bits >> 1)) & 0x55u));
    }
    return n;
}

// After an automatic collection that left less than a quarter of the heap
// free: add the doubling area at once, so that a program with a large live set
// does not collect again after every few allocations, but only when the outer
// heap keeps GC_GROWTH_RESERVE for the firmware's own buffers afterwards. The
// growth of a failing allocation (gc_try_add_heap) is unchanged and may still
// use the reserve, so every program that fitted before still fits.
void grow_if_crowded() {
    size_t total = 0;
    size_t free = 0;
    for (area_t *a = first_area(); a; a = a->next) {
        total += area_blocks(a);
        free += free_blocks_of(a);
    }
    if (free * 4 >= total) {
        return;
    }
    size_t size = compute_heap_size(total);
    size_t avail = gc_get_max_new_split();
    if (avail < size || avail - size < GC_GROWTH_RESERVE) {
        return;
    }
    if (void *region = port_malloc(size, false)) {
        gc_add(region, static_cast<byte *>(region) + size);
    }
}

// True when one of the byte's four blocks is free.
inline bool atb_byte_has_free(byte bits) {
    return (bits & 0x03) == 0 || (bits & 0x0c) == 0 || (bits & 0x30) == 0 || (bits & 0xc0) == 0;
}

// First-fit search from the search area onward; the last block of the run, or false.
// The search index only ever moves past ATB bytes that hold no free block, so no
// free run before it is skipped; without that, every multi-block request would
// rescan the whole filled part of the heap.
bool find_free_run(size_t n, area_t **area_out, size_t *end_block_out) {
    size_t pos = area_position(VT_STATE_MEM(gc_last_free_area));
    for (area_t *a = VT_STATE_MEM(gc_last_free_area); a; a = a->next, ++pos) {
        size_t *bound = pos < MULTI_HINT_AREAS ? &max_run_bound[pos] : nullptr;
        if (bound && n > *bound) {
            continue;
        }
        size_t longest = 0;  // longest run seen, counted from where the scan starts
        size_t n_free = 0;
        size_t atb_len = a->gc_alloc_table_byte_len;
        size_t i = a->gc_last_free_atb_index;
        const byte *atb = a->gc_alloc_table_start;
        // Four ATB bytes (16 blocks) at a time while none of them is free.
        while (i + 4 <= atb_len) {
            uint32_t w;
            std::memcpy(&w, atb + i, 4);
            if (((w | (w >> 1)) & 0x55555555u) != 0x55555555u) {
                break;
            }
            i += 4;
        }
        while (i < atb_len && !atb_byte_has_free(atb[i])) {
            ++i;
        }
        a->gc_last_free_atb_index = i;
        size_t *hint = n >= 2 ? multi_hint_of(a) : nullptr;
        if (hint && *hint > i) {
            i = *hint;
        }
        size_t first_run2 = SIZE_MAX;  // ATB byte where the first run of two or more starts
        for (; i < atb_len; ++i) {
            byte bits = atb[i];
            // Sixteen used blocks at once, then whole bytes: four used blocks end
            // the run, four free blocks that do not complete it extend it.
            if (i + 4 <= atb_len) {
                uint32_t w;
                std::memcpy(&w, atb + i, 4);
                if (((w | (w >> 1)) & 0x55555555u) == 0x55555555u) {
                    longest = n_free > longest ? n_free : longest;
                    n_free = 0;
                    i += 3;
                    continue;
                }
            }
            if (((bits | (bits >> 1)) & 0x55) == 0x55) {
                longest = n_free > longest ? n_free : longest;
                n_free = 0;
                continue;
            }
            if (bits == 0 && n_free + BLOCKS_PER_ATB < n) {
                if (first_run2 == SIZE_MAX) {
                    first_run2 = n_free == 0 ? i : i - 1;  // where the run reaches two blocks, less one
                }
                n_free += BLOCKS_PER_ATB;
                continue;
            }
            for (size_t j = 0; j < BLOCKS_PER_ATB; ++j, bits >>= 2) {
                if ((bits & 3) == AT_FREE) {
                    ++n_free;
                    if (n_free == 2 && first_run2 == SIZE_MAX) {
                        first_run2 = (i * BLOCKS_PER_ATB + j - 1) / BLOCKS_PER_ATB;
                    }
                    if (n_free == n) {
                        if (hint) {
                            *hint = first_run2;
                        }
                        *area_out = a;
                        *end_block_out = i * BLOCKS_PER_ATB + j;
                        return true;
                    }
                } else {
                    longest = n_free > longest ? n_free : longest;
                    n_free = 0;
                }
            }
        }
        if (hint) {
            *hint = first_run2 == SIZE_MAX ? atb_len : first_run2;
        }
        // A multi-block scan starts at the hint, before which no run of two
        // starts, so it has seen every run that could be longer than one.
        if (bound && n >= 2) {
            longest = n_free > longest ? n_free : longest;
            *bound = longest > 1 ? longest : 1;
        }
        if (n == 1) {
            a->gc_last_free_atb_index = atb_len;  // nothing single left here until a free
        }
    }
    return false;
}

// After freeing blocks from `block` on: search there next time.
void note_freed(area_t *a, size_t block) {
    if (a != VT_STATE_MEM(gc_last_free_area)) {
        VT_STATE_MEM(gc_last_free_area) = first_area();
    }
    size_t atb_index = block / BLOCKS_PER_ATB;
    if (atb_index < a->gc_last_free_atb_index) {
        a->gc_last_free_atb_index = atb_index;
    }
    size_t pos = area_position(a);
    if (pos < MULTI_HINT_AREAS) {
        max_run_bound[pos] = SIZE_MAX;
    }
    size_t *hint = multi_hint_of(a);
    size_t run_start = atb_index ? atb_index - 1 : 0;  // the freed blocks may join a run before them
    if (hint && run_start < *hint) {
        *hint = run_start;
    }
}

// ---- Marking ----

// Mark ptr if it is the first byte of an unmarked allocation; true when newly marked.
VT_NO_SANITIZE_ADDRESS inline bool mark_if_head(void *ptr, area_t **area_out, size_t *block_out) {
    if (reinterpret_cast<uintptr_t>(ptr) % BYTES_PER_BLOCK != 0) {
        return false;
    }
    area_t *a = area_of(ptr);
    if (!a) {
        return false;
    }
    size_t block = static_cast<size_t>(static_cast<byte *>(ptr) - a->gc_pool_start) / BYTES_PER_BLOCK;
    if (atb_get(a, block) != AT_HEAD) {
        return false;
    }
    atb_set(a, block, AT_MARK);
    *area_out = a;
    *block_out = block;
    return true;
}

// Depth-first marking below an already marked block, through the mark stack.
VT_NO_SANITIZE_ADDRESS void mark_subtree(area_t *area, size_t block) {
    size_t sp = 0;
    for (;;) {
        if (ctb_get(area, block)) {
            size_t n_words = alloc_blocks(area, block) * WORDS_PER_BLOCK;
            void **words = reinterpret_cast<void **>(block_ptr(area, block));
            for (size_t i = 0; i < n_words; ++i) {
                area_t *child_area;
                size_t child;
                // A block without the scan flag is done once marked: it never
                // takes a place on the stack.
                if (mark_if_head(words[i], &child_area, &child) && ctb_get(child_area, child)) {
                    if (sp < VT_GC_MARK_STACK_SIZE) {
                        VT_STATE_MEM(gc_block_stack)[sp] = child;
                        VT_STATE_MEM(gc_area_stack)[sp] = child_area;
                        ++sp;
                    } else {
                        VT_STATE_MEM(gc_stack_overflow) = 1;
                    }
                }
            }
        }
        if (sp == 0) {
            return;
        }
        --sp;
        block = VT_STATE_MEM(gc_block_stack)[sp];
        area = VT_STATE_MEM(gc_area_stack)[sp];
    }
}

void deal_with_stack_overflow() {
    while (VT_STATE_MEM(gc_stack_overflow)) {
        VT_STATE_MEM(gc_stack_overflow) = 0;
        for (area_t *a = first_area(); a; a = a->next) {
            size_t limit = area_blocks(a);
            for (size_t b = 0; b < limit; ++b) {
                byte bits = a->gc_alloc_table_start[b / BLOCKS_PER_ATB];
                if (b % BLOCKS_PER_ATB == 0 && (bits & (bits >> 1) & 0x55) == 0) {
                    b += BLOCKS_PER_ATB - 1;  // no marked head among these four blocks
                    continue;
                }
                if (atb_get(a, b) == AT_MARK) {
                    mark_subtree(a, b);
                }
            }
        }
    }
}

// ---- Finalisers and sweeping ----

void run_finalisers() {
    for (area_t *a = first_area(); a; a = a->next) {
        size_t last = a->gc_last_used_block;
        size_t limit = area_blocks(a);
        for (size_t b = 0; b <= last && b < limit; ++b) {
            if (a->gc_finaliser_table_start[b / BLOCKS_PER_FTB] == 0) {
                b |= BLOCKS_PER_FTB - 1;  // no finaliser among these eight blocks
                continue;
            }
            if (!ftb_get(a, b) || atb_get(a, b) != AT_HEAD) {
                continue;
            }
            auto *obj = reinterpret_cast<vt_obj_base_t *>(block_ptr(a, b));
            if (obj->type != nullptr) {
                vt_obj_t dest[2] = {VT_OBJ_NULL, VT_OBJ_NULL};
                vt_load_method_maybe(VT_OBJ_FROM_PTR(obj), VT_QSTR___del__, dest);
                if (dest[0] != VT_OBJ_NULL) {
                    vt_call_function_1_protected(dest[0], dest[1]);
                }
            }
            ftb_clear(a, b);
        }
    }
}

// Sweeping one ATB byte (four blocks) as a table: for each byte value and
// whether a freed head's tails are being freed on entry, the new byte, that
// state on exit, whether a marked head was kept, and which blocks were kept.
struct sweep_step_t {
    byte out;
    byte freeing_out;
    byte any_mark;
    byte kept;  // bit j: block j of the byte is kept
};

constexpr sweep_step_t sweep_step_for(unsigned bits, bool freeing) {
    sweep_step_t r{};
    for (unsigned j = 0; j < BLOCKS_PER_ATB; ++j) {
        unsigned kind = (bits >> (2 * j)) & 3;
        unsigned out = kind;
        switch (kind) {
            case AT_HEAD:
                out = AT_FREE;
                freeing = true;
                break;
            case AT_MARK:
                out = AT_HEAD;
                freeing = false;
                r.any_mark = 1;
                r.kept |= static_cast<byte>(1u << j);
                break;
            case AT_TAIL:
                if (freeing) {
                    out = AT_FREE;
                } else {
                    r.kept |= static_cast<byte>(1u << j);
                }
                break;
            default:
                freeing = false;
                break;
        }
        r.out |= static_cast<byte>(out << (2 * j));
    }
    r.freeing_out = freeing;
    return r;
}

struct sweep_table_t {
    sweep_step_t step[2][256];
};

constexpr sweep_table_t make_sweep_table() {
    sweep_table_t t{};
    for (unsigned f = 0; f < 2; ++f) {
        for (unsigned bits = 0; bits < 256; ++bits) {
            t.step[f][bits] = sweep_step_for(bits, f != 0);
        }
    }
    return t;
}

constexpr sweep_table_t sweep_table = make_sweep_table();
static_assert(sweep_table.step[0][0xa9].out == 0x00 && sweep_table.step[0][0xa9].freeing_out == 1);
static_assert(sweep_table.step[1][ATB_ALL_TAIL].out == 0x00);
static_assert(sweep_table.step[0][0xab].out == 0xa9 && sweep_table.step[0][0xab].kept == 0x0f);

void sweep_areas() {
    area_t *prev = nullptr;
    area_t *a = first_area();
    while (a) {
        size_t last = a->gc_last_used_block;
        size_t limit = area_blocks(a);
        bool freeing_tail = false;
        bool any_kept = false;
        size_t highest_kept = 0;
        const byte *atb = a->gc_alloc_table_start;
        byte *atb_w = a->gc_alloc_table_start;
        for (size_t b = 0; b <= last && b < limit; ++b) {
            // Whole ATB bytes inside the range through the table.
            if (b % BLOCKS_PER_ATB == 0 && b + BLOCKS_PER_ATB - 1 <= last && b + BLOCKS_PER_ATB <= limit) {
                byte bits = atb[b / BLOCKS_PER_ATB];
                const sweep_step_t &st = sweep_table.step[freeing_tail][bits];
                atb_w[b / BLOCKS_PER_ATB] = st.out;
                freeing_tail = st.freeing_out;
                any_kept = any_kept || st.any_mark;
                if (st.kept != 0) {
                    highest_kept = b + (31 - static_cast<size_t>(__builtin_clz(st.kept)));
                }
                b += BLOCKS_PER_ATB - 1;
                continue;
            }
            switch (atb_get(a, b)) {
                case AT_HEAD:
                    atb_set(a, b, AT_FREE);
                    freeing_tail = true;
                    break;
                case AT_MARK:
                    atb_set(a, b, AT_HEAD);
                    freeing_tail = false;
                    any_kept = true;
                    highest_kept = b;
                    break;
                case AT_TAIL:
                    if (freeing_tail) {
                        atb_set(a, b, AT_FREE);
                    } else {
                        highest_kept = b;
                    }
                    break;
                default:
                    freeing_tail = false;
                    break;
            }
        }
        a->gc_last_used_block = highest_kept;
        area_t *next = a->next;
        if (a != first_area() && !any_kept) {
            prev->next = next;
            port_free(a);
            update_heap_bounds();
        } else {
            prev = a;
        }
        a = next;
    }
}

void reset_search() {
    VT_STATE_MEM(gc_last_free_area) = first_area();
    for (area_t *a = first_area(); a; a = a->next) {
        a->gc_last_free_atb_index = 0;
    }
    std::memset(multi_hint, 0, sizeof(multi_hint));
    forget_run_bounds();
}

}  // namespace

#if VT_HOST_BOARD
vt_alloc_fail_t vt_alloc_fail;

void vt_alloc_fail_arm(uint32_t fail_at) {
    vt_alloc_fail.count = 0;
    vt_alloc_fail.fail_at = fail_at;
}
#endif

void gc_init(void *start, void *end) {
    setup_area(first_area(), static_cast<byte *>(start), static_cast<byte *>(end));
    update_heap_bounds();
    VT_STATE_THREAD(gc_lock_depth) = 0;
    VT_STATE_MEM(gc_last_free_area) = first_area();
    std::memset(multi_hint, 0, sizeof(multi_hint));
    forget_run_bounds();
    VT_STATE_MEM(gc_auto_collect_enabled) = 1;
    VT_STATE_MEM(gc_stack_overflow) = 0;
}

void gc_deinit() {
    if (!gc_alloc_possible()) {
        return;
    }
    gc_sweep_all();
    std::memset(first_area(), 0, sizeof(area_t));
    update_heap_bounds();
    VT_STATE_MEM(gc_last_free_area) = nullptr;
}

void gc_lock() { VT_STATE_THREAD(gc_lock_depth) += GC_LOCK_STEP; }
void gc_unlock() { VT_STATE_THREAD(gc_lock_depth) -= GC_LOCK_STEP; }
bool gc_is_locked() { return VT_STATE_THREAD(gc_lock_depth) != 0; }
bool gc_alloc_possible() { return VT_STATE_MEM(gc_last_free_area) != nullptr; }
bool gc_ptr_on_heap(const void *ptr) { return gc_alloc_possible() && area_of(ptr) != nullptr; }
vt_state_mem_area_t *gc_get_ptr_area(const void *ptr) { return gc_alloc_possible() ? area_of(ptr) : nullptr; }
size_t gc_get_max_new_split() { return port_heap_get_largest_free_size(); }

void *gc_alloc(size_t n_bytes, unsigned int alloc_flags) {
    size_t n = (n_bytes + BYTES_PER_BLOCK - 1) / BYTES_PER_BLOCK;
    if (n == 0 || n_bytes > SIZE_MAX - BYTES_PER_BLOCK) {
        return nullptr;
    }
    if (VT_STATE_THREAD(gc_lock_depth) != 0) {
        return nullptr;
    }
    if (!gc_alloc_possible()) {
        reset_into_safe_mode(SAFE_MODE_GC_ALLOC_OUTSIDE_VM);
    }

    if (VT_UNLIKELY(vt_alloc_fail_next())) {
        // A heap that has run out has collected first: the collector sees what the caller
        // holds at this point.
        if (VT_STATE_MEM(gc_auto_collect_enabled)) {
            gc_collect();
        }
        return nullptr;
    }
    bool collected = !VT_STATE_MEM(gc_auto_collect_enabled);
    bool added = false;
    area_t *a;
    size_t end_block;
    while (!find_free_run(n, &a, &end_block)) {
        if (!collected) {
            gc_collect();
            grow_if_crowded();
            collected = true;
        } else if (!added && gc_try_add_heap(n)) {
            added = true;
        } else {
            return nullptr;
        }
    }

    size_t start_block = end_block - n + 1;
    if (n == 1) {
        VT_STATE_MEM(gc_last_free_area) = a;
        a->gc_last_free_atb_index = (end_block + 1) / BLOCKS_PER_ATB;
    }
    if (end_block > a->gc_last_used_block) {
        a->gc_last_used_block = end_block;
    }
    atb_set(a, start_block, AT_HEAD);
    atb_fill(a, start_block + 1, end_block + 1, AT_TAIL);
    byte *ret = block_ptr(a, start_block);
    std::memset(ret, 0, n * BYTES_PER_BLOCK);
    if (alloc_flags & GC_ALLOC_FLAG_HAS_FINALISER) {
        ftb_set(a, start_block);
    }
    ctb_set(a, start_block, !(alloc_flags & GC_ALLOC_FLAG_DO_NOT_SCAN));
    return ret;
}

void gc_free(void *ptr) {
    if (!ptr || VT_STATE_THREAD(gc_lock_depth) >= GC_LOCK_STEP) {
        return;
    }
    area_t *a;
    size_t block;
    if (!lookup_head(ptr, &a, &block)) {
        return;  // not the start of a live allocation
    }
    ftb_clear(a, block);
    note_freed(a, block);
    atb_fill(a, block, block + alloc_blocks(a, block), AT_FREE);
}

size_t gc_nbytes(const void *ptr) {
    area_t *a;
    size_t block;
    if (!lookup_head(ptr, &a, &block)) {
        return 0;
    }
    return alloc_blocks(a, block) * BYTES_PER_BLOCK;
}

void *gc_realloc_without_collect(void *ptr, size_t n_bytes) {
    uint16_t enabled = VT_STATE_MEM(gc_auto_collect_enabled);
    VT_STATE_MEM(gc_auto_collect_enabled) = 0;
    void *p = gc_realloc(ptr, n_bytes, true);
    VT_STATE_MEM(gc_auto_collect_enabled) = enabled;
    return p;
}

void *gc_realloc(void *ptr, size_t n_bytes, bool allow_move) {
    if (!ptr) {
        return gc_alloc(n_bytes, 0);
    }
    if (n_bytes == 0) {
        gc_free(ptr);
        return nullptr;
    }
    if (VT_STATE_THREAD(gc_lock_depth) != 0) {
        return nullptr;
    }
    area_t *a;
    size_t block;
    if (!lookup_head(ptr, &a, &block) || n_bytes > SIZE_MAX - BYTES_PER_BLOCK) {
        return nullptr;
    }
    size_t new_blocks = (n_bytes + BYTES_PER_BLOCK - 1) / BYTES_PER_BLOCK;
    size_t limit = area_blocks(a);
    size_t n_blocks = alloc_blocks(a, block);
    size_t n_free = 0;
    for (size_t b = block + n_blocks; b < limit && n_blocks + n_free < new_blocks; ++b) {
        if (atb_get(a, b) != AT_FREE) {
            break;
        }
        ++n_free;
    }

    if (new_blocks == n_blocks) {
        return ptr;
    }
    if (new_blocks < n_blocks) {
        atb_fill(a, block + new_blocks, block + n_blocks, AT_FREE);
        note_freed(a, block + new_blocks);
        return ptr;
    }
    if (VT_UNLIKELY(vt_alloc_fail_next())) {
        return nullptr;  // a growth counts as an allocation, even one that fits in place
    }
    if (n_blocks + n_free >= new_blocks) {
        atb_fill(a, block + n_blocks, block + new_blocks, AT_TAIL);
        if (block + new_blocks - 1 > a->gc_last_used_block) {
            a->gc_last_used_block = block + new_blocks - 1;
        }
        std::memset(block_ptr(a, block + n_blocks), 0, (new_blocks - n_blocks) * BYTES_PER_BLOCK);
        return ptr;
    }
    if (!allow_move) {
        return nullptr;
    }
    unsigned int flags = 0;
    if (ftb_get(a, block)) {
        flags |= GC_ALLOC_FLAG_HAS_FINALISER;
    }
    if (!ctb_get(a, block)) {
        flags |= GC_ALLOC_FLAG_DO_NOT_SCAN;
    }
    // ptr stays on this frame's stack, so a collection here keeps the old run alive.
    void *volatile old = ptr;
    void *moved = gc_alloc(n_bytes, flags);
    if (!moved) {
        return nullptr;
    }
    std::memcpy(moved, old, n_blocks * BYTES_PER_BLOCK);
    gc_free(old);
    return moved;
}

// ---- Collection ----

void gc_collect_start() {
    VT_STATE_THREAD(gc_lock_depth) |= GC_LOCK_COLLECTING;
    VT_STATE_MEM(gc_stack_overflow) = 0;
    void **start = vt_state_root_start();
    gc_collect_root(start, static_cast<size_t>(vt_state_root_end() - start));
    if (VT_STATE_THREAD(pystack_start)) {
        auto **ps = reinterpret_cast<void **>(VT_STATE_THREAD(pystack_start));
        auto **pe = reinterpret_cast<void **>(VT_STATE_THREAD(pystack_cur));
        gc_collect_root(ps, static_cast<size_t>(pe - ps));
    }
}

VT_NO_SANITIZE_ADDRESS void gc_collect_root(void **ptrs, size_t len) {
    if (!gc_alloc_possible()) {
        return;
    }
    for (size_t i = 0; i < len; ++i) {
        area_t *a;
        size_t block;
        if (mark_if_head(ptrs[i], &a, &block)) {
            mark_subtree(a, block);
        }
    }
}

void gc_collect_ptr(void *ptr) { gc_collect_root(&ptr, 1); }

void gc_collect_end() {
    deal_with_stack_overflow();
    run_finalisers();
    sweep_areas();
    reset_search();
    VT_STATE_THREAD(gc_lock_depth) &= static_cast<uint16_t>(~GC_LOCK_COLLECTING);
}

void gc_sweep_all() {
    if (!gc_alloc_possible()) {
        return;
    }
    VT_STATE_THREAD(gc_lock_depth) |= GC_LOCK_COLLECTING;
    run_finalisers();
    sweep_areas();
    reset_search();
    VT_STATE_THREAD(gc_lock_depth) &= static_cast<uint16_t>(~GC_LOCK_COLLECTING);
}

// ---- Statistics ----

void gc_info(gc_info_t *info) {
    std::memset(info, 0, sizeof(*info));
    if (!gc_alloc_possible()) {
        info->max_new_split = gc_get_max_new_split();
        return;
    }
    size_t used_blocks = 0, free_blocks = 0;
    for (area_t *a = first_area(); a; a = a->next) {
        size_t limit = area_blocks(a);
        info->total += limit * BYTES_PER_BLOCK;
        size_t run_free = 0;
        size_t run_len = 0;  // blocks of the allocation being counted
        auto close_alloc = [&]() {
            if (run_len == 1) {
                ++info->num_1block;
            } else if (run_len == 2) {
                ++info->num_2block;
            }
            if (run_len > info->max_block) {
                info->max_block = run_len;
            }
            run_len = 0;
        };
        for (size_t b = 0; b < limit; ++b) {
            byte kind = atb_get(a, b);
            if (kind == AT_FREE) {
                ++free_blocks;
                ++run_free;
                if (run_free > info->max_free) {
                    info->max_free = run_free;
                }
                close_alloc();
                continue;
            }
            run_free = 0;
            ++used_blocks;
            if (kind == AT_TAIL) {
                ++run_len;
            } else {
                close_alloc();
                run_len = 1;
            }
        }
        close_alloc();
    }
    info->used = used_blocks * BYTES_PER_BLOCK;
    info->free = free_blocks * BYTES_PER_BLOCK;
    info->max_new_split = gc_get_max_new_split();
}

void gc_dump_info(const vt_print_t *print) {
    gc_info_t info;
    gc_info(&info);
    vt_printf(print, "GC: total: %u, used: %u, free: %u, max new split: %u\n", (uint)info.total, (uint)info.used,
              (uint)info.free, (uint)info.max_new_split);
    vt_printf(print, " No. of 1-blocks: %u, 2-blocks: %u, max blk sz: %u, max free sz: %u\n",
              (uint)info.num_1block, (uint)info.num_2block, (uint)info.max_block, (uint)info.max_free);
}
