// Compile source text and run it, collecting what it prints: shared by the
// interpreter, function and generator tests.
#pragma once

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "py/bc_frame.h"
#include "py/lexer.h"
#include "py/parse.h"
#include "supervisor/shared/background_callback.h"
#include "tests/unit/test_env.h"

namespace vm_source {

inline std::string &output() {
    static std::string out;
    return out;
}

inline void append(void *, const char *str, size_t len) { output().append(str, len); }

// print(*args): str of each argument, separated by spaces, then a newline.
inline vt_obj_t test_print(size_t n_args, const vt_obj_t *args) {
    vt_print_t p{nullptr, append};
    for (size_t i = 0; i < n_args; ++i) {
        if (i != 0) {
            output() += ' ';
        }
        vt_obj_print_helper(&p, args[i], PRINT_STR);
    }
    output() += '\n';
    return vt_const_none;
}
inline const vt_obj_fun_builtin_var_t test_print_obj = {
    {&vt_type_fun_builtin_var}, VT_OBJ_FUN_MAKE_SIG(0, VT_OBJ_FUN_ARGS_MAX, false), {.var = test_print}};

// Runs the program in a fresh global namespace; an uncaught exception is appended
// as "!Type: message".
inline std::string run(const char *src) {
    output().clear();
    vt_obj_t exc = vt_test_catch([&] {
        vt_obj_t globals = vt_obj_new_dict(4);
        vt_obj_dict_store(globals, VT_OBJ_NEW_QSTR(VT_QSTR___name__), VT_OBJ_NEW_QSTR(VT_QSTR___main__));
        vt_obj_dict_store(globals, VT_OBJ_NEW_QSTR(qstr_from_str("print")), VT_OBJ_FROM_PTR(&test_print_obj));
        vt_lexer_t *lex = vt_lexer_new_from_str_len(qstr_from_str("test.py"), src, strlen(src), 0);
        vt_parse_compile_execute(lex, VT_PARSE_FILE_INPUT, VT_OBJ_TO_PTR<vt_obj_dict_t>(globals),
                                 VT_OBJ_TO_PTR<vt_obj_dict_t>(globals));
    });
    if (exc != VT_OBJ_NULL) {
        output() += "!" + vt_test_exception_text(exc);
    }
    return output();
}

inline background_callback_t interrupt_cb;
inline int interrupt_cb_runs;

// Another thread that, after ms, queues a callback; the running code's polling runs it
// and it asks for ctrl-C.
inline std::thread ctrl_c_after(int ms) {
    interrupt_cb_runs = 0;
    return std::thread([ms] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        background_callback_add(
            &interrupt_cb,
            [](void *) {
                ++interrupt_cb_runs;
                vt_sched_keyboard_interrupt();
            },
            nullptr);
    });
}

struct case_t {
    const char *src;
    const char *expected;
};

}  // namespace vm_source
