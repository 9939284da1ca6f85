/*
 * Builds the record of a compiled scope in two steps: a zeroed, reserved one first, then its
 * bytecode, children and flags. The code and child arrays are kept by pointer, not copied, so they
 * must outlive the record.
 */
#include "py/emitglue.h"

#if VT_VERIFY_COMPILED_CODE
#include <cstdio>
#include <cstdlib>

#include "py/bc_verify.h"
#include "py/showbc.h"
#endif

vt_raw_code_t *vt_emit_glue_new_raw_code() {
    vt_raw_code_t *rc = m_new0(vt_raw_code_t, 1);
    rc->kind = VT_CODE_RESERVED;
    return rc;
}

void vt_emit_glue_assign_bytecode(vt_raw_code_t *rc, const byte *code, size_t len, vt_raw_code_t **children,
                                  size_t n_children, uint16_t scope_flags) {
    rc->kind = VT_CODE_BYTECODE;
    // Comparing with 0 matters: a one-bit field keeps only the lowest bit, so a masked value of 4
    // would be stored as 0.
    rc->is_generator = (scope_flags & VT_SCOPE_FLAG_GENERATOR) != 0;
    rc->is_async = (scope_flags & VT_SCOPE_FLAG_ASYNC) != 0;
    rc->fun_data = code;
    // len must fit in 32 bits, and n_children in 16.
    rc->fun_data_len = static_cast<uint32_t>(len);
    rc->children = children;
    rc->n_children = static_cast<uint16_t>(n_children);
#if VT_VERIFY_COMPILED_CODE
    // Whatever the compiler emits must pass the check that precompiled files get.
    vt_bc_verify_fault_t fault;
    // Runs after the fields are set, because the dump below reads the code through rc.
    if (vt_bc_verify_compiled_code && !vt_bc_verify(code, len, children, n_children, true, &fault)) {
        std::fprintf(stderr, "code verifier refused compiled code: %s at offset %u\n",
                     fault.why != nullptr ? fault.why : "?", static_cast<unsigned>(fault.offset));
        vt_print_t to_stderr = {nullptr, [](void *, const char *s, size_t n) { std::fwrite(s, 1, n, stderr); }};
        vt_bc_print_code(&to_stderr, rc, nullptr);
        std::abort();
    }
#endif
}
