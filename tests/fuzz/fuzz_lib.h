// One library call per fuzz input: the module function named by the harness gets the
// input as bytes; it must return or raise one of the harness's expected exceptions.
#pragma once

#include "py/objmodule.h"
#include "tests/fuzz/fuzz_env.h"

// module.function(bytes(data), *extra): extra built by make_extra from the first input byte.
inline void fuzz_library_call(const uint8_t *data, size_t size, qstr module, qstr function,
                              size_t (*make_extra)(uint8_t first, vt_obj_t *extra), bool (*expected)(vt_obj_t)) {
    int stack_marker;
    fuzz_interpreter_t fi = fuzz_interpreter_start(&stack_marker);
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        vt_obj_t args[4];
        size_t n_extra = 0;
        if (make_extra != nullptr && size > 0) {
            n_extra = make_extra(data[0], args + 1);
            data++;
            size--;
        }
        args[0] = vt_obj_new_bytes(data, size);
        vt_obj_t fun = vt_load_attr(vt_module_get_builtin(module, module == VT_QSTR_json), function);
        vt_call_function_n_kw(fun, 1 + n_extra, 0, args);
        nlr_pop();
    } else {
        fuzz_check_exception(VT_OBJ_FROM_PTR(nlr.ret_val), expected);
    }
    fuzz_interpreter_stop(fi);
}
