// Precompiled files in memory for the unit tests: compile source to .vty bytes, find
// where the raw code starts, and load and run such bytes.
#pragma once

#include <cstring>
#include <vector>

#include "py/bc.h"
#include "py/compile.h"
#include "py/lexer.h"
#include "py/objmodule.h"
#include "py/persistentcode.h"
#include "py/runtime.h"

// The .vty bytes of a module compiled from src (named "t.py"). May raise: the bytes
// gather in a plain buffer, which a raise leaves nothing to destroy in.
struct vty_bytes_t {
    byte data[64 * 1024];
    size_t len;
    bool overflow;
};

inline std::vector<byte> vty_compile(const char *src) {
    static vty_bytes_t out;
    out.len = 0;
    out.overflow = false;
    vt_lexer_t *lex = vt_lexer_new_from_str_len(qstr_from_str("t.py"), src, std::strlen(src), 0);
    vt_parse_tree_t tree = vt_parse(lex, VT_PARSE_FILE_INPUT);
    vt_compiled_module_t cm = vt_compile_to_raw_code(&tree, qstr_from_str("t.py"), false);
    vt_print_t print = {&out, [](void *d, const char *s, size_t n) {
                            auto *b = static_cast<vty_bytes_t *>(d);
                            if (n > sizeof(b->data) - b->len) {
                                b->overflow = true;
                                return;
                            }
                            std::memcpy(b->data + b->len, s, n);
                            b->len += n;
                        }};
    vt_raw_code_save(&cm, &print);
    EXPECT_FALSE(out.overflow) << "a .vty larger than the test buffer";
    return std::vector<byte>(out.data, out.data + out.len);
}

// Where the raw code starts: after the header and both constant tables (whose constants
// are strings and numbers, no tuples).
inline size_t vty_raw_code_offset(const std::vector<byte> &d) {
    const byte *p = d.data() + 4;
    size_t n_qstr = vt_decode_uint(&p);
    size_t n_obj = vt_decode_uint(&p);
    for (size_t i = 0; i < n_qstr; i++) {
        size_t v = vt_decode_uint(&p);
        if ((v & 1) == 0) {
            p += (v >> 1) + 1;
        }
    }
    for (size_t i = 0; i < n_obj; i++) {
        byte kind = *p++;
        if (kind >= VT_PERSISTENT_OBJ_STR && kind <= VT_PERSISTENT_OBJ_COMPLEX) {
            p += vt_decode_uint(&p) + 1;
        }
    }
    return static_cast<size_t>(p - d.data());
}

// Loads the bytes as a module with these globals and runs its top level. May raise.
inline void vty_load_and_run(const std::vector<byte> &data, vt_obj_dict_t *globals) {
    vt_module_context_t *context = m_new0(vt_module_context_t, 1);
    context->module.base.type = &vt_type_module;
    context->module.globals = globals;
    vt_compiled_module_t cm = {nullptr, context};
    vt_raw_code_load_mem(data.data(), data.size(), &cm);
    vt_call_function_0(vt_make_function_from_proto_fun(cm.raw_code, context, nullptr));
}
