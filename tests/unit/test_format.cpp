// The % operator and str.format: conversions, flags, the format-spec mini
// language, and their error messages.
#include "tests/unit/test_str_util.h"

using namespace str_test;

namespace {

// Adds nothing to VtTest; it gives these tests a suite name of their own.
class FormatTest : public VtTest {};

// One row of a table. Both runners copy the arguments into a fixed array of eight, so a row may
// hold at most eight of them.
struct format_case_t {
    const char *fmt;
    // The tables are built during static initialisation, so arguments are kept as plain
    // descriptions. They become objects when a runner passes them to make, once a test is running.
    std::vector<arg_t> args;
    const char *expected;  // plain text of the result, or "Type: message"
};

// fmt % (args...); a single argument is passed as itself, not as a tuple.
std::string run_modulo(const format_case_t &c, bool as_tuple) {
    // The arguments are built inside the lambda too, so an exception raised while making one would
    // come back as text like one from the operator.
    return text_outcome([&] {
        vt_obj_t items[8];
        for (size_t k = 0; k < c.args.size(); ++k) {
            items[k] = make(c.args[k]);
        }
        // Without as_tuple the row needs at least one argument, since items[0] is then used
        // unconditionally.
        vt_obj_t rhs = as_tuple ? vt_obj_new_tuple(c.args.size(), items) : items[0];
        return vt_binary_op(VT_BINARY_OP_MODULO, str(c.fmt), rhs);
    });
}

// Calls the format method of the row's string with the arguments as positional ones. Neither
// runner reads the expected field, so tests that build a row by hand leave it empty and compare
// for themselves.
std::string run_format(const format_case_t &c) {
    return text_outcome([&] {
        vt_obj_t items[8];
        for (size_t k = 0; k < c.args.size(); ++k) {
            items[k] = make(c.args[k]);
        }
        // For a row without arguments, such as "a}b", the count is 0 and the slots of the array
        // stay unset.
        return call(str(c.fmt), "format", c.args.size(), items);
    });
}

// Python 3 gives the same results for all of these.
const format_case_t modulo_cases[] = {
    {"%s-%d", {S("x"), F(2.7f)}, "x-2"},
    {"%c%c", {I(65), S("z")}, "Az"},
    {"%c", {I(233)}, "\xc3\xa9"},
    {"%5s|%-5s|", {S("ab"), S("cd")}, "   ab|cd   |"},
    {"%.2s|%.0s|", {S("abcdef"), S("x")}, "ab||"},
    {"%3s|%.1s", {S("\xc3\xa9"), S("\xc3\xa9" "a")}, "  \xc3\xa9|\xc3\xa9"},
    {"%05d|%5d|%-5d|%-05d|", {I(-42), I(-42), I(3), I(3)}, "-0042|  -42|3    |3    |"},
    {"%+d|% d|%+d", {I(5), I(5), I(-5)}, "+5| 5|-5"},
    {"%x %X %#x %#X %#o %o", {I(255), I(255), I(255), I(255), I(8), I(8)}, "ff FF 0xff 0XFF 0o10 10"},
    {"%i %u %d", {I(3), I(4), I(-1073741824)}, "3 4 -1073741824"},
    {"%*d|%-*d|%*d|", {I(4), I(7), I(3), I(1), I(-3), I(2)}, "   7|1  |2  |"},
    {"%.*f|%.3d", {I(2), F(1.5f), I(7)}, "1.50|007"},
    {"%e|%.1E|%g|%G", {F(1.5f), F(0.25f), F(0.5f), F(1e-10f)}, "1.500000e+00|2.5E-01|0.5|1E-10"},
    {"%10.3f|%-8.2f|", {F(3.14159f), F(1.5f)}, "     3.142|1.50    |"},
    {"%r|%s|%r", {S("a"), S("a"), I(3)}, "'a'|a|3"},
    {"100%% %s", {S("sure")}, "100% sure"},
    {"%s", {L({"a"})}, "['a']"},
    {"%d %d", {I(1)}, "TypeError: format string needs more arguments"},
    {"%*d", {I(3)}, "TypeError: format string needs more arguments"},
    {"%d", {I(1), I(2)}, "TypeError: format string didn't convert all arguments"},
    {"%", {I(1)}, "ValueError: incomplete format"},
    {"%-5", {I(1)}, "ValueError: incomplete format"},
    {"%y", {I(1)}, "ValueError: unsupported format character 'y' (0x79) at index 1"},
    {"ab%5.1q", {I(1)}, "ValueError: unsupported format character 'q' (0x71) at index 6"},
    {"%c", {F(1.5f)}, "TypeError: %c needs int or char"},
    {"%c", {S("ab")}, "TypeError: %c needs int or char"},
    {"%(a)s", {I(1)}, "TypeError: format needs a dict"},
};

// Zero fill with grouping can exceed the width, because a result may not start with a separator.
// 1234567 takes 9 characters as "1,234,567"; width 10 adds one zero and width 11 two. Width 12
// would put a comma first, so one more zero goes in front and the result has 13. A sign counts
// towards the width: -1234567 at width 12 gives "-001,234,567", exactly 12. Nested fields take
// automatic numbers in reading order, so "{:{}}|{:>{}}" consumes value, width, value, width.
const format_case_t format_cases[] = {
    {"{} {}", {I(1), S("x")}, "1 x"},
    {"{1}{0}{1}", {S("a"), S("b")}, "bab"},
    {"{{}} {{{}}}", {I(1)}, "{} {1}"},
    {"{:>5}|{:<5}|{:^5}|", {S("ab"), S("cd"), S("e")}, "   ab|cd   |  e  |"},
    {"{:*^7}|{:->4}", {S("ab"), I(1)}, "**ab***|---1"},
    {"{:5}|{:5}|", {S("ab"), I(12)}, "ab   |   12|"},
    {"{:.2}|{:5.1}|", {S("abc"), S("xyz")}, "ab|x    |"},
    {"{:>3}|{:.1}", {S("\xc3\xa9"), S("\xc3\xa9\xc3\xa9")}, "  \xc3\xa9|\xc3\xa9"},
    {"{:,}", {I(1234567)}, "1,234,567"},
    {"{:_}|{:_x}", {I(1234567), I(0xabcdef)}, "1_234_567|ab_cdef"},
    {"{:010,}|{:011,}|{:012,}", {I(1234567), I(1234567), I(1234567)}, "01,234,567|001,234,567|0,001,234,567"},
    {"{:012,}", {I(-1234567)}, "-001,234,567"},
    {"{:09_x}|{:010_x}|{:012_x}", {I(0xabcdef), I(0xabcdef), I(0xabcdef)}, "00ab_cdef|0_00ab_cdef|00_00ab_cdef"},
    {"{:05}|{:=+6}|{:<05}", {I(-42), I(42), I(7)}, "-0042|+   42|70000"},
    {"{:+d}|{: d}|{:-d}", {I(5), I(5), I(5)}, "+5| 5|5"},
    {"{:x} {:X} {:#x} {:b} {:#b} {:o} {:#o}",
     {I(255), I(255), I(255), I(5), I(5), I(8), I(8)},
     "ff FF 0xff 101 0b101 10 0o10"},
    {"{:c}|{:3c}|{:n}", {I(65), I(0xe9), I(42)}, "A|  \xc3\xa9|42"},
    {"{:%}|{:.1%}|{:%}", {F(0.5f), F(0.25f), I(1)}, "50.000000%|25.0%|100.000000%"},
    {"{:.2f}|{:e}|{:g}|{:E}", {F(1.5f), F(1.5f), F(0.5f), I(3)}, "1.50|1.500000e+00|0.5|3.000000E+00"},
    {"{}|{:10}|{:.3}|{:g}", {F(1.5f), F(1.0f), F(1.0f), F(1.0f)}, "1.5|       1.0|1.0|1"},
    {"{:10.3f}|{:<8.2f}|{:^9.1f}|", {F(3.14159f), F(1.5f), F(2.5f)}, "     3.142|1.50    |   2.5   |"},
    {"{}|{:5}|{:d}", {Y(true), Y(true), Y(false)}, "True|    1|0"},
    {"{0!r}|{1!s:>4}|{0!r:^7}", {S("a"), I(1)}, "'a'|   1|  'a'  "},
    {"{!r}|{0}", {S("a")}, "ValueError: can't switch from automatic field numbering to manual field specification"},
    {"{:{}}|{:>{}}", {S("a"), I(3), S("b"), I(2)}, "a  | b"},
    {"{0:>{1}}", {S("a"), I(3)}, "  a"},
    {"{} {}", {I(1)}, "IndexError: tuple index out of range"},
    {"{5}", {I(1)}, "IndexError: tuple index out of range"},
    {"{0}{}", {I(1), I(2)}, "ValueError: can't switch from manual field specification to automatic field numbering"},
    {"{}{0}", {I(1), I(2)}, "ValueError: can't switch from automatic field numbering to manual field specification"},
    {"a}b", {}, "ValueError: unmatched '}' in format"},
    {"ab{", {}, "ValueError: unmatched '{' in format"},
    {"{0", {I(1)}, "ValueError: unmatched '{' in format"},
    {"{!x}", {I(1)}, "ValueError: bad conversion specifier"},
    {"{!}", {I(1)}, "ValueError: bad conversion specifier"},
    {"{!rx}", {I(1)}, "ValueError: expected ':' after format specifier"},
    {"{0.real}", {I(1)}, "NotImplementedError: attributes not supported"},
    {"{0[0]}", {L({"a"})}, "NotImplementedError: attributes not supported"},
    {"{:5q}", {I(1)}, "ValueError: invalid format specifier"},
    {"{:.}", {I(1)}, "ValueError: invalid format specifier"},
    {"{:d}", {S("a")}, "ValueError: unknown format code 'd' for object of type 'str'"},
    {"{:s}", {I(1)}, "ValueError: unknown format code 's' for object of type 'int'"},
    {"{:x}", {F(1.5f)}, "ValueError: unknown format code 'x' for object of type 'float'"},
    {"{:+}", {S("a")}, "ValueError: sign not allowed in string format specifier"},
    {"{:+s}", {S("a")}, "ValueError: sign not allowed in string format specifier"},
    {"{:+c}", {I(65)}, "ValueError: sign not allowed with integer format specifier 'c'"},
    {"{:=5}", {S("a")}, "ValueError: '=' alignment not allowed in string format specifier"},
};

}  // namespace

// Even rows with one argument go in as a tuple here. That is why the list in the "%s" row is one
// item of the tuple and prints as "['a']".
TEST_F(FormatTest, ModuloTable) {
    for (const format_case_t &c : modulo_cases) {
        // Adds the format string to the failure message; without it a mismatch in the loop would
        // not say which row it came from.
        SCOPED_TRACE(c.fmt);
        EXPECT_EQ(run_modulo(c, true), c.expected);
    }
}

TEST_F(FormatTest, ModuloWithOneNonTupleArgument) {
    format_case_t c = {"[%5s]", {S("ab")}, ""};
    EXPECT_EQ(run_modulo(c, false), "[   ab]");
    // A list counts as one value. It fills the single %s whole, where a tuple would be spread over
    // the conversions.
    c = {"%s", {L({"x", "y"})}, ""};
    EXPECT_EQ(run_modulo(c, false), "['x', 'y']");
    // "%%" consumes no argument, so the single 7 is enough for the whole string.
    c = {"%d%%", {I(7)}, ""};
    EXPECT_EQ(run_modulo(c, false), "7%");
}

// A dict on the right is looked up by the key in parentheses, so a key may be used twice or not at
// all.
TEST_F(FormatTest, ModuloWithDict) {
    auto with_dict = [](const char *fmt) {
        return text_outcome([&] {
            vt_obj_t d = vt_obj_new_dict(2);
            vt_obj_dict_store(d, str("a"), str("x"));
            vt_obj_dict_store(d, str("b"), vt_obj_new_int(3));
            return vt_binary_op(VT_BINARY_OP_MODULO, str(fmt), d);
        });
    };
    // The value under "a" is used twice, first as plain text and then as its repr; 3 is padded
    // with zeros to three digits.
    EXPECT_EQ(with_dict("%(a)s-%(b)03d|%(a)r"), "x-003|'x'");
    // Unused dict entries are no error, unlike leftover items of a tuple, which raise TypeError in
    // the table above.
    EXPECT_EQ(with_dict("no fields"), "no fields");
    // The key "a" exists, so this error comes from the missing closing parenthesis and not from a
    // failed lookup.
    EXPECT_EQ(with_dict("%(a"), "ValueError: incomplete format key");
    EXPECT_NE(with_dict("%(c)s").find("KeyError"), std::string::npos);
}

// Calls the operator directly, because text_outcome returns text alone and the type of the result
// matters here as well.
TEST_F(FormatTest, ModuloOnBytes) {
    vt_obj_t args[3] = {bytes("ab"), vt_obj_new_int(3), vt_obj_new_int(0x41)};
    vt_obj_t r = vt_binary_op(VT_BINARY_OP_MODULO, bytes("<%s %d %c>"), vt_obj_new_tuple(3, args));
    EXPECT_EQ(vt_obj_get_type(r), &vt_type_bytes);
    // %s inserts the contents of the bytes argument, not its b'' form, and %c turns 0x41 into "A".
    EXPECT_EQ(repr(r), "b'<ab 3 A>'");
    vt_obj_t r2 = vt_binary_op(VT_BINARY_OP_MODULO, bytes("%r"), bytes("x"));
    // The result holds the repr b'x' as its contents. As that contains single quotes, the outer
    // repr switches to double quotes.
    EXPECT_EQ(repr(r2), "b\"b'x'\"");
}

TEST_F(FormatTest, FormatTable) {
    for (const format_case_t &c : format_cases) {
        SCOPED_TRACE(c.fmt);
        EXPECT_EQ(run_format(c), c.expected);
    }
}

// 20000 openings and 20000 closings keep the braces balanced, so the expected error can only come
// from the depth of nesting and not from an unmatched brace.
TEST_F(FormatTest, DeeplyNestedSpecsStopAtTheStackLimit) {
    std::string fmt;
    for (int k = 0; k < 20000; ++k) {
        fmt += "{0:";
    }
    fmt += std::string(20000, '}');
    // The row stores a bare pointer into fmt, so fmt must stay alive and unchanged until
    // run_format returns.
    format_case_t c = {fmt.c_str(), {I(1)}, ""};
    EXPECT_EQ(run_format(c), "RuntimeError: maximum recursion depth exceeded");
    // Moderate nesting still works after the failure: the innermost field gives "1", which is the
    // width of the middle one, whose "1" is in turn the width of the outer one.
    c = {"{0:{0:{0}}}", {I(1)}, ""};
    EXPECT_EQ(run_format(c), "1");
}

// The widths are far beyond what memory could supply. If the parsed number wrapped round to a
// small one, the result would be a short padded string and the MemoryError would be missing.
// Matching the type name alone leaves the message text open.
TEST_F(FormatTest, HugeWidthsFailCleanly) {
    format_case_t c = {"{:99999999999999999999}", {I(1)}, ""};
    EXPECT_NE(run_format(c).find("MemoryError"), std::string::npos);
    c = {"%99999999999999999999d", {I(1)}, ""};
    EXPECT_NE(run_modulo(c, true).find("MemoryError"), std::string::npos);
}

TEST_F(FormatTest, FormatWithKeywords) {
    auto fmt_kw = [](const char *fmt) {
        return text_outcome([&] {
            // Positional arguments come first, then each keyword as a name followed by its value:
            // one positional 0, name="x" and width=4.
            vt_obj_t args[5] = {vt_obj_new_int(0), VT_OBJ_NEW_QSTR(qstr_from_str("name")), str("x"),
                                VT_OBJ_NEW_QSTR(qstr_from_str("width")), vt_obj_new_int(4)};
            // The last number counts keyword pairs, not slots: 1 + 2 * 2 covers the five entries
            // of the array.
            return call(str(fmt), "format", 1, args, 2);
        });
    };
    EXPECT_EQ(fmt_kw("{name}-{0}-{name!r}"), "x-0-'x'");
    // The nested field is replaced first, which turns the spec into ">4" and puts three spaces
    // before the "x".
    EXPECT_EQ(fmt_kw("[{name:>{width}}]"), "[   x]");
    EXPECT_NE(fmt_kw("{missing}").find("KeyError"), std::string::npos);
}
