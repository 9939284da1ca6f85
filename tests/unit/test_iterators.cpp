// enumerate, zip, map, filter and reversed over the iteration protocol.
#include <initializer_list>
#include <string>

#include "py/runtime.h"
#include "tests/unit/test_env.h"
#include "tests/unit/test_util.h"

namespace {

class IteratorsTest : public VtTest {};

vt_obj_t I(vt_int_t v) { return VT_OBJ_NEW_SMALL_INT(v); }

// Calls the type object as a script would, so argument checking is tested too. Keywords are a flat
// list of name and value.
vt_obj_t make(const vt_obj_type_t &type, std::initializer_list<vt_obj_t> pos, std::initializer_list<vt_obj_t> kw = {}) {
    return test_util::call_function(VT_OBJ_FROM_PTR(&type), pos, kw);
}

vt_obj_t list_of(std::initializer_list<vt_obj_t> items) { return vt_obj_new_list(items.size(), items.begin()); }

// The items an iterator gives, as a printed list.
std::string drain(vt_obj_t it) {
    // The list constructor pulls items until the iterator ends, so the iterator is spent
    // afterwards. An error raised while stepping comes out of this call.
    return vt_test_print(vt_call_function_n_kw(VT_OBJ_FROM_PTR(&vt_type_list), 1, 0, &it), PRINT_REPR);
}

vt_obj_t add(vt_obj_t a, vt_obj_t b) { return vt_binary_op(VT_BINARY_OP_ADD, a, b); }
VT_DEFINE_CONST_FUN_OBJ_2(add_obj, add);
// Reads the small integer value straight from the object word, so it may be given nothing but
// small integers.
vt_obj_t is_odd(vt_obj_t a) { return vt_obj_new_bool(VT_OBJ_SMALL_INT_VALUE(a) & 1); }
VT_DEFINE_CONST_FUN_OBJ_1(is_odd_obj, is_odd);

TEST_F(IteratorsTest, EachTypeGivesItsItems) {
    vt_obj_t abc = list_of({I(10), I(20), I(30)});
    EXPECT_EQ(drain(make(vt_type_enumerate, {abc})), "[(0, 10), (1, 20), (2, 30)]");
    EXPECT_EQ(drain(make(vt_type_enumerate, {abc}, {VT_OBJ_NEW_QSTR(VT_QSTR_start), I(5)})),
              "[(5, 10), (6, 20), (7, 30)]");
    // zip stops with its shortest input: the range has two items, so 30 is never paired. map below
    // follows the same rule.
    EXPECT_EQ(drain(make(vt_type_zip, {abc, vt_obj_new_range(0, 2, 1)})), "[(10, 0), (20, 1)]");
    EXPECT_EQ(drain(make(vt_type_zip, {})), "[]");
    EXPECT_EQ(drain(make(vt_type_map, {VT_OBJ_FROM_PTR(&add_obj), abc, list_of({I(1), I(2)})})), "[11, 22]");
    EXPECT_EQ(drain(make(vt_type_filter, {VT_OBJ_FROM_PTR(&is_odd_obj), vt_obj_new_range(0, 7, 1)})), "[1, 3, 5]");
    // None in place of a function keeps the items that are true in themselves, so 0 and False drop
    // out.
    EXPECT_EQ(drain(make(vt_type_filter, {vt_const_none, list_of({I(0), I(4), vt_const_false, I(5)})})), "[4, 5]");
    EXPECT_EQ(drain(make(vt_type_reversed, {abc})), "[30, 20, 10]");
    EXPECT_EQ(drain(make(vt_type_reversed, {vt_obj_new_str_from_cstr("ab")})), "['b', 'a']");
    EXPECT_EQ(drain(make(vt_type_reversed, {list_of({})})), "[]");
}

TEST_F(IteratorsTest, AreTheirOwnIteratorsAndStayExhausted) {
    vt_obj_t e = make(vt_type_enumerate, {list_of({I(1)})});
    EXPECT_EQ(vt_getiter(e, nullptr), e);
    // Compares the whole flags word, so an additional flag on the type would fail here too.
    EXPECT_EQ(vt_obj_get_type(e)->flags, VT_TYPE_FLAG_ITER_NEXT);
    EXPECT_NE(vt_iternext(e), VT_OBJ_NULL);
    // The end is a VT_OBJ_NULL return, not an exception, and asking again must give the same
    // answer.
    EXPECT_EQ(vt_iternext(e), VT_OBJ_NULL);
    EXPECT_EQ(vt_iternext(e), VT_OBJ_NULL);
    // __next__ is the built-in next bound to the iterator.
    vt_obj_t z = make(vt_type_zip, {list_of({I(4)})});
    vt_obj_t next = vt_load_attr(z, VT_QSTR___next__);
    EXPECT_EQ(vt_test_print(vt_call_function_0(next)), "(4,)");
    // Called as a function, the end of the iterator becomes a StopIteration exception instead of a
    // null return. The single item was taken by the call above.
    vt_obj_t exc = vt_test_catch([&] { vt_call_function_0(next); });
    ASSERT_NE(exc, VT_OBJ_NULL);
    EXPECT_EQ(vt_obj_get_type(exc), &vt_type_StopIteration);
}

TEST_F(IteratorsTest, ArgumentErrors) {
    EXPECT_RAISES([&] { make(vt_type_enumerate, {I(3)}); }, vt_type_TypeError, "TypeError: 'int' object isn't iterable");
    // The function alone is not enough; map needs at least one iterable as well.
    EXPECT_RAISES([&] { make(vt_type_map, {VT_OBJ_FROM_PTR(&is_odd_obj)}); }, vt_type_TypeError,
                  "TypeError: function missing 1 required positional arguments");
    // reversed asks for the length first, so the message speaks of len() and not of iteration.
    EXPECT_RAISES([&] { make(vt_type_reversed, {I(3)}); }, vt_type_TypeError,
                  "TypeError: object of type 'int' has no len()");
    // The drain is inside the checked code, so an error that comes up when the first item is
    // pulled is caught as well as one from construction.
    EXPECT_RAISES([&] { drain(make(vt_type_map, {I(1), list_of({I(1)})})); }, vt_type_TypeError,
                  "TypeError: 'int' object isn't callable");
}

}  // namespace
