// The builtins table, called as Python code calls it: through the objects the
// table holds and vt_call_function_n_kw.
#include <cmath>
#include <initializer_list>
#include <string>

#include "py/objstr.h"
#include "py/runtime.h"
#include "tests/unit/test_env.h"
#include "tests/unit/test_util.h"

// Checks Python builtins by finding each one by name in the constant table and calling it with
// objects built from C++ values. Short helpers make the arguments, call() joins lookup and
// invocation, and the tests compare results directly, by equality or by printed text. Expected
// exceptions are caught and checked by type, by message or both. A counting function and a small
// constant widget type supply behaviour the builtins must react to: a sentinel being reached and a
// getter that raises. The counter is file-level state, so the test using it resets it first.
extern const vt_obj_dict_t vt_module_builtins_globals;

namespace {

class BuiltinsTest : public VtTest {};

// A small integer is held in the object word itself, so EXPECT_EQ on two of them compares values.
// This does not hold for floats or big integers, which the tests compare with vt_obj_equal or by
// text.
vt_obj_t I(vt_int_t v) { return VT_OBJ_NEW_SMALL_INT(v); }
vt_obj_t F(vt_float_t f) { return vt_obj_new_float(f); }
vt_obj_t S(const char *s) { return vt_obj_new_str_from_cstr(s); }
// Gives the interned form of a name. The table's keys are all qstrs, and keyword names are passed
// the same way.
vt_obj_t Q(const char *s) { return VT_OBJ_NEW_QSTR(qstr_from_str(s)); }

vt_obj_t builtin(const char *name) {
    // The cast is needed because the lookup takes a non-const map; VT_MAP_LOOKUP only searches and
    // adds nothing.
    vt_map_elem_t *e = vt_map_lookup(const_cast<vt_map_t *>(&vt_module_builtins_globals.map), Q(name), VT_MAP_LOOKUP);
    EXPECT_NE(e, nullptr) << name;
    // A missing name has already failed the check above; returning None avoids reading through a
    // null entry.
    return e == nullptr ? vt_const_none : e->value;
}

// call("name", {positional...}, {key, value, key, value...})
vt_obj_t call(const char *name, std::initializer_list<vt_obj_t> pos, std::initializer_list<vt_obj_t> kw = {}) {
    // The name is looked up anew on every call, so a wrong or missing table entry shows up in the
    // test that uses it. Keywords come as alternating keys and values.
    return test_util::call_function(builtin(name), pos, kw);
}

vt_obj_t list_of(std::initializer_list<vt_obj_t> items) { return vt_obj_new_list(items.size(), items.begin()); }

vt_obj_t new_stringio() { return vt_call_function_n_kw(VT_OBJ_FROM_PTR(&vt_type_stringio), 0, 0, nullptr); }

std::string getvalue(vt_obj_t stream) {
    // Fetches the method by attribute and calls it, as a script would. The explicit length keeps
    // any zero bytes in the text.
    vt_obj_t v = vt_call_function_0(vt_load_attr(stream, VT_QSTR_getvalue));
    size_t len;
    const char *d = vt_obj_str_get_data(v, &len);
    return std::string(d, len);
}

TEST_F(BuiltinsTest, TableStartsWithNameAndHoldsTheExceptions) {
    const vt_map_t &m = vt_module_builtins_globals.map;
    // Checked with ASSERT because the positions read below mean something only in an ordered
    // table.
    ASSERT_TRUE(m.is_fixed && m.is_ordered && m.all_keys_are_qstrs);
    EXPECT_EQ(m.table[0].key, VT_OBJ_NEW_QSTR(VT_QSTR___name__));
    EXPECT_EQ(m.table[0].value, VT_OBJ_NEW_QSTR(VT_QSTR_builtins));
    EXPECT_EQ(m.table[1].key, VT_OBJ_NEW_QSTR(VT_QSTR___build_class__));
    EXPECT_EQ(builtin("FutureWarning"), VT_OBJ_FROM_PTR(&vt_type_FutureWarning));
    EXPECT_EQ(builtin("ReloadException"), VT_OBJ_FROM_PTR(&vt_type_ReloadException));
    EXPECT_EQ(builtin("bytearray"), VT_OBJ_FROM_PTR(&vt_type_bytearray));
    // Name lookup falls back to the table.
    EXPECT_EQ(vt_load_global(VT_QSTR_len), builtin("len"));
}

TEST_F(BuiltinsTest, PrintWithSepEndAndFile) {
    vt_obj_t out = new_stringio();
    call("print", {I(1), S("a"), F(2.5f)}, {Q("sep"), S("-"), Q("end"), S("!\n"), Q("file"), out});
    // With no values, print writes just the default end, which is the empty line in the expected
    // text.
    call("print", {}, {Q("file"), out});
    call("print", {S("x"), I(2)}, {Q("file"), out, Q("flush"), vt_const_true});
    // The three calls append to one stream: "1-a-2.5!\n", then "\n", then "x 2\n" with the default
    // separator.
    EXPECT_EQ(getvalue(out), "1-a-2.5!\n\nx 2\n");
    // Positional sep is not accepted: the options are keyword-only.
    vt_obj_t bad = vt_test_catch([&] { call("print", {I(1)}, {Q("color"), I(1)}); });
    // 'color' is not an option of print, and the message names the keyword it refuses.
    EXPECT_EQ(vt_test_exception_text(bad), "TypeError: unexpected keyword argument 'color'");
}

TEST_F(BuiltinsTest, MinMaxWithKeyAndDefault) {
    vt_obj_t l = list_of({I(3), I(-7), I(5), I(-5)});
    // Without a key the signed values are compared, so 5 beats -7 here although -7 is larger in
    // size.
    EXPECT_EQ(call("max", {l}), I(5));
    EXPECT_EQ(call("min", {l}), I(-7));
    // With key=abs the first of the equal best items wins.
    EXPECT_EQ(call("max", {list_of({I(5), I(-7), I(7)})}, {Q("key"), builtin("abs")}), I(-7));
    EXPECT_EQ(call("min", {list_of({I(5), I(-5), I(6)})}, {Q("key"), builtin("abs")}), I(5));
    EXPECT_EQ(call("max", {I(1), I(9), I(4)}), I(9));
    // The default replaces the error only for an empty sequence; the next two calls omit it and
    // raise, for a list and a tuple alike.
    EXPECT_EQ(call("min", {list_of({})}, {Q("default"), I(42)}), I(42));
    EXPECT_RAISES([&] { call("max", {list_of({})}); }, vt_type_ValueError, "ValueError: arg is an empty sequence");
    EXPECT_RAISES([&] { call("min", {vt_const_empty_tuple}); }, vt_type_ValueError,
                  "ValueError: arg is an empty sequence");
    // A default makes sense only for a single iterable, as separate arguments can't be empty.
    EXPECT_RAISES([&] { call("max", {I(1), I(2)}, {Q("default"), I(0)}); }, vt_type_TypeError,
                  "TypeError: can't specify a default for max() with multiple positional arguments");
}

TEST_F(BuiltinsTest, RoundRules) {
    // Ties go to the even neighbour: 25 lies between 20 and 30 and gives 20, while 35 gives 40.
    // For -2 digits, 150 and 250 both give 200. Digits after the point leave an integer as it is,
    // and 4 rounded to thousands is 0.
    struct {
        vt_obj_t x;
        vt_obj_t digits;  // VT_OBJ_NULL: not given
        vt_obj_t want;
    } cases[] = {
        {I(25), I(-1), I(20)},   {I(35), I(-1), I(40)},    {I(-25), I(-1), I(-20)}, {I(26), I(-1), I(30)},
        {I(150), I(-2), I(200)}, {I(250), I(-2), I(200)},  {I(7), I(2), I(7)},      {I(7), VT_OBJ_NULL, I(7)},
        {I(4), I(-3), I(0)},     {F(2.5f), VT_OBJ_NULL, I(2)}, {F(3.5f), VT_OBJ_NULL, I(4)},
        {F(-2.5f), VT_OBJ_NULL, I(-2)}, {F(0.5f), VT_OBJ_NULL, I(0)}, {F(2.7f), VT_OBJ_NULL, I(3)},
    };
    for (auto &c : cases) {
        vt_obj_t r = c.digits == VT_OBJ_NULL ? call("round", {c.x}) : call("round", {c.x, c.digits});
        EXPECT_TRUE(vt_obj_equal(r, c.want)) << vt_test_print(c.x) << " -> " << vt_test_print(r);
        // Equality alone is not enough, since 2.0 equals 2 in Python; these cases must return an
        // integer.
        EXPECT_TRUE(vt_obj_is_int(r));
    }
    // Floats with digits stay floats; ties to even on the scaled value.
    EXPECT_EQ(vt_test_print(call("round", {F(0.125f), I(2)})), "0.12");
    EXPECT_EQ(vt_test_print(call("round", {F(1234.5f), I(-2)})), "1200.0");
    // 10 to the power 50 is beyond the range of a single-precision float; the value must still
    // come back unchanged.
    EXPECT_EQ(vt_test_print(call("round", {F(1.5f), I(50)})), "1.5");
    // A big integer rounds through the big-integer path.
    vt_obj_t big = vt_binary_op(VT_BINARY_OP_POWER, I(10), I(20));
    vt_obj_t big_plus = vt_binary_op(VT_BINARY_OP_ADD, big, I(5));
    // 10**20 + 5 is a tie between 10**20 and 10**20 + 10. Counted in tens, 10**19 is the even one,
    // so the lower value wins.
    EXPECT_TRUE(vt_obj_equal(call("round", {big_plus, I(-1)}), big));
    EXPECT_RAISES([&] { call("round", {F(INFINITY)}); }, vt_type_OverflowError,
                  "OverflowError: can't convert inf to int");
}

TEST_F(BuiltinsTest, MessagesOfTheTable) {
    // abs is passed by position here, while sorted takes its key function only by keyword.
    EXPECT_RAISES([&] { call("sorted", {list_of({I(2), I(1)}), builtin("abs")}); }, vt_type_TypeError,
                  "TypeError: must use keyword argument for key function");
    // 0x10ffff is the last Unicode code point, so this is the first value out of range. A negative
    // value gets the same message.
    EXPECT_RAISES([&] { call("chr", {I(0x110000)}); }, vt_type_ValueError,
                  "ValueError: chr() arg not in range(0x110000)");
    EXPECT_RAISES([&] { call("chr", {I(-1)}); }, vt_type_ValueError, "ValueError: chr() arg not in range(0x110000)");
    EXPECT_RAISES([&] { call("ord", {S("ab")}); }, vt_type_TypeError,
                  "TypeError: ord() expected a character, but string of length 2 found");
    EXPECT_RAISES([&] { call("ord", {S("")}); }, vt_type_TypeError,
                  "TypeError: ord() expected a character, but string of length 0 found");
    // For bytes the length in the message counts bytes.
    EXPECT_RAISES([&] { call("ord", {vt_obj_new_bytes(reinterpret_cast<const byte *>("xyz"), 3)}); },
                  vt_type_TypeError, "TypeError: ord() expected a character, but string of length 3 found");
    EXPECT_RAISES([&] { call("pow", {I(2), I(3), I(5)}); }, vt_type_NotImplementedError,
                  "NotImplementedError: 3-arg pow() not supported");
}

TEST_F(BuiltinsTest, SmallFunctions) {
    // Three UTF-8 bytes form one character, so ord must count characters here, not bytes.
    EXPECT_EQ(call("ord", {S("\xe2\x82\xac")}), I(0x20ac));
    // 0xff alone is not valid UTF-8; a bytes argument gives the raw byte value instead of being
    // decoded.
    EXPECT_EQ(call("ord", {vt_obj_new_bytes(reinterpret_cast<const byte *>("\xff"), 1)}), I(255));
    EXPECT_EQ(vt_test_print(call("chr", {I(0x20ac)})), "\xe2\x82\xac");
    EXPECT_EQ(call("ord", {call("chr", {I(0x10ffff)})}), I(0x10ffff));
    EXPECT_EQ(vt_test_print(call("bin", {I(-5)})), "-0b101");
    EXPECT_EQ(vt_test_print(call("hex", {I(255)})), "0xff");
    EXPECT_EQ(vt_test_print(call("oct", {I(8)})), "0o10");
    // Forty bits are ten hex digits, hence a 1 followed by ten zeros.
    EXPECT_EQ(vt_test_print(call("hex", {vt_binary_op(VT_BINARY_OP_LSHIFT, I(1), I(40))})), "0x10000000000");
    EXPECT_EQ(call("pow", {I(2), I(10)}), I(1024));
    EXPECT_EQ(call("abs", {I(-3)}), I(3));
    EXPECT_EQ(call("sum", {list_of({I(1), I(2), I(3)})}), I(6));
    // The second argument is the starting value: 10 + 1 + 2 = 13.
    EXPECT_EQ(call("sum", {list_of({I(1), I(2)}), I(10)}), I(13));
    EXPECT_EQ(call("all", {list_of({I(1), I(0)})}), vt_const_false);
    EXPECT_EQ(call("all", {list_of({})}), vt_const_true);
    EXPECT_EQ(call("any", {list_of({I(0), I(2)})}), vt_const_true);
    // The text contains a single quote, so repr encloses it in double quotes and needs no escape.
    EXPECT_EQ(vt_test_print(call("repr", {S("a'b")})), "\"a'b\"");
    EXPECT_EQ(vt_test_print(call("sorted", {list_of({I(3), I(1), I(2)})}, {Q("reverse"), vt_const_true})),
              "[3, 2, 1]");
    // Division rounds down: -7 = -4 * 2 + 1, with the remainder taking the divisor's sign.
    EXPECT_EQ(vt_test_print(call("divmod", {I(-7), I(2)})), "(-4, 1)");
    EXPECT_EQ(call("callable", {builtin("len")}), vt_const_true);
    EXPECT_EQ(call("callable", {I(1)}), vt_const_false);
    EXPECT_EQ(call("len", {S("abc")}), I(3));
    // Shows how a small integer is stored: the id is the object word, 5 * 2 + 1 = 11.
    EXPECT_EQ(call("id", {I(5)}), I(11));
}

// A callable that counts up from 1 on each call.
vt_int_t counter_value;
vt_obj_t count_up() { return I(++counter_value); }
VT_DEFINE_CONST_FUN_OBJ_0(count_up_obj, count_up);

TEST_F(BuiltinsTest, IterWithSentinel) {
    counter_value = 0;
    vt_obj_t it = call("iter", {VT_OBJ_FROM_PTR(&count_up_obj), I(4)});
    // Calling the list type with one positional argument drains the iterator; &it serves as the
    // argument array.
    vt_obj_t l = vt_call_function_n_kw(VT_OBJ_FROM_PTR(&vt_type_list), 1, 0, &it);
    EXPECT_EQ(vt_test_print(l), "[1, 2, 3]");
    EXPECT_EQ(vt_iternext(it), VT_OBJ_NULL);  // stays exhausted
    // The calls returned 1, 2, 3 and 4, the last being the sentinel, which is dropped. Had the
    // exhausted iterator called the function again, the count would be 5.
    EXPECT_EQ(counter_value, 4);
}

TEST_F(BuiltinsTest, NextWithAndWithoutDefault) {
    vt_obj_t it = call("iter", {list_of({I(1)})});
    EXPECT_EQ(call("next", {it}), I(1));
    // The only item was taken by the call above, so the default is returned in place of an
    // exception.
    EXPECT_EQ(call("next", {it, I(-1)}), I(-1));
    vt_obj_t exc = vt_test_catch([&] { call("next", {it}); });
    // vt_test_catch gives VT_OBJ_NULL when nothing was raised; stop here before asking for the
    // type.
    ASSERT_NE(exc, VT_OBJ_NULL);
    EXPECT_EQ(vt_obj_get_type(exc), &vt_type_StopIteration);
}

// A native type whose property `broken` raises ValueError.
vt_obj_t widget_broken_get(vt_obj_t self) { vt_raise_ValueError(VT_ERROR_TEXT("broken getter")); }
VT_DEFINE_CONST_FUN_OBJ_1(widget_broken_get_obj, widget_broken_get);
// The three slots are getter, setter and deleter; None in the last two leaves the property
// read-only.
const vt_obj_property_t widget_broken_obj = {{&vt_type_property},
                                             {VT_OBJ_FROM_PTR(&widget_broken_get_obj), vt_const_none, vt_const_none}};
const vt_rom_map_elem_t widget_locals_table[] = {
    {VT_ROM_QSTR(VT_QSTR_broken), VT_ROM_PTR(&widget_broken_obj)},
    {VT_ROM_QSTR(VT_QSTR_size), VT_ROM_INT(3)},
};
VT_DEFINE_CONST_DICT(widget_locals_dict, widget_locals_table);
VT_DEFINE_CONST_OBJ_TYPE(widget_type, VT_QSTR_widget, VT_TYPE_FLAG_HAS_ACCESSORS,
    locals_dict, VT_DICT_PTR(&widget_locals_dict));
// The instance is just its type pointer, so its attributes come from the type's dictionary.
const vt_obj_base_t widget_obj = {&widget_type};

TEST_F(BuiltinsTest, GetattrDefaultCatchesOnlyAttributeError) {
    vt_obj_t w = VT_OBJ_FROM_PTR(&widget_obj);
    EXPECT_EQ(call("getattr", {w, S("size")}), I(3));
    EXPECT_EQ(call("getattr", {w, S("missing"), I(3)}), I(3));
    EXPECT_EQ(call("hasattr", {w, S("missing")}), vt_const_false);
    EXPECT_EQ(call("hasattr", {w, S("size")}), vt_const_true);
    // A default covers a missing attribute only. The getter's ValueError has to pass through, or a
    // real failure would look like an absent attribute; the same goes for hasattr below.
    EXPECT_RAISES([&] { call("getattr", {w, S("broken"), I(3)}); }, vt_type_ValueError, "ValueError: broken getter");
    EXPECT_RAISES([&] { call("hasattr", {w, S("broken")}); }, vt_type_ValueError, "ValueError: broken getter");
    EXPECT_RAISES([&] { call("getattr", {w, S("missing")}); }, vt_type_AttributeError,
                  "AttributeError: 'widget' object has no attribute 'missing'");
    EXPECT_RAISES([&] { call("getattr", {w, I(1)}); }, vt_type_TypeError,
                  "TypeError: attribute name must be string");
}

TEST_F(BuiltinsTest, DirListsFoundAttributes) {
    vt_obj_t names = call("dir", {VT_OBJ_FROM_PTR(&widget_obj)});
    EXPECT_EQ(vt_binary_op(VT_BINARY_OP_IN, VT_OBJ_NEW_QSTR(VT_QSTR_size), names), vt_const_true);
    // len exists as a builtin but not on the widget, so dir must not mix the two.
    EXPECT_EQ(vt_binary_op(VT_BINARY_OP_IN, VT_OBJ_NEW_QSTR(VT_QSTR_len), names), vt_const_false);
    // Without an argument, dir lists the names of the current scope.
    vt_obj_t here = call("dir", {});
    EXPECT_EQ(vt_binary_op(VT_BINARY_OP_IN, VT_OBJ_NEW_QSTR(VT_QSTR___name__), here), vt_const_true);
}

TEST_F(BuiltinsTest, ReplPrintStoresUnderscore) {
    call("__repl_print__", {I(7)});
    // The constant table can't take new names, so the stored value lives in a separate override
    // dictionary, which must exist by now.
    ASSERT_NE(VT_STATE_VM(vt_module_builtins_override_dict), nullptr);
    EXPECT_EQ(vt_load_global(VT_QSTR__), I(7));
    call("__repl_print__", {vt_const_none});
    EXPECT_EQ(vt_load_global(VT_QSTR__), I(7));  // None is neither echoed nor stored
}

TEST_F(BuiltinsTest, CompileEvalExec) {
    EXPECT_EQ(call("eval", {S("1 + 2 * 3")}), I(7));
    vt_obj_t g = vt_obj_new_dict(0);
    // The dictionary serves as the namespace: x and y are stored in it, where the next two checks
    // find them. exec itself returns None.
    EXPECT_EQ(call("exec", {S("x = 5\ny = x * 2\n"), g}), vt_const_none);
    EXPECT_EQ(vt_obj_dict_get(g, Q("y")), I(10));
    EXPECT_EQ(call("eval", {S("y - x"), g}), I(5));
    // Names not in the given namespaces are not found there.
    EXPECT_RAISES([&] { call("eval", {S("zz"), g}); }, vt_type_NameError, "NameError: name 'zz' isn't defined");
    // The compiled code object is run by eval without the source text being passed again.
    vt_obj_t code = call("compile", {S("6 * 7"), S("<calc>"), S("eval")});
    EXPECT_EQ(call("eval", {code}), I(42));
    EXPECT_RAISES([&] { call("compile", {S("1"), S("<x>"), S("run")}); }, vt_type_ValueError,
                  "ValueError: bad compile mode");
    vt_obj_t exc = vt_test_catch([&] { call("exec", {S("1 +")}); });
    ASSERT_NE(exc, VT_OBJ_NULL);
    EXPECT_EQ(vt_obj_get_type(exc), &vt_type_SyntaxError);
    // The current namespaces are back after an exception.
    vt_obj_dict_t *before = vt_globals_get();
    vt_test_catch([&] { call("exec", {S("raise ValueError"), g}); });
    EXPECT_EQ(vt_globals_get(), before);
}

}  // namespace
