// Exception objects: raise helpers, printing, attributes, chained printing,
// tracebacks, the emergency objects, errno texts.
#include "tests/unit/test_env.h"

#include <string>
#include <vector>

#include "py/gc.h"
#include "py/obj.h"
#include "py/runtime.h"
#include "py/vtprint.h"
#include "py/vtstate.h"

// Declared here so that format_exception below can fetch the function straight from the module's
// globals table.
extern const vt_obj_module_t vt_module_traceback;

namespace {

using ExceptionTest = VtTest;

void append(void *data, const char *str, size_t len) {
    static_cast<std::string *>(data)->append(str, len);
}

// A limit of 0 prints the whole traceback, a positive one keeps that many outermost entries and a
// negative one that many innermost.
std::string print_exception_text(vt_obj_t exc, vt_int_t limit = 0) {
    std::string out;
    vt_print_t print{&out, append};
    vt_obj_print_exception_with_limit(&print, exc, limit);
    return out;
}

vt_obj_t str(const char *s) {
    return vt_obj_new_str(s, std::strlen(s));
}

vt_obj_t exc_with(const vt_obj_type_t &type, std::initializer_list<vt_obj_t> args) {
    return vt_obj_new_exception_args(&type, args.size(), args.begin());
}

// dest protocol of the attr slot: load, and store with dest = {SENTINEL, value}.
vt_obj_t load_attr(vt_obj_t exc, qstr attr) {
    // Two nulls ask for a load. If the slot supplies nothing, dest[0] stays VT_OBJ_NULL, so a
    // missing attribute can be told from one whose value is None.
    vt_obj_t dest[2] = {VT_OBJ_NULL, VT_OBJ_NULL};
    VT_OBJ_TYPE_GET_SLOT(vt_obj_get_type(exc), attr)(exc, attr, dest);
    return dest[0];
}
bool store_attr(vt_obj_t exc, qstr attr, vt_obj_t value) {
    vt_obj_t dest[2] = {VT_OBJ_SENTINEL, value};
    VT_OBJ_TYPE_GET_SLOT(vt_obj_get_type(exc), attr)(exc, attr, dest);
    // The slot acknowledges a store by clearing dest[0]. A sentinel still there means that the
    // attribute was not accepted.
    return dest[0] == VT_OBJ_NULL;
}

// Runs each raise helper under a handler and compares exact type and full text. The lambdas
// capture nothing, so they convert to plain function pointers and fit in one table. A null message
// must print as the type name, a colon and nothing more, and vt_raise_msg_str must leave the
// percent sign in its text alone.
TEST_F(ExceptionTest, RaiseHelpersGiveTypeAndMessage) {
    struct Case {
        void (*raise)();
        const vt_obj_type_t *type;
        const char *text;
    } cases[] = {
        {[] { vt_raise_ValueError(VT_ERROR_TEXT("bad value")); }, &vt_type_ValueError, "ValueError: bad value"},
        {[] { vt_raise_msg(&vt_type_ValueError, nullptr); }, &vt_type_ValueError, "ValueError: "},
        {[] { vt_raise_TypeError_varg(VT_ERROR_TEXT("can't convert %q to %q"), (qstr)VT_QSTR_set, (qstr)VT_QSTR_json); },
         &vt_type_TypeError, "TypeError: can't convert set to json"},
        {[] { vt_raise_IndexError_varg(VT_ERROR_TEXT("requested length %d but object has length %d"), 3, 4); },
         &vt_type_IndexError, "IndexError: requested length 3 but object has length 4"},
        {[] { vt_raise_msg_str(&vt_type_RuntimeError, "100% plain"); }, &vt_type_RuntimeError,
         "RuntimeError: 100% plain"},
        {[] { vt_raise_ZeroDivisionError(); }, &vt_type_ZeroDivisionError, "ZeroDivisionError: division by zero"},
        {[] { vt_raise_OSError(2); }, &vt_type_OSError, "OSError: [Errno 2] No such file/directory"},
        {[] { vt_raise_BrokenPipeError(); }, &vt_type_BrokenPipeError, "BrokenPipeError: 32"},
        {[] { vt_raise_StopIteration(VT_OBJ_NULL); }, &vt_type_StopIteration, "StopIteration: "},
        {[] { vt_raise_StopIteration(VT_OBJ_NEW_SMALL_INT(7)); }, &vt_type_StopIteration, "StopIteration: 7"},
        {[] { vt_raise_TypeError_int_conversion(vt_const_none); }, &vt_type_TypeError,
         "TypeError: can't convert NoneType to int"},
        {[] { vt_raise_recursion_depth(); }, &vt_type_RuntimeError, "RuntimeError: maximum recursion depth exceeded"},
        {[] { vt_raise_TypeError(nullptr); }, &vt_type_TypeError, "TypeError: "},
    };
    for (const Case &c : cases) {
        vt_obj_t exc = vt_test_catch(c.raise);
        // The lines below look inside the object, so the test has to stop if nothing was raised.
        ASSERT_NE(exc, VT_OBJ_NULL) << c.text;
        EXPECT_EQ(vt_obj_get_type(exc), c.type) << c.text;
        EXPECT_EQ(vt_test_exception_text(exc), c.text);
    }
}

// The number of arguments selects the printed form: none gives an empty text, one gives the
// argument itself and several give a tuple.
TEST_F(ExceptionTest, PrintKindsAndOSErrorForms) {
    vt_obj_t empty = vt_obj_new_exception(&vt_type_ValueError);
    EXPECT_EQ(vt_test_print(empty, PRINT_STR), "");
    EXPECT_EQ(vt_test_print(exc_with(vt_type_ValueError, {str("a")}), PRINT_STR), "a");
    EXPECT_EQ(vt_test_print(exc_with(vt_type_ValueError, {str("a"), VT_OBJ_NEW_SMALL_INT(1)}), PRINT_STR),
              "('a', 1)");
    // The repr form keeps the tuple even for a single argument, hence the trailing comma.
    EXPECT_EQ(vt_test_print(exc_with(vt_type_KeyError, {str("k")}), PRINT_REPR), "KeyError('k',)");

    // The argument lists stay valid for the loop below, because initialising the aggregate extends
    // the life of their backing arrays to that of cases. The rows cover a number with a full text
    // (2), one with only a symbolic name (116), one with neither (9999, printed like an ordinary
    // argument), a filename after the number, and a first argument that is no number.
    struct Case {
        std::initializer_list<vt_obj_t> args;
        const char *text;
    } cases[] = {
        {{VT_OBJ_NEW_SMALL_INT(2)}, "OSError: [Errno 2] No such file/directory"},
        {{VT_OBJ_NEW_SMALL_INT(116)}, "OSError: [Errno 116] ETIMEDOUT"},
        {{VT_OBJ_NEW_SMALL_INT(9999)}, "OSError: 9999"},
        {{VT_OBJ_NEW_SMALL_INT(2), str("/x.txt")}, "OSError: [Errno 2] No such file/directory: /x.txt"},
        {{str("plain")}, "OSError: plain"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(vt_test_exception_text(exc_with(vt_type_OSError, c.args)), c.text);
    }
    // Only OSError itself uses the errno form.
    EXPECT_EQ(vt_test_exception_text(exc_with(vt_type_TimeoutError, {VT_OBJ_NEW_SMALL_INT(2)})), "TimeoutError: 2");
}

TEST_F(ExceptionTest, Attributes) {
    // Position decides the attribute: index 0 is errno, 1 strerror, 2 filename and 4 filename2.
    // The 0 at index 3 only holds the place before the second filename.
    vt_obj_t os = exc_with(vt_type_OSError, {VT_OBJ_NEW_SMALL_INT(2), str("msg"), str("f1"), VT_OBJ_NEW_SMALL_INT(0),
                                             str("f2")});
    EXPECT_EQ(load_attr(os, VT_QSTR_errno), VT_OBJ_NEW_SMALL_INT(2));
    EXPECT_EQ(vt_test_print(load_attr(os, VT_QSTR_strerror)), "msg");
    EXPECT_EQ(vt_test_print(load_attr(os, VT_QSTR_filename)), "f1");
    EXPECT_EQ(vt_test_print(load_attr(os, VT_QSTR_filename2)), "f2");
    // With a single argument, strerror is looked up from the number, and the absent filename reads
    // as None. A subclass of OSError has these attributes too, although it does not print in the
    // errno form.
    vt_obj_t os1 = exc_with(vt_type_ConnectionError, {VT_OBJ_NEW_SMALL_INT(13)});
    EXPECT_EQ(vt_test_print(load_attr(os1, VT_QSTR_strerror)), "Permission denied");
    EXPECT_EQ(load_attr(os1, VT_QSTR_filename), vt_const_none);

    vt_obj_t si = exc_with(vt_type_StopIteration, {VT_OBJ_NEW_SMALL_INT(5)});
    EXPECT_EQ(load_attr(si, VT_QSTR_value), VT_OBJ_NEW_SMALL_INT(5));
    // The native accessor has to agree with the attribute.
    EXPECT_EQ(vt_obj_exception_get_value(si), VT_OBJ_NEW_SMALL_INT(5));

    // Names that are not exception attributes continue in the local names.
    vt_obj_t ve = vt_obj_new_exception(&vt_type_ValueError);
    // The slot is called directly because load_attr returns only dest[0], while the request to go
    // on searching is the sentinel placed in dest[1].
    vt_obj_t dest[2] = {VT_OBJ_NULL, VT_OBJ_NULL};
    VT_OBJ_TYPE_GET_SLOT(&vt_type_ValueError, attr)(ve, VT_QSTR_errno, dest);
    EXPECT_EQ(dest[0], VT_OBJ_NULL);
    EXPECT_EQ(dest[1], VT_OBJ_SENTINEL);
    EXPECT_EQ(load_attr(ve, VT_QSTR___cause__), vt_const_none);
    EXPECT_EQ(load_attr(ve, VT_QSTR___traceback__), vt_const_none);

    // A value of the wrong type raises, which differs from an unknown name, where store_attr just
    // returns false.
    EXPECT_RAISES([&] { store_attr(ve, VT_QSTR___cause__, VT_OBJ_NEW_SMALL_INT(5)); }, vt_type_TypeError,
                  "TypeError: __cause__ must be of type BaseException or None, not int");
    EXPECT_RAISES([&] { store_attr(ve, VT_QSTR___traceback__, VT_OBJ_NEW_SMALL_INT(5)); }, vt_type_TypeError,
                  "TypeError: __traceback__ must be of type traceback or None, not int");
    vt_obj_t cause = vt_obj_new_exception(&vt_type_KeyError);
    EXPECT_TRUE(store_attr(ve, VT_QSTR___cause__, cause));
    EXPECT_EQ(load_attr(ve, VT_QSTR___cause__), cause);
    // Storing __cause__ has switched __suppress_context__ on as a side effect. The stores that
    // follow show that it can still be switched off on its own.
    EXPECT_EQ(load_attr(ve, VT_QSTR___suppress_context__), vt_const_true);
    EXPECT_TRUE(store_attr(ve, VT_QSTR___suppress_context__, vt_const_false));
    EXPECT_EQ(load_attr(ve, VT_QSTR___suppress_context__), vt_const_false);
    EXPECT_TRUE(store_attr(ve, VT_QSTR___context__, vt_const_none));
    EXPECT_FALSE(store_attr(ve, VT_QSTR_args, vt_const_none));  // not handled here
}

TEST_F(ExceptionTest, HierarchyAndMatching) {
    vt_obj_t e = vt_obj_new_exception(&vt_type_BrokenPipeError);
    EXPECT_TRUE(vt_obj_is_exception_instance(e));
    EXPECT_TRUE(vt_obj_is_native_exception_instance(e));
    EXPECT_FALSE(vt_obj_is_exception_instance(VT_OBJ_NEW_SMALL_INT(1)));
    EXPECT_TRUE(vt_obj_is_exception_type(VT_OBJ_FROM_PTR(&vt_type_FutureWarning)));
    EXPECT_FALSE(vt_obj_is_exception_type(VT_OBJ_FROM_PTR(&vt_type_dict)));
    // Matching climbs the base types, from BrokenPipeError through ConnectionError, OSError and
    // Exception to BaseException. TimeoutError is not on that path, so it must not match.
    for (const vt_obj_type_t *t : {&vt_type_BrokenPipeError, &vt_type_ConnectionError, &vt_type_OSError,
                                   &vt_type_Exception, &vt_type_BaseException}) {
        EXPECT_TRUE(vt_obj_exception_match(e, VT_OBJ_FROM_PTR(t)));
    }
    EXPECT_FALSE(vt_obj_exception_match(e, VT_OBJ_FROM_PTR(&vt_type_TimeoutError)));
    // The left side may also be a type instead of an instance.
    EXPECT_TRUE(vt_obj_exception_match(VT_OBJ_FROM_PTR(&vt_type_KeyError), VT_OBJ_FROM_PTR(&vt_type_LookupError)));
    // SystemExit derives from BaseException directly, so a handler for Exception lets it pass.
    EXPECT_FALSE(vt_obj_exception_match(VT_OBJ_FROM_PTR(&vt_type_SystemExit), VT_OBJ_FROM_PTR(&vt_type_Exception)));

    // A type is instantiated, an instance comes back as the same object, and any other value
    // yields a TypeError object. That TypeError is returned and not raised, which is why no
    // handler is needed here.
    vt_obj_t made = vt_make_raise_obj(VT_OBJ_FROM_PTR(&vt_type_ValueError));
    EXPECT_EQ(vt_obj_get_type(made), &vt_type_ValueError);
    EXPECT_EQ(vt_make_raise_obj(e), e);
    EXPECT_EQ(vt_test_exception_text(vt_make_raise_obj(VT_OBJ_NEW_SMALL_INT(3))),
              "TypeError: exceptions must derive from BaseException");
}

TEST_F(ExceptionTest, TracebackPrintingAndLimits) {
    vt_obj_t e = vt_obj_new_exception_msg(&vt_type_ValueError, VT_ERROR_TEXT("bad value"));
    // Appended innermost first, as the exception travels outward.
    vt_obj_exception_add_traceback(e, VT_QSTR_lib, 30, VT_QSTR_inner);
    vt_obj_exception_add_traceback(e, VT_QSTR_lib, 20, VT_QSTR_middle);
    vt_obj_exception_add_traceback(e, VT_QSTR_code, 10, 0);
    size_t n;
    size_t *values;
    vt_obj_exception_get_traceback(e, &n, &values);
    // Each entry takes three values (file, line, block), so three entries make 9.
    EXPECT_EQ(n, 9u);
    const char *head = "Traceback (most recent call last):\n";
    const char *outer = "  File \"code\", line 10\n";
    const char *middle = "  File \"lib\", line 20, in middle\n";
    const char *inner = "  File \"lib\", line 30, in inner\n";
    const char *tail = "ValueError: bad value\n";
    EXPECT_EQ(print_exception_text(e), std::string(head) + outer + middle + inner + tail);
    // Limits are counted against the printed order outer, middle, inner. 1 keeps outer and -1
    // keeps inner. A limit of 5 exceeds the three entries and changes nothing. With -2 the two
    // innermost entries come out innermost first, so inner stands before middle, the reverse of
    // their order in the full print.
    EXPECT_EQ(print_exception_text(e, 1), std::string(head) + outer + tail);
    EXPECT_EQ(print_exception_text(e, -1), std::string(head) + inner + tail);
    EXPECT_EQ(print_exception_text(e, 5), print_exception_text(e));
    EXPECT_EQ(print_exception_text(e, -2), std::string(head) + inner + middle + tail);

    vt_obj_exception_clear_traceback(e);
    EXPECT_EQ(print_exception_text(e), tail);
    // A value that is not an exception prints as itself with a newline.
    EXPECT_EQ(print_exception_text(VT_OBJ_NEW_SMALL_INT(4)), "4\n");
}

// Links two exceptions through their native structures, first in a line and then in a ring, and
// checks the order and number of the printed blocks. The older exception comes first, followed by
// the one raised while it was being handled.
TEST_F(ExceptionTest, ChainedExceptionsPrintOnceEvenInACycle) {
    vt_obj_t a = vt_obj_new_exception_msg(&vt_type_KeyError, VT_ERROR_TEXT("bad value"));
    vt_obj_t b = vt_obj_new_exception(&vt_type_ValueError);
    vt_obj_exception_t *na = vt_obj_exception_get_native(a);
    vt_obj_exception_t *nb = vt_obj_exception_get_native(b);
    const std::string during = "\nDuring handling of the above exception, another exception occurred:\n\n";
    const std::string cause = "\nThe above exception was the direct cause of the following exception:\n\n";

    nb->context = na;
    EXPECT_EQ(print_exception_text(b), "KeyError: bad value\n" + during + "ValueError: \n");
    na->context = nb;  // a cycle
    // From b the walk goes to a and then meets b again, where it must end. The output is therefore
    // the same as before the ring was closed, and starting from a gives the two blocks in the
    // opposite order.
    EXPECT_EQ(print_exception_text(b), "KeyError: bad value\n" + during + "ValueError: \n");
    EXPECT_EQ(print_exception_text(a), "ValueError: \n" + during + "KeyError: bad value\n");
    // Both flags have to be down again after a print, as the same two objects are printed several
    // times here.
    EXPECT_FALSE(na->marked || nb->marked);

    // raise b from c: the cause is shown and the context suppressed.
    vt_obj_t c = vt_obj_new_exception(&vt_type_OSError);
    // b still has a as its context, but storing the cause also sets the suppress flag, so only c
    // is printed before b.
    ASSERT_TRUE(store_attr(b, VT_QSTR___cause__, c));
    EXPECT_EQ(print_exception_text(b), "OSError: \n" + cause + "ValueError: \n");
}

// An output function that fails on demand. data points to the number of calls still allowed: with
// a budget of 2, two calls succeed and the third raises OSError. It counts calls and not bytes,
// and discards the text.
void raising_print_strn(void *data, const char *str, size_t len) {
    int *budget = static_cast<int *>(data);
    if (--*budget < 0) {
        vt_raise_OSError(5);
    }
}

TEST_F(ExceptionTest, DestinationThatRaisesLeavesNoMarks) {
    vt_obj_t a = vt_obj_new_exception(&vt_type_KeyError);
    vt_obj_t b = vt_obj_new_exception(&vt_type_ValueError);
    vt_obj_exception_get_native(b)->context = vt_obj_exception_get_native(a);
    vt_obj_exception_get_native(a)->context = vt_obj_exception_get_native(b);
    // Budgets 0 to 3 make the first, second, third and fourth write fail in turn, each while the
    // two exceptions form a ring. The jump out of the print must still leave both flags cleared.
    for (int n = 0; n < 4; n++) {
        int budget = n;
        vt_print_t print{&budget, raising_print_strn};
        vt_obj_t exc = vt_test_catch([&] { vt_obj_print_exception(&print, b); });
        EXPECT_EQ(vt_obj_get_type(exc), &vt_type_OSError);
        EXPECT_FALSE(vt_obj_exception_get_native(a)->marked || vt_obj_exception_get_native(b)->marked) << n;
    }
    // A complete print afterwards shows that neither exception is taken for one already printed.
    EXPECT_EQ(print_exception_text(b), "KeyError: \n\nDuring handling of the above exception, another exception "
                                       "occurred:\n\nValueError: \n");
}

// The format has 2 characters and its expansion 63, so the message must not be cut to a size
// estimated from the format.
TEST_F(ExceptionTest, FormattedMessageLongerThanItsFormat) {
    vt_obj_t long_text = str("a-long-argument-text-that-is-much-longer-than-the-format-itself");
    vt_obj_t e = vt_obj_new_exception_msg_varg(&vt_type_ValueError, VT_ERROR_TEXT("%s"),
                                               vt_obj_str_get_str(long_text));
    EXPECT_EQ(vt_test_print(e), "a-long-argument-text-that-is-much-longer-than-the-format-itself");
}

vt_obj_t raise_value_error(vt_obj_t arg) {
    // Control leaves through the current handler, so there is nothing to return.
    vt_raise_type_arg(&vt_type_ValueError, arg);
}
VT_DEFINE_CONST_FUN_OBJ_1(raise_value_error_obj, raise_value_error);

TEST_F(ExceptionTest, ProtectedCallPrintsAndContinues) {
    // The protected call reports the exception on standard output, so the capture has to surround
    // it.
    testing::internal::CaptureStdout();
    vt_call_function_1_protected(VT_OBJ_FROM_PTR(&raise_value_error_obj), VT_OBJ_NEW_SMALL_INT(9));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("ValueError: 9"), std::string::npos) << out;
    // The test body pushes no handler of its own, so the list must be empty again. A leftover
    // entry would point into a stack frame that has ended.
    EXPECT_EQ(VT_STATE_THREAD(nlr_top), nullptr);
}

TEST_F(ExceptionTest, ProtectedLoadSwallowsAttributeError) {
    // Filled with non-null values first, so that a null in dest[0] can only come from the call. An
    // int has no such attribute, and with no handler around the call the error must not escape.
    vt_obj_t dest[2] = {VT_OBJ_NEW_SMALL_INT(1), VT_OBJ_NEW_SMALL_INT(1)};
    vt_load_method_protected(VT_OBJ_NEW_SMALL_INT(3), VT_QSTR_inner, dest, false);
    EXPECT_EQ(dest[0], VT_OBJ_NULL);
}

TEST_F(ExceptionTest, ErrnoNamesAndTexts) {
    EXPECT_EQ(vt_errno_to_str(VT_OBJ_NEW_SMALL_INT(116)), (qstr)VT_QSTR_ETIMEDOUT);
    EXPECT_EQ(vt_errno_to_str(VT_OBJ_NEW_SMALL_INT(128)), (qstr)VT_QSTR_ENOTCONN);
    // Zero stands for a number without a name.
    EXPECT_EQ(vt_errno_to_str(VT_OBJ_NEW_SMALL_INT(3)), 0u);
    char buf[50];
    // The descriptive text is preferred. A number that has only a symbolic name gives that name,
    // and an unknown one gives a null pointer, as 9999 does below.
    EXPECT_STREQ(vt_common_errno_to_str(VT_OBJ_NEW_SMALL_INT(30), buf, sizeof(buf)), "Read-only filesystem");
    EXPECT_STREQ(vt_common_errno_to_str(VT_OBJ_NEW_SMALL_INT(11), buf, sizeof(buf)), "EAGAIN");
    char small[8];  // the text does not fit: the name instead
    EXPECT_STREQ(vt_common_errno_to_str(VT_OBJ_NEW_SMALL_INT(30), small, sizeof(small)), "EROFS");
    EXPECT_EQ(vt_common_errno_to_str(VT_OBJ_NEW_SMALL_INT(9999), buf, sizeof(buf)), nullptr);
}

// format_exception(exc, *args, **kw) -> the single string of the list.
std::string format_exception(std::initializer_list<vt_obj_t> args, size_t n_kw = 0) {
    vt_map_t *globals = &vt_module_traceback.globals->map;
    vt_obj_t fun = vt_map_lookup(globals, VT_OBJ_NEW_QSTR(VT_QSTR_format_exception), VT_MAP_LOOKUP)->value;
    // Keywords follow the positional arguments as name and value pairs, so each takes two places.
    // For {e, limit, 1, chain, False} with n_kw = 2 that leaves 5 - 4 = 1 positional argument.
    vt_obj_t list = vt_call_function_n_kw(fun, args.size() - 2 * n_kw, n_kw, args.begin());
    size_t len;
    vt_obj_t *items;
    vt_obj_list_get(list, &len, &items);
    EXPECT_EQ(len, 1u);
    return vt_test_print(items[0]);
}

TEST_F(ExceptionTest, TracebackModuleFormatsWithLimitChainAndTb) {
    vt_obj_t ctx = vt_obj_new_exception(&vt_type_KeyError);
    vt_obj_t e = vt_obj_new_exception_msg(&vt_type_ValueError, VT_ERROR_TEXT("bad value"));
    vt_obj_exception_add_traceback(e, VT_QSTR_lib, 30, VT_QSTR_inner);
    vt_obj_exception_add_traceback(e, VT_QSTR_code, 10, 0);
    vt_obj_exception_get_native(e)->context = VT_OBJ_TO_PTR<vt_obj_exception_t>(ctx);
    const std::string head = "Traceback (most recent call last):\n";
    const std::string outer = "  File \"code\", line 10\n";
    const std::string inner = "  File \"lib\", line 30, in inner\n";
    const std::string during = "\nDuring handling of the above exception, another exception occurred:\n\n";
    vt_obj_t limit = VT_OBJ_NEW_QSTR(VT_QSTR_limit), chain = VT_OBJ_NEW_QSTR(VT_QSTR_chain);
    vt_obj_t tb = VT_OBJ_NEW_QSTR(VT_QSTR_tb);

    EXPECT_EQ(format_exception({e}), "KeyError: \n" + during + head + outer + inner + "ValueError: bad value\n");
    // limit = 1 keeps the outer entry, and chain = False drops the KeyError block that the call
    // above printed.
    EXPECT_EQ(format_exception({e, limit, VT_OBJ_NEW_SMALL_INT(1), chain, vt_const_false}, 2),
              head + outer + "ValueError: bad value\n");
    EXPECT_EQ(format_exception({e, limit, VT_OBJ_NEW_SMALL_INT(-1), chain, vt_const_false}, 2),
              head + inner + "ValueError: bad value\n");
    // Passing None as tb hides the traceback for this call only.
    EXPECT_EQ(format_exception({e, tb, vt_const_none, chain, vt_const_false}, 2), "ValueError: bad value\n");
    // value wins over exc; the exception's own traceback and chain are back afterwards.
    EXPECT_EQ(format_exception({vt_const_none, ctx}), "KeyError: \n");
    EXPECT_EQ(vt_obj_exception_get_native(e)->context, VT_OBJ_TO_PTR<vt_obj_exception_t>(ctx));
    size_t n;
    size_t *values;
    vt_obj_exception_get_traceback(e, &n, &values);
    // Two entries of three values each are still stored in the exception.
    EXPECT_EQ(n, 6u);

    EXPECT_RAISES([&] { format_exception({VT_OBJ_NEW_SMALL_INT(1)}); }, vt_type_TypeError,
                  "TypeError: invalid exception");
    EXPECT_RAISES([&] { format_exception({e, tb, VT_OBJ_NEW_SMALL_INT(1), limit, VT_OBJ_NEW_SMALL_INT(1)}, 2); },
                  vt_type_TypeError, "TypeError: tb must be of type traceback, not int");
    EXPECT_RAISES([&] { format_exception({e, VT_OBJ_NEW_QSTR(VT_QSTR_file), vt_const_none}, 1); }, vt_type_TypeError,
                  "TypeError: unexpected keyword argument 'file'");
}

// A heap too small to hold anything more once filled.
class ExceptionFullHeapTest : public ::testing::Test {
protected:
    // A small first area leaves less for fill_heap to use up.
    void SetUp() override { vt_test_start({.heap_bytes = 8 * 1024}); }
    // With the collector off nothing frees the filler; the heap grows from the outer
    // heap until both are full.
    void fill_heap() {
        VT_STATE_MEM(gc_auto_collect_enabled) = 0;
        // Takes blocks of each size until none is left, then halves the size, so the smaller
        // requests use up the gaps that the larger ones could not. m_malloc_maybe reports failure
        // with a null pointer and does not raise, which lets the loop run to the end.
        for (size_t sz = 64 * 1024; sz >= 16; sz /= 2) {
            while (m_malloc_maybe(sz) != nullptr) {
            }
        }
    }
    void TearDown() override {
        // Undone here and not in the test body, so that it also happens when an ASSERT ends the
        // body early.
        VT_STATE_MEM(gc_auto_collect_enabled) = 1;
        vt_test_stop();
    }
};

// With no memory left, raising must still deliver an exception. The raise falls back to the
// exception and traceback objects kept inside the VM state, which need no allocation.
TEST_F(ExceptionFullHeapTest, EmergencyObjectsKeepRaisingPossible) {
    fill_heap();
    vt_obj_t exc = vt_test_catch([] { vt_raise_msg(&vt_type_MemoryError, VT_ERROR_TEXT("bad value")); });
    ASSERT_NE(exc, VT_OBJ_NULL);
    EXPECT_EQ(VT_OBJ_TO_PTR<vt_obj_exception_t>(exc), &VT_STATE_VM(vt_emergency_exception_obj));
    EXPECT_EQ(vt_obj_get_type(exc), &vt_type_MemoryError);
    EXPECT_EQ(vt_test_exception_text(exc), "MemoryError: ");  // no room for the message

    // The reserve traceback has room for one entry. As entries arrive innermost first, the one
    // that survives is the place where the error arose.
    vt_obj_exception_add_traceback(exc, VT_QSTR_code, 3, VT_QSTR_inner);
    vt_obj_exception_add_traceback(exc, VT_QSTR_code, 4, VT_QSTR_middle);  // dropped: no room
    EXPECT_EQ(VT_OBJ_TO_PTR<vt_obj_exception_t>(exc)->traceback, &VT_STATE_VM(vt_emergency_traceback_obj));
    std::string out;
    vt_print_t print{&out, append};
    vt_obj_print_exception(&print, exc);
    EXPECT_EQ(out, "Traceback (most recent call last):\n  File \"code\", line 3, in inner\nMemoryError: \n");

    // An exception that cannot keep its arguments raises MemoryError (so `ValueError(1)`
    // never evaluates to some other object); one that cannot keep its message is one.
    vt_obj_t with_arg = vt_test_catch([] {
        vt_obj_t one = VT_OBJ_NEW_SMALL_INT(1);
        vt_obj_new_exception_args(&vt_type_ValueError, 1, &one);
    });
    EXPECT_EQ(vt_obj_get_type(with_arg), &vt_type_MemoryError);
    // The replacement uses the shared empty tuple, since a tuple for arguments would need memory
    // as well.
    EXPECT_EQ(VT_OBJ_TO_PTR<vt_obj_exception_t>(with_arg)->args, &vt_const_empty_tuple_obj);
    // Called without a handler: here the MemoryError is the return value and is not raised.
    vt_obj_t with_msg = vt_obj_new_exception_msg(&vt_type_ValueError, VT_ERROR_TEXT("bad value"));
    EXPECT_EQ(vt_obj_get_type(with_msg), &vt_type_MemoryError);
}

}  // namespace
