/*
 * Packs and unpacks the numbers stored around bytecode, finds source lines and measures
 * instructions. The decoders advance the caller's pointer, so the parts must be read in stored
 * order: signature, size header, code info, cell bytes, instructions. vt_bc_prelude_decode follows
 * that chain and records where the parts lie. Each encoder shares its bit positions with a
 * decoder, and vt_setup_code_state has one-byte shortcuts for both headers, so a layout change
 * must reach all of them.
 */
#include "py/bc.h"

size_t vt_encode_uint(byte *buf, vt_uint_t val) {
    byte tmp[(sizeof(vt_uint_t) * 8 + 6) / 7];
    size_t n = 0;
    // Runs at least once, so 0 still takes a byte. Groups come out lowest first and are reversed
    // on writing: 300 yields 0x2c, 0x02 and is stored as 0x82 0x2c.
    do {
        tmp[n++] = val & 0x7f;
        val >>= 7;
    } while (val != 0);
    if (buf) {
        for (size_t i = 0; i < n; ++i) {
            buf[i] = tmp[n - 1 - i] | (i + 1 < n ? 0x80 : 0);
        }
    }
    return n;
}

size_t vt_encode_sint(byte *buf, vt_int_t val) {
    byte tmp[(sizeof(vt_int_t) * 8 + 6) / 7 + 1];
    size_t n = 0;
    vt_int_t v = val;
    // Fewest groups holding the value, then a sign byte if the first group's bit 6 disagrees.
    while (true) {
        tmp[n++] = v & 0x7f;
        v >>= 7;  // arithmetic
        // Stops when the rest is pure sign and bit 6 agrees with it, because vt_decode_sint starts
        // from that bit: -64 fits in the single byte 0x40.
        if ((v == 0 && !(tmp[n - 1] & 0x40)) || (v == -1 && (tmp[n - 1] & 0x40))) {
            break;
        }
        if (v == 0 || v == -1) {
            // 64 leaves the group 0x40, which alone would read as negative, so a zero group goes
            // in front: 0x80 0x40. Likewise -65 becomes 0xff 0x3f.
            tmp[n++] = v == 0 ? 0x00 : 0x7f;
            break;
        }
    }
    if (buf) {
        for (size_t i = 0; i < n; ++i) {
            buf[i] = tmp[n - 1 - i] | (i + 1 < n ? 0x80 : 0);
        }
    }
    return n;
}

size_t vt_bc_encode_signature(byte *buf, size_t n_state, size_t n_exc_stack, size_t scope_flags, size_t n_pos_args,
                              size_t n_kwonly_args, size_t n_def_pos_args) {
    // Stored less one, which the decoder adds back; a count of 0 therefore decodes as 1.
    size_t S = n_state == 0 ? 0 : n_state - 1;
    size_t E = n_exc_stack;
    size_t F = scope_flags;
    size_t A = n_pos_args;
    size_t K = n_kwonly_args;
    size_t D = n_def_pos_args;
    size_t n = 0;
    // Flags, keyword-only and default counts have no room in the first byte. A state of 3 with one
    // positional gives (2 << 3) | 1 = 0x11.
    byte z = ((S & 0xf) << 3) | ((E & 1) << 2) | (A & 3);
    S >>= 4;
    E >>= 1;
    A >>= 2;
    // Each byte is held in z until it is known whether another follows, since that decides bit 7.
    // Adding flag 0x04 to the example above gives 0x91 0x80 0x80 0x40.
    while (S | E | F | A | K | D) {
        if (buf) {
            buf[n] = z | 0x80;
        }
        ++n;
        z = ((F & 1) << 6) | ((S & 3) << 4) | ((K & 1) << 3) | ((A & 1) << 2) | ((E & 1) << 1) | (D & 1);
        S >>= 2;
        E >>= 1;
        F >>= 1;
        A >>= 1;
        K >>= 1;
        D >>= 1;
    }
    if (buf) {
        buf[n] = z;
    }
    return n + 1;
}

size_t vt_bc_encode_size(byte *buf, size_t n_info, size_t n_cell) {
    size_t n = 0;
    while (true) {
        // Six bits of n_info and one of n_cell per byte: 70 and 1 become 0x8d 0x02.
        byte z = ((n_info & 0x3f) << 1) | (n_cell & 1);
        n_info >>= 6;
        n_cell >>= 1;
        bool more = n_info != 0 || n_cell != 0;
        if (buf) {
            buf[n] = z | (more ? 0x80 : 0);
        }
        ++n;
        if (!more) {
            return n;
        }
    }
}

void vt_bc_decode_signature(const byte **ip, size_t *n_state, size_t *n_exc_stack, size_t *scope_flags,
                            size_t *n_pos_args, size_t *n_kwonly_args, size_t *n_def_pos_args) {
    const byte *p = *ip;
    byte z = *p++;
    size_t S = (z >> 3) & 0xf;
    size_t E = (z >> 2) & 1;
    size_t F = 0;
    size_t A = z & 3;
    size_t K = 0;
    size_t D = 0;
    // The shifts continue where the first byte stopped: 4 bits of S, 1 of E and 2 of A are already
    // in place.
    for (unsigned n = 0; z & 0x80; ++n) {
        z = *p++;
        F |= static_cast<size_t>((z >> 6) & 1) << n;
        S |= static_cast<size_t>((z >> 4) & 3) << (4 + 2 * n);
        K |= static_cast<size_t>((z >> 3) & 1) << n;
        A |= static_cast<size_t>((z >> 2) & 1) << (2 + n);
        E |= static_cast<size_t>((z >> 1) & 1) << (1 + n);
        D |= static_cast<size_t>(z & 1) << n;
    }
    *ip = p;
    *n_state = S + 1;
    *n_exc_stack = E;
    *scope_flags = F;
    *n_pos_args = A;
    *n_kwonly_args = K;
    *n_def_pos_args = D;
}

void vt_bc_decode_size(const byte **ip, size_t *n_info, size_t *n_cell) {
    const byte *p = *ip;
    size_t I = 0, C = 0;
    byte z;
    unsigned n = 0;
    do {
        z = *p++;
        I |= static_cast<size_t>((z >> 1) & 0x3f) << (6 * n);
        C |= static_cast<size_t>(z & 1) << n;
        ++n;
    } while (z & 0x80);
    *ip = p;
    *n_info = I;
    *n_cell = C;
}

void vt_bc_prelude_decode(const byte *code, vt_bytecode_prelude_t *prelude) {
    const byte *ip = code;
    vt_bc_decode_signature(&ip, &prelude->n_state, &prelude->n_exc_stack, &prelude->scope_flags,
                           &prelude->n_pos_args, &prelude->n_kwonly_args, &prelude->n_def_pos_args);
    vt_bc_decode_size(&ip, &prelude->n_info, &prelude->n_cell);
    const byte *info_start = ip;
    prelude->line_info_top = info_start + prelude->n_info;
    // n_info does not include the cell bytes, one per cell, that sit before the first instruction.
    prelude->opcodes = prelude->line_info_top + prelude->n_cell;
    prelude->qstr_block_name_idx = static_cast<qstr_short_t>(vt_decode_uint(&ip));
    // Parameter names follow the block name; the line table begins after the last of them.
    for (size_t i = 0; i < prelude->n_pos_args + prelude->n_kwonly_args; ++i) {
        ip = vt_decode_uint_skip(ip);
    }
    prelude->line_info = ip;
}

size_t vt_bc_get_line(const byte *line_info, const byte *line_info_top, size_t bc_offset) {
    size_t line = 1;
    const byte *p = line_info;
    while (p < line_info_top) {
        vt_bc_line_step_t step = vt_bc_decode_line_step(&p);
        if (bc_offset < step.bc_delta) {
            break;
        }
        bc_offset -= step.bc_delta;
        line += step.line_delta;
    }
    return line;
}

size_t vt_bc_instruction_size(const byte *ip) {
    const byte *p = ip + 1;
    switch (vt_bc_opcode_info(*ip).form) {
        case VT_BC_FORM_QSTR:
        case VT_BC_FORM_UINT:
        case VT_BC_FORM_SINT:
        case VT_BC_FORM_OBJ:
        case VT_BC_FORM_CHILD:
            p = vt_decode_uint_skip(p);
            break;
        case VT_BC_FORM_CHILD_BYTE:
            p = vt_decode_uint_skip(p) + 1;
            break;
        case VT_BC_FORM_SLABEL:
        case VT_BC_FORM_ULABEL:
            p += (*p & 0x80) ? 2 : 1;
            break;
        case VT_BC_FORM_SLABEL_BYTE:
            p += ((*p & 0x80) ? 2 : 1) + 1;
            break;
        case VT_BC_FORM_NONE:
        // An invalid opcode counts as one byte, so a walk still moves forward.
        case VT_BC_FORM_INVALID:
            break;
    }
    return static_cast<size_t>(p - ip);
}
