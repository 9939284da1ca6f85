// Bytecode function objects and the generator and coroutine wrappers.
#include <cstring>

#include "py/bc_frame.h"
#include "py/gc.h"

// ---- Creation ----

// def_args: null, or the two default slots (positional tuple or null, keyword dict or null).
vt_obj_t vt_obj_new_fun_bc(const vt_obj_t *def_args, const byte *code, const vt_module_context_t *context,
                           vt_raw_code_t *const *child_table) {
    size_t n_def = 0;
    size_t n_extra = 0;
    vt_obj_t def_kw = VT_OBJ_NULL;
    if (def_args != nullptr) {
        if (def_args[0] != VT_OBJ_NULL) {
            n_def = VT_OBJ_TO_PTR<vt_obj_tuple_t>(def_args[0])->len;
        }
        def_kw = def_args[1];
        // The defaults trail the object, positional ones first and the keyword dict last: two
        // defaults and a dict take three slots, with the dict at index 2.
        n_extra = n_def + (def_kw != VT_OBJ_NULL ? 1 : 0);
    }
    vt_obj_fun_bc_t *o = static_cast<vt_obj_fun_bc_t *>(
        vt_obj_malloc_helper(sizeof(vt_obj_fun_bc_t) + n_extra * sizeof(vt_obj_t), &vt_type_fun_bc));
    o->context = context;
    o->child_table = child_table;
    o->bytecode = code;
    if (n_def != 0) {
        memcpy(o->extra_args, VT_OBJ_TO_PTR<vt_obj_tuple_t>(def_args[0])->items, n_def * sizeof(vt_obj_t));
    }
    if (def_kw != VT_OBJ_NULL) {
        o->extra_args[n_def] = def_kw;
    }
    return VT_OBJ_FROM_PTR(o);
}

vt_obj_t vt_make_function_from_proto_fun(const vt_raw_code_t *rc, const vt_module_context_t *context,
                                         const vt_obj_t *def_args) {
    vt_obj_t fun = vt_obj_new_fun_bc(def_args, rc->fun_data, context, rc->children);
    // The wrappers share the plain function's layout, so changing the type is enough: its call
    // slot then builds an instance instead of running the body.
    if (rc->is_async) {
        VT_OBJ_TO_PTR<vt_obj_base_t>(fun)->type = &vt_type_coro_wrap;
    } else if (rc->is_generator) {
        VT_OBJ_TO_PTR<vt_obj_base_t>(fun)->type = &vt_type_gen_wrap;
    }
    return fun;
}

vt_obj_t vt_make_closure_from_proto_fun(const vt_raw_code_t *rc, const vt_module_context_t *context,
                                        vt_uint_t n_closed_over, const vt_obj_t *args) {
    vt_obj_t fun;
    // The low eight bits count the closed-over values, and bit 0x100 says that the two default
    // slots come before them in args. So 0x102 means two default slots followed by two closed-over
    // values.
    if (n_closed_over & 0x100) {
        fun = vt_make_function_from_proto_fun(rc, context, args);
        args += 2;
    } else {
        fun = vt_make_function_from_proto_fun(rc, context, nullptr);
    }
    return vt_obj_new_closure(fun, n_closed_over & 0xff, args);
}

qstr vt_obj_fun_get_name(vt_obj_t fun_in) {
    const vt_obj_fun_bc_t *fun = VT_OBJ_TO_PTR<vt_obj_fun_bc_t>(fun_in);
    const byte *p = fun->bytecode;
    // Both headers are skipped as variable-length numbers: a byte with its top bit set is followed
    // by another, and the first byte without it is the last. The index of the name comes next.
    while (*p++ & 0x80) {  // the signature
    }
    while (*p++ & 0x80) {  // the size header
    }
    return fun->context->constants.qstr_table[vt_decode_uint(&p)];
}

// ---- Calls ----

// Binds a call that has only positional arguments, all of them fitting the
// parameters (defaults fill the rest), to a function without star, double-star or
// keyword-only parameters: the common call, bound as vt_setup_code_state binds it.
// False leaves the code state to vt_setup_code_state.
static bool fun_bc_bind_positional(vt_code_state_t *cs, const vt_bc_signature_t &sig, const byte *ip,
                                   size_t n_args, const vt_obj_t *args) {
    if (sig.scope_flags & (VT_SCOPE_FLAG_VARARGS | VT_SCOPE_FLAG_VARKEYWORDS | VT_SCOPE_FLAG_DEFKWARGS)) {
        return false;
    }
    // With three parameters and one default, two or three arguments pass. Other counts go to the
    // general setup.
    if (sig.n_kwonly_args != 0 || n_args > sig.n_pos_args || n_args + sig.n_def_pos_args < sig.n_pos_args) {
        return false;
    }
    size_t n_info, n_cell;
    // In the one-byte form bit 0 is n_cell and bits 1 to 6 are n_info, so 0x0B means five bytes of
    // info and one cell. A set top bit marks the longer form.
    if (VT_LIKELY(!(ip[0] & 0x80))) {
        n_info = (ip[0] >> 1) & 0x3f;
        n_cell = ip[0] & 1;
        ip += 1;
    } else {
        vt_bc_decode_size(&ip, &n_info, &n_cell);
    }
    size_t n_state = cs->n_state;
    // One slot before the array means an empty stack. The stack starts at the low end of state,
    // while parameters fill it from the high end down.
    cs->sp = &cs->state[0] - 1;
    cs->exc_sp_idx = 0;
    std::memset(cs->state, 0, n_state * sizeof(vt_obj_t));
    vt_obj_t *var = &cs->state[n_state - 1];  // slot k is var[-k]
    for (size_t i = 0; i < n_args; ++i) {
        var[-static_cast<ptrdiff_t>(i)] = args[i];
    }
    for (size_t i = n_args; i < sig.n_pos_args; ++i) {
        // Defaults belong to the last parameters: with three parameters, two defaults and one
        // argument, slots 1 and 2 take extra_args[0] and extra_args[1].
        var[-static_cast<ptrdiff_t>(i)] = cs->fun_bc->extra_args[sig.n_def_pos_args - (sig.n_pos_args - i)];
    }
    const byte *cells = ip + n_info;
    for (size_t i = 0; i < n_cell; ++i) {
        // Cells are made after the arguments and defaults are in place, so a parameter held in a
        // cell starts with its bound value.
        vt_obj_t *slot = &var[-static_cast<ptrdiff_t>(cells[i])];
        *slot = vt_obj_new_cell(*slot);
    }
    // The first instruction comes right after the list of cell slots.
    cs->ip = cells + n_cell;
    return true;
}

// A module body made by compile() has no globals of its own: each run takes the
// namespace it runs in, and so do the functions and classes it defines.
static vt_obj_fun_bc_t *fun_bc_bind_current_globals(const vt_obj_fun_bc_t *self) {
    // The context is copied, not changed, so the original keeps its null globals and the next run
    // binds to its own namespace.
    vt_module_context_t *context = m_new(vt_module_context_t, 1);
    *context = *self->context;
    context->module.globals = vt_globals_get();
    return VT_OBJ_TO_PTR<vt_obj_fun_bc_t>(vt_obj_new_fun_bc(nullptr, self->bytecode, context, self->child_table));
}

static vt_obj_t fun_bc_call(vt_obj_t self_in, size_t n_args, size_t n_kw, const vt_obj_t *args) {
    vt_cstack_check();
    vt_obj_fun_bc_t *self = VT_OBJ_TO_PTR<vt_obj_fun_bc_t>(self_in);
    if (VT_UNLIKELY(self->context->module.globals == nullptr)) {
        self = fun_bc_bind_current_globals(self);
    }
    vt_bc_signature_t sig;
    const byte *ip = vt_bc_decode_signature_inline(self->bytecode, &sig);
    // Released by the non-local return if binding raises.
    vt_code_state_t *cs =
        static_cast<vt_code_state_t *>(vt_pystack_alloc(vt_code_state_size(sig.n_state, sig.n_exc_stack)));
    // Both fields must be set before binding, which reads the defaults through fun_bc and sizes
    // the state by n_state.
    cs->fun_bc = self;
    cs->n_state = static_cast<uint16_t>(sig.n_state);
    // When the fast path declines it has written nothing to cs, so the general setup starts from
    // the same state.
    if (n_kw != 0 || !fun_bc_bind_positional(cs, sig, ip, n_args, args)) {
        vt_setup_code_state(cs, n_args, n_kw, args);
    }

    // An exception in the body comes back as a return kind, not as a jump, so the caller's globals
    // are restored on that path too.
    cs->old_globals = vt_globals_get();
    vt_globals_set(self->context->module.globals);
    vt_vm_return_kind_t kind = vt_execute_bytecode(cs, VT_OBJ_NULL);
    vt_globals_set(cs->old_globals);
    // Slot 0 holds the return value or the exception, and must be read before the block is freed.
    vt_obj_t result = cs->state[0];
    vt_pystack_free(cs);
    if (VT_LIKELY(kind == VT_VM_RETURN_NORMAL)) {
        return result;
    }
    // Raised only now, with the globals restored and the code state released.
    nlr_raise(result);
}

// Unlike fun_bc_call, this leaves the globals alone; vt_obj_gen_resume switches them at each step.
static vt_obj_t gen_wrap_call(vt_obj_t self_in, size_t n_args, size_t n_kw, const vt_obj_t *args) {
    return vt_obj_gen_instance_new(VT_OBJ_TO_PTR<vt_obj_fun_bc_t>(self_in), &vt_type_gen_instance, n_args, n_kw,
                                   args);
}

static vt_obj_t coro_wrap_call(vt_obj_t self_in, size_t n_args, size_t n_kw, const vt_obj_t *args) {
    return vt_obj_gen_instance_new(VT_OBJ_TO_PTR<vt_obj_fun_bc_t>(self_in), &vt_type_coro_instance, n_args, n_kw,
                                   args);
}

// ---- Printing and attributes ----

static void fun_bc_print(const vt_print_t *print, vt_obj_t o, vt_print_kind_t kind) {
    vt_printf(print, "<function %q at %p>", vt_obj_fun_get_name(o), VT_OBJ_TO_PTR(o));
}

static void fun_bc_attr(vt_obj_t self_in, qstr attr, vt_obj_t *dest) {
    if (dest[0] != VT_OBJ_NULL) {
        return;  // stores and deletes are not supported
    }
    if (attr == VT_QSTR___name__) {
        dest[0] = VT_OBJ_NEW_QSTR(vt_obj_fun_get_name(self_in));
    } else if (attr == VT_QSTR___globals__) {
        vt_obj_dict_t *globals = VT_OBJ_TO_PTR<vt_obj_fun_bc_t>(self_in)->context->module.globals;
        // Null globals belong to a compile() module body that is not bound to a namespace, and
        // they show as None.
        dest[0] = globals != nullptr ? VT_OBJ_FROM_PTR(globals) : vt_const_none;
    }
}

VT_DEFINE_CONST_OBJ_TYPE(vt_type_fun_bc, VT_QSTR_function, VT_TYPE_FLAG_BINDS_INSTANCE,
    print, fun_bc_print,
    call, fun_bc_call,
    attr, fun_bc_attr);

// The attribute slot can be shared because a wrapper is still a vt_obj_fun_bc_t underneath.
VT_DEFINE_CONST_OBJ_TYPE(vt_type_gen_wrap, VT_QSTR_generator, VT_TYPE_FLAG_BINDS_INSTANCE,
    call, gen_wrap_call,
    attr, fun_bc_attr);

VT_DEFINE_CONST_OBJ_TYPE(vt_type_coro_wrap, VT_QSTR_coroutine, VT_TYPE_FLAG_BINDS_INSTANCE,
    call, coro_wrap_call,
    attr, fun_bc_attr);
