// Runtime operations: interpreter state, names, attributes, calls, operators,
// iteration and unpacking.
#include "py/runtime.h"

#include "py/bc_frame.h"
#include "py/compile.h"
#include "py/gc.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/objtype.h"
#include "py/parse.h"
#include "supervisor/shared/background_callback.h"

// ---- Special-method names of the operators (0: none) ----

const byte vt_unary_op_method_name[] = {
    VT_QSTR___pos__, VT_QSTR___neg__, VT_QSTR___invert__, VT_QSTR_NULL,      VT_QSTR___bool__,    VT_QSTR___len__,
    VT_QSTR___hash__, VT_QSTR___abs__, VT_QSTR___int__,   VT_QSTR___float__, VT_QSTR___complex__, VT_QSTR_NULL,
};
// The table is indexed by operator number, so its order must follow the enum. This check catches
// an operator added without its row, but not two rows swapped. Entries are single bytes, so the
// names used here need qstr numbers below 256.
static_assert(sizeof(vt_unary_op_method_name) == VT_UNARY_OP_SIZEOF + 1);

// The in-place, plain and reflected groups each hold 13 operators in the same order, which lets
// vt_binary_op change form by adding a fixed offset. In this table += is at 14, + at 27 and
// reflected + at 42, so the steps between the forms are 13 and 15.
const byte vt_binary_op_method_name[] = {
    // comparisons, in, is, exception match
    VT_QSTR___lt__, VT_QSTR___gt__, VT_QSTR___eq__, VT_QSTR___le__, VT_QSTR___ge__, VT_QSTR___ne__, VT_QSTR_NULL,
    VT_QSTR_NULL, VT_QSTR_NULL,
    // in-place forms: only += and -= have their own names
    VT_QSTR_NULL, VT_QSTR_NULL, VT_QSTR_NULL, VT_QSTR_NULL, VT_QSTR_NULL, VT_QSTR___iadd__, VT_QSTR___isub__,
    VT_QSTR_NULL, VT_QSTR_NULL, VT_QSTR_NULL, VT_QSTR_NULL, VT_QSTR_NULL, VT_QSTR_NULL,
    // plain forms
    VT_QSTR___or__, VT_QSTR___xor__, VT_QSTR___and__, VT_QSTR___lshift__, VT_QSTR___rshift__, VT_QSTR___add__,
    VT_QSTR___sub__, VT_QSTR___mul__, VT_QSTR___matmul__, VT_QSTR___floordiv__, VT_QSTR___truediv__,
    VT_QSTR___mod__, VT_QSTR___pow__,
    // divmod, contains
    VT_QSTR___divmod__, VT_QSTR___contains__,
    // reflected forms
    VT_QSTR___ror__, VT_QSTR___rxor__, VT_QSTR___rand__, VT_QSTR___rlshift__, VT_QSTR___rrshift__,
    VT_QSTR___radd__, VT_QSTR___rsub__, VT_QSTR___rmul__, VT_QSTR___rmatmul__, VT_QSTR___rfloordiv__,
    VT_QSTR___rtruediv__, VT_QSTR___rmod__, VT_QSTR___rpow__,
    // not in, is not
    VT_QSTR_NULL, VT_QSTR_NULL,
};
static_assert(sizeof(vt_binary_op_method_name) == VT_BINARY_OP_IS_NOT + 1);

// ---- State ----

void vt_init() {
    // Names come first: the dictionaries below are keyed by qstrs, and the reset drops the pool
    // chain and text chunk of an earlier run before a new name can be interned.
    qstr_reset();
    VT_STATE_THREAD(vt_pending_exception) = VT_OBJ_NULL;
    VT_STATE_THREAD(stop_iteration_arg) = VT_OBJ_NULL;
    VT_STATE_THREAD(warnings_action) = VT_OBJ_NULL;

    vt_obj_exception_initialize0(&VT_STATE_VM(vt_kbd_exception), &vt_type_KeyboardInterrupt);
    vt_obj_exception_initialize0(&VT_STATE_VM(vt_reload_exception), &vt_type_ReloadException);
    VT_STATE_VM(vt_optimise_value) = 0;

    vt_obj_dict_init(&VT_STATE_VM(vt_loaded_modules_dict), 3);
    vt_obj_dict_init(&VT_STATE_VM(dict_main), 1);
    vt_obj_dict_store(VT_OBJ_FROM_PTR(&VT_STATE_VM(dict_main)), VT_OBJ_NEW_QSTR(VT_QSTR___name__),
                      VT_OBJ_NEW_QSTR(VT_QSTR___main__));
    // At start, locals and globals are the same dictionary, that of __main__. vt_load_name tests
    // for this equality to save a second lookup.
    vt_locals_set(&VT_STATE_VM(dict_main));
    vt_globals_set(&VT_STATE_VM(dict_main));
    VT_STATE_VM(vt_module_builtins_override_dict) = nullptr;
    VT_STATE_VM(cwd_path) = VT_OBJ_NULL;
    VT_STATE_VM(wifi_monitor_singleton) = VT_OBJ_NULL;
    VT_STATE_VM(vfs_cur) = nullptr;
    VT_STATE_VM(vfs_mount_table) = nullptr;

    VT_STATE_VM(sys_mutable)[VT_SYS_MUTABLE_PATH] = vt_obj_new_list(0, nullptr);
    vt_obj_list_append(VT_STATE_VM(sys_mutable)[VT_SYS_MUTABLE_PATH], VT_OBJ_NEW_QSTR(VT_QSTR_));

    // sys.argv is a list record inside the state.
    vt_obj_list_t *argv = &VT_STATE_VM(vt_sys_argv_obj);
    // The record is filled in by hand because it is part of the state and not a heap object; only
    // its items array is allocated. It starts empty with room for four entries.
    argv->base.type = &vt_type_list;
    argv->alloc = 4;
    argv->len = 0;
    argv->items = m_new(vt_obj_t, 4);
}

void vt_deinit() {}

// Uses the exception object built by vt_init, so none is created here, and clears the traceback of
// its last use before the object becomes visible as pending. It is raised later, when a poll such
// as vt_handle_pending takes it.
void vt_sched_keyboard_interrupt() {
    vt_obj_exception_clear_traceback(VT_OBJ_FROM_PTR(&VT_STATE_VM(vt_kbd_exception)));
    VT_STATE_THREAD(vt_pending_exception) = VT_OBJ_FROM_PTR(&VT_STATE_VM(vt_kbd_exception));
}

// The pending exception is cleared even when raise_exc is false, and is then dropped. When it is
// raised, the background callbacks do not run in this call.
void vt_handle_pending(bool raise_exc) {
    // Other contexts write the pending exception: take it in one step.
    vt_obj_t obj = __atomic_exchange_n(const_cast<vt_obj_t *>(&VT_STATE_THREAD(vt_pending_exception)), VT_OBJ_NULL,
                                       __ATOMIC_SEQ_CST);
    if (obj != VT_OBJ_NULL && raise_exc) {
        nlr_raise(obj);
    }
    background_callback_run_all();
}

void vt_raise_pending_exception() {
    // Interrupt handlers write the word: take it in one step.
    vt_obj_t obj = __atomic_exchange_n(const_cast<vt_obj_t *>(&VT_STATE_THREAD(vt_pending_exception)), VT_OBJ_NULL,
                                       __ATOMIC_SEQ_CST);
    if (obj != VT_OBJ_NULL) {
        nlr_raise(obj);
    }
}

static void restore_globals_locals(void *ctx_in) {
    nlr_jump_callback_node_globals_locals_t *ctx = static_cast<nlr_jump_callback_node_globals_locals_t *>(ctx_in);
    vt_globals_set(ctx->globals);
    vt_locals_set(ctx->locals);
}

// With globals null the compiled function is returned without being run; otherwise its result is
// returned. The callback node holds the old namespaces in this frame, so it must be popped before
// the function returns. Popping with true also runs it, so one restore routine serves both the
// normal and the raising exit.
vt_obj_t vt_parse_compile_execute(vt_lexer_t *lex, int input_kind, vt_obj_dict_t *globals, vt_obj_dict_t *locals) {
    // The current namespaces come back on exit, also when an exception passes.
    nlr_jump_callback_node_globals_locals_t ctx;
    ctx.globals = vt_globals_get();
    ctx.locals = vt_locals_get();
    nlr_push_jump_callback(&ctx.callback, restore_globals_locals);
    vt_globals_set(globals);
    vt_locals_set(locals);

    // Read before parsing, since lex is handed to the parser and not touched here afterwards.
    qstr source_name = lex->source_name;
    vt_parse_tree_t tree = vt_parse(lex, static_cast<vt_parse_input_kind_t>(input_kind));
    vt_obj_t module_fun = vt_compile(&tree, source_name, input_kind == VT_PARSE_SINGLE_INPUT);
    vt_obj_t ret = module_fun;
    if (globals != nullptr) {
        ret = vt_call_function_0(module_fun);
    }
    nlr_pop_jump_callback(true);
    return ret;
}

// ---- Names ----

vt_obj_t vt_load_name(qstr qst) {
    // When both are one dictionary, as at module level, the search goes straight to
    // vt_load_global. In a class body they differ, and the local name wins.
    if (vt_locals_get() != vt_globals_get()) {
        vt_map_elem_t *elem = vt_map_lookup(&vt_locals_get()->map, VT_OBJ_NEW_QSTR(qst), VT_MAP_LOOKUP);
        if (elem != nullptr) {
            return elem->value;
        }
    }
    return vt_load_global(qst);
}

// Searches the globals, then the override dictionary if there is one, then the built-in table, so
// a module can shadow a built-in name. Each search runs only when the one before it found nothing,
// and a miss in all of them raises NameError.
vt_obj_t vt_load_global(qstr qst) {
    vt_map_elem_t *elem = vt_map_lookup(&vt_globals_get()->map, VT_OBJ_NEW_QSTR(qst), VT_MAP_LOOKUP);
    if (elem == nullptr && VT_STATE_VM(vt_module_builtins_override_dict) != nullptr) {
        elem = vt_map_lookup(&VT_STATE_VM(vt_module_builtins_override_dict)->map, VT_OBJ_NEW_QSTR(qst),
                             VT_MAP_LOOKUP);
    }
    if (elem == nullptr) {
        elem = vt_map_lookup(const_cast<vt_map_t *>(&vt_module_builtins_globals.map), VT_OBJ_NEW_QSTR(qst),
                             VT_MAP_LOOKUP);
    }
    if (elem == nullptr) {
        vt_raise_NameError(qst);
    }
    return elem->value;
}

void vt_raise_NameError(qstr name) {
    vt_raise_msg_varg(&vt_type_NameError, VT_ERROR_TEXT("name '%q' isn't defined"), name);
}

// Looks in the override dictionary and then takes the default, without searching the globals, so a
// global variable named __build_class__ has no effect here.
vt_obj_t vt_load_build_class() {
    if (VT_STATE_VM(vt_module_builtins_override_dict) != nullptr) {
        vt_map_elem_t *elem = vt_map_lookup(&VT_STATE_VM(vt_module_builtins_override_dict)->map,
                                            VT_OBJ_NEW_QSTR(VT_QSTR___build_class__), VT_MAP_LOOKUP);
        if (elem != nullptr) {
            return elem->value;
        }
    }
    return VT_OBJ_FROM_PTR(&vt_builtin___build_class___obj);
}

void vt_store_name(qstr qst, vt_obj_t obj) {
    vt_obj_dict_store(VT_OBJ_FROM_PTR(vt_locals_get()), VT_OBJ_NEW_QSTR(qst), obj);
}

void vt_store_global(qstr qst, vt_obj_t obj) {
    vt_obj_dict_store(VT_OBJ_FROM_PTR(vt_globals_get()), VT_OBJ_NEW_QSTR(qst), obj);
}

void vt_delete_name(qstr qst) { vt_obj_dict_delete(VT_OBJ_FROM_PTR(vt_locals_get()), VT_OBJ_NEW_QSTR(qst)); }

void vt_delete_global(qstr qst) { vt_obj_dict_delete(VT_OBJ_FROM_PTR(vt_globals_get()), VT_OBJ_NEW_QSTR(qst)); }

// ---- Unary operations ----

VT_NORETURN static void raise_unsupported_unary(vt_unary_op_t op, vt_obj_t arg) {
    qstr name = vt_unary_op_method_name[op];
    vt_raise_TypeError_varg(VT_ERROR_TEXT("unsupported type for %q: '%s'"), name == VT_QSTR_NULL ? (qstr)VT_QSTR_ : name,
                            vt_obj_get_type_str(arg));
}

// Tries in order the truth test, the small-integer shortcuts, the string and identity hashes, the
// type's unary_op slot and a default. A slot returns VT_OBJ_NULL for an operator it does not
// handle. After that, BOOL gives true, the conversion probes give null, and the other operators
// raise TypeError.
vt_obj_t vt_unary_op(vt_unary_op_t op, vt_obj_t arg) {
    if (op == VT_UNARY_OP_NOT) {
        return vt_obj_new_bool(!vt_obj_is_true(arg));
    }
    if (vt_obj_is_small_int(arg)) {
        vt_int_t val = VT_OBJ_SMALL_INT_VALUE(arg);
        switch (op) {
            case VT_UNARY_OP_POSITIVE:
            case VT_UNARY_OP_INT_MAYBE:
            case VT_UNARY_OP_HASH:
                return arg;
            case VT_UNARY_OP_BOOL:
                return vt_obj_new_bool(val != 0);
            case VT_UNARY_OP_NEGATIVE:
                return vt_obj_new_int(-val);  // -(-2**30) leaves the small range
            case VT_UNARY_OP_ABS:
                // abs(-2**30) is 2**30, one past the largest small integer, so the result goes
                // through vt_obj_new_int.
                return val < 0 ? vt_obj_new_int(-val) : arg;
            case VT_UNARY_OP_INVERT:
                // The complement stays in the small range: its bounds, -2**30 and 2**30 - 1, map
                // onto each other.
                return VT_OBJ_NEW_SMALL_INT(~val);
            default:
                break;
        }
    } else if (op == VT_UNARY_OP_HASH) {
        // An interned string and a heap string with the same text must hash alike, or a dictionary
        // filled with one would miss the other. Both go through qstr_hash_small, whose result fits
        // a small integer.
        if (vt_obj_is_qstr(arg)) {
            return VT_OBJ_NEW_SMALL_INT(qstr_hash_small(qstr_hash(VT_OBJ_QSTR_VALUE(arg))));
        }
        if (vt_obj_is_exact_type(arg, &vt_type_str) || vt_obj_is_exact_type(arg, &vt_type_bytes)) {
            return VT_OBJ_NEW_SMALL_INT(qstr_hash_small(vt_obj_str_get_hash(arg)));
        }
        // Types without a unary_op slot hash by their object word. Types with the slot go on
        // below, and if it returns null for the hash, the object is unhashable and TypeError
        // follows.
        if (!VT_OBJ_TYPE_HAS_SLOT(vt_obj_get_type(arg), unary_op)) {
            return VT_OBJ_NEW_SMALL_INT(static_cast<vt_int_t>(arg));  // identity
        }
    }
    const vt_obj_type_t *type = vt_obj_get_type(arg);
    if (VT_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        vt_obj_t result = VT_OBJ_TYPE_GET_SLOT(type, unary_op)(op, arg);
        if (result != VT_OBJ_NULL) {
            return result;
        }
    }
    switch (op) {
        case VT_UNARY_OP_BOOL:
            return vt_const_true;
        case VT_UNARY_OP_INT_MAYBE:
        case VT_UNARY_OP_FLOAT_MAYBE:
        case VT_UNARY_OP_COMPLEX_MAYBE:
            // Null tells the caller that the object offers no such conversion, so it can try
            // something else or raise its own error.
            return VT_OBJ_NULL;
        default:
            raise_unsupported_unary(op, arg);
    }
}

// ---- Binary operations ----

VT_NORETURN static void raise_unsupported_binary(vt_binary_op_t op, vt_obj_t lhs, vt_obj_t rhs) {
    // The bound check covers operator numbers past the table's end, which get the same fallback as
    // rows holding VT_QSTR_NULL.
    qstr name = op < sizeof(vt_binary_op_method_name) ? vt_binary_op_method_name[op] : (qstr)VT_QSTR_NULL;
    vt_raise_TypeError_varg(VT_ERROR_TEXT("unsupported types for %q: '%q', '%q'"),
                            name == VT_QSTR_NULL ? (qstr)VT_QSTR_ : name, vt_obj_get_type_qstr(lhs),
                            vt_obj_get_type_qstr(rhs));
}

VT_NORETURN static void raise_zero_division() {
    vt_raise_msg(&vt_type_ZeroDivisionError, VT_ERROR_TEXT("division by zero"));
}

VT_NORETURN static void raise_negative_shift() { vt_raise_ValueError(VT_ERROR_TEXT("negative shift count")); }

// These range tests need each group to be contiguous in the enum, running from OR to POWER.
static bool binary_op_is_inplace(int op) { return op >= VT_BINARY_OP_INPLACE_OR && op <= VT_BINARY_OP_INPLACE_POWER; }
static bool binary_op_is_plain(int op) { return op >= VT_BINARY_OP_OR && op <= VT_BINARY_OP_POWER; }
static bool binary_op_is_reverse(int op) {
    return op >= VT_BINARY_OP_REVERSE_OR && op <= VT_BINARY_OP_REVERSE_POWER;
}

// Both operands small integers. Returns VT_OBJ_NULL when the big-integer path must take over.
static vt_obj_t binary_op_small_int(vt_binary_op_t op, vt_obj_t lhs, vt_obj_t rhs, bool *unsupported) {
    // A null result has two meanings, told apart by *unsupported. Left false, the value did not
    // fit and the big integers must compute it again; set to true, integers do not have this
    // operator and the caller raises TypeError.
    vt_int_t a = VT_OBJ_SMALL_INT_VALUE(lhs);
    vt_int_t b = VT_OBJ_SMALL_INT_VALUE(rhs);
    int code = op;
    if (binary_op_is_inplace(code)) {
        // Integers cannot change in place, so x += y is computed as x + y and one case label
        // serves both forms.
        code += VT_BINARY_OP_OR - VT_BINARY_OP_INPLACE_OR;
    }
    switch (code) {
        case VT_BINARY_OP_LESS:
            return vt_obj_new_bool(a < b);
        case VT_BINARY_OP_MORE:
            return vt_obj_new_bool(a > b);
        case VT_BINARY_OP_LESS_EQUAL:
            return vt_obj_new_bool(a <= b);
        case VT_BINARY_OP_MORE_EQUAL:
            return vt_obj_new_bool(a >= b);
        case VT_BINARY_OP_OR:
            return VT_OBJ_NEW_SMALL_INT(a | b);
        case VT_BINARY_OP_XOR:
            return VT_OBJ_NEW_SMALL_INT(a ^ b);
        case VT_BINARY_OP_AND:
            return VT_OBJ_NEW_SMALL_INT(a & b);
        case VT_BINARY_OP_LSHIFT: {
            if (b < 0) {
                raise_negative_shift();
            }
            // Multiplying in 64 bits avoids shifting a negative number, and below 31 places the
            // product is at most 2**60 in size, so it cannot overflow. 3 << 28 gives 805306368
            // here, while 1 << 30 is one past the small range and goes to the big integers.
            if (b < 31) {
                int64_t r = static_cast<int64_t>(a) * (int64_t(1) << b);
                if (r >= VT_SMALL_INT_MIN && r <= VT_SMALL_INT_MAX) {
                    return VT_OBJ_NEW_SMALL_INT(static_cast<vt_int_t>(r));
                }
            }
            return VT_OBJ_NULL;
        }
        case VT_BINARY_OP_RSHIFT:
            if (b < 0) {
                raise_negative_shift();
            }
            // Larger counts are cut to 31, because shifting by the word width or more is undefined
            // in C++. The answer stays right, since 31 places leave only 0 or -1: -5 >> 100 gives
            // -1.
            return VT_OBJ_NEW_SMALL_INT(a >> (b > 30 ? 31 : b));
        case VT_BINARY_OP_ADD:
            // The sum of two small integers needs at most 32 bits, so it cannot wrap. It can leave
            // the small range, as 2**30 - 1 plus 1 does, and therefore goes through
            // vt_obj_new_int.
            return vt_obj_new_int(a + b);
        case VT_BINARY_OP_SUBTRACT:
            return vt_obj_new_int(a - b);
        case VT_BINARY_OP_MULTIPLY: {
            // The product is at most 2**60 in size, so 64 bits hold it exactly and the range test
            // can rely on it.
            int64_t p = static_cast<int64_t>(a) * b;
            if (p >= VT_SMALL_INT_MIN && p <= VT_SMALL_INT_MAX) {
                return VT_OBJ_NEW_SMALL_INT(static_cast<vt_int_t>(p));
            }
            return VT_OBJ_NULL;
        }
        case VT_BINARY_OP_FLOOR_DIVIDE:
            if (b == 0) {
                raise_zero_division();
            }
            // The quotient leaves the small range in one case, -2**30 // -1, so it goes through
            // vt_obj_new_int. A remainder is smaller in size than b and fits.
            return vt_obj_new_int(vt_small_int_floor_divide(a, b));
        case VT_BINARY_OP_MODULO:
            if (b == 0) {
                raise_zero_division();
            }
            return VT_OBJ_NEW_SMALL_INT(vt_small_int_modulo(a, b));
        case VT_BINARY_OP_DIVMOD: {
            if (b == 0) {
                raise_zero_division();
            }
            vt_obj_t pair[2] = {vt_obj_new_int(vt_small_int_floor_divide(a, b)),
                                VT_OBJ_NEW_SMALL_INT(vt_small_int_modulo(a, b))};
            return vt_obj_new_tuple(2, pair);
        }
        case VT_BINARY_OP_TRUE_DIVIDE:
            if (b == 0) {
                raise_zero_division();
            }
            return vt_obj_new_float(static_cast<vt_float_t>(a) / static_cast<vt_float_t>(b));
        case VT_BINARY_OP_POWER: {
            // A negative exponent is computed in floats, so 2 ** -1 is 0.5 and not 0.
            if (b < 0) {
                return vt_obj_float_binary_op(VT_BINARY_OP_POWER, static_cast<vt_float_t>(a), rhs);
            }
            // Repeated squaring; any overflow hands over to the big integers.
            int64_t ans = 1, base = a;
            vt_int_t e = b;
            // Trace for 3 ** 5: with e at 5, ans becomes 3 and base 9; with e at 2, base becomes
            // 81; with e at 1, ans becomes 243 and the loop ends. Both factors are kept within the
            // small range, so each 64-bit product is exact. An exponent of 0 skips the loop and
            // gives 1.
            while (e > 0) {
                if (e & 1) {
                    ans *= base;
                    if (ans < VT_SMALL_INT_MIN || ans > VT_SMALL_INT_MAX) {
                        return VT_OBJ_NULL;
                    }
                }
                e >>= 1;
                // Leaving before the last squaring matters: for 40000 ** 1 the unneeded square,
                // 1600000000, is past the small range and would send an easy result to the big
                // integers.
                if (e == 0) {
                    break;
                }
                base *= base;
                if (base < VT_SMALL_INT_MIN || base > VT_SMALL_INT_MAX) {
                    return VT_OBJ_NULL;
                }
            }
            return VT_OBJ_NEW_SMALL_INT(static_cast<vt_int_t>(ans));
        }
        default:
            *unsupported = true;
            return VT_OBJ_NULL;
    }
}

// Tuple items are checked as they are reached: a match ends the search before later items are
// looked at, while an item ahead of it that is no exception type raises TypeError. An empty tuple
// matches nothing.
static vt_obj_t binary_op_exception_match(vt_obj_t lhs, vt_obj_t rhs) {
    if (vt_obj_is_exception_type(rhs)) {
        return vt_obj_new_bool(vt_obj_exception_match(lhs, rhs));
    }
    if (vt_obj_is_exact_type(rhs, &vt_type_tuple)) {
        size_t n;
        vt_obj_t *items;
        vt_obj_tuple_get(rhs, &n, &items);
        for (size_t i = 0; i < n; ++i) {
            if (!vt_obj_is_exception_type(items[i])) {
                raise_unsupported_binary(VT_BINARY_OP_EXCEPTION_MATCH, lhs, rhs);
            }
            if (vt_obj_exception_match(lhs, items[i])) {
                return vt_const_true;
            }
        }
        return vt_const_false;
    }
    raise_unsupported_binary(VT_BINARY_OP_EXCEPTION_MATCH, lhs, rhs);
}

// Goes from special rules to the general route: operators settled without a slot, the float
// shortcut, small integers on the left, and last the types' binary_op slots. A pair of numbers
// handled in the small-integer block raises there if it has no result, and does not reach the
// slots.
vt_obj_t vt_binary_op(vt_binary_op_t op, vt_obj_t lhs, vt_obj_t rhs) {
    switch (op) {
        case VT_BINARY_OP_EQUAL:
        case VT_BINARY_OP_NOT_EQUAL:
            return vt_obj_equal_not_equal(op, lhs, rhs);
        case VT_BINARY_OP_IS:
            return vt_obj_new_bool(lhs == rhs);
        case VT_BINARY_OP_IS_NOT:
            return vt_obj_new_bool(lhs != rhs);
        case VT_BINARY_OP_EXCEPTION_MATCH:
            return binary_op_exception_match(lhs, rhs);
        case VT_BINARY_OP_NOT_IN:
            // The negated result of in, so containers have to answer only that one form.
            return vt_obj_new_bool(vt_binary_op(VT_BINARY_OP_IN, lhs, rhs) == vt_const_false);
        default:
            break;
    }

    vt_float_t fa, fb;
    if (vt_obj_float_operands(lhs, rhs, &fa, &fb)) {
        // Null means only that the shortcut declined; the routes below still get the same
        // operands.
        vt_obj_t res = vt_float_binary_op_fast(op, fa, fb);
        if (res != VT_OBJ_NULL) {
            return res;
        }
    }

    if (vt_obj_is_small_int(lhs)) {
        if (vt_obj_is_small_int(rhs)) {
            bool unsupported = false;
            vt_obj_t res = binary_op_small_int(op, lhs, rhs, &unsupported);
            if (res != VT_OBJ_NULL) {
                return res;
            }
            if (unsupported) {
                raise_unsupported_binary(op, lhs, rhs);
            }
            // Overflow: the big integers compute it from the same operands.
            res = vt_obj_int_binary_op(op, lhs, rhs);
            if (res != VT_OBJ_NULL) {
                return res;
            }
            raise_unsupported_binary(op, lhs, rhs);
        }
        // The integer is widened and the float code finishes the work, so 2 + 0.5 becomes 2.0 +
        // 0.5. The complex case below does the same with an imaginary part of 0.
        if (vt_obj_is_float(rhs)) {
            vt_obj_t res = vt_obj_float_binary_op(op, static_cast<vt_float_t>(VT_OBJ_SMALL_INT_VALUE(lhs)), rhs);
            if (res == VT_OBJ_NULL) {
                raise_unsupported_binary(op, lhs, rhs);
            }
            return res;
        }
        if (vt_obj_is_exact_type(rhs, &vt_type_complex)) {
            vt_obj_t res =
                vt_obj_complex_binary_op(op, static_cast<vt_float_t>(VT_OBJ_SMALL_INT_VALUE(lhs)), 0, rhs);
            if (res == VT_OBJ_NULL) {
                raise_unsupported_binary(op, lhs, rhs);
            }
            return res;
        }
    }

    int code = op;
    if (code == VT_BINARY_OP_IN) {
        // The container answers: `x in c` is c.__contains__(x).
        code = VT_BINARY_OP_CONTAINS;
        vt_obj_t t = lhs;
        lhs = rhs;
        rhs = t;
    }

    // Each round asks the type of the current left operand. For a += b the tries are in-place on
    // a, plain on a, then reflected with the operands swapped, so that b's type is asked. If that
    // fails too, they are swapped back, and the error names the plain operator with the operands
    // in source order. Codes outside the three groups, such as divmod and contains, get one try.
    for (;;) {
        const vt_obj_type_t *type = vt_obj_get_type(lhs);
        if (VT_OBJ_TYPE_HAS_SLOT(type, binary_op)) {
            vt_obj_t res = VT_OBJ_TYPE_GET_SLOT(type, binary_op)(static_cast<vt_binary_op_t>(code), lhs, rhs);
            if (res != VT_OBJ_NULL) {
                return res;
            }
        }
        if (binary_op_is_inplace(code)) {
            code += VT_BINARY_OP_OR - VT_BINARY_OP_INPLACE_OR;
            continue;
        }
        if (binary_op_is_plain(code)) {
            code += VT_BINARY_OP_REVERSE_OR - VT_BINARY_OP_OR;
            vt_obj_t t = lhs;
            lhs = rhs;
            rhs = t;
            continue;
        }
        if (binary_op_is_reverse(code)) {
            // Back to the plain form for the message.
            code -= VT_BINARY_OP_REVERSE_OR - VT_BINARY_OP_OR;
            vt_obj_t t = lhs;
            lhs = rhs;
            rhs = t;
        }
        break;
    }

    // The slot gave no answer, so the container is walked and its items compared one by one. After
    // the swap above, lhs is the container and rhs the value looked for. A container that cannot
    // be iterated makes vt_getiter raise TypeError.
    if (code == VT_BINARY_OP_CONTAINS) {
        vt_obj_iter_buf_t iter_buf;
        vt_obj_t iter = vt_getiter(lhs, &iter_buf);
        vt_obj_t item;
        while ((item = vt_iternext(iter)) != VT_OBJ_NULL) {
            if (vt_obj_equal(item, rhs)) {
                return vt_const_true;
            }
        }
        return vt_const_false;
    }

    raise_unsupported_binary(static_cast<vt_binary_op_t>(code), lhs, rhs);
}

// ---- Calls ----

vt_obj_t vt_call_function_0(vt_obj_t fun) { return vt_call_function_n_kw(fun, 0, 0, nullptr); }

vt_obj_t vt_call_function_1(vt_obj_t fun, vt_obj_t arg) { return vt_call_function_n_kw(fun, 1, 0, &arg); }

vt_obj_t vt_call_function_2(vt_obj_t fun, vt_obj_t arg1, vt_obj_t arg2) {
    vt_obj_t args[2] = {arg1, arg2};
    return vt_call_function_n_kw(fun, 2, 0, args);
}

// args holds n_args positionals followed by n_kw pairs of key and value, so n_args + 2 * n_kw
// words in all. The short forms above and the method calls below come through here for the check
// that the object can be called.
vt_obj_t vt_call_function_n_kw(vt_obj_t fun_in, size_t n_args, size_t n_kw, const vt_obj_t *args) {
    const vt_obj_type_t *type = vt_obj_get_type(fun_in);
    if (!VT_OBJ_TYPE_HAS_SLOT(type, call)) {
        vt_raise_TypeError_varg(VT_ERROR_TEXT("'%q' object isn't callable"), (qstr)type->name);
    }
    return VT_OBJ_TYPE_GET_SLOT(type, call)(fun_in, n_args, n_kw, args);
}

vt_obj_t vt_call_method_n_kw(size_t n_args, size_t n_kw, const vt_obj_t *args) {
    // args is laid out as vt_load_method fills it: the function, self or null, then the arguments.
    // Since self sits right before the arguments, passing it only means starting one word earlier.
    // With self and two arguments the callee gets args + 1 and a count of 3; without self it gets
    // args + 2 and a count of 2.
    size_t adjust = args[1] == VT_OBJ_NULL ? 0 : 1;
    return vt_call_function_n_kw(args[0], n_args + adjust, n_kw, args + 2 - adjust);
}

// The argument array of a call with * and ** arguments: the newest Python-stack
// block, so it grows in place (free and allocate again returns the same start).
struct call_args_t {
    vt_obj_t *items;
    size_t alloc;
    size_t len;
};

// Doubles the array or, if that is too little, takes just what is needed: with 4 of 4 slots used,
// 10 more make it 14. The block must be the newest on the Python stack, because freeing an older
// one would give up the blocks above it as well. Nothing runs between the free and the allocation,
// so the contents survive.
static void call_args_ensure(call_args_t *a, size_t extra) {
    if (a->len + extra <= a->alloc) {
        return;
    }
    size_t new_alloc = a->alloc * 2;
    if (new_alloc < a->len + extra) {
        new_alloc = a->len + extra;
    }
    vt_pystack_free(a->items);
    vt_obj_t *items = static_cast<vt_obj_t *>(vt_pystack_alloc(new_alloc * sizeof(vt_obj_t)));
    a->items = items;  // same start, contents kept
    a->alloc = new_alloc;
}

static void call_args_push(call_args_t *a, vt_obj_t o) {
    call_args_ensure(a, 1);
    a->items[a->len++] = o;
}

// Keyword names are later compared by object word, which works only if equal names are the same
// qstr. A name held as a heap string is therefore interned.
static vt_obj_t call_args_key(vt_obj_t key) {
    if (vt_obj_is_qstr(key)) {
        return key;
    }
    return VT_OBJ_NEW_QSTR(vt_obj_str_get_qstr(key));
}

// Only the first 30 positions can be starred: the mask is a small integer.
static inline bool arg_is_starred(vt_uint_t star_args, size_t i) { return i < 30 && ((star_args >> i) & 1) != 0; }

vt_obj_t vt_call_method_n_kw_var(bool have_self, size_t n_args_n_kw, const vt_obj_t *args) {
    // The words at args are the function, self if have_self, the positionals, the keyword pairs
    // and the star mask. With have_self and 0x0102 there are two positionals and one pair: pos is
    // args + 2, kw is args + 4, and the mask is args[6].
    size_t n_args = n_args_n_kw & 0xff;
    size_t n_kw = (n_args_n_kw >> 8) & 0xff;
    vt_obj_t fun = args[0];
    const vt_obj_t *pos = args + 1 + (have_self ? 1 : 0);
    const vt_obj_t *kw = pos + n_args;
    vt_uint_t star_args = VT_OBJ_SMALL_INT_VALUE(kw[2 * n_kw]);

    // 1. Estimate.
    size_t n_pos_est = (have_self ? 1 : 0) + n_args;
    for (size_t i = 0; i < n_args; ++i) {
        if (arg_is_starred(star_args, i)) {
            vt_obj_t len = vt_obj_len_maybe(pos[i]);
            if (len != VT_OBJ_NULL && VT_OBJ_SMALL_INT_VALUE(len) > 0) {
                n_pos_est += VT_OBJ_SMALL_INT_VALUE(len) - 1;
            }
        }
    }
    size_t n_kw_est = n_kw;
    for (size_t i = 0; i < n_kw; ++i) {
        // A null key marks a ** argument, with the mapping in the value slot. Only an exact
        // dictionary is counted ahead; other mappings make the array grow as they are read.
        if (kw[2 * i] == VT_OBJ_NULL && vt_obj_is_exact_type(kw[2 * i + 1], &vt_type_dict)) {
            size_t len = vt_obj_dict_len(kw[2 * i + 1]);
            if (len > 0) {
                n_kw_est += len - 1;
            }
        }
    }

    // 2. Allocate on the Python stack.
    call_args_t a;
    // A keyword takes two words, its name and its value. The extra word keeps the size above zero
    // for a call without arguments.
    a.alloc = n_pos_est + 2 * n_kw_est + 1;
    a.len = 0;
    a.items = static_cast<vt_obj_t *>(vt_pystack_alloc(a.alloc * sizeof(vt_obj_t)));

    // 3. Positionals.
    if (have_self) {
        call_args_push(&a, args[1]);
    }
    for (size_t i = 0; i < n_args; ++i) {
        vt_obj_t arg = pos[i];
        if (!arg_is_starred(star_args, i)) {
            call_args_push(&a, arg);
        } else if (vt_obj_is_exact_type(arg, &vt_type_tuple) || vt_obj_is_exact_type(arg, &vt_type_list)) {
            size_t len;
            vt_obj_t *items;
            // Exact tuples and lists are copied straight from their storage. No Python code runs
            // during the copy, so a list cannot change under it. Subclasses take the iterator
            // route below.
            vt_obj_get_array(arg, &len, &items);
            call_args_ensure(&a, len);
            for (size_t j = 0; j < len; ++j) {
                a.items[a.len++] = items[j];
            }
        } else {
            vt_obj_iter_buf_t iter_buf;
            vt_obj_t iter = vt_getiter(arg, &iter_buf);
            vt_obj_t item;
            while ((item = vt_iternext(iter)) != VT_OBJ_NULL) {
                call_args_push(&a, item);
            }
        }
    }
    // Marks where the keyword pairs begin; the search for duplicates and the final count of pairs
    // both start from it.
    size_t n_pos_total = a.len;

    // 4. Keywords. A name given twice (by name or through mappings) is refused here, since
    // the callee may be native and would silently take one of the values. The keys of one
    // dictionary are distinct, so they are checked only against the keywords before it.
    auto push_keyword = [&a, n_pos_total](vt_obj_t k, vt_obj_t v, size_t check_end) {
        // Looks at every second word, the names, up to check_end. In f(a=1, **{'a': 2}) the first
        // a is already in the array when the dictionary's key arrives, so the call is refused.
        for (size_t j = n_pos_total; j < check_end; j += 2) {
            if (a.items[j] == k) {
                vt_raise_TypeError_varg(VT_ERROR_TEXT("function got multiple values for argument '%q'"),
                                        VT_OBJ_QSTR_VALUE(k));
            }
        }
        call_args_ensure(&a, 2);
        a.items[a.len++] = k;
        a.items[a.len++] = v;
    };
    for (size_t i = 0; i < n_kw; ++i) {
        vt_obj_t key = kw[2 * i];
        vt_obj_t value = kw[2 * i + 1];
        if (key != VT_OBJ_NULL) {
            push_keyword(key, value, a.len);
        } else if (vt_obj_is_exact_type(value, &vt_type_dict)) {
            vt_map_t *map = vt_obj_dict_get_map(value);
            size_t before_dict = a.len;
            // A hash table has gaps, so the loop visits all alloc slots and passes over the
            // unfilled ones.
            for (size_t j = 0; j < map->alloc; ++j) {
                if (vt_map_slot_is_filled(map, j)) {
                    push_keyword(call_args_key(map->table[j].key), map->table[j].value, before_dict);
                }
            }
        } else {
            // Any other mapping: its keys(), each value through __getitem__.
            vt_obj_t dest[3];
            vt_load_method(value, VT_QSTR_keys, dest);
            vt_obj_t keys = vt_call_method_n_kw(0, 0, dest);
            vt_obj_t getitem[3];
            vt_load_method(value, VT_QSTR___getitem__, getitem);
            vt_obj_iter_buf_t iter_buf;
            vt_obj_t iter = vt_getiter(keys, &iter_buf);
            vt_obj_t k;
            while ((k = vt_iternext(iter)) != VT_OBJ_NULL) {
                vt_obj_t qk = call_args_key(k);
                // The mapping is asked with the key object it handed out, while the callee gets
                // the interned name. The duplicate check covers all earlier pairs, because nothing
                // stops keys() from giving a name twice.
                getitem[2] = k;
                push_keyword(qk, vt_call_method_n_kw(1, 0, getitem), a.len);
            }
        }
    }

    // 5. Call, then release the array.
    vt_obj_t res = vt_call_function_n_kw(fun, n_pos_total, (a.len - n_pos_total) / 2, a.items);
    vt_pystack_free(a.items);
    return res;
}

// ---- Attributes ----

void vt_convert_member_lookup(vt_obj_t self, const vt_obj_type_t *type, vt_obj_t member, vt_obj_t *dest) {
    // Turns a class member into the pair the callers use: dest[0] is the function or value,
    // dest[1] the object to pass first, or null when nothing is bound. Several branches write only
    // dest[0], so dest[1] must be null on entry. A null self means the member was reached through
    // the type and not through an instance.
    const vt_obj_type_t *m_type = vt_obj_get_type(member);
    if (m_type->flags & VT_TYPE_FLAG_BINDS_INSTANCE) {
        if (m_type->flags & VT_TYPE_FLAG_NATIVE_FUN) {
            // A native function found in a user class is left unbound. Reached through another
            // type without an instance, it is wrapped together with that type, except for object
            // itself. In the remaining cases it is bound to self.
            if (type->flags & VT_TYPE_FLAG_USER_CLASS) {
                dest[0] = member;
            } else if (self == VT_OBJ_NULL && type != &vt_type_object) {
                dest[0] = vt_obj_new_checked_fun(type, member);
            } else {
                dest[0] = member;
                dest[1] = self;
            }
        } else {
            dest[0] = member;
            dest[1] = self;
        }
    } else if (m_type == &vt_type_staticmethod) {
        dest[0] = VT_OBJ_TO_PTR<vt_obj_static_class_method_t>(member)->fun;
    } else if (m_type == &vt_type_classmethod) {
        dest[0] = VT_OBJ_TO_PTR<vt_obj_static_class_method_t>(member)->fun;
        // A class method receives a class as its first argument: the searched type when there is
        // no self, self when it is already a type, and otherwise the type of self.
        if (self == VT_OBJ_NULL) {
            dest[1] = VT_OBJ_FROM_PTR(type);
        } else if (vt_obj_is_exact_type(self, &vt_type_type)) {
            dest[1] = self;
        } else {
            dest[1] = VT_OBJ_FROM_PTR(vt_obj_get_type(self));
        }
    } else if (m_type == &vt_type_property && self != VT_OBJ_NULL && !(type->flags & VT_TYPE_FLAG_USER_CLASS)) {
        // The getter runs now and dest[0] is its result, a finished value with nothing to bind.
        // For a user class or a null self this branch is not taken, and the property object itself
        // is handed back.
        vt_obj_t getter = VT_OBJ_TO_PTR<vt_obj_property_t>(member)->proxy[0];
        if (getter == vt_const_none) {
            vt_raise_AttributeError(VT_ERROR_TEXT("unreadable attribute"));
        }
        dest[0] = vt_call_function_1(getter, self);
    } else {
        dest[0] = member;
    }
}

// Leaves both words null when the attribute is not found, so callers can probe for it without
// catching an exception. A property getter that runs on the way can still raise.
void vt_load_method_maybe(vt_obj_t obj, qstr attr, vt_obj_t *dest) {
    dest[0] = VT_OBJ_NULL;
    dest[1] = VT_OBJ_NULL;
    const vt_obj_type_t *type = vt_obj_get_type(obj);

    if (attr == VT_QSTR___class__) {
        dest[0] = VT_OBJ_FROM_PTR(type);
        return;
    }
    if (attr == VT_QSTR___next__ && (type->flags & VT_TYPE_FLAG_ITER_MASK) != 0) {
        // A type with a native iteration form gets its __next__ from the built-in next function
        // bound to the object, so it.__next__() runs next(it).
        dest[0] = VT_OBJ_FROM_PTR(&vt_builtin_next_obj);
        dest[1] = obj;
        return;
    }
    if (VT_OBJ_TYPE_HAS_SLOT(type, attr)) {
        VT_OBJ_TYPE_GET_SLOT(type, attr)(obj, attr, dest);
        // The attr handler's answer is final, found or not, unless it puts the sentinel in dest[1]
        // to ask for the search in locals_dict. The mark is then cleared, because it would
        // otherwise pass for a bound self.
        if (dest[1] != VT_OBJ_SENTINEL) {
            return;
        }
        dest[1] = VT_OBJ_NULL;
    }
    if (VT_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
        vt_map_t *locals = &VT_OBJ_TYPE_GET_SLOT(type, locals_dict)->map;
        vt_map_elem_t *elem = vt_map_lookup(locals, VT_OBJ_NEW_QSTR(attr), VT_MAP_LOOKUP);
        if (elem != nullptr) {
            if (vt_obj_is_exact_type(elem->value, &vt_type_property) &&
                !(type->flags & VT_TYPE_FLAG_HAS_ACCESSORS)) {
                return;  // properties count only on types that declare accessors
            }
            vt_convert_member_lookup(obj, type, elem->value, dest);
        }
    }
}

void vt_load_method(vt_obj_t base, qstr attr, vt_obj_t *dest) {
    vt_load_method_maybe(base, attr, dest);
    if (dest[0] != VT_OBJ_NULL) {
        return;
    }
    if (vt_obj_is_exact_type(base, &vt_type_type)) {
        vt_raise_msg_varg(&vt_type_AttributeError, VT_ERROR_TEXT("type object '%q' has no attribute '%q'"),
                          (qstr)VT_OBJ_TO_PTR<vt_obj_type_t>(base)->name, attr);
    }
    vt_raise_msg_varg(&vt_type_AttributeError, VT_ERROR_TEXT("'%s' object has no attribute '%q'"),
                      vt_obj_get_type_str(base), attr);
}

// A bound method object is created only when there is a self to carry; other results come back as
// they are. A caller that wants to call at once can save this allocation by giving the pair from
// vt_load_method to vt_call_method_n_kw.
vt_obj_t vt_load_attr(vt_obj_t base, qstr attr) {
    vt_obj_t dest[2];
    vt_load_method(base, attr, dest);
    if (dest[1] == VT_OBJ_NULL) {
        return dest[0];
    }
    return vt_obj_new_bound_meth(dest[0], dest[1]);
}

// Stores value, or deletes the attribute when value is null. An attr handler finds the sentinel in
// dest[0], which tells a store from a load, and sets it to null once it has done the work. If it
// does not, the error below follows without a search of locals_dict. Types without a handler can
// change only their properties.
void vt_store_attr(vt_obj_t base, qstr attr, vt_obj_t value) {
    const vt_obj_type_t *type = vt_obj_get_type(base);
    if (VT_OBJ_TYPE_HAS_SLOT(type, attr)) {
        vt_obj_t dest[2] = {VT_OBJ_SENTINEL, value};
        VT_OBJ_TYPE_GET_SLOT(type, attr)(base, attr, dest);
        if (dest[0] == VT_OBJ_NULL) {
            return;
        }
    } else if (VT_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
        vt_map_t *locals = &VT_OBJ_TYPE_GET_SLOT(type, locals_dict)->map;
        vt_map_elem_t *elem = vt_map_lookup(locals, VT_OBJ_NEW_QSTR(attr), VT_MAP_LOOKUP);
        if (elem != nullptr && vt_obj_is_exact_type(elem->value, &vt_type_property)) {
            // proxy holds getter, setter and deleter in that order, with None where one is absent.
            // A read-only property therefore passes neither test and ends in AttributeError.
            const vt_obj_t *proxy = VT_OBJ_TO_PTR<vt_obj_property_t>(elem->value)->proxy;
            if (value != VT_OBJ_NULL && proxy[1] != vt_const_none) {
                vt_call_function_2(proxy[1], base, value);
                return;
            }
            if (value == VT_OBJ_NULL && proxy[2] != vt_const_none) {
                vt_call_function_1(proxy[2], base);
                return;
            }
        }
    }
    vt_raise_msg_varg(&vt_type_AttributeError, VT_ERROR_TEXT("can't set attribute '%q'"), attr);
}

// ---- Iteration ----

static bool type_is_own_iterator(const vt_obj_type_t *type) { return (type->flags & VT_TYPE_FLAG_ITER_NEXT) != 0; }

// An object that is its own iterator comes back as it is. iter_buf is room from the caller, often
// in its own frame, where the new iterator may be built, so the iterator must not be used after
// that room is gone. With null the room comes from the heap, except that vt_obj_instance_getiter
// is passed the null.
vt_obj_t vt_getiter(vt_obj_t o_in, vt_obj_iter_buf_t *iter_buf) {
    const vt_obj_type_t *type = vt_obj_get_type(o_in);
    if (type_is_own_iterator(type)) {
        return o_in;
    }
    if (VT_OBJ_TYPE_HAS_SLOT(type, iter)) {
        vt_getiter_fun_t getiter = (type->flags & VT_TYPE_FLAG_ITER_PAIR) ? VT_OBJ_TYPE_SLOT_REF(type, iter).iter_pair->getiter
                                                                          : VT_OBJ_TYPE_GET_SLOT(type, iter);
        if (iter_buf == nullptr && getiter != vt_obj_instance_getiter) {
            iter_buf = m_new(vt_obj_iter_buf_t, 1);
        }
        vt_obj_t iter = getiter(o_in, iter_buf);
        if (iter != VT_OBJ_NULL) {
            return iter;
        }
    }
    vt_obj_t dest[2];
    // Python's fallback for objects that can only be indexed: they are read through __getitem__. A
    // getiter that returned null ends up here too.
    vt_load_method_maybe(o_in, VT_QSTR___getitem__, dest);
    if (dest[0] != VT_OBJ_NULL) {
        if (iter_buf == nullptr) {
            iter_buf = m_new(vt_obj_iter_buf_t, 1);
        }
        return vt_obj_new_getitem_iter(dest, iter_buf);
    }
    vt_raise_TypeError_varg(VT_ERROR_TEXT("'%q' object isn't iterable"), (qstr)type->name);
}

// One line per step from a stream; an empty line ends the iteration.
static vt_obj_t stream_line_iternext(vt_obj_t self_in) {
    // A blank line in the stream still carries its newline, so its length is 1 and it does not end
    // the loop.
    vt_obj_t dest[2];
    vt_load_method(self_in, VT_QSTR_readline, dest);
    vt_obj_t line = vt_call_method_n_kw(0, 0, dest);
    if (vt_obj_len(line) == VT_OBJ_NEW_SMALL_INT(0)) {
        return VT_OBJ_NULL;
    }
    return line;
}

// The iternext function of an object that is its own iterator, or null.
static vt_iternext_fun_t type_iternext(const vt_obj_type_t *type) {
    // Tested before the check for an iter slot, because a stream type without one still iterates,
    // through stream_line_iternext.
    if ((type->flags & VT_TYPE_FLAG_ITER_MASK) == VT_TYPE_FLAG_ITER_STREAM) {
        // A stream type may give its own line reader in the iter slot.
        return VT_OBJ_TYPE_HAS_SLOT(type, iter) ? VT_OBJ_TYPE_SLOT_REF(type, iter).iternext : stream_line_iternext;
    }
    if (!VT_OBJ_TYPE_HAS_SLOT(type, iter)) {
        return nullptr;
    }
    switch (type->flags & VT_TYPE_FLAG_ITER_MASK) {
        case VT_TYPE_FLAG_ITER_NEXT:
            return VT_OBJ_TYPE_SLOT_REF(type, iter).iternext;
        case VT_TYPE_FLAG_ITER_PAIR:
            return VT_OBJ_TYPE_SLOT_REF(type, iter).iter_pair->iternext;
        // The slot here holds only a getiter, so the object can be iterated but is not an iterator
        // itself.
        default:
            return nullptr;
    }
}

VT_NORETURN static void raise_not_an_iterator(vt_obj_t o_in) {
    vt_raise_TypeError_varg(VT_ERROR_TEXT("'%q' object isn't an iterator"), vt_obj_get_type_qstr(o_in));
}

// The type's native iternext (stop_iteration_arg cleared), or nullptr with dest
// holding the bound __next__; raises TypeError when o_in has neither.
static vt_iternext_fun_t iternext_lookup(vt_obj_t o_in, vt_obj_t dest[2]) {
    // Iterators can wrap other iterators, and each level takes C stack, so the depth is checked at
    // each step.
    vt_cstack_check();
    vt_iternext_fun_t iternext = type_iternext(vt_obj_get_type(o_in));
    if (iternext != nullptr) {
        // A native iterator may leave its return value here before it returns null. Clearing it
        // first keeps the value of an earlier iteration from being taken for this one's.
        VT_STATE_THREAD(stop_iteration_arg) = VT_OBJ_NULL;
        return iternext;
    }
    vt_load_method_maybe(o_in, VT_QSTR___next__, dest);
    if (dest[0] == VT_OBJ_NULL) {
        raise_not_an_iterator(o_in);
    }
    return nullptr;
}

// A StopIteration raised by a Python __next__ passes on to the caller, while a native iterator
// still reports its end as null. Callers must be ready for both.
vt_obj_t vt_iternext_allow_raise(vt_obj_t o_in) {
    vt_obj_t dest[2];
    vt_iternext_fun_t iternext = iternext_lookup(o_in, dest);
    if (iternext != nullptr) {
        return iternext(o_in);
    }
    return vt_call_method_n_kw(0, 0, dest);
}

// Reports the end as null for both kinds of iterator: a native one returns it directly, and for a
// Python one vt_call_iter_step catches StopIteration. Other exceptions pass on to the caller.
vt_obj_t vt_iternext(vt_obj_t o_in) {
    vt_poll_pending();  // loops in C over Python iterators stop at ctrl-C
    vt_obj_t dest[2];
    vt_iternext_fun_t iternext = iternext_lookup(o_in, dest);
    if (iternext != nullptr) {
        return iternext(o_in);
    }
    return vt_call_iter_step(0, dest);
}

namespace {

// Handler of an iterator step: StopIteration (and IndexError when asked) ends the iteration.
vt_obj_t iter_step_ended(void *raised, bool index_error_ends) {
    vt_obj_t exc = VT_OBJ_FROM_PTR(raised);
    // The value carried by StopIteration goes into stop_iteration_arg, where a native iterator
    // would leave its own, so code that wants the result has one place to read.
    if (vt_obj_exception_match(exc, VT_OBJ_FROM_PTR(&vt_type_StopIteration))) {
        VT_STATE_THREAD(stop_iteration_arg) = vt_obj_exception_get_value(exc);
        return VT_OBJ_NULL;
    }
    if (index_error_ends && vt_obj_exception_match(exc, VT_OBJ_FROM_PTR(&vt_type_IndexError))) {
        return VT_OBJ_NULL;
    }
    // Other exceptions are raised again unchanged and go to the next handler out.
    nlr_jump(raised);
}

}  // namespace

vt_obj_t vt_call_iter_step(size_t n_args, const vt_obj_t *args) {
    nlr_buf_t nlr;
    // nlr_push returns 0 at first and returns a second time, nonzero, if the call raises; the
    // exception is then in nlr.ret_val. On the normal path nlr_pop must run before the return,
    // because the buffer lives in this frame.
    if (nlr_push(&nlr) == 0) {
        vt_obj_t ret = vt_call_method_n_kw(n_args, 0, args);
        nlr_pop();
        return ret;
    }
    return iter_step_ended(nlr.ret_val, false);
}

// Running off the end is how an indexed sequence finishes, so IndexError counts as the end here as
// well. The sentinel as third argument asks vt_obj_subscr for a load and not a store.
vt_obj_t vt_subscr_iter_step(vt_obj_t seq, size_t index) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        vt_obj_t ret = vt_obj_subscr(seq, VT_OBJ_NEW_SMALL_INT(static_cast<vt_int_t>(index)), VT_OBJ_SENTINEL);
        nlr_pop();
        return ret;
    }
    return iter_step_ended(nlr.ret_val, true);
}

// Advances an object by one step, with the return kind telling how it went and *ret_val holding
// the object. Generators are resumed directly; others are driven by their native iternext or by
// their close, throw, __next__ and send methods. An exception raised inside one of those methods
// is not turned into VT_VM_RETURN_EXCEPTION but passes straight through.
vt_vm_return_kind_t vt_resume(vt_obj_t self_in, vt_obj_t send_value, vt_obj_t throw_value, vt_obj_t *ret_val) {
    if (vt_obj_is_exact_type(self_in, &vt_type_gen_instance)) {
        return vt_obj_gen_resume(self_in, send_value, throw_value, ret_val);
    }
    const vt_obj_type_t *type = vt_obj_get_type(self_in);
    vt_iternext_fun_t iternext = type_iternext(type);
    vt_obj_t dest[3];

    // A native iternext takes no argument, so it serves only a plain step in which None is sent.
    // Null from it means finished, and the result is then the stored value, or None if there is
    // none.
    if (throw_value == VT_OBJ_NULL && send_value == vt_const_none && iternext != nullptr) {
        VT_STATE_THREAD(stop_iteration_arg) = VT_OBJ_NULL;
        vt_obj_t ret = iternext(self_in);
        if (ret != VT_OBJ_NULL) {
            *ret_val = ret;
            return VT_VM_RETURN_YIELD;
        }
        vt_obj_t arg = VT_STATE_THREAD(stop_iteration_arg);
        *ret_val = arg == VT_OBJ_NULL ? vt_const_none : arg;
        return VT_VM_RETURN_NORMAL;
    }

    if (throw_value != VT_OBJ_NULL) {
        // GeneratorExit asks the object to stop, so close() is called and its return counts as a
        // normal finish. After another exception throw() may carry on and give a value, hence the
        // yield. If the object lacks the method, the exception is reported as the outcome of this
        // step.
        if (vt_obj_exception_match(throw_value, VT_OBJ_FROM_PTR(&vt_type_GeneratorExit))) {
            vt_load_method_maybe(self_in, VT_QSTR_close, dest);
            if (dest[0] != VT_OBJ_NULL) {
                *ret_val = vt_call_method_n_kw(0, 0, dest);
                return VT_VM_RETURN_NORMAL;
            }
        } else {
            vt_load_method_maybe(self_in, VT_QSTR_throw, dest);
            if (dest[0] != VT_OBJ_NULL) {
                // The lookup fills two words; the argument goes into the third, where
                // vt_call_method_n_kw expects it.
                dest[2] = throw_value;
                *ret_val = vt_call_method_n_kw(1, 0, dest);
                return VT_VM_RETURN_YIELD;
            }
        }
        vt_obj_t exc = vt_make_raise_obj(throw_value);
        // A StopIteration let out here would look like an ordinary end to the code around it, so
        // it becomes RuntimeError, as Python does for generators.
        if (vt_obj_exception_match(exc, VT_OBJ_FROM_PTR(&vt_type_StopIteration))) {
            exc = vt_obj_new_exception_msg(&vt_type_RuntimeError, VT_ERROR_TEXT("generator raised StopIteration"));
        }
        *ret_val = exc;
        return VT_VM_RETURN_EXCEPTION;
    }

    // Sending None equals a plain next step, so __next__ is enough for it. Another value needs
    // send(), and vt_load_method raises AttributeError if there is none.
    if (send_value == vt_const_none) {
        vt_load_method_maybe(self_in, VT_QSTR___next__, dest);
        if (dest[0] != VT_OBJ_NULL) {
            *ret_val = vt_call_method_n_kw(0, 0, dest);
            return VT_VM_RETURN_YIELD;
        }
    }
    vt_load_method(self_in, VT_QSTR_send, dest);
    dest[2] = send_value;
    *ret_val = vt_call_method_n_kw(1, 0, dest);
    return VT_VM_RETURN_YIELD;
}

// ---- Unpacking ----

VT_NORETURN static void raise_need_more(size_t have) {
    vt_raise_ValueError_varg(VT_ERROR_TEXT("need more than %d values to unpack"), (int)have);
}

VT_NORETURN static void raise_too_many(size_t expected) {
    vt_raise_ValueError_varg(VT_ERROR_TEXT("too many values to unpack (expected %d)"), (int)expected);
}

static bool is_tuple_or_list(vt_obj_t o) {
    return vt_obj_is_exact_type(o, &vt_type_tuple) || vt_obj_is_exact_type(o, &vt_type_list);
}

// Fills items backwards: a, b, c = 1, 2, 3 leaves 3, 2, 1, so the last slot holds the first value.
// The count must match exactly. A tuple or list is checked before a slot is written, while an
// iterator may have filled some slots by the time it runs short.
void vt_unpack_sequence(vt_obj_t seq_in, size_t num, vt_obj_t *items) {
    if (is_tuple_or_list(seq_in)) {
        size_t seq_len;
        vt_obj_t *seq_items;
        vt_obj_get_array(seq_in, &seq_len, &seq_items);
        if (seq_len < num) {
            raise_need_more(seq_len);
        }
        if (seq_len > num) {
            raise_too_many(num);
        }
        for (size_t i = 0; i < num; ++i) {
            items[i] = seq_items[num - 1 - i];
        }
        return;
    }
    vt_obj_iter_buf_t iter_buf;
    vt_obj_t iter = vt_getiter(seq_in, &iter_buf);
    for (size_t i = 0; i < num; ++i) {
        vt_obj_t item = vt_iternext(iter);
        if (item == VT_OBJ_NULL) {
            raise_need_more(i);
        }
        items[num - 1 - i] = item;
    }
    // One step beyond num shows whether there are too many values, so even an endless iterator is
    // read only num + 1 times.
    if (vt_iternext(iter) != VT_OBJ_NULL) {
        raise_too_many(num);
    }
}

// The low byte of num_in counts the names before the starred one, the next byte those after it.
// items needs num_left + 1 + num_right slots and is again filled in reverse. For a, *b, c = [1, 2,
// 3, 4], num_in is 0x0101 and items becomes 4, [2, 3], 1.
void vt_unpack_ex(vt_obj_t seq_in, size_t num_in, vt_obj_t *items) {
    size_t num_left = num_in & 0xff;
    size_t num_right = (num_in >> 8) & 0xff;
    if (is_tuple_or_list(seq_in)) {
        size_t seq_len;
        vt_obj_t *seq_items;
        vt_obj_get_array(seq_in, &seq_len, &seq_items);
        // Exactly num_left + num_right values are enough; the starred name then gets an empty
        // list.
        if (seq_len < num_left + num_right) {
            raise_need_more(seq_len);
        }
        for (size_t i = 0; i < num_left; ++i) {
            items[num_right + num_left - i] = seq_items[i];
        }
        items[num_right] = vt_obj_new_list(seq_len - num_left - num_right, seq_items + num_left);
        for (size_t i = 0; i < num_right; ++i) {
            items[num_right - 1 - i] = seq_items[seq_len - num_right + i];
        }
        return;
    }
    vt_obj_iter_buf_t iter_buf;
    vt_obj_t iter = vt_getiter(seq_in, &iter_buf);
    for (size_t i = 0; i < num_left; ++i) {
        vt_obj_t item = vt_iternext(iter);
        if (item == VT_OBJ_NULL) {
            raise_need_more(i);
        }
        items[num_right + num_left - i] = item;
    }
    // Nobody knows yet how many values follow, so all of them are collected and the last num_right
    // are then taken off the end. With an iterator over 1 to 4 in the example above, rest is [2,
    // 3, 4] before 4 goes to items[0].
    vt_obj_t rest = vt_obj_new_list(0, nullptr);
    items[num_right] = rest;  // keeps it reachable while iterating
    vt_obj_t item;
    while ((item = vt_iternext(iter)) != VT_OBJ_NULL) {
        vt_obj_list_append(rest, item);
    }
    size_t rest_len;
    vt_obj_t *rest_items;
    // Fetched after the last append, because growing the list may move its storage.
    vt_obj_list_get(rest, &rest_len, &rest_items);
    if (rest_len < num_right) {
        // Adds the values already placed on the left, so the message gives the total that the
        // iterator delivered.
        raise_need_more(num_left + rest_len);
    }
    for (size_t i = 0; i < num_right; ++i) {
        items[num_right - 1 - i] = rest_items[rest_len - num_right + i];
    }
    // Shortened only after the tail has been copied out, which leaves the list with just the
    // values for the starred name.
    vt_obj_list_set_len(rest, rest_len - num_right);
}
