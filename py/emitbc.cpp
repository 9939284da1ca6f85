// The bytecode emitter. Every scope runs the same sequence of calls in the stack-size,
// code-size and emit passes; only the emit pass writes bytes into the code block.
#include "py/emit.h"

#include "py/runtime.h"

// ---- The module's string and constant tables ----

size_t vt_emit_common_use_qstr(vt_emit_common_t *ec, qstr qst) {
    // The key is the string object itself, so asking again for the same string finds its entry,
    // and later passes get the index given in the first one.
    vt_map_elem_t *elem = vt_map_lookup(&ec->qstr_map, VT_OBJ_NEW_QSTR(qst), VT_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    if (elem->value == VT_OBJ_NULL) {
        // The count already includes the entry just added, hence the minus one: the first string
        // gets index 0, the second 1.
        elem->value = VT_OBJ_NEW_SMALL_INT(ec->qstr_map.used - 1);
    }
    return VT_OBJ_SMALL_INT_VALUE(elem->value);
}

namespace {

// Same object, or same type and equal value; tuples element by element. Words that
// hold the value (small ints, strings, floats, constants) are equal only when identical,
// which keeps 1 and 1.0, True and 1, 0.0 and -0.0 apart.
bool const_obj_strict_equal(vt_obj_t a, vt_obj_t b) {
    if (a == b) {
        return true;
    }
    if (!vt_obj_is_obj(a) || !vt_obj_is_obj(b)) {
        return false;
    }
    // Types are compared before values, so a pair that is equal across types still gets two
    // entries.
    const vt_obj_type_t *t = vt_obj_get_type(a);
    if (t != vt_obj_get_type(b)) {
        return false;
    }
    if (t == &vt_type_tuple) {
        vt_obj_tuple_t *ta = VT_OBJ_TO_PTR<vt_obj_tuple_t>(a);
        vt_obj_tuple_t *tb = VT_OBJ_TO_PTR<vt_obj_tuple_t>(b);
        if (ta->len != tb->len) {
            return false;
        }
        for (size_t i = 0; i < ta->len; ++i) {
            // Recursion applies the strict rule at each depth: (1, 2) and (1.0, 2) have the same
            // length but differ in their first item, so they are not merged.
            if (!const_obj_strict_equal(ta->items[i], tb->items[i])) {
                return false;
            }
        }
        return true;
    }
    if (t == &vt_type_complex) {
        // Compare the bits so that signed zeros stay apart.
        vt_obj_complex_t *ca = VT_OBJ_TO_PTR<vt_obj_complex_t>(a);
        vt_obj_complex_t *cb = VT_OBJ_TO_PTR<vt_obj_complex_t>(b);
        // 0.0 and -0.0 compare equal as floats but differ in the sign bit, so a float comparison
        // here would merge two constants that behave differently.
        return __builtin_bit_cast(uint32_t, ca->real) == __builtin_bit_cast(uint32_t, cb->real) &&
               __builtin_bit_cast(uint32_t, ca->imag) == __builtin_bit_cast(uint32_t, cb->imag);
    }
    return vt_obj_equal(a, b);
}

}  // namespace

// Scans the list from the start on each call. Later passes ask again for the same objects and find
// the entries made by the first, so an operand keeps its value and its encoded length from pass to
// pass.
size_t vt_emit_common_use_const_obj(vt_emit_common_t *ec, vt_obj_t o) {
    size_t len;
    vt_obj_t *items;
    vt_obj_list_get(ec->const_obj_list, &len, &items);
    for (size_t i = 0; i < len; ++i) {
        if (const_obj_strict_equal(items[i], o)) {
            return i;
        }
    }
    vt_obj_list_append(ec->const_obj_list, o);
    // The length was read before the append, so it is the index of the new last element.
    return len;
}

// ---- Emitter life ----

emit_t *vt_emit_bc_new(vt_emit_common_t *ec) {
    // Zeroed memory matters: the null array pointers tell vt_emit_bc_free and write_op_label that
    // nothing is allocated yet.
    emit_t *emit = m_new0(emit_t, 1);
    emit->emit_common = ec;
    return emit;
}

// Call this once per emitter and before a pass that places labels or jumps. It replaces both
// pointers without releasing earlier arrays, and labels up to max_num_labels index them directly.
void vt_emit_bc_set_max_num_labels(emit_t *emit, size_t max_num_labels) {
    emit->max_num_labels = max_num_labels;
    emit->label_offsets = static_cast<size_t *>(m_malloc_without_collect(sizeof(size_t) * (max_num_labels + 1)));
    emit->label_serial = static_cast<uint32_t *>(m_malloc_without_collect(sizeof(uint32_t) * (max_num_labels + 1)));
}

void vt_emit_bc_free(emit_t *emit) {
    if (emit->label_offsets != nullptr) {
        m_free(emit->label_offsets);
        m_free(emit->label_serial);
    }
    if (emit->jump_info != nullptr) {
        m_free(emit->jump_info);
    }
    m_del(emit_t, emit, 1);
}

// ---- Writing ----

namespace {

// Advances the offset in each pass, so the same calls that write the block also measure it. Unless
// the bytes fit the block in the emit pass, the caller gets the small dummy buffer, and a caller
// with a long encoding must check for it and not write there.
byte *code_info_reserve(emit_t *emit, size_t n) {
    size_t off = emit->code_info_offset;
    emit->code_info_offset += n;
    // The bound matters when a repeated emit pass needs more room than was allocated: the excess
    // goes to the dummy, the size differs at the end of the pass, and the pass is run again.
    if (emit->pass == VT_PASS_EMIT && off + n <= emit->code_alloc) {
        return emit->code_base + off;
    }
    return emit->dummy;
}

void code_info_uint(emit_t *emit, vt_uint_t v) {
    // An encode with a null buffer only returns the length.
    size_t n = vt_encode_uint(nullptr, v);
    vt_encode_uint(code_info_reserve(emit, n), v);
}

void code_info_byte(emit_t *emit, byte b) { *code_info_reserve(emit, 1) = b; }

void code_info_qstr(emit_t *emit, qstr qst) { code_info_uint(emit, vt_emit_common_use_qstr(emit->emit_common, qst)); }

// Room for n bytecode bytes, or null while output is suppressed.
byte *bytecode_reserve(emit_t *emit, size_t n) {
    if (emit->suppress) {
        return nullptr;
    }
    // Bytecode follows the code info in one block, but the code info is still growing during the
    // pass, so its size from the previous pass gives the start. If that size turns out different,
    // the bytes lie in the wrong place and vt_emit_bc_end_pass asks for another pass.
    size_t off = emit->code_info_size + emit->bytecode_offset;
    emit->bytecode_offset += n;
    if (emit->pass == VT_PASS_EMIT && off + n <= emit->code_alloc) {
        return emit->code_base + off;
    }
    return emit->dummy;
}

// Tracks depth for suppressed instructions too, because the writers call this before they look at
// suppress. The calls after a return or jump therefore still balance.
void adjust_stack(emit_t *emit, int delta) {
    if (emit->pass == VT_PASS_SCOPE) {
        return;
    }
    emit->stack_size += delta;
    // Only the stack-size pass raises the recorded maximum; the later passes put it into the
    // signature as part of the frame size.
    if (emit->pass == VT_PASS_STACK_SIZE && emit->stack_size > 0 &&
        static_cast<uint32_t>(emit->stack_size) > emit->scope->stack_size) {
        emit->scope->stack_size = static_cast<uint32_t>(emit->stack_size);
    }
}

bool emitting(const emit_t *emit) { return emit->pass != VT_PASS_SCOPE; }

void write_op(emit_t *emit, int stack_adj, byte op) {
    adjust_stack(emit, stack_adj);
    if (!emitting(emit)) {
        return;
    }
    byte *p = bytecode_reserve(emit, 1);
    if (p != nullptr) {
        *p = op;
    }
}

// A raw byte that does not start an instruction (no stack effect).
void write_raw_byte(emit_t *emit, byte b) {
    if (!emitting(emit)) {
        return;
    }
    byte *p = bytecode_reserve(emit, 1);
    if (p != nullptr) {
        *p = b;
    }
}

void write_op_uint(emit_t *emit, int stack_adj, byte op, vt_uint_t v) {
    adjust_stack(emit, stack_adj);
    if (!emitting(emit)) {
        return;
    }
    size_t n = vt_encode_uint(nullptr, v);
    byte *p = bytecode_reserve(emit, 1 + n);
    if (p != nullptr) {
        p[0] = op;
        // Opcode plus operand may be longer than the dummy, so in a measuring pass only the opcode
        // is stored there.
        vt_encode_uint(p == emit->dummy ? nullptr : p + 1, v);
    }
}

void write_op_sint(emit_t *emit, int stack_adj, byte op, vt_int_t v) {
    adjust_stack(emit, stack_adj);
    if (!emitting(emit)) {
        return;
    }
    size_t n = vt_encode_sint(nullptr, v);
    byte *p = bytecode_reserve(emit, 1 + n);
    if (p != nullptr) {
        p[0] = op;
        vt_encode_sint(p == emit->dummy ? nullptr : p + 1, v);
    }
}

void write_op_qstr(emit_t *emit, int stack_adj, byte op, qstr qst) {
    // Leaving here, before the lookup, keeps the scope pass from adding strings to the table.
    // Suppressed code in later passes does still add its strings.
    if (!emitting(emit)) {
        return;
    }
    write_op_uint(emit, stack_adj, op, vt_emit_common_use_qstr(emit->emit_common, qst));
}

// A jump; the offset is relative to the end of the label operand. A backward jump
// knows its target in this pass; a forward one takes its distance from the previous
// pass's layout. Sizes only shrink from pass to pass, and the emit pass is repeated
// until no label or jump moves, when every distance is exact.
void write_op_label(emit_t *emit, int stack_adj, byte op, size_t label, bool is_signed) {
    adjust_stack(emit, stack_adj);
    // A suppressed jump takes no entry in jump_info. The same calls are suppressed in each pass,
    // so entry k describes the same jump every time.
    if (!emitting(emit) || emit->suppress) {
        return;
    }
    size_t k = emit->jump_count++;
    if (k >= emit->jump_alloc) {
        size_t n = emit->jump_alloc == 0 ? 16 : emit->jump_alloc * 2;
        size_t *bigger = static_cast<size_t *>(m_malloc_without_collect(n * sizeof(size_t)));
        if (emit->jump_info != nullptr) {
            // Entries are filled one by one, so the old array is full at this point and is copied
            // whole.
            std::memcpy(bigger, emit->jump_info, emit->jump_alloc * sizeof(size_t));
            m_free(emit->jump_info);
        }
        emit->jump_info = bigger;
        emit->jump_alloc = n;
    }
    size_t start = emit->bytecode_offset;
    if (emit->pass == VT_PASS_STACK_SIZE) {
        // No distance is known yet, so each jump is assumed to have the long form. The low two
        // bits hold the size: a jump at offset 10 is recorded as 10 * 4 + 3 = 43.
        emit->jump_info[k] = (start << 2) | 3;
        bytecode_reserve(emit, 3);
        return;
    }
    vt_int_t dist;  // from the end of the jump to the target
    size_t size;
    // A matching serial means the label was placed earlier in this pass, so this is a backward
    // jump and the offset is current.
    if (emit->label_serial[label] == emit->pass_serial) {
        // The distance is first measured as if the jump had two bytes. From start 100 to target 40
        // it is 40 - 102 = -62, which fits. To target 30 it is -72, which needs the third byte;
        // that moves the end of the jump one further, so the distance becomes -73.
        vt_int_t off = static_cast<vt_int_t>(emit->label_offsets[label]) - static_cast<vt_int_t>(start + 2);
        bool one_byte = is_signed ? off >= -64 : off >= 0 && off <= 127;
        size = one_byte ? 2 : 3;
        dist = one_byte ? off : off - 1;
    } else {
        size_t prev = emit->jump_info[k];
        size_t prev_end = (prev >> 2) + (prev & 3);
        // Both ends come from the previous layout; mixing an old label offset with a new start
        // would give a false distance. A jump recorded at 50 with size 3 ends at 53, so a label at
        // 90 is 37 away.
        dist = static_cast<vt_int_t>(emit->label_offsets[label]) - static_cast<vt_int_t>(prev_end);
        bool one_byte = is_signed ? dist >= -64 && dist < 64 : dist >= 0 && dist <= 127;
        size = one_byte ? 2 : 3;
    }
    size_t info = (start << 2) | size;
    if (emit->jump_info[k] != info) {
        // A new start or size makes distances computed from the old entry doubtful, so this alone
        // is enough to force another emit pass.
        emit->jumps_changed = true;
    }
    emit->jump_info[k] = info;
    byte *p = bytecode_reserve(emit, size);
    // The pointer cannot be null, since suppressed output returned above, and three bytes fit in
    // the dummy.
    p[0] = op;
    if (size == 2) {
        // The bias of 64 maps -64..63 to 0..127. Bit 7 stays clear, which distinguishes this form
        // from the long one, where it is set.
        p[1] = static_cast<byte>(is_signed ? dist + 64 : dist);
        return;
    }
    // The long form holds 15 bits: -16384..16383 when signed, 0..32767 when not. A backward target
    // for an unsigned jump gives a negative value and counts as overflow, so those jumps must go
    // forward.
    vt_int_t v = dist + (is_signed ? 0x4000 : 0);
    if (v < 0 || v > 0x7fff) {
        // Only noted here, because the distance may come from a layout that is not final; the
        // error is raised once the layout has settled.
        emit->overflow = true;
        v = 0;
    }
    // Low seven bits first, then the upper eight. The signed distance -73 gives v = 16311, stored
    // as 0xb7 0x7f.
    p[1] = static_cast<byte>(0x80 | (v & 0x7f));
    p[2] = static_cast<byte>(v >> 7);
}

// Children are numbered in the order they are referenced. vt_emit_bc_start_pass leaves the counter
// alone, so it must be zero at the start of each pass for a child to get the same index again.
size_t child_index(emit_t *emit, scope_t *child) {
    vt_emit_common_t *ec = emit->emit_common;
    size_t idx = ec->ct_cur_child++;
    if (idx >= VT_BC_MAX_CHILDREN) {
        emit->overflow = true;
    }
    if (emit->pass >= VT_PASS_CODE_SIZE && ec->children != nullptr) {
        ec->children[idx] = child->raw_code;
    }
    return idx;
}

}  // namespace

// ---- Passes ----

void vt_emit_bc_start_pass(emit_t *emit, uint8_t pass, scope_t *scope) {
    // Resets what belongs to one pass but keeps the previous pass's sizes, label offsets and jump
    // entries, which the new pass computes from. The passes of a scope must therefore run in
    // order, with no other scope in between.
    emit->pass = pass;
    emit->scope = scope;
    emit->suppress = false;
    emit->stack_size = 0;
    emit->last_source_line_offset = 0;
    emit->last_source_line = 1;
    emit->code_info_offset = 0;
    emit->bytecode_offset = 0;
    emit->overflow = false;
    emit->labels_moved = false;
    emit->jumps_changed = false;
    emit->jump_count = 0;
    // A new serial makes all labels count as not yet placed without clearing the array, while
    // their old offsets stay readable for forward jumps.
    emit->pass_serial += 1;
    if (pass == VT_PASS_SCOPE) {
        return;
    }
    // The first measuring pass of a scope drops the figures left by the scope before it.
    if (pass == VT_PASS_STACK_SIZE) {
        emit->n_info = 0;
        emit->n_cell = 0;
        emit->code_info_size = 0;
        emit->bytecode_size = 0;
    }
    // The maximum depth is found during the stack-size pass, so the frame size, and with it the
    // length of the signature, can differ in the next pass.
    size_t n_state = scope->num_locals + scope->stack_size;
    if (n_state > VT_BC_MAX_STATE || scope->exc_stack_size > VT_BC_MAX_STATE) {
        emit->overflow = true;  // the frame size is 16 bits wide
    }
    size_t sig_len = vt_bc_encode_signature(nullptr, n_state, scope->exc_stack_size, scope->scope_flags & 0x1f,
                                            scope->num_pos_args, scope->num_kwonly_args, scope->num_def_pos_args);
    byte *p = code_info_reserve(emit, sig_len);
    vt_bc_encode_signature(p == emit->dummy ? nullptr : p, n_state, scope->exc_stack_size, scope->scope_flags & 0x1f,
                           scope->num_pos_args, scope->num_kwonly_args, scope->num_def_pos_args);
    // These two counts are known only at the end of a pass, so the header uses the previous pass's
    // values, and the first measuring pass leaves them out.
    if (pass >= VT_PASS_CODE_SIZE) {
        size_t n = vt_bc_encode_size(nullptr, emit->n_info, emit->n_cell);
        p = code_info_reserve(emit, n);
        vt_bc_encode_size(p == emit->dummy ? nullptr : p, emit->n_info, emit->n_cell);
    }
    // Taken after the signature and the sizes, so that n_info covers just the names and the line
    // table.
    emit->info_start = emit->code_info_offset;
    code_info_qstr(emit, scope->simple_name);
    size_t n_params = scope->num_pos_args + scope->num_kwonly_args;
    // Names are written in slot order, whatever the order of id_info. A slot without a matching
    // parameter gets the star string, so the number of names equals the number of parameters.
    for (size_t slot = 0; slot < n_params; ++slot) {
        qstr qst = VT_QSTR__star_;
        for (size_t j = 0; j < scope->id_info_len; ++j) {
            const id_info_t *id = &scope->id_info[j];
            if ((id->flags & ID_FLAG_IS_PARAM) && id->local_num == slot) {
                qst = id->qst;
                break;
            }
        }
        code_info_qstr(emit, qst);
    }
}

// Closes the code info with the cell list, then acts by pass: the code-size pass allocates the
// block, the emit pass either asks to be repeated or hands the block over. After false, the caller
// must start the emit pass again and repeat the same calls.
bool vt_emit_bc_end_pass(emit_t *emit) {
    if (emit->pass == VT_PASS_SCOPE) {
        return true;
    }
    // These are the counts the header was written with. They are kept because both fields are
    // overwritten below and must be compared at the end.
    size_t header_n_info = emit->n_info;
    size_t header_n_cell = emit->n_cell;
    // Must come before the cell bytes are added, which are counted separately in n_cell.
    emit->n_info = emit->code_info_offset - emit->info_start;
    // Every cell gets wrapped on entry, a parameter's with its argument value.
    size_t n_cell = 0;
    for (size_t i = 0; i < emit->scope->id_info_len; ++i) {
        const id_info_t *id = &emit->scope->id_info[i];
        if (id->kind == ID_INFO_KIND_CELL) {
            if (id->local_num > 0xff) {
                emit->overflow = true;  // the cell list holds one byte per slot
            }
            code_info_byte(emit, static_cast<byte>(id->local_num));
            ++n_cell;
        }
    }
    emit->n_cell = n_cell;

    if (emit->pass == VT_PASS_CODE_SIZE) {
        emit->code_info_size = emit->code_info_offset;
        emit->bytecode_size = emit->bytecode_offset;
        // The block is sized from this pass, and the emit pass uses the two stored sizes as its
        // previous layout.
        emit->code_alloc = emit->code_info_size + emit->bytecode_size;
        emit->code_base = m_new_bytes(emit->code_alloc);
    } else if (emit->pass == VT_PASS_EMIT) {
        // The bytes just written assumed the previous layout. If a size, label, jump or header
        // count differs, some operand or the start of the bytecode may be stale, even when the
        // total length is the same.
        bool changed = emit->code_info_offset != emit->code_info_size || emit->bytecode_offset != emit->bytecode_size ||
                       emit->labels_moved || emit->jumps_changed || header_n_info != emit->n_info ||
                       header_n_cell != emit->n_cell;
        if (changed) {
            emit->code_info_size = emit->code_info_offset;
            emit->bytecode_size = emit->bytecode_offset;
            size_t need = emit->code_info_size + emit->bytecode_size;
            if (need > emit->code_alloc) {
                // The larger block is allocated before the old one is freed, so if memory runs out
                // code_base still points to a live block. The old bytes are not copied, as the
                // next pass writes them all again.
                byte *bigger = m_new_bytes(need);
                m_free(emit->code_base);
                emit->code_base = bigger;
                emit->code_alloc = need;
            }
            return false;
        }
        // Tested only after the layout has settled: an overflow in an earlier emit pass is
        // forgotten when vt_emit_bc_start_pass clears the flag.
        if (emit->overflow) {
            m_free(emit->code_base);
            emit->code_base = nullptr;
            vt_raise_RuntimeError(VT_ERROR_TEXT("bytecode overflow"));
        }
        // The length is the sum of the two parts, not code_alloc, since a block that was kept
        // while the code shrank can be larger than its contents.
        vt_emit_glue_assign_bytecode(emit->scope->raw_code, emit->code_base, emit->code_info_size + emit->bytecode_size,
                                     emit->emit_common->children, emit->emit_common->ct_cur_child,
                                     emit->scope->scope_flags);
        emit->code_base = nullptr;
    }
    return true;
}

void vt_emit_bc_adjust_stack_size(emit_t *emit, int delta) { adjust_stack(emit, delta); }

// Records how many bytecode bytes and how many lines have passed since the last entry. A line that
// does not go forward is skipped, so the table only ever counts up.
void vt_emit_bc_set_source_line(emit_t *emit, size_t line) {
    if (!emitting(emit) || line <= emit->last_source_line) {
        return;
    }
    size_t b = emit->bytecode_offset - emit->last_source_line_offset;
    size_t l = line - emit->last_source_line;
    while (b > 0 || l > 0) {
        // No bytes to skip and few lines: 5 lines become 0x60 (3 lines) and 0x40 (2 lines).
        if (b == 0 && l < 7) {
            size_t ls = l < 3 ? l : 3;
            code_info_byte(emit, static_cast<byte>(ls << 5));
            // One byte holds up to 31 bytes and 3 lines. 5 bytes and 2 lines give 0x45. This form
            // is also used from 16 bytes up, because the two-byte form has only four bits for the
            // byte count.
            l -= ls;
        } else if (b != 0 && (l <= 6 || b >= 16)) {
            size_t a = b < 31 ? b : 31;
            size_t ls = 0;
            // Lines go with the last chunk of bytes, so the line does not change before all the
            // skipped code is passed: 40 bytes and 2 lines give 0x1f, then 0x49.
            if (a == b) {
                ls = l < 3 ? l : 3;
            }
            code_info_byte(emit, static_cast<byte>((ls << 5) | a));
            b -= a;
            l -= ls;
        } else {
            // Two bytes with bit 7 set hold up to 15 bytes and 2047 lines, the top three line bits
            // in bits 4 to 6. 20 bytes and 300 lines first give 0x74, leaving 297 lines, which
            // become 0x90 0x29.
            size_t ls = l < 2047 ? l : 2047;
            byte *p = code_info_reserve(emit, 2);
            p[0] = static_cast<byte>(0x80 | ((ls >> 8) << 4) | b);
            p[1] = static_cast<byte>(ls & 0xff);
            b = 0;
            l -= ls;
        }
    }
    emit->last_source_line_offset = emit->bytecode_offset;
    emit->last_source_line = line;
}

void vt_emit_bc_label_assign(emit_t *emit, size_t l) {
    if (!emitting(emit)) {
        return;
    }
    // Code after a label can be reached by a jump, so output resumes here.
    emit->suppress = false;
    // Compared before the old offset is overwritten; forward jumps already written in this pass
    // relied on it.
    if (emit->pass == VT_PASS_EMIT && emit->label_offsets[l] != emit->bytecode_offset) {
        emit->labels_moved = true;
    }
    emit->label_offsets[l] = emit->bytecode_offset;
    emit->label_serial[l] = emit->pass_serial;
}

// ---- Instructions ----

void vt_emit_bc_load_const_tok(emit_t *emit, vt_token_kind_t tok) {
    switch (tok) {
        case VT_TOKEN_KW_FALSE:
            write_op(emit, 1, VT_BC_LOAD_CONST_FALSE);
            break;
        case VT_TOKEN_KW_NONE:
            write_op(emit, 1, VT_BC_LOAD_CONST_NONE);
            break;
        case VT_TOKEN_KW_TRUE:
            write_op(emit, 1, VT_BC_LOAD_CONST_TRUE);
            break;
        default:  // VT_TOKEN_ELLIPSIS
            vt_emit_bc_load_const_obj(emit, vt_const_ellipsis);
            break;
    }
}

void vt_emit_bc_load_const_small_int(emit_t *emit, vt_int_t arg) {
    // Small values live in the opcode itself: 5 is 0x85 and 47 is 0xaf, while 48 needs an operand.
    // Negative values within the excess lie just below 0x80.
    if (arg >= -VT_BC_LOAD_CONST_SMALL_INT_MULTI_EXCESS && arg < 48) {
        write_op(emit, 1, static_cast<byte>(0x80 + arg));
    } else {
        write_op_sint(emit, 1, VT_BC_LOAD_CONST_SMALL_INT, arg);
    }
}

void vt_emit_bc_load_const_str(emit_t *emit, qstr qst) { write_op_qstr(emit, 1, VT_BC_LOAD_CONST_STRING, qst); }

void vt_emit_bc_load_const_obj(emit_t *emit, vt_obj_t obj) {
    // Keeps the scope pass from adding to the constant table.
    if (!emitting(emit)) {
        return;
    }
    write_op_uint(emit, 1, VT_BC_LOAD_CONST_OBJ, vt_emit_common_use_const_obj(emit->emit_common, obj));
}

void vt_emit_bc_load_null(emit_t *emit) { write_op(emit, 1, VT_BC_LOAD_NULL); }

void vt_emit_bc_load_local(emit_t *emit, qstr, size_t local_num, vt_emit_id_kind_t kind) {
    if (kind == VT_EMIT_IDOP_LOCAL_FAST) {
        // Slots 0 to 15 are part of the opcode; slot 16 and up take an operand.
        if (local_num <= 15) {
            write_op(emit, 1, static_cast<byte>(VT_BC_LOAD_FAST_MULTI + local_num));
        } else {
            write_op_uint(emit, 1, VT_BC_LOAD_FAST_N, local_num);
        }
    } else {
        write_op_uint(emit, 1, VT_BC_LOAD_DEREF, local_num);
    }
}

void vt_emit_bc_load_global(emit_t *emit, qstr qst, vt_emit_id_kind_t kind) {
    write_op_qstr(emit, 1, kind == VT_EMIT_IDOP_GLOBAL_NAME ? VT_BC_LOAD_NAME : VT_BC_LOAD_GLOBAL, qst);
}

// The plain form leaves one slot more than it found, which vt_emit_bc_call_method takes back. For
// a call with one argument the depth goes from 1 to 2, to 3 with the argument, and to 1 with the
// result.
void vt_emit_bc_load_method(emit_t *emit, qstr qst, bool is_super) {
    write_op_qstr(emit, is_super ? -1 : 1, is_super ? VT_BC_LOAD_SUPER_METHOD : VT_BC_LOAD_METHOD, qst);
}

void vt_emit_bc_load_build_class(emit_t *emit) { write_op(emit, 1, VT_BC_LOAD_BUILD_CLASS); }

void vt_emit_bc_store_local(emit_t *emit, qstr, size_t local_num, vt_emit_id_kind_t kind) {
    if (kind == VT_EMIT_IDOP_LOCAL_FAST) {
        if (local_num <= 15) {
            write_op(emit, -1, static_cast<byte>(VT_BC_STORE_FAST_MULTI + local_num));
        } else {
            write_op_uint(emit, -1, VT_BC_STORE_FAST_N, local_num);
        }
    } else {
        write_op_uint(emit, -1, VT_BC_STORE_DEREF, local_num);
    }
}

void vt_emit_bc_store_global(emit_t *emit, qstr qst, vt_emit_id_kind_t kind) {
    write_op_qstr(emit, -1, kind == VT_EMIT_IDOP_GLOBAL_NAME ? VT_BC_STORE_NAME : VT_BC_STORE_GLOBAL, qst);
}

void vt_emit_bc_delete_local(emit_t *emit, qstr, size_t local_num, vt_emit_id_kind_t kind) {
    write_op_uint(emit, 0, kind == VT_EMIT_IDOP_LOCAL_FAST ? VT_BC_DELETE_FAST : VT_BC_DELETE_DEREF, local_num);
}

void vt_emit_bc_delete_global(emit_t *emit, qstr qst, vt_emit_id_kind_t kind) {
    write_op_qstr(emit, 0, kind == VT_EMIT_IDOP_GLOBAL_NAME ? VT_BC_DELETE_NAME : VT_BC_DELETE_GLOBAL, qst);
}

void vt_emit_bc_attr(emit_t *emit, qstr qst, vt_emit_access_t kind) {
    if (kind == VT_EMIT_LOAD) {
        write_op_qstr(emit, 0, VT_BC_LOAD_ATTR, qst);
        return;
    }
    // Deleting is storing null: the null is pushed and swapped below the object, where a stored
    // value would be, so one store instruction serves both.
    if (kind == VT_EMIT_DELETE) {
        vt_emit_bc_load_null(emit);
        vt_emit_bc_rot_two(emit);
    }
    write_op_qstr(emit, -2, VT_BC_STORE_ATTR, qst);
}

void vt_emit_bc_subscr(emit_t *emit, vt_emit_access_t kind) {
    if (kind == VT_EMIT_LOAD) {
        write_op(emit, -1, VT_BC_LOAD_SUBSCR);
        return;
    }
    // As with attributes, null takes the place of the value, here rotated below both the container
    // and the index.
    if (kind == VT_EMIT_DELETE) {
        vt_emit_bc_load_null(emit);
        vt_emit_bc_rot_three(emit);
    }
    write_op(emit, -3, VT_BC_STORE_SUBSCR);
}

void vt_emit_bc_dup_top(emit_t *emit) { write_op(emit, 1, VT_BC_DUP_TOP); }
void vt_emit_bc_dup_top_two(emit_t *emit) { write_op(emit, 2, VT_BC_DUP_TOP_TWO); }
void vt_emit_bc_pop_top(emit_t *emit) { write_op(emit, -1, VT_BC_POP_TOP); }
void vt_emit_bc_rot_two(emit_t *emit) { write_op(emit, 0, VT_BC_ROT_TWO); }
void vt_emit_bc_rot_three(emit_t *emit) { write_op(emit, 0, VT_BC_ROT_THREE); }

void vt_emit_bc_jump(emit_t *emit, size_t label) {
    write_op_label(emit, 0, VT_BC_JUMP, label, true);
    // Stays false in the scope pass, where vt_emit_bc_label_assign returns before it could clear
    // the flag.
    emit->suppress = emitting(emit);
}

void vt_emit_bc_pop_jump_if(emit_t *emit, bool cond, size_t label) {
    write_op_label(emit, -1, cond ? VT_BC_POP_JUMP_IF_TRUE : VT_BC_POP_JUMP_IF_FALSE, label, true);
}

void vt_emit_bc_jump_if_or_pop(emit_t *emit, bool cond, size_t label) {
    // The -1 is for falling through. When the jump is taken the value stays, so the code before
    // the label must bring the depth back up by one.
    write_op_label(emit, -1, cond ? VT_BC_JUMP_IF_TRUE_OR_POP : VT_BC_JUMP_IF_FALSE_OR_POP, label, false);
}

void vt_emit_bc_unwind_jump(emit_t *emit, size_t label, size_t except_depth) {
    bool from_for = (label & VT_EMIT_BREAK_FROM_FOR) != 0;
    // The flag must be removed before the label is used as an array index.
    label &= ~static_cast<size_t>(VT_EMIT_BREAK_FROM_FOR);
    if (except_depth > 0x7f) {
        emit->overflow = true;  // seven bits of the count byte
    }
    if (except_depth == 0) {
        if (from_for) {
            // The jump leaves the loop's four iterator slots behind; the loop's end accounts for them.
            for (int i = 0; i < 4; ++i) {
                write_raw_byte(emit, VT_BC_POP_TOP);
            }
        }
        vt_emit_bc_jump(emit, label);
        return;
    }
    // The unwinding pushes the destination, the count and a marker.
    adjust_stack(emit, 3);
    // Going up three and back leaves the depth unchanged but lifts the recorded maximum, so the
    // frame has room for the unwinding.
    adjust_stack(emit, -3);
    write_op_label(emit, 0, VT_BC_UNWIND_JUMP, label, true);
    // Bit 7 carries the loop flag, the rest the number of handlers: two handlers out of a plain
    // for loop give 0x82. The byte comes after the label operand, so the jump distance does not
    // include it.
    write_raw_byte(emit, static_cast<byte>((from_for ? 0x80 : 0) | (except_depth & 0x7f)));
    emit->suppress = emitting(emit);
}

void vt_emit_bc_setup_block(emit_t *emit, size_t label, vt_emit_setup_t kind) {
    switch (kind) {
        case VT_EMIT_SETUP_WITH:
            write_op_label(emit, 2, VT_BC_SETUP_WITH, label, false);
            break;
        case VT_EMIT_SETUP_EXCEPT:
            write_op_label(emit, 0, VT_BC_SETUP_EXCEPT, label, false);
            break;
        case VT_EMIT_SETUP_FINALLY:
            write_op_label(emit, 0, VT_BC_SETUP_FINALLY, label, false);
            break;
    }
}

// Code that falls through arrives with None pushed, while a jump to the label skips that load.
// From depth d the count goes to d + 1, d + 3 for the call, and ends at d - 1.
void vt_emit_bc_with_cleanup(emit_t *emit, size_t label) {
    write_op(emit, 1, VT_BC_LOAD_CONST_NONE);
    vt_emit_bc_label_assign(emit, label);
    // Calling __exit__ takes two more slots; the pair goes.
    adjust_stack(emit, 2);
    write_op(emit, -4, VT_BC_WITH_CLEANUP);
}

void vt_emit_bc_async_with_setup_finally(emit_t *emit, size_t label_no_exc, size_t label_finally,
                                         size_t label_ret) {
    write_op(emit, 1, VT_BC_LOAD_CONST_NONE);
    vt_emit_bc_rot_two(emit);
    vt_emit_bc_jump(emit, label_no_exc);
    // The None belongs to the path that has just jumped away, so it is taken off the count before
    // the code at label_finally, which is reached without it.
    adjust_stack(emit, -1);
    vt_emit_bc_label_assign(emit, label_finally);
    // The type itself, not the name: a program may rebind BaseException, and a wrong answer
    // here would send an exception down the path that expects a two-slot marker.
    vt_emit_bc_dup_top(emit);
    vt_emit_bc_load_const_obj(emit, VT_OBJ_FROM_PTR(&vt_type_BaseException));
    vt_emit_bc_binary_op(emit, VT_BINARY_OP_EXCEPTION_MATCH);
    vt_emit_bc_pop_jump_if(emit, false, label_ret);
}

void vt_emit_bc_end_finally(emit_t *emit) { write_op(emit, -1, VT_BC_END_FINALLY); }

void vt_emit_bc_get_iter(emit_t *emit, bool use_stack) {
    // The stack form replaces the iterable by four iterator slots, a net of three.
    // vt_emit_bc_for_iter adds the item, the loop's store removes it, and vt_emit_bc_for_iter_end
    // takes off the four.
    if (use_stack) {
        write_op(emit, 3, VT_BC_GET_ITER_STACK);
    } else {
        write_op(emit, 0, VT_BC_GET_ITER);
    }
}

void vt_emit_bc_for_iter(emit_t *emit, size_t label) { write_op_label(emit, 1, VT_BC_FOR_ITER, label, false); }

// Writes no instruction; only the count changes.
void vt_emit_bc_for_iter_end(emit_t *emit) { adjust_stack(emit, -4); }

void vt_emit_bc_pop_except_jump(emit_t *emit, size_t label, bool) {
    write_op_label(emit, 0, VT_BC_POP_EXCEPT_JUMP, label, false);
    emit->suppress = emitting(emit);
}

void vt_emit_bc_unary_op(emit_t *emit, vt_unary_op_t op) {
    // The operator's value is added to the first opcode of its group, so the order of the enum and
    // of the opcodes must stay in step.
    write_op(emit, 0, static_cast<byte>(static_cast<int>(VT_BC_UNARY_OP_MULTI) + static_cast<int>(op)));
}

void vt_emit_bc_binary_op(emit_t *emit, vt_binary_op_t op) {
    write_op(emit, -1, static_cast<byte>(static_cast<int>(VT_BC_BINARY_OP_MULTI) + static_cast<int>(op)));
}

void vt_emit_bc_build(emit_t *emit, size_t n_args, vt_emit_build_t kind) {
    // n items are replaced by one object: three items change the depth by -2, none by +1.
    int adj = 1 - static_cast<int>(n_args);
    switch (kind) {
        case VT_EMIT_BUILD_TUPLE:
            write_op_uint(emit, adj, VT_BC_BUILD_TUPLE, n_args);
            break;
        case VT_EMIT_BUILD_LIST:
            write_op_uint(emit, adj, VT_BC_BUILD_LIST, n_args);
            break;
        case VT_EMIT_BUILD_MAP:
            // Pushes one map and pops nothing, whatever n_args is; the entries come later through
            // vt_emit_bc_store_map, which drops two slots and leaves the map.
            write_op_uint(emit, 1, VT_BC_BUILD_MAP, n_args);
            break;
        case VT_EMIT_BUILD_SET:
            write_op_uint(emit, adj, VT_BC_BUILD_SET, n_args);
            break;
        case VT_EMIT_BUILD_SLICE:
            write_op_uint(emit, adj, VT_BC_BUILD_SLICE, n_args);
            break;
    }
}

void vt_emit_bc_store_map(emit_t *emit) { write_op(emit, -2, VT_BC_STORE_MAP); }

void vt_emit_bc_store_comp(emit_t *emit, scope_kind_t kind, size_t collection_stack_index) {
    vt_uint_t t;
    int adj = -1;
    if (kind == SCOPE_LIST_COMP) {
        t = 0;
    } else if (kind == SCOPE_DICT_COMP) {
        t = 1;
        adj = -2;
    } else {
        t = 2;
    }
    // The low two bits give the kind of collection, the rest its place on the stack: a dict at
    // index 3 gives 13. The collection stays where it is, so only the item, or a key and value, is
    // popped.
    write_op_uint(emit, adj, VT_BC_STORE_COMP, (collection_stack_index << 2) | t);
}

void vt_emit_bc_unpack_sequence(emit_t *emit, size_t n_args) {
    // One sequence is replaced by its items, so an empty unpacking lowers the depth by one.
    write_op_uint(emit, static_cast<int>(n_args) - 1, VT_BC_UNPACK_SEQUENCE, n_args);
}

void vt_emit_bc_unpack_ex(emit_t *emit, size_t n_left, size_t n_right) {
    if (n_left > 0xff || n_right > 0xff) {
        emit->overflow = true;  // a byte each
    }
    // The sequence is replaced by the left items, one list and the right items. For a, *b, c the
    // operand is 0x101 and the depth grows by two.
    write_op_uint(emit, static_cast<int>(n_left + n_right), VT_BC_UNPACK_EX, n_left | (n_right << 8));
}

void vt_emit_bc_make_function(emit_t *emit, scope_t *scope, size_t n_pos_defaults, size_t n_kw_defaults) {
    // Returning early keeps the scope pass from using up a child index.
    if (!emitting(emit)) {
        return;
    }
    size_t idx = child_index(emit, scope);
    if (n_pos_defaults == 0 && n_kw_defaults == 0) {
        write_op_uint(emit, 1, VT_BC_MAKE_FUNCTION, idx);
    } else {
        // Two slots of defaults are replaced by the function. Both must be on the stack even when
        // only one kind of default is present.
        write_op_uint(emit, -1, VT_BC_MAKE_FUNCTION_DEFARGS, idx);
    }
}

void vt_emit_bc_make_closure(emit_t *emit, scope_t *scope, size_t n_closed_over, size_t n_pos_defaults,
                             size_t n_kw_defaults) {
    if (!emitting(emit)) {
        return;
    }
    size_t idx = child_index(emit, scope);
    if (n_closed_over > 0xff) {
        emit->overflow = true;  // the count is one byte
    }
    int n = static_cast<int>(n_closed_over);
    if (n_pos_defaults == 0 && n_kw_defaults == 0) {
        write_op_uint(emit, 1 - n, VT_BC_MAKE_CLOSURE, idx);
    } else {
        // The closed-over values are popped as well: with two of them and defaults the depth
        // changes by -4 + 1 = -3.
        write_op_uint(emit, -1 - n, VT_BC_MAKE_CLOSURE_DEFARGS, idx);
    }
    write_raw_byte(emit, static_cast<byte>(n_closed_over));
}

namespace {

void emit_call(emit_t *emit, int extra, byte op, size_t n_positional, size_t n_keyword, size_t star_flags) {
    if (n_positional > VT_BC_MAX_CALL_ARGS || n_keyword > VT_BC_MAX_CALL_ARGS) {
        emit->overflow = true;  // a byte each
    }
    // A keyword takes two slots, name and value. The callable's slot is reused for the result and
    // is not counted: two positional and one keyword argument give -4 and the operand 0x102.
    int adj = -static_cast<int>(n_positional + 2 * n_keyword) - extra;
    if (star_flags != 0) {
        // The star mask was pushed after the arguments.
        write_op_uint(emit, adj - 1, static_cast<byte>(op + 1), n_positional | (n_keyword << 8));
    } else {
        write_op_uint(emit, adj, op, n_positional | (n_keyword << 8));
    }
}

}  // namespace

void vt_emit_bc_call_function(emit_t *emit, size_t n_positional, size_t n_keyword, size_t star_flags) {
    emit_call(emit, 0, VT_BC_CALL_FUNCTION, n_positional, n_keyword, star_flags);
}

void vt_emit_bc_call_method(emit_t *emit, size_t n_positional, size_t n_keyword, size_t star_flags) {
    // The extra slot is the second one left by vt_emit_bc_load_method.
    emit_call(emit, 1, VT_BC_CALL_METHOD, n_positional, n_keyword, star_flags);
}

void vt_emit_bc_return_value(emit_t *emit) {
    write_op(emit, -1, VT_BC_RETURN_VALUE);
    emit->suppress = emitting(emit);
}

void vt_emit_bc_raise_varargs(emit_t *emit, size_t n_args) {
    static constexpr byte ops[] = {VT_BC_RAISE_LAST, VT_BC_RAISE_OBJ, VT_BC_RAISE_FROM};
    // n_args selects the opcode directly and must be 0, 1 or 2.
    write_op(emit, -static_cast<int>(n_args), ops[n_args]);
    emit->suppress = emitting(emit);
}

void vt_emit_bc_yield(emit_t *emit, vt_emit_yield_t kind) {
    // Set in each pass and before any check for suppressed output, so a yield that follows a
    // return still makes the scope a generator.
    emit->scope->scope_flags |= VT_SCOPE_FLAG_GENERATOR;
    if (kind == VT_EMIT_YIELD_VALUE) {
        // The yielded value's slot is reused for the result of the expression, so the depth does
        // not change.
        write_op(emit, 0, VT_BC_YIELD_VALUE);
    } else {
        write_op(emit, -1, VT_BC_YIELD_FROM);
    }
}

void vt_emit_bc_import(emit_t *emit, qstr qst, vt_emit_import_t kind) {
    switch (kind) {
        case VT_EMIT_IMPORT_NAME:
            write_op_qstr(emit, -1, VT_BC_IMPORT_NAME, qst);
            break;
        case VT_EMIT_IMPORT_FROM:
            // The module stays on the stack below the imported attribute, ready for the next name.
            write_op_qstr(emit, 1, VT_BC_IMPORT_FROM, qst);
            break;
        case VT_EMIT_IMPORT_STAR:
            write_op(emit, -1, VT_BC_IMPORT_STAR);
            break;
    }
}

// The exception, plus room for an unwind started inside the handler.
void vt_emit_bc_start_except_handler(emit_t *emit) { adjust_stack(emit, 4); }
// Gives back three of the four slots; the exception's own slot has to be taken off by the
// instructions between the two calls.
void vt_emit_bc_end_except_handler(emit_t *emit) { adjust_stack(emit, -3); }
