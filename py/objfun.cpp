// Native built-in functions of fixed (0-3) and variable argument counts.
#include "py/obj.h"
#include "py/runtime.h"

// Makes native functions callable as objects, with one type for each fixed count from zero to
// three arguments and one for variable counts. Each call slot checks the argument counts before it
// reads the args array, then invokes one member of the object's function union. The type alone
// picks that member in the fixed case, so an object's type must match the member it was filled
// with.
static void fun_builtin_print(const vt_print_t *print, vt_obj_t self_in, vt_print_kind_t kind) {
    vt_printf(print, "<function>");
}

static vt_obj_t fun_builtin_0_call(vt_obj_t self_in, size_t n_args, size_t n_kw, const vt_obj_t *args) {
    const vt_obj_fun_builtin_fixed_t *self = VT_OBJ_TO_PTR<vt_obj_fun_builtin_fixed_t>(self_in);
    vt_arg_check_num_sig(n_args, n_kw, VT_OBJ_FUN_MAKE_SIG(0, 0, false));
    return self->fun._0();
}

static vt_obj_t fun_builtin_1_call(vt_obj_t self_in, size_t n_args, size_t n_kw, const vt_obj_t *args) {
    const vt_obj_fun_builtin_fixed_t *self = VT_OBJ_TO_PTR<vt_obj_fun_builtin_fixed_t>(self_in);
    vt_arg_check_num_sig(n_args, n_kw, VT_OBJ_FUN_MAKE_SIG(1, 1, false));
    return self->fun._1(args[0]);
}

static vt_obj_t fun_builtin_2_call(vt_obj_t self_in, size_t n_args, size_t n_kw, const vt_obj_t *args) {
    const vt_obj_fun_builtin_fixed_t *self = VT_OBJ_TO_PTR<vt_obj_fun_builtin_fixed_t>(self_in);
    vt_arg_check_num_sig(n_args, n_kw, VT_OBJ_FUN_MAKE_SIG(2, 2, false));
    return self->fun._2(args[0], args[1]);
}

static vt_obj_t fun_builtin_3_call(vt_obj_t self_in, size_t n_args, size_t n_kw, const vt_obj_t *args) {
    const vt_obj_fun_builtin_fixed_t *self = VT_OBJ_TO_PTR<vt_obj_fun_builtin_fixed_t>(self_in);
    vt_arg_check_num_sig(n_args, n_kw, VT_OBJ_FUN_MAKE_SIG(3, 3, false));
    return self->fun._3(args[0], args[1], args[2]);
}

static vt_obj_t fun_builtin_var_call(vt_obj_t self_in, size_t n_args, size_t n_kw, const vt_obj_t *args) {
    const vt_obj_fun_builtin_var_t *self = VT_OBJ_TO_PTR<vt_obj_fun_builtin_var_t>(self_in);
    // Here the accepted counts come from the object's own sig rather than from the type.
    vt_arg_check_num_sig(n_args, n_kw, self->sig);
    // Bit 0 of sig marks a function that takes keywords. It receives a map even when n_kw is 0, in
    // which case the map is empty.
    if (self->sig & 1) {
        // The key/value pairs after the positionals become a fixed map, without copying.
        vt_map_t kw_args;
        kw_args.all_keys_are_qstrs = 1;
        kw_args.is_fixed = 1;
        kw_args.is_ordered = 1;
        kw_args.used = n_kw;
        kw_args.alloc = n_kw;
        // With n_args 2 and n_kw 1, args holds two positionals, a key and its value, so the table
        // starts at args + 2 with one element. The map is on this stack frame and its table
        // belongs to the caller, so the function must not keep either after it returns.
        kw_args.table = reinterpret_cast<vt_map_elem_t *>(const_cast<vt_obj_t *>(args + n_args));
        return self->fun.kw(n_args, args, &kw_args);
    }
    return self->fun.var(n_args, args);
}

// Shared by all five types below.
constexpr uint16_t FUN_BUILTIN_FLAGS = VT_TYPE_FLAG_BINDS_INSTANCE | VT_TYPE_FLAG_NATIVE_FUN;

VT_DEFINE_CONST_OBJ_TYPE(vt_type_fun_builtin_0, VT_QSTR_function, FUN_BUILTIN_FLAGS,
    call, fun_builtin_0_call,
    print, fun_builtin_print,
    unary_op, vt_generic_unary_op);
VT_DEFINE_CONST_OBJ_TYPE(vt_type_fun_builtin_1, VT_QSTR_function, FUN_BUILTIN_FLAGS,
    call, fun_builtin_1_call,
    print, fun_builtin_print,
    unary_op, vt_generic_unary_op);
VT_DEFINE_CONST_OBJ_TYPE(vt_type_fun_builtin_2, VT_QSTR_function, FUN_BUILTIN_FLAGS,
    call, fun_builtin_2_call,
    print, fun_builtin_print,
    unary_op, vt_generic_unary_op);
VT_DEFINE_CONST_OBJ_TYPE(vt_type_fun_builtin_3, VT_QSTR_function, FUN_BUILTIN_FLAGS,
    call, fun_builtin_3_call,
    print, fun_builtin_print,
    unary_op, vt_generic_unary_op);
VT_DEFINE_CONST_OBJ_TYPE(vt_type_fun_builtin_var, VT_QSTR_function, FUN_BUILTIN_FLAGS,
    call, fun_builtin_var_call,
    print, fun_builtin_print,
    unary_op, vt_generic_unary_op);
