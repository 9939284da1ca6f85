// Runtime operations: operators with their fast paths and messages, calls with
// unpacking, attributes, iteration and unpacking.
#include <cmath>
#include <functional>
#include <vector>

#include "py/gc.h"
#include "py/runtime.h"
#include "tests/unit/test_env.h"

namespace {

// The empty subclass only gives these tests their own suite name; it adds no setup to VtTest.
class RuntimeTest : public VtTest {};

// PromotionToBigIntegers puts the small integer range at -(1 << 30) to (1 << 30) - 1. Equal small
// integers are the same object word, which is why tests can compare results with a plain
// EXPECT_EQ.
vt_obj_t I(vt_int_t v) { return VT_OBJ_NEW_SMALL_INT(v); }

// An iterator over 0 .. limit-1 without a length (so call estimates stay low).
struct counter_t {
    // The header has to stay first, because the object pointer is cast straight to counter_t.
    vt_obj_base_t base;
    // The next value to hand out; the counter is exhausted once it reaches limit.
    vt_int_t cur;
    vt_int_t limit;
};

// Signals the end by returning VT_OBJ_NULL rather than raising. cur does not move past limit, so
// an exhausted counter stays exhausted: a limit of 2 gives 0, 1, then VT_OBJ_NULL on later calls.
// A counter can be walked once, so tests make a new one for a fresh pass.
vt_obj_t counter_iternext(vt_obj_t self_in) {
    counter_t *self = VT_OBJ_TO_PTR<counter_t>(self_in);
    if (self->cur >= self->limit) {
        return VT_OBJ_NULL;
    }
    return I(self->cur++);
}

// With the ITER_NEXT flag the iter slot holds the next function itself, and vt_getiter returns the
// counter as its own iterator, as IterationProtocol checks.
VT_DEFINE_CONST_OBJ_TYPE(counter_type, VT_QSTR_counter, VT_TYPE_FLAG_ITER_NEXT,
    iter, counter_iternext);

vt_obj_t new_counter(vt_int_t limit) {
    counter_t *o = vt_obj_malloc(counter_t, &counter_type);
    o->cur = 0;
    o->limit = limit;
    return VT_OBJ_FROM_PTR(o);
}

// A native type with a method, a property whose getter raises ValueError, and a
// classmethod, for attribute lookup and checked functions.
vt_obj_t gadget_twice(vt_obj_t self, vt_obj_t x) { return I(2 * VT_OBJ_SMALL_INT_VALUE(x)); }
// The fixed count of 2 includes self, so calling the bare function with one argument is an error,
// while a bound method takes only x.
VT_DEFINE_CONST_FUN_OBJ_2(gadget_twice_obj, gadget_twice);
// Raises something other than AttributeError, so that ProtectedLoadSwallowsOnlyAttributeError can
// tell a failing getter from a missing attribute.
vt_obj_t gadget_broken_get(vt_obj_t self) { vt_raise_ValueError(VT_ERROR_TEXT("broken getter")); }
VT_DEFINE_CONST_FUN_OBJ_1(gadget_broken_get_obj, gadget_broken_get);
vt_obj_t gadget_answer_get(vt_obj_t self) { return I(42); }
VT_DEFINE_CONST_FUN_OBJ_1(gadget_answer_get_obj, gadget_answer_get);
// The three entries are getter, setter and deleter, in that order, with None where the property
// lacks one. This one can be read but not stored to or deleted.
const vt_obj_property_t gadget_broken_obj = {{&vt_type_property},
                                             {VT_OBJ_FROM_PTR(&gadget_broken_get_obj), vt_const_none, vt_const_none}};
const vt_obj_property_t gadget_answer_obj = {{&vt_type_property},
                                             {VT_OBJ_FROM_PTR(&gadget_answer_get_obj), vt_const_none, vt_const_none}};
// Returns the class it was given, so a test can see what the classmethod was bound to, whether it
// was looked up on an instance or on the type.
vt_obj_t gadget_kind(vt_obj_t cls) { return cls; }
VT_DEFINE_CONST_FUN_OBJ_1(gadget_kind_fun_obj, gadget_kind);
VT_DEFINE_CONST_CLASSMETHOD_OBJ(gadget_kind_obj, &gadget_kind_fun_obj);

// A settable property: the value lives in the second word of the instance.
vt_obj_t gadget_level_get(vt_obj_t self) { return VT_OBJ_TO_PTR<vt_obj_t>(self)[1]; }
VT_DEFINE_CONST_FUN_OBJ_1(gadget_level_get_obj, gadget_level_get);
// Writes the raw word without checking the type of v. Index 1 is the level field of gadget_t, so
// this works only on objects made with that layout.
vt_obj_t gadget_level_set(vt_obj_t self, vt_obj_t v) {
    VT_OBJ_TO_PTR<vt_obj_t>(self)[1] = v;
    return vt_const_none;
}
VT_DEFINE_CONST_FUN_OBJ_2(gadget_level_set_obj, gadget_level_set);
// Deleting resets the level to None, the state new_of starts with, so a later read still succeeds.
vt_obj_t gadget_level_del(vt_obj_t self) {
    VT_OBJ_TO_PTR<vt_obj_t>(self)[1] = vt_const_none;
    return vt_const_none;
}
VT_DEFINE_CONST_FUN_OBJ_1(gadget_level_del_obj, gadget_level_del);
const vt_obj_property_t gadget_level_obj = {{&vt_type_property},
                                            {VT_OBJ_FROM_PTR(&gadget_level_get_obj),
                                             VT_OBJ_FROM_PTR(&gadget_level_set_obj),
                                             VT_OBJ_FROM_PTR(&gadget_level_del_obj)}};

// Both gadget types below share this table, so a difference in how they behave can come only from
// their flags.
const vt_rom_map_elem_t gadget_locals_table[] = {
    {VT_ROM_QSTR(VT_QSTR_level), VT_ROM_PTR(&gadget_level_obj)},
    {VT_ROM_QSTR(VT_QSTR_twice), VT_ROM_PTR(&gadget_twice_obj)},
    {VT_ROM_QSTR(VT_QSTR_broken), VT_ROM_PTR(&gadget_broken_obj)},
    {VT_ROM_QSTR(VT_QSTR_answer), VT_ROM_PTR(&gadget_answer_obj)},
    {VT_ROM_QSTR(VT_QSTR_kind), VT_ROM_PTR(&gadget_kind_obj)},
};
VT_DEFINE_CONST_DICT(gadget_locals, gadget_locals_table);

// The accessors flag makes attribute access run the property functions instead of treating the
// entries as missing.
VT_DEFINE_CONST_OBJ_TYPE(gadget_type, VT_QSTR_gadget, VT_TYPE_FLAG_HAS_ACCESSORS,
    locals_dict, VT_DICT_PTR(&gadget_locals));
// The same table without the accessors flag: its properties are not seen.
VT_DEFINE_CONST_OBJ_TYPE(plain_gadget_type, VT_QSTR_plain_gadget, VT_TYPE_FLAG_NONE,
    locals_dict, VT_DICT_PTR(&gadget_locals));

// The level accessors address this struct as an array of words, so base must stay one word long
// and level must follow it directly.
struct gadget_t {
    vt_obj_base_t base;
    vt_obj_t level;
};
// t must be a type whose instances use the gadget_t layout, since the size comes from gadget_t and
// not from t. level is set before the object is handed out because its getter returns the word as
// it stands.
vt_obj_t new_of(const vt_obj_type_t *t) {
    gadget_t *g = vt_obj_malloc(gadget_t, t);
    g->level = vt_const_none;
    return VT_OBJ_FROM_PTR(g);
}

// Iteration through methods only: __getitem__ up to index 2, and a __next__
// that is always exhausted with the value 5.
vt_obj_t indexed_getitem(vt_obj_t self, vt_obj_t index) {
    // IndexError is what ends iteration by index, so the indices 0, 1 and 2 give 100, 101 and 102,
    // and index 3 stops the walk.
    if (VT_OBJ_SMALL_INT_VALUE(index) > 2) {
        vt_raise_IndexError(nullptr);
    }
    return I(100 + VT_OBJ_SMALL_INT_VALUE(index));
}
VT_DEFINE_CONST_FUN_OBJ_2(indexed_getitem_obj, indexed_getitem);
vt_obj_t indexed_next(vt_obj_t self) { vt_raise_StopIteration(I(5)); }
VT_DEFINE_CONST_FUN_OBJ_1(indexed_next_obj, indexed_next);
// There is no __iter__ here. vt_getiter therefore has to build an iterator over __getitem__, while
// vt_iternext on the object itself goes to __next__, so one type covers two separate fallbacks.
const vt_rom_map_elem_t indexed_locals_table[] = {
    {VT_ROM_QSTR(VT_QSTR___getitem__), VT_ROM_PTR(&indexed_getitem_obj)},
    {VT_ROM_QSTR(VT_QSTR___next__), VT_ROM_PTR(&indexed_next_obj)},
};
VT_DEFINE_CONST_DICT(indexed_locals, indexed_locals_table);
VT_DEFINE_CONST_OBJ_TYPE(indexed_type, VT_QSTR_indexed, VT_TYPE_FLAG_NONE,
    locals_dict, VT_DICT_PTR(&indexed_locals));

// A native variadic function that records its arguments.
std::vector<vt_obj_t> seen_pos;
// Keyword pairs in the order of the map's slots. Like seen_pos, it is overwritten when record_kw
// runs, so a test must read both before making another recorded call.
std::vector<std::pair<vt_obj_t, vt_obj_t>> seen_kw;
vt_obj_t record_kw(size_t n, const vt_obj_t *args, vt_map_t *kw) {
    seen_pos.assign(args, args + n);
    seen_kw.clear();
    // Walks the allocated slots rather than the used count, because a map can have unfilled slots
    // between its entries.
    for (size_t i = 0; i < kw->alloc; ++i) {
        if (vt_map_slot_is_filled(kw, i)) {
            seen_kw.emplace_back(kw->table[i].key, kw->table[i].value);
        }
    }
    return vt_const_none;
}
// The minimum of 0 positional arguments lets the recorder accept whatever shape of call a test
// builds.
VT_DEFINE_CONST_FUN_OBJ_KW(record_kw_obj, 0, record_kw);

// Turns the absence of an exception into readable text, so a call that wrongly succeeds shows up
// as a text mismatch and a null object is not passed on for printing.
std::string exc_text_of(std::function<void()> fn) {
    vt_obj_t exc = vt_test_catch(fn);
    return exc == VT_OBJ_NULL ? std::string("(nothing raised)") : vt_test_exception_text(exc);
}

}  // namespace

// Results are compared as object words. That also works for the two float rows, since floats here
// are not separate heap objects and equal values have equal words.
TEST_F(RuntimeTest, SmallIntFastPaths) {
    // Division rounds toward negative infinity and the remainder takes the sign of the divisor: -7
    // // 2 is -4 and -7 % 2 is 1, since -4 * 2 + 1 = -7, while 7 % -2 is -1. Right shifts by more
    // than the word width settle at -1 or 0 by sign. -1 << 30 is the lowest value that is still
    // small. True division and a negative exponent give floats.
    struct {
        vt_binary_op_t op;
        vt_int_t a, b;
        vt_obj_t expected;
    } cases[] = {
        {VT_BINARY_OP_ADD, 2, 3, I(5)},
        {VT_BINARY_OP_INPLACE_SUBTRACT, 2, 3, I(-1)},
        {VT_BINARY_OP_MULTIPLY, -4, 5, I(-20)},
        {VT_BINARY_OP_FLOOR_DIVIDE, -7, 2, I(-4)},
        {VT_BINARY_OP_MODULO, -7, 2, I(1)},
        {VT_BINARY_OP_INPLACE_MODULO, 7, -2, I(-1)},
        {VT_BINARY_OP_OR, 5, 2, I(7)},
        {VT_BINARY_OP_INPLACE_XOR, 6, 3, I(5)},
        {VT_BINARY_OP_AND, 6, 3, I(2)},
        {VT_BINARY_OP_LSHIFT, 3, 4, I(48)},
        {VT_BINARY_OP_LSHIFT, -1, 30, I(-(1 << 30))},
        {VT_BINARY_OP_RSHIFT, -1, 100, I(-1)},
        {VT_BINARY_OP_RSHIFT, 1 << 29, 100, I(0)},
        {VT_BINARY_OP_RSHIFT, -20, 2, I(-5)},
        {VT_BINARY_OP_POWER, 3, 4, I(81)},
        {VT_BINARY_OP_POWER, -2, 29, I(-(1 << 29))},
        {VT_BINARY_OP_POWER, 7, 0, I(1)},
        {VT_BINARY_OP_LESS, 1, 2, vt_const_true},
        {VT_BINARY_OP_MORE_EQUAL, 1, 2, vt_const_false},
        {VT_BINARY_OP_EQUAL, 4, 4, vt_const_true},
        {VT_BINARY_OP_IS_NOT, 4, 4, vt_const_false},
        {VT_BINARY_OP_TRUE_DIVIDE, 1, 2, vt_obj_new_float(0.5f)},
        {VT_BINARY_OP_POWER, 2, -1, vt_obj_new_float(0.5f)},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(vt_binary_op(c.op, I(c.a), I(c.b)), c.expected) << "op " << c.op << " " << c.a << ", " << c.b;
    }
    // The result is a new tuple, so it is compared by its printed form and not by its object word.
    vt_obj_t dm = vt_binary_op(VT_BINARY_OP_DIVMOD, I(-7), I(2));
    EXPECT_EQ(vt_test_print(dm), "(-4, 1)");
    EXPECT_EQ(vt_unary_op(VT_UNARY_OP_INVERT, I(5)), I(-6));
    EXPECT_EQ(vt_unary_op(VT_UNARY_OP_NEGATIVE, I(5)), I(-5));
    EXPECT_EQ(vt_unary_op(VT_UNARY_OP_ABS, I(-5)), I(5));
    EXPECT_EQ(vt_unary_op(VT_UNARY_OP_HASH, I(-5)), I(-5));
    EXPECT_EQ(vt_unary_op(VT_UNARY_OP_NOT, I(0)), vt_const_true);
    // bool operands act as 0 and 1.
    EXPECT_EQ(vt_binary_op(VT_BINARY_OP_ADD, vt_const_true, I(1)), I(2));
    EXPECT_EQ(vt_unary_op(VT_UNARY_OP_NEGATIVE, vt_const_true), I(-1));
}

TEST_F(RuntimeTest, PromotionToBigIntegers) {
    // The largest small integer; -max - 1 is the smallest. The range has one more negative value
    // than positive ones, so negating or taking the absolute value of -max - 1 gives 1073741824,
    // one above max, and must promote.
    const vt_int_t max = (1 << 30) - 1;
    // The operations run while this table is being initialised, so an exception from one of them
    // would end the test before the loop reports on any row.
    struct {
        vt_obj_t result;
        const char *text;
    } cases[] = {
        {vt_binary_op(VT_BINARY_OP_ADD, I(max), I(1)), "1073741824"},
        {vt_binary_op(VT_BINARY_OP_SUBTRACT, I(-max - 1), I(1)), "-1073741825"},
        {vt_unary_op(VT_UNARY_OP_NEGATIVE, I(-max - 1)), "1073741824"},
        {vt_unary_op(VT_UNARY_OP_ABS, I(-max - 1)), "1073741824"},
        {vt_binary_op(VT_BINARY_OP_LSHIFT, I(1), I(31)), "2147483648"},
        {vt_binary_op(VT_BINARY_OP_LSHIFT, I(3), I(100)), "3802951800684688204490109616128"},
        {vt_binary_op(VT_BINARY_OP_MULTIPLY, I(1 << 20), I(1 << 20)), "1099511627776"},
        {vt_binary_op(VT_BINARY_OP_POWER, I(2), I(64)), "18446744073709551616"},
        {vt_binary_op(VT_BINARY_OP_POWER, I(-3), I(21)), "-10460353203"},
        {vt_binary_op(VT_BINARY_OP_FLOOR_DIVIDE, I(-max - 1), I(-1)), "1073741824"},
    };
    for (const auto &c : cases) {
        // Promotion changes the representation but not the visible type: the result is no longer a
        // small integer word, yet its type is still int. The value is checked through its text
        // because it lives in its own object.
        EXPECT_FALSE(vt_obj_is_small_int(c.result)) << c.text;
        EXPECT_EQ(vt_obj_get_type(c.result), &vt_type_int) << c.text;
        EXPECT_EQ(vt_test_print(c.result), c.text);
    }
}

TEST_F(RuntimeTest, DivisionByZeroAndShiftErrors) {
    // The in-place operator is in the list to show that it raises the same message as the plain
    // one.
    for (vt_binary_op_t op : {VT_BINARY_OP_TRUE_DIVIDE, VT_BINARY_OP_FLOOR_DIVIDE, VT_BINARY_OP_MODULO,
                              VT_BINARY_OP_DIVMOD, VT_BINARY_OP_INPLACE_FLOOR_DIVIDE}) {
        EXPECT_RAISES([&] { vt_binary_op(op, I(1), I(0)); }, vt_type_ZeroDivisionError,
                      "ZeroDivisionError: division by zero");
    }
    // Float division by zero raises too, instead of returning infinity as plain C++ float division
    // would.
    EXPECT_RAISES([] { vt_binary_op(VT_BINARY_OP_TRUE_DIVIDE, vt_obj_new_float(1), vt_obj_new_float(0)); },
                  vt_type_ZeroDivisionError, "ZeroDivisionError: division by zero");
    EXPECT_RAISES([] { vt_binary_op(VT_BINARY_OP_MODULO, vt_obj_new_float(1), I(0)); }, vt_type_ZeroDivisionError,
                  "ZeroDivisionError: division by zero");
    EXPECT_RAISES([] { vt_binary_op(VT_BINARY_OP_LSHIFT, I(1), I(-1)); }, vt_type_ValueError,
                  "ValueError: negative shift count");
    EXPECT_RAISES([] { vt_binary_op(VT_BINARY_OP_RSHIFT, I(1), I(-1)); }, vt_type_ValueError,
                  "ValueError: negative shift count");
}

// The left operand, the right operand or both may be floats; one float is enough to make the
// result a float.
TEST_F(RuntimeTest, FloatArithmeticMixesWithIntegers) {
    struct {
        vt_binary_op_t op;
        vt_obj_t a, b;
        float expected;
    } cases[] = {
        {VT_BINARY_OP_ADD, I(1), vt_obj_new_float(0.5f), 1.5f},
        {VT_BINARY_OP_SUBTRACT, vt_obj_new_float(0.5f), I(2), -1.5f},
        {VT_BINARY_OP_INPLACE_MULTIPLY, vt_obj_new_float(0.5f), vt_obj_new_float(4), 2.0f},
        {VT_BINARY_OP_FLOOR_DIVIDE, vt_obj_new_float(-7), I(2), -4.0f},
        {VT_BINARY_OP_MODULO, vt_obj_new_float(-7), I(2), 1.0f},
        {VT_BINARY_OP_MODULO, I(7), vt_obj_new_float(-2), -1.0f},
        {VT_BINARY_OP_POWER, vt_obj_new_float(2), I(-2), 0.25f},
        {VT_BINARY_OP_TRUE_DIVIDE, vt_const_true, vt_obj_new_float(4), 0.25f},
    };
    // Exact comparison of floats is sound here because the expected values, such as 0.25 and -1.5,
    // have exact binary forms.
    for (const auto &c : cases) {
        vt_obj_t r = vt_binary_op(c.op, c.a, c.b);
        ASSERT_TRUE(vt_obj_is_float(r)) << "op " << c.op;
        EXPECT_EQ(vt_obj_float_get(r), c.expected) << "op " << c.op;
    }
    EXPECT_EQ(vt_binary_op(VT_BINARY_OP_LESS, I(1), vt_obj_new_float(1.5f)), vt_const_true);
    // Numbers that compare equal need equal hashes, or 3 and 3.0 would be different keys in a
    // dictionary. So a float with an integral value hashes like the integer.
    EXPECT_EQ(vt_unary_op(VT_UNARY_OP_HASH, vt_obj_new_float(3.0f)), I(3));
    // 1j * 1j is -1 with a zero imaginary part, which is still printed.
    vt_obj_t c = vt_binary_op(VT_BINARY_OP_MULTIPLY, vt_obj_new_complex(0, 1), vt_obj_new_complex(0, 1));
    EXPECT_EQ(vt_test_print(c), "(-1+0j)");
    EXPECT_EQ(vt_test_print(vt_binary_op(VT_BINARY_OP_ADD, I(1), vt_obj_new_complex(0, 2))), "(1+2j)");
}

TEST_F(RuntimeTest, UnsupportedOperationsNameTheSpecialMethod) {
    vt_obj_t g = new_of(&gadget_type);
    EXPECT_EQ(exc_text_of([] { vt_binary_op(VT_BINARY_OP_MAT_MULTIPLY, I(1), I(2)); }),
              "TypeError: unsupported types for __matmul__: 'int', 'int'");
    // In-place operators are reported under the plain method name, __add__ and not __iadd__. The
    // operand types follow in left, right order.
    EXPECT_EQ(exc_text_of([&] { vt_binary_op(VT_BINARY_OP_INPLACE_ADD, g, I(2)); }),
              "TypeError: unsupported types for __add__: 'gadget', 'int'");
    EXPECT_EQ(exc_text_of([&] { vt_binary_op(VT_BINARY_OP_SUBTRACT, vt_const_none, g); }),
              "TypeError: unsupported types for __sub__: 'NoneType', 'gadget'");
    EXPECT_EQ(exc_text_of([&] { vt_binary_op(VT_BINARY_OP_LESS, g, g); }),
              "TypeError: unsupported types for __lt__: 'gadget', 'gadget'");
    EXPECT_EQ(exc_text_of([] { vt_binary_op(VT_BINARY_OP_LESS, vt_obj_new_complex(1, 0), I(1)); }),
              "TypeError: unsupported types for __lt__: 'complex', 'int'");
    EXPECT_EQ(exc_text_of([&] { vt_unary_op(VT_UNARY_OP_NEGATIVE, g); }),
              "TypeError: unsupported type for __neg__: 'gadget'");
    EXPECT_EQ(exc_text_of([] { vt_unary_op(VT_UNARY_OP_LEN, I(3)); }),
              "TypeError: unsupported type for __len__: 'int'");
    // Exception matching has no special method behind it, so the name in the message is empty and
    // a blank is left before the colon.
    EXPECT_EQ(exc_text_of([] { vt_binary_op(VT_BINARY_OP_EXCEPTION_MATCH, I(1), I(2)); }),
              "TypeError: unsupported types for : 'int', 'int'");
    vt_obj_t list = vt_obj_new_list(0, nullptr);
    vt_obj_t tuple = vt_obj_new_tuple(0, nullptr);
    // Lists do support addition, but not with a tuple, so the failure depends on the right
    // operand.
    EXPECT_EQ(exc_text_of([&] { vt_binary_op(VT_BINARY_OP_ADD, list, tuple); }),
              "TypeError: unsupported types for __add__: 'list', 'tuple'");
    // A type without unary_op hashes by identity and is true.
    EXPECT_EQ(vt_unary_op(VT_UNARY_OP_HASH, g), I(static_cast<vt_int_t>(g)));
    EXPECT_EQ(vt_unary_op(VT_UNARY_OP_BOOL, g), vt_const_true);
    // This operator asks whether a conversion is possible, so its answer for an unsupported type
    // is VT_OBJ_NULL and not an exception.
    EXPECT_EQ(vt_unary_op(VT_UNARY_OP_INT_MAYBE, g), VT_OBJ_NULL);
}

TEST_F(RuntimeTest, ContainmentFallsBackToIteration) {
    // The container is the right operand. A counter offers nothing but iteration, so 3 is found on
    // the way through 0 to 4, and 7 is reported missing only after the counter runs out. The
    // search consumes the counter, which is why a new one is made for each check.
    EXPECT_EQ(vt_binary_op(VT_BINARY_OP_IN, I(3), new_counter(5)), vt_const_true);
    EXPECT_EQ(vt_binary_op(VT_BINARY_OP_IN, I(7), new_counter(5)), vt_const_false);
    EXPECT_EQ(vt_binary_op(VT_BINARY_OP_NOT_IN, I(7), new_counter(5)), vt_const_true);
    // Two small integers never reach the iteration fallback.
    EXPECT_EQ(exc_text_of([] { vt_binary_op(VT_BINARY_OP_IN, I(1), I(2)); }),
              "TypeError: unsupported types for : 'int', 'int'");
    // None gets as far as the iteration fallback, so the error comes from the attempt to iterate
    // and not from the operator.
    EXPECT_EQ(exc_text_of([] { vt_binary_op(VT_BINARY_OP_IN, I(1), vt_const_none); }),
              "TypeError: 'NoneType' object isn't iterable");
}

TEST_F(RuntimeTest, ExceptionMatch) {
    // KeyError derives from LookupError, so the instance matches a base class as well as its own
    // type.
    vt_obj_t exc = vt_obj_new_exception(&vt_type_KeyError);
    vt_obj_t lookup = VT_OBJ_FROM_PTR(&vt_type_LookupError);
    vt_obj_t value_error = VT_OBJ_FROM_PTR(&vt_type_ValueError);
    EXPECT_EQ(vt_binary_op(VT_BINARY_OP_EXCEPTION_MATCH, exc, lookup), vt_const_true);
    EXPECT_EQ(vt_binary_op(VT_BINARY_OP_EXCEPTION_MATCH, exc, value_error), vt_const_false);
    // A tuple matches if one of its classes does: ValueError fails here and LookupError then
    // succeeds.
    vt_obj_t pair[2] = {value_error, lookup};
    EXPECT_EQ(vt_binary_op(VT_BINARY_OP_EXCEPTION_MATCH, exc, vt_obj_new_tuple(2, pair)), vt_const_true);
    // The first entry does not match, so an early match cannot hide the integer in second place.
    // The message names the whole tuple as the right operand, not the entry that is at fault.
    vt_obj_t bad[2] = {value_error, I(1)};
    EXPECT_RAISES([&] { vt_binary_op(VT_BINARY_OP_EXCEPTION_MATCH, exc, vt_obj_new_tuple(2, bad)); },
                  vt_type_TypeError, "TypeError: unsupported types for : 'KeyError', 'tuple'");
}

TEST_F(RuntimeTest, SmallIntAndFloatArithmeticAllocateNothing) {
    gc_info_t before, after;
    // Taken before the first float is made, so allocations by vt_obj_new_float count as well as
    // those by the operators.
    gc_info(&before);
    vt_obj_t acc = I(0);
    vt_obj_t f = vt_obj_new_float(1.0f);
    for (int i = 0; i < 2000; ++i) {
        acc = vt_binary_op(VT_BINARY_OP_ADD, acc, I(i));
        // Keeps acc in the small range. It is at most 100002 after this step and at most 102001
        // after the next addition, far below the point of promotion, which would allocate.
        acc = vt_binary_op(VT_BINARY_OP_MODULO, acc, I(100003));
        f = vt_binary_op(VT_BINARY_OP_MULTIPLY, f, vt_obj_new_float(1.0001f));
        f = vt_binary_op(VT_BINARY_OP_ADD, f, I(1));
        (void)vt_binary_op(VT_BINARY_OP_LESS, f, acc);
        (void)vt_unary_op(VT_UNARY_OP_HASH, f);
    }
    gc_info(&after);
    // Equal use before and after 2000 rounds means that neither operands nor results were left on
    // the heap.
    EXPECT_EQ(before.used, after.used);
    EXPECT_TRUE(vt_obj_is_small_int(acc));
}

TEST_F(RuntimeTest, CallsWithStarArgumentsGrowTheArray) {
    // f(1, *counter(100), 2, k=3, **{'x': 4})
    vt_obj_t kwdict = vt_obj_new_dict(1);
    vt_obj_dict_store(kwdict, VT_OBJ_NEW_QSTR(VT_QSTR_x), I(4));
    // The layout is the callable, the positional arguments, the keyword pairs, then a bitmap of
    // starred positions. Bit i of the bitmap marks positional i, counted from 0, so 0b010 stars
    // the counter. A pair whose key is VT_OBJ_NULL carries a double-star dictionary as its value.
    vt_obj_t args[] = {
        VT_OBJ_FROM_PTR(&record_kw_obj), I(1), new_counter(100), I(2),
        VT_OBJ_NEW_QSTR(VT_QSTR_k), I(3), VT_OBJ_NULL, kwdict,
        I(0b010),  // the second positional is starred
    };
    // Unpacking may need temporary space on the pystack, and the level must be back where it was
    // once the call returns.
    size_t pystack_before = vt_pystack_usage();
    // The low byte holds the positional count and the next byte the number of keyword pairs: 3 |
    // (2 << 8) is three positionals and two pairs. The starred counter is one of the three,
    // however many values it yields.
    vt_call_method_n_kw_var(false, 3 | (2 << 8), args);
    EXPECT_EQ(vt_pystack_usage(), pystack_before);
    // One value before the star, 100 from the counter and one after it. The counter gives no
    // length, so the argument array has to grow while it is being filled.
    ASSERT_EQ(seen_pos.size(), 102u);
    EXPECT_EQ(seen_pos[0], I(1));
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(seen_pos[1 + i], I(i));
    }
    EXPECT_EQ(seen_pos[101], I(2));
    ASSERT_EQ(seen_kw.size(), 2u);
    EXPECT_EQ(seen_kw[0].first, VT_OBJ_NEW_QSTR(VT_QSTR_k));
    EXPECT_EQ(seen_kw[1].first, VT_OBJ_NEW_QSTR(VT_QSTR_x));
    EXPECT_EQ(seen_kw[1].second, I(4));

    // With self, and a double-star dictionary whose key is not a string.
    vt_obj_t bad = vt_obj_new_dict(1);
    vt_obj_dict_store(bad, I(1), I(2));
    // With self present, it sits between the callable and the arguments and is left out of the
    // counts. Here that leaves no positionals and one pair, the double-star dictionary.
    vt_obj_t args2[] = {VT_OBJ_FROM_PTR(&record_kw_obj), I(9), VT_OBJ_NULL, bad, I(0)};
    vt_obj_t exc = vt_test_catch([&] { vt_call_method_n_kw_var(true, 0 | (1 << 8), args2); });
    // Stops the test here if nothing was raised, because the next line looks up the type of exc.
    ASSERT_NE(exc, VT_OBJ_NULL);
    EXPECT_EQ(vt_obj_get_type(exc), &vt_type_TypeError);
    // One positional is counted, the 8. The recorder still sees two values, because self is passed
    // on as the first argument.
    vt_obj_t args3[] = {VT_OBJ_FROM_PTR(&record_kw_obj), I(9), I(8), I(0)};
    vt_call_method_n_kw_var(true, 1, args3);
    EXPECT_EQ(seen_pos, (std::vector<vt_obj_t>{I(9), I(8)}));
}

TEST_F(RuntimeTest, CallErrorsAndBuiltinCounts) {
    EXPECT_EQ(exc_text_of([] { vt_call_function_0(I(3)); }), "TypeError: 'int' object isn't callable");
    vt_obj_t twice = VT_OBJ_FROM_PTR(&gadget_twice_obj);
    EXPECT_EQ(exc_text_of([&] { vt_call_function_1(twice, I(1)); }),
              "TypeError: function takes 2 positional arguments but 1 were given");
    vt_obj_t kw[2] = {VT_OBJ_NEW_QSTR(VT_QSTR_x), I(1)};
    // The call has too few positional arguments as well, so this message also shows that keywords
    // are rejected before the count is checked.
    EXPECT_EQ(exc_text_of([&] { vt_call_function_n_kw(twice, 0, 1, kw); }),
              "TypeError: function doesn't take keyword arguments");
    EXPECT_TRUE(vt_obj_is_callable(twice));
    EXPECT_FALSE(vt_obj_is_callable(I(1)));
}

TEST_F(RuntimeTest, AttributesAndMemberConversion) {
    vt_obj_t g = new_of(&gadget_type);
    // Method through an instance: bound.
    vt_obj_t dest[3];
    // Fills dest with the function and its self as a pair ready to be called. vt_load_attr below
    // has only one value to return, so it wraps the two in a bound method object instead.
    vt_load_method(g, VT_QSTR_twice, dest);
    EXPECT_EQ(dest[0], VT_OBJ_FROM_PTR(&gadget_twice_obj));
    EXPECT_EQ(dest[1], g);
    vt_obj_t bound = vt_load_attr(g, VT_QSTR_twice);
    EXPECT_EQ(vt_obj_get_type(bound), &vt_type_bound_meth);
    EXPECT_EQ(vt_call_function_1(bound, I(21)), I(42));
    // Through the type: a checked function.
    vt_obj_t checked = vt_load_attr(VT_OBJ_FROM_PTR(&gadget_type), VT_QSTR_twice);
    // gadget_twice does not look at its self argument, so a native function fetched from its type
    // comes wrapped in an object that checks the first argument before the call.
    EXPECT_EQ(vt_obj_get_type(checked), &vt_type_checked_fun);
    EXPECT_EQ(vt_call_function_2(checked, g, I(5)), I(10));
    EXPECT_RAISES([&] { vt_call_function_2(checked, I(1), I(5)); }, vt_type_TypeError,
                  "TypeError: self must be of type gadget, not int");
    // The built-in types get the same wrapper, so list.append called with an integer as self
    // raises instead of treating the integer as a list.
    vt_obj_t append = vt_load_attr(VT_OBJ_FROM_PTR(&vt_type_list), VT_QSTR_append);
    EXPECT_RAISES([&] { vt_call_function_2(append, I(1), I(2)); }, vt_type_TypeError,
                  "TypeError: self must be of type list, not int");
    // Properties and classmethods.
    EXPECT_EQ(vt_load_attr(g, VT_QSTR_answer), I(42));
    // The class is bound in both lookups, so kind needs no argument and reports gadget_type from
    // an instance and from the type.
    EXPECT_EQ(vt_call_function_0(vt_load_attr(g, VT_QSTR_kind)), VT_OBJ_FROM_PTR(&gadget_type));
    EXPECT_EQ(vt_call_function_0(vt_load_attr(VT_OBJ_FROM_PTR(&gadget_type), VT_QSTR_kind)),
              VT_OBJ_FROM_PTR(&gadget_type));
    EXPECT_EQ(vt_load_attr(g, VT_QSTR___class__), VT_OBJ_FROM_PTR(&gadget_type));
    // Without the accessors flag a property is missing.
    vt_obj_t pg = new_of(&plain_gadget_type);
    EXPECT_RAISES([&] { vt_load_attr(pg, VT_QSTR_answer); }, vt_type_AttributeError,
                  "AttributeError: 'plain_gadget' object has no attribute 'answer'");
    EXPECT_RAISES([&] { vt_load_attr(g, VT_QSTR_missing); }, vt_type_AttributeError,
                  "AttributeError: 'gadget' object has no attribute 'missing'");
    EXPECT_RAISES([] { vt_load_attr(VT_OBJ_FROM_PTR(&gadget_type), VT_QSTR_missing); }, vt_type_AttributeError,
                  "AttributeError: type object 'gadget' has no attribute 'missing'");
    // The property exists but has None as its setter, and that is reported differently from a
    // missing attribute.
    EXPECT_RAISES([&] { vt_store_attr(g, VT_QSTR_answer, I(1)); }, vt_type_AttributeError,
                  "AttributeError: can't set attribute 'answer'");
    // A property with a setter and a deleter on a type without an attr slot.
    vt_store_attr(g, VT_QSTR_level, I(7));
    EXPECT_EQ(vt_load_attr(g, VT_QSTR_level), I(7));
    // Storing VT_OBJ_NULL means delete. It runs the property's deleter, which puts None back.
    vt_store_attr(g, VT_QSTR_level, VT_OBJ_NULL);
    EXPECT_EQ(vt_load_attr(g, VT_QSTR_level), vt_const_none);
    // Own iterators answer __next__ with the built-in next.
    vt_obj_t c = new_counter(2);
    // The counter type defines no __next__ entry, yet the lookup succeeds and the call without
    // arguments yields the first value, 0.
    vt_load_method(c, VT_QSTR___next__, dest);
    EXPECT_EQ(vt_call_method_n_kw(0, 0, dest), I(0));
}

TEST_F(RuntimeTest, ProtectedLoadSwallowsOnlyAttributeError) {
    vt_obj_t g = new_of(&gadget_type);
    // Both entries start out non-null, so finding VT_OBJ_NULL in dest[0] proves that the lookup
    // wrote it.
    vt_obj_t dest[2] = {I(1), I(1)};
    vt_load_method_protected(g, VT_QSTR_missing, dest, false);
    EXPECT_EQ(dest[0], VT_OBJ_NULL);
    // The property's own ValueError is not an AttributeError: it propagates.
    EXPECT_RAISES([&] { vt_load_method_protected(g, VT_QSTR_broken, dest, false); }, vt_type_ValueError,
                  "ValueError: broken getter");
    // With the last argument true, other exceptions are swallowed as well, and the failing getter
    // looks like a missing attribute.
    vt_load_method_protected(g, VT_QSTR_broken, dest, true);
    EXPECT_EQ(dest[0], VT_OBJ_NULL);
}

TEST_F(RuntimeTest, NamesAndInitialState) {
    EXPECT_EQ(vt_globals_get(), &VT_STATE_VM(dict_main));
    // Outside a function the local and global names are one dictionary, so the name stored as a
    // global below can be loaded and deleted through the general name functions.
    EXPECT_EQ(vt_locals_get(), vt_globals_get());
    EXPECT_EQ(vt_load_name(VT_QSTR___name__), VT_OBJ_NEW_QSTR(VT_QSTR___main__));
    EXPECT_EQ(vt_test_print(VT_STATE_VM(sys_mutable)[VT_SYS_MUTABLE_PATH], PRINT_REPR), "['']");
    EXPECT_EQ(VT_STATE_VM(vt_sys_argv_obj).len, 0u);
    vt_store_global(VT_QSTR_x, I(5));
    EXPECT_EQ(vt_load_name(VT_QSTR_x), I(5));
    vt_delete_name(VT_QSTR_x);
    EXPECT_RAISES([] { vt_load_global(VT_QSTR_x); }, vt_type_NameError, "NameError: name 'x' isn't defined");
    // Deleting an absent name raises KeyError, whereas loading it raises NameError.
    EXPECT_RAISES([] { vt_delete_global(VT_QSTR_x); }, vt_type_KeyError, "KeyError: x");
}

TEST_F(RuntimeTest, IterationProtocol) {
    vt_obj_iter_buf_t buf;
    vt_obj_t c = new_counter(2);
    EXPECT_EQ(vt_getiter(c, &buf), c);  // its own iterator
    // This and the next call advance the same counter. They differ only in how the end may be
    // reported: vt_iternext gives VT_OBJ_NULL, while vt_iternext_allow_raise may let StopIteration
    // through.
    EXPECT_EQ(vt_iternext(c), I(0));
    EXPECT_EQ(vt_iternext_allow_raise(c), I(1));
    EXPECT_EQ(vt_iternext(c), VT_OBJ_NULL);
    EXPECT_RAISES([] { vt_getiter(vt_const_none, nullptr); }, vt_type_TypeError,
                  "TypeError: 'NoneType' object isn't iterable");
    EXPECT_RAISES([] { vt_iternext(I(1)); }, vt_type_TypeError, "TypeError: 'int' object isn't an iterator");

    // Resuming a plain iterator: yields, then returns normally with None.
    vt_obj_t c2 = new_counter(1), ret;
    // The arguments are the object, the value to send, the exception to throw or VT_OBJ_NULL, and
    // the place for the result. The return value tells whether ret holds a yielded value, a final
    // value or an exception.
    EXPECT_EQ(vt_resume(c2, vt_const_none, VT_OBJ_NULL, &ret), VT_VM_RETURN_YIELD);
    EXPECT_EQ(ret, I(0));
    EXPECT_EQ(vt_resume(c2, vt_const_none, VT_OBJ_NULL, &ret), VT_VM_RETURN_NORMAL);
    EXPECT_EQ(ret, vt_const_none);
    // A thrown exception without a throw method becomes the result.
    vt_obj_t exc = vt_obj_new_exception(&vt_type_ValueError);
    EXPECT_EQ(vt_resume(c2, vt_const_none, exc, &ret), VT_VM_RETURN_EXCEPTION);
    EXPECT_EQ(ret, exc);
    // StopIteration thrown in must not come out unchanged, since a caller would take it for a
    // normal end. It is replaced by a RuntimeError, so ret is a new exception and its text is
    // checked.
    EXPECT_EQ(vt_resume(c2, vt_const_none, VT_OBJ_FROM_PTR(&vt_type_StopIteration), &ret),
              VT_VM_RETURN_EXCEPTION);
    EXPECT_EQ(vt_test_exception_text(ret), "RuntimeError: generator raised StopIteration");
}

TEST_F(RuntimeTest, UnpackingAndItsMessages) {
    vt_obj_t three[3] = {I(1), I(2), I(3)};
    vt_obj_t list3 = vt_obj_new_list(3, three);
    vt_obj_t items[8];
    // Values are written last first: [1, 2, 3] leaves 3 in items[0] and 1 in items[2].
    vt_unpack_sequence(list3, 3, items);
    EXPECT_EQ(items[0], I(3));
    EXPECT_EQ(items[2], I(1));
    EXPECT_RAISES([&] { vt_unpack_sequence(list3, 2, items); }, vt_type_ValueError,
                  "ValueError: too many values to unpack (expected 2)");
    EXPECT_RAISES([&] { vt_unpack_sequence(vt_obj_new_tuple(3, three), 4, items); }, vt_type_ValueError,
                  "ValueError: need more than 3 values to unpack");
    // An iterator has no length to check beforehand, so an excess shows only when a value arrives
    // after the expected two. The message is the same as for a list.
    EXPECT_RAISES([&] { vt_unpack_sequence(new_counter(3), 2, items); }, vt_type_ValueError,
                  "ValueError: too many values to unpack (expected 2)");
    EXPECT_RAISES([&] { vt_unpack_sequence(new_counter(1), 2, items); }, vt_type_ValueError,
                  "ValueError: need more than 1 values to unpack");
    vt_unpack_sequence(new_counter(2), 2, items);
    EXPECT_EQ(items[0], I(1));
    EXPECT_EQ(items[1], I(0));

    // a, *b, c = [1, 2, 3]  and from an iterator of five.
    vt_unpack_ex(list3, 1 | (1 << 8), items);
    EXPECT_EQ(items[0], I(3));
    EXPECT_EQ(vt_test_print(items[1], PRINT_REPR), "[2]");
    EXPECT_EQ(items[2], I(1));
    // Two targets before the star and one after it. From 0 to 4 they take 0, 1 and 4, which leaves
    // [2, 3] for the star, and four entries are written in total.
    vt_unpack_ex(new_counter(5), 2 | (1 << 8), items);
    EXPECT_EQ(items[0], I(4));
    EXPECT_EQ(vt_test_print(items[1], PRINT_REPR), "[2, 3]");
    EXPECT_EQ(items[2], I(1));
    EXPECT_EQ(items[3], I(0));
    // Only the first element of three is used. The two plain targets need two values between them,
    // so one is too few before the star gets anything.
    vt_obj_t one = vt_obj_new_list(1, three);
    EXPECT_RAISES([&] { vt_unpack_ex(one, 1 | (1 << 8), items); }, vt_type_ValueError,
                  "ValueError: need more than 1 values to unpack");
    EXPECT_RAISES([&] { vt_unpack_ex(new_counter(1), 1 | (1 << 8), items); }, vt_type_ValueError,
                  "ValueError: need more than 1 values to unpack");
}

TEST_F(RuntimeTest, FloatAndComplexConstruction) {
    vt_obj_t float_type = VT_OBJ_FROM_PTR(&vt_type_float);
    vt_obj_t nan = vt_call_function_1(float_type, vt_obj_new_str("nan", 3));
    // NaN is unequal to itself as a float, but this compares object words, so parsing must produce
    // the same word as vt_obj_new_float(NAN).
    EXPECT_EQ(nan, vt_obj_new_float(NAN));
    // The spaces around the text and the letter case of the name are ignored.
    EXPECT_EQ(vt_call_function_1(float_type, vt_obj_new_str(" -Inf ", 6)), vt_obj_new_float(-INFINITY));
    EXPECT_EQ(vt_call_function_1(float_type, vt_obj_new_str("-1.5e1 ", 7)), vt_obj_new_float(-15.0f));
    EXPECT_EQ(vt_call_function_1(float_type, I(3)), vt_obj_new_float(3.0f));
    EXPECT_EQ(vt_call_function_0(float_type), vt_obj_new_float(0.0f));
    EXPECT_RAISES([&] { vt_call_function_1(float_type, vt_obj_new_str("1.5x", 4)); }, vt_type_ValueError,
                  "ValueError: invalid syntax for number");
    vt_obj_t c = vt_call_function_2(VT_OBJ_FROM_PTR(&vt_type_complex), I(1), vt_obj_new_complex(0, 1));
    EXPECT_EQ(vt_test_print(c), "0j");  // 1 + 1j * 1j
    EXPECT_EQ(vt_call_function_1(VT_OBJ_FROM_PTR(&vt_type_bool), I(0)), vt_const_false);
    EXPECT_EQ(vt_call_function_0(VT_OBJ_FROM_PTR(&vt_type_bool)), vt_const_false);
    // With one argument, type returns the type of its argument; two arguments fit neither accepted
    // form.
    EXPECT_EQ(vt_call_function_1(VT_OBJ_FROM_PTR(&vt_type_type), I(0)), VT_OBJ_FROM_PTR(&vt_type_int));
    EXPECT_RAISES([] { vt_call_function_2(VT_OBJ_FROM_PTR(&vt_type_type), I(0), I(0)); }, vt_type_TypeError,
                  "TypeError: type takes 1 or 3 arguments");
    vt_obj_t o = vt_call_function_0(VT_OBJ_FROM_PTR(&vt_type_object));
    EXPECT_EQ(vt_obj_get_type(o), &vt_type_object);
    // Fetched from the type, __init__ is not bound to an instance, so o is passed separately as
    // self, with no further arguments.
    EXPECT_EQ(vt_call_method_self_n_kw(vt_load_attr(VT_OBJ_FROM_PTR(&vt_type_object), VT_QSTR___init__), o, 0, 0,
                                       nullptr),
              vt_const_none);
    EXPECT_RAISES([] { vt_call_function_1(vt_load_attr(VT_OBJ_FROM_PTR(&vt_type_object), VT_QSTR___new__),
                                          VT_OBJ_FROM_PTR(&vt_type_int)); },
                  vt_type_TypeError, "TypeError: __new__ arg must be a user-type");
}

TEST_F(RuntimeTest, PendingExceptionIsTakenOnce) {
    // The pending slot is given a preallocated exception from the VM state, which is why the tests
    // can compare it by identity.
    vt_sched_keyboard_interrupt();
    vt_obj_t kbd = VT_OBJ_FROM_PTR(&VT_STATE_VM(vt_kbd_exception));
    EXPECT_EQ(VT_STATE_THREAD(vt_pending_exception), kbd);
    // The slot is emptied as the exception is raised. Otherwise the second vt_handle_pending call
    // below would raise the same interrupt again.
    EXPECT_EQ(vt_test_catch([] { vt_handle_pending(true); }), kbd);
    EXPECT_EQ(VT_STATE_THREAD(vt_pending_exception), VT_OBJ_NULL);
    EXPECT_EQ(vt_test_catch([] { vt_handle_pending(true); }), VT_OBJ_NULL);
    // Without raising, the pending exception is dropped.
    vt_sched_keyboard_interrupt();
    vt_handle_pending(false);
    EXPECT_EQ(VT_STATE_THREAD(vt_pending_exception), VT_OBJ_NULL);
}

TEST_F(RuntimeTest, IterationThroughMethods) {
    // A bare header is enough, since the methods of this type keep no state in the object.
    vt_obj_t o = VT_OBJ_FROM_PTR(vt_obj_malloc(vt_obj_base_t, &indexed_type));
    // No iter slot: an index iterator over __getitem__ that stops at IndexError.
    vt_obj_iter_buf_t buf;
    // The iterator is built inside buf and not on the heap, so it can be used only while buf is in
    // scope.
    vt_obj_t it = vt_getiter(o, &buf);
    EXPECT_EQ(it, VT_OBJ_FROM_PTR(&buf));
    std::vector<vt_obj_t> seen;
    for (vt_obj_t x; (x = vt_iternext(it)) != VT_OBJ_NULL;) {
        seen.push_back(x);
    }
    EXPECT_EQ(seen, (std::vector<vt_obj_t>{I(100), I(101), I(102)}));
    EXPECT_NE(vt_getiter(o, nullptr), VT_OBJ_NULL);  // on the heap without a buffer
    // __next__ raising StopIteration: the end, with its value kept.
    EXPECT_EQ(vt_iternext(o), VT_OBJ_NULL);
    // The value 5 cannot be returned along with VT_OBJ_NULL, so it is left in the thread state for
    // the caller to pick up.
    EXPECT_EQ(VT_STATE_THREAD(stop_iteration_arg), I(5));
    // This variant lets the exception from the method through. indexed_next keeps no state, so it
    // raises again with the same value.
    EXPECT_RAISES([&] { vt_iternext_allow_raise(o); }, vt_type_StopIteration, "StopIteration: 5");
}
