// Helpers shared by the sequence types (list, tuple, str, bytes, array).
#pragma once

#include <cstring>

#include "py/obj.h"

// item_size * count, or OverflowError "small int overflow" when it does not fit a word.
size_t vt_seq_multiply_len(size_t item_size, size_t count);
// Write `times` copies of the len items at dest.
void vt_seq_multiply(const void *items, size_t item_size, size_t len, size_t times, void *dest);
// New list of the items selected by a bound slice from vt_seq_get_fast_slice_indexes (any step).
vt_obj_t vt_seq_extract_slice(const vt_obj_t *seq, const vt_bound_slice_t *indexes);
// Lexicographic comparison for LESS, MORE, EQUAL, LESS_EQUAL, MORE_EQUAL. May raise (item comparisons).
bool vt_seq_cmp_bytes(vt_uint_t op, const byte *data1, size_t len1, const byte *data2, size_t len2);
// The item comparisons run Python code (__eq__, __lt__) that may change a list while it is
// searched: these forms take where the array and its length live and read both again after
// every comparison. A tuple's array never changes, so it passes its fields directly.
bool vt_seq_cmp_objs(vt_uint_t op, const vt_obj_t *const *items1, const size_t *len1, const vt_obj_t *const *items2,
                     const size_t *len2);
// args: self, value, [start, [end]]. Raises ValueError "object not in sequence".
vt_obj_t vt_seq_index_obj(const vt_obj_t *const *items, const size_t *len, size_t n_args, const vt_obj_t *args);
vt_obj_t vt_seq_count_obj(const vt_obj_t *const *items, const size_t *len, vt_obj_t value);

inline bool vt_seq_cmp_objs(vt_uint_t op, const vt_obj_t *items1, size_t len1, const vt_obj_t *items2, size_t len2) {
    return vt_seq_cmp_objs(op, &items1, &len1, &items2, &len2);
}
inline vt_obj_t vt_seq_index_obj(const vt_obj_t *items, size_t len, size_t n_args, const vt_obj_t *args) {
    return vt_seq_index_obj(&items, &len, n_args, args);
}
inline vt_obj_t vt_seq_count_obj(const vt_obj_t *items, size_t len, vt_obj_t value) {
    return vt_seq_count_obj(&items, &len, value);
}
inline void vt_seq_copy(vt_obj_t *dest, const vt_obj_t *src, size_t len) {
    if (len != 0) {
        std::memmove(dest, src, len * sizeof(vt_obj_t));
    }
}
inline void vt_seq_clear(vt_obj_t *start, size_t len) {
    if (len != 0) {
        std::memset(start, 0, len * sizeof(vt_obj_t));
    }
}
