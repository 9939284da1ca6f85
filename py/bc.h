// The code format shared by the compiler, the interpreter and precompiled files:
// opcodes, variable-length integers, the prelude and the line-number table.
#pragma once

#include "py/qstr.h"

constexpr int VT_BC_STACK_VAR = 0x7f;  // stack change depends on the operand

// Sizes the code format holds: the frame (locals and value stack, also the handler
// stack) in the code state's 16-bit count; positional and keyword counts of a call in
// a byte each of its operand; children as many as a precompiled file may carry.
constexpr size_t VT_BC_MAX_STATE = 0xffff;
constexpr size_t VT_BC_MAX_CALL_ARGS = 0xff;
constexpr size_t VT_BC_MAX_CHILDREN = 0xffff;

enum vt_bc_operand_form_t : uint8_t {
    VT_BC_FORM_NONE,
    VT_BC_FORM_QSTR,
    VT_BC_FORM_UINT,
    VT_BC_FORM_SINT,
    VT_BC_FORM_OBJ,
    VT_BC_FORM_CHILD,
    VT_BC_FORM_CHILD_BYTE,
    VT_BC_FORM_SLABEL,
    VT_BC_FORM_ULABEL,
    VT_BC_FORM_SLABEL_BYTE,
    VT_BC_FORM_INVALID,
};

enum : uint8_t {
#define VT_BC_OP(name, code, form, stack) VT_BC_##name = code,
#define VT_BC_RANGE(name, first, last, stack) VT_BC_##name = first, VT_BC_##name##_LAST = last,
#include "py/bc_opcodes.def"
#undef VT_BC_OP
#undef VT_BC_RANGE
};

constexpr int VT_BC_LOAD_CONST_SMALL_INT_MULTI_EXCESS = 16;  // value = opcode - 0x80
constexpr int VT_BC_NUM_SINGLE_OPCODES = 0
#define VT_BC_OP(name, code, form, stack) +1
#define VT_BC_RANGE(name, first, last, stack)
#include "py/bc_opcodes.def"
#undef VT_BC_OP
#undef VT_BC_RANGE
    ;
static_assert(VT_BC_NUM_SINGLE_OPCODES == 72);
static_assert(VT_BC_BINARY_OP_MULTI_LAST - VT_BC_BINARY_OP_MULTI == 34);

struct vt_bc_opcode_info_t {
    const char *name;  // null for an invalid opcode
    vt_bc_operand_form_t form;
    int8_t stack;  // VT_BC_STACK_VAR when it depends on the operand
};

// Per-opcode information for all 256 byte values, built at compile time.
consteval auto vt_bc_make_opcode_table() {
    struct table_t {
        vt_bc_opcode_info_t info[256];
    } t{};
    for (auto &e : t.info) {
        e = {nullptr, VT_BC_FORM_INVALID, 0};
    }
#define VT_BC_OP(name, code, form, stack) t.info[code] = {#name, VT_BC_FORM_##form, static_cast<int8_t>(stack)};
#define VT_BC_RANGE(name, first, last, stack)          \
    for (int i = first; i <= last; ++i) {              \
        t.info[i] = {#name, VT_BC_FORM_NONE, (stack)}; \
    }
#include "py/bc_opcodes.def"
#undef VT_BC_OP
#undef VT_BC_RANGE
    return t;
}
inline constexpr auto vt_bc_opcode_table = vt_bc_make_opcode_table();

inline const vt_bc_opcode_info_t &vt_bc_opcode_info(byte op) { return vt_bc_opcode_table.info[op]; }

// ---- Variable-length integers ----

// Unsigned: big-endian groups of 7 bits, bit 7 set on every byte but the last.
// Returns the number of bytes written (at most 5); buf may be null to measure.
size_t vt_encode_uint(byte *buf, vt_uint_t val);
// Signed: the same grouping of the two's complement, bit 6 of the first byte is the sign.
size_t vt_encode_sint(byte *buf, vt_int_t val);

inline vt_uint_t vt_decode_uint(const byte **ptr) {
    vt_uint_t unum = 0;
    byte val;
    const byte *p = *ptr;
    do {
        val = *p++;
        unum = (unum << 7) | (val & 0x7f);
    } while ((val & 0x80) != 0);
    *ptr = p;
    return unum;
}
inline vt_uint_t vt_decode_uint_value(const byte *ptr) { return vt_decode_uint(&ptr); }
inline const byte *vt_decode_uint_skip(const byte *ptr) {
    while ((*ptr++) & 0x80) {
    }
    return ptr;
}
inline vt_int_t vt_decode_sint(const byte **ptr) {
    const byte *p = *ptr;
    vt_int_t num = (*p & 0x40) ? -1 : 0;
    byte val;
    do {
        val = *p++;
        num = static_cast<vt_int_t>(static_cast<vt_uint_t>(num) << 7) | (val & 0x7f);
    } while ((val & 0x80) != 0);
    *ptr = p;
    return num;
}

// ---- Labels ----
// Signed: one byte 0vvvvvvv = offset + 64, or 1vvvvvvv vvvvvvvv = offset + 0x4000 (low 7 bits first).
// Unsigned: one byte = offset (0..127), or the two-byte form holding the offset itself.
// The offset counts from the end of the label operand: the end of the instruction, except
// for UNWIND_JUMP, whose count byte follows the label.
inline vt_int_t vt_decode_slabel(const byte **ptr) {
    const byte *p = *ptr;
    vt_int_t v = p[0] & 0x7f;
    if (p[0] & 0x80) {
        v |= static_cast<vt_int_t>(p[1]) << 7;
        *ptr = p + 2;
        return v - 0x4000;
    }
    *ptr = p + 1;
    return v - 64;
}
inline vt_uint_t vt_decode_ulabel(const byte **ptr) {
    const byte *p = *ptr;
    vt_uint_t v = p[0] & 0x7f;
    if (p[0] & 0x80) {
        v |= static_cast<vt_uint_t>(p[1]) << 7;
        *ptr = p + 2;
        return v;
    }
    *ptr = p + 1;
    return v;
}

// ---- The prelude ----

// Scope flags kept in the signature.
enum : uint8_t {
    VT_SCOPE_FLAG_GENERATOR = 0x01,
    VT_SCOPE_FLAG_VARKEYWORDS = 0x02,
    VT_SCOPE_FLAG_VARARGS = 0x04,
    VT_SCOPE_FLAG_DEFKWARGS = 0x08,
    VT_SCOPE_FLAG_ASYNC = 0x10,
};

struct vt_bytecode_prelude_t {
    size_t n_state;
    size_t n_exc_stack;
    size_t scope_flags;
    size_t n_pos_args;
    size_t n_kwonly_args;
    size_t n_def_pos_args;
    size_t n_info;
    size_t n_cell;
    qstr_short_t qstr_block_name_idx;  // index into the module's string table
    const byte *line_info;             // start of the line-number table
    const byte *line_info_top;         // end of the code info
    const byte *opcodes;               // the first instruction
};

// Write the signature; returns the bytes written (buf may be null to measure).
size_t vt_bc_encode_signature(byte *buf, size_t n_state, size_t n_exc_stack, size_t scope_flags, size_t n_pos_args,
                              size_t n_kwonly_args, size_t n_def_pos_args);
// Write the size header (n_info, n_cell); returns the bytes written (buf may be null).
size_t vt_bc_encode_size(byte *buf, size_t n_info, size_t n_cell);

void vt_bc_decode_signature(const byte **ip, size_t *n_state, size_t *n_exc_stack, size_t *scope_flags,
                            size_t *n_pos_args, size_t *n_kwonly_args, size_t *n_def_pos_args);
void vt_bc_decode_size(const byte **ip, size_t *n_info, size_t *n_cell);
// Decode the whole prelude of a code block.
void vt_bc_prelude_decode(const byte *code, vt_bytecode_prelude_t *prelude);

// One entry of a line-number table: the bytecode bytes it covers and the lines it adds.
// One byte (bit 7 clear: 5 bits of bytes, 2 of lines) or two (4 bits of bytes, 11 of lines).
struct vt_bc_line_step_t {
    size_t bc_delta;
    size_t line_delta;
};
// Decodes the entry at *p and moves *p past it.
inline vt_bc_line_step_t vt_bc_decode_line_step(const byte **p) {
    const byte *q = *p;
    if ((*q & 0x80) == 0) {
        *p = q + 1;
        return {static_cast<size_t>(*q & 0x1f), static_cast<size_t>((*q >> 5) & 3)};
    }
    *p = q + 2;
    return {static_cast<size_t>(*q & 0xf), (static_cast<size_t>((*q >> 4) & 7) << 8) | q[1]};
}

// Line of a bytecode offset from a line-number table [line_info, line_info_top).
size_t vt_bc_get_line(const byte *line_info, const byte *line_info_top, size_t bc_offset);

// Bytes taken by the instruction at ip (opcode and operands), for walking code.
size_t vt_bc_instruction_size(const byte *ip);
