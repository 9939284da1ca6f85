// Lists and tuples: storage policy, methods, slices, sorting, printing and comparison.
#include <string>
#include <vector>

#include "py/objlist.h"
#include "py/runtime.h"
#include "py/sequence.h"
#include "tests/unit/test_env.h"
#include "tests/unit/test_util.h"

namespace {

// Exercises lists and tuples through the runtime's generic calls: operators, subscripts, methods
// found by name, and constructors. Most results are compared as printed text, while storage checks
// open the list record and read len, alloc and the unused slots. The sort tests pack each item's
// first position above a four-bit key, so the order and the survival of the items can be checked
// from the values alone. The two key functions share a call counter, and one can raise at a chosen
// call, so a test sets both variables before it relies on them.
vt_obj_t I(vt_int_t v) { return VT_OBJ_NEW_SMALL_INT(v); }
std::string repr(vt_obj_t o) { return vt_test_print(o, PRINT_REPR); }

// Built by appending, so the capacity follows the growth steps instead of the item count: five
// items sit in 8 slots.
vt_obj_t list_of(std::initializer_list<vt_int_t> v) {
    vt_obj_t l = vt_obj_new_list(0, nullptr);
    for (vt_int_t x : v) {
        vt_obj_list_append(l, I(x));
    }
    return l;
}

using test_util::call_method;

// Gives direct access to the record behind a list object. The pointer stays good when the list
// grows, but items must be read again after any change, since growth may move the array.
vt_obj_list_t *L(vt_obj_t o) { return VT_OBJ_TO_PTR<vt_obj_list_t>(o); }

// Every slot from len to alloc - 1 is zero.
void expect_spare_zero(vt_obj_t o) {
    vt_obj_list_t *l = L(o);
    for (size_t i = l->len; i < l->alloc; i++) {
        EXPECT_EQ(l->items[i], VT_OBJ_NULL) << "slot " << i;
    }
}

vt_obj_t slice(vt_obj_t a, vt_obj_t b, vt_obj_t c = vt_const_none) { return vt_obj_new_slice(a, b, c); }
// Stands for an omitted bound or step: slice(N, N, I(-2)) is [::-2].
constexpr vt_obj_t N = vt_const_none;

// Counts the calls of both key functions; a test zeroes it just before the sort it measures.
int key_calls;
vt_obj_t abs_key(vt_obj_t x) {
    key_calls++;
    vt_int_t v = VT_OBJ_SMALL_INT_VALUE(x);
    return I(v < 0 ? -v : v);
}
VT_DEFINE_CONST_FUN_OBJ_1(abs_key_obj, abs_key);

// Key: the low four bits; raises TypeError at call number key_raise_at (when not zero).
int key_raise_at;
vt_obj_t low_bits_key(vt_obj_t x) {
    // The counter is raised before the comparison, so 1 means the first call. After a reset to 0
    // the counter is at least 1 here, which is why a key_raise_at of 0 never matches.
    if (++key_calls == key_raise_at) {
        vt_raise_TypeError(nullptr);
    }
    return I(VT_OBJ_SMALL_INT_VALUE(x) & 15);
}
VT_DEFINE_CONST_FUN_OBJ_1(low_bits_key_obj, low_bits_key);

// n items position * 16 + pseudo-random low bits: sorted stably by the low bits, equal keys
// keep their values ascending.
vt_obj_t stability_list(size_t n) {
    vt_obj_t l = vt_obj_new_list(0, nullptr);
    // A fixed seed gives the same list on every run, so two lists of equal length have equal
    // contents.
    uint32_t r = 12345;
    for (size_t i = 0; i < n; i++) {
        // Unsigned arithmetic wraps modulo 2^32, as this generator needs. Its lowest bits repeat
        // after a few steps, so the key is taken from bits 16 to 19.
        r = r * 1103515245 + 12345;
        // Item 2 with key 5 is stored as 2 * 16 + 5 = 37: 37 & 15 gives the key back and 37 >> 4
        // the position.
        vt_obj_list_append(l, I(static_cast<vt_int_t>(i * 16 + ((r >> 16) & 15))));
    }
    return l;
}

void expect_stable_by_low_bits(vt_obj_t l, size_t n) {
    // Checked first, since the loop indexes items up to n. A failing ASSERT returns from this
    // helper only, not from the test that called it.
    ASSERT_EQ(L(l)->len, n);
    for (size_t i = 1; i < n; i++) {
        vt_int_t a = VT_OBJ_SMALL_INT_VALUE(L(l)->items[i - 1]), b = VT_OBJ_SMALL_INT_VALUE(L(l)->items[i]);
        // Among equal keys the larger value had the later position, so an ascending pair proves
        // stability: 21 before 37, both with key 5, passes, and the reverse fails.
        ASSERT_TRUE((a & 15) < (b & 15) || ((a & 15) == (b & 15) && a < b)) << "at " << i;
    }
}

// Every value position * 16 + low bits appears once.
void expect_permutation(vt_obj_t l, size_t n) {
    std::vector<bool> seen(n);
    ASSERT_EQ(L(l)->len, n);
    for (size_t i = 0; i < n; i++) {
        // Dropping the four key bits leaves the original position. With n items, every position
        // below n and none seen twice, each one must occur exactly once.
        size_t pos = static_cast<size_t>(VT_OBJ_SMALL_INT_VALUE(L(l)->items[i]) >> 4);
        ASSERT_LT(pos, n);
        ASSERT_FALSE(seen[pos]);
        seen[pos] = true;
    }
}

// Take every heap block that can still be had, as a chain from the returned head.
void *fill_heap() {
    void *head = nullptr;
    // Large blocks go first, then smaller ones fill the gaps that are left.
    for (size_t size : {size_t{1024}, size_t{64}, size_t{16}}) {
        // This allocator returns null when nothing fits, which ends the loop for one size.
        while (void **b = static_cast<void **>(m_malloc_maybe(size))) {
            // The first word of each block links to the one taken before it, so a single pointer
            // reaches the whole chain.
            b[0] = head;
            head = b;
        }
    }
    return head;
}

using ListTuple = VtTest;

TEST_F(ListTuple, GrowthAndShrinkKeepSpareSlotsZero) {
    vt_obj_t l = vt_obj_new_list(0, nullptr);
    EXPECT_EQ(L(l)->alloc, 4u);
    for (int i = 0; i < 5; i++) {
        vt_obj_list_append(l, I(i));
    }
    // The fifth item does not fit in 4 slots, and the capacity goes to 8.
    EXPECT_EQ(L(l)->alloc, 8u);
    expect_spare_zero(l);
    std::vector<size_t> allocs;
    while (L(l)->len > 1) {
        vt_obj_list_pop(l, -1);
        allocs.push_back(L(l)->alloc);
        expect_spare_zero(l);
    }
    // Recorded at lengths 4, 3, 2 and 1. Half full keeps 8 slots, length 3 drops to 4, and the
    // capacity does not go below 4 even for one item.
    EXPECT_EQ(allocs, (std::vector<size_t>{8, 4, 4, 4}));
    // extend with a list sizes to the combined length + 4.
    vt_obj_list_extend(l, list_of({1, 2, 3, 4, 5, 6}));
    // One item was left and six were added: 1 + 6 + 4 = 11.
    EXPECT_EQ(L(l)->alloc, 11u);
    expect_spare_zero(l);
    call_method(l, VT_QSTR_clear, {});
    EXPECT_EQ(L(l)->alloc, 4u);
    EXPECT_EQ(L(l)->len, 0u);
    expect_spare_zero(l);
    EXPECT_EQ(L(vt_obj_new_list(9, nullptr))->alloc, 9u);
}

TEST_F(ListTuple, MethodsAndErrors) {
    vt_obj_t l = list_of({1, 2, 3});
    // Positions out of range are clamped: -100 inserts at the front and 100 at the end. -1 means
    // before the last item, so 7 lands ahead of 9.
    call_method(l, VT_QSTR_insert, {I(-100), I(0)});
    call_method(l, VT_QSTR_insert, {I(100), I(9)});
    call_method(l, VT_QSTR_insert, {I(-1), I(7)});
    EXPECT_EQ(repr(l), "[0, 1, 2, 3, 7, 9]");
    EXPECT_EQ(call_method(l, VT_QSTR_pop, {I(1)}), I(1));
    EXPECT_EQ(call_method(l, VT_QSTR_pop, {}), I(9));
    call_method(l, VT_QSTR_remove, {I(3)});
    call_method(l, VT_QSTR_reverse, {});
    EXPECT_EQ(repr(l), "[7, 2, 0]");
    EXPECT_EQ(call_method(l, VT_QSTR_index, {I(0)}), I(2));
    EXPECT_EQ(call_method(l, VT_QSTR_count, {I(7)}), I(1));
    vt_obj_t c = call_method(l, VT_QSTR_copy, {});
    EXPECT_NE(c, l);
    EXPECT_EQ(repr(c), "[7, 2, 0]");
    // 7 is in the list, but only at index 0, and the search starts at 1.
    EXPECT_RAISES([&] { call_method(l, VT_QSTR_index, {I(7), I(1)}); }, vt_type_ValueError,
                  "ValueError: object not in sequence");
    EXPECT_RAISES([&] { call_method(l, VT_QSTR_remove, {I(5)}); }, vt_type_ValueError,
                  "ValueError: object not in sequence");
    EXPECT_RAISES([] { call_method(vt_obj_new_list(0, nullptr), VT_QSTR_pop, {}); }, vt_type_IndexError,
                  "IndexError: pop from empty list");
    EXPECT_RAISES([] { call_method(list_of({1}), VT_QSTR_pop, {I(5)}); }, vt_type_IndexError,
                  "IndexError: list index out of range");
    // With three items -3 is the lowest valid index, so -4 raises and the load below finds the
    // first item.
    EXPECT_RAISES([&] { vt_obj_subscr(l, I(-4), VT_OBJ_SENTINEL); }, vt_type_IndexError,
                  "IndexError: list index out of range");
    EXPECT_EQ(vt_obj_subscr(l, I(-3), VT_OBJ_SENTINEL), I(7));
    // Source and target are the same storage, which may move while growing. Only the items present
    // at the start may be copied, once.
    vt_obj_list_extend(l, l);  // extending with itself
    EXPECT_EQ(repr(l), "[7, 2, 0, 7, 2, 0]");
}

TEST_F(ListTuple, SliceLoadStoreDelete) {
    vt_obj_t l = list_of({0, 1, 2, 3, 4});
    // The last argument selects the operation: VT_OBJ_SENTINEL loads, VT_OBJ_NULL deletes, and any
    // other object is stored.
    EXPECT_EQ(repr(vt_obj_subscr(l, slice(I(1), I(-1)), VT_OBJ_SENTINEL)), "[1, 2, 3]");
    EXPECT_EQ(repr(vt_obj_subscr(l, slice(N, N, I(-2)), VT_OBJ_SENTINEL)), "[4, 2, 0]");
    EXPECT_EQ(repr(vt_obj_subscr(l, slice(I(3), I(1)), VT_OBJ_SENTINEL)), "[]");
    // One item is replaced by three, so the tail moves up. The new length 7 still fits the 8
    // slots, and the capacity stays as it is.
    vt_obj_subscr(l, slice(I(1), I(2)), list_of({7, 8, 9}));
    EXPECT_EQ(repr(l), "[0, 7, 8, 9, 2, 3, 4]");
    EXPECT_EQ(L(l)->alloc, 8u);
    // Four items give way to one: the tail moves down and the three slots it leaves must be
    // zeroed.
    vt_obj_subscr(l, slice(I(1), I(5)), list_of({6}));
    EXPECT_EQ(repr(l), "[0, 6, 3, 4]");
    expect_spare_zero(l);
    // The list is both source and target, so its items must not be lost before they are copied.
    vt_obj_subscr(l, slice(N, N), l);
    EXPECT_EQ(repr(l), "[0, 6, 3, 4]");
    vt_obj_subscr(l, slice(I(0), I(2)), VT_OBJ_NULL);
    EXPECT_EQ(repr(l), "[3, 4]");
    expect_spare_zero(l);
    vt_obj_subscr(l, I(0), VT_OBJ_NULL);
    EXPECT_EQ(repr(l), "[4]");
    // Loading with a step works on lists, but deleting with one raises.
    vt_obj_t exc = vt_test_catch([&] { vt_obj_subscr(l, slice(N, N, I(2)), VT_OBJ_NULL); });
    ASSERT_NE(exc, VT_OBJ_NULL);
    EXPECT_EQ(vt_obj_get_type(exc), &vt_type_NotImplementedError);
}

TEST_F(ListTuple, SortKeyReverseAndKeyCalls) {
    vt_obj_t l = list_of({3, 1, 2});
    // Keyword arguments are passed as a flat run of name and value pairs.
    call_method(l, VT_QSTR_sort, {}, {VT_OBJ_NEW_QSTR(VT_QSTR_reverse), vt_const_true});
    EXPECT_EQ(repr(l), "[3, 2, 1]");
    // Larger run with many duplicates, ascending and descending.
    vt_obj_t big = vt_obj_new_list(0, nullptr);
    for (int i = 0; i < 200; i++) {
        // Gives values from -11 to 11 only, so 200 items repeat each of the 23 values eight or
        // nine times.
        vt_obj_list_append(big, I((i * 37) % 23 - 11));
    }
    call_method(big, VT_QSTR_sort, {});
    for (size_t i = 1; i < L(big)->len; i++) {
        ASSERT_LE(VT_OBJ_SMALL_INT_VALUE(L(big)->items[i - 1]), VT_OBJ_SMALL_INT_VALUE(L(big)->items[i]));
    }
    call_method(big, VT_QSTR_sort, {}, {VT_OBJ_NEW_QSTR(VT_QSTR_reverse), vt_const_true});
    for (size_t i = 1; i < L(big)->len; i++) {
        ASSERT_GE(VT_OBJ_SMALL_INT_VALUE(L(big)->items[i - 1]), VT_OBJ_SMALL_INT_VALUE(L(big)->items[i]));
    }
    // A key function: abs, called once per item.
    vt_obj_t l2 = list_of({-5, 3, -1, 4, -2});
    key_calls = 0;
    call_method(l2, VT_QSTR_sort, {}, {VT_OBJ_NEW_QSTR(VT_QSTR_key), VT_OBJ_FROM_PTR(&abs_key_obj)});
    EXPECT_EQ(repr(l2), "[-1, -2, 3, 4, -5]");
    EXPECT_EQ(key_calls, 5);
    // Sorting with a raising comparison leaves every item in the list.
    vt_obj_t mixed = vt_obj_new_list(0, nullptr);
    vt_obj_list_append(mixed, I(1));
    vt_obj_list_append(mixed, vt_const_none);
    vt_obj_list_append(mixed, I(0));
    vt_obj_t exc = vt_test_catch([&] { call_method(mixed, VT_QSTR_sort, {}); });
    ASSERT_NE(exc, VT_OBJ_NULL);
    // None and an int cannot be ordered, so the sort stops partway. The length and the one None
    // found below show that the items were put back.
    EXPECT_EQ(L(mixed)->len, 3u);
    EXPECT_EQ(vt_seq_count_obj(L(mixed)->items, 3, vt_const_none), I(1));
}

TEST_F(ListTuple, SortIsStableAndCallsTheKeyOncePerItem) {
    const vt_obj_t key_kw[2] = {VT_OBJ_NEW_QSTR(VT_QSTR_key), VT_OBJ_FROM_PTR(&low_bits_key_obj)};
    const vt_obj_t reverse_kw[2] = {VT_OBJ_NEW_QSTR(VT_QSTR_reverse), vt_const_true};
    // With a key array and a merge buffer; then descending, equal keys still in their order.
    constexpr size_t n = 3000;
    vt_obj_t l = stability_list(n);
    key_calls = 0;
    call_method(l, VT_QSTR_sort, {}, {key_kw[0], key_kw[1]});
    // Exactly one call per item shows that the keys are computed once and kept, since sorting 3000
    // items takes many more comparisons than that.
    EXPECT_EQ(key_calls, static_cast<int>(n));
    expect_stable_by_low_bits(l, n);
    // Starts from the ascending result. Simply reversing it would also reverse equal keys, so the
    // check below wants falling keys but rising values within one key: 37 with key 5, then 20 with
    // key 4, but 21 before 37.
    call_method(l, VT_QSTR_sort, {}, {key_kw[0], key_kw[1], reverse_kw[0], reverse_kw[1]});
    for (size_t i = 1; i < n; i++) {
        vt_int_t a = VT_OBJ_SMALL_INT_VALUE(L(l)->items[i - 1]), b = VT_OBJ_SMALL_INT_VALUE(L(l)->items[i]);
        ASSERT_TRUE((a & 15) > (b & 15) || ((a & 15) == (b & 15) && a < b)) << "at " << i;
    }
}

TEST_F(ListTuple, SortOnAFullHeapMergesInPlace) {
    // No key array, no buffer: keys come at each comparison, merges run in place, and
    // nothing raises MemoryError.
    const vt_obj_t key_kw[2] = {VT_OBJ_NEW_QSTR(VT_QSTR_key), VT_OBJ_FROM_PTR(&low_bits_key_obj)};
    constexpr size_t n = 3000;
    // Both lists must exist before the heap is filled, since nothing can be built afterwards.
    vt_obj_t full = stability_list(n);
    vt_obj_t raising = stability_list(n);
    // Volatile makes the compiler really keep the head in memory, so the chain stays reachable
    // while the sorts run.
    void *volatile hog = fill_heap();
    void *spare = hog;
    // The link is read before the block is freed, and hog then starts at the next block, so the
    // chain never points at freed memory.
    hog = static_cast<void **>(spare)[0];
    m_free(spare);  // room for the sort's empty stand-in list, not for its arrays
    key_calls = 0;
    key_raise_at = 0;
    EXPECT_EQ(vt_test_catch([&] { call_method(full, VT_QSTR_sort, {}, {key_kw[0], key_kw[1]}); }), VT_OBJ_NULL);
    // Stored keys would give exactly n calls. More than 2 * n shows that they are computed again
    // for the comparisons.
    EXPECT_GT(key_calls, static_cast<int>(2 * n));
    expect_stable_by_low_bits(full, n);
    // A key that raises midway through the in-place merges loses no item.
    key_raise_at = key_calls / 2;
    // Reset only after key_raise_at has been derived from the first run's count. Both lists have
    // equal contents, so half of that count falls in the middle of the second sort.
    key_calls = 0;
    EXPECT_NE(vt_test_catch([&] { call_method(raising, VT_QSTR_sort, {}, {key_kw[0], key_kw[1]}); }), VT_OBJ_NULL);
    expect_permutation(raising, n);
    // Back to 0, so that later sorts with this key do not raise.
    key_raise_at = 0;
    hog = nullptr;
}

TEST_F(ListTuple, OperatorsAndComparisons) {
    vt_obj_t a = list_of({1, 2});
    EXPECT_EQ(repr(vt_binary_op(VT_BINARY_OP_ADD, a, list_of({3}))), "[1, 2, 3]");
    EXPECT_EQ(repr(vt_binary_op(VT_BINARY_OP_MULTIPLY, a, I(3))), "[1, 2, 1, 2, 1, 2]");
    EXPECT_EQ(repr(vt_binary_op(VT_BINARY_OP_MULTIPLY, I(2), a)), "[1, 2, 1, 2]");
    EXPECT_EQ(repr(vt_binary_op(VT_BINARY_OP_MULTIPLY, a, I(-3))), "[]");
    // When one list is the beginning of the other, the shorter one is the smaller.
    EXPECT_EQ(vt_binary_op(VT_BINARY_OP_LESS, a, list_of({1, 2, 0})), vt_const_true);
    EXPECT_EQ(vt_binary_op(VT_BINARY_OP_LESS, list_of({1, 3}), a), vt_const_false);
    EXPECT_EQ(vt_binary_op(VT_BINARY_OP_MORE_EQUAL, a, list_of({1, 2})), vt_const_true);
    EXPECT_EQ(vt_binary_op(VT_BINARY_OP_EQUAL, a, list_of({1, 2})), vt_const_true);
    vt_obj_t items[2] = {I(1), I(2)};
    vt_obj_t t = vt_obj_new_tuple(2, items);
    // Equal items are not enough: a list and a tuple compare unequal, and + refuses to mix them.
    EXPECT_EQ(vt_binary_op(VT_BINARY_OP_EQUAL, a, t), vt_const_false);
    EXPECT_RAISES([&] { vt_binary_op(VT_BINARY_OP_ADD, a, t); }, vt_type_TypeError,
                  "TypeError: unsupported types for __add__: 'list', 'tuple'");
    // 2 * 0x20000000 would be 0x40000000 items; the length calculation reports this as an
    // overflow.
    EXPECT_RAISES([&] { vt_binary_op(VT_BINARY_OP_MULTIPLY, a, I(0x20000000)); }, vt_type_OverflowError,
                  "OverflowError: small int overflow");
    vt_obj_t r = vt_binary_op(VT_BINARY_OP_INPLACE_ADD, a, t);  // += is extend: any iterable
    // The in-place operators change the list and return the same object, so identity is checked as
    // well as contents.
    EXPECT_EQ(r, a);
    EXPECT_EQ(repr(a), "[1, 2, 1, 2]");
    EXPECT_EQ(vt_test_print(a, PRINT_STR), "[1, 2, 1, 2]");
    // *= repeats in place; a count of 0 empties the list and zeroes the freed slots.
    EXPECT_EQ(vt_binary_op(VT_BINARY_OP_INPLACE_MULTIPLY, a, I(2)), a);
    EXPECT_EQ(L(a)->len, 8u);
    EXPECT_EQ(vt_binary_op(VT_BINARY_OP_INPLACE_MULTIPLY, a, I(0)), a);
    EXPECT_EQ(repr(a), "[]");
    expect_spare_zero(a);
}

TEST_F(ListTuple, Tuples) {
    vt_obj_t one[1] = {VT_OBJ_NEW_QSTR(VT_QSTR_list)};
    EXPECT_EQ(repr(vt_obj_new_tuple(1, one)), "('list',)");
    // There is one shared empty tuple, so this and the empty results below can be compared by
    // identity.
    EXPECT_EQ(vt_obj_new_tuple(0, nullptr), vt_const_empty_tuple);
    EXPECT_EQ(repr(vt_const_empty_tuple), "()");
    vt_obj_t items[3] = {I(1), I(2), I(3)};
    vt_obj_t t = vt_obj_new_tuple(3, items);
    vt_obj_t arg[1] = {t};
    const vt_obj_type_t *tt = &vt_type_tuple;
    // The make_new arguments are the type, the positional count, the keyword count and the values.
    // A tuple made from a tuple is the same object, not a copy; the range below has to be iterated
    // into a new one.
    EXPECT_EQ(VT_OBJ_TYPE_GET_SLOT(tt, make_new)(tt, 1, 0, arg), t);
    EXPECT_EQ(VT_OBJ_TYPE_GET_SLOT(tt, make_new)(tt, 0, 0, nullptr), vt_const_empty_tuple);
    arg[0] = vt_obj_new_range(0, 10, 1);
    EXPECT_EQ(repr(VT_OBJ_TYPE_GET_SLOT(tt, make_new)(tt, 1, 0, arg)), "(0, 1, 2, 3, 4, 5, 6, 7, 8, 9)");
    EXPECT_EQ(repr(vt_binary_op(VT_BINARY_OP_ADD, t, t)), "(1, 2, 3, 1, 2, 3)");
    EXPECT_EQ(vt_binary_op(VT_BINARY_OP_MULTIPLY, t, I(0)), vt_const_empty_tuple);
    EXPECT_EQ(repr(vt_obj_subscr(t, slice(I(1), N), VT_OBJ_SENTINEL)), "(2, 3)");
    EXPECT_EQ(vt_obj_subscr(t, slice(I(2), I(1)), VT_OBJ_SENTINEL), vt_const_empty_tuple);
    // Tuples refuse a step other than 1 even for loading, where lists accept it.
    EXPECT_RAISES([&] { vt_obj_subscr(t, slice(N, N, I(2)), VT_OBJ_SENTINEL); }, vt_type_NotImplementedError,
                  "NotImplementedError: only slices with step=1 (aka None) are supported");
    EXPECT_RAISES([&] { vt_obj_subscr(t, I(0), I(5)); }, vt_type_TypeError,
                  "TypeError: 'tuple' object doesn't support item assignment");
    vt_obj_t other[3] = {I(1), I(2), I(4)};
    EXPECT_EQ(vt_binary_op(VT_BINARY_OP_LESS, t, vt_obj_new_tuple(3, other)), vt_const_true);
    EXPECT_EQ(vt_binary_op(VT_BINARY_OP_EQUAL, t, vt_obj_new_tuple(3, items)), vt_const_true);
    // Equal tuples must hash alike even as separate objects, or one could not find the other as a
    // dictionary key. The next check holds for these two values; unequal tuples may share a hash
    // in general.
    EXPECT_EQ(vt_unary_op(VT_UNARY_OP_HASH, t), vt_unary_op(VT_UNARY_OP_HASH, vt_obj_new_tuple(3, items)));
    EXPECT_NE(vt_unary_op(VT_UNARY_OP_HASH, t), vt_unary_op(VT_UNARY_OP_HASH, vt_obj_new_tuple(3, other)));
    EXPECT_EQ(call_method(t, VT_QSTR_index, {I(3)}), I(2));
    EXPECT_EQ(call_method(t, VT_QSTR_count, {I(4)}), I(0));
    EXPECT_EQ(vt_obj_len(t), I(3));
}

// The output callback of the printer below: data is the pointer stored beside it, here the string
// that collects the text, and the length is given explicitly.
void append_out(void *data, const char *str, size_t len) { static_cast<std::string *>(data)->append(str, len); }

TEST_F(ListTuple, JsonPrintingUsesTheItemSeparator) {
    std::string out;
    // The base printer is followed by the item and key separators. Only &print.base is passed on,
    // and PRINT_JSON output picks up the separators through it. The key separator is not
    // exercised, as no dict is printed.
    vt_print_ext_t print = {{&out, append_out}, ";", ":"};
    vt_obj_t items[2] = {I(1), vt_const_true};
    vt_obj_t l = list_of({5});
    vt_obj_list_append(l, vt_obj_new_tuple(2, items));
    vt_obj_print_helper(&print.base, l, PRINT_JSON);
    // The tuple prints in square brackets like a list, and the inner level uses the custom
    // separator too.
    EXPECT_EQ(out, "[5;[1;true]]");
}

}  // namespace
