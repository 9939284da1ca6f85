// io.StringIO and io.BytesIO through the stream protocol and their methods.
#include <initializer_list>
#include <string>

#include "py/runtime.h"
#include "py/stream.h"
#include "tests/unit/test_env.h"

namespace {

// Drives the in-memory text and byte streams as a script would, by calling the types to build
// objects and looking methods up by qstr. Results are compared as repr text, or directly when they
// are small ints. Reads, writes and seeks share one position inside a stream, so the calls in a
// test depend on their order. Some checks go below the methods, to the stream protocol and to a
// print destination that writes into a stream.
class StringIOTest : public VtTest {};

vt_obj_t I(vt_int_t v) { return VT_OBJ_NEW_SMALL_INT(v); }
vt_obj_t S(const char *s) { return vt_obj_new_str_from_cstr(s); }
// The length comes from strlen, so a literal with a zero byte in it would be cut short there.
vt_obj_t B(const char *s) { return vt_obj_new_bytes(reinterpret_cast<const byte *>(s), strlen(s)); }

vt_obj_t make(const vt_obj_type_t &type, std::initializer_list<vt_obj_t> pos) {
    return vt_call_function_n_kw(VT_OBJ_FROM_PTR(&type), pos.size(), 0, pos.begin());
}
vt_obj_t method(vt_obj_t o, qstr name, std::initializer_list<vt_obj_t> pos = {}) {
    return vt_call_function_n_kw(vt_load_attr(o, name), pos.size(), 0, pos.begin());
}
std::string repr(vt_obj_t o) { return vt_test_print(o, PRINT_REPR); }

TEST_F(StringIOTest, WriteSeekReadLines) {
    vt_obj_t s = make(vt_type_stringio, {});
    EXPECT_EQ(method(s, VT_QSTR_write, {S("ab\xc3\xa9\n")}), I(4));  // characters
    method(s, VT_QSTR_write, {S("second\nlast")});
    EXPECT_EQ(repr(method(s, VT_QSTR_getvalue)), "'ab\xc3\xa9\\nsecond\\nlast'");
    // The position counts UTF-8 bytes, not characters: 5 for the first write, where \xc3\xa9 is
    // one character, plus 11 for the second gives 16.
    EXPECT_EQ(method(s, VT_QSTR_tell), I(16));
    EXPECT_EQ(method(s, VT_QSTR_seek, {I(0)}), I(0));
    // Three characters take four bytes here, which leaves the position on the newline, so the next
    // readline returns only that.
    EXPECT_EQ(repr(method(s, VT_QSTR_read, {I(3)})), "'ab\xc3\xa9'");
    EXPECT_EQ(repr(method(s, VT_QSTR_readline)), "'\\n'");
    EXPECT_EQ(repr(method(s, VT_QSTR_readline)), "'second\\n'");
    EXPECT_EQ(repr(method(s, VT_QSTR_read)), "'last'");
    EXPECT_EQ(repr(method(s, VT_QSTR_read)), "''");
    // Iteration gives lines.
    vt_obj_t t = make(vt_type_stringio, {S("x\ny\n")});
    vt_obj_t lines = vt_call_function_n_kw(VT_OBJ_FROM_PTR(&vt_type_list), 1, 0, &t);
    EXPECT_EQ(repr(lines), "['x\\n', 'y\\n']");
    // Overwriting in the middle keeps the rest.
    vt_obj_t u = make(vt_type_stringio, {S("hello")});
    method(u, VT_QSTR_seek, {I(1)});
    method(u, VT_QSTR_write, {S("EL")});
    EXPECT_EQ(repr(method(u, VT_QSTR_getvalue)), "'hELlo'");
    EXPECT_RAISES([&] { method(u, VT_QSTR_write, {B("b")}); }, vt_type_TypeError,
                  "TypeError: can't convert 'bytes' object to str implicitly");
}

TEST_F(StringIOTest, BytesIOAndTheProtocol) {
    vt_obj_t b = make(vt_type_bytesio, {B("\x01\x02")});
    ASSERT_NE(vt_get_stream(b), nullptr);
    EXPECT_FALSE(vt_get_stream(b)->is_text);
    EXPECT_TRUE(vt_get_stream(make(vt_type_stringio, {}))->is_text);
    // Moves to the end first, so the two writes below append after the two initial bytes.
    method(b, VT_QSTR_seek, {I(0), I(2)});
    vt_stream_write(b, "\x03", 1, 0);
    vt_obj_t src = B("\x01\x02\x03");
    method(b, VT_QSTR_write, {vt_call_function_n_kw(VT_OBJ_FROM_PTR(&vt_type_bytearray), 1, 0, &src)});
    EXPECT_EQ(repr(method(b, VT_QSTR_getvalue)), "b'\\x01\\x02\\x03\\x01\\x02\\x03'");
    method(b, VT_QSTR_seek, {I(-2), I(2)});
    EXPECT_EQ(repr(method(b, VT_QSTR_read)), "b'\\x02\\x03'");
    // Seeking past the end and writing fills with zero bytes.
    vt_obj_t z = make(vt_type_bytesio, {});
    method(z, VT_QSTR_seek, {I(2)});
    method(z, VT_QSTR_write, {B("A")});
    EXPECT_EQ(repr(method(z, VT_QSTR_getvalue)), "b'\\x00\\x00A'");
    vt_obj_t two = I(2);
    vt_obj_t buf = vt_call_function_n_kw(VT_OBJ_FROM_PTR(&vt_type_bytearray), 1, 0, &two);
    // From position 1 of the three bytes 00 00 41 there are exactly two left, enough to fill the
    // buffer.
    method(z, VT_QSTR_seek, {I(1)});
    EXPECT_EQ(method(z, VT_QSTR_readinto, {buf}), I(2));
    EXPECT_EQ(repr(buf), "bytearray(b'\\x00A')");
    // A closed stream refuses further use.
    method(z, VT_QSTR_close);
    vt_obj_t exc = vt_test_catch([&] { method(z, VT_QSTR_read); });
    ASSERT_NE(exc, VT_OBJ_NULL);
    EXPECT_EQ(vt_obj_get_type(exc), &vt_type_OSError);
    // The stream is still closed, so this reports EBADF; the same offset on the open stream below
    // gets as far as the offset check and gives error 22.
    EXPECT_RAISES([&] { method(z, VT_QSTR_seek, {I(-1)}); }, vt_type_OSError, "OSError: [Errno 9] EBADF");
    vt_obj_t s = make(vt_type_stringio, {});
    EXPECT_RAISES([&] { method(s, VT_QSTR_seek, {I(-1)}); }, vt_type_OSError, "OSError: [Errno 22] Invalid argument");
}

TEST_F(StringIOTest, PrintDestinationOverAStream) {
    vt_obj_t s = make(vt_type_stringio, {});
    vt_print_t p = vt_stream_print(s);
    vt_printf(&p, "%d-%s", 42, "x");
    vt_obj_print_helper(&p, vt_obj_new_float(0.5f), PRINT_REPR);
    EXPECT_EQ(repr(method(s, VT_QSTR_getvalue)), "'42-x0.5'");
}

}  // namespace
