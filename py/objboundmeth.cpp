// Bound methods: a function and the instance it was read from.
#include "py/obj.h"
#include "py/gc.h"
#include "py/runtime.h"

// Calling a bound method unpacks the stored pair and passes it to a shared helper, which builds a
// new argument array with the instance in front and calls the plain function. Comparison works on
// the same pair, and attribute loads are answered from it or passed on to the function. The pair
// is set at creation and not changed here afterwards.
static void bound_meth_print(const vt_print_t *print, vt_obj_t self_in, vt_print_kind_t kind) {
    const vt_obj_bound_meth_t *o = VT_OBJ_TO_PTR<vt_obj_bound_meth_t>(self_in);
    vt_printf(print, "<bound_method %p ", (void *)o);
    vt_obj_print_helper(print, o->self, PRINT_REPR);
    vt_print_str(print, ".");
    vt_obj_print_helper(print, o->meth, PRINT_REPR);
    vt_print_str(print, ">");
}

// Call meth with self prepended to the flat argument layout.
vt_obj_t vt_call_method_self_n_kw(vt_obj_t meth, vt_obj_t self, size_t n_args, size_t n_kw, const vt_obj_t *args) {
    // A keyword argument takes two words, its name and its value: 2 positional and 1 keyword
    // argument make 4 words, or 5 with self.
    size_t n_total = n_args + 2 * n_kw;
    // Small calls copy on the C stack; larger ones on the Python stack.
    constexpr size_t STACK_WORDS = 8;
    vt_obj_t stack_args[STACK_WORDS];
    vt_obj_t *args2 = stack_args;
    bool on_pystack = false;
    // The extra word is for self, so 7 argument words still fit the C array and 8 do not.
    if (n_total + 1 > STACK_WORDS) {
        args2 = static_cast<vt_obj_t *>(vt_pystack_alloc(sizeof(vt_obj_t) * (n_total + 1)));
        on_pystack = true;
    }
    args2[0] = self;
    // The copy is skipped for an empty call because memcpy must not be given a null pointer, even
    // for zero bytes.
    if (n_total > 0) {
        memcpy(args2 + 1, args, n_total * sizeof(vt_obj_t));
    }
    // Self counts as one more positional argument, while the keyword pairs stay last and their
    // count is unchanged.
    vt_obj_t res = vt_call_function_n_kw(meth, n_args + 1, n_kw, args2);
    if (on_pystack) {
        vt_pystack_free(args2);
    }
    return res;
}

static vt_obj_t bound_meth_call(vt_obj_t self_in, size_t n_args, size_t n_kw, const vt_obj_t *args) {
    const vt_obj_bound_meth_t *self = VT_OBJ_TO_PTR<vt_obj_bound_meth_t>(self_in);
    return vt_call_method_self_n_kw(self->meth, self->self, n_args, n_kw, args);
}

static vt_obj_t bound_meth_unary_op(vt_unary_op_t op, vt_obj_t self_in) {
    const vt_obj_bound_meth_t *self = VT_OBJ_TO_PTR<vt_obj_bound_meth_t>(self_in);
    if (op == VT_UNARY_OP_HASH) {
        // Equal bound methods hash equal.
        return VT_OBJ_NEW_SMALL_INT(static_cast<vt_int_t>(self->meth ^ (self->self << 3)));
    }
    return VT_OBJ_NULL;
}

static vt_obj_t bound_meth_binary_op(vt_binary_op_t op, vt_obj_t lhs_in, vt_obj_t rhs_in) {
    // The exact type test must come before the right operand is read as a bound method record
    // below.
    if (op != VT_BINARY_OP_EQUAL || !vt_obj_is_exact_type(rhs_in, &vt_type_bound_meth)) {
        return VT_OBJ_NULL;
    }
    const vt_obj_bound_meth_t *lhs = VT_OBJ_TO_PTR<vt_obj_bound_meth_t>(lhs_in);
    const vt_obj_bound_meth_t *rhs = VT_OBJ_TO_PTR<vt_obj_bound_meth_t>(rhs_in);
    // Instances are compared by identity, so the same method read from two equal but distinct
    // lists gives unequal bound methods.
    return vt_obj_new_bool(lhs->self == rhs->self && vt_obj_equal(lhs->meth, rhs->meth));
}

static void bound_meth_attr(vt_obj_t self_in, qstr attr, vt_obj_t *dest) {
    // Only a load, which arrives with a null dest[0], is answered; otherwise dest stays as it was.
    if (dest[0] != VT_OBJ_NULL) {
        return;
    }
    const vt_obj_bound_meth_t *self = VT_OBJ_TO_PTR<vt_obj_bound_meth_t>(self_in);
    if (attr == VT_QSTR___self__) {
        dest[0] = self->self;
    } else if (attr == VT_QSTR___func__) {
        dest[0] = self->meth;
    } else {
        // Other attributes come from the function itself.
        vt_load_method_maybe(self->meth, attr, dest);
    }
}

VT_DEFINE_CONST_OBJ_TYPE(vt_type_bound_meth, VT_QSTR_bound_method, VT_TYPE_FLAG_NONE,
    print, bound_meth_print,
    call, bound_meth_call,
    unary_op, bound_meth_unary_op,
    binary_op, bound_meth_binary_op,
    attr, bound_meth_attr);

vt_obj_t vt_obj_new_bound_meth(vt_obj_t meth, vt_obj_t self) {
    vt_obj_bound_meth_t *o = vt_obj_malloc(vt_obj_bound_meth_t, &vt_type_bound_meth);
    o->meth = meth;
    o->self = self;
    return VT_OBJ_FROM_PTR(o);
}
