// libFuzzer target: lex, parse and compile arbitrary bytes. Any input must end in raw
// code whose every scope passes the bytecode verifier and uses only indices inside the
// module's tables, or in SyntaxError, IndentationError, MemoryError, NotImplementedError
// or RuntimeError ("bytecode overflow"); anything else (another exception, a crash, a
// sanitizer report) is a fault. Build and run: tools/fuzz_compile.sh.
#include "py/bc_verify.h"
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

[[noreturn]] void fault(const char *what, size_t offset) {
    std::fprintf(stderr, "bad code: %s at offset %u\n", what, static_cast<unsigned>(offset));
    std::abort();
}

// Every scope must pass the verifier that precompiled files get; the verifier does not
// see the module's tables, so their operands are checked here.
void check_raw_code(const vt_raw_code_t *rc, size_t n_qstr, size_t n_obj, int depth) {
    if (rc->kind != VT_CODE_BYTECODE || depth > 200) {
        fault("raw code not filled", 0);
    }
    vt_bc_verify_fault_t why;
    if (!vt_bc_verify(rc->fun_data, rc->fun_data_len, rc->children, rc->n_children, true, &why)) {
        fault(why.why != nullptr ? why.why : "refused by the verifier", why.offset);
    }
    vt_bytecode_prelude_t pr;
    vt_bc_prelude_decode(rc->fun_data, &pr);
    if (pr.qstr_block_name_idx >= n_qstr) {
        fault("block name", 0);
    }
    const byte *end = rc->fun_data + rc->fun_data_len;
    for (const byte *ip = pr.opcodes; ip < end; ip += vt_bc_instruction_size(ip)) {
        vt_bc_operand_form_t form = vt_bc_opcode_info(*ip).form;
        const byte *p = ip + 1;
        if ((form == VT_BC_FORM_QSTR && vt_decode_uint(&p) >= n_qstr) ||
            (form == VT_BC_FORM_OBJ && vt_decode_uint(&p) >= n_obj)) {
            fault("table index", static_cast<size_t>(ip - rc->fun_data));
        }
    }
    for (size_t i = 0; i < rc->n_children; ++i) {
        check_raw_code(rc->children[i], n_qstr, n_obj, depth + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    int stack_marker;
    fuzz_interpreter_t fi = fuzz_interpreter_start(&stack_marker);
    fuzz_take_source(data, size);
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        vt_parse_tree_t tree = fuzz_parse_source();
        vt_compiled_module_t m =
            vt_compile_to_raw_code(&tree, VT_QSTR__lt_string_gt_, fuzz_source.kind == VT_PARSE_SINGLE_INPUT);
        check_raw_code(m.raw_code, m.n_qstr, m.n_obj, 0);
        nlr_pop();
    } else {
        fuzz_check_exception(VT_OBJ_FROM_PTR(nlr.ret_val), expected_error);
    }
    fuzz_interpreter_stop(fi);
    return 0;
}
