// The bytecode interpreter: one activation of a code state per call.
//
// Dispatch goes through a 256-entry table of handler addresses built from
// py/bc_opcodes.def (computed goto). Defining VT_VM_SWITCH_DISPATCH builds the
// same loop as a switch; VT_VM_EXECUTE_NAME renames the entry so that both
// builds can live in one program (the unit tests run both).
//
// Inside the loop one non-local-return buffer catches every raise. Locals that
// change after nlr_push and are read after a raise (exc_sp, inject_exc) are
// volatile; ip and sp are reloaded from the code state instead.
#include "py/bc_frame.h"
#include "py/gc.h"
#include "supervisor/shared/background_callback.h"

#ifndef VT_VM_EXECUTE_NAME
#define VT_VM_EXECUTE_NAME vt_execute_bytecode
#endif

namespace {

// GET_ITER_STACK, FOR_ITER, the StopIteration path and the unwind jump all move sp by this amount,
// so it must equal the size of the iterator buffer in value slots. The assertion below ties the
// two together.
constexpr size_t ITER_NSLOTS = 4;  // an iterator frame on the value stack
static_assert(sizeof(vt_obj_iter_buf_t) == ITER_NSLOTS * sizeof(vt_obj_t));

// Innermost exception being handled: the prev_exc of the nearest entry that has one.
vt_obj_t active_exception(vt_exc_stack_t *exc_sp, vt_exc_stack_t *exc_stack) {
    // An empty handler stack has exc_sp one below exc_stack, so the loop body is skipped and
    // VT_OBJ_NULL comes back. Entries whose try body is still running hold a null prev_exc and are
    // passed over.
    for (; exc_sp >= exc_stack; --exc_sp) {
        if (exc_sp->prev_exc != VT_OBJ_NULL) {
            return exc_sp->prev_exc;
        }
    }
    return VT_OBJ_NULL;
}

// Links context as the exception that was being handled when exc was raised. It does nothing when
// there is no context, when both are the same object, or when either is not an exception instance,
// so callers can pass whatever active_exception returned.
void set_context(vt_obj_t exc, vt_obj_t context) {
    if (context == VT_OBJ_NULL || context == exc || !vt_obj_is_exception_instance(exc) ||
        !vt_obj_is_exception_instance(context)) {
        return;
    }
    vt_obj_exception_t *native = vt_obj_exception_get_native(exc);
    // Never close a loop of contexts (re-raising an exception that was handled earlier).
    const vt_obj_exception_t *c = vt_obj_exception_get_native(context);
    // Suppose A already has B as its context and B is raised again while A is handled. The walk
    // from A reaches B and returns, leaving B's context as it was, because linking B to A would
    // make a ring. At most 64 links are followed, which bounds the cost of a raise.
    for (int depth = 0; c != nullptr && depth < 64; ++depth, c = c->context) {
        if (c == native) {
            return;
        }
    }
    native->context = VT_OBJ_TO_PTR<vt_obj_exception_t>(context);
}

// Reads code_state->ip, so it must run before the catch branch moves ip to a handler. The prelude
// is decoded again here rather than kept by the loop, so only a raise pays for it.
void add_traceback(vt_code_state_t *code_state, vt_obj_t exc) {
    if (!vt_obj_is_exception_instance(exc)) {
        return;
    }
    const vt_obj_fun_bc_t *fun = code_state->fun_bc;
    vt_bytecode_prelude_t prelude;
    vt_bc_prelude_decode(fun->bytecode, &prelude);
    // DISPATCH stores ip before stepping past the opcode, so this offset is that of the opcode
    // that raised, not of the one after it.
    size_t offset = static_cast<size_t>(code_state->ip - prelude.opcodes);
    size_t line = vt_bc_get_line(prelude.line_info, prelude.line_info_top, offset);
    const qstr_short_t *qstr_table = fun->context->constants.qstr_table;
    vt_obj_exception_add_traceback(exc, qstr_table[0], line, qstr_table[prelude.qstr_block_name_idx]);
}

VT_NORETURN VT_NOINLINE void raise_local_unbound() {
    vt_raise_msg(&vt_type_NameError, VT_ERROR_TEXT("local variable referenced before assignment"));
}

// __exit__(type, value, None) on a method pair; may raise.
vt_obj_t call_exit(vt_obj_t fun, vt_obj_t self, vt_obj_t type, vt_obj_t value) {
    // The array has the layout that CALL_METHOD finds on the value stack: function, self, then
    // three positional arguments. Copying into it leaves the caller's stack slots untouched during
    // the call.
    vt_obj_t a[5] = {fun, self, type, value, vt_const_none};
    return vt_call_method_n_kw(3, 0, a);
}

#ifndef VT_VM_SWITCH_DISPATCH
// Label index of each opcode: 0 is the invalid-opcode handler, then the .def order.
struct label_index_t {
    uint8_t idx[256];
};
// Runs at compile time. The value initialisation leaves 0 in each byte the .def does not name,
// which sends it to entry_default. A range takes a single number for all its opcodes, since they
// share one handler.
consteval label_index_t make_label_index() {
    label_index_t t{};
    uint8_t n = 1;
#define VT_BC_OP(name, code, form, stack) t.idx[code] = n++;
#define VT_BC_RANGE(name, first, last, stack) \
    for (int i = first; i <= last; ++i) {     \
        t.idx[i] = n;                         \
    }                                         \
    ++n;
#include "py/bc_opcodes.def"
#undef VT_BC_OP
#undef VT_BC_RANGE
    return t;
}
constexpr label_index_t label_index = make_label_index();

struct entry_table_t {
    const void *entry[256];
};
// Resolves the opcode-to-label step once, so that a dispatch needs a single table load instead of
// two. labels must be in the order make_label_index counted in, with the default handler at 0.
entry_table_t make_entry_table(const void *const *labels) {
    entry_table_t t;
    for (int i = 0; i < 256; ++i) {
        t.entry[i] = labels[label_index.idx[i]];
    }
    return t;
}
#endif

}  // namespace

// The DECODE macros declare their result variable and advance ip past the operand. Each handler
// therefore needs its own braces, and a label decoded this way is relative to the byte after the
// operand.
#define DECODE_UINT vt_uint_t unum = vt_decode_uint(&ip)
#define DECODE_QSTR qstr qst = qstr_table[vt_decode_uint(&ip)]
#define DECODE_OBJ vt_obj_t obj = obj_table[vt_decode_uint(&ip)]
#define DECODE_SLABEL vt_int_t slab = vt_decode_slabel(&ip)
#define DECODE_ULABEL vt_uint_t ulab = vt_decode_ulabel(&ip)
// sp points at the top item, not at the free slot above it. PUSH therefore moves sp before writing
// and POP reads before moving it.
#define TOP() (*sp)
#define SET_TOP(v) (*sp = (v))
#define PUSH(v) (*++sp = (v))
#define POP() (*sp--)
// Locals are numbered downwards from the last state slot while the value stack grows upwards. With
// n_state 10, FAST(0) is state[9] and FAST(3) is state[6]. The cast makes the negated index
// signed.
#define FAST(k) (fastn[-static_cast<ptrdiff_t>(k)])

#ifndef VT_VM_SWITCH_DISPATCH
// ip is saved while it still points at the opcode. The catch branch relies on that for the line
// number, for choosing a handler and for recognising the opcode that raised. Handlers run with ip
// one further on, so ip[-1] is their own opcode.
#define DISPATCH()                                 \
    do {                                           \
        code_state->ip = ip;                       \
        goto *entry_table.entry[*ip++];            \
    } while (0)
#define ENTRY(op) entry_##op:
#define ENTRY_RANGE(op) entry_##op:
#define ENTRY_DEFAULT entry_default:
#else
#define DISPATCH() goto dispatch_loop
#define ENTRY(op) case VT_BC_##op:
#define ENTRY_RANGE(op) case VT_BC_##op ... VT_BC_##op##_LAST:
#define ENTRY_DEFAULT default:
#endif

// The pending-event check, then dispatch.
// A raise from here is attributed to the instruction that jumped or called.
#define DISPATCH_WITH_PEND_CHECK() \
    do {                           \
        vt_poll_pending();         \
        DISPATCH();                \
    } while (0)

// Runs the code state until it returns, yields or raises. Return values and uncaught exceptions
// are left in state[0], a yielded value at code_state->sp. On a yield ip, sp and exc_sp_idx are
// stored back, so a later call with the same code state continues from there.
vt_vm_return_kind_t VT_VM_EXECUTE_NAME(vt_code_state_t *code_state, vt_obj_t inject_exc_in) {
#ifndef VT_VM_SWITCH_DISPATCH
    static const void *const labels[] = {
        &&entry_default,
#define VT_BC_OP(name, code, form, stack) &&entry_##name,
#define VT_BC_RANGE(name, first, last, stack) &&entry_##name,
#include "py/bc_opcodes.def"
#undef VT_BC_OP
#undef VT_BC_RANGE
    };
    // Label addresses exist only inside this function, so the table is a local static, filled on
    // the first call and reused by later ones.
    static const entry_table_t entry_table = make_entry_table(labels);
#endif

    vt_obj_t *const fastn = &code_state->state[code_state->n_state - 1];
    vt_exc_stack_t *const exc_stack = vt_code_state_exc_stack(code_state);
    // exc_sp_idx counts the live entries. A value of 0 gives exc_stack - 1, the empty position,
    // and 2 gives exc_stack[1]. The yield paths store the reverse, exc_sp - exc_stack + 1.
    vt_exc_stack_t *volatile exc_sp = exc_stack + code_state->exc_sp_idx - 1;
    volatile vt_obj_t inject_exc = inject_exc_in;
    const vt_obj_fun_bc_t *const fun_bc = code_state->fun_bc;
    const qstr_short_t *const qstr_table = fun_bc->context->constants.qstr_table;
    const vt_obj_t *const obj_table = fun_bc->context->constants.obj_table;
    nlr_buf_t nlr;

run_code_state:
    // Zero means the buffer was just set and the code runs normally; a raise arrives in the else
    // branch. That branch comes back to run_code_state after choosing where to continue, which
    // sets the buffer anew and reloads ip and sp.
    if (nlr_push(&nlr) == 0) {
        const byte *ip = code_state->ip;
        vt_obj_t *sp = code_state->sp;
        vt_obj_t retval;     // for the unwind-return path
        vt_uint_t unw_dest;  // for the unwind-jump path: destination offset from the code block
        vt_uint_t unw_n;     // and handler count (bit 7: drop a for loop's iterator)

        // An exception thrown into a suspended generator is raised here as if the instruction at
        // ip had raised it, so this frame's handlers can catch it. YIELD_FROM is left out because
        // the inner iterator must receive it first. inject_exc is cleared before the raise, or the
        // next pass through run_code_state would raise it again.
        if (inject_exc != VT_OBJ_NULL && *ip != VT_BC_YIELD_FROM) {
            vt_obj_t e = inject_exc;
            inject_exc = VT_OBJ_NULL;
            code_state->ip = ip;
            nlr_raise(vt_make_raise_obj(e));
        }

#ifndef VT_VM_SWITCH_DISPATCH
        DISPATCH();
#else
    dispatch_loop:
        code_state->ip = ip;
        switch (*ip++) {
#endif
        // ---- Constants ----
        ENTRY(LOAD_CONST_FALSE) {
            PUSH(vt_const_false);
            DISPATCH();
        }
        ENTRY(LOAD_CONST_NONE) {
            PUSH(vt_const_none);
            DISPATCH();
        }
        ENTRY(LOAD_CONST_TRUE) {
            PUSH(vt_const_true);
            DISPATCH();
        }
        ENTRY(LOAD_CONST_SMALL_INT) {
            vt_int_t v = vt_decode_sint(&ip);
            PUSH(VT_OBJ_NEW_SMALL_INT(v));
            DISPATCH();
        }
        ENTRY(LOAD_CONST_STRING) {
            DECODE_QSTR;
            PUSH(VT_OBJ_NEW_QSTR(qst));
            DISPATCH();
        }
        ENTRY(LOAD_CONST_OBJ) {
            DECODE_OBJ;
            PUSH(obj);
            DISPATCH();
        }
        ENTRY(LOAD_NULL) {
            PUSH(VT_OBJ_NULL);
            DISPATCH();
        }
        ENTRY_RANGE(LOAD_CONST_SMALL_INT_MULTI) {
            // The value is part of the opcode: byte 0x80 stands for 0, and a byte below it for a
            // negative number.
            PUSH(VT_OBJ_NEW_SMALL_INT(static_cast<vt_int_t>(ip[-1]) - 0x80));
            DISPATCH();
        }

        // ---- Variables ----
        ENTRY_RANGE(LOAD_FAST_MULTI) {
            // The local's number is the distance from the first opcode of the range, so the
            // instruction has no operand. A null slot means the name is unassigned or was deleted.
            vt_obj_t v = FAST(ip[-1] - VT_BC_LOAD_FAST_MULTI);
            if (VT_UNLIKELY(v == VT_OBJ_NULL)) {
                raise_local_unbound();
            }
            PUSH(v);
            DISPATCH();
        }
        ENTRY(LOAD_FAST_N) {
            DECODE_UINT;
            vt_obj_t v = FAST(unum);
            if (VT_UNLIKELY(v == VT_OBJ_NULL)) {
                raise_local_unbound();
            }
            PUSH(v);
            DISPATCH();
        }
        ENTRY(LOAD_DEREF) {
            DECODE_UINT;
            vt_obj_t cell = FAST(unum);
            if (VT_UNLIKELY(cell == VT_OBJ_NULL || !vt_obj_is_exact_type(cell, &vt_type_cell))) {
                raise_local_unbound();  // crafted code: any argument can reach a free-variable slot
            }
            // The local slot holds a cell, and the cell holds the value. An empty cell is a
            // closure variable with no value yet, or one cleared by DELETE_DEREF, and gives the
            // same NameError as an unbound local.
            vt_obj_t v = vt_obj_cell_get(cell);
            if (VT_UNLIKELY(v == VT_OBJ_NULL)) {
                raise_local_unbound();
            }
            PUSH(v);
            DISPATCH();
        }
        ENTRY_RANGE(STORE_FAST_MULTI) {
            FAST(ip[-1] - VT_BC_STORE_FAST_MULTI) = POP();
            DISPATCH();
        }
        ENTRY(STORE_FAST_N) {
            DECODE_UINT;
            FAST(unum) = POP();
            DISPATCH();
        }
        ENTRY(STORE_DEREF) {
            DECODE_UINT;
            vt_obj_t cell = FAST(unum);
            if (VT_UNLIKELY(cell == VT_OBJ_NULL || !vt_obj_is_exact_type(cell, &vt_type_cell))) {
                raise_local_unbound();  // crafted code: the slot holds no cell
            }
            vt_obj_cell_set(cell, POP());
            DISPATCH();
        }
        ENTRY(DELETE_FAST) {
            DECODE_UINT;
            if (FAST(unum) == VT_OBJ_NULL) {
                raise_local_unbound();
            }
            FAST(unum) = VT_OBJ_NULL;
            DISPATCH();
        }
        ENTRY(DELETE_DEREF) {
            DECODE_UINT;
            vt_obj_t cell = FAST(unum);
            if (cell == VT_OBJ_NULL || !vt_obj_is_exact_type(cell, &vt_type_cell) ||
                vt_obj_cell_get(cell) == VT_OBJ_NULL) {
                raise_local_unbound();
            }
            vt_obj_cell_set(cell, VT_OBJ_NULL);
            DISPATCH();
        }
        ENTRY(LOAD_NAME) {
            DECODE_QSTR;
            PUSH(vt_load_name(qst));
            DISPATCH();
        }
        ENTRY(LOAD_GLOBAL) {
            DECODE_QSTR;
            PUSH(vt_load_global(qst));
            DISPATCH();
        }
        ENTRY(STORE_NAME) {
            DECODE_QSTR;
            vt_store_name(qst, POP());
            DISPATCH();
        }
        ENTRY(STORE_GLOBAL) {
            DECODE_QSTR;
            vt_store_global(qst, POP());
            DISPATCH();
        }
        ENTRY(DELETE_NAME) {
            DECODE_QSTR;
            vt_delete_name(qst);
            DISPATCH();
        }
        ENTRY(DELETE_GLOBAL) {
            DECODE_QSTR;
            vt_delete_global(qst);
            DISPATCH();
        }

        // ---- Attributes and subscripts ----
        ENTRY(LOAD_ATTR) {
            DECODE_QSTR;
            SET_TOP(vt_load_attr(TOP(), qst));
            DISPATCH();
        }
        ENTRY(LOAD_METHOD) {
            DECODE_QSTR;
            // The object's slot is replaced by a pair, the function and then self, so the stack
            // grows by one. The self slot is null for a plain attribute, which CALL_METHOD_VAR_KW
            // tests for.
            vt_load_method(*sp, qst, sp);
            sp += 1;
            DISPATCH();
        }
        ENTRY(LOAD_SUPER_METHOD) {
            DECODE_QSTR;
            sp -= 1;
            if (!vt_obj_is_exact_type(sp[0], &vt_type_type)) {
                vt_raise_msg(&vt_type_TypeError, nullptr);  // the class slot is the code's to fill
            }
            vt_load_super_method(qst, sp - 1);
            DISPATCH();
        }
        ENTRY(STORE_ATTR) {
            DECODE_QSTR;
            vt_store_attr(sp[0], qst, sp[-1]);
            sp -= 2;
            DISPATCH();
        }
        ENTRY(LOAD_SUBSCR) {
            vt_obj_t index = POP();
            // The third argument of vt_obj_subscr selects the operation: the sentinel asks for a
            // load, while STORE_SUBSCR passes the value to be stored.
            SET_TOP(vt_obj_subscr(TOP(), index, VT_OBJ_SENTINEL));
            DISPATCH();
        }
        ENTRY(STORE_SUBSCR) {
            // The index is on top, the container below it and the value deepest. All three go,
            // since a store leaves no result.
            vt_obj_subscr(sp[-1], sp[0], sp[-2]);
            sp -= 3;
            DISPATCH();
        }

        // ---- Stack ----
        ENTRY(DUP_TOP) {
            vt_obj_t v = TOP();
            PUSH(v);
            DISPATCH();
        }
        ENTRY(DUP_TOP_TWO) {
            sp += 2;
            // With a b on the stack, sp has already moved up by two, so sp[-2] is b and sp[-3] is
            // a. The result is a b a b.
            sp[0] = sp[-2];
            sp[-1] = sp[-3];
            DISPATCH();
        }
        ENTRY(POP_TOP) {
            sp -= 1;
            DISPATCH();
        }
        ENTRY(ROT_TWO) {
            vt_obj_t v = sp[0];
            sp[0] = sp[-1];
            sp[-1] = v;
            DISPATCH();
        }
        ENTRY(ROT_THREE) {
            // Takes a b c, with c on top, to c a b. The order of the assignments matters, as each
            // slot is read before it is overwritten.
            vt_obj_t top = sp[0];
            sp[0] = sp[-1];
            sp[-1] = sp[-2];
            sp[-2] = top;
            DISPATCH();
        }

        // ---- Jumps ----
        ENTRY(JUMP) {
            DECODE_SLABEL;
            ip += slab;
            DISPATCH_WITH_PEND_CHECK();
        }
        ENTRY(POP_JUMP_IF_TRUE) {
            DECODE_SLABEL;
            vt_obj_t v = POP();
            // The three constants are settled by comparing object words, which covers the results
            // of comparisons. Other values go to vt_obj_is_true, which can run Python code and
            // raise.
            if (v == vt_const_true || (v != vt_const_false && v != vt_const_none && vt_obj_is_true(v))) {
                ip += slab;
            }
            DISPATCH_WITH_PEND_CHECK();
        }
        ENTRY(POP_JUMP_IF_FALSE) {
            DECODE_SLABEL;
            vt_obj_t v = POP();
            if (v == vt_const_false || v == vt_const_none || (v != vt_const_true && !vt_obj_is_true(v))) {
                ip += slab;
            }
            DISPATCH_WITH_PEND_CHECK();
        }
        ENTRY(JUMP_IF_TRUE_OR_POP) {
            DECODE_ULABEL;
            // The value stays on the stack when the jump is taken and is dropped when it is not,
            // so that an "or" expression yields the operand that decided it. The label is
            // unsigned, so these jumps only go forward.
            if (vt_obj_is_true(TOP())) {
                ip += ulab;
            } else {
                sp -= 1;
            }
            DISPATCH_WITH_PEND_CHECK();
        }
        ENTRY(JUMP_IF_FALSE_OR_POP) {
            DECODE_ULABEL;
            if (vt_obj_is_true(TOP())) {
                sp -= 1;
            } else {
                ip += ulab;
            }
            DISPATCH_WITH_PEND_CHECK();
        }

        // ---- Blocks ----
        ENTRY(SETUP_EXCEPT) {
            DECODE_ULABEL;
            // The entry records the stack depth to return to and where the handler starts.
            // prev_exc stays null while the body runs and is filled in by the catch branch, which
            // is how active_exception tells a running handler from a running body.
            vt_exc_stack_t *e = exc_sp + 1;
            e->handler = ip + ulab;
            e->val_sp = sp;
            e->prev_exc = VT_OBJ_NULL;
            exc_sp = e;
            DISPATCH();
        }
        ENTRY(SETUP_FINALLY) {
            DECODE_ULABEL;
            vt_exc_stack_t *e = exc_sp + 1;
            e->handler = ip + ulab;
            // The flag that marks a finally entry is kept in a low bit of the saved stack pointer,
            // so val_sp must be read through vt_exc_stack_sp, which removes it. Only flagged
            // entries are run when a return or jump unwinds.
            e->val_sp = reinterpret_cast<vt_obj_t *>(reinterpret_cast<uintptr_t>(sp) | VT_EXC_STACK_FINALLY_BIT);
            e->prev_exc = VT_OBJ_NULL;
            exc_sp = e;
            DISPATCH();
        }
        ENTRY(SETUP_WITH) {
            DECODE_ULABEL;
            vt_obj_t manager = TOP();
            // The __exit__ pair overwrites the manager's slot and the one above, where it stays
            // for WITH_CLEANUP. The __enter__ pair goes into the next two slots and is used up by
            // the call.
            vt_load_method(manager, VT_QSTR___exit__, sp);
            sp += 1;
            vt_load_method(manager, VT_QSTR___enter__, sp + 1);
            vt_obj_t entered = vt_call_method_n_kw(0, 0, sp + 1);
            // The entry is added only after __enter__ has returned, so a raise from __enter__ does
            // not lead to __exit__. The saved sp is at the end of the __exit__ pair, which puts
            // the marker directly above that pair when the handler starts.
            vt_exc_stack_t *e = exc_sp + 1;
            e->handler = ip + ulab;
            e->val_sp = reinterpret_cast<vt_obj_t *>(reinterpret_cast<uintptr_t>(sp) | VT_EXC_STACK_FINALLY_BIT);
            e->prev_exc = VT_OBJ_NULL;
            exc_sp = e;
            PUSH(entered);
            DISPATCH();
        }
        ENTRY(WITH_CLEANUP) {
            // Marker on top, the __exit__ pair below it (and, for an unwind, the saved value between).
            vt_obj_t marker = TOP();
            // None means the body ended normally. The pair is removed and None is left on top, so
            // END_FINALLY carries on with the next instruction.
            if (marker == vt_const_none) {
                call_exit(sp[-2], sp[-1], vt_const_none, vt_const_none);
                sp -= 2;
                SET_TOP(vt_const_none);
            } else if (vt_obj_is_small_int(marker)) {
                // A small int means a return or jump is passing through, with its saved value
                // under the marker. The value and marker are moved down over the __exit__ pair, so
                // that END_FINALLY finds them as it would after a plain finally.
                call_exit(sp[-3], sp[-2], vt_const_none, vt_const_none);
                sp[-3] = sp[-1];
                sp[-2] = marker;
                sp -= 2;
            } else {
                vt_obj_t type = VT_OBJ_FROM_PTR(vt_obj_get_type(marker));
                vt_obj_t ret = call_exit(sp[-2], sp[-1], type, marker);
                sp -= 2;
                // Otherwise the marker is the exception itself. A true result from __exit__
                // swallows it by leaving None in its place; a false one leaves the exception for
                // END_FINALLY to raise again.
                SET_TOP(vt_obj_is_true(ret) ? vt_const_none : marker);
            }
            DISPATCH();
        }
        ENTRY(END_FINALLY) {
            // The entry is dropped before the marker is acted on, so a raise or an unwind that
            // continues from here sees only the handlers outside this one.
            exc_sp = exc_sp - 1;
            vt_obj_t marker = POP();
            if (marker == vt_const_none) {
                DISPATCH();
            }
            if (vt_obj_is_small_int(marker)) {
                vt_int_t n = VT_OBJ_SMALL_INT_VALUE(marker);
                // unwind_return pushes -1 as its marker, while unwind_jump pushes a handler count
                // that is zero or more, so the sign tells them apart. Under the marker is the
                // return value or the jump's destination offset.
                if (n < 0) {
                    retval = POP();
                    goto unwind_return;
                }
                unw_n = static_cast<vt_uint_t>(n);
                unw_dest = static_cast<vt_uint_t>(VT_OBJ_SMALL_INT_VALUE(POP()));
                goto unwind_jump;
            }
            nlr_raise(marker);
        }
        ENTRY(POP_EXCEPT_JUMP) {
            DECODE_ULABEL;
            // Dropping the entry also drops its prev_exc, so the handled exception is no longer
            // the active one for a bare raise or for the context of later exceptions.
            exc_sp = exc_sp - 1;
            ip += ulab;
            DISPATCH_WITH_PEND_CHECK();
        }
        ENTRY(UNWIND_JUMP) {
            DECODE_SLABEL;
            // The destination is kept as an offset from the bytecode start rather than as a
            // pointer, because it may have to wait on the value stack as a small int while a
            // finally block runs. The count byte follows the label, at *ip.
            unw_dest = static_cast<vt_uint_t>(ip + slab - fun_bc->bytecode);  // from the end of the label operand
            unw_n = *ip;
            goto unwind_jump;
        }

        // ---- Iteration ----
        ENTRY(GET_ITER) {
            SET_TOP(vt_getiter(TOP(), nullptr));
            DISPATCH();
        }
        ENTRY(GET_ITER_STACK) {
            vt_obj_t obj = TOP();
            vt_obj_iter_buf_t *buf = reinterpret_cast<vt_obj_iter_buf_t *>(sp);
            vt_obj_t it = vt_getiter(obj, buf);
            // vt_getiter may build the iterator inside the four slots that begin at the object's
            // own slot. When it returns some other object, a null in the first slot records this
            // and the iterator goes in the second. The frame takes four slots either way, so the
            // loop's end can drop a fixed number.
            if (it != VT_OBJ_FROM_PTR(buf)) {
                sp[0] = VT_OBJ_NULL;
                sp[1] = it;
            }
            sp += ITER_NSLOTS - 1;
            DISPATCH();
        }
        ENTRY(FOR_ITER) {
            DECODE_ULABEL;
            // The catch branch uses this saved sp when the iterator ends by raising StopIteration
            // instead of returning null. Without it, the iterator frame would be dropped from an
            // outdated position.
            code_state->sp = sp;
            vt_obj_t *frame = sp - (ITER_NSLOTS - 1);
            vt_obj_t it = frame[0] == VT_OBJ_NULL ? frame[1] : VT_OBJ_FROM_PTR(frame);
            vt_obj_t v = vt_iternext_allow_raise(it);
            if (v == VT_OBJ_NULL) {
                sp -= ITER_NSLOTS;
                ip += ulab;
            } else {
                PUSH(v);
            }
            DISPATCH();
        }

        // ---- Building ----
        ENTRY(BUILD_TUPLE) {
            DECODE_UINT;
            // sp goes to the first of the items, whose slot takes the result. Three items move it
            // down by 2; none moves it up by 1, into a new slot. The signed cast is what makes the
            // step for zero items come out as -1.
            sp -= static_cast<vt_int_t>(unum) - 1;
            SET_TOP(vt_obj_new_tuple(unum, sp));
            DISPATCH();
        }
        ENTRY(BUILD_LIST) {
            DECODE_UINT;
            sp -= static_cast<vt_int_t>(unum) - 1;
            SET_TOP(vt_obj_new_list(unum, sp));
            DISPATCH();
        }
        ENTRY(BUILD_SET) {
            DECODE_UINT;
            sp -= static_cast<vt_int_t>(unum) - 1;
            SET_TOP(vt_obj_new_set(unum, sp));
            DISPATCH();
        }
        ENTRY(BUILD_MAP) {
            DECODE_UINT;
            PUSH(vt_obj_new_dict(unum));
            DISPATCH();
        }
        ENTRY(STORE_MAP) {
            // After this step sp[0] is the map, sp[1] the value and sp[2] the key. The map stays
            // on top for the next pair.
            sp -= 2;
            // OrderedDict({...}) stores into whatever the name OrderedDict returned.
            if (VT_LIKELY(vt_obj_is_dict_or_ordereddict(sp[0]))) {
                vt_obj_dict_store(sp[0], sp[2], sp[1]);
            } else {
                vt_obj_subscr(sp[0], sp[2], sp[1]);
            }
            DISPATCH();
        }
        ENTRY(STORE_COMP) {
            DECODE_UINT;
            // The low two bits give the kind of collection and the rest how far down the stack it
            // is. For example, 25 is 6 * 4 + 1: a dict at sp[-6], with the key on top and its
            // value below.
            vt_obj_t coll = sp[-static_cast<ptrdiff_t>(unum >> 2)];
            switch (unum & 3) {
                case 0:
                    vt_obj_list_append(coll, sp[0]);
                    sp -= 1;
                    break;
                case 1:
                    vt_obj_dict_store(coll, sp[0], sp[-1]);
                    sp -= 2;
                    break;
                default:
                    vt_obj_set_store(coll, sp[0]);
                    sp -= 1;
                    break;
            }
            DISPATCH();
        }
        ENTRY(BUILD_SLICE) {
            DECODE_UINT;
            vt_obj_t step = vt_const_none;
            if (unum == 3) {
                step = POP();
            }
            vt_obj_t stop = POP();
            vt_obj_t start = TOP();
            byte next = *ip;
            // When the next instruction is the subscript that uses the slice, both are done here
            // and ip skips the second, which saves a heap object. The type flag limits this to
            // containers that permit a slice living on the C stack.
            if ((next == VT_BC_LOAD_SUBSCR || next == VT_BC_STORE_SUBSCR) &&
                (vt_obj_get_type(sp[-1])->flags & VT_TYPE_FLAG_STACK_SLICE_OK)) {
                // The slice lives in this frame only for the subscript that follows.
                vt_obj_slice_t slice = {{&vt_type_slice}, start, stop, step};
                vt_obj_t s = VT_OBJ_FROM_PTR(&slice);
                ip += 1;
                if (next == VT_BC_LOAD_SUBSCR) {
                    sp -= 1;
                    SET_TOP(vt_obj_subscr(TOP(), s, VT_OBJ_SENTINEL));
                } else {
                    vt_obj_subscr(sp[-1], s, sp[-2]);
                    sp -= 3;
                }
                DISPATCH();
            }
            SET_TOP(vt_obj_new_slice(start, stop, step));
            DISPATCH();
        }
        ENTRY(UNPACK_SEQUENCE) {
            DECODE_UINT;
            vt_unpack_sequence(sp[0], unum, sp);
            sp += static_cast<vt_int_t>(unum) - 1;
            DISPATCH();
        }
        ENTRY(UNPACK_EX) {
            DECODE_UINT;
            vt_unpack_ex(sp[0], unum, sp);
            // The low byte counts the targets before the starred one and the next byte those after
            // it. Together with the starred list that is before + after + 1 results, one of which
            // reuses the sequence's slot. An operand of 0x0102 moves sp up by 3.
            sp += (unum & 0xff) + ((unum >> 8) & 0xff);
            DISPATCH();
        }

        // ---- Functions and calls ----
        ENTRY(MAKE_FUNCTION) {
            DECODE_UINT;
            PUSH(vt_make_function_from_proto_fun(fun_bc->child_table[unum], fun_bc->context, nullptr));
            DISPATCH();
        }
        ENTRY(MAKE_FUNCTION_DEFARGS) {
            DECODE_UINT;
            // Two slots holding the defaults become one holding the function. sp is passed as the
            // address of the first of the two.
            sp -= 1;
            SET_TOP(vt_make_function_from_proto_fun(fun_bc->child_table[unum], fun_bc->context, sp));
            DISPATCH();
        }
        ENTRY(MAKE_CLOSURE) {
            DECODE_UINT;
            vt_uint_t n_closed = *ip++;
            sp -= static_cast<vt_int_t>(n_closed) - 1;
            SET_TOP(vt_make_closure_from_proto_fun(fun_bc->child_table[unum], fun_bc->context, n_closed, sp));
            DISPATCH();
        }
        ENTRY(MAKE_CLOSURE_DEFARGS) {
            DECODE_UINT;
            vt_uint_t n_closed = *ip++;
            // There are two default slots besides the n_closed closed-over ones, so n_closed + 2
            // slots shrink to one. With n_closed 3, sp goes down by 4. The 0x100 flag tells the
            // runtime that the defaults are present.
            sp -= static_cast<vt_int_t>(n_closed) + 1;
            SET_TOP(vt_make_closure_from_proto_fun(fun_bc->child_table[unum], fun_bc->context, 0x100 | n_closed,
                                                   sp));
            DISPATCH();
        }
        ENTRY(CALL_FUNCTION) {
            DECODE_UINT;
            size_t n_pos = unum & 0xff;
            size_t n_kw = (unum >> 8) & 0xff;
            // The operand holds the positional count in its low byte and the number of keyword
            // pairs in the next. 0x0102 means 2 positional and 1 pair, so sp goes down 4 slots to
            // the function, where the result is written.
            sp -= n_pos + 2 * n_kw;
            SET_TOP(vt_call_function_n_kw(*sp, n_pos, n_kw, sp + 1));
            DISPATCH();
        }
        ENTRY(CALL_FUNCTION_VAR_KW) {
            DECODE_UINT;
            sp -= (unum & 0xff) + 2 * ((unum >> 8) & 0xff) + 1;
            SET_TOP(vt_call_method_n_kw_var(false, unum, sp));
            DISPATCH();
        }
        ENTRY(CALL_METHOD) {
            DECODE_UINT;
            size_t n_pos = unum & 0xff;
            size_t n_kw = (unum >> 8) & 0xff;
            // The extra 1 is for the self slot: sp lands on the function of the pair that
            // LOAD_METHOD left, with self and the arguments following it.
            sp -= n_pos + 2 * n_kw + 1;
            SET_TOP(vt_call_method_n_kw(n_pos, n_kw, sp));
            DISPATCH_WITH_PEND_CHECK();
        }
        ENTRY(CALL_METHOD_VAR_KW) {
            DECODE_UINT;
            sp -= (unum & 0xff) + 2 * ((unum >> 8) & 0xff) + 2;
            // The function is copied over the empty self slot, so that it stands directly before
            // its arguments as vt_call_method_n_kw_var is given it elsewhere. The result then goes
            // in the lower slot, and the stack ends at the same depth in both branches.
            if (sp[1] == VT_OBJ_NULL) {
                // A plain attribute: call it without self, from the slot above.
                sp[1] = sp[0];
                SET_TOP(vt_call_method_n_kw_var(false, unum, sp + 1));
            } else {
                SET_TOP(vt_call_method_n_kw_var(true, unum, sp));
            }
            DISPATCH_WITH_PEND_CHECK();
        }
        ENTRY(LOAD_BUILD_CLASS) {
            PUSH(vt_load_build_class());
            DISPATCH();
        }

        // ---- Imports ----
        ENTRY(IMPORT_NAME) {
            DECODE_QSTR;
            vt_obj_t fromlist = POP();
            SET_TOP(vt_import_name(qst, fromlist, TOP()));
            DISPATCH();
        }
        ENTRY(IMPORT_FROM) {
            DECODE_QSTR;
            // The module stays below the imported value, so several names can be taken from it one
            // after another.
            vt_obj_t v = vt_import_from(TOP(), qst);
            PUSH(v);
            DISPATCH();
        }
        ENTRY(IMPORT_STAR) {
            // __import__ can be replaced and return anything; only a module has names to copy.
            if (!vt_obj_is_exact_type(TOP(), &vt_type_module)) {
                vt_raise_msg(&vt_type_TypeError, nullptr);
            }
            vt_import_all(POP());
            DISPATCH();
        }

        // ---- Operators ----
        ENTRY_RANGE(UNARY_OP_MULTI) {
            // The operator is the opcode's distance from the start of its range, so the opcodes
            // must follow the order of vt_unary_op_t. BINARY_OP_MULTI depends on vt_binary_op_t in
            // the same way.
            SET_TOP(vt_unary_op(static_cast<vt_unary_op_t>(ip[-1] - VT_BC_UNARY_OP_MULTI), TOP()));
            DISPATCH();
        }
        ENTRY_RANGE(BINARY_OP_MULTI) {
            vt_obj_t rhs = POP();
            vt_obj_t lhs = TOP();
            byte op = ip[-1] - VT_BC_BINARY_OP_MULTI;
            // Small-int fast paths; everything else goes to the runtime.
            if (vt_obj_is_small_int(lhs) && vt_obj_is_small_int(rhs)) {
                vt_int_t l = VT_OBJ_SMALL_INT_VALUE(lhs);
                vt_int_t r = VT_OBJ_SMALL_INT_VALUE(rhs);
                switch (op) {
                    case VT_BINARY_OP_LESS:
                        SET_TOP(vt_obj_new_bool(l < r));
                        DISPATCH();
                    case VT_BINARY_OP_MORE:
                        SET_TOP(vt_obj_new_bool(l > r));
                        DISPATCH();
                    case VT_BINARY_OP_EQUAL:
                        SET_TOP(vt_obj_new_bool(l == r));
                        DISPATCH();
                    case VT_BINARY_OP_LESS_EQUAL:
                        SET_TOP(vt_obj_new_bool(l <= r));
                        DISPATCH();
                    case VT_BINARY_OP_MORE_EQUAL:
                        SET_TOP(vt_obj_new_bool(l >= r));
                        DISPATCH();
                    case VT_BINARY_OP_NOT_EQUAL:
                        SET_TOP(vt_obj_new_bool(l != r));
                        DISPATCH();
                    case VT_BINARY_OP_ADD:
                    case VT_BINARY_OP_INPLACE_ADD: {
                        // A small int gives up part of the word to its tag, so the sum of two fits
                        // in vt_int_t, though perhaps not in a small int. In that case the break
                        // leads to vt_binary_op below, with lhs and rhs unchanged.
                        vt_int_t s = l + r;
                        if (VT_SMALL_INT_FITS(s)) {
                            SET_TOP(VT_OBJ_NEW_SMALL_INT(s));
                            DISPATCH();
                        }
                        break;
                    }
                    case VT_BINARY_OP_SUBTRACT:
                    case VT_BINARY_OP_INPLACE_SUBTRACT: {
                        vt_int_t s = l - r;
                        if (VT_SMALL_INT_FITS(s)) {
                            SET_TOP(VT_OBJ_NEW_SMALL_INT(s));
                            DISPATCH();
                        }
                        break;
                    }
                    case VT_BINARY_OP_MULTIPLY:
                    case VT_BINARY_OP_INPLACE_MULTIPLY: {
                        vt_int_t s;
                        // Unlike a sum, a product can exceed vt_int_t itself, so overflow is
                        // checked first and the small-int range after it.
                        if (!__builtin_mul_overflow(l, r, &s) && VT_SMALL_INT_FITS(s)) {
                            SET_TOP(VT_OBJ_NEW_SMALL_INT(s));
                            DISPATCH();
                        }
                        break;
                    }
                    case VT_BINARY_OP_AND:
                    case VT_BINARY_OP_INPLACE_AND:
                        SET_TOP(lhs & rhs);  // both tag bits stay set
                        DISPATCH();
                    case VT_BINARY_OP_OR:
                    case VT_BINARY_OP_INPLACE_OR:
                        SET_TOP(lhs | rhs);
                        DISPATCH();
                    case VT_BINARY_OP_XOR:
                    case VT_BINARY_OP_INPLACE_XOR:
                        // Unlike AND and OR, XOR of the two object words would cancel the tag bit,
                        // so the result is built again from the plain values.
                        SET_TOP(VT_OBJ_NEW_SMALL_INT(l ^ r));
                        DISPATCH();
                    case VT_BINARY_OP_RSHIFT:
                    case VT_BINARY_OP_INPLACE_RSHIFT:
                        if (r >= 0) {
                            // Large counts are settled without shifting, because a C++ shift by
                            // the full width of the type or more is undefined. -5 >> 40 gives -1
                            // and 5 >> 40 gives 0. Negative counts go to the runtime.
                            SET_TOP(VT_OBJ_NEW_SMALL_INT(r >= 31 ? (l < 0 ? -1 : 0) : l >> r));
                            DISPATCH();
                        }
                        break;
                    case VT_BINARY_OP_FLOOR_DIVIDE:
                    case VT_BINARY_OP_INPLACE_FLOOR_DIVIDE:
                        // Division by zero is left to the runtime, and so is the smallest small
                        // int divided by -1, whose quotient is one more than the largest small
                        // int.
                        if (r != 0 && !(l == VT_SMALL_INT_MIN && r == -1)) {
                            SET_TOP(VT_OBJ_NEW_SMALL_INT(vt_small_int_floor_divide(l, r)));
                            DISPATCH();
                        }
                        break;
                    case VT_BINARY_OP_MODULO:
                    case VT_BINARY_OP_INPLACE_MODULO:
                        if (r != 0) {
                            SET_TOP(VT_OBJ_NEW_SMALL_INT(vt_small_int_modulo(l, r)));
                            DISPATCH();
                        }
                        break;
                    default:
                        break;
                }
            } else {
                vt_float_t fa, fb;
                // Reached when at least one operand is not a small int. If the operands don't
                // qualify, or the fast routine returns null for this operator, the general call
                // below does the work.
                if (vt_obj_float_operands(lhs, rhs, &fa, &fb)) {
                    vt_obj_t res = vt_float_binary_op_fast(static_cast<vt_binary_op_t>(op), fa, fb);
                    if (res != VT_OBJ_NULL) {
                        SET_TOP(res);
                        DISPATCH();
                    }
                }
            }
            SET_TOP(vt_binary_op(static_cast<vt_binary_op_t>(op), lhs, rhs));
            DISPATCH();
        }

        // ---- Returns, raises, yields ----
        ENTRY(RETURN_VALUE) {
            retval = POP();
            goto unwind_return;
        }
        ENTRY(RAISE_LAST) {
            // A bare raise looks through all entries, not just the top one, so it also works
            // inside a try body nested in an except block.
            vt_obj_t exc = active_exception(exc_sp, exc_stack);
            if (exc == VT_OBJ_NULL) {
                vt_raise_RuntimeError(VT_ERROR_TEXT("no active exception to reraise"));
            }
            nlr_raise(exc);
        }
        ENTRY(RAISE_OBJ) {
            vt_obj_t exc = vt_make_raise_obj(TOP());
            set_context(exc, active_exception(exc_sp, exc_stack));
            nlr_raise(exc);
        }
        ENTRY(RAISE_FROM) {
            vt_obj_t cause = POP();
            vt_obj_t exc = vt_make_raise_obj(TOP());
            set_context(exc, active_exception(exc_sp, exc_stack));
            vt_obj_exception_t *native = vt_obj_exception_get_native(exc);
            // "raise X from None" clears the cause; any other cause is first made into an
            // exception instance, so a class is accepted too. suppress_context is set in both
            // cases, while the context recorded above is kept.
            native->cause = cause == vt_const_none ? nullptr : VT_OBJ_TO_PTR<vt_obj_exception_t>(vt_make_raise_obj(cause));
            native->suppress_context = true;
            nlr_raise(exc);
        }
        ENTRY(YIELD_VALUE) {
            nlr_pop();
            // ip is already past the opcode, so the next call starts with the instruction after
            // the yield. The yielded value is still on top, at the sp saved here. The buffer is
            // popped first because it lives in this C frame.
            code_state->ip = ip;
            code_state->sp = sp;
            code_state->exc_sp_idx = static_cast<uint16_t>(exc_sp - exc_stack + 1);
            return VT_VM_RETURN_YIELD;
        }
        ENTRY(YIELD_FROM) {
            vt_obj_t send_value = POP();
            code_state->sp = sp;
            // A thrown exception takes the place of the sent value, and it is cleared so that the
            // inner iterator gets it once. The copy in t_exc is still needed after the call for
            // the GeneratorExit test.
            vt_obj_t t_exc = inject_exc;
            vt_obj_t ret_value;
            vt_vm_return_kind_t kind;
            if (t_exc != VT_OBJ_NULL) {
                inject_exc = VT_OBJ_NULL;
                kind = vt_resume(TOP(), VT_OBJ_NULL, t_exc, &ret_value);
            } else {
                kind = vt_resume(TOP(), send_value, VT_OBJ_NULL, &ret_value);
            }
            if (kind == VT_VM_RETURN_YIELD) {
                // Resume on this YIELD_FROM again, with the next sent value on top.
                PUSH(ret_value);
                nlr_pop();
                code_state->sp = sp;
                code_state->exc_sp_idx = static_cast<uint16_t>(exc_sp - exc_stack + 1);
                return VT_VM_RETURN_YIELD;
            }
            if (kind == VT_VM_RETURN_NORMAL) {
                SET_TOP(ret_value);
                // If the inner iterator answered GeneratorExit by finishing normally, this
                // generator still has to close, so the exception is raised again here. After any
                // other thrown exception, the returned value becomes the result of the expression.
                if (t_exc != VT_OBJ_NULL &&
                    vt_obj_exception_match(t_exc, VT_OBJ_FROM_PTR(&vt_type_GeneratorExit))) {
                    nlr_raise(vt_make_raise_obj(t_exc));
                }
                DISPATCH();
            }
            nlr_raise(ret_value);
        }

        // Nothing was raised, so the buffer has to be popped by hand before the function returns.
        ENTRY_DEFAULT {
            // An invalid opcode: returned at once, without running handlers.
            nlr_pop();
            code_state->state[0] = vt_obj_new_exception_msg(&vt_type_NotImplementedError, VT_ERROR_TEXT("opcode"));
            return VT_VM_RETURN_EXCEPTION;
        }
#ifdef VT_VM_SWITCH_DISPATCH
        }
#endif

    unwind_return:
        // Run the finally/with handlers between here and the function's end. A handler
        // at the current instruction has started (a return or break that opens it).
        while (exc_sp >= exc_stack) {
            vt_exc_stack_t *e = exc_sp;
            // Handlers lie after the body they guard, so a handler address beyond the current
            // instruction means it has not started. It gets the return value and a marker of -1;
            // END_FINALLY takes both off and comes back here for the entries further out. Plain
            // except entries are just dropped.
            if (vt_exc_stack_is_finally(e) && e->handler > code_state->ip) {
                sp = vt_exc_stack_sp(e);
                PUSH(retval);
                PUSH(VT_OBJ_NEW_SMALL_INT(-1));
                ip = e->handler;
                DISPATCH();
            }
            exc_sp = e - 1;
        }
        // The buffer is popped before the background callbacks run, so a raise from one of them is
        // not delivered to this frame, whose handlers are all finished.
        nlr_pop();
        code_state->sp = &code_state->state[0];
        code_state->state[0] = retval;
        background_callback_run_all();
        return VT_VM_RETURN_NORMAL;

    unwind_jump:
        // The low seven bits count the handlers still to leave. For 0x82, two entries are left,
        // then bit 7 has the iterator frame dropped as well. sp returns to each entry's saved
        // depth on the way.
        while ((unw_n & 0x7f) != 0) {
            unw_n -= 1;
            vt_exc_stack_t *e = exc_sp;
            sp = vt_exc_stack_sp(e);
            if (vt_exc_stack_is_finally(e) && e->handler > code_state->ip) {
                PUSH(VT_OBJ_NEW_SMALL_INT(unw_dest));
                // The count was lowered before being saved, because END_FINALLY removes this entry
                // itself. With 0x82, the saved 0x81 leaves one more handler to go when the jump
                // resumes.
                PUSH(VT_OBJ_NEW_SMALL_INT(unw_n));
                ip = e->handler;
                DISPATCH();
            }
            exc_sp = e - 1;
        }
        ip = fun_bc->bytecode + unw_dest;
        if (unw_n & 0x80) {
            sp -= ITER_NSLOTS;
        }
        DISPATCH_WITH_PEND_CHECK();
    } else {
        // An exception was raised by the instruction at code_state->ip.
        vt_obj_t exc = VT_OBJ_FROM_PTR(nlr.ret_val);
        const byte *ip = code_state->ip;
        byte op = *ip;
        if (vt_obj_is_exception_instance(exc) &&
            vt_obj_exception_match(exc, VT_OBJ_FROM_PTR(&vt_type_StopIteration))) {
            // Only a StopIteration raised at the FOR_ITER itself ends the loop; one raised in the
            // body arrives with another opcode and propagates. The label is decoded from the saved
            // ip, giving the same target as the null result in the handler.
            if (op == VT_BC_FOR_ITER) {
                // The iterator ended by raising: leave the loop normally.
                const byte *p = ip + 1;
                vt_uint_t ulab = vt_decode_ulabel(&p);
                code_state->ip = p + ulab;
                code_state->sp -= ITER_NSLOTS;
                goto run_code_state;
            }
            // The inner iterator finished by raising. The exception's value replaces the iterator
            // at the saved sp and execution goes on after the opcode, as when vt_resume reports a
            // normal return.
            if (op == VT_BC_YIELD_FROM) {
                *code_state->sp = vt_obj_exception_get_value(exc);
                code_state->ip = ip + 1;
                goto run_code_state;
            }
        }
        // These two opcodes raise an exception again that has already passed through this frame,
        // so a second entry for it would only point at the re-raise.
        if (op != VT_BC_END_FINALLY && op != VT_BC_RAISE_LAST) {
            add_traceback(code_state, exc);
        }
        // Looked up before any entry is dropped: the exception being handled may belong to an
        // entry that the search below discards.
        vt_obj_t context = active_exception(exc_sp, exc_stack);
        vt_exc_stack_t *e = exc_sp;
        // A handler at or before ip has already started, so it can't catch what is raised inside
        // it. Such entries are passed over until one is found whose body is still running.
        while (e >= exc_stack && e->handler <= ip) {
            e -= 1;
        }
        if (e >= exc_stack) {
            set_context(exc, context);
            // Marks the handler as running. active_exception will report exc until END_FINALLY or
            // POP_EXCEPT_JUMP drops the entry. The same object is pushed as the handler's input,
            // and for a finally block it doubles as the marker.
            e->prev_exc = exc;
            vt_obj_t *sp = vt_exc_stack_sp(e);
            *++sp = exc;
            code_state->sp = sp;
            code_state->ip = e->handler;
            exc_sp = e;
            goto run_code_state;
        }
        // No handler is left here, so the exception is handed to the caller in state[0] and the
        // handler count is reset. There is no nlr_pop on this path, as the raise has already taken
        // the buffer off.
        code_state->state[0] = exc;
        code_state->exc_sp_idx = 0;
        return VT_VM_RETURN_EXCEPTION;
    }
}
