// Formatted printing, padding, integers, floats and growable buffers.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include <unistd.h>

#include "py/runtime.h"
#include "py/vtprint.h"
#include "tests/unit/test_env.h"
#include "tests/unit/test_util.h"

namespace {

// Checks the text that the formatted printer, the integer and float formatters, growable string
// buffers, the UTF-8 helpers and the console writers produce. The helpers below join a std::string
// to to_string as a print sink, call one printing function, compare its returned count with the
// bytes collected, and return the text for comparison with a literal. Cases that grow buffers on
// the heap, need big integers or expect an exception run on the VtTest fixture, while the others
// are plain tests. Larger sets of inputs sit in tables, and a loop streams the input or expected
// text into the failure message.
void to_string(void *data, const char *str, size_t len) { static_cast<std::string *>(data)->append(str, len); }

// Output of vt_printf, and a check that the returned count matches it.
template <typename... Args>
std::string printf_text(const char *fmt, Args... args) {
    std::string out;
    vt_print_t print{&out, to_string};
    int n = vt_printf(&print, fmt, args...);
    // Padding counts as output too: "%5s|" with "ab" must return 6, not 3.
    EXPECT_EQ(static_cast<size_t>(n), out.size()) << fmt;
    return out;
}

std::string strn_text(const char *s, int flags, char fill, int width) {
    std::string out;
    vt_print_t print{&out, to_string};
    int n = vt_print_strn(&print, s, std::strlen(s), flags, fill, width);
    EXPECT_EQ(static_cast<size_t>(n), out.size());
    return out;
}

std::string int_text(vt_int_t v, int base, int base_char, int flags, char fill, int width, int prec) {
    std::string out;
    vt_print_t print{&out, to_string};
    // The value is wrapped directly as a small integer, so v must lie between VT_SMALL_INT_MIN and
    // VT_SMALL_INT_MAX; larger values need vt_obj_new_int_from_ll, as in PrintIntHeap.
    int n = vt_print_vt_int(&print, VT_OBJ_NEW_SMALL_INT(v), base, base_char, flags, fill, width, prec);
    EXPECT_EQ(static_cast<size_t>(n), out.size());
    return out;
}

std::string float_text(float f, char fmt, int flags, char fill, int width, int prec) {
    std::string out;
    vt_print_t print{&out, to_string};
    int n = vt_print_float(&print, f, fmt, flags, fill, width, prec);
    EXPECT_EQ(static_cast<size_t>(n), out.size());
    return out;
}

// repr of a float as the object word keeps it.
std::string repr(float f) {
    // Passing through an object word first drops the bits the word cannot hold. Precision 99 with
    // 'g' then asks for the shortest text that reads back, and the flag gives whole numbers their
    // ".0".
    return float_text(vt_obj_float_get(vt_obj_new_float(f)), 'g', PF_FLAG_ALWAYS_DECIMAL, ' ', 0, 99);
}

// The separator character itself is stored in the flags word at PF_FLAG_SEP_POS, so it can be
// or-ed with the other PF_FLAG bits.
constexpr int SEP_COMMA = ',' << PF_FLAG_SEP_POS;
constexpr int SEP_UNDERSCORE = '_' << PF_FLAG_SEP_POS;

TEST(Printf, Directives) {
    // A plain test has no fixture to set up the string pools that %q reads below.
    qstr_init();
    EXPECT_EQ(printf_text("%5s|", "ab"), "   ab|");
    EXPECT_EQ(printf_text("%-5s|", "ab"), "ab   |");
    EXPECT_EQ(printf_text("%05d", -42), "-0042");
    EXPECT_EQ(printf_text("%5d", -42), "  -42");
    EXPECT_EQ(printf_text("%-5d|", -42), "-42  |");
    // Sign flags belong to one directive only, so the last %d prints a bare 0.
    EXPECT_EQ(printf_text("%+d % d %d", 5, 5, 0), "+5  5 0");
    // The magnitude of the smallest int, 2147483648, does not fit in an int, so a formatter that
    // negated it as an int would overflow.
    EXPECT_EQ(printf_text("%d %d", std::numeric_limits<int>::min(), std::numeric_limits<int>::max()),
              "-2147483648 2147483647");
    EXPECT_EQ(printf_text("%u", 4294967295u), "4294967295");
    EXPECT_EQ(printf_text("%x %X %04x", 255, 255, 10), "ff FF 000a");
    EXPECT_EQ(printf_text("%ld %lu", 7L, 8UL), "7 8");
    // The letter's case picks the case of the hex digits, but the prefix stays "0x" for both.
    EXPECT_EQ(printf_text("%p %P", reinterpret_cast<void *>(0xbeef), reinterpret_cast<void *>(0xbeef)),
              "0xbeef 0xBEEF");
    EXPECT_EQ(printf_text("%c%c", 'o', 'k'), "ok");
    EXPECT_EQ(printf_text("%.3s", "abcdef"), "abc");
    // The star takes the precision from an int argument placed before the string. A negative
    // precision prints nothing here, whereas C's printf would treat it as absent.
    EXPECT_EQ(printf_text("%.*s|%.*s|", 2, "abc", -1, "xyz"), "ab||");
    EXPECT_EQ(printf_text("%b %b", 1, 0), "true false");
    EXPECT_EQ(printf_text("[%q]", static_cast<qstr>(1)), "[]");
    // Names take precision and width as strings do: "print" cut to 3 is "pri", and the 7
    // characters of "__dir__" get one space to reach 8.
    EXPECT_EQ(printf_text("%q %.3q %8q", static_cast<qstr>(VT_QSTR_print), static_cast<qstr>(VT_QSTR_print),
                          static_cast<qstr>(VT_QSTR___dir__)),
              "print pri  __dir__");
    EXPECT_EQ(printf_text("%S|%.4S|%6S", VT_ERROR_TEXT("name too long"), VT_ERROR_TEXT("name too long"),
                          VT_ERROR_TEXT("name too long")),
              "name too long|name|name too long");
    // Unknown directives print literally; a trailing "%" ends the output.
    EXPECT_EQ(printf_text("100%% %y"), "100% y");
    EXPECT_EQ(printf_text("abc%"), "abc");
    // A width with no directive letter after it is dropped together with its percent sign.
    EXPECT_EQ(printf_text("abc%5"), "abc");
    EXPECT_EQ(printf_text("%s", static_cast<const char *>(nullptr)), "(null)");
}

TEST(Printf, FloatDirectives) {
    EXPECT_EQ(printf_text("%.2f", 3.14159), "3.14");
    EXPECT_EQ(printf_text("%e", 12345.678), "1.234568e+04");
    EXPECT_EQ(printf_text("%E", 1.5), "1.500000E+00");
    // At the default precision of 6, decimal exponents -4 to 5 use the fixed form and trailing
    // zeros go. 1e-5 here and 1e6 on the next line lie just outside and take the exponent form.
    EXPECT_EQ(printf_text("%g %g %g", 0.0001, 1e-5, 100000.0), "0.0001 1e-05 100000");
    EXPECT_EQ(printf_text("%g", 1e6), "1e+06");
    EXPECT_EQ(printf_text("%.3g", 1234.5), "1.23e+03");
    // "-1.500" has 6 characters, so width 8 adds two fills; zeros go between the sign and the
    // digits, spaces go outside the sign.
    EXPECT_EQ(printf_text("%8.3f|%-8.3f|%08.3f", -1.5, -1.5, -1.5), "  -1.500|-1.500  |-001.500");
    EXPECT_EQ(printf_text("%+.1f % .1f", 2.0, 2.0), "+2.0  2.0");
    EXPECT_EQ(printf_text("%f %F %G", INFINITY, -INFINITY, static_cast<double>(NAN)), "inf -INF NAN");
    EXPECT_EQ(printf_text("%.0f %.2f %.2f", 0.4, 0.006, 0.004), "0 0.01 0.00");
    EXPECT_EQ(printf_text("%f", 0.0), "0.000000");
    // Rounding 9.96 to one decimal gives 10.0, which must carry into the exponent: 1.0e+01, not
    // 10.0e+00.
    EXPECT_EQ(printf_text("%.1e", 9.96), "1.0e+01");
    EXPECT_EQ(printf_text("%e", 1e-30), "1.000000e-30");
}

// Text is right-aligned unless a flag says otherwise, and a width smaller than the text never cuts
// it. Centring "ab" in 7 leaves 5 fills, with the odd one on the right: 2 before and 3 after.
TEST(PrintStrn, Padding) {
    // Zero fill with a separator may exceed the width by one. "1,234" in width 8 would become
    // ",001,234", so one more zero goes in front and the result has 9 characters. With a space
    // fill the separator plays no part, as in the last row.
    struct {
        const char *s;
        int flags;
        char fill;
        int width;
        const char *expected;
    } cases[] = {
        {"ab", 0, ' ', 5, "   ab"},
        {"ab", PF_FLAG_LEFT_ADJUST, ' ', 5, "ab   "},
        {"ab", PF_FLAG_CENTER_ADJUST, '*', 7, "**ab***"},
        {"abcdef", 0, ' ', 3, "abcdef"},
        {"x", 0, '-', 40, "---------------------------------------x"},
        // Zero padding continues the digit grouping and never starts with a separator.
        {"1,234", SEP_COMMA, '0', 10, "00,001,234"},
        {"1,234", SEP_COMMA, '0', 9, "0,001,234"},
        {"1,234", SEP_COMMA, '0', 8, "0,001,234"},
        {"5", SEP_COMMA, '0', 4, "0,005"},
        {"1_2345", SEP_UNDERSCORE | PF_FLAG_GROUP_OF_FOUR, '0', 11, "0_0001_2345"},
        {"1_2345", SEP_UNDERSCORE | PF_FLAG_GROUP_OF_FOUR, '0', 10, "0_0001_2345"},
        {"1_234", SEP_UNDERSCORE, '0', 9, "0_001_234"},  // decimal digits group by three
        {"123", SEP_COMMA, '0', 30, "00,000,000,000,000,000,000,123"},
        {"ab", SEP_COMMA, ' ', 4, "  ab"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(strn_text(c.s, c.flags, c.fill, c.width), c.expected) << c.s << " width " << c.width;
    }
}

TEST(PrintInt, SmallIntegers) {
    // Width counts the sign and prefix: 42 in hex with zero fill and width 8 is "0x" plus six
    // digits. For the same reason -1234 in width 10 gets one leading zero less than 1234.
    // Separators split decimal digits by three and hex digits by four, so 0x12345 gives "1_2345".
    struct {
        vt_int_t v;
        int base;
        // The letter for digit ten; its case also sets the case of the prefix, so 'A' turns "0xff"
        // into "0XFF".
        int base_char;
        int flags;
        char fill;
        int width;
        // The least number of digits, filled with zeros whatever the fill character is: -42 with 5
        // becomes "-00042", and width 8 then adds two spaces before the sign.
        int prec;
        const char *expected;
    } cases[] = {
        {0, 10, 'a', 0, ' ', 0, 0, "0"},
        {-42, 10, 'a', 0, ' ', 6, 0, "   -42"},
        {-42, 10, 'a', 0, '0', 6, 0, "-00042"},
        {-42, 10, 'a', PF_FLAG_LEFT_ADJUST, ' ', 6, 0, "-42   "},
        {42, 10, 'a', PF_FLAG_CENTER_ADJUST, '*', 6, 0, "**42**"},
        {42, 10, 'a', PF_FLAG_SHOW_SIGN, ' ', 0, 0, "+42"},
        {42, 10, 'a', PF_FLAG_SPACE_SIGN, ' ', 0, 0, " 42"},
        {255, 16, 'a', PF_FLAG_SHOW_PREFIX, ' ', 0, 0, "0xff"},
        {255, 16, 'A', PF_FLAG_SHOW_PREFIX, ' ', 0, 0, "0XFF"},
        {42, 16, 'a', PF_FLAG_SHOW_PREFIX, '0', 8, 0, "0x00002a"},
        {-42, 16, 'a', PF_FLAG_SHOW_PREFIX, ' ', 8, 0, "   -0x2a"},
        {15, 8, 'a', PF_FLAG_SHOW_PREFIX, ' ', 0, 0, "017"},
        {15, 8, 'a', PF_FLAG_SHOW_PREFIX | PF_FLAG_SHOW_OCTAL_LETTER, ' ', 0, 0, "0o17"},
        {5, 2, 'a', PF_FLAG_SHOW_PREFIX, ' ', 0, 0, "0b101"},
        {42, 10, 'a', 0, ' ', 0, 5, "00042"},
        {-42, 10, 'a', 0, ' ', 8, 5, "  -00042"},
        {-42, 10, 'a', 0, '0', 8, 5, "-0000042"},
        {255, 16, 'a', PF_FLAG_SHOW_PREFIX, '0', 8, 3, "0x0000ff"},
        {1234567, 10, 'a', SEP_COMMA, ' ', 0, 0, "1,234,567"},
        {-1234567, 10, 'a', SEP_UNDERSCORE, ' ', 0, 0, "-1_234_567"},
        {0x12345, 16, 'a', SEP_UNDERSCORE, ' ', 0, 0, "1_2345"},
        {1234, 10, 'a', SEP_COMMA, '0', 10, 0, "00,001,234"},
        {-1234, 10, 'a', SEP_COMMA, '0', 10, 0, "-0,001,234"},
        {VT_SMALL_INT_MIN, 10, 'a', 0, ' ', 0, 0, "-1073741824"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(int_text(c.v, c.base, c.base_char, c.flags, c.fill, c.width, c.prec), c.expected) << c.v;
    }
}

// Needs the fixture because digit texts too long for the stack buffer and integers beyond the
// small range are allocated.
class PrintIntHeap : public VtTest {};

TEST_F(PrintIntHeap, LongTextsAndBigIntegers) {
    // More than the 16-byte stack buffer: the digits go to the heap.
    EXPECT_EQ(int_text(VT_SMALL_INT_MAX, 2, 'a', SEP_UNDERSCORE | PF_FLAG_SHOW_PREFIX, ' ', 0, 0),
              "0b11_1111_1111_1111_1111_1111_1111_1111");
    // The sign is not part of the precision: 40 digits follow it.
    EXPECT_EQ(int_text(-5, 10, 'a', 0, ' ', 0, 40), "-0000000000000000000000000000000000000005");
    std::string out;
    vt_print_t print{&out, to_string};
    vt_print_vt_int(&print, vt_obj_new_int_from_ll(1LL << 40), 10, 'a', SEP_COMMA, ' ', 0, 0);
    EXPECT_EQ(out, "1,099,511,627,776");
    out.clear();
    // The hex magnitude is a 1 and ten zeros, 11 digits. Width 16 less the sign and "0x" leaves 13
    // places, hence two leading zeros.
    vt_print_vt_int(&print, vt_obj_new_int_from_ll(-(1LL << 40)), 16, 'a', PF_FLAG_SHOW_PREFIX, '0', 16, 0);
    EXPECT_EQ(out, "-0x0010000000000");
    out.clear();
    // Non-integers are converted first.
    vt_print_vt_int(&print, vt_const_true, 10, 'a', 0, ' ', 3, 0);
    EXPECT_EQ(out, "  1");
}

// The fixed form runs from exponent -4 to 15, so 1e15 prints in full and 1e16 does not. ".0" is
// added only to fixed forms, never to "1e-05", "inf" or "nan", and negative zero keeps its sign.
TEST(PrintFloat, ReprIsShortestText) {
    struct {
        float f;
        const char *expected;
    } cases[] = {
        {3.0f, "3.0"},
        {1e-5f, "1e-05"},
        {1e8f, "100000000.0"},
        {INFINITY, "inf"},
        {-INFINITY, "-inf"},
        {NAN, "nan"},
        {0.0f, "0.0"},
        {-0.0f, "-0.0"},
        {1.0f, "1.0"},
        {0.1f, "0.1"},
        {0.5f, "0.5"},
        {-2.5f, "-2.5"},
        {3.14f, "3.14"},
        {0.3f, "0.3"},
        {1e-4f, "0.0001"},
        {123.456f, "123.456"},
        {1e15f, "1000000000000000.0"},
        {1e16f, "1e+16"},
        {1.5e-10f, "1.5e-10"},
        {6.02e23f, "6.02e+23"},
        {3.4e38f, "3.4e+38"},
        {1e-38f, "1e-38"},
        // The word keeps fewer mantissa bits: the shortest text that reads back as the same word.
        {16777216.0f, "16777220.0"},
        {2.0f / 3.0f, "0.6666666"},
        {1234.5f, "1234.5"},
        // Negative values take the same digits as their magnitude.
        {-0.8f, "-0.8"},
        {-0.1f, "-0.1"},
        {-2.2f, "-2.2"},
        {-2.0f / 3.0f, "-0.6666666"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(repr(c.f), c.expected) << c.expected;
    }
}

TEST(PrintFloat, ReprReadsBack) {
    // Whatever repr prints reads back as the same object word.
    uint32_t bits = 0x00800000;  // the smallest normal float
    char buf[32];
    for (int i = 0; i < 4000; ++i) {
        // The unsigned product wraps modulo 2^32, so every run tests the same 4000 bit patterns.
        bits = bits * 1664525u + 1013904223u;
        // The mask clears bit 23, the lowest exponent bit. The exponent field can then never be
        // all ones, which would mean infinity or NaN.
        float f = __builtin_bit_cast(float, bits & 0xff7fffff);  // both signs, finite
        vt_obj_t word = vt_obj_new_float(f);
        float stored = vt_obj_float_get(word);
        vt_format_float(stored, buf, sizeof(buf), 'g', 99, 0);
        // Words are compared, not floats, because the text may read back as a different float that
        // packs into the same word: 16777216 prints as 16777220.
        EXPECT_EQ(vt_obj_new_float(std::strtof(buf, nullptr)), word) << buf;
        // The longest fixed form of a negative number near 1e15 is a sign and 16 digits, which
        // makes 17.
        EXPECT_LE(std::strlen(buf), 17u) << buf;
    }
}

TEST(PrintFloat, FormatsAndFlags) {
    // The flag only appends the sign; scaling by 100 is left to the caller.
    EXPECT_EQ(float_text(0.5f, 'f', PF_FLAG_ADD_PERCENT, ' ', 0, 1), "0.5%");
    EXPECT_EQ(float_text(-1.5f, 'f', PF_FLAG_PAD_AFTER_SIGN, '0', 8, 2), "-0001.50");
    EXPECT_EQ(float_text(2.0f, 'g', PF_FLAG_ALWAYS_DECIMAL, ' ', 0, 6), "2.0");
    EXPECT_EQ(float_text(INFINITY, 'g', PF_FLAG_ALWAYS_DECIMAL, ' ', 0, 99), "inf");
    EXPECT_EQ(float_text(1.0f, 'e', PF_FLAG_SHOW_SIGN, ' ', 0, 2), "+1.00e+00");
    EXPECT_EQ(float_text(1.0f, 'f', PF_FLAG_CENTER_ADJUST, '*', 8, 1), "**1.0***");
    // Too wide for a fixed form: the g rules.
    EXPECT_EQ(float_text(1e30f, 'f', 0, ' ', 0, 6), "1e+30");
    // The full text "1.234560e+05" needs 12 characters and a NUL, so the formatter must shorten it
    // to fit and return the length it really wrote.
    char buf[8];
    int n = vt_format_float(123456.0f, buf, sizeof(buf), 'e', 6, 0);
    EXPECT_EQ(n, static_cast<int>(std::strlen(buf)));
    EXPECT_LT(n, 8);
}

TEST(Vstr, FixedBuffer) {
    // The bytes live in a local buffer of 8, so no heap is needed. The content peaks at 6 bytes:
    // "abc", two for the accented letter and one for '>'.
    VSTR_FIXED(v, 8);
    vstr_add_str(&v, "abc");
    vstr_add_char(&v, 0xe9);  // two UTF-8 bytes
    EXPECT_EQ(std::string(v.buf, v.len), "abc\xc3\xa9");
    vstr_ins_byte(&v, 0, '>');
    vstr_cut_out_bytes(&v, 1, 2);
    EXPECT_EQ(std::string(v.buf, v.len), ">c\xc3\xa9");
    vstr_cut_tail_bytes(&v, 2);
    EXPECT_STREQ(vstr_null_terminated_str(&v), ">c");
    // Cutting more than is there must empty the string, not wrap the unsigned length around.
    vstr_cut_tail_bytes(&v, 100);
    EXPECT_EQ(v.len, 0u);
}

class VstrHeap : public VtTest {};

TEST_F(VstrHeap, GrowthAndEdits) {
    vstr_t v;
    vstr_init(&v, 0);
    EXPECT_GE(v.alloc, 1u);
    vstr_add_strn(&v, "0123456789", 10);
    // ((0 + 10) rounded down to 8) + 24
    EXPECT_EQ(v.alloc, 32u);
    // Ten bytes plus these 30 exceed the 32 allocated, so the buffer has to grow during the loop
    // with its content kept.
    for (int i = 0; i < 30; ++i) {
        vstr_add_byte(&v, static_cast<byte>('a' + i % 26));
    }
    EXPECT_EQ(v.len, 40u);
    vstr_ins_char(&v, 0, 0x20ac);  // the euro sign, 3 bytes
    // Also inserted at offset 0, so it lands before the euro sign. Together they take 4 + 3 = 7
    // bytes, which the head cut below removes.
    vstr_ins_char(&v, 0, 0x1f600);
    EXPECT_EQ(std::string(v.buf, 7), "\xf0\x9f\x98\x80\xe2\x82\xac");
    vstr_cut_head_bytes(&v, 7);
    // The string is already 2 bytes longer when this returns; the caller must fill the new bytes
    // through the pointer.
    char *p = vstr_add_len(&v, 2);
    p[0] = '!';
    p[1] = '?';
    EXPECT_EQ(std::string(v.buf, v.len), "0123456789abcdefghijklmnopqrstuvwxyzabcd!?");
    size_t before = v.alloc;
    vstr_extend(&v, 5);
    EXPECT_EQ(v.alloc, before + 5);
    // Pretends the buffer is full, so that no spare byte is left for the NUL.
    v.len = v.alloc;
    vstr_null_terminated_str(&v);  // full: grows by one
    EXPECT_EQ(v.alloc, before + 6);
    vstr_clear(&v);

    // One byte beyond the length is reserved for the NUL, hence 11 for 10.
    vstr_init_len(&v, 10);
    EXPECT_EQ(v.len, 10u);
    EXPECT_EQ(v.alloc, 11u);
    vstr_clear(&v);

    vt_print_t print;
    // Ties print to v, so that vt_printf here and vstr_printf below append to the same string,
    // growing it past the initial 4 bytes.
    vstr_init_print(&v, 4, &print);
    vt_printf(&print, "%s=%d;", "x", 12345);
    vstr_printf(&v, "%q", static_cast<qstr>(VT_QSTR_print));
    EXPECT_EQ(std::string(v.buf, v.len), "x=12345;print");
    vstr_clear(&v);

    vstr_t *nv = vstr_new(3);
    vstr_add_str(nv, "hello");
    EXPECT_EQ(std::string(nv->buf, nv->len), "hello");
    vstr_free(nv);
}

TEST_F(VstrHeap, Failures) {
    EXPECT_RAISES(
        [] {
            // A fixed buffer cannot grow, so the fifth byte raises; the exception carries no
            // message, hence nothing after the colon.
            VSTR_FIXED(v, 4);
            vstr_add_str(&v, "abcde");
        },
        vt_type_RuntimeError, "RuntimeError: ");
    EXPECT_RAISES(
        [] {
            vstr_t v;
            // Adding the byte for the NUL to SIZE_MAX would wrap to 0, so the request must fail
            // instead of yielding a tiny buffer. The message shows that size_t has 32 bits here.
            vstr_init_len(&v, SIZE_MAX);
        },
        vt_type_MemoryError, "MemoryError: memory allocation failed, allocating 4294967295 bytes");
}

TEST(Unicode, CharactersAndClasses) {
    const byte text[] = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80z";
    const byte *p = text;
    unichar expected[] = {'a', 0xe9, 0x20ac, 0x1f600, 'z'};
    for (unichar c : expected) {
        EXPECT_EQ(utf8_get_char(p), c);
        p = utf8_next_char(p);
    }
    size_t len = sizeof(text) - 1;
    EXPECT_EQ(utf8_charlen(text, len), 5u);
    // Offset 6 is 1 + 2 + 3 bytes in, the start of the fourth character, whose index is 3.
    EXPECT_EQ(utf8_ptr_to_index(text, text + 6), 3u);
    EXPECT_TRUE(utf8_check(text, len));
    EXPECT_FALSE(utf8_check(reinterpret_cast<const byte *>("\xe2\x82"), 2));  // cut short
    // 0xf8 would lead a five-byte sequence, which UTF-8 does not have. The next two lines try a
    // continuation byte without a lead and a lead without its continuation.
    EXPECT_FALSE(utf8_check(reinterpret_cast<const byte *>("\xf8\x80\x80\x80\x80"), 5));
    EXPECT_FALSE(utf8_check(reinterpret_cast<const byte *>("a\x80"), 2));
    EXPECT_FALSE(utf8_check(reinterpret_cast<const byte *>("\xc3z"), 2));

    // Characters from 128 up belong to no class and keep their case. The ascii test comes first
    // because the C functions are undefined for arguments above 255, which this range reaches.
    for (unichar c = 0; c < 300; ++c) {
        bool ascii = c < 128;
        EXPECT_EQ(unichar_isspace(c), ascii && std::isspace(static_cast<int>(c)) != 0) << c;
        EXPECT_EQ(unichar_isalpha(c), ascii && std::isalpha(static_cast<int>(c)) != 0) << c;
        EXPECT_EQ(unichar_isdigit(c), ascii && std::isdigit(static_cast<int>(c)) != 0) << c;
        EXPECT_EQ(unichar_isxdigit(c), ascii && std::isxdigit(static_cast<int>(c)) != 0) << c;
        EXPECT_EQ(unichar_isupper(c), ascii && std::isupper(static_cast<int>(c)) != 0) << c;
        EXPECT_EQ(unichar_islower(c), ascii && std::islower(static_cast<int>(c)) != 0) << c;
        EXPECT_EQ(unichar_isident(c), ascii && (std::isalnum(static_cast<int>(c)) || c == '_')) << c;
        EXPECT_EQ(unichar_tolower(c), ascii ? static_cast<unichar>(std::tolower(static_cast<int>(c))) : c);
        EXPECT_EQ(unichar_toupper(c), ascii ? static_cast<unichar>(std::toupper(static_cast<int>(c))) : c);
    }
    EXPECT_EQ(unichar_xdigit_value('7'), 7);
    EXPECT_EQ(unichar_xdigit_value('b'), 11);
    EXPECT_EQ(unichar_xdigit_value('F'), 15);
}

TEST(Console, CookedLineEnds) {
    EXPECT_EQ(test_util::capture_stdout([] {
                  vt_hal_stdout_tx_strn_cooked("a\nb\r\nc\n\n", 8);
                  // The carriage return and the line feed arrive in separate calls, so the cooked
                  // writer must remember the last byte, or it would add a second carriage return.
                  vt_hal_stdout_tx_strn_cooked("x\r", 2);
                  vt_hal_stdout_tx_strn_cooked("\ny", 2);
                  vt_hal_stdout_tx_strn("raw\n", 4);
              }),
              "a\r\nb\r\nc\r\n\r\nx\r\nyraw\n");
    EXPECT_EQ(test_util::capture_stdout([] { vt_printf(&vt_plat_print, "%d\n", 7); }), "7\r\n");
}

}  // namespace
