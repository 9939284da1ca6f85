// Argument counts, keyword parsing and the validation helpers' messages.
#include <cmath>
#include <functional>
#include <string>

#include "py/runtime.h"
#include "tests/unit/test_env.h"

namespace {

// Checks how arguments are counted, parsed and validated, down to the exact exception text. The
// parse tests go through parse(), which lays out arguments as a native call would and fills an
// array of values indexed by the ARG_ constants. The count and validation tests are tables: each
// row is run under vt_test_catch and its exception is compared with the expected text, and for the
// validators also with the expected type. Accepted values are checked as well, because the
// validators return what they checked.
class ArgCheckTest : public VtTest {};

// A native type derived from complex: exact type checks reject its instances.
VT_DEFINE_CONST_OBJ_TYPE(subcomplex_type, VT_QSTR_subcomplex, VT_TYPE_FLAG_NONE,
    parent, &vt_type_complex);

// These index both test_args and the parsed values, so their order must match the table's rows.
enum { ARG_width, ARG_height, ARG_fill, ARG_flag };
const vt_arg_t test_args[] = {
    {VT_QSTR_width, VT_ARG_INT | VT_ARG_REQUIRED, {.u_int = 0}},
    {VT_QSTR_height, VT_ARG_INT, {.u_int = 7}},
    {VT_QSTR_fill, VT_ARG_OBJ | VT_ARG_KW_ONLY, {.u_rom_obj = VT_ROM_NONE}},
    {VT_QSTR_flag, VT_ARG_BOOL | VT_ARG_KW_ONLY, {.u_bool = false}},
};

// Parse through the flat layout: positionals then (key, value) pairs.
void parse(std::initializer_list<vt_obj_t> pos, std::initializer_list<std::pair<qstr, vt_obj_t>> kws,
           vt_arg_val_t *vals) {
    // Each positional takes one slot and each keyword two, so a call may use at most 16 slots:
    // three positionals and two keywords take 3 + 2 * 2 = 7.
    vt_obj_t args[16];
    size_t n = 0;
    for (vt_obj_t o : pos) {
        args[n++] = o;
    }
    for (const auto &kw : kws) {
        args[n++] = VT_OBJ_NEW_QSTR(kw.first);
        args[n++] = kw.second;
    }
    // The keyword count is the number of pairs, not of slots. vals must have room for one value
    // per row of test_args, including those the caller left out.
    vt_arg_parse_all_kw_array(pos.size(), kws.size(), args, VT_ARRAY_SIZE(test_args), test_args, vals);
}

}  // namespace

TEST_F(ArgCheckTest, ParsesPositionalsKeywordsAndDefaults) {
    vt_arg_val_t vals[4];
    // The integer 5 for a bool argument is stored by its truth value, so flag comes out true.
    parse({VT_OBJ_NEW_SMALL_INT(3)}, {{VT_QSTR_flag, VT_OBJ_NEW_SMALL_INT(5)}}, vals);
    EXPECT_EQ(vals[ARG_width].u_int, 3);
    EXPECT_EQ(vals[ARG_height].u_int, 7);  // default, unconverted
    EXPECT_EQ(vals[ARG_fill].u_obj, vt_const_none);
    EXPECT_TRUE(vals[ARG_flag].u_bool);

    // Keywords may come in a different order from the table, and a required argument may be given
    // by keyword. True converts to 1 for an int argument.
    parse({}, {{VT_QSTR_height, vt_const_true}, {VT_QSTR_width, VT_OBJ_NEW_SMALL_INT(-1)}}, vals);
    EXPECT_EQ(vals[ARG_width].u_int, -1);
    EXPECT_EQ(vals[ARG_height].u_int, 1);
}

TEST_F(ArgCheckTest, ParseErrors) {
    vt_arg_val_t vals[4];
    vt_obj_t one = VT_OBJ_NEW_SMALL_INT(1);
    EXPECT_RAISES([&] { parse({one, one, one}, {}, vals); }, vt_type_TypeError,
                  "TypeError: extra positional arguments given");  // third is keyword-only
    // The misspelled name is deliberate: an unknown keyword must be reported by the name the
    // caller used.
    EXPECT_RAISES([&] { parse({one}, {{VT_QSTR_hieght, one}}, vals); }, vt_type_TypeError,
                  "TypeError: unexpected keyword argument 'hieght'");
    // height is given but width, the required one, is not; having a keyword at all does not
    // satisfy it.
    EXPECT_RAISES([&] { parse({}, {{VT_QSTR_height, one}}, vals); }, vt_type_TypeError,
                  "TypeError: 'width' argument required");
    EXPECT_RAISES([&] { parse({one}, {{VT_QSTR_width, one}}, vals); }, vt_type_TypeError,
                  "TypeError: unexpected keyword argument 'width'");  // already given positionally
    // An int argument refuses a float even when its value is whole, as 1.0 is.
    EXPECT_RAISES([&] { parse({vt_obj_new_float(1.0f)}, {}, vals); }, vt_type_TypeError,
                  "TypeError: can't convert float to int");

    // More positionals than descriptors.
    const vt_arg_t one_arg[] = {{VT_QSTR_width, VT_ARG_OBJ, {.u_rom_obj = VT_ROM_NONE}}};
    // Called directly rather than through parse(), since this case needs its own one-row table and
    // no keywords.
    vt_obj_t args[2] = {one, one};
    EXPECT_RAISES([&] { vt_arg_parse_all(2, args, nullptr, 1, one_arg, vals); }, vt_type_TypeError,
                  "TypeError: extra positional arguments given");
}

TEST_F(ArgCheckTest, SignatureCounts) {
    // Rows give the actual counts, then a signature of minimum, maximum and whether keywords are
    // allowed. The wording depends on the signature: one argument against a fixed 2 reports both
    // numbers, none against 2 to 4 reports the 2 missing, and five reports the maximum of 4. Four
    // positionals with two keywords pass, so keywords do not count towards the maximum.
    struct {
        size_t n_args, n_kw;
        uint32_t sig;
        const char *text;  // null: accepted
    } cases[] = {
        {1, 1, VT_OBJ_FUN_MAKE_SIG(0, 3, false), "TypeError: function doesn't take keyword arguments"},
        {1, 0, VT_OBJ_FUN_MAKE_SIG(2, 2, false), "TypeError: function takes 2 positional arguments but 1 were given"},
        {0, 0, VT_OBJ_FUN_MAKE_SIG(2, 4, true), "TypeError: function missing 2 required positional arguments"},
        {5, 0, VT_OBJ_FUN_MAKE_SIG(2, 4, true), "TypeError: function expected at most 4 arguments, got 5"},
        {4, 2, VT_OBJ_FUN_MAKE_SIG(2, 4, true), nullptr},
        {0, 0, VT_OBJ_FUN_MAKE_SIG(0, 0, false), nullptr},
    };
    for (const auto &c : cases) {
        vt_obj_t exc = vt_test_catch([&] { vt_arg_check_num_sig(c.n_args, c.n_kw, c.sig); });
        if (c.text == nullptr) {
            // A null result means that nothing was raised.
            EXPECT_EQ(exc, VT_OBJ_NULL);
        } else {
            // Must be an ASSERT: the next line reads the text of the exception and needs one to
            // exist.
            ASSERT_NE(exc, VT_OBJ_NULL) << c.text;
            EXPECT_EQ(vt_test_exception_text(exc), c.text);
        }
    }
}

TEST_F(ArgCheckTest, ValidationHelpersAndTheirMessages) {
    // The helpers put this name into their messages, which is why each expected text speaks of
    // width.
    qstr n = VT_QSTR_width;
    vt_obj_t sized = vt_obj_new_complex(0, 0);
    // Each row breaks one rule, mostly just outside a limit, such as 11 for 1-10 or length 3 for
    // exactly 4. NaN needs its own row because it compares false with both limits, so a check
    // written as "below or above" would let it through. A null object selects the default, and the
    // row with default -1 shows that the default is range-checked too.
    struct {
        // Every lambda has a type of its own; std::function lets them share one array.
        std::function<void()> call;
        const vt_obj_type_t *type;
        const char *text;
    } cases[] = {
        {[&] { vt_arg_validate_int_min(-1, 0, n); }, &vt_type_ValueError, "ValueError: width must be >= 0"},
        {[&] { vt_arg_validate_int_range(11, 1, 10, n); }, &vt_type_ValueError, "ValueError: width must be 1-10"},
        {[&] { vt_arg_validate_float_range(10.5f, 1, 10, n); }, &vt_type_ValueError, "ValueError: width must be 1-10"},
        {[&] { vt_arg_validate_float_range(NAN, 1, 10, n); }, &vt_type_ValueError, "ValueError: width must be 1-10"},
        {[&] { vt_arg_validate_type_float(vt_const_none, n); }, &vt_type_TypeError,
         "TypeError: width must be of type float, not NoneType"},
        {[&] { vt_arg_validate_obj_float_non_negative(vt_obj_new_float(-0.5f), 0, n); }, &vt_type_ValueError,
         "ValueError: width must be >= 0"},
        {[&] { vt_arg_validate_obj_float_non_negative(VT_OBJ_NULL, -1, n); }, &vt_type_ValueError,
         "ValueError: width must be >= 0"},
        {[&] { vt_arg_validate_length(3, 4, n); }, &vt_type_ValueError, "ValueError: width length must be 4"},
        {[&] { vt_arg_validate_length_min(1, 2, n); }, &vt_type_ValueError, "ValueError: width length must be >= 2"},
        {[&] { vt_arg_validate_length_max(9, 8, n); }, &vt_type_ValueError, "ValueError: width length must be <= 8"},
        {[&] { vt_arg_validate_length_range(0, 1, 3, n); }, &vt_type_ValueError,
         "ValueError: width length must be 1-3"},
        {[&] { vt_arg_validate_index_range(4, 0, 3, n); }, &vt_type_IndexError, "IndexError: width out of range"},
        {[&] { vt_arg_validate_type(VT_OBJ_NEW_SMALL_INT(1), &vt_type_complex, n); }, &vt_type_TypeError,
         "TypeError: width must be of type complex, not int"},
        {[&] {
             // Only the type is set here, as the row is about the type check: an instance of a
             // derived type must be refused although its parent is complex.
             vt_obj_complex_t *sub = vt_obj_malloc(vt_obj_complex_t, &subcomplex_type);
             vt_arg_validate_type(VT_OBJ_FROM_PTR(sub), &vt_type_complex, n);
         },
         &vt_type_TypeError, "TypeError: width must be of type complex, not subcomplex"},
        {[&] { vt_arg_validate_type_or_none(vt_const_true, &vt_type_complex, n); }, &vt_type_TypeError,
         "TypeError: width must be of type complex or None, not bool"},
        {[&] { vt_arg_validate_type_int(vt_obj_new_float(1.0f), n); }, &vt_type_TypeError,
         "TypeError: width must be of type int, not float"},
        {[&] { vt_arg_error_invalid(n); }, &vt_type_ValueError, "ValueError: Invalid width"},
        {[&] { vt_arg_error_unimpl_kw(); }, &vt_type_NotImplementedError,
         "NotImplementedError: keyword argument(s) not implemented - use normal args instead"},
    };
    for (const auto &c : cases) {
        // Every row must raise, so unlike the signature table there is no accepted case.
        vt_obj_t exc = vt_test_catch(c.call);
        ASSERT_NE(exc, VT_OBJ_NULL) << c.text;
        EXPECT_EQ(vt_obj_get_type(exc), c.type) << c.text;
        EXPECT_EQ(vt_test_exception_text(exc), c.text);
    }

    // Valid values come back, converted where the helper converts.
    EXPECT_EQ(vt_arg_validate_int_range(10, 1, 10, n), 10);
    EXPECT_EQ(vt_arg_validate_type_float(VT_OBJ_NEW_SMALL_INT(2), n), 2.0f);
    // With a null object the default comes back as the result.
    EXPECT_EQ(vt_arg_validate_obj_float_non_negative(VT_OBJ_NULL, 1.5f, n), 1.5f);
    // A bool passes as an int here, True giving 1, while the float in the table is refused.
    EXPECT_EQ(vt_arg_validate_type_int(vt_const_true, n), 1);
    EXPECT_EQ(vt_arg_validate_type_or_none(vt_const_none, &vt_type_complex, n), vt_const_none);
    // The very same object is returned, so a caller can use the result in place of its argument.
    EXPECT_EQ(vt_arg_validate_type(sized, &vt_type_complex, n), sized);
}
