// bytearray, array and memoryview: construction, the buffer protocol, slicing,
// growth, and views sharing memory.
#include <initializer_list>
#include <string>

#include "py/gc.h"
#include "py/objarray.h"
#include "py/runtime.h"
#include "tests/unit/test_env.h"

namespace {

// Drives bytearray, array and memoryview through the runtime's generic calls, as a script would,
// and compares results mostly by their printed form. Short helpers build the arguments, make()
// calls a type as a constructor and method() looks up and calls a bound method. The later tests
// turn on who owns the memory: a view shares storage with its source until that source grows and
// moves to new storage, after which the two hold separate data.
class ArrayTest : public VtTest {};

// Comparing two results of this helper with EXPECT_EQ works because a small integer is encoded in
// the object value itself.
vt_obj_t I(vt_int_t v) { return VT_OBJ_NEW_SMALL_INT(v); }
vt_obj_t S(const char *s) { return vt_obj_new_str_from_cstr(s); }
// The length comes from strlen, so data with a zero byte inside needs vt_obj_new_bytes with an
// explicit length, as the raw 'h' array below does.
vt_obj_t B(const char *s) { return vt_obj_new_bytes(reinterpret_cast<const byte *>(s), strlen(s)); }

// Passes positional arguments only; the 0 is the keyword count.
vt_obj_t make(const vt_obj_type_t &type, std::initializer_list<vt_obj_t> pos) {
    return vt_call_function_n_kw(VT_OBJ_FROM_PTR(&type), pos.size(), 0, pos.begin());
}
vt_obj_t list_of(std::initializer_list<vt_obj_t> items) { return vt_obj_new_list(items.size(), items.begin()); }
// The step is None, so the slices here take consecutive items, with the end excluded.
vt_obj_t slice(vt_int_t a, vt_int_t b) { return vt_obj_new_slice(I(a), I(b), vt_const_none); }
vt_obj_t method(vt_obj_t o, qstr name, std::initializer_list<vt_obj_t> pos) {
    return vt_call_function_n_kw(vt_load_attr(o, name), pos.size(), 0, pos.begin());
}
std::string repr(vt_obj_t o) { return vt_test_print(o, PRINT_REPR); }

TEST_F(ArrayTest, BytearrayConstructionAndPrinting) {
    EXPECT_EQ(repr(make(vt_type_bytearray, {})), "bytearray(b'')");
    // A lone integer is a length, giving three zero bytes, whereas a list of integers gives the
    // byte values themselves.
    EXPECT_EQ(repr(make(vt_type_bytearray, {I(3)})), "bytearray(b'\\x00\\x00\\x00')");
    EXPECT_EQ(repr(make(vt_type_bytearray, {B("hi")})), "bytearray(b'hi')");
    EXPECT_EQ(repr(make(vt_type_bytearray, {list_of({I(65), I(66)})})), "bytearray(b'AB')");
    EXPECT_EQ(repr(make(vt_type_bytearray, {S("ok"), S("utf-8")})), "bytearray(b'ok')");
    // 256 is the first value that does not fit a byte.
    EXPECT_RAISES([&] { make(vt_type_bytearray, {list_of({I(256)})}); }, vt_type_ValueError,
                  "ValueError: byte must be in range(0, 256)");
    EXPECT_RAISES([&] { make(vt_type_bytearray, {S("x")}); }, vt_type_TypeError,
                  "TypeError: string argument without an encoding");
    // Pins the exact flag word of the type, so any change to its flags has to be made here too.
    EXPECT_EQ(vt_obj_get_type(make(vt_type_bytearray, {}))->flags, 0x0408);
}

TEST_F(ArrayTest, BytearrayItemsSlicesAndGrowth) {
    vt_obj_t ba = make(vt_type_bytearray, {B("hello")});
    // The third argument selects the operation: VT_OBJ_SENTINEL reads, VT_OBJ_NULL deletes, and
    // any other object is stored. Index -1 counts from the end.
    EXPECT_EQ(vt_obj_subscr(ba, I(-1), VT_OBJ_SENTINEL), I('o'));
    vt_obj_subscr(ba, I(0), I('j'));
    EXPECT_EQ(repr(vt_obj_subscr(ba, slice(0, 2), VT_OBJ_SENTINEL)), "bytearray(b'je')");
    // Slice assignment may change the length.
    vt_obj_subscr(ba, slice(1, 3), B("EEEE"));
    // The content was "jello"; its two bytes "el" were replaced by four, so the length grew from 5
    // to 7.
    EXPECT_EQ(repr(ba), "bytearray(b'jEEEElo')");
    // Deletes the four E bytes at 1 to 4, leaving three bytes.
    vt_obj_subscr(ba, slice(1, 5), VT_OBJ_NULL);
    EXPECT_EQ(repr(ba), "bytearray(b'jlo')");
    // Appending one byte at a time makes the storage grow repeatedly while the content must stay
    // intact.
    for (int i = 0; i < 100; ++i) {
        method(ba, VT_QSTR_append, {I('!')});
    }
    method(ba, VT_QSTR_extend, {B("xy")});
    method(ba, VT_QSTR_extend, {list_of({I('z')})});
    // 3 bytes left after the deletion, plus 100 appended, 2 from "xy" and 1 from the list make
    // 106, so the last index is 105.
    EXPECT_EQ(vt_obj_len(ba), I(106));
    EXPECT_EQ(vt_obj_subscr(ba, I(105), VT_OBJ_SENTINEL), I('z'));
    EXPECT_EQ(vt_binary_op(VT_BINARY_OP_EQUAL, make(vt_type_bytearray, {B("ab")}), B("ab")), vt_const_true);
    // Membership takes either a run of bytes, as here, or a single integer value, as on the next
    // line.
    EXPECT_EQ(vt_binary_op(VT_BINARY_OP_IN, B("lo"), ba), vt_const_true);
    EXPECT_EQ(vt_binary_op(VT_BINARY_OP_IN, I('z'), ba), vt_const_true);
    // The result takes the type of the left operand, a bytearray, not that of the bytes on the
    // right.
    EXPECT_EQ(repr(vt_binary_op(VT_BINARY_OP_ADD, make(vt_type_bytearray, {B("a")}), B("b"))), "bytearray(b'ab')");
    EXPECT_RAISES([&] { vt_obj_subscr(ba, I(200), VT_OBJ_SENTINEL); }, vt_type_IndexError,
                  "IndexError: index out of range");
    EXPECT_RAISES([&] { vt_obj_subscr(ba, I(0), I(300)); }, vt_type_ValueError,
                  "ValueError: byte must be in range(0, 256)");
    // The shared bytes methods work on a bytearray.
    EXPECT_EQ(method(make(vt_type_bytearray, {B("abcabc")}), VT_QSTR_find, {B("ca")}), I(2));
    EXPECT_EQ(repr(method(make(vt_type_bytearray, {B("abc")}), VT_QSTR_decode, {})), "'abc'");
}

TEST_F(ArrayTest, ArrayTypecodesAndBuffer) {
    vt_obj_t a = make(vt_type_array, {S("h"), list_of({I(1), I(-2), I(300)})});
    EXPECT_EQ(repr(a), "array('h', [1, -2, 300])");
    EXPECT_EQ(repr(make(vt_type_array, {S("f")})), "array('f')");
    vt_buffer_info_t info;
    ASSERT_TRUE(vt_get_buffer(a, &info, VT_BUFFER_READ));
    // The buffer length is in bytes, not items: three 'h' items of 2 bytes each.
    EXPECT_EQ(info.len, 6u);
    EXPECT_EQ(info.typecode, 'h');
    EXPECT_EQ(static_cast<int16_t *>(info.buf)[1], -2);
    // 4000000000 is above the signed 32-bit maximum of 2147483647, so it shows that 'I' items are
    // stored and read back unsigned.
    vt_obj_t u = make(vt_type_array, {S("I"), list_of({vt_obj_new_int_from_uint(4000000000u)})});
    EXPECT_EQ(repr(u), "array('I', [4000000000])");
    // -1 shifted left by 40 is -1099511627776, which needs more than 32 bits.
    vt_obj_t q = make(vt_type_array, {S("q"), list_of({vt_binary_op(VT_BINARY_OP_LSHIFT, I(-1), I(40))})});
    EXPECT_EQ(repr(q), "array('q', [-1099511627776])");
    vt_obj_t f = make(vt_type_array, {S("f"), list_of({vt_obj_new_float(1.5f), I(2)})});
    EXPECT_EQ(repr(f), "array('f', [1.5, 2.0])");
    method(a, VT_QSTR_append, {I(7)});
    // The array now has four items, so the end of 10 is cut to 4 and items 2 and 3 remain.
    EXPECT_EQ(repr(vt_obj_subscr(a, slice(2, 10), VT_OBJ_SENTINEL)), "array('h', [300, 7])");
    EXPECT_EQ(vt_binary_op(VT_BINARY_OP_IN, I(300), a), vt_const_true);
    EXPECT_RAISES([&] { make(vt_type_array, {S("z")}); }, vt_type_ValueError, "ValueError: bad typecode");
    // Bytes give raw item memory.
    EXPECT_EQ(repr(make(vt_type_array, {S("h"), vt_obj_new_bytes(reinterpret_cast<const byte *>("\x01\x00\xff\xff"), 4)})), "array('h', [1, -1])");
    // Three bytes cannot be split into 2-byte items, and the odd byte is refused rather than
    // dropped.
    EXPECT_RAISES([&] { make(vt_type_array, {S("h"), B("abc")}); }, vt_type_ValueError,
                  "ValueError: bytes length not a multiple of item size");
    // Items by iteration, in the caller's buffer.
    vt_obj_iter_buf_t buf;
    // The iterator may live inside buf, so buf has to outlast every use of it.
    vt_obj_t it = vt_getiter(a, &buf);
    EXPECT_EQ(vt_iternext(it), I(1));
    EXPECT_EQ(vt_iternext(it), I(-2));
}

TEST_F(ArrayTest, MemoryviewSharesMemory) {
    vt_obj_t ba = make(vt_type_bytearray, {B("abcdef")});
    vt_obj_t mv = make(vt_type_memoryview, {ba});
    // Covers bytes 2 to 4 of the bytearray, "cde"; index 0 of the view is index 2 of ba.
    vt_obj_t part = vt_obj_subscr(mv, slice(2, 5), VT_OBJ_SENTINEL);
    EXPECT_EQ(vt_obj_len(part), I(3));
    EXPECT_EQ(vt_obj_subscr(part, I(0), VT_OBJ_SENTINEL), I('c'));
    // Writes through a view land in the bytearray, and the other way round.
    vt_obj_subscr(part, I(0), I('X'));
    // Positions 1 and 2 of the view are bytes 3 and 4 of the bytearray.
    vt_obj_subscr(part, slice(1, 3), B("YZ"));
    EXPECT_EQ(repr(ba), "bytearray(b'abXYZf')");
    vt_obj_subscr(ba, I(5), I('!'));
    EXPECT_EQ(repr(method(mv, VT_QSTR_tobytes, {})), "b'abXYZ!'");
    // A view of a view of a slice still shares.
    vt_obj_t inner = vt_obj_subscr(make(vt_type_memoryview, {part}), slice(1, 2), VT_OBJ_SENTINEL);
    // Offsets add up through the nested views: 2 for part plus 1 for inner reaches byte 3, where Y
    // becomes q.
    vt_obj_subscr(inner, I(0), I('q'));
    EXPECT_EQ(repr(ba), "bytearray(b'abXqZ!')");
    EXPECT_RAISES([&] { vt_obj_subscr(part, I(0), I(256)); }, vt_type_ValueError,
                  "ValueError: byte must be in range(0, 256)");
    // Four bytes into a one-byte slice would need a resize, which a bytearray allows but a view
    // does not.
    EXPECT_RAISES([&] { vt_obj_subscr(part, slice(0, 1), B("long")); }, vt_type_ValueError,
                  "ValueError: memoryview: length is fixed");
    // Read-only memory gives a read-only view.
    vt_obj_t ro = make(vt_type_memoryview, {B("const")});
    EXPECT_EQ(vt_obj_subscr(ro, I(0), VT_OBJ_SENTINEL), I('c'));
    EXPECT_RAISES([&] { vt_obj_subscr(ro, I(0), I(1)); }, vt_type_TypeError,
                  "TypeError: memoryview: underlying buffer is not writable");
    vt_buffer_info_t info;
    // Asking for a writable buffer reports the refusal by returning false, whereas the item store
    // above raises.
    EXPECT_FALSE(vt_get_buffer(ro, &info, VT_BUFFER_WRITE));
    // A view of an array keeps its items' type code.
    vt_obj_t a = make(vt_type_array, {S("i"), list_of({I(1), I(2), I(3)})});
    vt_obj_t av = vt_obj_subscr(make(vt_type_memoryview, {a}), slice(1, 3), VT_OBJ_SENTINEL);
    // Indexes count whole items, not bytes: the view starts at item 1, so its index 1 is item 2 of
    // the array.
    EXPECT_EQ(vt_obj_subscr(av, I(1), VT_OBJ_SENTINEL), I(3));
}

TEST_F(ArrayTest, ViewSurvivesGrowthOfItsBytearray) {
    vt_obj_t ba = make(vt_type_bytearray, {B("abcd")});
    vt_obj_t mv = vt_obj_subscr(make(vt_type_memoryview, {ba}), slice(1, 3), VT_OBJ_SENTINEL);
    // 200 appends outgrow the first storage, so the bytearray moves away from the memory that the
    // view refers to.
    for (int i = 0; i < 200; ++i) {
        method(ba, VT_QSTR_append, {I('.')});
    }
    // After the move, the view is what still refers to the old storage; a collection must not
    // reclaim it.
    gc_collect();
    // The view still reads the memory it was made over; writing it harms nothing else.
    EXPECT_EQ(vt_obj_subscr(mv, I(0), VT_OBJ_SENTINEL), I('b'));
    vt_obj_subscr(mv, I(0), I('B'));
    // The B written through the view went to the old storage, so the bytearray still has its b.
    EXPECT_EQ(vt_obj_subscr(ba, I(1), VT_OBJ_SENTINEL), I('b'));
    EXPECT_EQ(vt_obj_len(ba), I(204));
}

TEST_F(ArrayTest, BytearrayOverExistingMemory) {
    byte external[4] = {1, 2, 3, 4};
    // No copy is made: the bytearray works directly on the array, as the next write shows.
    vt_obj_t ba = vt_obj_new_bytearray_by_ref(sizeof(external), external);
    vt_obj_subscr(ba, I(0), I(9));
    EXPECT_EQ(external[0], 9);
    // Growing moves it to its own storage; the outside memory is left alone.
    method(ba, VT_QSTR_append, {I(5)});
    EXPECT_EQ(repr(ba), "bytearray(b'\\t\\x02\\x03\\x04\\x05')");
    vt_obj_subscr(ba, I(1), I(7));
    // The 7 went into the bytearray's new storage, so the original 2 is still here.
    EXPECT_EQ(external[1], 2);
    // A view made from C over raw memory.
    uint16_t words[2] = {10, 20};
    // The length is given in items of type 'H', not in bytes, and index 1 reads the second word.
    vt_obj_t mv = vt_obj_new_memoryview('H', 2, words);
    EXPECT_EQ(vt_obj_subscr(mv, I(1), VT_OBJ_SENTINEL), I(20));
}

}  // namespace
