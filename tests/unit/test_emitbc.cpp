/*
 * Drives the bytecode emitter directly, without a parser or compiler, and checks the exact bytes
 * it produces. Each test passes a body of emit calls to emit_scope, which runs it through the
 * passes and hands back a scope with finished raw code. The tests then decode the prelude to get
 * at the opcodes, the line table or the state size. Expected values sit at the limits where an
 * encoding changes its length, so a change to the bytecode format has to be matched here.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "py/emit.h"
#include "py/runtime.h"
#include "tests/unit/test_env.h"

namespace {

// Runs `body` through the stack-size, code-size and emit passes of one module scope,
// as the compiler does, and returns the scope (its raw code is filled).
scope_t *emit_scope(const std::function<void(emit_t *)> &body, size_t n_labels = 4) {
    vt_emit_common_t *ec = m_new0(vt_emit_common_t, 1);
    vt_map_init(&ec->qstr_map, 4);
    ec->const_obj_list = vt_obj_new_list(0, nullptr);
    vt_emit_common_use_qstr(ec, VT_QSTR__lt_string_gt_);
    scope_t *scope = scope_new(SCOPE_MODULE, VT_PARSE_NODE_NULL, VT_EMIT_OPT_NONE);
    emit_t *emit = vt_emit_bc_new(ec);
    vt_emit_bc_set_max_num_labels(emit, n_labels);
    for (uint8_t pass : {VT_PASS_STACK_SIZE, VT_PASS_CODE_SIZE, VT_PASS_EMIT}) {
        // A pass is repeated until end_pass accepts it. Jump sizes depend on distances, which in
        // turn depend on jump sizes, so one run may not be enough to settle them.
        do {
            vt_emit_bc_start_pass(emit, pass, scope);
            body(emit);
        } while (!vt_emit_bc_end_pass(emit));
    }
    vt_emit_bc_free(emit);
    return scope;
}

// Returns the instructions alone: the prelude is decoded to find where they start, and they run to
// the end of the function data.
std::vector<byte> opcodes(const scope_t *scope) {
    vt_bytecode_prelude_t pr;
    vt_bc_prelude_decode(scope->raw_code->fun_data, &pr);
    return std::vector<byte>(pr.opcodes, scope->raw_code->fun_data + scope->raw_code->fun_data_len);
}

void filler(emit_t *emit, int n) {
    for (int i = 0; i < n; ++i) {
        vt_emit_bc_rot_two(emit);  // one byte, no stack change
    }
}

class EmitBc : public VtTest {};

}  // namespace

// Checks each jump form on both sides of the distance where its operand grows from one byte to
// two.
TEST_F(EmitBc, JumpFormThresholds) {
    struct case_t {
        bool forward;
        bool is_signed;
        int distance;  // filler bytes between the jump and its label
        size_t expected_size;
    } cases[] = {
        // Signed forward: offsets up to 63 fit one byte.
        {true, true, 63, 2},
        {true, true, 64, 3},
        // Signed backward: the offset counts the jump itself (-(distance + 2)).
        {false, true, 62, 2},
        {false, true, 63, 3},
        // Unsigned: up to 127.
        {true, false, 127, 2},
        {true, false, 128, 3},
    };
    for (const auto &c : cases) {
        scope_t *scope = emit_scope([&](emit_t *emit) {
            if (c.forward) {
                if (c.is_signed) {
                    vt_emit_bc_pop_jump_if(emit, true, 0);
                } else {
                    vt_emit_bc_jump_if_or_pop(emit, true, 0);
                }
                filler(emit, c.distance);
                vt_emit_bc_label_assign(emit, 0);
            } else {
                vt_emit_bc_label_assign(emit, 0);
                filler(emit, c.distance);
                vt_emit_bc_pop_jump_if(emit, true, 0);
            }
        });
        std::vector<byte> code = opcodes(scope);
        // The code holds only the jump and the filler, so the total size shows which form was
        // chosen.
        ASSERT_EQ(code.size(), c.distance + c.expected_size) << c.distance;
        // A forward jump is the first instruction, while a backward one comes after the filler.
        const byte *jump = c.forward ? code.data() : code.data() + c.distance;
        EXPECT_EQ(vt_bc_instruction_size(jump), c.expected_size);
        // The operand decodes to the label, relative to the end of the operand.
        const byte *p = jump + 1;
        vt_int_t off = c.is_signed ? vt_decode_slabel(&p) : static_cast<vt_int_t>(vt_decode_ulabel(&p));
        const byte *target = p + off;
        // A forward label lies at the end of the code and a backward one at its start. With 63
        // bytes forward, the operand ends at 2 and 2 + 63 = 65 is the code size.
        EXPECT_EQ(target, c.forward ? code.data() + code.size() : code.data()) << c.distance;
    }
}

// Signed offsets are stored with 64 added, so a jump over one byte gives 65. Unsigned ones are
// stored as they are, so a label right after the instruction gives 0.
TEST_F(EmitBc, OneByteJumpEncodings) {
    scope_t *scope = emit_scope([](emit_t *emit) {
        vt_emit_bc_pop_jump_if(emit, false, 0);  // forward by 1
        vt_emit_bc_rot_two(emit);
        vt_emit_bc_label_assign(emit, 0);
    });
    EXPECT_EQ(opcodes(scope), (std::vector<byte>{VT_BC_POP_JUMP_IF_FALSE, 64 + 1, VT_BC_ROT_TWO}));
    scope = emit_scope([](emit_t *emit) {
        vt_emit_bc_setup_block(emit, 0, VT_EMIT_SETUP_EXCEPT);
        vt_emit_bc_label_assign(emit, 0);
    });
    EXPECT_EQ(opcodes(scope), (std::vector<byte>{VT_BC_SETUP_EXCEPT, 0}));
}

// At depth 2 the unwind instruction is needed: its offset is 1 because the depth byte follows the
// operand, and 0x82 joins the depth 2 with the flag for leaving a for loop. At depth 0 there is
// nothing to unwind, so four pops drop the iterator's four slots and a plain jump follows, with
// offset 0 stored as 64.
TEST_F(EmitBc, UnwindJumpForms) {
    scope_t *scope = emit_scope([](emit_t *emit) {
        vt_emit_bc_unwind_jump(emit, 0 | VT_EMIT_BREAK_FROM_FOR, 2);
        vt_emit_bc_label_assign(emit, 0);
        vt_emit_bc_unwind_jump(emit, 1 | VT_EMIT_BREAK_FROM_FOR, 0);
        vt_emit_bc_label_assign(emit, 1);
    });
    EXPECT_EQ(opcodes(scope), (std::vector<byte>{VT_BC_UNWIND_JUMP, 64 + 1, 0x82, VT_BC_POP_TOP, VT_BC_POP_TOP,
                                                 VT_BC_POP_TOP, VT_BC_POP_TOP, VT_BC_JUMP, 64}));
}

// Nothing can run straight on after a return, so what follows is left out. Assigning a label turns
// output on again, even though no jump here refers to it.
TEST_F(EmitBc, OutputIsSuppressedUntilTheNextLabel) {
    scope_t *scope = emit_scope([](emit_t *emit) {
        vt_emit_bc_load_const_tok(emit, VT_TOKEN_KW_NONE);
        vt_emit_bc_return_value(emit);
        vt_emit_bc_load_const_tok(emit, VT_TOKEN_KW_TRUE);  // dropped
        vt_emit_bc_label_assign(emit, 0);
        vt_emit_bc_load_const_tok(emit, VT_TOKEN_KW_FALSE);
        vt_emit_bc_return_value(emit);
    });
    EXPECT_EQ(opcodes(scope), (std::vector<byte>{VT_BC_LOAD_CONST_NONE, VT_BC_RETURN_VALUE, VT_BC_LOAD_CONST_FALSE,
                                                 VT_BC_RETURN_VALUE}));
}

// The five constants set the peak of 5. Building the list brings the depth down to 1 and the
// iterator then takes it to 4, which must not replace the peak.
TEST_F(EmitBc, StackSizeIsTheDeepestPoint) {
    scope_t *scope = emit_scope([](emit_t *emit) {
        for (int i = 0; i < 5; ++i) {
            vt_emit_bc_load_const_small_int(emit, i);
        }
        vt_emit_bc_build(emit, 5, VT_EMIT_BUILD_LIST);
        vt_emit_bc_get_iter(emit, true);  // four slots
        vt_emit_bc_pop_top(emit);
        vt_emit_bc_return_value(emit);
    });
    EXPECT_EQ(scope->stack_size, 5);
    vt_bytecode_prelude_t pr;
    vt_bc_prelude_decode(scope->raw_code->fun_data, &pr);
    // This scope has no locals, so the state consists of the stack alone.
    EXPECT_EQ(pr.n_state, 5u);
}

// A one-byte step holds up to 3 lines above its low five bits, which hold up to 31 bytes. The long
// form sets the top bit, keeps the bytes in the low four bits and spreads the line count over the
// next three bits and the second byte: 952 lines are 3 * 256 + 0xb8.
TEST_F(EmitBc, LineTableSteps) {
    struct case_t {
        int bytes;
        size_t line;
        std::vector<byte> table;
    } cases[] = {
        {2, 101, {0x82, 100}},           // 100 lines with 2 bytes: one two-byte step
        {40, 2, {0x1f, 0x29}},           // 40 bytes, 1 line: 31 bytes, then 9 bytes and 1 line
        {0, 5, {0x60, 0x20}},            // 4 lines at offset 0: 3 then 1
        {3, 4, {0x63}},                  // 3 bytes and 3 lines in one byte
        {5, 8, {0x85, 7}},               // 7 lines need the long form
        {0, 3000, {0x80 | (7 << 4), 0xff, 0x80 | (3 << 4), 0xb8}},  // 2999 lines: 2047 then 952
    };
    for (const auto &c : cases) {
        scope_t *scope = emit_scope([&](emit_t *emit) {
            filler(emit, c.bytes);
            vt_emit_bc_set_source_line(emit, c.line);
            vt_emit_bc_set_source_line(emit, c.line);  // never backwards, never twice
            vt_emit_bc_set_source_line(emit, 1);
            vt_emit_bc_rot_two(emit);
        });
        vt_bytecode_prelude_t pr;
        vt_bc_prelude_decode(scope->raw_code->fun_data, &pr);
        EXPECT_EQ(std::vector<byte>(pr.line_info, pr.line_info_top), c.table) << c.bytes << " " << c.line;
        EXPECT_EQ(vt_bc_get_line(pr.line_info, pr.line_info_top, c.bytes), c.line);
        if (c.bytes > 0) {
            EXPECT_EQ(vt_bc_get_line(pr.line_info, pr.line_info_top, c.bytes - 1), 1u);
        }
    }
}

// A long unsigned operand has 15 bits for the distance, so 32767 is the limit and 32800 must raise
// instead of being cut short.
TEST_F(EmitBc, OverflowRaises) {
    vt_obj_t exc = vt_test_catch([] {
        emit_scope([](emit_t *emit) {
            vt_emit_bc_setup_block(emit, 0, VT_EMIT_SETUP_FINALLY);
            filler(emit, 32800);
            vt_emit_bc_label_assign(emit, 0);
        });
    });
    ASSERT_NE(exc, VT_OBJ_NULL);
    EXPECT_EQ(vt_test_exception_text(exc), "RuntimeError: bytecode overflow");
    // The largest distance that fits.
    scope_t *scope = emit_scope([](emit_t *emit) {
        vt_emit_bc_setup_block(emit, 0, VT_EMIT_SETUP_FINALLY);
        filler(emit, 32767);
        vt_emit_bc_label_assign(emit, 0);
    });
    // The filler plus one opcode byte and the two-byte operand.
    EXPECT_EQ(opcodes(scope).size(), 32767u + 3);
}
