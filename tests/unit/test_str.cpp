// str: interning policy, equality and hashing, printing, UTF-8 indexing and
// slicing, operators, constructors and the method table.
#include <cstring>

#include "py/gc.h"
#include "tests/unit/test_str_util.h"

using namespace str_test;

namespace {

// Exercises the runtime's str and bytes objects through its general entry points (method calls,
// operators, subscripts and type calls) and compares what comes back with literal values. Many
// checks turn the result into its printed form, and `outcome` does the same for a raised
// exception, so one string comparison covers success and failure alike. Where identity or storage
// matters, the tests compare object words directly, or look into the record's data, length and
// hash. A text may be an interned word or a heap record, so code that reads record fields first
// needs an object that is not a word. Tests on this fixture create objects straight away, while
// the test that sets its own heap size starts and stops the runtime itself.
class StrTest : public VtTest {};

// Expectations where the dialect and Python 3 agree are Python 3's results.
const method_case_t method_cases[] = {
    {S("abcabc"), "find", {S("b")}, "1"},
    {S("abcabc"), "find", {S("b"), I(2)}, "4"},
    {S("abcabc"), "find", {S("b"), I(2), I(4)}, "-1"},
    {S("abcabc"), "find", {S("x")}, "-1"},
    {S("abcabc"), "find", {S("")}, "0"},
    {S("abcabc"), "find", {S("c"), N(), I(-2)}, "2"},
    {S("abcabc"), "find", {S("a"), I(4), I(2)}, "-1"},
    {S("abcabc"), "rfind", {S("b")}, "4"},
    {S("abcabc"), "rfind", {S("b"), I(0), I(4)}, "1"},
    {S("abcabc"), "rfind", {S("")}, "6"},
    {S("abcabc"), "index", {S("c")}, "2"},
    {S("abcabc"), "rindex", {S("a")}, "3"},
    {S("h\xc3" "\xa9" "llo"), "find", {S("l")}, "2"},
    {S("\xc3" "\xa9" "a\xc3" "\xa9" "b"), "rfind", {S("\xc3" "\xa9" "")}, "2"},
    {S("\xc3" "\xa9" "a\xc3" "\xa9" "b"), "find", {S("b"), I(-1)}, "3"},
    {S("aaaa"), "count", {S("aa")}, "2"},
    {S("abcabc"), "count", {S("bc")}, "2"},
    {S("abc"), "count", {S("")}, "4"},
    {S("h\xc3" "\xa9" "llo"), "count", {S("")}, "6"},
    {S("abcabc"), "count", {S("a"), I(1)}, "1"},
    {S("abcabc"), "count", {S(""), I(2), I(1)}, "0"},
    {S(","), "join", {L({"a", "b", "c"})}, "'a,b,c'"},
    {S(""), "join", {L({"x"})}, "'x'"},
    {S("-"), "join", {L({})}, "''"},
    {S("ab"), "join", {T({"1", "2"})}, "'1ab2'"},
    {S("a b  c"), "split", {}, "['a', 'b', 'c']"},
    {S("  a b  c  "), "split", {}, "['a', 'b', 'c']"},
    {S("a b  c "), "split", {N(), I(1)}, "['a', 'b  c ']"},
    {S("a,,b"), "split", {S(",")}, "['a', '', 'b']"},
    {S("a,b,c"), "split", {S(","), I(1)}, "['a', 'b,c']"},
    {S("a,b,c"), "split", {S(","), I(0)}, "['a,b,c']"},
    {S(""), "split", {}, "[]"},
    {S(""), "split", {S(",")}, "['']"},
    {S("a--b--c"), "split", {S("--")}, "['a', 'b', 'c']"},
    {S("\x09" " a\x0a" "b\x0b" "c\x0c" ""), "split", {}, "['a', 'b', 'c']"},
    {S("a,b,c"), "rsplit", {S(",")}, "['a', 'b', 'c']"},
    {S("a,b,c"), "rsplit", {S(","), I(1)}, "['a,b', 'c']"},
    {S("a,b,c"), "rsplit", {S(","), I(0)}, "['a,b,c']"},
    {S("a,b,c"), "rsplit", {S(","), I(5)}, "['a', 'b', 'c']"},
    {S("a,b,c"), "rsplit", {S(","), I(-1)}, "['a', 'b', 'c']"},
    {S(",a,"), "rsplit", {S(","), I(1)}, "[',a', '']"},
    {S("a\x0a" "b\x0d" "\x0a" "c\x0d" "d"), "splitlines", {}, "['a', 'b', 'c', 'd']"},
    {S("a\x0a" "\x0a" "b\x0a" ""), "splitlines", {}, "['a', '', 'b']"},
    {S(""), "splitlines", {}, "[]"},
    {S("abc"), "startswith", {S("ab")}, "True"},
    {S("abc"), "startswith", {S("bc")}, "False"},
    {S("abc"), "startswith", {S("bc"), I(1)}, "True"},
    {S("abc"), "startswith", {T({"x", "a"})}, "True"},
    {S("abc"), "startswith", {S("abcd")}, "False"},
    {S("abc"), "startswith", {S(""), I(3)}, "True"},
    {S("abc"), "endswith", {S("bc")}, "True"},
    {S("abc"), "endswith", {S("ab"), I(0), I(2)}, "True"},
    {S("abc"), "endswith", {T({"x", "y"})}, "False"},
    {S("abc"), "endswith", {S("abc"), N(), N()}, "True"},
    {S("  ab \x0a" ""), "strip", {}, "'ab'"},
    {S("xxabyx"), "strip", {S("xy")}, "'ab'"},
    {S("abc"), "strip", {}, "'abc'"},
    {S("   "), "strip", {}, "''"},
    {S("  ab  "), "lstrip", {}, "'ab  '"},
    {S("  ab  "), "rstrip", {}, "'  ab'"},
    {S("abcba"), "rstrip", {S("ab")}, "'abc'"},
    {S("abc"), "strip", {N()}, "'abc'"},
    {S("\xc3" "\xa9" "a\xc3" "\xa9" ""), "strip", {S("\xc3" "\xa9" "")}, "'a'"},
    {S("aXbXc"), "replace", {S("X"), S("--")}, "'a--b--c'"},
    {S("aXbXc"), "replace", {S("X"), S(""), I(1)}, "'abXc'"},
    {S("abc"), "replace", {S("x"), S("y")}, "'abc'"},
    {S("abc"), "replace", {S(""), S("-")}, "'-a-b-c-'"},
    {S("abc"), "replace", {S(""), S("-"), I(2)}, "'-a-bc'"},
    {S("abc"), "replace", {S("b"), S("B"), I(0)}, "'abc'"},
    {S("aaa"), "replace", {S("aa"), S("b")}, "'ba'"},
    {S("ab"), "replace", {S("abc"), S("x")}, "'ab'"},
    {S("abab"), "replace", {S("ab"), S("x"), I(-1)}, "'xx'"},
    {S("a"), "replace", {S("a"), S("")}, "''"},
    {S("a=b=c"), "partition", {S("=")}, "('a', '=', 'b=c')"},
    {S("abc"), "partition", {S("=")}, "('abc', '', '')"},
    {S("a=b=c"), "rpartition", {S("=")}, "('a=b', '=', 'c')"},
    {S("abc"), "rpartition", {S("=")}, "('', '', 'abc')"},
    {S("AbC1"), "lower", {}, "'abc1'"},
    {S("AbC1"), "upper", {}, "'ABC1'"},
    {S(""), "isspace", {}, "False"},
    {S(" \x09" ""), "isspace", {}, "True"},
    {S("a "), "isspace", {}, "False"},
    {S("abC"), "isalpha", {}, "True"},
    {S("ab1"), "isalpha", {}, "False"},
    {S(""), "isalpha", {}, "False"},
    {S("123"), "isdigit", {}, "True"},
    {S("12a"), "isdigit", {}, "False"},
    {S("ABC1"), "isupper", {}, "True"},
    {S("Abc"), "isupper", {}, "False"},
    {S("123"), "isupper", {}, "False"},
    {S("abc1"), "islower", {}, "True"},
    {S(""), "islower", {}, "False"},
    // The dialect centres with the smaller half on the left, by bytes.
    {S("ab"), "center", {I(5)}, "' ab  '"},
    {S("abc"), "center", {I(2)}, "'abc'"},
    {S("a"), "center", {I(4)}, "' a  '"},
};

}  // namespace

// A row holds the receiver, the method, its positional arguments and the repr of the result.
// Positions count code points: 'l' in "h\xc3\xa9llo" is found at 2 although it starts at byte 3,
// and counting "" there gives 6, one more than the five characters. Centring "ab" in 5 leaves 3
// spaces, 1 on the left and 2 on the right. UTF-8 literals are split into pieces because a hex
// escape takes in every hex digit that follows, so "\xa9" joined to "a" would be read as one
// larger escape.
TEST_F(StrTest, MethodTable) {
    expect_method_cases(method_cases);
}

TEST_F(StrTest, MethodErrors) {
    EXPECT_EQ(outcome([] { return call(str("abc"), "index", {str("x")}); }),
              "ValueError: substring not found");
    EXPECT_EQ(outcome([] { return call(str("abc"), "split", {str("")}); }),
              "ValueError: empty separator");
    EXPECT_EQ(outcome([] { return call(str("abc"), "rsplit", {str(""), vt_obj_new_int(1)}); }),
              "ValueError: empty separator");
    // The limit is what triggers this error: split takes None with a limit in the table above, but
    // rsplit does not.
    EXPECT_EQ(outcome([] { return call(str("a b"), "rsplit", {vt_const_none, vt_obj_new_int(1)}); }),
              "NotImplementedError: rsplit(None,n)");
    EXPECT_EQ(outcome([] { return call(str("abc"), "partition", {str("")}); }),
              "ValueError: empty separator");
    // The first item is valid and the second is not, so join has to check every item and not just
    // the first.
    EXPECT_EQ(outcome([] {
                  vt_obj_t items[2] = {str("a"), vt_obj_new_int(1)};
                  return call(str(","), "join", {vt_obj_new_list(2, items)});
              }),
              "TypeError: join expects a list of str/bytes objects consistent with self object");
    // The message names the argument's type first and the receiver's type second, which is why the
    // next check, with the roles swapped, expects the two names the other way round.
    EXPECT_EQ(outcome([] { return call(str("abc"), "find", {bytes("a")}); }),
              "TypeError: can't convert 'bytes' object to str implicitly");
    EXPECT_EQ(outcome([] { return call(bytes("abc"), "find", {str("a")}); }),
              "TypeError: can't convert 'str' object to bytes implicitly");
    // startswith also takes a tuple of prefixes, as the table shows; an int is neither a text nor
    // a tuple and is reported like any other wrong argument.
    EXPECT_EQ(outcome([] { return call(str("abc"), "startswith", {vt_obj_new_int(1)}); }),
              "TypeError: can't convert 'int' object to str implicitly");
}

TEST_F(StrTest, SplitlinesKeepends) {
    // Keyword arguments are laid out as name, value, name, value. The count passed to `call` is
    // the number of pairs, so this array of two goes with a count of 1.
    vt_obj_t kw[2] = {VT_OBJ_NEW_QSTR(qstr_from_str("keepends")), vt_const_true};
    // "\r\n" is one line ending and stays whole on its line; treating it as two endings would add
    // a line holding only "\n".
    EXPECT_EQ(repr(call(str("a\nb\r\nc\rd"), "splitlines", 0, kw, 1)), "['a\\n', 'b\\r\\n', 'c\\r', 'd']");
    // The same flag given by position, with no keyword pairs.
    vt_obj_t pos[1] = {vt_const_true};
    EXPECT_EQ(repr(call(str("x\n"), "splitlines", 1, pos)), "['x\\n']");
}

TEST_F(StrTest, RsplitWithHugeMaxsplitStaysSmall) {
    // The text has one comma, so the result has two items whatever the limit. Room reserved for
    // 2^29 splits, rather than for those found, would exhaust the heap.
    vt_obj_t args[2] = {str(","), vt_obj_new_int(1 << 29)};
    EXPECT_EQ(repr(call(str("a,b"), "rsplit", 2, args)), "['a', 'b']");
}

// A result longer than the address space is a MemoryError, not a short buffer
// written past its end.
TEST(StrLarge, ReplaceWhoseResultCannotExist) {
    vt_test_options_t opts;
    // The two operands of 65536 bytes take 131072 bytes together, so 400 KiB holds them and the
    // failure comes from the replace and not from building its input.
    opts.heap_bytes = 400 * 1024;
    vt_test_start(opts);
    vt_obj_t big = vt_binary_op(VT_BINARY_OP_MULTIPLY, str("a"), vt_obj_new_int(65536));
    vt_obj_t rep = vt_binary_op(VT_BINARY_OP_MULTIPLY, str("b"), vt_obj_new_int(65536));
    // Each of the 65536 matches becomes 65536 bytes, 2^32 in total. A 32-bit length would wrap to
    // 0, so a multiplication without a check would ask for a tiny buffer and then write far beyond
    // it.
    vt_obj_t exc = vt_test_catch([&] { call(big, "replace", {str("a"), rep}); });
    // An assertion, since the next line reads the type of the exception and needs a real object.
    ASSERT_NE(exc, VT_OBJ_NULL);
    EXPECT_EQ(vt_obj_get_type(exc), &vt_type_MemoryError);
    vt_test_stop();
}

// ---- Interning policy ----

TEST_F(StrTest, TextThatIsInternedBecomesTheInternedWord) {
    // The word for "append" exists already, so creating the text again must give that word.
    // Comparing objects with == tests identity here, not equal contents.
    vt_obj_t s = vt_obj_new_str("append", 6);
    EXPECT_EQ(s, VT_OBJ_NEW_QSTR(VT_QSTR_append));
    EXPECT_EQ(vt_obj_new_str("", 0), VT_OBJ_NEW_QSTR(VT_QSTR_));

    // A text not interned yet is a record; once interned, new strings are the word.
    vt_obj_t rec = vt_obj_new_str("not interned yet", 16);
    ASSERT_TRUE(vt_obj_is_obj(rec));
    EXPECT_EQ(vt_obj_get_type(rec), &vt_type_str);
    // Interning a text does not change records made earlier: `rec` remains a record, and only
    // strings created from now on, or an explicit intern of `rec`, give the word.
    vt_obj_t word = vt_obj_new_str_via_qstr("not interned yet", 16);
    EXPECT_TRUE(vt_obj_is_qstr(word));
    EXPECT_EQ(vt_obj_new_str("not interned yet", 16), word);
    EXPECT_EQ(vt_obj_str_intern(rec), word);

    // Creation from a buffer follows the same rule.
    vstr_t vstr;
    // This text is interned already, so the buffer ends up as the existing word and not as a
    // record. The second text below is 10 bytes, more than the initial size of 8, so that buffer
    // also has to grow before it becomes a string.
    vstr_init(&vstr, 8);
    vstr_add_str(&vstr, "split");
    EXPECT_EQ(vt_obj_new_str_from_vstr(&vstr), VT_OBJ_NEW_QSTR(VT_QSTR_split));
    vstr_init(&vstr, 8);
    vstr_add_str(&vstr, "fresh text");
    vt_obj_t from_vstr = vt_obj_new_str_from_vstr(&vstr);
    ASSERT_TRUE(vt_obj_is_obj(from_vstr));
    const vt_obj_str_t *o = VT_OBJ_TO_PTR<vt_obj_str_t>(from_vstr);
    // The length leaves out the terminating zero, which must still be there at data[10] for
    // callers that read the data as a C string. The hash is filled in at creation, over the 10
    // bytes without the terminator.
    EXPECT_EQ(o->len, 10u);
    EXPECT_EQ(o->data[10], '\0');
    EXPECT_EQ(o->hash, qstr_compute_hash(o->data, 10));
}

TEST_F(StrTest, IndexingAndIterationInternCharacters) {
    // Four bytes but three code points, so index 1 must give both bytes of the middle character.
    vt_obj_t s = str("h\xc3\xa9!");
    vt_obj_t c = vt_obj_subscr(s, vt_obj_new_int(1), VT_OBJ_SENTINEL);
    EXPECT_TRUE(vt_obj_is_qstr(c));
    // Looking the two bytes up in the pool shows that the character is stored under its full text,
    // and that the lookup leads to the same word.
    EXPECT_EQ(qstr_find_strn("\xc3\xa9", 2), VT_OBJ_QSTR_VALUE(c));
    // The iterator may live in this buffer, so it has to stay in scope until the loop is done.
    vt_obj_iter_buf_t buf;
    vt_obj_t it = vt_getiter(s, &buf);
    std::string seen;
    // VT_OBJ_NULL marks the end of the iteration; it is not an item. The "|" after each item makes
    // the boundaries visible, so a character split into two bytes would show up in the result.
    for (vt_obj_t item; (item = vt_iternext(it)) != VT_OBJ_NULL;) {
        EXPECT_TRUE(vt_obj_is_qstr(item));
        seen += vt_test_print(item) + "|";
    }
    EXPECT_EQ(seen, "h|\xc3\xa9|!|");
}

TEST_F(StrTest, InvalidUtf8IsRejected) {
    // In order: a continuation byte with no lead; a two-byte lead at the end of the text; a
    // three-byte lead with only one continuation; a lead byte for a five-byte form, which UTF-8
    // does not have; and a two-byte lead followed by 0x28, which is not a continuation byte.
    const char *bad[] = {"\x80", "a\xc3", "\xe2\x82", "\xf8\x88\x80\x80\x80", "\xc3\x28"};
    for (const char *b : bad) {
        SCOPED_TRACE(b);
        EXPECT_RAISES([&] { vt_obj_new_str(b, std::strlen(b)); }, vt_type_UnicodeError, "UnicodeError: ");
    }
    // Overlong forms pass: only the shape of the sequences is checked.
    EXPECT_EQ(vt_test_catch([] { vt_obj_new_str("\xc0\x80", 2); }), VT_OBJ_NULL);
}

// ---- Equality and hashing ----

TEST_F(StrTest, EqualityAcrossInternedWordsAndRecords) {
    // vt_obj_new_str_copy builds a record even for a text that is interned, unlike vt_obj_new_str.
    // That gives a word and a record with the same text, so equality cannot be settled by
    // comparing the objects alone.
    vt_obj_t rec = vt_obj_new_str_copy(&vt_type_str, reinterpret_cast<const byte *>("append"), 6);
    EXPECT_TRUE(vt_obj_is_obj(rec));
    EXPECT_TRUE(vt_obj_str_equal(rec, VT_OBJ_NEW_QSTR(VT_QSTR_append)));
    EXPECT_TRUE(vt_obj_equal(VT_OBJ_NEW_QSTR(VT_QSTR_append), rec));
    EXPECT_FALSE(vt_obj_str_equal(rec, VT_OBJ_NEW_QSTR(VT_QSTR_extend)));
    // Equal bytes do not make a str equal to a bytes object; the types must match too.
    EXPECT_FALSE(vt_obj_equal(str("a"), bytes("a")));
    EXPECT_TRUE(vt_obj_equal(bytes("ab"), bytes("ab")));
    // A record with caller-filled data has no hash; equality still compares texts.
    vt_obj_t unhashed = vt_obj_new_str_copy(&vt_type_str, nullptr, 3);
    // A null source reserves three bytes for the caller to fill. The cast is acceptable only
    // because the object is new and nothing has used its contents or hash yet.
    std::memcpy(const_cast<byte *>(VT_OBJ_TO_PTR<vt_obj_str_t>(unhashed)->data), "pop", 3);
    // A hash field of 0 means "not computed yet". Equality must not take it for a mismatch, and
    // hash() must work the value out instead of returning 0.
    EXPECT_EQ(VT_OBJ_TO_PTR<vt_obj_str_t>(unhashed)->hash, 0u);
    EXPECT_TRUE(vt_obj_str_equal(unhashed, VT_OBJ_NEW_QSTR(VT_QSTR_pop)));
    EXPECT_EQ(vt_unary_op(VT_UNARY_OP_HASH, unhashed), vt_unary_op(VT_UNARY_OP_HASH, VT_OBJ_NEW_QSTR(VT_QSTR_pop)));
}

// hash() gives the 32-bit string hash folded into the small-integer range, the
// same for a record and an interned word of one text.
TEST_F(StrTest, HashIsTheInternedStringHash) {
    vt_obj_t rec = str("some longer text");
    EXPECT_EQ(VT_OBJ_SMALL_INT_VALUE(vt_unary_op(VT_UNARY_OP_HASH, rec)),
              qstr_hash_small(qstr_compute_hash(reinterpret_cast<const byte *>("some longer text"), 16)));
    EXPECT_EQ(VT_OBJ_SMALL_INT_VALUE(vt_unary_op(VT_UNARY_OP_HASH, VT_OBJ_NEW_QSTR(VT_QSTR_append))),
              qstr_hash_small(qstr_hash(VT_QSTR_append)));
    EXPECT_EQ(
        vt_unary_op(VT_UNARY_OP_HASH, vt_obj_new_str_copy(&vt_type_str, reinterpret_cast<const byte *>("append"), 6)),
        vt_unary_op(VT_UNARY_OP_HASH, VT_OBJ_NEW_QSTR(VT_QSTR_append)));
    // The empty text hashes from a null pointer with length 0, so the hash function may not read
    // the pointer before checking the length.
    EXPECT_EQ(vt_obj_str_get_hash(vt_const_empty_bytes), qstr_compute_hash(nullptr, 0));
    // These values include both ends of the 32-bit range and both sides of the top bit, since a
    // small integer has fewer than 32 bits and folding must bring every one of them into range.
    for (uint32_t h : {0u, 0x5u, 0x7fffffffu, 0x80000000u, 0xffffffffu}) {
        EXPECT_TRUE(VT_SMALL_INT_FITS(qstr_hash_small(h))) << h;
    }
}

// ---- Printing ----

TEST_F(StrTest, PrintKinds) {
    struct {
        const char *text;
        const char *plain, *repr_, *json;
    } cases[] = {
        {"ab", "ab", "'ab'", "\"ab\""},
        {"it's", "it's", "\"it's\"", "\"it's\""},
        {"say \"hi\"", "say \"hi\"", "'say \"hi\"'", "\"say \\\"hi\\\"\""},
        {"both ' and \"", "both ' and \"", "'both \\' and \"'", "\"both ' and \\\"\""},
        {"a\\b\n\r\t\x01\x7f", "a\\b\n\r\t\x01\x7f", "'a\\\\b\\n\\r\\t\\x01\\x7f'", "\"a\\\\b\\n\\r\\t\\u0001\x7f\""},
        {"\xc3\xa9\xc2\xa0\xc2\xad", "\xc3\xa9\xc2\xa0\xc2\xad", "'\xc3\xa9\\xa0\\xad'", "\"\xc3\xa9\xc2\xa0\xc2\xad\""},
        {"\xe2\x80\x8b\xe2\x80\xa8\xef\xbf\xbf\xf0\x9f\xbf\xbf", nullptr,
         "'\\u200b\\u2028\\uffff\\U0001ffff'", nullptr},
        {"\xe2\x82\xac", nullptr, "'\xe2\x82\xac'", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        vt_obj_t s = str(c.text);
        if (c.plain) {
            EXPECT_EQ(vt_test_print(s, PRINT_STR), c.plain);
        }
        EXPECT_EQ(vt_test_print(s, PRINT_REPR), c.repr_);
        if (c.json) {
            EXPECT_EQ(vt_test_print(s, PRINT_JSON), c.json);
        }
    }
}

// ---- Indexing and slicing ----

TEST_F(StrTest, IndexingAndSlicing) {
    // Both helpers build the string inside the lambda passed to `outcome`, so an error from
    // creating the object is also turned into text.
    auto item = [](const char *s, vt_obj_t index) {
        return outcome([&] { return vt_obj_subscr(str(s), index, VT_OBJ_SENTINEL); });
    };
    auto slice = [](const char *s, vt_obj_t start, vt_obj_t stop, vt_obj_t step = vt_const_none) {
        return outcome([&] { return vt_obj_subscr(str(s), vt_obj_new_slice(start, stop, step), VT_OBJ_SENTINEL); });
    };
    vt_obj_t none = vt_const_none;
    auto i = [](vt_int_t v) { return vt_obj_new_int(v); };
    EXPECT_EQ(item("ab", i(5)), "IndexError: string index out of range");
    // For length 2 the valid indices run from -2 to 1, so 2 and -3 are the nearest wrong values on
    // each side.
    EXPECT_EQ(item("ab", i(2)), "IndexError: string index out of range");
    EXPECT_EQ(item("ab", i(-3)), "IndexError: string index out of range");
    EXPECT_EQ(item("", i(0)), "IndexError: string index out of range");
    EXPECT_EQ(item("ab", i(-1)), "'b'");
    // True counts as the integer 1.
    EXPECT_EQ(item("ab", vt_const_true), "'b'");
    EXPECT_EQ(item("ab", str("x")), "TypeError: string indices must be integers, not str");
    // Slice bounds are clamped to the text and do not raise: 5 becomes 2 here, and -100 becomes 0
    // further down. A start beyond the stop gives the empty string.
    EXPECT_EQ(slice("ab", i(1), i(5)), "'b'");
    EXPECT_EQ(slice("abc", none, none, i(2)), "NotImplementedError: only slices with step=1 (aka None) are supported");
    EXPECT_EQ(slice("abc", i(2), i(1)), "''");
    EXPECT_EQ(slice("abc", i(-100), i(100)), "'abc'");
    EXPECT_EQ(slice("abc", i(-2), none), "'bc'");
    EXPECT_EQ(slice("abc", none, none, i(1)), "'abc'");

    // Code points, not bytes: a two-byte and a three-byte character.
    const char *u = "a\xc3\xa9\xe2\x82\xac" "b";
    // `u` has 7 bytes and 4 code points, starting at bytes 0, 1, 3 and 6. Index 1 therefore covers
    // bytes 1 to 2, and index 2 covers bytes 3 to 5.
    EXPECT_EQ(item(u, i(1)), "'\xc3\xa9'");
    EXPECT_EQ(item(u, i(2)), "'\xe2\x82\xac'");
    // A negative index has to step back over continuation bytes: -2 passes 'b' and lands on the
    // start of the three-byte character.
    EXPECT_EQ(item(u, i(-2)), "'\xe2\x82\xac'");
    // Index 4 is inside the 7 bytes but past the 4 code points, so a bounds check against the byte
    // length would let it through.
    EXPECT_EQ(item(u, i(4)), "IndexError: string index out of range");
    EXPECT_EQ(slice(u, i(1), i(3)), "'\xc3\xa9\xe2\x82\xac'");
    EXPECT_EQ(slice(u, i(-3), i(-1)), "'\xc3\xa9\xe2\x82\xac'");
    EXPECT_EQ(repr(vt_obj_len(str(u))), "4");
    EXPECT_EQ(repr(vt_obj_len(str("\xc3\xa9"))), "1");
    EXPECT_EQ(item("\xc3\xa9", i(0)), "'\xc3\xa9'");
    EXPECT_EQ(repr(call(str("a\xc3\xa9"), "find", {str("\xc3\xa9")})), "1");
    EXPECT_FALSE(vt_obj_is_true(str("")));
    EXPECT_TRUE(vt_obj_is_true(str("\xc3\xa9")));
}

// len counts code points over texts of every length and alignment: characters
// of one to four bytes in a repeating order.
TEST_F(StrTest, LengthCountsCodePointsOfEveryWidth) {
    // One round of the five pieces is 11 bytes, so the byte length moves through every remainder
    // modulo 4 or 8 as the text grows. The last text checked has 22 code points in 47 bytes.
    const char *pieces[] = {"a", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "b"};
    std::string text;
    for (size_t n = 0; n < 23; ++n) {
        // Checked before the next piece is added, so the first round covers the empty text and n
        // is the expected count.
        EXPECT_EQ(repr(vt_obj_len(str(text.c_str()))), std::to_string(n)) << text.size() << " bytes";
        text += pieces[n % 5];
    }
}

// A concatenation's hash continues the left side's stored hash; a left side
// stored with hash 1 (a running value of 0 or of 1) is hashed again whole.
TEST_F(StrTest, ConcatenationHashEqualsTheHashOfTheText) {
    auto hash_of = [](const std::string &t) {
        return qstr_compute_hash(reinterpret_cast<const byte *>(t.data()), t.size());
    };
    // The running value before it is stored: start at 5381, then multiply by 33 and xor in each
    // byte, modulo 2^32. The stored hash differs from it only where this gives 0, which is saved
    // as 1 because 0 marks a missing hash.
    auto raw_hash = [](const std::string &t) {
        uint32_t h = 5381;
        for (unsigned char c : t) {
            h = (h * 33) ^ c;
        }
        return h;
    };
    std::vector<std::string> lefts = {"", "a", "left side of some length", "\xc3\xa9t\xc3\xa9"};
    // Left sides whose running value is 0 and 1: both are stored as 1.
    lefts.push_back("7bafhhw");
    lefts.push_back("epjexga");
    // These guard the two chosen texts: should the hash function change, they would no longer
    // reach the special values and the loop would pass without testing them. Going on from a
    // stored 1 when the running value is 0 gives a wrong result: adding "b" (0x62) should give 0 *
    // 33 ^ 0x62 = 98, but from 1 it would be 33 ^ 0x62 = 67.
    ASSERT_EQ(raw_hash("7bafhhw"), 0u);
    ASSERT_EQ(raw_hash("epjexga"), 1u);
    for (const std::string &l : lefts) {
        for (const std::string r : {"b", "xyz", "a longer right side"}) {
            // Both types are run, since str and bytes concatenations must each carry the right
            // hash.
            for (bool as_bytes : {false, true}) {
                vt_obj_t lo = as_bytes ? vt_obj_new_bytes(reinterpret_cast<const byte *>(l.data()), l.size()) : str(l.c_str());
                vt_obj_t ro = as_bytes ? vt_obj_new_bytes(reinterpret_cast<const byte *>(r.data()), r.size()) : str(r.c_str());
                vt_obj_t sum = vt_binary_op(VT_BINARY_OP_ADD, lo, ro);
                EXPECT_EQ(vt_obj_str_get_hash(sum), hash_of(l + r)) << "'" << l << "' + '" << r << "' bytes " << as_bytes;
                // An interned result has no record to look into. For a record the field itself is
                // read as well, because asking for the hash could hide a missing value by
                // computing it on demand.
                if (!vt_obj_is_qstr(sum)) {
                    EXPECT_EQ(VT_OBJ_TO_PTR<vt_obj_str_t>(sum)->hash, hash_of(l + r)) << "stored";
                }
            }
        }
    }
}

// ---- Operators ----

TEST_F(StrTest, Operators) {
    // Runs one operator and gives the repr of its result or the text of its error; for the `in`
    // operators the text searched for is the left operand.
    auto op = [](vt_binary_op_t o, vt_obj_t a, vt_obj_t b) { return outcome([&] { return vt_binary_op(o, a, b); }); };
    auto i = [](vt_int_t v) { return vt_obj_new_int(v); };
    EXPECT_EQ(op(VT_BINARY_OP_ADD, str("ab"), str("cd")), "'abcd'");
    EXPECT_EQ(op(VT_BINARY_OP_MULTIPLY, str("ab"), i(3)), "'ababab'");
    // A count of zero or less gives the empty string and is not an error.
    EXPECT_EQ(op(VT_BINARY_OP_MULTIPLY, str("ab"), i(0)), "''");
    EXPECT_EQ(op(VT_BINARY_OP_MULTIPLY, str("ab"), i(-2)), "''");
    EXPECT_EQ(op(VT_BINARY_OP_MULTIPLY, str("ab"), vt_obj_new_float(2.0f)),
              "TypeError: unsupported types for __mul__: 'str', 'float'");
    // 5 * (2^30 - 1) is 5368709115, which in 32 bits would wrap to 1073741819. The overflow has to
    // be caught in the length calculation, before memory is requested.
    EXPECT_EQ(op(VT_BINARY_OP_MULTIPLY, str("abcde"), i((1 << 30) - 1)), "OverflowError: small int overflow");
    // When one text is a prefix of the other, the shorter one is less. Otherwise the first
    // differing byte decides, so "b" is greater than the longer "abc" in the next line.
    EXPECT_EQ(op(VT_BINARY_OP_LESS, str("ab"), str("abc")), "True");
    EXPECT_EQ(op(VT_BINARY_OP_MORE, str("b"), str("abc")), "True");
    EXPECT_EQ(op(VT_BINARY_OP_LESS_EQUAL, str("abc"), str("abc")), "True");
    EXPECT_EQ(op(VT_BINARY_OP_MORE_EQUAL, str("ab"), str("abc")), "False");
    EXPECT_EQ(op(VT_BINARY_OP_IN, str("bc"), str("abcd")), "True");
    EXPECT_EQ(op(VT_BINARY_OP_IN, str(""), str("abcd")), "True");
    EXPECT_EQ(op(VT_BINARY_OP_NOT_IN, str("x"), str("abcd")), "True");
    EXPECT_EQ(op(VT_BINARY_OP_IN, i(1), str("abc")), "TypeError: can't convert 'int' object to str implicitly");
    EXPECT_EQ(op(VT_BINARY_OP_IN, bytes("a"), str("abc")), "TypeError: can't convert 'bytes' object to str implicitly");
    // `+` reports an unsupported pair of types, whereas `in` above reports a failed conversion.
    // Ordering a str against bytes is an error too, although comparing them for equality simply
    // gives false.
    EXPECT_EQ(op(VT_BINARY_OP_ADD, str("a"), i(1)), "TypeError: unsupported types for __add__: 'str', 'int'");
    EXPECT_EQ(op(VT_BINARY_OP_LESS, str("a"), bytes("b")), "TypeError: unsupported types for __lt__: 'str', 'bytes'");

    // Concatenation with an empty side returns the other object itself.
    vt_obj_t s = str("some text here");
    EXPECT_EQ(vt_binary_op(VT_BINARY_OP_ADD, s, str("")), s);
    EXPECT_EQ(vt_binary_op(VT_BINARY_OP_ADD, str(""), s), s);
    EXPECT_EQ(vt_binary_op(VT_BINARY_OP_INPLACE_ADD, s, str("")), s);
}

// ---- Constructors and conversions ----

TEST_F(StrTest, Constructors) {
    vt_obj_t str_type = VT_OBJ_FROM_PTR(&vt_type_str);
    EXPECT_EQ(vt_call_function_n_kw(str_type, 0, 0, nullptr), VT_OBJ_NEW_QSTR(VT_QSTR_));
    // With one argument, bytes are not decoded: the result is the text of their repr, here b"a'b".
    // That text holds both kinds of quote, so the outer repr uses single quotes and escapes the
    // inner one.
    EXPECT_EQ(repr(vt_call_function_1(str_type, bytes("a'b"))), "'b\"a\\'b\"'");
    vt_obj_t s = str("kept as is");
    // A str passed to str() comes back as the same object, not as a copy.
    EXPECT_EQ(vt_call_function_1(str_type, s), s);
    // str(x) of a text that is interned is the interned word.
    EXPECT_EQ(vt_call_function_1(str_type, vt_const_none), VT_OBJ_NEW_QSTR(VT_QSTR_None));

    // With an encoding the bytes are decoded and must therefore be valid UTF-8; 0xff can never
    // appear in it. The array has room for three arguments, but the count passes only two.
    EXPECT_EQ(outcome([&] {
                  vt_obj_t args[3] = {bytes("\xff"), str("utf-8")};
                  return vt_call_function_n_kw(str_type, 2, 0, args);
              }),
              "UnicodeError: ");
    EXPECT_EQ(outcome([&] {
                  vt_obj_t args[4] = {bytes("a"), str("utf-8"), str("strict"), str("x")};
                  return vt_call_function_n_kw(str_type, 4, 0, args);
              }),
              "TypeError: function expected at most 3 arguments, got 4");
    // One positional argument comes first, followed by one name and value pair, which makes three
    // slots for the counts 1 and 1.
    EXPECT_EQ(outcome([&] {
                  vt_obj_t args[3] = {bytes("a"), VT_OBJ_NEW_QSTR(qstr_from_str("encoding")), str("utf-8")};
                  return vt_call_function_n_kw(str_type, 1, 1, args);
              }),
              "NotImplementedError: keyword argument(s) not implemented - use normal args instead");
}

TEST_F(StrTest, EncodeAndDecodeShareTheBuffer) {
    // The text must not be interned: an interned str is a word, and there would be no record to
    // read the data pointer from. Sharing is possible because neither type lets its contents
    // change.
    vt_obj_t s = str("a text that is not interned");
    vt_obj_t b = call(s, "encode", 0, nullptr);
    ASSERT_EQ(vt_obj_get_type(b), &vt_type_bytes);
    const vt_obj_str_t *so = VT_OBJ_TO_PTR<vt_obj_str_t>(s);
    const vt_obj_str_t *bo = VT_OBJ_TO_PTR<vt_obj_str_t>(b);
    EXPECT_EQ(bo->data, so->data);
    EXPECT_EQ(bo->hash, so->hash);
    EXPECT_EQ(bo->len, so->len);

    vt_obj_t back = call(b, "decode", 0, nullptr);
    // An assertion, as the next line treats `back` as a record, which would be wrong for an
    // interned word.
    ASSERT_TRUE(vt_obj_is_obj(back));
    EXPECT_EQ(VT_OBJ_TO_PTR<vt_obj_str_t>(back)->data, so->data);
    EXPECT_TRUE(vt_obj_equal(back, s));

    // bytes(s, encoding) and str(b, encoding) share as well.
    vt_obj_t args[2] = {s, str("utf-8")};
    vt_obj_t b2 = vt_call_function_n_kw(VT_OBJ_FROM_PTR(&vt_type_bytes), 2, 0, args);
    EXPECT_EQ(VT_OBJ_TO_PTR<vt_obj_str_t>(b2)->data, so->data);
    // The encoding in args[1] is kept and only the source changes, so this goes back from bytes to
    // str over the same buffer.
    args[0] = b;
    vt_obj_t s2 = vt_call_function_n_kw(VT_OBJ_FROM_PTR(&vt_type_str), 2, 0, args);
    EXPECT_EQ(VT_OBJ_TO_PTR<vt_obj_str_t>(s2)->data, so->data);

    // An interned text decodes to the interned word; encoding it shares the pool's text.
    vt_obj_t ib = call(VT_OBJ_NEW_QSTR(VT_QSTR_append), "encode", 0, nullptr);
    size_t len;
    // The pool owns this text, so the bytes object points into it and makes no copy.
    EXPECT_EQ(VT_OBJ_TO_PTR<vt_obj_str_t>(ib)->data, qstr_data(VT_QSTR_append, &len));
    EXPECT_EQ(call(ib, "decode", 0, nullptr), VT_OBJ_NEW_QSTR(VT_QSTR_append));

    // Shared data survives a collection while only the new object holds it.
    vt_obj_t only = call(str("another text, encoded"), "encode", 0, nullptr);
    // The str that was encoded is no longer held by name here, so the bytes object alone has to
    // keep the shared buffer alive through the collection.
    gc_collect();
    EXPECT_EQ(repr(only), "b'another text, encoded'");
}

TEST_F(StrTest, DataAccessRejectsOtherTypes) {
    EXPECT_EQ(outcome([] {
                  // The call is expected to raise; the return after it is there because `outcome`
                  // needs a function that gives back an object.
                  vt_obj_str_get_str(vt_obj_new_int(3));
                  return vt_const_none;
              }),
              "TypeError: can't convert 'int' object to str implicitly");
    EXPECT_EQ(outcome([] {
                  vt_obj_str_get_qstr(vt_const_none);
                  return vt_const_none;
              }),
              "TypeError: can't convert 'NoneType' object to str implicitly");
    size_t len;
    // Data access takes bytes as well as str. The string comparison relies on the terminating zero
    // after the data, and the length is checked separately.
    EXPECT_STREQ(vt_obj_str_get_data(bytes("xy"), &len), "xy");
    EXPECT_EQ(len, 2u);
    // Interning depends on the contents and not on the type, so bytes holding "append" lead to the
    // same word as the str.
    EXPECT_EQ(vt_obj_str_intern_checked(bytes("append")), VT_OBJ_NEW_QSTR(VT_QSTR_append));
}
