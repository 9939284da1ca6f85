// libFuzzer target: lex, parse and compile arbitrary bytes. Any input must end in raw
// code whose every scope decodes into valid instructions with jumps inside the code, or
// in SyntaxError, IndentationError, MemoryError, NotImplementedError or RuntimeError
// ("bytecode overflow"); anything else (another exception, a crash, a sanitizer report)
// is a fault. Build and run: tools/fuzz_compile.sh.
#include "py/compile.h"
#include "py/parse.h"
#include "py/runtime.h"
#include "tests/fuzz/fuzz_env.h"

namespace {

bool expected_error(vt_obj_t exc) {
    const vt_obj_type_t *t = vt_obj_get_type(exc);
    return t == &vt_type_SyntaxError || t == &vt_type_IndentationError || t == &vt_type_MemoryError ||
           t == &vt_type_NotImplementedError || t == &vt_type_RuntimeError;
}

[[noreturn]] void fault(const char *what) {
    std::fprintf(stderr, "bad code: %s\n", what);
    std::abort();
}

void check_raw_code(const vt_raw_code_t *rc, const vt_module_constants_t *c, size_t n_qstr, size_t n_obj,
                    int depth) {
    if (rc->kind != VT_CODE_BYTECODE || depth > 200) {
        fault("raw code not filled");
    }
    vt_bytecode_prelude_t pr;
    vt_bc_prelude_decode(rc->fun_data, &pr);
    const byte *start = pr.opcodes;
    const byte *end = rc->fun_data + rc->fun_data_len;
    if (start > end || pr.qstr_block_name_idx >= n_qstr) {
        fault("prelude");
    }
    for (const byte *ip = start; ip < end;) {
        const vt_bc_opcode_info_t &info = vt_bc_opcode_info(*ip);
        if (info.name == nullptr) {
            fault("invalid opcode");
        }
        const byte *p = ip + 1;
        switch (info.form) {
            case VT_BC_FORM_QSTR:
                if (vt_decode_uint(&p) >= n_qstr) {
                    fault("string index");
                }
                break;
            case VT_BC_FORM_OBJ:
                if (vt_decode_uint(&p) >= n_obj) {
                    fault("constant index");
                }
                break;
            case VT_BC_FORM_CHILD:
            case VT_BC_FORM_CHILD_BYTE:
                if (vt_decode_uint(&p) >= rc->n_children) {
                    fault("child index");
                }
                break;
            case VT_BC_FORM_SLABEL:
            case VT_BC_FORM_SLABEL_BYTE: {
                vt_int_t off = vt_decode_slabel(&p);
                if (p + off < start || p + off > end) {
                    fault("jump target");
                }
                break;
            }
            case VT_BC_FORM_ULABEL: {
                vt_uint_t off = vt_decode_ulabel(&p);
                if (p + off > end) {
                    fault("jump target");
                }
                break;
            }
            default:
                break;
        }
        ip += vt_bc_instruction_size(ip);
        if (ip > end) {
            fault("instruction past the end");
        }
    }
    for (size_t i = 0; i < rc->n_children; ++i) {
        check_raw_code(rc->children[i], c, n_qstr, n_obj, depth + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    int stack_marker;
    fuzz_interpreter_t fi = fuzz_interpreter_start(&stack_marker);
    vt_parse_input_kind_t kind = fuzz_take_input_kind(&data, &size);
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        vt_parse_tree_t tree = fuzz_parse_input(data, size, kind);
        vt_compiled_module_t m = vt_compile_to_raw_code(&tree, VT_QSTR__lt_string_gt_, kind == VT_PARSE_SINGLE_INPUT);
        check_raw_code(m.raw_code, &m.context->constants, m.n_qstr, m.n_obj, 0);
        nlr_pop();
    } else {
        fuzz_check_exception(VT_OBJ_FROM_PTR(nlr.ret_val), expected_error);
    }
    fuzz_interpreter_stop(fi);
    return 0;
}
