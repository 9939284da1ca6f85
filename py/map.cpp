// The map behind dictionaries, globals, attributes and keyword arguments, and
// the set table: open addressing with linear probing, or a dense ordered array.
#include <cstring>

#include "py/obj.h"
#include "py/runtime.h"
#include "py/vtprint.h"

// 0 marks an empty slot, VT_OBJ_SENTINEL a deleted one.
static const uint16_t hash_allocation_sizes[] = {
    0, 2, 4, 6, 8, 10, 12, 17, 23, 29, 37, 47, 59, 73, 97, 127, 167,
    223, 293, 389, 521, 691, 919, 1223, 1627, 2161, 3229, 4831, 7243, 10861, 16273, 24407, 36607, 54907,
};
static_assert(VT_ARRAY_SIZE(hash_allocation_sizes) == 34);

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

static size_t key_hash(vt_obj_t key) {
    if (vt_obj_is_qstr(key)) {
        return qstr_hash(VT_OBJ_QSTR_VALUE(key));
    }
    return static_cast<size_t>(VT_OBJ_SMALL_INT_VALUE(vt_unary_op(VT_UNARY_OP_HASH, key)));
}

// ---- Maps ----

void vt_map_init(vt_map_t *map, size_t n) {
    if (n == 0) {
        map->alloc = 0;
        map->table = nullptr;
    } else {
        map->alloc = n;
        map->table = m_new0(vt_map_elem_t, n);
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

// The new table is allocated before the old one is touched, so a MemoryError
// leaves the map as it was.
void vt_map_rehash(vt_map_t *map) {
    size_t old_alloc = map->alloc;
    size_t new_alloc = get_hash_alloc_greater_or_equal_to(map->alloc + 1);
    vt_map_elem_t *old_table = map->table;
    vt_map_elem_t *new_table = m_new0(vt_map_elem_t, new_alloc);
    map->alloc = new_alloc;
    map->used = 0;
    map->all_keys_are_qstrs = 1;
    map->table = new_table;
    for (size_t i = 0; i < old_alloc; i++) {
        if (old_table[i].key != VT_OBJ_NULL && old_table[i].key != VT_OBJ_SENTINEL) {
            vt_map_lookup(map, old_table[i].key, VT_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = old_table[i].value;
        }
    }
    m_del(vt_map_elem_t, old_table, old_alloc);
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

vt_map_elem_t *vt_map_lookup(vt_map_t *map, vt_obj_t index, vt_map_lookup_kind_t lookup_kind) {
    // A fixed table may be read-only memory: refuse instead of writing to it.
    if (map->is_fixed && lookup_kind != VT_MAP_LOOKUP) {
        vt_raise_TypeError(nullptr);
    }
    bool compare_only_ptrs = map->all_keys_are_qstrs;
    if (compare_only_ptrs && !vt_obj_is_qstr(index)) {
        if (vt_obj_is_exact_type(index, &vt_type_str)) {
            compare_only_ptrs = false;
        } else if (!(lookup_kind & VT_MAP_LOOKUP_ADD_IF_NOT_FOUND)) {
            return nullptr;
        }
    }

    if (map->is_ordered) {
        vt_map_elem_t *elem = map->table;
        vt_map_elem_t *top = map->table + map->used;
        for (; elem < top; elem++) {
            if (elem->key == index || (!compare_only_ptrs && vt_obj_equal(elem->key, index))) {
                if (lookup_kind == VT_MAP_LOOKUP_REMOVE_IF_FOUND) {
                    // Shift the rest down; the freed slot past the end returns the value.
                    vt_obj_t value = elem->value;
                    map->used--;
                    std::memmove(elem, elem + 1, (top - elem - 1) * sizeof(*elem));
                    elem = &map->table[map->used];
                    elem->key = VT_OBJ_NULL;
                    elem->value = value;
                }
                return elem;
            }
        }
        if (!(lookup_kind & VT_MAP_LOOKUP_ADD_IF_NOT_FOUND)) {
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
        if (!(lookup_kind & VT_MAP_LOOKUP_ADD_IF_NOT_FOUND)) {
            return nullptr;
        }
        vt_map_rehash(map);
    }

    size_t hash = key_hash(index);
    for (;;) {
        size_t pos = hash % map->alloc;
        size_t start_pos = pos;
        vt_map_elem_t *avail_slot = nullptr;
        do {
            vt_map_elem_t *slot = &map->table[pos];
            if (slot->key == VT_OBJ_NULL) {
                if (lookup_kind & VT_MAP_LOOKUP_ADD_IF_NOT_FOUND) {
                    return map_add_in_slot(map, avail_slot != nullptr ? avail_slot : slot, index);
                }
                return nullptr;
            } else if (slot->key == VT_OBJ_SENTINEL) {
                if (avail_slot == nullptr) {
                    avail_slot = slot;
                }
            } else if (slot->key == index || (!compare_only_ptrs && vt_obj_equal(slot->key, index))) {
                if (lookup_kind == VT_MAP_LOOKUP_REMOVE_IF_FOUND) {
                    map->used--;
                    size_t next = (pos + 1) % map->alloc;
                    slot->key = map->table[next].key == VT_OBJ_NULL ? VT_OBJ_NULL : VT_OBJ_SENTINEL;
                }
                return slot;
            }
            pos = (pos + 1) % map->alloc;
        } while (pos != start_pos);

        if (!(lookup_kind & VT_MAP_LOOKUP_ADD_IF_NOT_FOUND)) {
            return nullptr;
        }
        if (avail_slot != nullptr) {
            return map_add_in_slot(map, avail_slot, index);
        }
        vt_map_rehash(map);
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
    set->table = n == 0 ? nullptr : m_new0(vt_obj_t, n);
}

void vt_set_rehash(vt_set_t *set) {
    size_t old_alloc = set->alloc;
    vt_obj_t *old_table = set->table;
    size_t new_alloc = get_hash_alloc_greater_or_equal_to(set->alloc + 1);
    set->table = m_new0(vt_obj_t, new_alloc);
    set->alloc = new_alloc;
    set->used = 0;
    for (size_t i = 0; i < old_alloc; i++) {
        if (old_table[i] != VT_OBJ_NULL && old_table[i] != VT_OBJ_SENTINEL) {
            vt_set_lookup(set, old_table[i], VT_MAP_LOOKUP_ADD_IF_NOT_FOUND);
        }
    }
    m_del(vt_obj_t, old_table, old_alloc);
}

static void set_remove_at(vt_set_t *set, size_t pos) {
    set->used--;
    size_t next = (pos + 1) % set->alloc;
    set->table[pos] = set->table[next] == VT_OBJ_NULL ? VT_OBJ_NULL : VT_OBJ_SENTINEL;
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
    size_t hash = static_cast<size_t>(VT_OBJ_SMALL_INT_VALUE(vt_unary_op(VT_UNARY_OP_HASH, index)));
    for (;;) {
        size_t pos = hash % set->alloc;
        size_t start_pos = pos;
        vt_obj_t *avail_slot = nullptr;
        do {
            vt_obj_t elem = set->table[pos];
            if (elem == VT_OBJ_NULL) {
                if (add) {
                    vt_obj_t *slot = avail_slot != nullptr ? avail_slot : &set->table[pos];
                    set->used++;
                    *slot = index;
                    return index;
                }
                return VT_OBJ_NULL;
            } else if (elem == VT_OBJ_SENTINEL) {
                if (avail_slot == nullptr) {
                    avail_slot = &set->table[pos];
                }
            } else if (vt_obj_equal(elem, index)) {
                if (remove) {
                    set_remove_at(set, pos);
                }
                return elem;
            }
            pos = (pos + 1) % set->alloc;
        } while (pos != start_pos);

        if (!add) {
            return VT_OBJ_NULL;
        }
        if (avail_slot != nullptr) {
            set->used++;
            *avail_slot = index;
            return index;
        }
        vt_set_rehash(set);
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
