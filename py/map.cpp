// The map behind dictionaries, globals, attributes and keyword arguments, and
// the set table: open addressing with linear probing, or a dense ordered array.
#include <cstring>

#include "py/obj.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/vtprint.h"

// 0 marks an empty slot, VT_OBJ_SENTINEL a deleted one.
static const uint16_t hash_allocation_sizes[] = {
    0, 2, 4, 6, 8, 10, 12, 17, 23, 29, 37, 47, 59, 73, 97, 127, 167,
    223, 293, 389, 521, 691, 919, 1223, 1627, 2161, 3229, 4831, 7243, 10861, 16273, 24407, 36607, 54907,
};
static_assert(VT_ARRAY_SIZE(hash_allocation_sizes) == 34);

// Up to this capacity a hash table grows only when it is full. Past it, a table
// is rebuilt at about half load once its present and deleted slots pass about
// three quarters, so probe runs stay short and deleted markers do not pile up.
constexpr size_t VT_MAP_SMALL_ALLOC = 12;

// A table past the small sizes carries one spare word after its last slot that
// counts its deleted slots (a small integer, so the collector never takes it
// for a pointer). Those capacities are odd, so the spare word lies in the
// rounding of the table's last 16-byte block and costs no memory.
static inline bool counts_deleted(size_t alloc) { return alloc > VT_MAP_SMALL_ALLOC; }
static inline size_t table_len(size_t alloc) { return counts_deleted(alloc) ? alloc + 1 : alloc; }
static inline size_t deleted_of(const vt_obj_t *spare) { return static_cast<size_t>(VT_OBJ_SMALL_INT_VALUE(*spare)); }
static inline void deleted_set(vt_obj_t *spare, size_t n) { *spare = VT_OBJ_NEW_SMALL_INT(static_cast<vt_int_t>(n)); }

// The count is a hint: a marker made without it only delays a rebuild (the
// full-table rule still holds), so it never goes below zero.
static inline void deleted_add(vt_obj_t *spare, int delta) {
    size_t n = deleted_of(spare);
    deleted_set(spare, delta < 0 && n == 0 ? 0 : n + delta);
}

// The present keys plus the one being added fill more than about three quarters.
static inline bool wants_rebuild(size_t alloc, size_t present, size_t deleted) {
    return counts_deleted(alloc) && present + deleted > alloc - alloc / 4;
}

// Capacity of a full small table's successor (the next in the table), or of a
// rebuilt larger one: the first that holds present keys at half load or less.
static size_t next_alloc(size_t alloc, size_t present) {
    if (!counts_deleted(alloc)) {
        return get_hash_alloc_greater_or_equal_to(alloc + 1);
    }
    size_t want = 2 * present;
    // Past the table's last size, half load itself (the table's rule would add half again).
    return want > hash_allocation_sizes[VT_ARRAY_SIZE(hash_allocation_sizes) - 1] ? want | 1
                                                                                  : get_hash_alloc_greater_or_equal_to(want);
}

size_t vt_map_table_len(const vt_map_t *map) {
    return map->is_ordered ? map->alloc : table_len(map->alloc);
}

size_t vt_set_table_len(const vt_set_t *set) { return table_len(set->alloc); }

// Ordered (array) maps grow by this many entries.
constexpr size_t VT_MAP_ORDERED_GROW_STEP = 4;

size_t get_hash_alloc_greater_or_equal_to(size_t x) {
    for (uint16_t s : hash_allocation_sizes) {
        if (s >= x) {
            return s;
        }
    }
    return (x + x / 2) | 1;
}

// Small integers, interned strings and str records are hashed here without a
// call through the type's unary operation (same results: a key is placed by
// the value hash() gives it).
static inline size_t key_hash(vt_obj_t key) {
    if (vt_obj_is_small_int(key)) {
        return static_cast<size_t>(VT_OBJ_SMALL_INT_VALUE(key));
    }
    if (vt_obj_is_qstr(key)) {
        return static_cast<size_t>(qstr_hash_small(qstr_hash(VT_OBJ_QSTR_VALUE(key))));
    }
    if (vt_obj_is_exact_type(key, &vt_type_str)) {
        return static_cast<size_t>(qstr_hash_small(vt_obj_str_get_hash(key)));
    }
    return static_cast<size_t>(VT_OBJ_SMALL_INT_VALUE(vt_unary_op(VT_UNARY_OP_HASH, key)));
}

// Equality of two distinct words (a stored key, b the probe): the cases that
// need no call are decided inline, the rest go to vt_obj_equal.
static inline bool keys_equal(vt_obj_t a, vt_obj_t b) {
    if (vt_obj_is_small_int(a) && vt_obj_is_small_int(b)) {
        return false;
    }
    if (vt_obj_is_qstr(a) && vt_obj_is_qstr(b)) {
        return false;  // distinct interned strings have distinct texts
    }
    if (vt_obj_is_exact_type(a, &vt_type_str) && vt_obj_is_exact_type(b, &vt_type_str)) {
        const vt_obj_str_t *sa = VT_OBJ_TO_PTR<vt_obj_str_t>(a);
        const vt_obj_str_t *sb = VT_OBJ_TO_PTR<vt_obj_str_t>(b);
        if (sa->len != sb->len || (sa->hash != 0 && sb->hash != 0 && sa->hash != sb->hash)) {
            return false;
        }
        return std::memcmp(sa->data, sb->data, sa->len) == 0;
    }
    return vt_obj_equal(a, b);
}

// What a probe lets the scan skip without a call. For an immediate probe, a
// stored key of the same kind (key & mask == bits) and another word is another
// value. For a str record probe (str_hash != 0), a stored str record whose hash
// is known and differs, or whose length differs, is another text.
struct probe_kind_t {
    vt_obj_t mask;
    vt_obj_t bits;
    size_t str_hash;
    size_t str_len;
};

// The stored string hash of a str record probe, which the skip compares with
// the stored hashes of the keys; 0 for other probes.
static inline size_t probe_str_hash(vt_obj_t index) {
    return vt_obj_is_exact_type(index, &vt_type_str) ? vt_obj_str_get_hash(index) : 0;
}

// str_hash: the probe's stored string hash (vt_obj_str_get_hash), or 0 when not known.
static inline probe_kind_t probe_kind_of(vt_obj_t index, size_t str_hash, bool compare_only_ptrs) {
    if (vt_obj_is_small_int(index)) {
        return {1, 1, 0, 0};
    }
    if (compare_only_ptrs || vt_obj_is_qstr(index)) {
        return {0xff80000f, 0x6, 0, 0};
    }
    if (vt_obj_is_exact_type(index, &vt_type_str)) {
        return {0, 1, str_hash, VT_OBJ_TO_PTR<vt_obj_str_t>(index)->len};
    }
    return {0, 1, 0, 0};  // no key can be skipped
}

// From pos, skips the slots that certainly do not hold the probe (empty and
// deleted slots stop the scan). Stops at end at the latest. Long probe runs
// (many keys of one hash, full tables) spend their time here.
template <size_t STRIDE>
static inline size_t skip_sure_misses(const vt_obj_t *keys, size_t pos, size_t end, vt_obj_t index, probe_kind_t kind) {
    if (kind.str_hash != 0) {
        for (; pos < end; pos++) {
            vt_obj_t k = keys[pos * STRIDE];
            if (k == index || !vt_obj_is_obj(k) || k == VT_OBJ_NULL || k == VT_OBJ_SENTINEL) {
                break;
            }
            const vt_obj_str_t *s = VT_OBJ_TO_PTR<vt_obj_str_t>(k);
            if (s->base.type != &vt_type_str || s->hash == 0 ||
                (s->hash == kind.str_hash && s->len == kind.str_len)) {
                break;
            }
        }
        return pos;
    }
    auto stops = [index, kind](vt_obj_t k) {
        return (k == index) | ((k & kind.mask) != kind.bits);
    };
    // Four slots per test: one branch instead of four.
    const vt_obj_t *p = keys + pos * STRIDE;
    const vt_obj_t *top = keys + end * STRIDE;
    while (top - p >= static_cast<ptrdiff_t>(4 * STRIDE)) {
        if (stops(p[0]) | stops(p[STRIDE]) | stops(p[2 * STRIDE]) | stops(p[3 * STRIDE])) {
            break;
        }
        p += 4 * STRIDE;
    }
    while (p < top && !stops(*p)) {
        p += STRIDE;
    }
    return static_cast<size_t>(p - keys) / STRIDE;
}

// Set elements: the same word is equal unless its type says otherwise (NaN).
static inline bool elems_equal(vt_obj_t a, vt_obj_t b) {
    if (a == b) {
        if (vt_obj_is_small_int(a) || vt_obj_is_qstr(a)) {
            return true;
        }
        return vt_obj_equal(a, b);
    }
    return keys_equal(a, b);
}

// ---- Maps ----

void vt_map_init(vt_map_t *map, size_t n) {
    if (n == 0) {
        map->alloc = 0;
        map->table = nullptr;
    } else {
        map->alloc = n;
        map->table = m_new0(vt_map_elem_t, table_len(n));
    }
    map->used = 0;
    map->all_keys_are_qstrs = 1;
    map->is_fixed = 0;
    map->is_ordered = 0;
}

void vt_map_init_fixed_table(vt_map_t *map, size_t n, const vt_obj_t *table) {
    map->alloc = n;
    map->used = n;
    map->all_keys_are_qstrs = 1;
    map->is_fixed = 1;
    map->is_ordered = 1;
    map->table = reinterpret_cast<vt_map_elem_t *>(const_cast<vt_obj_t *>(table));
}

vt_map_t *vt_map_new(size_t n) {
    vt_map_t *map = m_new(vt_map_t, 1);
    vt_map_init(map, n);
    return map;
}

void vt_map_deinit(vt_map_t *map) {
    if (!map->is_fixed) {
        m_del(vt_map_elem_t, map->table, map->alloc);
    }
    map->used = map->alloc = 0;
}

void vt_map_free(vt_map_t *map) {
    vt_map_deinit(map);
    m_del(vt_map_t, map, 1);
}

void vt_map_clear(vt_map_t *map) {
    if (!map->is_fixed) {
        m_del(vt_map_elem_t, map->table, map->alloc);
    }
    map->alloc = 0;
    map->used = 0;
    map->all_keys_are_qstrs = 1;
    map->is_fixed = 0;
    map->table = nullptr;
}

// Slot of the first empty entry on the probe path of a key that is known to
// be absent from a table without deleted slots (a freshly rehashed one).
template <size_t STRIDE>
static size_t probe_empty_slot(const vt_obj_t *words, size_t alloc, size_t hash) {
    // A table being filled has slots; the analyser also tries a size that wrapped to zero.
    size_t start = hash % alloc;  // NOLINT(clang-analyzer-core.DivideZero)
    // From the start slot to the end, then from slot 0: the table has an empty slot.
    const size_t segment_starts[2] = {start, 0};
    for (size_t from : segment_starts) {
        const vt_obj_t *p = words + from * STRIDE;
        const vt_obj_t *top = words + alloc * STRIDE;
        while (top - p >= static_cast<ptrdiff_t>(4 * STRIDE) && p[0] != VT_OBJ_NULL && p[STRIDE] != VT_OBJ_NULL &&
               p[2 * STRIDE] != VT_OBJ_NULL && p[3 * STRIDE] != VT_OBJ_NULL) {
            p += 4 * STRIDE;  // four filled slots
        }
        for (; p < top; p += STRIDE) {
            if (*p == VT_OBJ_NULL) {
                return static_cast<size_t>(p - words) / STRIDE;
            }
        }
    }
    return 0;  // not reached: a rehashed table is never full
}

// The new table is allocated before the old one is touched, so a MemoryError
// leaves the map as it was. The old table's keys are distinct, so each goes to
// the first empty slot of its probe path, where an insertion would put it,
// without comparing keys.
static void map_rebuild(vt_map_t *map, size_t new_alloc) {
    size_t old_alloc = map->alloc;
    vt_map_elem_t *old_table = map->table;
    vt_map_elem_t *new_table = m_new0(vt_map_elem_t, table_len(new_alloc));
    map->alloc = new_alloc;
    map->used = 0;
    map->all_keys_are_qstrs = 1;
    map->table = new_table;
    for (size_t i = 0; i < old_alloc; i++) {
        vt_obj_t key = old_table[i].key;
        if (key == VT_OBJ_NULL || key == VT_OBJ_SENTINEL) {
            continue;
        }
        size_t hash = key_hash(key);  // a key's own hash method may run Python code
        if (map->table != new_table) {
            // That code changed this map: insert through the full lookup.
            vt_map_lookup(map, key, VT_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = old_table[i].value;
            continue;
        }
        size_t pos = probe_empty_slot<2>(&new_table[0].key, new_alloc, hash);
        new_table[pos].key = key;
        new_table[pos].value = old_table[i].value;
        map->used++;
        if (!vt_obj_is_qstr(key)) {
            map->all_keys_are_qstrs = 0;
        }
    }
    m_del(vt_map_elem_t, old_table, old_alloc);
}

void vt_map_rehash(vt_map_t *map) { map_rebuild(map, next_alloc(map->alloc, map->used + 1)); }

static inline vt_obj_t *map_spare(vt_map_t *map) { return &map->table[map->alloc].key; }

void vt_map_mark_deleted(vt_map_t *map, vt_map_elem_t *slot) {
    map->used--;
    slot->key = VT_OBJ_SENTINEL;
    slot->value = VT_OBJ_NULL;
    if (!map->is_ordered && counts_deleted(map->alloc)) {
        deleted_add(map_spare(map), 1);
    }
}

static vt_map_elem_t *map_add_in_slot(vt_map_t *map, vt_map_elem_t *slot, vt_obj_t key) {
    map->used++;
    slot->key = key;
    slot->value = VT_OBJ_NULL;
    if (!vt_obj_is_qstr(key)) {
        map->all_keys_are_qstrs = 0;
    }
    return slot;
}

// An equality method that ran Python code may have changed the map under a
// lookup; the lookup then starts again on the current table.
static inline bool map_changed(const vt_map_t *map, const vt_map_elem_t *table, size_t alloc, size_t used) {
    return map->table != table || map->alloc != alloc || map->used != used;
}

vt_map_elem_t *vt_map_lookup(vt_map_t *map, vt_obj_t index, vt_map_lookup_kind_t lookup_kind) {
    // A fixed table may be read-only memory: refuse instead of writing to it.
    if (map->is_fixed && lookup_kind != VT_MAP_LOOKUP) {
        vt_raise_TypeError(nullptr);
    }
    bool adding = (lookup_kind & VT_MAP_LOOKUP_ADD_IF_NOT_FOUND) != 0;
    bool compare_only_ptrs = map->all_keys_are_qstrs;
    if (compare_only_ptrs && !vt_obj_is_qstr(index)) {
        if (vt_obj_is_exact_type(index, &vt_type_str)) {
            compare_only_ptrs = false;
        } else if (!adding) {
            return nullptr;
        }
    }

    if (map->is_ordered) {
    restart_ordered:
        vt_map_elem_t *table = map->table;
        size_t used = map->used;
        // No hashing here: a str probe lends only a hash it already holds.
        size_t str_hash = vt_obj_is_exact_type(index, &vt_type_str) ? VT_OBJ_TO_PTR<vt_obj_str_t>(index)->hash : 0;
        probe_kind_t kind = probe_kind_of(index, str_hash, compare_only_ptrs);
        for (size_t i = 0; i < used; i++) {
            i = skip_sure_misses<2>(&table[0].key, i, used, index, kind);
            if (i == used) {
                break;
            }
            vt_map_elem_t *elem = &table[i];
            bool match = elem->key == index;
            if (!match && !compare_only_ptrs) {
                match = keys_equal(elem->key, index);
                if (map_changed(map, table, map->alloc, used)) {
                    goto restart_ordered;
                }
            }
            if (match) {
                if (lookup_kind == VT_MAP_LOOKUP_REMOVE_IF_FOUND) {
                    // Shift the rest down; the freed slot past the end returns the value.
                    vt_obj_t value = elem->value;
                    map->used = --used;
                    std::memmove(elem, elem + 1, (used - i) * sizeof(*elem));
                    elem = &table[used];
                    elem->key = VT_OBJ_NULL;
                    elem->value = value;
                }
                return elem;
            }
        }
        if (!adding) {
            return nullptr;
        }
        if (map->used == map->alloc) {
            size_t new_alloc = map->alloc + VT_MAP_ORDERED_GROW_STEP;
            map->table = m_renew(vt_map_elem_t, map->table, map->alloc, new_alloc);
            std::memset(map->table + map->alloc, 0, (new_alloc - map->alloc) * sizeof(vt_map_elem_t));
            map->alloc = new_alloc;
        }
        return map_add_in_slot(map, &map->table[map->used], index);
    }

    if (map->alloc == 0) {
        if (!adding) {
            return nullptr;
        }
        vt_map_rehash(map);
    }

    size_t hash = key_hash(index);
    size_t str_hash = probe_str_hash(index);
    for (;;) {
        if (map->alloc == 0) {
            // Emptied by Python code run from a hash or equality method.
            if (!adding) {
                return nullptr;
            }
            vt_map_rehash(map);
        }
        vt_map_elem_t *table = map->table;
        size_t alloc = map->alloc;
        size_t used = map->used;
        size_t pos = hash % alloc;
        size_t start_pos = pos;
        vt_map_elem_t *avail_slot = nullptr;
        vt_map_elem_t *empty_slot = nullptr;
        bool changed = false;
        probe_kind_t kind = probe_kind_of(index, str_hash, compare_only_ptrs);
        do {
            size_t end = start_pos > pos ? start_pos : alloc;
            pos = skip_sure_misses<2>(&table[0].key, pos, end, index, kind);
            if (pos == end) {
                if (end != alloc || start_pos == 0) {
                    break;  // back at the start
                }
                pos = 0;
                continue;
            }
            vt_map_elem_t *slot = &table[pos];
            vt_obj_t key = slot->key;
            bool match = key == index;
            if (!match) {
                if (key == VT_OBJ_NULL) {
                    if (!adding) {
                        return nullptr;
                    }
                    empty_slot = slot;
                    break;  // absent: added below
                }
                if (key == VT_OBJ_SENTINEL) {
                    if (avail_slot == nullptr) {
                        avail_slot = slot;
                    }
                } else if (!compare_only_ptrs) {
                    match = keys_equal(key, index);
                    if (map_changed(map, table, alloc, used)) {
                        changed = true;
                        break;
                    }
                }
            }
            if (match) {
                if (lookup_kind == VT_MAP_LOOKUP_REMOVE_IF_FOUND) {
                    map->used--;
                    size_t next = pos + 1 == alloc ? 0 : pos + 1;
                    if (table[next].key == VT_OBJ_NULL) {
                        slot->key = VT_OBJ_NULL;
                    } else {
                        slot->key = VT_OBJ_SENTINEL;
                        if (counts_deleted(alloc)) {
                            deleted_add(map_spare(map), 1);
                        }
                    }
                }
                return slot;
            }
            if (++pos == alloc) {
                pos = 0;
            }
        } while (pos != start_pos);
        if (changed) {
            continue;
        }

        if (!adding) {
            return nullptr;
        }
        if (avail_slot != nullptr) {
            if (counts_deleted(alloc)) {
                deleted_add(map_spare(map), -1);
            }
            return map_add_in_slot(map, avail_slot, index);
        }
        if (empty_slot != nullptr) {
            // Take the empty slot unless the table is filling up.
            if (!wants_rebuild(alloc, used + 1, counts_deleted(alloc) ? deleted_of(map_spare(map)) : 0)) {
                return map_add_in_slot(map, empty_slot, index);
            }
            map_rebuild(map, next_alloc(alloc, used + 1));
            continue;
        }
        vt_map_rehash(map);  // full
    }
}

// Debug listing of the slots to the console.
void vt_map_dump(vt_map_t *map) {
    vt_printf(&vt_plat_print, "map alloc %u used %u%s%s%s\n", (uint)map->alloc, (uint)map->used,
              map->all_keys_are_qstrs ? " qstr" : "", map->is_fixed ? " fixed" : "", map->is_ordered ? " ordered" : "");
    for (size_t i = 0; i < map->alloc; i++) {
        vt_obj_t key = map->table[i].key;
        vt_printf(&vt_plat_print, "  [%u] ", (uint)i);
        if (key == VT_OBJ_NULL) {
            vt_print_str(&vt_plat_print, "(empty)\n");
        } else if (key == VT_OBJ_SENTINEL) {
            vt_print_str(&vt_plat_print, "(deleted)\n");
        } else {
            vt_obj_print_helper(&vt_plat_print, key, PRINT_REPR);
            vt_print_str(&vt_plat_print, ": ");
            if (map->table[i].value != VT_OBJ_NULL) {
                vt_obj_print_helper(&vt_plat_print, map->table[i].value, PRINT_REPR);
            }
            vt_print_str(&vt_plat_print, "\n");
        }
    }
}

// ---- Sets ----

void vt_set_init(vt_set_t *set, size_t n) {
    set->alloc = n;
    set->used = 0;
    set->table = n == 0 ? nullptr : m_new0(vt_obj_t, table_len(n));
}

static inline size_t elem_hash(vt_obj_t elem) {
    if (vt_obj_is_small_int(elem)) {
        return static_cast<size_t>(VT_OBJ_SMALL_INT_VALUE(elem));
    }
    return key_hash(elem);
}

// As for maps: the old elements are distinct and the new table has no deleted
// slots, so each goes to the first empty slot of its probe path.
static void set_rebuild(vt_set_t *set, size_t new_alloc) {
    size_t old_alloc = set->alloc;
    vt_obj_t *old_table = set->table;
    vt_obj_t *new_table = m_new0(vt_obj_t, table_len(new_alloc));
    set->table = new_table;
    set->alloc = new_alloc;
    set->used = 0;
    for (size_t i = 0; i < old_alloc; i++) {
        vt_obj_t elem = old_table[i];
        if (elem == VT_OBJ_NULL || elem == VT_OBJ_SENTINEL) {
            continue;
        }
        size_t hash = elem_hash(elem);  // an element's own hash method may run Python code
        if (set->table != new_table) {
            vt_set_lookup(set, elem, VT_MAP_LOOKUP_ADD_IF_NOT_FOUND);
            continue;
        }
        new_table[probe_empty_slot<1>(new_table, new_alloc, hash)] = elem;
        set->used++;
    }
    m_del(vt_obj_t, old_table, old_alloc);
}

void vt_set_rehash(vt_set_t *set) { set_rebuild(set, next_alloc(set->alloc, set->used + 1)); }

static void set_remove_at(vt_set_t *set, size_t pos) {
    set->used--;
    size_t next = pos + 1 == set->alloc ? 0 : pos + 1;
    if (set->table[next] == VT_OBJ_NULL) {
        set->table[pos] = VT_OBJ_NULL;
    } else {
        set->table[pos] = VT_OBJ_SENTINEL;
        if (counts_deleted(set->alloc)) {
            deleted_add(&set->table[set->alloc], 1);
        }
    }
}

static vt_obj_t set_add_in_slot(vt_set_t *set, vt_obj_t *slot, vt_obj_t elem) {
    set->used++;
    *slot = elem;
    return elem;
}

vt_obj_t vt_set_lookup(vt_set_t *set, vt_obj_t index, vt_map_lookup_kind_t lookup_kind) {
    // ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND uses both bits: remove a present
    // element, add an absent one.
    bool add = (lookup_kind & VT_MAP_LOOKUP_ADD_IF_NOT_FOUND) != 0;
    bool remove = (lookup_kind & VT_MAP_LOOKUP_REMOVE_IF_FOUND) != 0;
    if (set->alloc == 0) {
        if (!add) {
            return VT_OBJ_NULL;
        }
        vt_set_rehash(set);
    }
    size_t hash = elem_hash(index);
    size_t str_hash = probe_str_hash(index);
    for (;;) {
        if (set->alloc == 0) {
            // Emptied by Python code run from a hash or equality method.
            if (!add) {
                return VT_OBJ_NULL;
            }
            vt_set_rehash(set);
        }
        vt_obj_t *table = set->table;
        size_t alloc = set->alloc;
        size_t used = set->used;
        size_t pos = hash % alloc;
        size_t start_pos = pos;
        vt_obj_t *avail_slot = nullptr;
        vt_obj_t *empty_slot = nullptr;
        bool changed = false;
        probe_kind_t kind = probe_kind_of(index, str_hash, false);
        do {
            size_t end = start_pos > pos ? start_pos : alloc;
            pos = skip_sure_misses<1>(table, pos, end, index, kind);
            if (pos == end) {
                if (end != alloc || start_pos == 0) {
                    break;  // back at the start
                }
                pos = 0;
                continue;
            }
            vt_obj_t elem = table[pos];
            if (elem == VT_OBJ_NULL) {
                if (!add) {
                    return VT_OBJ_NULL;
                }
                empty_slot = &table[pos];
                break;  // absent: added below
            } else if (elem == VT_OBJ_SENTINEL) {
                if (avail_slot == nullptr) {
                    avail_slot = &table[pos];
                }
            } else {
                bool match = elems_equal(elem, index);
                if (set->table != table || set->alloc != alloc || set->used != used) {
                    changed = true;
                    break;
                }
                if (match) {
                    if (remove) {
                        set_remove_at(set, pos);
                    }
                    return elem;
                }
            }
            if (++pos == alloc) {
                pos = 0;
            }
        } while (pos != start_pos);
        if (changed) {
            continue;
        }

        if (!add) {
            return VT_OBJ_NULL;
        }
        if (avail_slot != nullptr) {
            if (counts_deleted(alloc)) {
                deleted_add(&table[alloc], -1);
            }
            return set_add_in_slot(set, avail_slot, index);
        }
        if (empty_slot != nullptr) {
            if (!wants_rebuild(alloc, used + 1, counts_deleted(alloc) ? deleted_of(&table[alloc]) : 0)) {
                return set_add_in_slot(set, empty_slot, index);
            }
            set_rebuild(set, next_alloc(alloc, used + 1));
            continue;
        }
        vt_set_rehash(set);  // full
    }
}

vt_obj_t vt_set_remove_first(vt_set_t *set) {
    for (size_t pos = 0; pos < set->alloc; pos++) {
        if (vt_set_slot_is_filled(set, pos)) {
            vt_obj_t elem = set->table[pos];
            set_remove_at(set, pos);
            return elem;
        }
    }
    return VT_OBJ_NULL;
}

void vt_set_clear(vt_set_t *set) {
    m_del(vt_obj_t, set->table, set->alloc);
    set->alloc = 0;
    set->used = 0;
    set->table = nullptr;
}
