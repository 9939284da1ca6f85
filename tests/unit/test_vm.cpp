// The interpreter loop on hand-assembled code blocks, in both dispatch builds.
#include <vector>

#include "py/bc_frame.h"
#include "py/gc.h"
#include "tests/unit/test_env.h"

namespace {

// A code block under construction: prelude, then instructions with two-byte jumps.
struct vm_asm_t {
    // Holds instructions only: make_fun() puts the prelude in front later. Jump offsets are
    // relative, so the shift does not disturb them.
    std::vector<byte> bc;

    void op(byte o) { bc.push_back(o); }
    void uint(vt_uint_t v) {
        byte b[5];
        size_t n = vt_encode_uint(b, v);
        bc.insert(bc.end(), b, b + n);
    }
    void op_uint(byte o, vt_uint_t v) {
        op(o);
        uint(v);
    }
    void small_int(vt_int_t v) {
        op(VT_BC_LOAD_CONST_SMALL_INT);
        byte b[6];
        size_t n = vt_encode_sint(b, v);
        bc.insert(bc.end(), b, b + n);
    }
    size_t here() const { return bc.size(); }
    // A jump whose target is set later by bind().
    size_t jump(byte o) {
        // Returns the index of the first operand byte, not of the opcode. The two placeholder
        // bytes fix the instruction's length, so code after it can be laid out before the target
        // is known.
        op(o);
        size_t at = bc.size();
        bc.push_back(0x80);
        bc.push_back(0);
        return at;
    }
    void set(size_t at, vt_int_t target, bool is_signed) {
        // Offsets count from the byte after the operand. Signed ones are biased by 0x4000, and the
        // result is stored low seven bits first with the top bit set. A jump at 0 back to 0 has at
        // = 1, so off = -3, v = 0x3ffd and the bytes are 0xfd 0x7f. v must stay within 0 to
        // 0x7fff, or the second byte loses bits.
        vt_int_t off = target - static_cast<vt_int_t>(at + 2);
        vt_int_t v = off + (is_signed ? 0x4000 : 0);
        bc[at] = static_cast<byte>(0x80 | (v & 0x7f));
        bc[at + 1] = static_cast<byte>(v >> 7);
    }
    void bind(size_t at, bool is_signed) { set(at, static_cast<vt_int_t>(here()), is_signed); }
    void jump_back(byte o, size_t target) { set(jump(o), static_cast<vt_int_t>(target), true); }
};

// A prelude for n_state slots and n_exc handler entries, no parameters, name index 1,
// then a line table saying every instruction is on line 3.
std::vector<byte> prelude(size_t n_state, size_t n_exc) {
    std::vector<byte> p(16);
    size_t n = vt_bc_encode_signature(p.data(), n_state, n_exc, 0, 0, 0, 0);
    const byte info[] = {1, 0x40};  // name index 1; a step of 0 bytes and 2 lines
    n += vt_bc_encode_size(p.data() + n, sizeof(info), 0);
    // Cuts the 16-byte scratch space down to the bytes really encoded, so that the info bytes
    // follow directly.
    p.resize(n);
    p.insert(p.end(), info, info + sizeof(info));
    return p;
}

// fun is built on code.data(), so the fixture must outlive any run of it. Moving the fixture keeps
// the vector's buffer in place, but a copy's fun would still refer to the first fixture's bytes.
struct vm_fixture_t {
    std::vector<byte> code;
    vt_module_context_t *context;
    vt_obj_t fun;
};

vm_fixture_t make_fun(const vm_asm_t &a, std::vector<vt_obj_t> objs = {}) {
    vm_fixture_t f;
    f.code = prelude(16, 2);
    f.code.insert(f.code.end(), a.bc.begin(), a.bc.end());
    f.context = m_new(vt_module_context_t, 1);
    f.context->module.base.type = &vt_type_module;
    f.context->module.globals = VT_OBJ_TO_PTR<vt_obj_dict_t>(vt_obj_new_dict(0));
    f.context->constants.qstr_table = m_new(qstr_short_t, 2);
    // Entry 0 turns up as the file and entry 1, the prelude's name index, as the function in the
    // traceback that ErrorsComeBackAsResults reads.
    f.context->constants.qstr_table[0] = VT_QSTR___main__;
    f.context->constants.qstr_table[1] = VT_QSTR_function;
    // The extra slot keeps the allocation from being zero-length when a test passes no objects.
    f.context->constants.obj_table = m_new(vt_obj_t, objs.size() + 1);
    for (size_t i = 0; i < objs.size(); ++i) {
        f.context->constants.obj_table[i] = objs[i];
    }
    f.fun = vt_obj_new_fun_bc(nullptr, f.code.data(), f.context, nullptr);
    return f;
}

using executor_t = vt_vm_return_kind_t (*)(vt_code_state_t *, vt_obj_t);

// Runs the function's code in a fresh code state; returns the result kind and value.
vt_vm_return_kind_t run(const vm_fixture_t &f, executor_t exec, vt_obj_t *result) {
    vt_obj_fun_bc_t *fun = VT_OBJ_TO_PTR<vt_obj_fun_bc_t>(f.fun);
    size_t n_state, n_exc;
    // The frame size comes from the prelude itself, so it follows whatever make_fun() encoded.
    vt_bc_decode_state_size(fun->bytecode, &n_state, &n_exc);
    auto *cs = static_cast<vt_code_state_t *>(vt_pystack_alloc(vt_code_state_size(n_state, n_exc)));
    cs->fun_bc = fun;
    cs->n_state = static_cast<uint16_t>(n_state);
    vt_setup_code_state(cs, 0, 0, nullptr);
    vt_vm_return_kind_t kind = exec(cs, VT_OBJ_NULL);
    *result = cs->state[0];
    // The frame goes back only after state[0] is copied out. That slot carries the returned value
    // or, for an exception result, the exception object.
    vt_pystack_free(cs);
    return kind;
}

byte binop(vt_binary_op_t op) { return static_cast<byte>(VT_BC_BINARY_OP_MULTI + static_cast<int>(op)); }

// The parameter is the loop function itself, so each TEST_P body runs once per dispatch build on
// identical code.
class VmLoop : public VtTest, public ::testing::WithParamInterface<executor_t> {};

TEST_P(VmLoop, ArithmeticLocalsAndLoops) {
    // i = 0; s = 0; while i < 10: s += i; i += 1; return s * 1000 + 47
    vm_asm_t a;
    // The one-byte form has a bias of 16: the value 0 is base + 16, 10 is base + 26. The 1000
    // further down takes small_int(), with its own operand bytes.
    a.op(VT_BC_LOAD_CONST_SMALL_INT_MULTI + 16);  // 0
    a.op(VT_BC_STORE_FAST_MULTI + 0);
    a.op(VT_BC_LOAD_CONST_SMALL_INT_MULTI + 16);
    a.op(VT_BC_STORE_FAST_MULTI + 1);
    size_t top = a.here();
    a.op(VT_BC_LOAD_FAST_MULTI + 0);
    a.op(VT_BC_LOAD_CONST_SMALL_INT_MULTI + 16 + 10);
    a.op(binop(VT_BINARY_OP_LESS));
    size_t exit = a.jump(VT_BC_POP_JUMP_IF_FALSE);
    a.op(VT_BC_LOAD_FAST_MULTI + 1);
    a.op(VT_BC_LOAD_FAST_MULTI + 0);
    a.op(binop(VT_BINARY_OP_INPLACE_ADD));
    a.op(VT_BC_STORE_FAST_MULTI + 1);
    a.op(VT_BC_LOAD_FAST_MULTI + 0);
    a.op(VT_BC_LOAD_CONST_SMALL_INT_MULTI + 16 + 1);
    a.op(binop(VT_BINARY_OP_INPLACE_ADD));
    a.op(VT_BC_STORE_FAST_MULTI + 0);
    a.jump_back(VT_BC_JUMP, top);
    // This conditional jump takes a signed offset even though it goes forward, unlike the handler
    // and FOR_ITER jumps, which are bound unsigned.
    a.bind(exit, true);
    a.op(VT_BC_LOAD_FAST_MULTI + 1);
    a.small_int(1000);
    a.op(binop(VT_BINARY_OP_MULTIPLY));
    a.op(VT_BC_LOAD_CONST_SMALL_INT_MULTI + 16 + 47);
    a.op(binop(VT_BINARY_OP_ADD));
    a.op(VT_BC_RETURN_VALUE);
    vm_fixture_t f = make_fun(a);
    vt_obj_t res;
    ASSERT_EQ(run(f, GetParam(), &res), VT_VM_RETURN_NORMAL);
    // The loop leaves s = 0 + 1 + ... + 9 = 45, and 45 * 1000 + 47 = 45047.
    EXPECT_EQ(res, VT_OBJ_NEW_SMALL_INT(45047));
}

TEST_P(VmLoop, ExceptFinallyAndUnwindJump) {
    // try: 1 // 0 except: pass; then a for loop whose body breaks out of a try/finally.
    vm_asm_t a;
    size_t h = a.jump(VT_BC_SETUP_EXCEPT);
    a.op(VT_BC_LOAD_CONST_SMALL_INT_MULTI + 16 + 1);
    a.op(VT_BC_LOAD_CONST_SMALL_INT_MULTI + 16);
    a.op(binop(VT_BINARY_OP_FLOOR_DIVIDE));
    // Reached only if the division fails to raise; the test would then end early with the quotient
    // instead of 99.
    a.op(VT_BC_RETURN_VALUE);
    a.bind(h, false);
    // The handler is entered with the exception on the stack, and nothing here uses it.
    a.op(VT_BC_POP_TOP);
    // Bound to the very next instruction, so the offset is 0. The opcode is still needed to leave
    // the handler.
    size_t after = a.jump(VT_BC_POP_EXCEPT_JUMP);
    a.bind(after, false);
    // s = 1; for x in range(10): try: break finally: s = s + 98
    a.op(VT_BC_LOAD_CONST_SMALL_INT_MULTI + 16 + 1);
    a.op(VT_BC_STORE_FAST_MULTI + 0);
    a.op_uint(VT_BC_LOAD_CONST_OBJ, 0);
    a.op(VT_BC_GET_ITER_STACK);
    size_t top = a.here();
    size_t end = a.jump(VT_BC_FOR_ITER);
    a.op(VT_BC_STORE_FAST_MULTI + 1);
    size_t fin = a.jump(VT_BC_SETUP_FINALLY);
    // The target lies past the loop and is not known yet, so it is set after the loop's end is
    // bound. The unwind jump has one more operand byte after its offset, which must follow at
    // once.
    size_t brk = a.jump(VT_BC_UNWIND_JUMP);
    a.op(0x81);
    // The path that falls into the finally body without a jump; the break skips it.
    a.op(VT_BC_LOAD_CONST_NONE);
    a.bind(fin, false);
    a.op(VT_BC_LOAD_FAST_MULTI + 0);
    a.small_int(98);
    a.op(binop(VT_BINARY_OP_ADD));
    a.op(VT_BC_STORE_FAST_MULTI + 0);
    a.op(VT_BC_END_FINALLY);
    a.jump_back(VT_BC_JUMP, top);
    a.bind(end, false);
    a.set(brk, static_cast<vt_int_t>(a.here()), true);
    a.op(VT_BC_LOAD_FAST_MULTI + 0);
    a.op(VT_BC_RETURN_VALUE);
    vm_fixture_t f = make_fun(a, {vt_obj_new_range(0, 10, 1)});
    vt_obj_t res;
    ASSERT_EQ(run(f, GetParam(), &res), VT_VM_RETURN_NORMAL) << vt_test_exception_text(res);
    // 1 + 98 = 99 shows that the finally body ran exactly once. Without it s would stay 1, and if
    // the break were lost ten passes would give 981.
    EXPECT_EQ(res, VT_OBJ_NEW_SMALL_INT(99));
}

TEST_P(VmLoop, ReturnThroughFinally) {
    // try: return 1 finally: (nothing | return 2)
    for (bool override_it : {false, true}) {
        vm_asm_t a;
        size_t fin = a.jump(VT_BC_SETUP_FINALLY);
        a.op(VT_BC_LOAD_CONST_SMALL_INT_MULTI + 16 + 1);
        // The return must run the finally body first. END_FINALLY then resumes it with the value
        // 1, unless the body returns 2 itself.
        a.op(VT_BC_RETURN_VALUE);
        a.op(VT_BC_LOAD_CONST_NONE);
        a.bind(fin, false);
        if (override_it) {
            a.op(VT_BC_LOAD_CONST_SMALL_INT_MULTI + 16 + 2);
            a.op(VT_BC_RETURN_VALUE);
        }
        a.op(VT_BC_END_FINALLY);
        // A return of None catches the case where END_FINALLY forgets the pending return and
        // simply carries on.
        a.op(VT_BC_LOAD_CONST_NONE);
        a.op(VT_BC_RETURN_VALUE);
        vm_fixture_t f = make_fun(a);
        vt_obj_t res;
        ASSERT_EQ(run(f, GetParam(), &res), VT_VM_RETURN_NORMAL);
        EXPECT_EQ(res, VT_OBJ_NEW_SMALL_INT(override_it ? 2 : 1));
    }
}

TEST_P(VmLoop, ErrorsComeBackAsResults) {
    // Unbound local, an exception with its traceback entry, an invalid opcode.
    vm_asm_t unbound;
    // Slot 3 is never stored and the function gets no arguments, so the load finds it unbound.
    unbound.op(VT_BC_LOAD_FAST_MULTI + 3);
    unbound.op(VT_BC_RETURN_VALUE);
    vt_obj_t res;
    ASSERT_EQ(run(make_fun(unbound), GetParam(), &res), VT_VM_RETURN_EXCEPTION);
    EXPECT_EQ(vt_test_exception_text(res), "NameError: local variable referenced before assignment");
    size_t n;
    size_t *tb;
    vt_obj_exception_get_traceback(res, &n, &tb);
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(tb[0], VT_QSTR___main__);
    EXPECT_EQ(tb[1], 3u);
    EXPECT_EQ(tb[2], VT_QSTR_function);

    vm_asm_t bad;
    bad.op(VT_BC_LOAD_CONST_NONE);
    bad.op(0x00);
    ASSERT_EQ(run(make_fun(bad), GetParam(), &res), VT_VM_RETURN_EXCEPTION);
    EXPECT_EQ(vt_test_exception_text(res), "NotImplementedError: opcode");

    // A bare raise with nothing being handled.
    vm_asm_t reraise;
    reraise.op(VT_BC_RAISE_LAST);
    ASSERT_EQ(run(make_fun(reraise), GetParam(), &res), VT_VM_RETURN_EXCEPTION);
    EXPECT_EQ(vt_test_exception_text(res), "RuntimeError: no active exception to reraise");
}

TEST_P(VmLoop, PendingExceptionStopsAnEndlessLoop) {
    vm_asm_t a;
    size_t top = a.here();
    // The block is this one jump to itself with no return, so only a check for pending exceptions
    // made while looping can end the run.
    a.jump_back(VT_BC_JUMP, top);
    vm_fixture_t f = make_fun(a);
    vt_sched_keyboard_interrupt();
    vt_obj_t res;
    ASSERT_EQ(run(f, GetParam(), &res), VT_VM_RETURN_EXCEPTION);
    EXPECT_EQ(vt_obj_get_type(res), &vt_type_KeyboardInterrupt);
    // Raising the interrupt must also clear it, or it would be raised again by later code.
    EXPECT_EQ(VT_STATE_THREAD(vt_pending_exception), VT_OBJ_NULL);
}

TEST_P(VmLoop, SliceBuiltInTheFrame) {
    // [10, 20, 30, 40][1:3] through BUILD_SLICE + LOAD_SUBSCR: no heap slice is made.
    vm_asm_t a;
    a.small_int(10);
    a.small_int(20);
    a.small_int(30);
    a.small_int(40);
    a.op_uint(VT_BC_BUILD_LIST, 4);
    a.op(VT_BC_LOAD_CONST_SMALL_INT_MULTI + 16 + 1);
    a.op(VT_BC_LOAD_CONST_SMALL_INT_MULTI + 16 + 3);
    // The operand 2 means start and stop without a step.
    a.op_uint(VT_BC_BUILD_SLICE, 2);
    a.op(VT_BC_LOAD_SUBSCR);
    a.op(VT_BC_RETURN_VALUE);
    vt_obj_t res;
    ASSERT_EQ(run(make_fun(a), GetParam(), &res), VT_VM_RETURN_NORMAL) << vt_test_exception_text(res);
    EXPECT_EQ(vt_test_print(res), "[20, 30]");
}

// The name generator goes by position, so the order of these values must match it. A third value
// would also be called "Switch", and gtest rejects duplicate names.
INSTANTIATE_TEST_SUITE_P(Dispatch, VmLoop, ::testing::Values(&vt_execute_bytecode, &vt_execute_bytecode_switch),
                         [](const auto &info) { return info.index == 0 ? "ComputedGoto" : "Switch"; });

}  // namespace
