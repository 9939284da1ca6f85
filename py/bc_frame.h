// The code state of one activation, the bytecode function record, closures,
// cells and generator instances.
#pragma once

#include "py/bc.h"
#include "py/obj.h"
#include "py/runtime.h"

#include "py/emitglue.h"

// One exception-handler entry.
struct vt_exc_stack_t {
    const byte *handler;
    vt_obj_t *val_sp;  // bit 1 set for a finally/with block
    vt_obj_t prev_exc;
};
static_assert(sizeof(vt_exc_stack_t) == 12);

constexpr uintptr_t VT_EXC_STACK_FINALLY_BIT = 2;
inline bool vt_exc_stack_is_finally(const vt_exc_stack_t *e) {
    return (reinterpret_cast<uintptr_t>(e->val_sp) & VT_EXC_STACK_FINALLY_BIT) != 0;
}
inline vt_obj_t *vt_exc_stack_sp(const vt_exc_stack_t *e) {
    return reinterpret_cast<vt_obj_t *>(reinterpret_cast<uintptr_t>(e->val_sp) & ~VT_EXC_STACK_FINALLY_BIT);
}

struct vt_obj_fun_bc_t {
    vt_obj_base_t base;
    const vt_module_context_t *context;
    vt_raw_code_t *const *child_table;
    const byte *bytecode;  // the code block, prelude first
    vt_obj_t extra_args[];  // positional defaults, then the keyword-default dict if any
};

// The code state; its frame (n_state words) and then its exception stack follow it.
struct vt_code_state_t {
    vt_obj_fun_bc_t *fun_bc;
    const byte *ip;  // null once a generator has finished
    vt_obj_t *sp;
    uint16_t n_state;
    uint16_t exc_sp_idx;
    vt_obj_dict_t *old_globals;
    vt_obj_t state[];
};
static_assert(sizeof(vt_code_state_t) == 20);

inline size_t vt_code_state_size(size_t n_state, size_t n_exc_stack) {
    return sizeof(vt_code_state_t) + n_state * sizeof(vt_obj_t) + n_exc_stack * sizeof(vt_exc_stack_t);
}
inline vt_exc_stack_t *vt_code_state_exc_stack(vt_code_state_t *cs) {
    return reinterpret_cast<vt_exc_stack_t *>(cs->state + cs->n_state);
}

struct vt_obj_closure_t {
    vt_obj_base_t base;
    vt_obj_t fun;
    size_t n_closed;
    vt_obj_t closed[];
};

struct vt_obj_cell_t {
    vt_obj_base_t base;
    vt_obj_t obj;  // null when empty
};

struct vt_obj_gen_instance_t {
    vt_obj_base_t base;
    vt_obj_t pend_exc;  // None idle, null running, else an exception to throw in
    vt_code_state_t code_state;
};

extern const vt_obj_type_t vt_type_coro_wrap;
extern const vt_obj_type_t vt_type_coro_instance;

// ---- Interpreter (py/vm.cpp) ----
// Runs one activation; exceptions raised by the code come back as VT_VM_RETURN_EXCEPTION.
vt_vm_return_kind_t vt_execute_bytecode(vt_code_state_t *code_state, vt_obj_t inject_exc);
// The same loop with switch dispatch, built only into the unit tests (tests/unit/test_vm_switch.cpp).
vt_vm_return_kind_t vt_execute_bytecode_switch(vt_code_state_t *code_state, vt_obj_t inject_exc);

// ---- Argument binding (py/bc_args.cpp); raises TypeError ----
void vt_setup_code_state(vt_code_state_t *code_state, size_t n_args, size_t n_kw, const vt_obj_t *args);
// S and E of a code block's signature: n_state and the exception-stack depth.
inline void vt_bc_decode_state_size(const byte *code, size_t *n_state, size_t *n_exc_stack) {
    byte z = *code++;
    size_t S = (z >> 3) & 0xf;
    size_t E = (z >> 2) & 1;
    for (unsigned n = 0; z & 0x80; ++n) {
        z = *code++;
        S |= static_cast<size_t>((z >> 4) & 3) << (4 + 2 * n);
        E |= static_cast<size_t>((z >> 1) & 1) << (1 + n);
    }
    *n_state = S + 1;
    *n_exc_stack = E;
}

// The whole signature (as vt_bc_decode_signature reads it), decoded inline for the call path;
// returns the position after it.
struct vt_bc_signature_t {
    size_t n_state, n_exc_stack, scope_flags, n_pos_args, n_kwonly_args, n_def_pos_args;
};
inline const byte *vt_bc_decode_signature_inline(const byte *code, vt_bc_signature_t *sig) {
    byte z = *code++;
    size_t S = (z >> 3) & 0xf;
    size_t E = (z >> 2) & 1;
    size_t F = 0, A = z & 3, K = 0, D = 0;
    for (unsigned n = 0; z & 0x80; ++n) {
        z = *code++;
        F |= static_cast<size_t>((z >> 6) & 1) << n;
        S |= static_cast<size_t>((z >> 4) & 3) << (4 + 2 * n);
        K |= static_cast<size_t>((z >> 3) & 1) << n;
        A |= static_cast<size_t>((z >> 2) & 1) << (2 + n);
        E |= static_cast<size_t>((z >> 1) & 1) << (1 + n);
        D |= static_cast<size_t>(z & 1) << n;
    }
    *sig = {S + 1, E, F, A, K, D};
    return code;
}

// ---- Objects (py/objfun_bc.cpp, py/objclosure.cpp, py/objcell.cpp, py/objgenerator.cpp) ----
vt_obj_t vt_obj_new_fun_bc(const vt_obj_t *def_args, const byte *code, const vt_module_context_t *context,
                           vt_raw_code_t *const *child_table);  // may raise
qstr vt_obj_fun_get_name(vt_obj_t fun);
vt_obj_t vt_obj_new_closure(vt_obj_t fun, size_t n_closed, const vt_obj_t *closed);
vt_obj_t vt_obj_new_cell(vt_obj_t obj);
inline vt_obj_t vt_obj_cell_get(vt_obj_t cell) { return VT_OBJ_TO_PTR<vt_obj_cell_t>(cell)->obj; }
inline void vt_obj_cell_set(vt_obj_t cell, vt_obj_t obj) { VT_OBJ_TO_PTR<vt_obj_cell_t>(cell)->obj = obj; }
// A generator or coroutine instance (type) for fun, with the call's arguments bound; may raise.
vt_obj_t vt_obj_gen_instance_new(vt_obj_fun_bc_t *fun, const vt_obj_type_t *type, size_t n_args, size_t n_kw,
                                 const vt_obj_t *args);
vt_vm_return_kind_t vt_obj_gen_resume(vt_obj_t self_in, vt_obj_t send_value, vt_obj_t throw_value,
                                      vt_obj_t *ret_val);
