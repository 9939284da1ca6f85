// Generator and coroutine instances: a code state kept on the heap and resumed step by step.
#include "py/bc_frame.h"
#include "py/gc.h"

// Runs generators and coroutines by keeping their code state in a heap object and entering the
// bytecode loop again at each step. Iteration, send, throw and close all go through
// vt_obj_gen_resume, which reports a yield, a return or an exception, and each turns that into its
// own result or raise. Two fields carry the state between steps: a null ip marks a finished body,
// and pend_exc is null while the body runs, None when nothing is queued, or else an exception for
// the next step.
static inline vt_obj_gen_instance_t *gen_of(vt_obj_t self_in) { return VT_OBJ_TO_PTR<vt_obj_gen_instance_t>(self_in); }

// Nothing of the body runs yet; a binding error means no generator is returned.
vt_obj_t vt_obj_gen_instance_new(vt_obj_fun_bc_t *fun, const vt_obj_type_t *type, size_t n_args, size_t n_kw,
                                 const vt_obj_t *args) {
    size_t n_state, n_exc_stack;
    vt_bc_decode_state_size(fun->bytecode, &n_state, &n_exc_stack);
    // The state slots and the exception stack follow the instance in the same allocation.
    size_t size = sizeof(vt_obj_gen_instance_t) + n_state * sizeof(vt_obj_t) + n_exc_stack * sizeof(vt_exc_stack_t);
    vt_obj_gen_instance_t *o = static_cast<vt_obj_gen_instance_t *>(vt_obj_malloc_helper(size, type));
    // None means idle. A null here would make the first resume fail as already executing.
    o->pend_exc = vt_const_none;
    o->code_state.fun_bc = fun;
    o->code_state.n_state = static_cast<uint16_t>(n_state);
    vt_setup_code_state(&o->code_state, n_args, n_kw, args);
    return VT_OBJ_FROM_PTR(o);
}

// Runs the body to its next yield, return or exception and leaves the value in *ret_val. What the
// body raises is returned as a kind, while misuse, such as resuming a running generator, is raised
// from here directly.
vt_vm_return_kind_t vt_obj_gen_resume(vt_obj_t self_in, vt_obj_t send_value, vt_obj_t throw_value,
                                      vt_obj_t *ret_val) {
    vt_cstack_check();
    vt_obj_gen_instance_t *self = gen_of(self_in);
    vt_code_state_t *cs = &self->code_state;
    // A finished generator answers with a plain return of None, whatever is sent or thrown.
    if (cs->ip == nullptr) {
        *ret_val = vt_const_none;
        return VT_VM_RETURN_NORMAL;
    }
    // Only a body that is still running has null here, so this catches a generator that resumes
    // itself.
    if (self->pend_exc == VT_OBJ_NULL) {
        vt_raise_ValueError(VT_ERROR_TEXT("generator already executing"));
    }
    // An empty stack means that the body has not started, so no yield expression is waiting for a
    // value. Otherwise the sent value replaces the top slot and becomes the result of that yield.
    if (cs->sp == &cs->state[0] - 1) {
        if (send_value != vt_const_none) {
            vt_raise_TypeError(VT_ERROR_TEXT("can't send non-None value to a just-started generator"));
        }
    } else {
        *cs->sp = send_value;
    }

    // A queued exception takes precedence over throw_value and is used up by this step. The null
    // written next marks the generator as running.
    vt_obj_t pending = self->pend_exc;
    self->pend_exc = VT_OBJ_NULL;
    cs->old_globals = vt_globals_get();
    vt_globals_set(cs->fun_bc->context->module.globals);
    vt_vm_return_kind_t kind = vt_execute_bytecode(cs, pending != vt_const_none ? pending : throw_value);
    vt_globals_set(cs->old_globals);
    // Nothing queued is lost here, since gen_instance_pend_throw refuses while the body runs.
    self->pend_exc = vt_const_none;

    switch (kind) {
        // Once the yielded value is read, None takes its slot, so the suspended generator no
        // longer refers to it there.
        case VT_VM_RETURN_YIELD:
            *ret_val = *cs->sp;
            *cs->sp = vt_const_none;
            break;
        case VT_VM_RETURN_NORMAL:
            // Marks the generator as finished for later resumes; the exception case below does the
            // same.
            cs->ip = nullptr;
            *ret_val = cs->state[0];
            break;
        default:
            cs->ip = nullptr;
            *ret_val = cs->state[0];
            // A StopIteration that escaped the body would look like the normal end of iteration to
            // the caller, so it is replaced by a RuntimeError.
            if (vt_obj_is_exception_instance(*ret_val) &&
                vt_obj_exception_match(*ret_val, VT_OBJ_FROM_PTR(&vt_type_StopIteration))) {
                *ret_val = vt_obj_new_exception_msg(&vt_type_RuntimeError,
                                                    VT_ERROR_TEXT("generator raised StopIteration"));
            }
            break;
    }
    return kind;
}

// Resume and raise what the generator raised; a normal return raises StopIteration.
static vt_obj_t gen_resume_and_raise(vt_obj_t self_in, vt_obj_t send_value, vt_obj_t throw_value) {
    vt_obj_t ret;
    switch (vt_obj_gen_resume(self_in, send_value, throw_value, &ret)) {
        case VT_VM_RETURN_YIELD:
            return ret;
        case VT_VM_RETURN_NORMAL:
            // A return value other than None travels as the argument of the StopIteration.
            if (ret == vt_const_none) {
                nlr_raise(vt_obj_new_exception(&vt_type_StopIteration));
            }
            vt_raise_StopIteration(ret);
        default:
            nlr_raise(ret);
    }
}

// next(): the end of iteration is reported without allocating an exception.
static vt_obj_t gen_instance_iternext(vt_obj_t self_in) {
    vt_obj_t ret;
    switch (vt_obj_gen_resume(self_in, vt_const_none, VT_OBJ_NULL, &ret)) {
        case VT_VM_RETURN_YIELD:
            return ret;
        case VT_VM_RETURN_NORMAL:
            // The null result cannot carry a return value, so it is left in the thread state, with
            // null there standing for None.
            VT_STATE_THREAD(stop_iteration_arg) = ret == vt_const_none ? VT_OBJ_NULL : ret;
            return VT_OBJ_NULL;
        default:
            nlr_raise(ret);
    }
}

static vt_obj_t gen_instance_send(vt_obj_t self_in, vt_obj_t send_value) {
    return gen_resume_and_raise(self_in, send_value, VT_OBJ_NULL);
}
static VT_DEFINE_CONST_FUN_OBJ_2(gen_instance_send_obj, gen_instance_send);

static vt_obj_t gen_instance_throw(size_t n_args, const vt_obj_t *args) {
    vt_obj_t exc = args[1];
    // In the form throw(type, value, traceback), a value other than None replaces the type. A
    // fourth argument is accepted but not read.
    if (n_args > 2 && args[2] != vt_const_none) {
        exc = args[2];
    }
    if (gen_of(args[0])->code_state.ip == nullptr) {
        nlr_raise(vt_obj_new_exception(&vt_type_StopIteration));
    }
    return gen_resume_and_raise(args[0], vt_const_none, exc);
}
static VT_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(gen_instance_throw_obj, 2, 4, gen_instance_throw);

static vt_obj_t gen_instance_close(vt_obj_t self_in) {
    // One exception object in the VM state is reset and reused for each close, so none is
    // allocated here.
    vt_obj_exception_t *exit_exc = &VT_STATE_VM(vt_generator_exit_obj);
    vt_obj_exception_initialize0(exit_exc, &vt_type_GeneratorExit);
    vt_obj_t ret;
    switch (vt_obj_gen_resume(self_in, vt_const_none, VT_OBJ_FROM_PTR(exit_exc), &ret)) {
        // A yield means that the body caught the GeneratorExit and carried on.
        case VT_VM_RETURN_YIELD:
            vt_raise_RuntimeError(VT_ERROR_TEXT("generator ignored GeneratorExit"));
        case VT_VM_RETURN_EXCEPTION:
            // The GeneratorExit coming back out is the expected end of a close. Other exceptions
            // go on to the caller.
            if (vt_obj_exception_match(ret, VT_OBJ_FROM_PTR(&vt_type_GeneratorExit))) {
                return vt_const_none;
            }
            nlr_raise(ret);
        // The body returned, or had already finished before the close.
        default:
            return vt_const_none;
    }
}
static VT_DEFINE_CONST_FUN_OBJ_1(gen_instance_close_obj, gen_instance_close);

static vt_obj_t gen_instance_pend_throw(vt_obj_t self_in, vt_obj_t exc_in) {
    vt_obj_gen_instance_t *self = gen_of(self_in);
    if (self->pend_exc == VT_OBJ_NULL) {
        vt_raise_ValueError(VT_ERROR_TEXT("generator already executing"));
    }
    // The new exception waits for the next resume, which throws it into the body. Queuing None
    // cancels the one waiting, and the previous entry is returned.
    vt_obj_t prev = self->pend_exc;
    self->pend_exc = exc_in;
    return prev;
}
static VT_DEFINE_CONST_FUN_OBJ_2(gen_instance_pend_throw_obj, gen_instance_pend_throw);

static void gen_instance_print(const vt_print_t *print, vt_obj_t self_in, vt_print_kind_t kind) {
    vt_obj_gen_instance_t *self = gen_of(self_in);
    const char *fmt = self->base.type == &vt_type_coro_instance ? "<coroutine object '%q' at %p>"
                                                                 : "<generator object '%q' at %p>";
    vt_printf(print, fmt, vt_obj_fun_get_name(VT_OBJ_FROM_PTR(self->code_state.fun_bc)), VT_OBJ_TO_PTR(self_in));
}

static const vt_rom_map_elem_t gen_instance_locals_dict_table[] = {
    {VT_ROM_QSTR(VT_QSTR_close), VT_ROM_PTR(&gen_instance_close_obj)},
    {VT_ROM_QSTR(VT_QSTR_send), VT_ROM_PTR(&gen_instance_send_obj)},
    {VT_ROM_QSTR(VT_QSTR_throw), VT_ROM_PTR(&gen_instance_throw_obj)},
    {VT_ROM_QSTR(VT_QSTR_pend_throw), VT_ROM_PTR(&gen_instance_pend_throw_obj)},
};
static VT_DEFINE_CONST_DICT(gen_instance_locals_dict, gen_instance_locals_dict_table);

static const vt_rom_map_elem_t coro_instance_locals_dict_table[] = {
    {VT_ROM_QSTR(VT_QSTR_close), VT_ROM_PTR(&gen_instance_close_obj)},
    {VT_ROM_QSTR(VT_QSTR_send), VT_ROM_PTR(&gen_instance_send_obj)},
    {VT_ROM_QSTR(VT_QSTR_throw), VT_ROM_PTR(&gen_instance_throw_obj)},
    {VT_ROM_QSTR(VT_QSTR_pend_throw), VT_ROM_PTR(&gen_instance_pend_throw_obj)},
    {VT_ROM_QSTR(VT_QSTR___await__), VT_ROM_PTR(&vt_identity_obj)},
};
static VT_DEFINE_CONST_DICT(coro_instance_locals_dict, coro_instance_locals_dict_table);

// A generator is its own iterator, so the buffer is unused and a second loop goes on where the
// first stopped.
static vt_obj_t gen_instance_getiter(vt_obj_t self_in, vt_obj_iter_buf_t *iter_buf) { return self_in; }
static const vt_getiter_iternext_custom_t gen_instance_iter = {gen_instance_getiter, gen_instance_iternext};

VT_DEFINE_CONST_OBJ_TYPE(vt_type_gen_instance, VT_QSTR_generator, VT_TYPE_FLAG_ITER_PAIR,
    print, gen_instance_print,
    iter, &gen_instance_iter,
    locals_dict, VT_DICT_PTR(&gen_instance_locals_dict));

VT_DEFINE_CONST_OBJ_TYPE(vt_type_coro_instance, VT_QSTR_coroutine, VT_TYPE_FLAG_ITER_PAIR,
    print, gen_instance_print,
    iter, &gen_instance_iter,
    locals_dict, VT_DICT_PTR(&coro_instance_locals_dict));
