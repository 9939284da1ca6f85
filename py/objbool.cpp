// bool: False and True are immediate constants. Operators other than len
// are performed on the small integer 0 or 1.
#include "py/obj.h"
#include "py/runtime.h"

// Printing recognises True by comparing the object with the constant, and construction reduces its
// argument to one of the two constants through the truth test, so nothing here allocates a bool.
// Operators convert the left operand and hand it to the general operator dispatch.
static void bool_print(const vt_print_t *print, vt_obj_t self_in, vt_print_kind_t kind) {
    bool value = self_in == vt_const_true;
    if (kind == PRINT_JSON) {
        vt_print_str(print, value ? "true" : "false");
    } else {
        vt_print_str(print, value ? "True" : "False");
    }
}

static vt_obj_t bool_make_new(const vt_obj_type_t *type_in, size_t n_args, size_t n_kw, const vt_obj_t *args) {
    vt_arg_check_num_sig(n_args, n_kw, VT_OBJ_FUN_MAKE_SIG(0, 1, false));
    if (n_args == 0) {
        return vt_const_false;
    }
    return vt_obj_new_bool(vt_obj_is_true(args[0]));
}

static vt_obj_t bool_as_int(vt_obj_t o) { return VT_OBJ_NEW_SMALL_INT(o == vt_const_true ? 1 : 0); }

static vt_obj_t bool_unary_op(vt_unary_op_t op, vt_obj_t o_in) {
    // Null reports the operator as unsupported before the operand becomes an integer.
    if (op == VT_UNARY_OP_LEN) {
        return VT_OBJ_NULL;
    }
    return vt_unary_op(op, bool_as_int(o_in));
}

static vt_obj_t bool_binary_op(vt_binary_op_t op, vt_obj_t lhs_in, vt_obj_t rhs_in) {
    // A bool on the right is passed on unconverted: True + True is dispatched as 1 + True.
    return vt_binary_op(op, bool_as_int(lhs_in), rhs_in);
}

VT_DEFINE_CONST_OBJ_TYPE(vt_type_bool, VT_QSTR_bool, VT_TYPE_FLAG_EQ_ANY_TYPE | VT_TYPE_FLAG_JSON,
    make_new, bool_make_new,
    print, bool_print,
    unary_op, bool_unary_op,
    binary_op, bool_binary_op,
    parent, &vt_type_int);  // isinstance(True, int)
