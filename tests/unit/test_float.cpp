// float in the word: representation, arithmetic and its rules, hashing, parsing,
// and that none of it allocates.
#include <cmath>
#include <string>

#include "py/gc.h"
#include "py/runtime.h"
#include "tests/unit/test_env.h"

namespace {

class FloatTest : public VtTest {};

// Performs no range check in this helper, so the tests build larger integers with the shift
// operator instead, for example 1 << 40 as op(VT_BINARY_OP_LSHIFT, I(1), I(40)).
vt_obj_t I(vt_int_t v) { return VT_OBJ_NEW_SMALL_INT(v); }
vt_obj_t F(vt_float_t f) { return vt_obj_new_float(f); }
vt_obj_t op(vt_binary_op_t o, vt_obj_t a, vt_obj_t b) { return vt_binary_op(o, a, b); }
// Goes through the type object's call path with one positional and no keyword arguments; the
// address of the parameter serves as the one-element argument array.
vt_obj_t make_float(vt_obj_t arg) { return vt_call_function_n_kw(VT_OBJ_FROM_PTR(&vt_type_float), 1, 0, &arg); }
vt_obj_t make_int(vt_obj_t arg) { return vt_call_function_n_kw(VT_OBJ_FROM_PTR(&vt_type_int), 1, 0, &arg); }
vt_obj_t S(const char *s) { return vt_obj_new_str_from_cstr(s); }

// Text must keep the float visibly a float (1.0, not 1), keep the sign of a negative zero, and use
// few digits: 0.1f prints as 0.1, not as its longer exact binary expansion.
TEST_F(FloatTest, Repr) {
    struct {
        vt_float_t f;
        const char *text;
    } cases[] = {
        {1.0f, "1.0"}, {0.5f, "0.5"}, {-0.0f, "-0.0"}, {0.0f, "0.0"}, {100.0f, "100.0"}, {0.1f, "0.1"},
        {INFINITY, "inf"}, {-INFINITY, "-inf"}, {NAN, "nan"}, {1e30f, "1e+30"}, {2.5f, "2.5"},
    };
    for (auto &c : cases) {
        EXPECT_EQ(vt_test_print(F(c.f), PRINT_REPR), c.text);
    }
}

TEST_F(FloatTest, ArithmeticInSinglePrecision) {
    // Exact equality is justified here because 0.5, 0.25 and 0.75 are all sums of powers of two,
    // so no step rounds.
    EXPECT_EQ(vt_obj_float_get(op(VT_BINARY_OP_ADD, F(0.5f), F(0.25f))), 0.75f);
    EXPECT_EQ(vt_obj_float_get(op(VT_BINARY_OP_MULTIPLY, I(3), F(0.5f))), 1.5f);
    EXPECT_EQ(vt_obj_float_get(op(VT_BINARY_OP_TRUE_DIVIDE, I(1), I(4))), 0.25f);
    // True takes part in float arithmetic as 1, giving 1.0 - 1.0.
    EXPECT_EQ(vt_obj_float_get(op(VT_BINARY_OP_SUBTRACT, F(1.0f), vt_const_true)), 0.0f);
    // 16777217 is not a single-precision value: the sum rounds.
    EXPECT_EQ(vt_obj_float_get(op(VT_BINARY_OP_ADD, F(16777216.0f), F(1.0f))), 16777216.0f);
    // NaN compares unequal to itself as a C float, so the object words are compared. This also
    // requires both routes to NaN, a NaN operand and inf - inf, to end in the same word.
    EXPECT_EQ(op(VT_BINARY_OP_ADD, F(NAN), F(1.0f)), VT_OBJ_FLOAT_NAN_WORD);
    EXPECT_EQ(op(VT_BINARY_OP_SUBTRACT, F(INFINITY), F(INFINITY)), VT_OBJ_FLOAT_NAN_WORD);
}

TEST_F(FloatTest, ComparisonsAndEquality) {
    EXPECT_EQ(op(VT_BINARY_OP_LESS, F(1.5f), I(2)), vt_const_true);
    EXPECT_EQ(op(VT_BINARY_OP_MORE, I(2), F(1.5f)), vt_const_true);
    EXPECT_EQ(op(VT_BINARY_OP_EQUAL, I(1), F(1.0f)), vt_const_true);
    EXPECT_EQ(op(VT_BINARY_OP_EQUAL, F(1.0f), I(1)), vt_const_true);
    // One object on both sides separates identity from equality: `is` holds, while equality must
    // not take a shortcut on matching words.
    vt_obj_t nan = F(NAN);
    EXPECT_FALSE(vt_obj_equal(nan, nan));
    EXPECT_EQ(op(VT_BINARY_OP_IS, nan, nan), vt_const_true);
    EXPECT_EQ(op(VT_BINARY_OP_LESS_EQUAL, nan, nan), vt_const_false);
    // 2 to the 40th is 1099511627776; a power of two needs one significant bit, so the
    // single-precision literal below equals it exactly.
    vt_obj_t big = op(VT_BINARY_OP_LSHIFT, I(1), I(40));
    EXPECT_TRUE(vt_obj_equal(F(1099511627776.0f), big));
}

TEST_F(FloatTest, FloorDivisionModuloAndDivmod) {
    struct {
        // Quotients round toward negative infinity and a nonzero remainder takes the divisor's
        // sign, keeping a == div * b + mod. For -7 and 2, -3.5 floors to -4 and -7 - (-4 * 2)
        // leaves 1; C truncation would give -3 and -1.
        vt_float_t a, b, div, mod;
    } cases[] = {
        {7.0f, 2.0f, 3.0f, 1.0f},   {-7.0f, 2.0f, -4.0f, 1.0f}, {7.0f, -2.0f, -4.0f, -1.0f},
        {-7.0f, -2.0f, 3.0f, -1.0f}, {7.5f, 2.0f, 3.0f, 1.5f},   {-0.5f, 1.0f, -1.0f, 0.5f},
    };
    for (auto &c : cases) {
        EXPECT_EQ(vt_obj_float_get(op(VT_BINARY_OP_FLOOR_DIVIDE, F(c.a), F(c.b))), c.div) << c.a << " // " << c.b;
        EXPECT_EQ(vt_obj_float_get(op(VT_BINARY_OP_MODULO, F(c.a), F(c.b))), c.mod) << c.a << " % " << c.b;
        vt_obj_t dm = op(VT_BINARY_OP_DIVMOD, F(c.a), F(c.b));
        vt_obj_t *items;
        vt_obj_get_array_fixed_n(dm, 2, &items);
        EXPECT_EQ(vt_obj_float_get(items[0]), c.div);
        EXPECT_EQ(vt_obj_float_get(items[1]), c.mod);
    }
    // The sign of a zero remainder follows the divisor.
    EXPECT_TRUE(std::signbit(vt_obj_float_get(op(VT_BINARY_OP_MODULO, F(4.0f), F(-2.0f)))));
    for (vt_binary_op_t o : {VT_BINARY_OP_TRUE_DIVIDE, VT_BINARY_OP_FLOOR_DIVIDE, VT_BINARY_OP_MODULO,
                             VT_BINARY_OP_DIVMOD}) {
        EXPECT_RAISES([&] { op(o, F(1.0f), F(0.0f)); }, vt_type_ZeroDivisionError,
                      "ZeroDivisionError: division by zero");
        // An integer on the left with a float zero on the right must reach the same check and
        // message.
        EXPECT_RAISES([&] { op(o, I(1), F(0.0f)); }, vt_type_ZeroDivisionError,
                      "ZeroDivisionError: division by zero");
    }
}

TEST_F(FloatTest, Power) {
    EXPECT_EQ(vt_obj_float_get(op(VT_BINARY_OP_POWER, F(2.0f), I(-1))), 0.5f);
    // Two integers still give a float when the exponent is negative, since 2 ** -1 is 0.5.
    EXPECT_EQ(vt_obj_float_get(op(VT_BINARY_OP_POWER, I(2), I(-1))), 0.5f);
    EXPECT_EQ(vt_obj_float_get(op(VT_BINARY_OP_POWER, F(4.0f), F(0.5f))), 2.0f);
    EXPECT_RAISES([&] { op(VT_BINARY_OP_POWER, F(0.0f), I(-1)); }, vt_type_ZeroDivisionError,
                  "ZeroDivisionError: 0.0 cannot be raised to a negative power");
    // A negative base with a fractional exponent gives a complex number.
    vt_obj_t c = op(VT_BINARY_OP_POWER, F(-4.0f), F(0.5f));
    // Stops the test on a wrong type, because the next step unpacks the object as a complex.
    ASSERT_TRUE(vt_obj_is_exact_type(c, &vt_type_complex));
    vt_float_t re, im;
    vt_obj_complex_get(c, &re, &im);
    // The exact answer is 0+2j, but computing it through an angle of pi/2 can leave a tiny real
    // part, hence the tolerance.
    EXPECT_NEAR(re, 0.0f, 1e-6f);
    EXPECT_NEAR(im, 2.0f, 1e-6f);
}

TEST_F(FloatTest, IntConversionTruncates) {
    EXPECT_EQ(make_int(F(2.9f)), I(2));
    // Truncation goes toward zero; flooring would give -3.
    EXPECT_EQ(make_int(F(-2.9f)), I(-2));
    EXPECT_TRUE(vt_obj_equal(make_int(F(1099511627776.0f)), op(VT_BINARY_OP_LSHIFT, I(1), I(40))));
    EXPECT_RAISES([&] { make_int(F(INFINITY)); }, vt_type_OverflowError, "OverflowError: can't convert inf to int");
    EXPECT_RAISES([&] { make_int(F(NAN)); }, vt_type_ValueError, "ValueError: can't convert NaN to int");
}

TEST_F(FloatTest, HashMatchesEqualIntegers) {
    // Each value must survive conversion to a 24-bit significand unchanged. That is why 63 is
    // taken off the maximum: if it is 2^30 - 1, the result 2^30 - 64 is a multiple of 64, the
    // float spacing just below 2^30.
    vt_obj_t values[] = {I(0), I(-1), I(123456), I(VT_SMALL_INT_MAX - 63), I(1 << 24), op(VT_BINARY_OP_LSHIFT, I(1), I(40)),
                         vt_unary_op(VT_UNARY_OP_NEGATIVE, op(VT_BINARY_OP_LSHIFT, I(3), I(60))),
                         op(VT_BINARY_OP_LSHIFT, I(1), I(30))};
    for (vt_obj_t v : values) {
        vt_obj_t f = F(vt_obj_get_float(v));
        // Equal hashes are required only of equal values, so a value that rounded on conversion
        // stops the test here.
        ASSERT_TRUE(vt_obj_equal(f, v)) << vt_test_print(v);
        EXPECT_EQ(vt_unary_op(VT_UNARY_OP_HASH, f), vt_unary_op(VT_UNARY_OP_HASH, v)) << vt_test_print(v);
    }
    // Negative zero equals integer 0, so it must share its hash.
    EXPECT_EQ(vt_unary_op(VT_UNARY_OP_HASH, F(-0.0f)), I(0));
    EXPECT_TRUE(vt_obj_is_small_int(vt_unary_op(VT_UNARY_OP_HASH, F(0.5f))));
    // A dictionary finds a float key by the equal integer.
    vt_obj_t d = vt_obj_new_dict(0);
    // The lookup succeeds only if 3.0 and 3 agree in both hash and equality.
    vt_obj_dict_store(d, F(3.0f), I(1));
    EXPECT_EQ(vt_obj_dict_get(d, I(3)), I(1));
}

TEST_F(FloatTest, ParsingText) {
    // Surrounding whitespace, a leading sign and a missing integer part are accepted, and a
    // magnitude too large for the format becomes infinity instead of raising.
    struct {
        const char *text;
        vt_float_t want;
    } cases[] = {
        {"1.5", 1.5f}, {"  -2.25\n", -2.25f}, {"1e3", 1000.0f}, {"+.5", 0.5f}, {"inf", INFINITY},
        {"-Infinity", -INFINITY}, {"1e500", INFINITY}, {"7", 7.0f},
    };
    for (auto &c : cases) {
        EXPECT_EQ(vt_obj_float_get(make_float(S(c.text))), c.want) << c.text;
    }
    EXPECT_EQ(make_float(S("nan")), VT_OBJ_FLOAT_NAN_WORD);
    // The sign written before NaN is dropped: both spellings give the same word.
    EXPECT_EQ(make_float(S("-NaN")), VT_OBJ_FLOAT_NAN_WORD);
    for (const char *bad : {"", "abc", "1.5x", "1e", "--1", "in f"}) {
        EXPECT_RAISES([&] { make_float(S(bad)); }, vt_type_ValueError, "ValueError: invalid syntax for number");
    }
    EXPECT_EQ(vt_obj_float_get(make_float(I(3))), 3.0f);
    EXPECT_EQ(vt_obj_float_get(vt_call_function_n_kw(VT_OBJ_FROM_PTR(&vt_type_float), 0, 0, nullptr)), 0.0f);
}

TEST_F(FloatTest, Methods) {
    EXPECT_EQ(vt_call_function_0(vt_load_attr(F(2.0f), VT_QSTR_is_integer)), vt_const_true);
    EXPECT_EQ(vt_call_function_0(vt_load_attr(F(2.5f), VT_QSTR_is_integer)), vt_const_false);
    // Infinity has no fractional part to find, so it needs its own answer of false.
    EXPECT_EQ(vt_call_function_0(vt_load_attr(F(INFINITY), VT_QSTR_is_integer)), vt_const_false);
}

TEST_F(FloatTest, ComplexFromTextAndParts) {
    auto make_complex = [](vt_obj_t arg) {
        return vt_call_function_n_kw(VT_OBJ_FROM_PTR(&vt_type_complex), 1, 0, &arg);
    };
    // A bare j means a coefficient of 1. In "1e1-1e1J" the minus separates the two parts, while
    // the e belongs to each number. A zero real part is left out of the printed form, but a zero
    // imaginary part stays.
    struct {
        const char *text;
        const char *repr;
    } cases[] = {
        {"1+2j", "(1+2j)"}, {" -3.5j ", "-3.5j"}, {"(4)", "(4+0j)"}, {"j", "1j"}, {"2-j", "(2-1j)"},
        {"1e1-1e1J", "(10-10j)"},
    };
    for (auto &c : cases) {
        EXPECT_EQ(vt_test_print(make_complex(S(c.text)), PRINT_REPR), c.repr) << c.text;
    }
    // Order and suffix matter: the real part comes first, and a second part must end in exactly
    // one j.
    for (const char *bad : {"", "1+", "1+2", "2j+1", "x", "1+2jj"}) {
        EXPECT_RAISES([&] { make_complex(S(bad)); }, vt_type_ValueError,
                      "ValueError: complex() arg is a malformed string");
    }
    vt_obj_t c = make_complex(S("3+4j"));
    EXPECT_EQ(vt_obj_float_get(vt_load_attr(c, VT_QSTR_imag)), 4.0f);
    EXPECT_EQ(vt_obj_float_get(vt_unary_op(VT_UNARY_OP_ABS, c)), 5.0f);
    EXPECT_EQ(vt_test_print(vt_call_function_0(vt_load_attr(c, VT_QSTR_conjugate)), PRINT_REPR), "(3-4j)");
    // (3+4j) squared is 9 - 16 + 24j.
    EXPECT_EQ(vt_obj_equal(vt_binary_op(VT_BINARY_OP_MULTIPLY, c, c), make_complex(S("-7+24j"))), true);
    EXPECT_EQ(vt_binary_op(VT_BINARY_OP_EQUAL, make_complex(I(2)), I(2)), vt_const_true);
}

TEST_F(FloatTest, ArithmeticAllocatesNothing) {
    gc_info_t before, after;
    gc_info(&before);
    vt_obj_t acc = F(0.0f);
    // Each pass returns acc to 0.0: adding gives 0.5, the multiplication and modulo leave it, and
    // floor division by 1.0 drops it to 0. Values stay small while 200 repeats make even a small
    // allocation per operation show up in the heap count.
    for (int i = 0; i < 200; ++i) {
        acc = op(VT_BINARY_OP_ADD, acc, F(0.5f));
        acc = op(VT_BINARY_OP_MULTIPLY, acc, I(1));
        acc = op(VT_BINARY_OP_MODULO, acc, F(1000.0f));
        acc = op(VT_BINARY_OP_FLOOR_DIVIDE, acc, F(1.0f));
        (void)op(VT_BINARY_OP_LESS, acc, I(3));
        (void)vt_unary_op(VT_UNARY_OP_NEGATIVE, acc);
        (void)vt_unary_op(VT_UNARY_OP_HASH, acc);
    }
    gc_info(&after);
    EXPECT_EQ(before.used, after.used);
}

}  // namespace
