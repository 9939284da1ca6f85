// A keyword that reaches argument binding twice, from C callers that pass the
// call layout directly (no ** building in between).
#include <cstring>
#include <string>

#include "py/lexer.h"
#include "py/parse.h"
#include "py/runtime.h"
#include "tests/unit/test_env.h"

namespace {

class CallKeywords : public VtTest {
protected:
    // The function named f that the source defines.
    vt_obj_t define_f(const char *src) {
        vt_obj_t f = VT_OBJ_NULL;
        vt_obj_t exc = vt_test_catch([&] {
            vt_obj_t globals = vt_obj_new_dict(2);
            vt_lexer_t *lex = vt_lexer_new_from_str_len(qstr_from_str("dup.py"), src, std::strlen(src), 0);
            vt_parse_compile_execute(lex, VT_PARSE_FILE_INPUT, VT_OBJ_TO_PTR<vt_obj_dict_t>(globals),
                                     VT_OBJ_TO_PTR<vt_obj_dict_t>(globals));
            f = vt_obj_dict_get(globals, VT_OBJ_NEW_QSTR(qstr_from_str("f")));
        });
        EXPECT_EQ(exc, VT_OBJ_NULL) << vt_test_exception_text(exc);
        return f;
    }
};

TEST_F(CallKeywords, DuplicateKeywordIsRefusedWhateverTheParameterKind) {
    struct case_t {
        const char *src;
        const char *key;
    };
    const case_t cases[] = {
        {"def f(**kw):\n    return kw\n", "a"},       // into the double-star dictionary
        {"def f(a=0, **kw):\n    return kw\n", "b"},  // beside a named parameter
        {"def f(a):\n    return a\n", "a"},           // a named parameter
        {"def f(*, a):\n    return a\n", "a"},        // keyword-only
    };
    for (const case_t &c : cases) {
        SCOPED_TRACE(c.src);
        vt_obj_t f = define_f(c.src);
        ASSERT_NE(f, VT_OBJ_NULL);
        vt_obj_t key = VT_OBJ_NEW_QSTR(qstr_from_str(c.key));
        vt_obj_t args[4] = {key, VT_OBJ_NEW_SMALL_INT(1), key, VT_OBJ_NEW_SMALL_INT(2)};
        EXPECT_RAISES([&] { vt_call_function_n_kw(f, 0, 2, args); }, vt_type_TypeError,
                      std::string("TypeError: function got multiple values for argument '") + c.key + "'");
    }
}

}  // namespace
