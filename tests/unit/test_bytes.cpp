// bytes: constructors, printing, indexing, iteration, operators, hex/fromhex
// and the methods shared with str.
#include "py/gc.h"
#include "tests/unit/test_str_util.h"

using namespace str_test;

namespace {

// Checks the bytes type from C by turning each result, returned or raised, into text and comparing
// it with a literal. Most cases go through the `outcome` helper, so a raised exception shows up as
// "Type: message" and needs no separate assertion. Other checks compare object handles directly,
// because there the identity of the result is the point and its text would not show it. The last
// test keeps objects alive across collections to check that their contents stay put.
class BytesTest : public VtTest {};

// A row holds the receiver, the method name, the arguments and the expected outcome text. Empty
// patterns match at every gap, so counting b"" in b"abc" gives 4, one more than the length. The
// two-byte separator "é" is placed whole between the two hex pairs.
const method_case_t method_cases[] = {
    {B("abcabc"), "find", {B("c")}, "2"},
    {B("abc"), "index", {B("c")}, "2"},
    {B("a,b"), "split", {B(",")}, "[b'a', b'b']"},
    {B(" a b "), "split", {}, "[b'a', b'b']"},
    {B("xabx"), "strip", {B("x")}, "b'ab'"},
    {B("abc"), "replace", {B("b"), B("XY")}, "b'aXYc'"},
    {B("a=b"), "partition", {B("=")}, "(b'a', b'=', b'b')"},
    {B("-"), "join", {L({"a", "b"})}, "b'a-b'"},
    {B("aBc"), "upper", {}, "b'ABC'"},
    {B("ab\x0a" "cd"), "splitlines", {}, "[b'ab', b'cd']"},
    {B("abc"), "startswith", {B("ab")}, "True"},
    {B("abcabc"), "count", {B("b")}, "2"},
    {B("abc"), "count", {B("")}, "4"},
    {B("a,b,c"), "rsplit", {B(","), I(1)}, "[b'a,b', b'c']"},
    {B("abc"), "hex", {}, "'616263'"},
    {B(""), "hex", {}, "''"},
    {B("\x01\xff"), "hex", {S(":")}, "'01:ff'"},
    {B("\x01\x02\x03"), "hex", {B("-")}, "'01-02-03'"},
    {B("\x01\x02"), "hex", {S("\xc3\xa9x")}, "'01\xc3\xa9" "02'"},
    {B("\x01\x02"), "hex", {B("\xff")}, "UnicodeError: "},
    {B("a\xc3\xa9"), "decode", {}, "'a\xc3\xa9'"},
    {B("\xff"), "decode", {}, "UnicodeError: "},
    {B("abc"), "find", {S("a")}, "TypeError: can't convert 'str' object to bytes implicitly"},
};

vt_obj_t bytes_type() { return VT_OBJ_FROM_PTR(&vt_type_bytes); }

}  // namespace

TEST_F(BytesTest, MethodTable) {
    expect_method_cases(method_cases);
}

TEST_F(BytesTest, FromHex) {
    auto fromhex = [](const char *s) {
        return outcome([&] { return call(bytes_type(), "fromhex", {str(s)}); });
    };
    // Whitespace may stand between pairs in any amount, and the digits may be of either case. 0x0a
    // prints as \n, while 0x0b has no short escape and prints as \x0b.
    EXPECT_EQ(fromhex("0a 0B"), "b'\\n\\x0b'");
    EXPECT_EQ(fromhex(" 00ff\t10\n"), "b'\\x00\\xff\\x10'");
    EXPECT_EQ(fromhex(""), "b''");
    EXPECT_EQ(fromhex("0"), "ValueError: non-hex digit");
    // Whitespace inside a pair is refused, so "0 a" is not read as 0a and fails like the lone
    // digit above.
    EXPECT_EQ(fromhex("0 a"), "ValueError: non-hex digit");
    EXPECT_EQ(fromhex("zz"), "ValueError: non-hex digit");
}

TEST_F(BytesTest, Constructors) {
    auto make_bytes = [](std::initializer_list<vt_obj_t> args) {
        return outcome([&] { return vt_call_function_n_kw(bytes_type(), args.size(), 0, args.begin()); });
    };
    // This compares handles: no arguments must give the shared empty object, not merely an equal
    // one.
    EXPECT_EQ(vt_call_function_n_kw(bytes_type(), 0, 0, nullptr), vt_const_empty_bytes);
    EXPECT_EQ(make_bytes({vt_obj_new_int(3)}), "b'\\x00\\x00\\x00'");
    EXPECT_EQ(make_bytes({vt_obj_new_int(0)}), "b''");
    EXPECT_EQ(make_bytes({vt_obj_new_int(-1)}), "ValueError: ");
    EXPECT_EQ(make_bytes({str("x")}), "TypeError: string argument without an encoding");
    EXPECT_EQ(make_bytes({str("x"), str("utf-8")}), "b'x'");
    EXPECT_EQ(make_bytes({vt_obj_new_int(1), str("utf-8")}), "TypeError: wrong number of arguments");
    EXPECT_EQ(make_bytes({str("x"), str("utf-8"), str("strict"), str("?")}),
              "TypeError: function expected at most 3 arguments, got 4");
    vt_obj_t items[3] = {vt_obj_new_int(1), vt_obj_new_int(255), vt_obj_new_int(0)};
    EXPECT_EQ(make_bytes({vt_obj_new_list(3, items)}), "b'\\x01\\xff\\x00'");
    EXPECT_EQ(make_bytes({vt_obj_new_tuple(0, nullptr)}), "b''");
    // The array is changed and a new list is built from it, so only the middle item differs from
    // the accepted case. 256 and -1 lie just outside the range 0 to 255.
    items[1] = vt_obj_new_int(256);
    EXPECT_EQ(make_bytes({vt_obj_new_list(3, items)}), "ValueError: bytes value out of range");
    items[1] = vt_obj_new_int(-1);
    EXPECT_EQ(make_bytes({vt_obj_new_list(3, items)}), "ValueError: bytes value out of range");
    // An iterable without a length: the characters of a str are not ints.
    EXPECT_EQ(make_bytes({vt_getiter(str("a"), nullptr)}), "TypeError: can't convert str to int");
    // A bytes object is returned as is.
    vt_obj_t b = bytes("keep me");
    EXPECT_EQ(vt_call_function_1(bytes_type(), b), b);
    EXPECT_EQ(vt_call_function_1(bytes_type(), vt_obj_new_list(0, nullptr)), vt_const_empty_bytes);
}

TEST_F(BytesTest, ManyItemsGrowTheBuffer) {
    vt_obj_t items[40];
    for (int k = 0; k < 40; ++k) {
        items[k] = vt_obj_new_int('a' + k % 26);
    }
    // Going through an iterator hides the length of 40, so the constructor cannot size its buffer
    // up front. The values cycle after 26 letters, and the remaining 14 end at 'n'.
    vt_obj_t it = vt_getiter(vt_obj_new_list(40, items), nullptr);
    vt_obj_t b = vt_call_function_1(bytes_type(), it);
    EXPECT_EQ(repr(b), "b'abcdefghijklmnopqrstuvwxyzabcdefghijklmn'");
}

TEST_F(BytesTest, PrintKinds) {
    vt_obj_t b = bytes("a'\"\\\n\x7f\x80\xff");
    // With both quote kinds present the output is delimited by single quotes and escapes the
    // single one. With only a single quote, as in "it's" below, double quotes are used and nothing
    // is escaped.
    EXPECT_EQ(vt_test_print(b, PRINT_REPR), "b'a\\'\"\\\\\\n\\x7f\\x80\\xff'");
    EXPECT_EQ(vt_test_print(b, PRINT_STR), "b'a\\'\"\\\\\\n\\x7f\\x80\\xff'");
    EXPECT_EQ(vt_test_print(bytes("it's"), PRINT_REPR), "b\"it's\"");
    EXPECT_EQ(vt_test_print(bytes("raw\x01"), PRINT_RAW), "raw\x01");
}

TEST_F(BytesTest, IndexingSlicingIteration) {
    vt_obj_t b = bytes("ab\xff");
    // The sentinel as third argument asks for a load; a real value there, as in the item
    // assignment check below, asks for a store.
    auto sub = [&](vt_obj_t index) { return outcome([&] { return vt_obj_subscr(b, index, VT_OBJ_SENTINEL); }); };
    EXPECT_EQ(sub(vt_obj_new_int(2)), "255");
    EXPECT_EQ(sub(vt_obj_new_int(-3)), "97");
    EXPECT_EQ(sub(vt_obj_new_int(3)), "IndexError: bytes index out of range");
    EXPECT_EQ(sub(vt_obj_new_int(-4)), "IndexError: bytes index out of range");
    EXPECT_EQ(sub(str("x")), "TypeError: bytes indices must be integers, not str");
    EXPECT_EQ(sub(vt_obj_new_slice(vt_obj_new_int(1), vt_const_none, vt_const_none)), "b'b\\xff'");
    // Slice bounds are clamped to the length, where a plain index of 3 or -4 raises IndexError.
    EXPECT_EQ(sub(vt_obj_new_slice(vt_obj_new_int(-100), vt_obj_new_int(100), vt_const_none)), "b'ab\\xff'");
    EXPECT_EQ(sub(vt_obj_new_slice(vt_obj_new_int(2), vt_obj_new_int(1), vt_const_none)), "b''");
    EXPECT_EQ(sub(vt_obj_new_slice(vt_const_none, vt_const_none, vt_obj_new_int(2))),
              "NotImplementedError: only slices with step=1 (aka None) are supported");
    EXPECT_EQ(outcome([&] { return vt_obj_subscr(b, vt_obj_new_int(0), vt_obj_new_int(1)); }),
              "TypeError: 'bytes' object doesn't support item assignment");
    EXPECT_EQ(repr(vt_obj_len(b)), "3");

    vt_obj_iter_buf_t buf;
    vt_obj_t it = vt_getiter(b, &buf);
    std::string seen;
    for (vt_obj_t item; (item = vt_iternext(it)) != VT_OBJ_NULL;) {
        seen += repr(item) + " ";
    }
    EXPECT_EQ(seen, "97 98 255 ");
    EXPECT_FALSE(vt_obj_is_true(vt_const_empty_bytes));
    EXPECT_TRUE(vt_obj_is_true(b));
}

TEST_F(BytesTest, Operators) {
    auto op = [](vt_binary_op_t o, vt_obj_t a, vt_obj_t b) { return outcome([&] { return vt_binary_op(o, a, b); }); };
    EXPECT_EQ(op(VT_BINARY_OP_ADD, bytes("ab"), bytes("\x01")), "b'ab\\x01'");
    EXPECT_EQ(op(VT_BINARY_OP_MULTIPLY, bytes("ab"), vt_obj_new_int(2)), "b'abab'");
    EXPECT_EQ(op(VT_BINARY_OP_MULTIPLY, bytes("ab"), vt_obj_new_int(0)), "b''");
    EXPECT_EQ(op(VT_BINARY_OP_LESS, bytes("a\x80"), bytes("a\x81")), "True");
    // Bytes compare as unsigned: 0xff is 255 and greater than 'a' (97), where a signed comparison
    // would see -1.
    EXPECT_EQ(op(VT_BINARY_OP_MORE, bytes("\xff"), bytes("a")), "True");
    EXPECT_EQ(op(VT_BINARY_OP_IN, bytes("b\xff"), bytes("ab\xff")), "True");
    EXPECT_EQ(op(VT_BINARY_OP_IN, bytes("x"), bytes("ab")), "False");
    // A bytes left side takes any object with a read buffer: a str has one.
    EXPECT_EQ(op(VT_BINARY_OP_ADD, bytes("a"), str("b")), "b'ab'");
    EXPECT_EQ(op(VT_BINARY_OP_ADD, bytes("a"), vt_obj_new_int(1)),
              "TypeError: unsupported types for __add__: 'bytes', 'int'");
    vt_obj_t b = bytes("same");
    // Adding an empty operand on either side must return the other object itself, without a copy.
    EXPECT_EQ(vt_binary_op(VT_BINARY_OP_ADD, vt_const_empty_bytes, b), b);
    EXPECT_EQ(vt_binary_op(VT_BINARY_OP_ADD, b, vt_const_empty_bytes), b);
}

TEST_F(BytesTest, RecordsSurviveCollection) {
    vt_obj_t keep[20];
    for (int k = 0; k < 20; ++k) {
        std::string text = "record number " + std::to_string(k);
        keep[k] = bytes(text);
    }
    gc_collect();
    // These short-lived objects are allocated after the first collection, so a record wrongly
    // freed there could be overwritten and its text would no longer match.
    for (int k = 0; k < 200; ++k) {
        bytes("filler filler filler filler");
    }
    gc_collect();
    for (int k = 0; k < 20; ++k) {
        EXPECT_EQ(vt_test_print(keep[k], PRINT_RAW), "record number " + std::to_string(k));
    }
}
