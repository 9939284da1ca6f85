// dict, OrderedDict, views, set and frozenset through their C paths and slots.
#include "tests/unit/test_env.h"
#include "tests/unit/test_util.h"

#include <functional>
#include <string>
#include <vector>

#include "py/obj.h"
#include "py/runtime.h"
#include "py/vtprint.h"

namespace {

using DictSetTest = VtTest;

// Equal values give equal object words, so the tests can compare results with EXPECT_EQ(..., I(n))
// directly instead of going through vt_obj_equal.
constexpr vt_obj_t I(vt_int_t v) { return VT_OBJ_NEW_SMALL_INT(v); }

vt_obj_t str(const char *s) {
    return vt_obj_new_str(s, std::strlen(s));
}

vt_obj_t tuple(std::initializer_list<vt_obj_t> items) {
    return vt_obj_new_tuple(items.size(), items.begin());
}

vt_obj_t list(std::initializer_list<vt_obj_t> items) {
    return vt_obj_new_list(items.size(), items.begin());
}

// Calls the type's constructor slot directly. Keyword arguments follow the positional ones as flat
// key, value pairs, and n_kw counts pairs: three args with n_kw 1 are passed as 1 positional and 1
// keyword.
vt_obj_t make(const vt_obj_type_t *type, std::initializer_list<vt_obj_t> args = {}, size_t n_kw = 0) {
    return VT_OBJ_TYPE_GET_SLOT(type, make_new)(type, args.size() - 2 * n_kw, n_kw, args.begin());
}

// Calls a method from the type's local names with self first, then args and
// n_kw keyword pairs.
vt_obj_t call(vt_obj_t self, qstr name, std::initializer_list<vt_obj_t> args = {}, size_t n_kw = 0) {
    // When self is itself a type object, the method is looked up in that type's own locals rather
    // than in those of its metatype. That is how fromkeys is reached below.
    const vt_obj_type_t *type = vt_obj_is_exact_type(self, &vt_type_type) ? VT_OBJ_TO_PTR<vt_obj_type_t>(self)
                                                                          : vt_obj_get_type(self);
    vt_map_elem_t *e =
        vt_map_lookup(&VT_OBJ_TYPE_GET_SLOT(type, locals_dict)->map, VT_OBJ_NEW_QSTR(name), VT_MAP_LOOKUP);
    EXPECT_NE(e, nullptr) << qstr_str(name);
    vt_obj_t fun = e->value;
    // A class method is stored wrapped, so the function inside is taken out. It then receives self
    // as its first argument, which is the type when the call was made on a type object.
    if (vt_obj_is_exact_type(fun, &vt_type_classmethod)) {
        fun = VT_OBJ_TO_PTR<vt_obj_static_class_method_t>(fun)->fun;
    }
    // One leading slot is reserved for self, so the caller's args start at index 1.
    test_util::call_args_t a = test_util::call_args(1, args);
    a.items[0] = self;
    return vt_call_function_n_kw(fun, a.n - 2 * n_kw, n_kw, a.items);
}

std::string repr(vt_obj_t o) {
    return vt_test_print(o, PRINT_REPR);
}

// Stores the pairs one at a time from left to right, so the list order becomes the insertion order
// that the tests then read back.
vt_obj_t ordered(std::initializer_list<std::pair<vt_obj_t, vt_obj_t>> items) {
    vt_obj_t d = make(&vt_type_ordereddict);
    for (auto &kv : items) {
        vt_obj_dict_store(d, kv.first, kv.second);
    }
    return d;
}

// Forty integer keys and one string key start the dict at 41 entries. Removing the 20 even keys
// leaves 21, and the keys that remain must still be found among the gaps.
TEST_F(DictSetTest, StoreGetDeleteAndMissingKeys) {
    vt_obj_t d = vt_obj_new_dict(0);
    for (int k = 0; k < 40; k++) {
        vt_obj_dict_store(d, I(k), I(k * 2));
    }
    vt_obj_dict_store(d, str("name"), I(1));
    EXPECT_EQ(vt_obj_dict_len(d), 41u);
    EXPECT_EQ(vt_obj_dict_get(d, I(39)), I(78));
    // The key went in as text through str() and is fetched here as a qstr, so both forms must name
    // the same entry.
    EXPECT_EQ(vt_obj_dict_get(d, VT_OBJ_NEW_QSTR(VT_QSTR_name)), I(1));
    for (int k = 0; k < 40; k += 2) {
        vt_obj_dict_delete(d, I(k));
    }
    EXPECT_EQ(vt_obj_dict_len(d), 21u);
    EXPECT_EQ(vt_obj_dict_get(d, I(39)), I(78));
    // 4 is one of the even keys deleted above, so get and delete must both report it as missing,
    // with the key in the message.
    EXPECT_RAISES([&] { vt_obj_dict_get(d, I(4)); }, vt_type_KeyError, "KeyError: 4");
    EXPECT_RAISES([&] { vt_obj_dict_delete(d, I(4)); }, vt_type_KeyError, "KeyError: 4");
    // The slot takes the container first and the key second, the reverse of how "key in d" reads.
    EXPECT_EQ(VT_OBJ_TYPE_GET_SLOT(&vt_type_dict, binary_op)(VT_BINARY_OP_CONTAINS, d, I(5)), vt_const_true);
    EXPECT_EQ(VT_OBJ_TYPE_GET_SLOT(&vt_type_dict, unary_op)(VT_UNARY_OP_BOOL, vt_obj_new_dict(0)), vt_const_false);

    // The copy has its own table: a store into it raises its length to 22 while the source stays
    // at 21. That extra key is also what makes the two unequal at the end.
    vt_obj_t c = vt_obj_dict_copy(d);
    vt_obj_dict_store(c, I(1000), I(1));
    EXPECT_EQ(vt_obj_dict_len(d), 21u);
    EXPECT_EQ(vt_obj_dict_len(c), 22u);
    EXPECT_TRUE(vt_obj_equal(d, vt_obj_dict_copy(d)));
    EXPECT_FALSE(vt_obj_equal(d, c));
}

TEST_F(DictSetTest, GetSetdefaultPopPopitem) {
    vt_obj_t d = vt_obj_new_dict(0);
    vt_obj_dict_store(d, I(1), I(10));
    EXPECT_EQ(call(d, VT_QSTR_get, {I(1)}), I(10));
    EXPECT_EQ(call(d, VT_QSTR_get, {I(2)}), vt_const_none);
    EXPECT_EQ(call(d, VT_QSTR_get, {I(2), I(5)}), I(5));
    // The first call stores 20 and returns it. The second finds the key and must return the stored
    // 20, leaving its own default 99 unused.
    EXPECT_EQ(call(d, VT_QSTR_setdefault, {I(2), I(20)}), I(20));
    EXPECT_EQ(call(d, VT_QSTR_setdefault, {I(2), I(99)}), I(20));
    EXPECT_EQ(call(d, VT_QSTR_setdefault, {I(3)}), vt_const_none);
    EXPECT_EQ(vt_obj_dict_get(d, I(3)), vt_const_none);
    // The stored value is None, so this pop succeeds because the key exists. The next one finds no
    // key and falls back to its default 7, and without a default the same call raises.
    EXPECT_EQ(call(d, VT_QSTR_pop, {I(3)}), vt_const_none);
    EXPECT_EQ(call(d, VT_QSTR_pop, {I(3), I(7)}), I(7));
    EXPECT_RAISES([&] { call(d, VT_QSTR_pop, {I(3)}); }, vt_type_KeyError, "KeyError: 3");
    EXPECT_EQ(repr(call(d, VT_QSTR_popitem)), "(1, 10)");  // lowest filled slot
    EXPECT_EQ(repr(call(d, VT_QSTR_popitem)), "(2, 20)");
    EXPECT_RAISES([&] { call(d, VT_QSTR_popitem); }, vt_type_KeyError, "KeyError: pop from empty dict");
    // The deleted markers left behind are reused.
    vt_obj_dict_store(d, I(1), I(1));
    EXPECT_EQ(repr(d), "{1: 1}");
}

// Each step works on the order left by the one before it, so inserting or moving a step changes
// the expected text of those that follow.
TEST_F(DictSetTest, OrderedDictOrderMoveToEndPopitem) {
    vt_obj_t od = ordered({{I(5), I(50)}, {I(1), I(10)}, {I(3), I(30)}, {str("k"), str("v")}});
    EXPECT_EQ(repr(od), "OrderedDict({5: 50, 1: 10, 3: 30, 'k': 'v'})");
    EXPECT_EQ(vt_test_print(od, PRINT_STR), "OrderedDict({5: 50, 1: 10, 3: 30, 'k': 'v'})");
    call(od, VT_QSTR_move_to_end, {I(5)});
    EXPECT_EQ(repr(od), "OrderedDict({1: 10, 3: 30, 'k': 'v', 5: 50})");
    // One keyword pair, last=False, sends the key to the front instead of the end.
    call(od, VT_QSTR_move_to_end, {I(3), VT_OBJ_NEW_QSTR(VT_QSTR_last), vt_const_false}, 1);
    EXPECT_EQ(repr(od), "OrderedDict({3: 30, 1: 10, 'k': 'v', 5: 50})");
    EXPECT_RAISES([&] { call(od, VT_QSTR_move_to_end, {I(99)}); }, vt_type_KeyError, "KeyError: 99");
    // The lookup goes through the plain dict's own type, so the method is found there too and it
    // is the check on self that raises.
    EXPECT_RAISES([&] { call(vt_obj_new_dict(0), VT_QSTR_move_to_end, {I(1)}); }, vt_type_TypeError,
                  "TypeError: self must be of type OrderedDict, not dict");
    // Takes the newest entry, the one moved to the end above, whereas the plain dict in the
    // previous test gives up its lowest filled slot.
    EXPECT_EQ(repr(call(od, VT_QSTR_popitem)), "(5, 50)");
    // Deleting from the middle must close the gap without disturbing the others, and the key
    // stored next goes to the end, after 'k'.
    vt_obj_dict_delete(od, I(1));
    EXPECT_EQ(repr(od), "OrderedDict({3: 30, 'k': 'v'})");
    vt_obj_dict_store(od, I(9), I(90));
    EXPECT_EQ(repr(call(od, VT_QSTR_keys)), "dict_keys([3, 'k', 9])");
    EXPECT_EQ(repr(call(od, VT_QSTR_values)), "dict_values([30, 'v', 90])");
    EXPECT_EQ(repr(call(od, VT_QSTR_items)), "dict_items([(3, 30), ('k', 'v'), (9, 90)])");
    vt_obj_t copy = vt_obj_dict_copy(od);
    EXPECT_EQ(vt_obj_get_type(copy), &vt_type_ordereddict);
    EXPECT_EQ(repr(copy), repr(od));
}

// Two plain dicts compare by content alone, while two OrderedDicts must also agree in order. A
// dict and an OrderedDict are unequal even with the same pairs.
TEST_F(DictSetTest, EqualityFollowsTypeAndOrder) {
    vt_obj_t d = vt_obj_new_dict(0);
    vt_obj_dict_store(d, I(1), I(2));
    vt_obj_dict_store(d, I(3), I(4));
    vt_obj_t d2 = vt_obj_new_dict(0);
    vt_obj_dict_store(d2, I(3), I(4));
    vt_obj_dict_store(d2, I(1), I(2));
    EXPECT_TRUE(vt_obj_equal(d, d2));
    vt_obj_t od12 = ordered({{I(1), I(2)}, {I(3), I(4)}});
    vt_obj_t od21 = ordered({{I(3), I(4)}, {I(1), I(2)}});
    EXPECT_FALSE(vt_obj_equal(d, od12));  // different types
    EXPECT_FALSE(vt_obj_equal(od12, od21));
    EXPECT_TRUE(vt_obj_equal(od12, ordered({{I(1), I(2)}, {I(3), I(4)}})));
    // The shorter one matches the start of the longer one, so the length has to count as well.
    EXPECT_FALSE(vt_obj_equal(od12, ordered({{I(1), I(2)}})));
}

TEST_F(DictSetTest, ConstructionAndUpdate) {
    // One positional source and one keyword pair. The source mixes a tuple and a list as its
    // pairs, since any two-item sequence should do, and with the keyword this gives 3 entries.
    vt_obj_t d = make(&vt_type_dict, {list({tuple({I(1), I(2)}), list({str("a"), I(3)})}),
                                      VT_OBJ_NEW_QSTR(VT_QSTR_key), I(4)},
                      1);
    EXPECT_EQ(vt_obj_dict_len(d), 3u);
    EXPECT_EQ(vt_obj_dict_get(d, str("a")), I(3));
    EXPECT_EQ(vt_obj_dict_get(d, VT_OBJ_NEW_QSTR(VT_QSTR_key)), I(4));

    // Items of three and of one element are both refused, so the length must be exactly two.
    EXPECT_RAISES([&] { call(d, VT_QSTR_update, {list({tuple({I(1), I(2), I(3)})})}); }, vt_type_ValueError,
                  "ValueError: dict update sequence has wrong length");
    EXPECT_RAISES([&] { call(d, VT_QSTR_update, {list({tuple({I(1)})})}); }, vt_type_ValueError,
                  "ValueError: dict update sequence has wrong length");
    // A dict source is copied in its order; updating with itself adds nothing.
    vt_obj_t od = make(&vt_type_ordereddict);
    call(od, VT_QSTR_update, {ordered({{I(9), I(1)}, {I(2), I(1)}})});
    call(od, VT_QSTR_update, {od});
    EXPECT_EQ(repr(od), "OrderedDict({9: 1, 2: 1})");

    // Called on the type object, so the result is of that type. Its keys keep the order of the
    // list and all get the value 0.
    vt_obj_t fk = call(VT_OBJ_FROM_PTR(&vt_type_ordereddict), VT_QSTR_fromkeys, {list({I(3), I(1)}), I(0)});
    EXPECT_EQ(repr(fk), "OrderedDict({3: 0, 1: 0})");
    // The union is a new object of the left operand's type. Key 1 is in both: it keeps its place
    // from the left but takes the value 5 from the right, and fk must stay as it was.
    vt_obj_t merged = VT_OBJ_TYPE_GET_SLOT(&vt_type_dict, binary_op)(VT_BINARY_OP_OR, fk, ordered({{I(1), I(5)}}));
    EXPECT_EQ(repr(merged), "OrderedDict({3: 0, 1: 5})");
    EXPECT_EQ(repr(fk), "OrderedDict({3: 0, 1: 0})");
}

const vt_rom_map_elem_t fixed_table[] = {
    {VT_ROM_QSTR(VT_QSTR_key), VT_ROM_INT(1)},
};
VT_DEFINE_CONST_DICT(fixed_dict, fixed_table);

TEST_F(DictSetTest, FixedDictRefusesEveryModification) {
    vt_obj_t d = VT_OBJ_FROM_PTR(&fixed_dict);
    EXPECT_EQ(vt_obj_dict_get(d, VT_OBJ_NEW_QSTR(VT_QSTR_key)), I(1));
    EXPECT_EQ(call(d, VT_QSTR_get, {VT_OBJ_NEW_QSTR(VT_QSTR_key)}), I(1));
    vt_obj_t k = VT_OBJ_NEW_QSTR(VT_QSTR_key);
    // Each entry is a different way to modify the dict. Setting a default for a key that is
    // already there and updating from an empty dict would change nothing, yet both must be
    // refused, so the check cannot depend on whether there is work to do.
    std::vector<std::function<void()>> mods = {
        [&] { vt_obj_dict_store(d, k, I(2)); },
        [&] { vt_obj_dict_delete(d, k); },
        [&] { call(d, VT_QSTR_pop, {k}); },
        [&] { call(d, VT_QSTR_popitem); },
        [&] { call(d, VT_QSTR_setdefault, {k, I(3)}); },
        [&] { call(d, VT_QSTR_clear); },
        [&] { call(d, VT_QSTR_update, {vt_obj_new_dict(0)}); },
    };
    for (auto &m : mods) {
        EXPECT_RAISES(m, vt_type_TypeError, "TypeError: ");
    }
    // The entry must have survived all the refused attempts with its old value.
    EXPECT_EQ(vt_obj_dict_len(d), 1u);
    EXPECT_EQ(vt_obj_dict_get(d, k), I(1));
    vt_obj_t c = vt_obj_dict_copy(d);  // the copy owns its table
    vt_obj_dict_store(c, I(7), I(7));
    EXPECT_EQ(vt_obj_dict_len(c), 2u);
}

// Print callback that collects the output. The data pointer must be a std::string, and the length
// is passed explicitly, so the text need not end in a null.
void append(void *data, const char *s, size_t len) {
    static_cast<std::string *>(data)->append(s, len);
}

TEST_F(DictSetTest, JsonPrintingUsesTheDestinationSeparators) {
    vt_obj_t od = ordered({{I(1), str("a")}, {str("b"), vt_const_none}});
    std::string out;
    // The item separator comes first, then the key separator. Neither has a space, so the expected
    // text has none either.
    vt_print_ext_t ext{{&out, append}, ",", ":"};
    // Only the base is passed, so it has to be the one inside a vt_print_ext_t for the JSON
    // printer to reach the separators. The integer key 1 comes out quoted, as JSON keys must be
    // strings, and None becomes null.
    vt_obj_print_helper(&ext.base, od, PRINT_JSON);
    EXPECT_EQ(out, "{\"1\":\"a\",\"b\":null}");
}

TEST_F(DictSetTest, SetsAndFrozensets) {
    vt_obj_t empty_set = make(&vt_type_set);
    vt_obj_t empty_frozen = make(&vt_type_frozenset);
    EXPECT_EQ(repr(empty_set), "set()");
    EXPECT_EQ(repr(empty_frozen), "frozenset()");
    // Unlike dict and OrderedDict, the two set types are equal when their contents are, whichever
    // one is on the left.
    EXPECT_TRUE(vt_obj_equal(empty_set, empty_frozen));
    EXPECT_TRUE(vt_obj_equal(empty_frozen, empty_set));

    vt_obj_t s = make(&vt_type_set, {list({I(1), I(2), I(3), I(2)})});
    EXPECT_EQ(repr(s), "{1, 2, 3}");
    vt_obj_t f = make(&vt_type_frozenset, {list({I(3), I(4)})});
    EXPECT_EQ(repr(make(&vt_type_frozenset, {list({I(3)})})), "frozenset({3})");

    // Uses the slot of the left operand's type, so that operand decides the type of the result: s
    // | f gives a set and f | s a frozenset.
    auto op = [](vt_binary_op_t o, vt_obj_t a, vt_obj_t b) {
        return VT_OBJ_TYPE_GET_SLOT(vt_obj_get_type(a), binary_op)(o, a, b);
    };
    // Table order depends on the capacity, so results are compared as sets.
    auto ints = [](std::initializer_list<vt_obj_t> items) { return vt_obj_new_set(items.size(), items.begin()); };
    EXPECT_TRUE(vt_obj_equal(op(VT_BINARY_OP_OR, s, f), ints({I(1), I(2), I(3), I(4)})));
    EXPECT_EQ(repr(op(VT_BINARY_OP_AND, s, f)), "{3}");
    EXPECT_EQ(repr(op(VT_BINARY_OP_SUBTRACT, s, f)), "{1, 2}");
    EXPECT_TRUE(vt_obj_equal(op(VT_BINARY_OP_XOR, s, f), ints({I(1), I(2), I(4)})));
    vt_obj_t fs = op(VT_BINARY_OP_OR, f, s);
    EXPECT_EQ(vt_obj_get_type(fs), &vt_type_frozenset);
    EXPECT_TRUE(vt_obj_equal(fs, ints({I(1), I(2), I(3), I(4)})));
    vt_obj_t sub = make(&vt_type_set, {list({I(1), I(2)})});
    // LESS means a proper subset, so a set is not less than itself, while LESS_EQUAL accepts
    // equality.
    EXPECT_EQ(op(VT_BINARY_OP_LESS, sub, s), vt_const_true);
    EXPECT_EQ(op(VT_BINARY_OP_LESS, s, s), vt_const_false);
    EXPECT_EQ(op(VT_BINARY_OP_LESS_EQUAL, s, s), vt_const_true);
    EXPECT_EQ(op(VT_BINARY_OP_MORE, s, list({I(1)})), vt_const_true);  // non-set operand converted
    EXPECT_EQ(op(VT_BINARY_OP_CONTAINS, s, I(2)), vt_const_true);

    // In place on a set modifies it; on a frozenset it makes a new object.
    EXPECT_EQ(op(VT_BINARY_OP_INPLACE_AND, s, f), s);
    EXPECT_EQ(repr(s), "{3}");
    vt_obj_t f2 = op(VT_BINARY_OP_INPLACE_OR, f, sub);
    EXPECT_NE(f2, f);
    EXPECT_TRUE(vt_obj_equal(f, ints({I(3), I(4)})));

    // s is {3} at this point, so 7 is missing. The pop after it takes the 3 and leaves the set
    // empty for the second pop to fail on.
    EXPECT_RAISES([&] { call(s, VT_QSTR_remove, {I(7)}); }, vt_type_KeyError, "KeyError: 7");
    EXPECT_EQ(call(s, VT_QSTR_pop), I(3));
    EXPECT_RAISES([&] { call(s, VT_QSTR_pop); }, vt_type_KeyError, "KeyError: pop from empty set");
    // Several iterables can be given in one call, which makes s {5, 6, 7}.
    call(s, VT_QSTR_update, {list({I(5), I(6)}), list({I(7)})});
    // 5 is in both and goes out, 8 is new and comes in. The second 8 must not toggle it out again,
    // so the argument has to count as a set: the result is {6, 7, 8}.
    call(s, VT_QSTR_symmetric_difference_update, {list({I(5), I(8), I(8)})});
    EXPECT_TRUE(vt_obj_equal(s, ints({I(6), I(7), I(8)})));
    // Leaves {7, 8}, so s shares nothing with [6] and contains all of [7].
    call(s, VT_QSTR_difference_update, {list({I(6)})});
    EXPECT_EQ(call(s, VT_QSTR_isdisjoint, {list({I(6)})}), vt_const_true);
    EXPECT_EQ(call(s, VT_QSTR_issuperset, {list({I(7)})}), vt_const_true);

    // Equal frozensets hash alike; a set has no hash.
    vt_obj_t fa = make(&vt_type_frozenset, {list({I(1), I(2)})});
    vt_obj_t fb = make(&vt_type_frozenset, {list({I(2), I(1), I(1)})});
    auto hash = [](vt_obj_t o) { return VT_OBJ_TYPE_GET_SLOT(vt_obj_get_type(o), unary_op)(VT_UNARY_OP_HASH, o); };
    EXPECT_EQ(hash(fa), hash(fb));
    // The slot reports the missing hash by returning the null object, not by raising.
    EXPECT_EQ(hash(s), VT_OBJ_NULL);
}

}  // namespace
