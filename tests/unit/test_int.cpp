// The int type: normal form, conversions, construction, bytes and the operator edge cases.
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "py/objint.h"
#include "py/parsenum.h"
#include "py/runtime.h"
#include "tests/unit/test_env.h"
#include "tests/unit/test_util.h"

using namespace std::string_view_literals;

namespace {

// Base 0 lets a prefix in the text choose the base. Going through the parser gives values wider
// than any C++ literal, and the result is a small integer or a heap int depending on its size.
vt_obj_t num(const char *text) { return vt_parse_num_integer(text, strlen(text), 0); }
std::string str(vt_obj_t o) { return vt_test_print(o, PRINT_REPR); }

using test_util::call_method;

// Takes a string_view so that zero bytes survive. A caller with a zero in the data has to pass an
// sv literal, since a plain literal would be cut at the first zero.
vt_obj_t bytes_of(std::string_view s) { return vt_obj_new_bytes(reinterpret_cast<const byte *>(s.data()), s.size()); }
// Copies by length, not up to a terminator, so results with embedded zero bytes compare in full.
std::string bytes_text(vt_obj_t b) {
    size_t len;
    const char *d = vt_obj_str_get_data(b, &len);
    return std::string(d, len);
}

using Int = VtTest;

// Small integers run from -2^30 to 2^30 - 1, and a value in that range must be held in the small
// form. EXPECT_EQ on two objects compares the object words, so it also proves the form and not
// just the value.
TEST_F(Int, NormalFormAtTheSmallIntegerEdges) {
    vt_obj_t two31 = num("2147483648");
    EXPECT_TRUE(vt_obj_is_exact_type(two31, &vt_type_int));
    // Both operands are heap ints, yet the difference 0 has to come back as the small integer.
    EXPECT_EQ(vt_obj_int_binary_op(VT_BINARY_OP_SUBTRACT, two31, two31), VT_OBJ_NEW_SMALL_INT(0));
    EXPECT_TRUE(vt_obj_is_small_int(num("-1073741824")));
    EXPECT_FALSE(vt_obj_is_small_int(num("1073741824")));
    // 1 << 30 is 1073741824, one past the largest small integer 1073741823, though it still fits a
    // 32-bit word.
    EXPECT_FALSE(vt_obj_is_small_int(vt_obj_new_int(1 << 30)));
    EXPECT_TRUE(vt_obj_is_small_int(vt_obj_new_int_from_uint((1u << 30) - 1)));
    EXPECT_FALSE(vt_obj_is_small_int(vt_obj_new_int_from_uint(1u << 30)));
    // All 64 bits set must read as 2^64 - 1 and not as a signed -1.
    EXPECT_EQ(str(vt_obj_new_int_from_ull(~0ull)), "18446744073709551615");
    // The magnitude 2^63 has no positive int64_t counterpart, so a plain signed negation could not
    // produce it.
    EXPECT_EQ(str(vt_obj_new_int_from_ll(INT64_MIN)), "-9223372036854775808");
    // -(-2^30) and abs(-2^30) leave the small range; negating 2^30 comes back.
    vt_obj_t m = VT_OBJ_NEW_SMALL_INT(-(1 << 30));
    EXPECT_EQ(str(vt_obj_int_unary_op(VT_UNARY_OP_NEGATIVE, m)), "1073741824");
    EXPECT_EQ(str(vt_obj_int_unary_op(VT_UNARY_OP_ABS, m)), "1073741824");
    EXPECT_EQ(vt_obj_int_unary_op(VT_UNARY_OP_NEGATIVE, num("1073741824")), m);
    // Inversion is -x - 1, here -1073741824 - 1.
    EXPECT_EQ(str(vt_obj_int_unary_op(VT_UNARY_OP_INVERT, num("1073741824"))), "-1073741825");
}

TEST_F(Int, FloorDivisionAndModulo) {
    vt_obj_t big7 = num("-70000000000000000000");
    vt_obj_t two = num("20000000000000000000");
    // The exact quotient is -3.5 and rounds down to -4, not toward zero. The remainder is -7e19 +
    // 8e19 = 1e19, with the sign of the divisor.
    EXPECT_EQ(str(vt_obj_int_binary_op(VT_BINARY_OP_DIVMOD, big7, two)), "(-4, 10000000000000000000)");
    // 2^40 / -3 is about -366503875925.3, which floors to -366503875926. The product with -3 is
    // 1099511627778, leaving -2, again with the sign of the divisor.
    vt_obj_t r = vt_obj_int_binary_op(VT_BINARY_OP_DIVMOD, num("1099511627776"), VT_OBJ_NEW_SMALL_INT(-3));
    EXPECT_EQ(str(r), "(-366503875926, -2)");
    EXPECT_RAISES([&] { vt_obj_int_binary_op(VT_BINARY_OP_FLOOR_DIVIDE, two, VT_OBJ_NEW_SMALL_INT(0)); },
                  vt_type_ZeroDivisionError, "ZeroDivisionError: division by zero");
    EXPECT_RAISES([&] { vt_obj_int_binary_op(VT_BINARY_OP_TRUE_DIVIDE, two, VT_OBJ_NEW_SMALL_INT(0)); },
                  vt_type_ZeroDivisionError, "ZeroDivisionError: division by zero");
    EXPECT_RAISES([&] { vt_obj_int_binary_op(VT_BINARY_OP_LSHIFT, two, VT_OBJ_NEW_SMALL_INT(-1)); },
                  vt_type_ValueError, "ValueError: negative shift count");
    // Shifting out every bit of a negative value ends at -1, because the shift rounds down; a
    // shift of the bare magnitude would give 0.
    EXPECT_EQ(vt_obj_int_binary_op(VT_BINARY_OP_RSHIFT, num("-2147483648"), VT_OBJ_NEW_SMALL_INT(100)),
              VT_OBJ_NEW_SMALL_INT(-1));
    // A negative exponent is a float power; true division gives a float.
    vt_obj_t half = vt_obj_int_binary_op(VT_BINARY_OP_POWER, VT_OBJ_NEW_SMALL_INT(2), VT_OBJ_NEW_SMALL_INT(-1));
    ASSERT_TRUE(vt_obj_is_float(half));
    EXPECT_EQ(vt_obj_float_get(half), 0.5f);
    EXPECT_EQ(str(vt_obj_int_pow3(num("12345678901234567890"), VT_OBJ_NEW_SMALL_INT(65537), num("1000000007"))),
              "58004581");
    // 3^5 is 243, which is 5 modulo 7. With the modulus -7 the result takes its sign: 5 - 7 = -2.
    EXPECT_EQ(str(vt_obj_int_pow3(VT_OBJ_NEW_SMALL_INT(3), VT_OBJ_NEW_SMALL_INT(5), VT_OBJ_NEW_SMALL_INT(-7))), "-2");
}

TEST_F(Int, MixedOperands) {
    vt_obj_t big = num("4294967296");
    EXPECT_EQ(vt_obj_int_binary_op(VT_BINARY_OP_LESS, big, vt_obj_new_float(5e9f)), vt_const_true);
    // 2^32 is a power of two, so the float holds it exactly and equality is not a matter of
    // rounding.
    EXPECT_EQ(vt_obj_int_binary_op(VT_BINARY_OP_EQUAL, big, vt_obj_new_float(4294967296.0f)), vt_const_true);
    EXPECT_EQ(str(vt_obj_int_binary_op(VT_BINARY_OP_ADD, big, vt_const_true)), "4294967297");
    // An operand or operator that int does not handle is reported by returning VT_OBJ_NULL, not by
    // raising.
    EXPECT_EQ(vt_obj_int_binary_op(VT_BINARY_OP_ADD, big, vt_const_none), VT_OBJ_NULL);
    EXPECT_EQ(vt_obj_int_binary_op(VT_BINARY_OP_MAT_MULTIPLY, big, big), VT_OBJ_NULL);
    vt_obj_t items[1] = {vt_const_none};
    // The int is on the left, so int's own operator has to recognise a sequence on the right and
    // repeat it.
    EXPECT_EQ(str(vt_obj_int_binary_op(VT_BINARY_OP_MULTIPLY, VT_OBJ_NEW_SMALL_INT(3), vt_obj_new_tuple(1, items))),
              "(None, None, None)");
}

TEST_F(Int, FloatConversionAndHash) {
    EXPECT_RAISES([] { vt_obj_new_int_from_float(NAN); }, vt_type_ValueError, "ValueError: can't convert NaN to int");
    EXPECT_RAISES([] { vt_obj_new_int_from_float(-INFINITY); }, vt_type_OverflowError,
                  "OverflowError: can't convert inf to int");
    // The digits are the exact value of the float nearest to 1e30, so the conversion must carry
    // the full mantissa and exponent without going through a machine word.
    EXPECT_EQ(str(vt_obj_new_int_from_float(1e30f)), "1000000015047466219876688855040");
    EXPECT_EQ(str(vt_obj_new_int_from_float(-2.5e9f)), "-2500000000");
    // Conversion cuts toward zero, giving -3, unlike floor division, which would give -4.
    EXPECT_EQ(vt_obj_new_int_from_float(-3.9f), VT_OBJ_NEW_SMALL_INT(-3));
    EXPECT_EQ(vt_obj_int_as_float_impl(num("1099511627776")), 1099511627776.0f);
    // Only the low 32 bits of the magnitude count; negative values hash negated.
    vt_obj_t h1 = vt_obj_int_unary_op(VT_UNARY_OP_HASH, num("1099511627776"));
    vt_obj_t h2 = vt_obj_int_unary_op(VT_UNARY_OP_HASH, num("4722366483969156841472"));  // 2^40 + 2^72
    EXPECT_EQ(h1, h2);
    // The magnitude is 2^32 + 1. Its low 32 bits are 1, and the sign is applied afterwards, giving
    // -1.
    EXPECT_EQ(vt_obj_int_get_truncated(num("-4294967297")), -1);
    EXPECT_RAISES([] { vt_obj_int_get_checked(num("2147483648")); }, vt_type_OverflowError,
                  "OverflowError: overflow converting long int to machine word");
    vt_int_t v;
    // The accepted range is symmetric: -2^31 is refused even though a 32-bit signed word could
    // hold it, and -2^31 + 1 is the lowest value taken. v is read only after the call that
    // succeeds.
    EXPECT_FALSE(vt_obj_int_get_checked_maybe(num("-2147483648"), &v));
    EXPECT_TRUE(vt_obj_int_get_checked_maybe(num("-2147483647"), &v));
    EXPECT_EQ(v, -2147483647);
}

TEST_F(Int, ParsingLiteralsAndConstructor) {
    // Base 0 takes the base from the prefix, while an explicit base 16 also tolerates its own 0x.
    // Outer blanks, a sign and underscores between digits or right after the prefix are accepted.
    // "zz" in base 36 is 35 * 36 + 35 = 1295.
    struct {
        const char *text;
        int base;
        const char *value;
    } ok[] = {
        {"  -0x_ff  ", 0, "-255"}, {"1_000", 0, "1000"}, {"0o17", 0, "15"}, {"0B101", 0, "5"}, {"00", 0, "0"},
        {"zz", 36, "1295"},        {"0x10", 16, "16"},    {"123456789012345678901234567890", 10, "123456789012345678901234567890"},
        {"1_0000_0000_0000_0000", 16, "18446744073709551616"},
    };
    for (const auto &c : ok) {
        EXPECT_EQ(str(vt_parse_num_integer(c.text, strlen(c.text), c.base)), c.value) << c.text;
    }
    // The message names the base in force when parsing failed: "0x" has already switched from 0 to
    // 16, whereas "012" has no base prefix and still reports 0. "00" passes in the table above, so
    // the leading zero is refused only before a non-zero number.
    struct {
        const char *text;
        int base;
        const char *msg;
    } bad[] = {
        {"012", 0, "ValueError: invalid syntax for integer with base 0"},
        {"0x", 0, "ValueError: invalid syntax for integer with base 16"},
        {"0b102", 0, "ValueError: invalid syntax for integer with base 2"},
        {"", 10, "ValueError: invalid syntax for integer with base 10"},
        {"12a", 10, "ValueError: invalid syntax for integer with base 10"},
        {"1", 37, "ValueError: base must be 2-36"},
    };
    for (const auto &c : bad) {
        EXPECT_RAISES([&] { vt_parse_num_integer(c.text, strlen(c.text), c.base); }, vt_type_ValueError, c.msg);
    }
    // The text "int" is read as base 36 digits: 18 * 1296 + 23 * 36 + 29 = 24185.
    vt_obj_t args[2] = {VT_OBJ_NEW_QSTR(VT_QSTR_int), VT_OBJ_NEW_SMALL_INT(36)};
    EXPECT_EQ(vt_obj_int_make_new(&vt_type_int, 2, 0, args), VT_OBJ_NEW_SMALL_INT(24185));
    vt_obj_t one[1] = {bytes_of(" 42 ")};
    EXPECT_EQ(vt_obj_int_make_new(&vt_type_int, 1, 0, one), VT_OBJ_NEW_SMALL_INT(42));
    one[0] = vt_obj_new_float(-7.9f);
    EXPECT_EQ(vt_obj_int_make_new(&vt_type_int, 1, 0, one), VT_OBJ_NEW_SMALL_INT(-7));
    one[0] = vt_const_true;
    EXPECT_EQ(vt_obj_int_make_new(&vt_type_int, 1, 0, one), VT_OBJ_NEW_SMALL_INT(1));
    // With no arguments the result is 0, and the null argument array must not be read.
    EXPECT_EQ(vt_obj_int_make_new(&vt_type_int, 0, 0, nullptr), VT_OBJ_NEW_SMALL_INT(0));
    one[0] = vt_const_none;
    EXPECT_RAISES([&] { vt_obj_int_make_new(&vt_type_int, 1, 0, one); }, vt_type_TypeError,
                  "TypeError: can't convert NoneType to int");
}

TEST_F(Int, BitLength) {
    // The length is that of the magnitude, so the sign does not count. The pair around 2^30 gives
    // 31 from both the small and the heap form, and 2^64 needs one bit more than 2^64 - 1.
    struct {
        const char *value;
        vt_int_t bits;
    } cases[] = {{"0", 0}, {"1", 1}, {"-1", 1}, {"255", 8}, {"-1073741824", 31}, {"1073741824", 31},
                 {"18446744073709551616", 65}, {"-18446744073709551615", 64}};
    for (const auto &c : cases) {
        EXPECT_EQ(call_method(num(c.value), VT_QSTR_bit_length, {}), VT_OBJ_NEW_SMALL_INT(c.bits)) << c.value;
    }
}

TEST_F(Int, ToBytesAndFromBytes) {
    vt_obj_t little = VT_OBJ_NEW_QSTR(VT_QSTR_little);
    vt_obj_t big = VT_OBJ_NEW_QSTR(VT_QSTR_big);
    // Keywords are passed flat, as a name followed by its value.
    vt_obj_t kw_signed[2] = {VT_OBJ_NEW_QSTR(VT_QSTR_signed), vt_const_true};
    // 2^64 is a one followed by 64 zero bits, so it needs nine bytes, and little-endian order puts
    // the 1 last.
    std::string b = bytes_text(call_method(num("18446744073709551616"), VT_QSTR_to_bytes,
                                           {VT_OBJ_NEW_SMALL_INT(9), little}));
    EXPECT_EQ(b, std::string(8, '\0') + "\x01");
    b = bytes_text(call_method(VT_OBJ_NEW_SMALL_INT(-1), VT_QSTR_to_bytes, {VT_OBJ_NEW_SMALL_INT(2), big},
                               {kw_signed[0], kw_signed[1]}));
    EXPECT_EQ(b, "\xff\xff");
    // -32768 is the lowest value two signed bytes can hold. The expected text is an sv literal
    // because its second byte is zero.
    b = bytes_text(call_method(num("-32768"), VT_QSTR_to_bytes, {VT_OBJ_NEW_SMALL_INT(2), big},
                               {kw_signed[0], kw_signed[1]}));
    EXPECT_EQ(b, "\x80\x00"sv);
    b = bytes_text(call_method(num("-9223372036854775808"), VT_QSTR_to_bytes, {VT_OBJ_NEW_SMALL_INT(8), little},
                               {kw_signed[0], kw_signed[1]}));
    EXPECT_EQ(b, std::string(7, '\0') + "\x80");
    EXPECT_EQ(bytes_text(call_method(VT_OBJ_NEW_SMALL_INT(0), VT_QSTR_to_bytes, {VT_OBJ_NEW_SMALL_INT(0)})), "");
    struct {
        const char *value;
        int len;
        // The rows sit just outside what fits: one signed byte holds -128 to 127, eight hold -2^63
        // to 2^63 - 1, a negative value fits no unsigned width, and no bytes at all hold nothing
        // but 0.
        bool sgn;
    } overflow[] = {{"256", 1, false}, {"-1", 4, false}, {"128", 1, true}, {"-129", 1, true},
                    {"9223372036854775808", 8, true}, {"-9223372036854775809", 8, true}, {"1", 0, false}};
    for (const auto &c : overflow) {
        std::string msg = "OverflowError: value must fit in " + std::to_string(c.len) + " byte(s)";
        EXPECT_RAISES(
            [&] {
                call_method(num(c.value), VT_QSTR_to_bytes, {VT_OBJ_NEW_SMALL_INT(c.len), big},
                            {VT_OBJ_NEW_QSTR(VT_QSTR_signed), vt_obj_new_bool(c.sgn)});
            },
            vt_type_OverflowError, msg);
    }
    // A negative length is a ValueError, not an overflow. The null test comes first so that a call
    // that raised nothing fails the check instead of having its type looked up.
    vt_obj_t exc = vt_test_catch([&] { call_method(VT_OBJ_NEW_SMALL_INT(1), VT_QSTR_to_bytes, {VT_OBJ_NEW_SMALL_INT(-1)}); });
    EXPECT_TRUE(exc != VT_OBJ_NULL && vt_obj_get_type(exc) == &vt_type_ValueError);

    vt_obj_t int_type = VT_OBJ_FROM_PTR(&vt_type_int);
    EXPECT_EQ(call_method(int_type, VT_QSTR_from_bytes, {bytes_of("\x01\x00"sv), little}), VT_OBJ_NEW_SMALL_INT(1));
    // With no byte order given the bytes are read as big-endian, so 01 00 is 256; the
    // little-endian reading above is 1.
    EXPECT_EQ(call_method(int_type, VT_QSTR_from_bytes, {bytes_of("\x01\x00"sv)}), VT_OBJ_NEW_SMALL_INT(256));
    // Leading zero bytes add nothing: the value is 0x80ffffffff, or 128 * 2^32 + 4294967295.
    EXPECT_EQ(str(call_method(int_type, VT_QSTR_from_bytes, {bytes_of("\x00\x00\x00\x00\x80\xff\xff\xff\xff"sv), big})),
              "554050781183");
    // Five 0xff bytes are 2^40 - 1, not -1, since the bytes are read as unsigned.
    EXPECT_EQ(str(call_method(int_type, VT_QSTR_from_bytes, {bytes_of("\xff\xff\xff\xff\xff"sv), little})),
              "1099511627775");
    // Reading signed bytes raises, although to_bytes accepts signed=True.
    EXPECT_RAISES([&] { call_method(int_type, VT_QSTR_from_bytes, {bytes_of("\x01"), little}, {kw_signed[0], kw_signed[1]}); },
                  vt_type_NotImplementedError, "NotImplementedError: signed=True");
    EXPECT_RAISES([&] { call_method(int_type, VT_QSTR_from_bytes, {bytes_of("\x01"), VT_OBJ_NEW_QSTR(VT_QSTR_int)}); },
                  vt_type_ValueError, "ValueError: Invalid byteorder");
}

}  // namespace
