// Ranges (length, indexing, slicing, membership, iteration) and slice normalisation.
#include <string>

#include "py/runtime.h"
#include "tests/unit/test_env.h"

namespace {

// Object equality in these tests compares the object words themselves, which works because small
// integers carry their value in the word. The value must therefore fit a small integer; 1 << 40 is
// built with vt_obj_new_int_from_ll instead.
vt_obj_t I(vt_int_t v) { return VT_OBJ_NEW_SMALL_INT(v); }
constexpr vt_obj_t N = vt_const_none;
std::string repr(vt_obj_t o) { return vt_test_print(o, PRINT_REPR); }

// Goes straight to the type's make_new slot with n positional and 0 keyword arguments. n may be
// smaller than the array behind args: RangeConstructor passes a three-element array with n = 1.
vt_obj_t make(const vt_obj_type_t *t, size_t n, const vt_obj_t *args) {
    return VT_OBJ_TYPE_GET_SLOT(t, make_new)(t, n, 0, args);
}

using RangeSlice = VtTest;

TEST_F(RangeSlice, SliceNormalisationTable) {
    struct {
        vt_obj_t start, stop, step;
        vt_int_t len;
        // These are resolved positions, so a b_stop of -1 with a negative step means "just before
        // item 0", not "the last item".
        vt_int_t b_start, b_stop, b_step;  // vt_obj_slice_indices
        // For a negative step the expected stop is one above the resolved one, but at most start +
        // 1: (4, -1, -1) gives 0, while (1, 3, -1) gives 2 and not 4.
        vt_int_t f_stop;                   // stop after vt_seq_get_fast_slice_indexes
    } cases[] = {
        {N, N, N, 5, 0, 5, 1, 5},
        {N, N, I(-1), 5, 4, -1, -1, 0},
        {I(-100), I(100), N, 5, 0, 5, 1, 5},
        {I(-2), N, N, 5, 3, 5, 1, 5},
        {I(4), I(1), N, 5, 4, 1, 1, 4},           // empty: stop moved up to start
        {I(100), I(-100), I(-2), 5, 4, -1, -2, 0},
        {I(-100), N, I(-1), 5, -1, -1, -1, 0},     // empty for a negative step
        {I(1), I(3), I(-1), 5, 1, 3, -1, 2},       // empty: stop not above start + 1
        {N, N, I(3), 0, 0, 0, 3, 0},
        {N, I(-1), N, 5, 0, 4, 1, 4},
    };
    for (const auto &c : cases) {
        vt_obj_t s = vt_obj_new_slice(c.start, c.stop, c.step);
        vt_bound_slice_t b;
        vt_obj_slice_indices(s, c.len, &b);
        EXPECT_EQ(b.start, c.b_start) << repr(s);
        EXPECT_EQ(b.stop, c.b_stop) << repr(s);
        EXPECT_EQ(b.step, c.b_step) << repr(s);
        // This call writes into the same b, so the checks of the resolved bounds have to stay
        // above it.
        bool step1 = vt_seq_get_fast_slice_indexes(static_cast<vt_uint_t>(c.len), s, &b);
        EXPECT_EQ(step1, c.b_step == 1);
        EXPECT_EQ(b.stop, c.f_stop) << repr(s);
    }
    // The slice is built inside the lambda too, so the test accepts the error from either the
    // construction or the normalisation.
    EXPECT_RAISES([] { vt_bound_slice_t b; vt_obj_slice_indices(vt_obj_new_slice(N, N, I(0)), 3, &b); },
                  vt_type_ValueError, "ValueError: slice step cannot be zero");
}

TEST_F(RangeSlice, SliceObject) {
    vt_obj_t s = vt_obj_new_slice(N, N, I(-1));
    EXPECT_EQ(repr(s), "slice(None, None, -1)");
    vt_obj_t indices = vt_load_attr(s, VT_QSTR_indices);
    EXPECT_EQ(repr(vt_call_function_1(indices, I(5))), "(4, -1, -1)");
    EXPECT_EQ(vt_load_attr(s, VT_QSTR_step), I(-1));
    vt_obj_t one[1] = {I(7)};
    EXPECT_EQ(repr(make(&vt_type_slice, 1, one)), "slice(None, 7, None)");
    // Big-integer bounds clamp instead of failing.
    vt_obj_t huge = vt_obj_new_int_from_ll(1ll << 40);
    vt_bound_slice_t b;
    vt_obj_slice_indices(vt_obj_new_slice(I(1), huge, N), 5, &b);
    // 1 << 40 does not fit a 32-bit integer, yet it must act like any other stop beyond the end
    // and become the length, 5.
    EXPECT_EQ(b.stop, 5);
}

TEST_F(RangeSlice, RangeLengthIndexSlice) {
    vt_obj_t r = vt_obj_new_range(0, 10, 3);
    // The items are 0, 3, 6 and 9, so indices 3 and -1 both reach 9 and index 4 is the first one
    // out of range.
    EXPECT_EQ(vt_obj_len(r), I(4));
    EXPECT_EQ(vt_obj_subscr(r, I(3), VT_OBJ_SENTINEL), I(9));
    EXPECT_EQ(vt_obj_subscr(r, I(-1), VT_OBJ_SENTINEL), I(9));
    EXPECT_RAISES([&] { vt_obj_subscr(r, I(4), VT_OBJ_SENTINEL); }, vt_type_IndexError,
                  "IndexError: index out of range");
    vt_obj_t r2 = vt_obj_new_range(10, 0, -3);
    // The items 10, 7, 4, 1 taken two at a time leave 10 and 4. The new step is -3 * 2 = -6, and
    // the new stop is where index 4 would lie: 10 + 4 * -3 = -2.
    EXPECT_EQ(repr(vt_obj_subscr(r2, vt_obj_new_slice(N, N, I(2)), VT_OBJ_SENTINEL)), "range(10, -2, -6)");
    EXPECT_EQ(repr(vt_obj_new_range(1, 5, 1)), "range(1, 5)");
    EXPECT_EQ(vt_obj_len(vt_obj_new_range(5, 1, 1)), I(0));
    EXPECT_EQ(vt_obj_len(vt_obj_new_range(5, 1, -1)), I(4));
    EXPECT_FALSE(vt_obj_is_true(vt_obj_new_range(3, 3, 1)));
    // A range of a billion items: length, last item and membership without materialising.
    vt_obj_t huge = vt_obj_new_range(0, 1000000000, 1);
    EXPECT_EQ(vt_obj_len(huge), I(1000000000));
    EXPECT_EQ(vt_obj_subscr(huge, I(-1), VT_OBJ_SENTINEL), I(999999999));
    EXPECT_EQ(vt_binary_op(VT_BINARY_OP_IN, I(5), huge), vt_const_true);
    EXPECT_EQ(vt_binary_op(VT_BINARY_OP_IN, I(-1), huge), vt_const_false);  // no walk over 10^9 items
    EXPECT_EQ(vt_binary_op(VT_BINARY_OP_IN, vt_obj_new_int_from_ll(1ll << 40), huge), vt_const_false);
    EXPECT_EQ(vt_binary_op(VT_BINARY_OP_IN, vt_const_true, huge), vt_const_true);
    // Membership has to respect the step: 7 is an item of 10, 7, 4, 1, 8 falls between two items,
    // and 0 is the excluded stop.
    EXPECT_EQ(vt_binary_op(VT_BINARY_OP_IN, I(7), r2), vt_const_true);
    EXPECT_EQ(vt_binary_op(VT_BINARY_OP_IN, I(8), r2), vt_const_false);
    EXPECT_EQ(vt_binary_op(VT_BINARY_OP_IN, I(0), r2), vt_const_false);
    EXPECT_EQ(vt_binary_op(VT_BINARY_OP_IN, vt_obj_new_float(9.0f), r), vt_const_true);
    // The ends of the machine range: length in 64 bits, iteration stops instead of wrapping.
    vt_obj_t wide = vt_obj_new_range(-2147483647 - 1, 2147483647, 1073741824);
    // The items are -2^31, -2^30, 0 and 2^30. The distance from start to stop is 2^32 - 1, too
    // large for 32 bits, and a fifth item would be 2^31, which would wrap to a negative number.
    EXPECT_EQ(vt_obj_len(wide), I(4));
    vt_obj_iter_buf_t buf;
    vt_obj_t it = vt_getiter(wide, &buf);
    int n = 0;
    while (vt_iternext(it) != VT_OBJ_NULL) {
        n++;
    }
    EXPECT_EQ(n, 4);
    EXPECT_EQ(vt_load_attr(r2, VT_QSTR_step), I(-3));
}

TEST_F(RangeSlice, RangeConstructor) {
    vt_obj_t args[3] = {I(1), I(2), I(0)};
    EXPECT_RAISES([&] { make(&vt_type_range, 3, args); }, vt_type_ValueError, "ValueError: range step cannot be zero");
    // With n = 1 the only argument is the stop, so the zero step still sitting in args[2] is not
    // looked at.
    EXPECT_EQ(repr(make(&vt_type_range, 1, args)), "range(0, 1)");
    args[2] = I(-2);
    // An empty range is valid and keeps its arguments as given.
    EXPECT_EQ(repr(make(&vt_type_range, 3, args)), "range(1, 2, -2)");
    vt_obj_iter_buf_t buf;
    vt_obj_t it = vt_getiter(vt_obj_new_range(5, -1, -2), &buf);
    std::string seen;
    for (vt_obj_t x; (x = vt_iternext(it)) != VT_OBJ_NULL;) {
        seen += repr(x) + " ";
    }
    // The next value would be -1, which equals the stop and is therefore left out.
    EXPECT_EQ(seen, "5 3 1 ");
}

}  // namespace
