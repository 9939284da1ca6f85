// The object word, type lookup and the conversions of py/obj.cpp that take objects of every type.
#include <cmath>
#include <cstring>

#include "py/runtime.h"
#include "tests/unit/test_env.h"

namespace {

// A container whose length and items the test controls: unary_op answers only
// LEN, subscr loads index * 10.
struct sized_t {
    // The base comes first, so a pointer to the struct is also a pointer to the part that holds
    // the object's type.
    vt_obj_base_t base;
    vt_int_t len;
};

vt_obj_t sized_unary_op(vt_unary_op_t op, vt_obj_t self_in) {
    if (op == VT_UNARY_OP_LEN) {
        return VT_OBJ_NEW_SMALL_INT(VT_OBJ_TO_PTR<sized_t>(self_in)->len);
    }
    // VT_OBJ_NULL says that the operator is not handled. The truth of a sized object must
    // therefore come from its length, which is why TruthRules expects new_sized(0) to be false and
    // new_sized(2) to be true.
    return VT_OBJ_NULL;
}

vt_obj_t sized_subscr(vt_obj_t self_in, vt_obj_t index, vt_obj_t value) {
    // VT_OBJ_SENTINEL asks for a load. A store passes the new value and a delete passes
    // VT_OBJ_NULL; both are refused here, and vt_obj_subscr turns the null result into its
    // TypeError.
    if (value != VT_OBJ_SENTINEL) {
        return VT_OBJ_NULL;
    }
    // The index is unpacked without a type or range check, so tests must pass a small int. Index 2
    // gives 20 whatever the length is.
    vt_int_t i = VT_OBJ_SMALL_INT_VALUE(index);
    // Reading item 1 shrinks the container to two items.
    if (i == 1) {
        // The length changes during the load itself, so an iterator meets the new length on its
        // very next step.
        VT_OBJ_TO_PTR<sized_t>(self_in)->len = 2;
    }
    return VT_OBJ_NEW_SMALL_INT(i * 10);
}

VT_DEFINE_CONST_OBJ_TYPE(sized_type, VT_QSTR_sized, VT_TYPE_FLAG_NONE,
    unary_op, sized_unary_op,
    subscr, sized_subscr);

// With no slots at all, this type shows what the generic functions do when an object offers
// neither length, items nor printing.
VT_DEFINE_CONST_OBJ_TYPE(plain_type, VT_QSTR_plain, VT_TYPE_FLAG_NONE);

vt_obj_t new_sized(vt_int_t len) {
    sized_t *o = vt_obj_malloc(sized_t, &sized_type);
    o->len = len;
    return VT_OBJ_FROM_PTR(o);
}

vt_obj_t new_plain() { return VT_OBJ_FROM_PTR(vt_obj_malloc(vt_obj_base_t, &plain_type)); }

vt_obj_t I(vt_int_t v) { return VT_OBJ_NEW_SMALL_INT(v); }
// Comparing bits rather than floats tells 0.0f from -0.0f, which compare equal as floats, and
// shows changes in the lowest mantissa bits.
uint32_t bits_of(float f) { return __builtin_bit_cast(uint32_t, f); }
float float_of(uint32_t b) { return __builtin_bit_cast(float, b); }

class ObjTest : public VtTest {};

}  // namespace

// A float object keeps its value in the word itself and gives up the two low mantissa bits.
// Reading fills them with a copy of bits 2-3, so a value survives unchanged exactly when those two
// pairs of bits already agree, as in 1.0f (0x3F800000).
TEST(FloatWord, RoundTripsCopyTheTwoLowBits) {
    for (float f : {1.0f, 0.5f, 0.0f, -0.0f, INFINITY, -INFINITY, 3.0e38f, -1.5e-38f}) {
        // These two values do not survive. 3.0e38f is 0x7F61B1E6: its last digit 6 is 0110, the
        // low pair becomes 01, and 0101 gives a last digit of 5.
        if (f == 3.0e38f || f == -1.5e-38f) {
            // Low bits 10 become a copy of bits 2-3 (01).
            EXPECT_EQ(bits_of(vt_obj_float_get(vt_obj_new_float(f))), (bits_of(f) & ~3u) | ((bits_of(f) >> 2) & 3u));
            continue;
        }
        EXPECT_EQ(bits_of(vt_obj_float_get(vt_obj_new_float(f))), bits_of(f)) << f;
    }
    // Low bits 01 are replaced by a copy of bits 2-3 (11).
    EXPECT_EQ(bits_of(vt_obj_float_get(vt_obj_new_float(float_of(0x3F80000D)))), 0x3F80000Fu);
    // The last digit 2 is 0010. Bits 2-3 are 00, so the low pair 10 is read back as 00.
    EXPECT_EQ(bits_of(vt_obj_float_get(vt_obj_new_float(float_of(0x3F800012)))), 0x3F800010u);
    // The fixed words in this test fit one rule: set the low two bits to 10, then add 0x80800000
    // modulo 2^32. Zero gives 0x80800002, and the NaN 0x7FC00000 wraps round to 0x00400002.
    EXPECT_EQ(vt_obj_new_float(0.0f), 0x80800002u);
    // Every NaN is the one word; it is never taken for a qstr or a constant.
    EXPECT_EQ(vt_obj_new_float(NAN), 0x00400002u);
    EXPECT_EQ(vt_obj_new_float(-NAN), 0x00400002u);
    // This NaN has another payload than NAN; it must still end up as the same word, or comparing
    // words would tell NaNs apart.
    EXPECT_EQ(vt_obj_new_float(float_of(0x7F800001)), 0x00400002u);
    EXPECT_TRUE(vt_obj_is_float(vt_obj_new_float(NAN)));
    EXPECT_TRUE(std::isnan(vt_obj_float_get(vt_obj_new_float(NAN))));
    // Infinity is the edge case of the wrap: 0x7F800000 + 0x80800000 is 0 modulo 2^32, which puts
    // its word among the smallest ones, near the constants.
    for (float f : {INFINITY, -INFINITY, 1.0f, -0.0f}) {
        vt_obj_t w = vt_obj_new_float(f);
        EXPECT_TRUE(vt_obj_is_float(w) && !vt_obj_is_qstr(w) && !vt_obj_is_immediate_obj(w)) << f;
    }
}

// None of these words points to an object with a base to read, so the type has to be worked out
// from the word's own bits.
TEST_F(ObjTest, TypeOfEveryWordClass) {
    struct {
        vt_obj_t word;
        const vt_obj_type_t *type;
    } cases[] = {
        {VT_OBJ_NEW_SMALL_INT(-7), &vt_type_int},     {VT_OBJ_NEW_QSTR(VT_QSTR_append), &vt_type_str},
        {VT_OBJ_NEW_QSTR(1), &vt_type_str},            {vt_const_none, &vt_type_NoneType},
        {vt_const_false, &vt_type_bool},               {vt_const_true, &vt_type_bool},
        {vt_obj_new_float(2.5f), &vt_type_float},      {vt_obj_new_float(NAN), &vt_type_float},
        {vt_obj_new_float(INFINITY), &vt_type_float},  {vt_const_ellipsis, &vt_type_singleton},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(vt_obj_get_type(c.word), c.type) << std::hex << c.word;
    }
    EXPECT_STREQ(vt_obj_get_type_str(vt_const_none), "NoneType");
}

TEST_F(ObjTest, FloatFlagsAndNaNEquality) {
    // The whole flag value is compared, so a flag added to or dropped from one of these types
    // fails here even if no behaviour test notices.
    EXPECT_EQ(vt_type_float.flags, 0x080C);
    EXPECT_EQ(vt_type_bool.flags, 0x0808);
    EXPECT_EQ(vt_type_complex.flags, 0x000C);
    EXPECT_EQ(vt_type_fun_builtin_var.flags, 0x0060);
    vt_obj_t nan = vt_obj_new_float(NAN);
    // A NaN that arises from arithmetic must be the same word as one made from NAN, so the result
    // is compared as a word.
    vt_obj_t inf_minus_inf = vt_binary_op(VT_BINARY_OP_SUBTRACT, vt_obj_new_float(INFINITY), vt_obj_new_float(INFINITY));
    EXPECT_EQ(inf_minus_inf, nan);
    // Equality may not take a shortcut on identical words, because NaN differs from itself. The IS
    // operator does compare words, so it gives True for the same pair.
    EXPECT_FALSE(vt_obj_equal(nan, nan));
    EXPECT_EQ(vt_binary_op(VT_BINARY_OP_NOT_EQUAL, nan, nan), vt_const_true);
    EXPECT_EQ(vt_binary_op(VT_BINARY_OP_IS, nan, nan), vt_const_true);
}

TEST_F(ObjTest, EqualityRules) {
    vt_obj_t b_a = vt_obj_new_bytes(reinterpret_cast<const byte *>("a"), 1);
    // Two calls build the same 32 characters. They must compare equal by content, whether or not
    // the calls return the same word.
    vt_obj_t s_long = vt_obj_new_str("a fairly long text, not interned", 32);
    vt_obj_t s_long2 = vt_obj_new_str("a fairly long text, not interned", 32);
    struct {
        // Rows with two different types appear in both orders for int with float, int with bool
        // and str with bytes, since the left operand's type may decide which code runs.
        vt_obj_t a, b;
        bool equal;
    } cases[] = {
        {VT_OBJ_NEW_SMALL_INT(1), vt_obj_new_float(1.0f), true},
        {vt_obj_new_float(1.0f), VT_OBJ_NEW_SMALL_INT(1), true},
        {VT_OBJ_NEW_SMALL_INT(2), vt_obj_new_float(2.5f), false},
        {vt_const_true, VT_OBJ_NEW_SMALL_INT(1), true},
        {VT_OBJ_NEW_SMALL_INT(0), vt_const_false, true},
        {vt_const_true, vt_obj_new_float(1.0f), true},
        {VT_OBJ_NEW_QSTR(VT_QSTR_a), b_a, false},
        {b_a, VT_OBJ_NEW_QSTR(VT_QSTR_a), false},
        {s_long, s_long2, true},
        {VT_OBJ_NEW_QSTR(VT_QSTR_a), VT_OBJ_NEW_QSTR(VT_QSTR_append), false},
        {vt_const_none, vt_const_none, true},
        {vt_const_none, VT_OBJ_NEW_SMALL_INT(0), false},
        {VT_OBJ_NEW_SMALL_INT(3), VT_OBJ_NEW_SMALL_INT(4), false},
        {vt_obj_new_complex(1, 0), VT_OBJ_NEW_SMALL_INT(1), true},
    };
    int i = 0;
    for (const auto &c : cases) {
        EXPECT_EQ(vt_obj_equal(c.a, c.b), c.equal) << "case " << i;
        // The same row is run through the not-equal operator, which must give the exact opposite.
        // NaN is tested in FloatFlagsAndNaNEquality instead.
        EXPECT_EQ(vt_obj_equal_not_equal(VT_BINARY_OP_NOT_EQUAL, c.a, c.b), vt_obj_new_bool(!c.equal)) << "case " << i;
        ++i;
    }
}

// Numbers are false when zero, with -0.0 included, and a complex is true if either part is
// nonzero. An object without a unary_op slot, such as new_plain(), counts as true.
TEST_F(ObjTest, TruthRules) {
    struct {
        vt_obj_t o;
        bool truth;
    } cases[] = {
        {vt_const_none, false},          {vt_const_false, false},         {vt_const_true, true},
        {VT_OBJ_NEW_SMALL_INT(0), false}, {VT_OBJ_NEW_SMALL_INT(-3), true}, {vt_obj_new_float(0.0f), false},
        {vt_obj_new_float(-0.0f), false}, {vt_obj_new_float(0.25f), true},  {VT_OBJ_NEW_QSTR(VT_QSTR_), false},
        {VT_OBJ_NEW_QSTR(VT_QSTR_a), true}, {new_plain(), true},           {new_sized(0), false},
        {new_sized(2), true},            {vt_obj_new_complex(0, 0), false}, {vt_obj_new_complex(0, 1), true},
    };
    int i = 0;
    for (const auto &c : cases) {
        EXPECT_EQ(vt_obj_is_true(c.o), c.truth) << "case " << i++;
    }
}

TEST_F(ObjTest, PrintingKindsAndChecks) {
    EXPECT_EQ(vt_test_print(vt_const_none), "None");
    // The print kind changes the spelling of constants: JSON needs null, true and false where str
    // and repr give None, True and False.
    EXPECT_EQ(vt_test_print(vt_const_none, PRINT_JSON), "null");
    EXPECT_EQ(vt_test_print(vt_const_true, PRINT_REPR), "True");
    EXPECT_EQ(vt_test_print(vt_const_false, PRINT_JSON), "false");
    EXPECT_EQ(vt_test_print(vt_const_ellipsis), "Ellipsis");
    EXPECT_EQ(vt_test_print(vt_const_notimplemented), "NotImplemented");
    EXPECT_EQ(vt_test_print(vt_obj_new_float(1.0f)), "1.0");
    // 0.1f is 0x3DCCCCCD and comes back from its word as 0x3DCCCCCF. Printing must round to few
    // enough digits that this still shows as 0.1.
    EXPECT_EQ(vt_test_print(vt_obj_new_float(0.1f)), "0.1");
    EXPECT_EQ(vt_test_print(vt_obj_new_float(1e16f)), "1e+16");
    EXPECT_EQ(vt_test_print(vt_obj_new_float(-INFINITY)), "-inf");
    EXPECT_EQ(vt_test_print(vt_obj_new_complex(1, 2)), "(1+2j)");
    // A zero real part is left out together with the parentheses, unlike in the line before.
    EXPECT_EQ(vt_test_print(vt_obj_new_complex(0, -2)), "-2j");
    EXPECT_EQ(vt_test_print(VT_OBJ_FROM_PTR(&vt_type_int)), "<class 'int'>");
    EXPECT_EQ(vt_test_print(new_plain()), "<plain>");
    EXPECT_RAISES([] { vt_test_print(new_plain(), PRINT_JSON); }, vt_type_TypeError,
                  "TypeError: can't convert plain to json");

    // A pending ctrl-C stops printing without output.
    VT_STATE_THREAD(vt_pending_exception) = VT_OBJ_FROM_PTR(&VT_STATE_VM(vt_kbd_exception));
    EXPECT_EQ(vt_test_print(vt_const_none), "");
    // The pending exception is cleared by hand so that it does not reach code run later. EXPECT_EQ
    // does not leave the function on failure, so this line is reached either way.
    VT_STATE_THREAD(vt_pending_exception) = VT_OBJ_NULL;
}

TEST_F(ObjTest, NumberConversions) {
    vt_int_t i = 0;
    EXPECT_TRUE(vt_obj_get_int_maybe(vt_const_true, &i));
    EXPECT_EQ(i, 1);
    // A float is refused even when its value is whole; the maybe form reports this with false,
    // while vt_obj_get_int raises.
    EXPECT_FALSE(vt_obj_get_int_maybe(vt_obj_new_float(2.0f), &i));
    EXPECT_RAISES([] { vt_obj_get_int(vt_obj_new_float(2.0f)); }, vt_type_TypeError,
                  "TypeError: can't convert float to int");
    EXPECT_EQ(vt_obj_get_float(VT_OBJ_NEW_SMALL_INT(-3)), -3.0f);
    EXPECT_EQ(vt_obj_get_float(vt_const_true), 1.0f);
    EXPECT_RAISES([] { vt_obj_get_float(vt_const_none); }, vt_type_TypeError,
                  "TypeError: can't convert NoneType to float");
    vt_float_t re, im;
    vt_obj_get_complex(vt_obj_new_complex(1.5f, -2), &re, &im);
    EXPECT_EQ(re, 1.5f);
    EXPECT_EQ(im, -2.0f);
    // An integer must also write the imaginary part: im still holds -2 from the call before and
    // has to become 0.
    vt_obj_get_complex(VT_OBJ_NEW_SMALL_INT(4), &re, &im);
    EXPECT_EQ(re, 4.0f);
    EXPECT_EQ(im, 0.0f);
    EXPECT_RAISES([&] { vt_obj_get_complex(VT_OBJ_NEW_QSTR(VT_QSTR_a), &re, &im); }, vt_type_TypeError,
                  "TypeError: can't convert str to complex");
}

// The last argument picks the rule. With true, as for slice bounds, the index is clamped to
// 0..length; with false it must name an existing item or IndexError is raised. Negative indices
// first have the length added.
TEST_F(ObjTest, IndexNormalisation) {
    const vt_obj_type_t *t = &sized_type;
    EXPECT_EQ(vt_get_index(t, 5, VT_OBJ_NEW_SMALL_INT(-100), true), 0u);
    EXPECT_EQ(vt_get_index(t, 5, VT_OBJ_NEW_SMALL_INT(100), true), 5u);
    EXPECT_EQ(vt_get_index(t, 5, VT_OBJ_NEW_SMALL_INT(-2), true), 3u);
    EXPECT_EQ(vt_get_index(t, 5, VT_OBJ_NEW_SMALL_INT(-1), false), 4u);
    EXPECT_EQ(vt_get_index(t, 5, vt_const_true, false), 1u);
    EXPECT_RAISES([&] { vt_get_index(t, 5, VT_OBJ_NEW_SMALL_INT(5), false); }, vt_type_IndexError,
                  "IndexError: index out of range");
    // -6 + 5 is -1, still below zero, so -5 is the lowest index accepted for five items.
    EXPECT_RAISES([&] { vt_get_index(t, 5, VT_OBJ_NEW_SMALL_INT(-6), false); }, vt_type_IndexError,
                  "IndexError: index out of range");
    EXPECT_RAISES([&] { vt_get_index(t, 0, VT_OBJ_NEW_SMALL_INT(0), false); }, vt_type_IndexError,
                  "IndexError: index out of range");
    // The type argument supplies the name at the start of this message.
    EXPECT_RAISES([&] { vt_get_index(t, 5, vt_obj_new_float(1.0f), false); }, vt_type_TypeError,
                  "TypeError: sized indices must be integers, not float");
}

TEST_F(ObjTest, LengthSubscriptionAndTheirMessages) {
    EXPECT_EQ(vt_obj_len(new_sized(7)), VT_OBJ_NEW_SMALL_INT(7));
    EXPECT_EQ(vt_obj_len(vt_obj_new_bytes(reinterpret_cast<const byte *>("abc"), 3)), VT_OBJ_NEW_SMALL_INT(3));
    // The maybe form returns VT_OBJ_NULL for an object without a length, where vt_obj_len raises
    // TypeError.
    EXPECT_EQ(vt_obj_len_maybe(new_plain()), VT_OBJ_NULL);
    EXPECT_RAISES([] { vt_obj_len(VT_OBJ_NEW_SMALL_INT(3)); }, vt_type_TypeError,
                  "TypeError: object of type 'int' has no len()");
    vt_obj_t s = new_sized(3);
    EXPECT_EQ(vt_obj_subscr(s, VT_OBJ_NEW_SMALL_INT(2), VT_OBJ_SENTINEL), VT_OBJ_NEW_SMALL_INT(20));
    EXPECT_RAISES([&] { vt_obj_subscr(s, VT_OBJ_NEW_SMALL_INT(0), VT_OBJ_NEW_SMALL_INT(1)); }, vt_type_TypeError,
                  "TypeError: 'sized' object doesn't support item assignment");
    // A null value means deletion. sized_subscr answers store and delete alike, so the wording of
    // the message is chosen by vt_obj_subscr from the value it was given.
    EXPECT_RAISES([&] { vt_obj_subscr(s, VT_OBJ_NEW_SMALL_INT(0), VT_OBJ_NULL); }, vt_type_TypeError,
                  "TypeError: 'sized' object doesn't support item deletion");
    EXPECT_RAISES([] { vt_obj_subscr(vt_const_none, VT_OBJ_NEW_SMALL_INT(0), VT_OBJ_SENTINEL); }, vt_type_TypeError,
                  "TypeError: 'NoneType' object isn't subscriptable");
}

TEST_F(ObjTest, SubscriptIterationEndsEarlyWhenTheContainerShrinks) {
    vt_obj_t s = new_sized(4);
    vt_obj_iter_buf_t buf;
    // The iterator is handed buf as its storage, so buf must stay in scope for as long as the
    // iterator is used.
    vt_obj_t it = vt_obj_generic_subscript_getiter(s, &buf);
    EXPECT_EQ(vt_iternext(it), VT_OBJ_NEW_SMALL_INT(0));
    EXPECT_EQ(vt_iternext(it), VT_OBJ_NEW_SMALL_INT(10));  // shrinks to two items
    // The next index is 2 and the length is now 2, so iteration ends although the container began
    // with four items. This works only if the length is read again on each step.
    EXPECT_EQ(vt_iternext(it), VT_OBJ_NULL);
}

TEST_F(ObjTest, IdentityBuffersAndProtocols) {
    // 11 is 5 * 2 + 1, the number shifted up by one bit with a 1 below it.
    EXPECT_EQ(vt_obj_id(VT_OBJ_NEW_SMALL_INT(5)), VT_OBJ_NEW_SMALL_INT(11));
    EXPECT_EQ(vt_obj_id(vt_const_none), VT_OBJ_NEW_SMALL_INT(0x0E));
    vt_obj_t p = new_plain();
    // Pointers give their address as a non-negative integer.
    vt_obj_t expected_id = vt_obj_new_int_from_uint(static_cast<vt_uint_t>(p));
    // Equality is by value here, because an address may be too large for a small int and then two
    // separate integer objects are compared.
    EXPECT_TRUE(vt_obj_equal(vt_obj_id(p), expected_id));
    // An address in the upper half of the address space would turn negative if it were treated as
    // signed.
    EXPECT_EQ(vt_binary_op(VT_BINARY_OP_LESS, vt_obj_id(p), I(0)), vt_const_false);

    vt_buffer_info_t info;
    EXPECT_FALSE(vt_get_buffer(VT_OBJ_NEW_SMALL_INT(1), &info, VT_BUFFER_READ));
    EXPECT_RAISES([&] { vt_get_buffer_raise(VT_OBJ_NEW_SMALL_INT(1), &info, VT_BUFFER_READ); }, vt_type_TypeError,
                  "TypeError: object with buffer protocol required");

    // The protocol name is arbitrary; plain_type simply declares no protocol. One lookup returns
    // null, the other raises.
    EXPECT_EQ(vt_proto_get(VT_QSTR_sized, p), nullptr);
    EXPECT_RAISES([&] { vt_proto_get_or_throw(VT_QSTR_sized, p); }, vt_type_TypeError,
                  "TypeError: 'plain' object does not support 'sized'");
}

// C++ division truncates toward zero, while these functions round down and give the remainder the
// sign of the divisor. -7 / 2 becomes -4 with remainder 1, since -4 * 2 + 1 = -7. The last row
// uses 1073741823, the largest small int: -1 divided by it gives -1, remainder 1073741822.
TEST(SmallIntDivision, FloorSemantics) {
    struct {
        vt_int_t a, b, q, r;
    } cases[] = {
        {7, 2, 3, 1},   {-7, 2, -4, 1},  {7, -2, -4, -1}, {-7, -2, 3, -1},
        {6, 3, 2, 0},   {-6, 3, -2, 0},  {0, -5, 0, 0},   {-1, 1073741823, -1, 1073741822},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(vt_small_int_floor_divide(c.a, c.b), c.q) << c.a << " // " << c.b;
        EXPECT_EQ(vt_small_int_modulo(c.a, c.b), c.r) << c.a << " % " << c.b;
    }
}
