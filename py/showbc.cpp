/*
 * Prints compiled bytecode as readable text. The tree walk takes one raw code at a time: its
 * prelude, its instructions, then its children. Both of the first two printers decode the prelude
 * from fun_data themselves, so either can be called alone and they share no state. The instruction
 * loop moves forward by the size that print_instruction returns, so that result decides where the
 * next opcode is read. Without constants tables, name and object operands are shown as "#" and
 * their index.
 */
#include "py/showbc.h"

#include "py/obj.h"

namespace {

void print_qstr_operand(const vt_print_t *print, vt_uint_t idx, const vt_module_constants_t *constants) {
    if (constants != nullptr) {
        vt_printf(print, "%q", static_cast<qstr>(constants->qstr_table[idx]));
    } else {
        vt_printf(print, "#%u", static_cast<unsigned>(idx));
    }
}

// Indexed by the opcode's distance from VT_BC_UNARY_OP_MULTI, so the order must follow the opcode
// numbering.
const char *const unary_names[] = {"positive", "negative", "invert", "not"};
// Indexed the same way from VT_BC_BINARY_OP_MULTI: comparisons first, then in-place operators,
// then the plain ones.
const char *const binary_names[] = {
    "<", ">", "==", "<=", ">=", "!=", "in", "is", "exception-match",
    "|=", "^=", "&=", "<<=", ">>=", "+=", "-=", "*=", "@=", "//=", "/=", "%=", "**=",
    "|", "^", "&", "<<", ">>", "+", "-", "*", "@", "//", "/", "%", "**",
};
// Catches an added or dropped name, but not two names that changed places.
static_assert(VT_ARRAY_SIZE(binary_names) == 35);

// Prints one instruction; returns its size.
size_t print_instruction(const vt_print_t *print, const byte *code_start, const byte *ip,
                         const vt_module_constants_t *constants) {
    byte op = *ip;
    const vt_bc_opcode_info_t &info = vt_bc_opcode_info(op);
    // The size comes from the shared size function and not from how far p gets below, so an
    // operand's printing cannot shift the listing.
    size_t size = vt_bc_instruction_size(ip);
    vt_printf(print, "  %04u ", static_cast<unsigned>(ip - code_start));
    // A byte with no opcode name is skipped alone, so the listing goes on at the next byte.
    if (info.name == nullptr) {
        vt_printf(print, "INVALID 0x%02x\n", op);
        return 1;
    }
    // These opcodes carry their operand in the opcode byte itself and are one byte long. The
    // integer is stored with a bias of 0x80, so byte 0x83 would stand for 3.
    if (op >= VT_BC_LOAD_CONST_SMALL_INT_MULTI && op <= VT_BC_LOAD_CONST_SMALL_INT_MULTI_LAST) {
        vt_printf(print, "LOAD_CONST_SMALL_INT %d\n", static_cast<int>(op) - 0x80);
        return 1;
    }
    if (op >= VT_BC_LOAD_FAST_MULTI && op <= VT_BC_LOAD_FAST_MULTI_LAST) {
        vt_printf(print, "LOAD_FAST %u\n", static_cast<unsigned>(op - VT_BC_LOAD_FAST_MULTI));
        return 1;
    }
    if (op >= VT_BC_STORE_FAST_MULTI && op <= VT_BC_STORE_FAST_MULTI_LAST) {
        vt_printf(print, "STORE_FAST %u\n", static_cast<unsigned>(op - VT_BC_STORE_FAST_MULTI));
        return 1;
    }
    if (op >= VT_BC_UNARY_OP_MULTI && op <= VT_BC_UNARY_OP_MULTI_LAST) {
        vt_printf(print, "UNARY_OP %s\n", unary_names[op - VT_BC_UNARY_OP_MULTI]);
        return 1;
    }
    if (op >= VT_BC_BINARY_OP_MULTI && op <= VT_BC_BINARY_OP_MULTI_LAST) {
        vt_printf(print, "BINARY_OP %s\n", binary_names[op - VT_BC_BINARY_OP_MULTI]);
        return 1;
    }
    vt_print_str(print, info.name);
    const byte *p = ip + 1;
    const byte *end_of_label;
    switch (info.form) {
        case VT_BC_FORM_QSTR:
            vt_print_str(print, " ");
            print_qstr_operand(print, vt_decode_uint(&p), constants);
            break;
        case VT_BC_FORM_UINT:
            // Call opcodes pack two counts into one operand: the low 8 bits for n, the rest for
            // nkw. 0x0203 prints "n=3 nkw=2".
            if (op == VT_BC_CALL_FUNCTION || op == VT_BC_CALL_FUNCTION_VAR_KW || op == VT_BC_CALL_METHOD ||
                op == VT_BC_CALL_METHOD_VAR_KW) {
                vt_uint_t v = vt_decode_uint(&p);
                vt_printf(print, " n=%u nkw=%u", static_cast<unsigned>(v & 0xff), static_cast<unsigned>(v >> 8));
            } else if (op == VT_BC_UNPACK_EX) {
                vt_uint_t v = vt_decode_uint(&p);
                vt_printf(print, " %u %u", static_cast<unsigned>(v & 0xff), static_cast<unsigned>(v >> 8));
            } else if (op == VT_BC_STORE_COMP) {
                // The low two bits choose the collection kind and the rest is a number: 9 prints
                // "dict 2", from 9 & 3 = 1 and 9 >> 2 = 2.
                vt_uint_t v = vt_decode_uint(&p);
                // The fourth entry keeps v & 3 inside the array for every operand.
                static const char *const kinds[] = {"list", "dict", "set", "?"};
                vt_printf(print, " %s %u", kinds[v & 3], static_cast<unsigned>(v >> 2));
            } else {
                vt_printf(print, " %u", static_cast<unsigned>(vt_decode_uint(&p)));
            }
            break;
        case VT_BC_FORM_SINT:
            vt_printf(print, " %d", static_cast<int>(vt_decode_sint(&p)));
            break;
        case VT_BC_FORM_OBJ: {
            vt_uint_t idx = vt_decode_uint(&p);
            if (constants != nullptr) {
                vt_print_str(print, " ");
                vt_obj_print_helper(print, constants->obj_table[idx], PRINT_REPR);
            } else {
                vt_printf(print, " #%u", static_cast<unsigned>(idx));
            }
            break;
        }
        case VT_BC_FORM_CHILD:
            vt_printf(print, " child %u", static_cast<unsigned>(vt_decode_uint(&p)));
            break;
        case VT_BC_FORM_CHILD_BYTE: {
            vt_uint_t idx = vt_decode_uint(&p);
            // Decoding the index left p on the extra byte that follows it.
            vt_printf(print, " child %u n=%u", static_cast<unsigned>(idx), static_cast<unsigned>(*p));
            break;
        }
        case VT_BC_FORM_SLABEL: {
            vt_int_t off = vt_decode_slabel(&p);
            // Jump offsets count from the end of the label, where p stands after decoding.
            // Subtracting code_start gives a target on the same scale as the offsets printed at
            // the start of the lines.
            vt_printf(print, " %u", static_cast<unsigned>(p + off - code_start));
            break;
        }
        case VT_BC_FORM_ULABEL: {
            vt_uint_t off = vt_decode_ulabel(&p);
            vt_printf(print, " %u", static_cast<unsigned>(p + off - code_start));
            break;
        }
        case VT_BC_FORM_SLABEL_BYTE: {
            vt_int_t off = vt_decode_slabel(&p);
            // The offset counts from here, before the extra byte. That byte holds the depth in its
            // low 7 bits and a flag in the top bit, so 0x82 prints "depth=2 for".
            end_of_label = p;
            vt_printf(print, " %u depth=%u%s", static_cast<unsigned>(end_of_label + off - code_start),
                      static_cast<unsigned>(*p & 0x7f), (*p & 0x80) ? " for" : "");
            break;
        }
        case VT_BC_FORM_NONE:
        case VT_BC_FORM_INVALID:
            break;
    }
    vt_print_str(print, "\n");
    return size;
}

}  // namespace

void vt_bc_print_prelude(const vt_print_t *print, const vt_raw_code_t *rc, const vt_module_constants_t *constants) {
    vt_bytecode_prelude_t pr;
    vt_bc_prelude_decode(rc->fun_data, &pr);
    vt_printf(print, "code ");
    print_qstr_operand(print, pr.qstr_block_name_idx, constants);
    vt_printf(print, " state=%u exc=%u flags=0x%02x pos=%u kwonly=%u defpos=%u\n", static_cast<unsigned>(pr.n_state),
              static_cast<unsigned>(pr.n_exc_stack), static_cast<unsigned>(pr.scope_flags),
              static_cast<unsigned>(pr.n_pos_args), static_cast<unsigned>(pr.n_kwonly_args),
              static_cast<unsigned>(pr.n_def_pos_args));
    // Parameter names follow the name in the code info.
    size_t n_params = pr.n_pos_args + pr.n_kwonly_args;
    if (n_params > 0) {
        // The code info is the n_info bytes that end at line_info_top, so stepping back by n_info
        // reaches its first entry.
        const byte *p = pr.line_info_top - pr.n_info;
        // Decoded only to move p past the block name, already printed above; without it each
        // argument would show the name before it.
        vt_decode_uint(&p);
        vt_printf(print, "  args:");
        for (size_t i = 0; i < n_params; ++i) {
            vt_print_str(print, " ");
            print_qstr_operand(print, vt_decode_uint(&p), constants);
        }
        vt_print_str(print, "\n");
    }
    // The cell entries start right where the line table ends, one byte each.
    if (pr.n_cell > 0) {
        vt_printf(print, "  cells:");
        for (size_t i = 0; i < pr.n_cell; ++i) {
            vt_printf(print, " %u", static_cast<unsigned>(pr.line_info_top[i]));
        }
        vt_print_str(print, "\n");
    }
    // The line table as (offset, line) at every step that adds a line.
    vt_printf(print, "  lines:");
    // Table steps are relative, so both totals must take in every step, even one that prints
    // nothing. Steps of (4, 1), (6, 0) and (2, 3) print "4:2 12:5".
    size_t offset = 0;
    size_t line = 1;
    for (const byte *p = pr.line_info; p < pr.line_info_top;) {
        vt_bc_line_step_t step = vt_bc_decode_line_step(&p);
        offset += step.bc_delta;
        line += step.line_delta;
        if (step.line_delta != 0) {
            vt_printf(print, " %u:%u", static_cast<unsigned>(offset), static_cast<unsigned>(line));
        }
    }
    vt_print_str(print, "\n");
}

void vt_bc_print_code(const vt_print_t *print, const vt_raw_code_t *rc, const vt_module_constants_t *constants) {
    vt_bytecode_prelude_t pr;
    vt_bc_prelude_decode(rc->fun_data, &pr);
    // fun_data_len counts from the start of fun_data, prelude included, so the end is not measured
    // from pr.opcodes.
    const byte *end = rc->fun_data + rc->fun_data_len;
    for (const byte *ip = pr.opcodes; ip < end;) {
        ip += print_instruction(print, pr.opcodes, ip, constants);
    }
}

void vt_bc_print_raw_code_tree(const vt_print_t *print, const vt_raw_code_t *rc,
                               const vt_module_constants_t *constants) {
    vt_bc_print_prelude(print, rc, constants);
    vt_bc_print_code(print, rc, constants);
    // Children use the same constants tables as their parent, as the indexes in their operands
    // refer to the whole module.
    for (size_t i = 0; i < rc->n_children; ++i) {
        vt_bc_print_raw_code_tree(print, rc->children[i], constants);
    }
}
