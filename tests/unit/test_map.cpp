// The map and set tables: probing, deletion markers, growth, the qstr fast path.
#include "tests/unit/test_env.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "py/obj.h"
#include "py/objstr.h"
#include "py/runtime.h"

namespace {

using MapTest = VtTest;

constexpr vt_obj_t I(vt_int_t v) { return VT_OBJ_NEW_SMALL_INT(v); }

TEST(MapCapacity, TableAndBeyond) {
    const size_t sizes[] = {0, 2, 4, 6, 8, 10, 12, 17, 23, 29, 37, 47, 59, 73, 97, 127, 167,
                            223, 293, 389, 521, 691, 919, 1223, 1627, 2161, 3229, 4831, 7243, 10861, 16273, 24407, 36607, 54907};
    for (size_t s : sizes) {
        EXPECT_EQ(get_hash_alloc_greater_or_equal_to(s), s);
    }
    EXPECT_EQ(get_hash_alloc_greater_or_equal_to(13), 17u);
    EXPECT_EQ(get_hash_alloc_greater_or_equal_to(54908), (54908u + 27454u) | 1u);
}

TEST_F(MapTest, GrowsOnlyWhenFullAlongTheCapacityTable) {
    vt_map_t map;
    vt_map_init(&map, 0);
    EXPECT_EQ(map.alloc, 0u);
    EXPECT_EQ(vt_map_lookup(&map, I(1), VT_MAP_LOOKUP), nullptr);
    const size_t expected_alloc[] = {2, 2, 4, 4, 6, 6, 8, 8, 10, 10, 12, 12, 17};
    for (size_t i = 0; i < VT_ARRAY_SIZE(expected_alloc); i++) {
        vt_map_lookup(&map, I(i * 7), VT_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = I(i);
        EXPECT_EQ(map.alloc, expected_alloc[i]) << "after key " << i;
        EXPECT_EQ(map.used, i + 1);
    }
    for (size_t i = 0; i < VT_ARRAY_SIZE(expected_alloc); i++) {
        vt_map_elem_t *e = vt_map_lookup(&map, I(i * 7), VT_MAP_LOOKUP);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->value, I(i));
    }
    vt_map_deinit(&map);
    EXPECT_EQ(map.alloc, 0u);
}

TEST_F(MapTest, DeletionMarkersAreSkippedAndReused) {
    vt_map_t map;
    vt_map_init(&map, 6);  // small int n lands in slot n % 6
    vt_map_lookup(&map, I(1), VT_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = I(10);
    vt_map_lookup(&map, I(2), VT_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = I(20);
    vt_map_lookup(&map, I(7), VT_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = I(70);  // collides, slot 3
    EXPECT_EQ(map.table[3].key, I(7));

    // Successor filled: a deleted marker; the value stays for the caller.
    vt_map_elem_t *e = vt_map_lookup(&map, I(1), VT_MAP_LOOKUP_REMOVE_IF_FOUND);
    ASSERT_EQ(e, &map.table[1]);
    EXPECT_EQ(e->key, VT_OBJ_SENTINEL);
    EXPECT_EQ(e->value, I(10));
    EXPECT_EQ(map.used, 2u);
    // The probe for 7 passes the marker.
    ASSERT_NE(vt_map_lookup(&map, I(7), VT_MAP_LOOKUP), nullptr);
    EXPECT_EQ(vt_map_lookup(&map, I(1), VT_MAP_LOOKUP), nullptr);

    // Successor empty: the slot becomes empty.
    e = vt_map_lookup(&map, I(7), VT_MAP_LOOKUP_REMOVE_IF_FOUND);
    ASSERT_EQ(e, &map.table[3]);
    EXPECT_EQ(e->key, VT_OBJ_NULL);

    // A new key probing through slot 1 takes the first marker.
    e = vt_map_lookup(&map, I(13), VT_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    EXPECT_EQ(e, &map.table[1]);
    EXPECT_EQ(map.used, 2u);
    vt_map_deinit(&map);
}

TEST_F(MapTest, FullTableOfMarkersIsReusedWithoutGrowing) {
    vt_map_t map;
    vt_map_init(&map, 4);
    for (int round = 0; round < 3; round++) {
        for (int k = 0; k < 4; k++) {
            vt_map_lookup(&map, I(k + round * 4), VT_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = I(k);
        }
        EXPECT_EQ(map.alloc, 4u);
        for (int k = 0; k < 4; k++) {
            ASSERT_NE(vt_map_lookup(&map, I(k + round * 4), VT_MAP_LOOKUP_REMOVE_IF_FOUND), nullptr);
        }
        EXPECT_EQ(map.used, 0u);
    }
    EXPECT_EQ(map.alloc, 4u);
    vt_map_deinit(&map);
}

TEST_F(MapTest, QstrFastPathLostOnNonQstrKeyAndRegainedAtRehash) {
    vt_map_t map;
    vt_map_init(&map, 0);
    vt_obj_t ka = VT_OBJ_NEW_QSTR(VT_QSTR_keys), kb = VT_OBJ_NEW_QSTR(VT_QSTR_items);
    vt_map_lookup(&map, ka, VT_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = I(1);
    EXPECT_TRUE(map.all_keys_are_qstrs);

    // An integer key in an all-qstr map is absent without hashing: an
    // unhashable key does not raise.
    vt_obj_t unhashable = vt_obj_new_dict(0);
    EXPECT_EQ(vt_map_lookup(&map, unhashable, VT_MAP_LOOKUP), nullptr);
    EXPECT_EQ(vt_map_lookup(&map, I(5), VT_MAP_LOOKUP), nullptr);

    vt_map_lookup(&map, I(5), VT_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = I(2);
    EXPECT_FALSE(map.all_keys_are_qstrs);
    vt_map_lookup(&map, I(5), VT_MAP_LOOKUP_REMOVE_IF_FOUND);
    EXPECT_FALSE(map.all_keys_are_qstrs);  // stays off until the rehash
    vt_map_lookup(&map, kb, VT_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = I(3);
    vt_map_lookup(&map, VT_OBJ_NEW_QSTR(VT_QSTR_values), VT_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = I(4);
    EXPECT_EQ(map.alloc, 4u);
    EXPECT_TRUE(map.all_keys_are_qstrs);
    EXPECT_EQ(vt_map_lookup(&map, ka, VT_MAP_LOOKUP)->value, I(1));
    vt_map_deinit(&map);
}

TEST_F(MapTest, StrObjectFindsInternedKey) {
    static const vt_obj_str_t keys_str = {{&vt_type_str}, 0, 4, reinterpret_cast<const byte *>("keys")};
    vt_obj_t str_key = VT_OBJ_FROM_PTR(&keys_str);
    for (bool ordered : {false, true}) {
        vt_map_t map;
        vt_map_init(&map, 0);
        map.is_ordered = ordered;
        vt_map_lookup(&map, VT_OBJ_NEW_QSTR(VT_QSTR_items), VT_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = I(1);
        vt_map_lookup(&map, VT_OBJ_NEW_QSTR(VT_QSTR_keys), VT_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = I(2);
        vt_map_elem_t *e = vt_map_lookup(&map, str_key, VT_MAP_LOOKUP);
        ASSERT_NE(e, nullptr) << "ordered " << ordered;
        EXPECT_EQ(e->value, I(2));
        vt_map_deinit(&map);
    }
}

TEST_F(MapTest, OrderedMapShiftsOnRemoveAndGrowsByFour) {
    vt_map_t map;
    vt_map_init(&map, 0);
    map.is_ordered = 1;
    for (int k = 0; k < 5; k++) {
        vt_map_lookup(&map, I(k), VT_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = I(k * 10);
        EXPECT_EQ(map.alloc, k < 4 ? 4u : 8u);
    }
    vt_map_elem_t *e = vt_map_lookup(&map, I(1), VT_MAP_LOOKUP_REMOVE_IF_FOUND);
    ASSERT_EQ(e, &map.table[4]);  // just past the new end
    EXPECT_EQ(e->key, VT_OBJ_NULL);
    EXPECT_EQ(e->value, I(10));
    const vt_obj_t order[] = {I(0), I(2), I(3), I(4)};
    ASSERT_EQ(map.used, 4u);
    for (size_t i = 0; i < 4; i++) {
        EXPECT_EQ(map.table[i].key, order[i]);
    }
    EXPECT_EQ(vt_map_lookup(&map, I(1), VT_MAP_LOOKUP), nullptr);
    vt_map_clear(&map);
    EXPECT_TRUE(map.is_ordered);
    EXPECT_EQ(map.alloc, 0u);
}

TEST_F(MapTest, FixedTableWrapsKeywordPairs) {
    const vt_obj_t kw[] = {VT_OBJ_NEW_QSTR(VT_QSTR_key), I(1), VT_OBJ_NEW_QSTR(VT_QSTR_last), I(2)};
    vt_map_t map;
    vt_map_init_fixed_table(&map, 2, kw);
    EXPECT_TRUE(map.is_fixed && map.is_ordered && map.all_keys_are_qstrs);
    EXPECT_EQ(map.used, 2u);
    EXPECT_EQ(vt_map_lookup(&map, VT_OBJ_NEW_QSTR(VT_QSTR_last), VT_MAP_LOOKUP)->value, I(2));
    // Fixed tables may be read-only memory: adding or removing raises.
    EXPECT_RAISES([&] { vt_map_lookup(&map, VT_OBJ_NEW_QSTR(VT_QSTR_key), VT_MAP_LOOKUP_REMOVE_IF_FOUND); },
                  vt_type_TypeError, "TypeError: ");
    EXPECT_RAISES([&] { vt_map_lookup(&map, I(3), VT_MAP_LOOKUP_ADD_IF_NOT_FOUND); }, vt_type_TypeError,
                  "TypeError: ");
    EXPECT_EQ(map.used, 2u);
    vt_map_deinit(&map);  // does not free the caller's array
    EXPECT_EQ(kw[3], I(2));
}

TEST_F(MapTest, SetLookupRemoveFirstAndToggle) {
    vt_set_t set;
    vt_set_init(&set, 0);
    EXPECT_EQ(vt_set_lookup(&set, I(3), VT_MAP_LOOKUP), VT_OBJ_NULL);
    for (int k = 0; k < 20; k++) {
        EXPECT_EQ(vt_set_lookup(&set, I(k), VT_MAP_LOOKUP_ADD_IF_NOT_FOUND), I(k));
    }
    EXPECT_EQ(set.used, 20u);
    EXPECT_EQ(set.alloc, 29u);
    EXPECT_EQ(vt_set_lookup(&set, I(4), VT_MAP_LOOKUP_ADD_IF_NOT_FOUND), I(4));
    EXPECT_EQ(set.used, 20u);
    // Both bits: a present element is removed, an absent one added.
    vt_set_lookup(&set, I(4), VT_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND);
    EXPECT_EQ(vt_set_lookup(&set, I(4), VT_MAP_LOOKUP), VT_OBJ_NULL);
    vt_set_lookup(&set, I(4), VT_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND);
    EXPECT_EQ(vt_set_lookup(&set, I(4), VT_MAP_LOOKUP), I(4));
    // remove_first takes the lowest filled slot.
    EXPECT_EQ(vt_set_remove_first(&set), I(0));
    EXPECT_EQ(set.table[0], VT_OBJ_SENTINEL);  // slot 1 is filled
    size_t n = set.used;
    while (vt_set_remove_first(&set) != VT_OBJ_NULL) {
        n--;
    }
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(set.used, 0u);
    vt_set_clear(&set);
    EXPECT_EQ(set.alloc, 0u);
}

// A str record with this text (the texts below are not interned names).
vt_obj_t str_record(const char *text) {
    vt_obj_t o = vt_obj_new_str_copy(&vt_type_str, reinterpret_cast<const byte *>(text), std::strlen(text));
    EXPECT_FALSE(vt_obj_is_qstr(o));
    return o;
}

// Keys of every kind share one long probe run (growth only when full keeps the
// table dense); each probe is a different word from the stored key, so the
// answer comes from the kind-specific comparisons, not from word identity.
TEST_F(MapTest, ProbesOfEveryKindAgainstMixedKeys) {
    vt_obj_t tuple_items[] = {I(1), I(2)};
    const vt_obj_t stored[] = {
        I(0), I(3), I(-7), I(12345), VT_OBJ_NEW_QSTR(VT_QSTR_keys), VT_OBJ_NEW_QSTR(VT_QSTR_append),
        str_record("zq-record-one"), str_record("zq-record-two"), str_record("zq-record-three"),
        vt_obj_new_float(2.5f), vt_obj_new_float(8.0f), vt_obj_new_tuple(2, tuple_items),
    };
    struct {
        const char *what;
        vt_obj_t probe;
        int found;  // index into stored, or -1
    } cases[] = {
        {"same text, other record", str_record("zq-record-two"), 7},
        {"record of an interned key's text", str_record("keys"), 4},
        {"float equal to an int key", vt_obj_new_float(3.0f), 1},
        {"int equal to a float key", I(8), 10},
        {"True, and no key is 1", vt_const_true, -1},
        {"False equal to int key 0", vt_const_false, 0},
        {"equal tuple, other object", vt_obj_new_tuple(2, tuple_items), 11},
        {"record, same length, other text", str_record("zq-record-six"), -1},
        {"record, other length", str_record("zq-record"), -1},
        {"absent small int", I(4), -1},
        {"absent interned name", VT_OBJ_NEW_QSTR(VT_QSTR_items), -1},
    };
    for (int variant = 0; variant < 3; variant++) {
        bool is_set = variant == 1;
        vt_map_t map;
        vt_set_t set;
        vt_map_init(&map, 0);
        map.is_ordered = variant == 2;  // scanned in order instead of probed
        vt_set_init(&set, 0);
        for (size_t i = 0; i < VT_ARRAY_SIZE(stored); i++) {
            if (is_set) {
                vt_set_lookup(&set, stored[i], VT_MAP_LOOKUP_ADD_IF_NOT_FOUND);
            } else {
                vt_map_lookup(&map, stored[i], VT_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = I(i);
            }
        }
        ASSERT_EQ(is_set ? set.used : map.used, VT_ARRAY_SIZE(stored));
        // A removed key inside the run: a deleted marker to pass (or, ordered, a shift).
        vt_obj_t gone = str_record("zq-record-one");
        if (is_set) {
            EXPECT_EQ(vt_set_lookup(&set, gone, VT_MAP_LOOKUP_REMOVE_IF_FOUND), stored[6]);
        } else {
            EXPECT_NE(vt_map_lookup(&map, gone, VT_MAP_LOOKUP_REMOVE_IF_FOUND), nullptr);
        }
        for (auto &c : cases) {
            if (is_set) {
                vt_obj_t e = vt_set_lookup(&set, c.probe, VT_MAP_LOOKUP);
                EXPECT_EQ(e, c.found < 0 ? VT_OBJ_NULL : stored[c.found]) << "set: " << c.what;
            } else {
                vt_map_elem_t *e = vt_map_lookup(&map, c.probe, VT_MAP_LOOKUP);
                if (c.found < 0) {
                    EXPECT_EQ(e, nullptr) << "map " << variant << ": " << c.what;
                } else {
                    ASSERT_NE(e, nullptr) << "map " << variant << ": " << c.what;
                    EXPECT_EQ(e->value, I(c.found)) << "map " << variant << ": " << c.what;
                }
            }
        }
        EXPECT_EQ(is_set ? vt_set_lookup(&set, gone, VT_MAP_LOOKUP) : VT_OBJ_FROM_PTR(vt_map_lookup(&map, gone, VT_MAP_LOOKUP)),
                  VT_OBJ_NULL);
        vt_map_deinit(&map);
        vt_set_clear(&set);
    }
}

// A NaN is not equal to itself: a set compares it by equality and so never
// finds it, while a map takes the same word as the same key.
TEST_F(MapTest, NanIsKeptApartBySetsButNotByMaps) {
    vt_obj_t nan = vt_obj_new_float(NAN);
    vt_set_t set;
    vt_set_init(&set, 0);
    vt_set_lookup(&set, nan, VT_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    vt_set_lookup(&set, nan, VT_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    EXPECT_EQ(set.used, 2u);
    EXPECT_EQ(vt_set_lookup(&set, nan, VT_MAP_LOOKUP), VT_OBJ_NULL);
    vt_set_clear(&set);
    vt_map_t map;
    vt_map_init(&map, 0);
    vt_map_lookup(&map, nan, VT_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = I(1);
    vt_map_lookup(&map, nan, VT_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = I(2);
    EXPECT_EQ(map.used, 1u);
    vt_map_deinit(&map);
}

// A full table whose keys all share one start slot: the probe wraps around the
// end and stops back at its start. (Only small tables fill up completely.)
TEST_F(MapTest, ProbeRunWrapsAroundTheTableEnd) {
    for (bool is_set : {false, true}) {
        vt_map_t map;
        vt_set_t set;
        vt_map_init(&map, 12);
        vt_set_init(&set, 12);
        for (int k = 0; k < 12; k++) {
            vt_obj_t key = I(11 + 12 * k);  // all start at slot 11
            if (is_set) {
                vt_set_lookup(&set, key, VT_MAP_LOOKUP_ADD_IF_NOT_FOUND);
            } else {
                vt_map_lookup(&map, key, VT_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = key;
            }
        }
        EXPECT_EQ(is_set ? set.alloc : map.alloc, 12u) << "full, not grown";
        EXPECT_EQ(is_set ? set.table[10] : map.table[10].key, I(11 + 12 * 11)) << "the last one wrapped";
        for (int k = 0; k < 12; k++) {
            vt_obj_t key = I(11 + 12 * k);
            EXPECT_NE(is_set ? vt_set_lookup(&set, key, VT_MAP_LOOKUP) : VT_OBJ_FROM_PTR(vt_map_lookup(&map, key, VT_MAP_LOOKUP)),
                      VT_OBJ_NULL) << k;
        }
        EXPECT_EQ(is_set ? vt_set_lookup(&set, I(11 + 12 * 20), VT_MAP_LOOKUP) : VT_OBJ_FROM_PTR(vt_map_lookup(&map, I(11 + 12 * 20), VT_MAP_LOOKUP)),
                  VT_OBJ_NULL) << "absent from a full table";
        vt_map_deinit(&map);
        vt_set_clear(&set);
    }
}

// Growing re-places every key on its probe path in table order: here all land
// on slot 5 of the new table of 6 and wrap around to slots 0, 1, 2, 3.
TEST_F(MapTest, RehashPlacesKeysAlongWrappingProbePaths) {
    const vt_obj_t keys[] = {I(5), I(11), I(17), I(23), I(29)};  // old slots 1, 3, 2, 0; then a rehash
    const vt_obj_t expected[6] = {I(5), I(17), I(11), I(29), VT_OBJ_NULL, I(23)};
    for (bool is_set : {false, true}) {
        vt_map_t map;
        vt_set_t set;
        vt_map_init(&map, 4);
        vt_set_init(&set, 4);
        for (vt_obj_t k : keys) {
            if (is_set) {
                vt_set_lookup(&set, k, VT_MAP_LOOKUP_ADD_IF_NOT_FOUND);
            } else {
                vt_map_lookup(&map, k, VT_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = k;
            }
        }
        ASSERT_EQ(is_set ? set.alloc : map.alloc, 6u);
        for (size_t i = 0; i < 6; i++) {
            EXPECT_EQ(is_set ? set.table[i] : map.table[i].key, expected[i]) << (is_set ? "set" : "map") << " slot " << i;
        }
        if (!is_set) {
            EXPECT_EQ(map.table[0].value, I(5)) << "values move with their keys";
        }
        vt_map_deinit(&map);
        vt_set_clear(&set);
    }
}

// Past capacity 12 a table grows before it is full, to about half load, and
// one whose slots are mostly deleted markers is rebuilt no larger. Driven
// through maps and sets alike, with the capacity after each step.
TEST_F(MapTest, LargeTablesGrowEarlyAndShedDeletedMarkers) {
    for (bool is_set : {false, true}) {
        vt_map_t map;
        vt_set_t set;
        vt_map_init(&map, 0);
        vt_set_init(&set, 0);
        auto add = [&](vt_int_t k) {
            if (is_set) {
                vt_set_lookup(&set, I(k), VT_MAP_LOOKUP_ADD_IF_NOT_FOUND);
            } else {
                vt_map_lookup(&map, I(k), VT_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = I(k + 1);
            }
        };
        auto remove = [&](vt_int_t k) {
            if (is_set) {
                vt_set_lookup(&set, I(k), VT_MAP_LOOKUP_REMOVE_IF_FOUND);
            } else {
                vt_map_lookup(&map, I(k), VT_MAP_LOOKUP_REMOVE_IF_FOUND)->value = VT_OBJ_NULL;
            }
        };
        auto has = [&](vt_int_t k) {
            if (is_set) {
                return vt_set_lookup(&set, I(k), VT_MAP_LOOKUP) == I(k);
            }
            vt_map_elem_t *e = vt_map_lookup(&map, I(k), VT_MAP_LOOKUP);
            return e != nullptr && e->value == I(k + 1);
        };
        auto alloc = [&] { return is_set ? set.alloc : map.alloc; };
        auto used = [&] { return is_set ? set.used : map.used; };

        // The small sizes follow the table; 17 takes 13 keys (three quarters of it),
        // the 14th grows it to 29 (the first holding 14 at half load), and so on.
        const struct { vt_int_t keys; size_t alloc; } growth[] = {
            {3, 4}, {12, 12}, {13, 17}, {14, 29}, {22, 29}, {23, 47}, {36, 47}, {37, 97}, {1000, 1627},
        };
        vt_int_t n = 0;
        for (const auto &g : growth) {
            while (n < g.keys) {
                add(n++);  // adjacent slots: a deletion below leaves a marker
            }
            EXPECT_EQ(alloc(), g.alloc) << (is_set ? "set" : "map") << " after " << g.keys << " keys";
        }

        // Churn: one live window of 1000 keys slides along; markers pile up and the
        // table is rebuilt for 1000 keys at half load (2161) again and again
        // instead of growing.
        for (vt_int_t k = 0; k < 20000; k++) {
            remove(k);
            add(k + 1000);
            ASSERT_EQ(used(), 1000u);
            ASSERT_LE(alloc(), 2161u) << "step " << k;
        }
        EXPECT_EQ(alloc(), 2161u);
        for (vt_int_t k = 20000; k < 21000; k++) {
            ASSERT_TRUE(has(k)) << k;
        }
        EXPECT_FALSE(has(19999));

        // Deleting all but ten: the next insertions rebuild the table smaller and
        // keep every key.
        for (vt_int_t k = 20010; k < 21000; k++) {
            remove(k);
        }
        for (vt_int_t k = 0; k < 700; k++) {
            add(1000000 + k);
        }
        EXPECT_LT(alloc(), 2161u);
        EXPECT_EQ(used(), 710u);
        for (vt_int_t k = 20000; k < 20010; k++) {
            EXPECT_TRUE(has(k)) << k;
        }
        for (vt_int_t k = 0; k < 700; k++) {
            EXPECT_TRUE(has(1000000 + k)) << k;
        }
        vt_map_deinit(&map);
        vt_set_clear(&set);
    }
}

// String keys are placed by their hash() value, which carries the whole 32-bit
// string hash: thousands of names, interned or not, spread over a large table
// and each sits a short probe from its start slot (with 8-bit hashes they would
// share 256 start slots).
class MapStrTest : public ::testing::Test {
protected:
    void SetUp() override { vt_test_start({.heap_bytes = 1024 * 1024}); }
    void TearDown() override { vt_test_stop(); }
};

TEST_F(MapStrTest, StringKeysSpreadWithShortProbes) {
    constexpr size_t N = 4000;
    vt_obj_t key_list = vt_obj_new_list(0, nullptr);  // keeps the keys alive
    for (size_t i = 0; i < N; i++) {
        char text[16];
        size_t len = static_cast<size_t>(std::snprintf(text, sizeof(text), "name%zu", i));
        vt_obj_list_append(key_list, i % 2 ? VT_OBJ_NEW_QSTR(qstr_from_strn(text, len)) : vt_obj_new_str(text, len));
    }
    size_t n_keys;
    vt_obj_t *keys;
    vt_obj_list_get(key_list, &n_keys, &keys);
    vt_obj_t dict = vt_obj_new_dict(0);
    vt_map_t *map = &VT_OBJ_TO_PTR<vt_obj_dict_t>(dict)->map;
    vt_set_t set_table;
    vt_set_t *st = &set_table;
    vt_set_init(st, 0);
    for (size_t i = 0; i < N; i++) {
        vt_obj_dict_store(dict, keys[i], keys[i]);
        vt_set_lookup(st, keys[i], VT_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    }
    ASSERT_EQ(map->used, N);
    ASSERT_EQ(st->used, N);
    auto distance = [](vt_obj_t key, size_t slot, size_t alloc) {
        size_t start = static_cast<size_t>(VT_OBJ_SMALL_INT_VALUE(vt_unary_op(VT_UNARY_OP_HASH, key))) % alloc;
        return (slot + alloc - start) % alloc;
    };
    size_t total = 0, longest = 0, seen = 0;
    for (size_t i = 0; i < map->alloc; i++) {
        vt_obj_t k = map->table[i].key;
        if (k != VT_OBJ_NULL && k != VT_OBJ_SENTINEL) {
            size_t d = distance(k, i, map->alloc);
            total += d;
            longest = std::max(longest, d);
            seen++;
        }
    }
    for (size_t i = 0; i < st->alloc; i++) {
        vt_obj_t k = st->table[i];
        if (k != VT_OBJ_NULL && k != VT_OBJ_SENTINEL) {
            size_t d = distance(k, i, st->alloc);
            total += d;
            longest = std::max(longest, d);
            seen++;
        }
    }
    EXPECT_EQ(seen, 2 * N);
    EXPECT_LT(total, 2 * 2 * N) << "mean probe distance below 2";
    EXPECT_LT(longest, 64u);
    // Every key is found again through the other kind of string.
    for (size_t i = 0; i < N; i += 7) {
        size_t len;
        const byte *data = vt_obj_str_data_len(keys[i], &len);
        vt_obj_t other = i % 2 ? vt_obj_new_str_copy(&vt_type_str, data, len)
                               : vt_obj_new_str_via_qstr(reinterpret_cast<const char *>(data), len);
        ASSERT_EQ(vt_obj_dict_get(dict, other), keys[i]) << i;
        ASSERT_EQ(vt_set_lookup(st, other, VT_MAP_LOOKUP), keys[i]) << i;
    }
    vt_set_clear(st);
}

}  // namespace
