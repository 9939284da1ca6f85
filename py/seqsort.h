// The stable sort behind list.sort and sorted().
#pragma once

#include "py/obj.h"

// Sort the n items in place, stable, with at most O(n log n) comparisons; already ordered and
// reversed stretches cost one comparison per item. key_fn is VT_OBJ_NULL or a callable: its
// results are kept in an array (one call per item) when that array can be allocated, else it
// is called at every comparison. reverse sorts descending and keeps equal items in their order.
// Extra memory: the key array (n words) and a merge buffer of at most n/2 words (n with keys);
// when the buffer cannot be allocated the merges run in place, so the sort itself never raises
// MemoryError. May raise (comparisons, keys); the items are then a permutation of the input.
void vt_seq_sort(vt_obj_t *items, size_t n, vt_obj_t key_fn, bool reverse);
