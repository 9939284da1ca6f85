// Runtime operations: names, attributes, calls, operators, iteration, raising.
#pragma once

#include "py/obj.h"
#include "py/vtprint.h"
#include "py/vtstate.h"
#include "supervisor/shared/background_callback.h"

// ---- Raising (py/objexcept.cpp, py/runtime.cpp). None of these return. ----
VT_NORETURN void vt_raise_msg(const vt_obj_type_t *exc_type, const compressed_string_t *msg);
VT_NORETURN void vt_raise_msg_varg(const vt_obj_type_t *exc_type, const compressed_string_t *fmt, ...);
VT_NORETURN void vt_raise_msg_vlist(const vt_obj_type_t *exc_type, const compressed_string_t *fmt, va_list argptr);
VT_NORETURN void vt_raise_msg_str(const vt_obj_type_t *exc_type, const char *msg);
VT_NORETURN void vt_raise_type_arg(const vt_obj_type_t *exc_type, vt_obj_t arg);
VT_NORETURN void vt_raise_ValueError(const compressed_string_t *msg);
VT_NORETURN void vt_raise_ValueError_varg(const compressed_string_t *fmt, ...);
VT_NORETURN void vt_raise_TypeError(const compressed_string_t *msg);
VT_NORETURN void vt_raise_TypeError_varg(const compressed_string_t *fmt, ...);
VT_NORETURN void vt_raise_AttributeError(const compressed_string_t *msg);
VT_NORETURN void vt_raise_RuntimeError(const compressed_string_t *msg);
VT_NORETURN void vt_raise_RuntimeError_varg(const compressed_string_t *fmt, ...);
VT_NORETURN void vt_raise_IndexError(const compressed_string_t *msg);
VT_NORETURN void vt_raise_IndexError_varg(const compressed_string_t *fmt, ...);
VT_NORETURN void vt_raise_NotImplementedError(const compressed_string_t *msg);
VT_NORETURN void vt_raise_NotImplementedError_varg(const compressed_string_t *fmt, ...);
VT_NORETURN void vt_raise_OverflowError_varg(const compressed_string_t *fmt, ...);
VT_NORETURN void vt_raise_ZeroDivisionError();
VT_NORETURN void vt_raise_OSError(int errno_);
VT_NORETURN void vt_raise_OSError_msg(const compressed_string_t *msg);
VT_NORETURN void vt_raise_OSError_errno_str(int errno_, vt_obj_t str);
VT_NORETURN void vt_raise_ConnectionError(const compressed_string_t *msg);
VT_NORETURN void vt_raise_BrokenPipeError();
VT_NORETURN void vt_raise_StopIteration(vt_obj_t arg);
VT_NORETURN void vt_raise_TypeError_int_conversion(vt_obj_t arg);
VT_NORETURN void vt_raise_recursion_depth();
VT_NORETURN void vt_raise_NameError(qstr name);
vt_obj_t vt_make_raise_obj(vt_obj_t o);

// Error-number names and texts (py/moderrno.cpp).
qstr vt_errno_to_str(vt_obj_t errno_val);
const char *vt_common_errno_to_str(vt_obj_t errno_val, char *buf, size_t len);

// ---- Protected operations ----
void vt_call_function_1_protected(vt_obj_t fun, vt_obj_t arg);
void vt_load_method_protected(vt_obj_t obj, qstr attr, vt_obj_t *dest, bool catch_all_exc);

// ---- Extended jump-callback records ----
struct nlr_jump_callback_node_globals_locals_t {
    nlr_jump_callback_node_t callback;
    vt_obj_dict_t *globals;
    vt_obj_dict_t *locals;
};
struct nlr_jump_callback_node_unregister_module_t {
    nlr_jump_callback_node_t callback;
    qstr name;
};
struct nlr_jump_callback_node_call_function_1_t {
    nlr_jump_callback_node_t callback;
    vt_obj_t func;
    vt_obj_t arg;
};

// ---- State ----
void vt_init();
void vt_deinit();

inline vt_obj_dict_t *vt_locals_get() { return VT_STATE_THREAD(dict_locals); }
inline void vt_locals_set(vt_obj_dict_t *d) { VT_STATE_THREAD(dict_locals) = d; }
inline vt_obj_dict_t *vt_globals_get() { return VT_STATE_THREAD(dict_globals); }
inline void vt_globals_set(vt_obj_dict_t *d) { VT_STATE_THREAD(dict_globals) = d; }

// Parse and compile a lexer's source (the lexer is consumed) and, when globals are
// given, run it in these namespaces; input_kind is a vt_parse_input_kind_t. May raise.
struct vt_lexer_t;
vt_obj_t vt_parse_compile_execute(vt_lexer_t *lex, int input_kind, vt_obj_dict_t *globals, vt_obj_dict_t *locals);

// ---- Names ----
vt_obj_t vt_load_name(qstr qst);
vt_obj_t vt_load_global(qstr qst);
vt_obj_t vt_load_build_class();
void vt_store_name(qstr qst, vt_obj_t obj);
void vt_store_global(qstr qst, vt_obj_t obj);
void vt_delete_name(qstr qst);
void vt_delete_global(qstr qst);

// ---- Operators ----
vt_obj_t vt_unary_op(vt_unary_op_t op, vt_obj_t arg);
vt_obj_t vt_binary_op(vt_binary_op_t op, vt_obj_t lhs, vt_obj_t rhs);

// ---- Calls ----
vt_obj_t vt_call_function_0(vt_obj_t fun);
vt_obj_t vt_call_function_1(vt_obj_t fun, vt_obj_t arg);
vt_obj_t vt_call_function_2(vt_obj_t fun, vt_obj_t arg1, vt_obj_t arg2);
vt_obj_t vt_call_function_n_kw(vt_obj_t fun, size_t n_args, size_t n_kw, const vt_obj_t *args);
vt_obj_t vt_call_method_n_kw(size_t n_args, size_t n_kw, const vt_obj_t *args);
vt_obj_t vt_call_method_n_kw_var(bool have_self, size_t n_args_n_kw, const vt_obj_t *args);
vt_obj_t vt_call_method_self_n_kw(vt_obj_t meth, vt_obj_t self, size_t n_args, size_t n_kw, const vt_obj_t *args);

// ---- Attributes ----
vt_obj_t vt_load_attr(vt_obj_t base, qstr attr);
void vt_convert_member_lookup(vt_obj_t obj, const vt_obj_type_t *type, vt_obj_t member, vt_obj_t *dest);
void vt_load_method(vt_obj_t base, qstr attr, vt_obj_t *dest);
void vt_load_method_maybe(vt_obj_t base, qstr attr, vt_obj_t *dest);
void vt_load_super_method(qstr attr, vt_obj_t *dest);
void vt_store_attr(vt_obj_t base, qstr attr, vt_obj_t val);

// ---- Iteration ----
vt_obj_t vt_getiter(vt_obj_t o, vt_obj_iter_buf_t *iter_buf);
vt_obj_t vt_iternext_allow_raise(vt_obj_t o);  // VT_OBJ_STOP_ITERATION / VT_OBJ_NULL at the end
vt_obj_t vt_iternext(vt_obj_t o);              // VT_OBJ_NULL at the end
// Steps of iterators written in C that run Python code. A StopIteration raised by that
// code ends the iteration (VT_OBJ_NULL, its value kept as from __next__), as Python's own
// iterators do; other exceptions propagate.
// Calls args[0] in method form: args[1] is self or VT_OBJ_NULL, then n_args arguments.
vt_obj_t vt_call_iter_step(size_t n_args, const vt_obj_t *args);
// seq[index]; an IndexError ends the iteration too.
vt_obj_t vt_subscr_iter_step(vt_obj_t seq, size_t index);

enum vt_vm_return_kind_t {
    VT_VM_RETURN_NORMAL = 0,
    VT_VM_RETURN_YIELD = 1,
    VT_VM_RETURN_EXCEPTION = 2,
};
vt_vm_return_kind_t vt_resume(vt_obj_t self_in, vt_obj_t send_value, vt_obj_t throw_value, vt_obj_t *ret_val);

// ---- Unpacking ----
void vt_unpack_sequence(vt_obj_t seq, size_t num, vt_obj_t *items);
void vt_unpack_ex(vt_obj_t seq, size_t num, vt_obj_t *items);

// ---- Import (py/builtinimport.cpp) ----
vt_obj_t vt_import_name(qstr name, vt_obj_t fromlist, vt_obj_t level);
vt_obj_t vt_import_from(vt_obj_t module, qstr name);
void vt_import_all(vt_obj_t module);

// ---- Small helpers ----
inline vt_obj_t vt_obj_new_small_int_checked(vt_int_t v) { return vt_obj_new_int(v); }

// Pending work between bytecodes (the pending exception and background callbacks).
void vt_handle_pending(bool raise_exc);
// Takes the pending exception (ctrl-C, or one scheduled from another context) and raises
// it; returns when there is none.
void vt_raise_pending_exception();
// The poll that bytecode jumps and calls make: background work, then the pending exception,
// raised here. Loops in C that run Python code for every item (iteration steps) make it too,
// so that ctrl-C stops them. May raise, may run background callbacks.
VT_ALWAYSINLINE void vt_poll_pending() {
    background_callback_run_all();  // returns at once when nothing is queued
    if (VT_UNLIKELY(VT_STATE_THREAD(vt_pending_exception) != VT_OBJ_NULL)) {
        vt_raise_pending_exception();
    }
}
void vt_sched_keyboard_interrupt();

// Special-method names of the operators, indexed by operation code (py/runtime.cpp).
extern const byte vt_unary_op_method_name[];
extern const byte vt_binary_op_method_name[];
