// Precompiled files: the loader (with every refusal) and the saver.
#include "py/persistentcode.h"

#include <cmath>
#include <cstring>

#include "py/bc_verify.h"
#include "py/gc.h"
#include "py/parsenum.h"
#include "py/parsenum_float.h"
#include "py/runtime.h"
#include "py/vtprint.h"

namespace {

// ---- Loading ----

VT_NORETURN void raise_incompatible() { vt_raise_ValueError(VT_ERROR_TEXT("incompatible .vty file")); }

// State shared by the load functions. The two counts stay 0 until the header has been read; after
// that check_code uses them as the upper limits for string and constant indexes in the bytecode.
struct loader_t {
    vt_reader_t *reader;
    size_t n_qstr;
    size_t n_obj;
};

// The end marker is compared before the cast, because narrowed to a byte it could pass for data.
// Since this function raises at the end of input, the readers built on it need no length checks of
// their own.
byte read_byte(loader_t *ld) {
    vt_uint_t b = ld->reader->readbyte(ld->reader->data);
    if (b == VT_READER_EOF) {
        raise_incompatible();  // a truncated file
    }
    return static_cast<byte>(b);
}

void read_bytes(loader_t *ld, byte *buf, size_t len) {
    for (size_t i = 0; i < len; i++) {
        buf[i] = read_byte(ld);
    }
}

// Lengths and counts read from a file are believed only as far as the file goes: a
// buffer grows with the bytes really read, so a length past the end of the file fails
// there (a clean refusal) instead of allocating, or wrapping to, its size first.
constexpr size_t LOAD_FIRST_CHUNK = 64;

// Called with cap below n. Comparing n - cap with cap avoids computing cap * 2 when that could
// overflow. For n = 200 the capacities are 64, 128 and 200.
size_t load_next_capacity(size_t cap, size_t n) { return n - cap > cap ? cap * 2 : n; }

// n bytes into a fresh buffer (not scanned). The caller frees it.
byte *read_block(loader_t *ld, size_t n) {
    size_t cap = n < LOAD_FIRST_CHUNK ? n : LOAD_FIRST_CHUNK;
    // At least one byte is requested, so n = 0 still yields a block that the caller can free.
    byte *buf = m_new_bytes(cap > 0 ? cap : 1);
    for (size_t i = 0; i < n; i++) {
        if (i == cap) {
            cap = load_next_capacity(cap, n);
            buf = static_cast<byte *>(m_realloc(buf, cap));
        }
        buf[i] = read_byte(ld);
    }
    return buf;
}

// Seven bits per byte, highest group first, with the top bit set on all but the last byte: 0x81
// 0x05 gives (1 << 7) | 5 = 133.
size_t read_uint(loader_t *ld) {
    size_t unum = 0;
    for (int n = 0;; n++) {
        byte b = read_byte(ld);
        // Four groups have filled 28 bits. The fifth shifts them up by 7, so anything at or above
        // bit 25 would leave the 32-bit range.
        if (n == 4 && (unum >> 25) != 0) {
            raise_incompatible();  // beyond 32 bits
        }
        unum = (unum << 7) | (b & 0x7f);
        if ((b & 0x80) == 0) {
            return unum;
        }
        if (n == 4) {
            raise_incompatible();
        }
    }
}

// n bytes and a NUL into a fresh buffer (not scanned). The caller frees it.
char *read_text(loader_t *ld, size_t n) {
    // Keeps n + 1 from wrapping to 0, which would make read_block return a tiny buffer and the NUL
    // test index far outside it.
    if (n >= SIZE_MAX / 2) {
        raise_incompatible();
    }
    char *buf = reinterpret_cast<char *>(read_block(ld, n + 1));
    if (buf[n] != '\0') {
        raise_incompatible();
    }
    return buf;
}

// The low bit picks the form: odd is the index of a built-in string, even is twice the length of
// the text that follows. So 11 means string 5, and 10 means five bytes and a NUL.
qstr load_qstr(loader_t *ld) {
    size_t v = read_uint(ld);
    if (v & 1) {
        size_t q = v >> 1;
        // The index comes from the file, so 0 and anything past the static pool are refused before
        // the value is used as a qstr.
        if (q == 0 || q >= VT_STATIC_QSTR_POOL_LEN) {
            raise_incompatible();
        }
        return q;
    }
    size_t len = v >> 1;
    if (len > VT_MAX_QSTR_LEN) {
        raise_incompatible();
    }
    char *buf = read_text(ld, len);
    qstr q = qstr_from_strn(buf, len);
    m_free(buf);
    return q;
}

vt_obj_t load_obj(loader_t *ld) {
    vt_cstack_check();  // nested tuples
    byte kind = read_byte(ld);
    switch (kind) {
        case VT_PERSISTENT_OBJ_NONE:
            return vt_const_none;
        case VT_PERSISTENT_OBJ_FALSE:
            return vt_const_false;
        case VT_PERSISTENT_OBJ_TRUE:
            return vt_const_true;
        case VT_PERSISTENT_OBJ_ELLIPSIS:
            return vt_const_ellipsis;
        default:
            break;
    }
    size_t n = read_uint(ld);
    if (kind == VT_PERSISTENT_OBJ_TUPLE) {
        // Gathered in a list first: the count is believed only item by item.
        vt_obj_t items = vt_obj_new_list(0, nullptr);
        // A false count ends in read_byte's refusal once the data runs out, having cost only the
        // items really read. Each item may itself be a tuple, hence the stack check on entry.
        for (size_t i = 0; i < n; i++) {
            vt_obj_list_append(items, load_obj(ld));
        }
        size_t len;
        vt_obj_t *item;
        vt_obj_list_get(items, &len, &item);
        return vt_obj_new_tuple(len, item);
    }
    // Below, the kinds from STR to COMPLEX share one layout: a length, the text and a NUL. The
    // range test must come first, because the switch treats what it doesn't name as complex.
    if (kind < VT_PERSISTENT_OBJ_STR || kind > VT_PERSISTENT_OBJ_COMPLEX) {
        raise_incompatible();
    }
    if (kind == VT_PERSISTENT_OBJ_BYTES && n == 0) {
        // The NUL still has to be consumed, or the next read would start one byte early.
        read_text(ld, 0);
        return vt_const_empty_bytes;
    }
    char *buf = read_text(ld, n);
    vt_obj_t o;
    switch (kind) {
        case VT_PERSISTENT_OBJ_STR:
            o = vt_obj_new_str(buf, n);
            break;
        case VT_PERSISTENT_OBJ_BYTES:
            o = vt_obj_new_bytes(reinterpret_cast<const byte *>(buf), n);
            break;
        case VT_PERSISTENT_OBJ_INT:
            // Numbers are stored as text, so bad digits raise the parser's own ValueError, not the
            // incompatible-file one.
            o = vt_parse_num_integer(buf, n, 10, nullptr);
            break;
        case VT_PERSISTENT_OBJ_FLOAT:
            o = vt_parse_num_decimal(buf, n, false, false, nullptr);
            break;
        default: {
            // The text is the imaginary part; the real part of a constant is zero.
            vt_obj_t imag = vt_parse_num_decimal(buf, n, false, false, nullptr);
            // The text has no j, since save_obj prints the imaginary part as a plain float.
            o = vt_obj_new_complex(0, vt_obj_float_get(imag));
            break;
        }
    }
    m_free(buf);
    return o;
}

// Same encoding as read_uint, but from memory and never reading at or past end. It advances *p, so
// repeated calls walk through consecutive values.
size_t decode_uint_bounded(const byte **p, const byte *end) {
    size_t v = 0;
    for (int n = 0; n < 5; n++) {
        if (*p >= end) {
            raise_incompatible();
        }
        byte b = *(*p)++;
        v = (v << 7) | (b & 0x7f);
        if ((b & 0x80) == 0) {
            return v;
        }
    }
    raise_incompatible();
}

// The code must decode within its block, name only existing strings, constants,
// children and frame slots, and jump only to instruction starts, so that the
// interpreter never reads outside its tables; then the verifier checks the stack
// discipline on every path (py/bc_verify.h).
void check_code(const loader_t *ld, const byte *code, size_t len, vt_raw_code_t *const *children,
                size_t n_children) {
    const byte *end = code + len;
    const byte *ip = code;
    // Signature and size header: variable-length, bounded before the full decode (a
    // 32-bit signature takes at most 14 bytes, a size header at most 6).
    for (int part = 0; part < 2; part++) {
        int n = 0;
        do {
            // The decoders called next take no end pointer. This scan proves that both headers
            // finish inside the block, so they can't run off it.
            if (ip >= end || ++n > (part == 0 ? 14 : 6)) {
                raise_incompatible();
            }
        } while (*ip++ & 0x80);
    }
    {
        const byte *p = code;
        size_t n_state, n_exc_stack, scope_flags, n_pos_args, n_kwonly_args, n_def_pos_args, n_info, n_cell;
        vt_bc_decode_signature(&p, &n_state, &n_exc_stack, &scope_flags, &n_pos_args, &n_kwonly_args,
                               &n_def_pos_args);
        vt_bc_decode_size(&p, &n_info, &n_cell);
        // Written as a subtraction because n_info + n_cell could wrap. With 20 bytes left and
        // n_info 15, n_cell may be at most 5.
        if (n_info > static_cast<size_t>(end - p) || n_cell > static_cast<size_t>(end - p) - n_info) {
            raise_incompatible();  // before any pointer is formed past the block
        }
    }
    vt_bytecode_prelude_t prelude;
    vt_bc_prelude_decode(code, &prelude);
    // Arguments occupy frame slots, so their number can't exceed n_state. The upper limit on
    // n_state bounds the frame a file can ask for.
    if (prelude.line_info_top > end || prelude.opcodes > end || prelude.n_state == 0 ||
        prelude.n_state > VT_BC_MAX_STATE || prelude.n_pos_args + prelude.n_kwonly_args > prelude.n_state) {
        raise_incompatible();
    }
    const byte *info = prelude.line_info_top - prelude.n_info;
    // The info block starts with one name index plus one for each argument. Each must lie inside
    // the block and the string table, since they are used later as plain table indexes.
    for (size_t i = 0; i < 1 + prelude.n_pos_args + prelude.n_kwonly_args; i++) {
        if (decode_uint_bounded(&info, prelude.line_info_top) >= ld->n_qstr) {
            raise_incompatible();
        }
    }
    // First pass: operands and instruction boundaries; second: jump targets.
    size_t code_len = static_cast<size_t>(end - prelude.opcodes);
    // One bit per code byte, set where an instruction begins. Offset 10 is bit 2 of byte 1. The
    // extra byte covers lengths that are not a multiple of 8.
    byte *starts = m_new_bytes(code_len / 8 + 1);
    std::memset(starts, 0, code_len / 8 + 1);
    for (ip = prelude.opcodes; ip < end;) {
        size_t at = static_cast<size_t>(ip - prelude.opcodes);
        starts[at / 8] |= static_cast<byte>(1 << (at % 8));
        byte opcode = *ip;
        const vt_bc_opcode_info_t &op = vt_bc_opcode_info(opcode);
        if (op.form == VT_BC_FORM_INVALID) {
            raise_incompatible();
        }
        const byte *p = ip + 1;
        size_t limit = 0;
        switch (op.form) {
            case VT_BC_FORM_QSTR:
                limit = ld->n_qstr;
                break;
            case VT_BC_FORM_OBJ:
                limit = ld->n_obj;
                break;
            case VT_BC_FORM_CHILD:
            case VT_BC_FORM_CHILD_BYTE:
                limit = n_children;
                break;
            case VT_BC_FORM_UINT:
                // Local slots (fast and cell) must be inside the frame.
                if (opcode >= VT_BC_LOAD_FAST_N && opcode <= VT_BC_DELETE_DEREF) {
                    limit = prelude.n_state;
                }
                break;
            default:
                break;
        }
        // A limit of 0 normally means there is no index to check. For these four forms it means an
        // empty table, where any index must be refused, so they are tested even then.
        if (limit != 0 || op.form == VT_BC_FORM_QSTR || op.form == VT_BC_FORM_OBJ || op.form == VT_BC_FORM_CHILD ||
            op.form == VT_BC_FORM_CHILD_BYTE) {
            if (decode_uint_bounded(&p, end) >= limit) {
                raise_incompatible();
            }
        }
        // These opcodes carry the slot number in the opcode itself, so the operand check above
        // doesn't see it.
        if ((opcode >= VT_BC_LOAD_FAST_MULTI && opcode <= VT_BC_LOAD_FAST_MULTI_LAST &&
             static_cast<size_t>(opcode - VT_BC_LOAD_FAST_MULTI) >= prelude.n_state) ||
            (opcode >= VT_BC_STORE_FAST_MULTI && opcode <= VT_BC_STORE_FAST_MULTI_LAST &&
             static_cast<size_t>(opcode - VT_BC_STORE_FAST_MULTI) >= prelude.n_state)) {
            raise_incompatible();
        }
        ip += vt_bc_instruction_size(ip);
        if (ip > end) {
            raise_incompatible();
        }
    }
    // This needs a second pass because a forward jump names an instruction whose bit the first
    // pass had not yet set when it met the jump.
    for (ip = prelude.opcodes; ip < end; ip += vt_bc_instruction_size(ip)) {
        vt_bc_operand_form_t form = vt_bc_opcode_info(*ip).form;
        if (form != VT_BC_FORM_SLABEL && form != VT_BC_FORM_ULABEL && form != VT_BC_FORM_SLABEL_BYTE) {
            continue;
        }
        // Labels count from the end of the label operand.
        const byte *p = ip + 1;
        vt_int_t offset = form == VT_BC_FORM_ULABEL ? static_cast<vt_int_t>(vt_decode_ulabel(&p)) : vt_decode_slabel(&p);
        ptrdiff_t target = (p - prelude.opcodes) + offset;
        // The range test comes first, as it keeps the bitmap index valid. With p three bytes into
        // the code and an offset of 5, the target is 8, found in bit 0 of starts[1].
        if (target < 0 || static_cast<size_t>(target) >= code_len ||
            (starts[target / 8] & (1 << (target % 8))) == 0) {
            raise_incompatible();
        }
    }
    m_free(starts);
    // Runs last, on code whose operands and jump targets have already been checked, and takes the
    // children because the code refers to them by index.
    if (!vt_bc_verify(code, len, children, n_children, false, nullptr)) {
        raise_incompatible();
    }
}

// Reads one code block and then, recursively, its children, so a child is fully checked before its
// parent. The stack check turns excessive nesting into an exception.
vt_raw_code_t *load_raw_code(loader_t *ld) {
    vt_cstack_check();
    size_t v = read_uint(ld);
    if ((v & 3) != 0) {
        raise_incompatible();  // native code kinds
    }
    // The header word holds the kind in bits 0 and 1, the children flag in bit 2 and the length
    // above them: 10 bytes of code with children give (10 << 3) | 4 = 84.
    bool has_children = (v & 4) != 0;
    size_t len = v >> 3;
    byte *code = read_block(ld, len);
    size_t n_children = 0;
    vt_raw_code_t **children = nullptr;
    if (has_children) {
        n_children = read_uint(ld);
        if (n_children > VT_BC_MAX_CHILDREN) {
            raise_incompatible();
        }
        // Grows with the children really read, as read_block does.
        size_t cap = n_children < LOAD_FIRST_CHUNK ? n_children : LOAD_FIRST_CHUNK;
        children = m_new(vt_raw_code_t *, cap > 0 ? cap : 1);
        for (size_t i = 0; i < n_children; i++) {
            if (i == cap) {
                cap = load_next_capacity(cap, n_children);
                // Only the first i entries are filled at this point, so i is passed as the old
                // count.
                children = m_renew(vt_raw_code_t *, children, i, cap);
            }
            children[i] = load_raw_code(ld);
        }
    }
    // Must come before the signature is decoded below, as that decoder has no bound, and after the
    // children are loaded, as their count limits the child operands.
    check_code(ld, code, len, children, n_children);
    const byte *ip = code;
    size_t n_state, n_exc_stack, scope_flags, n_pos_args, n_kwonly_args, n_def_pos_args;
    vt_bc_decode_signature(&ip, &n_state, &n_exc_stack, &scope_flags, &n_pos_args, &n_kwonly_args, &n_def_pos_args);
    vt_raw_code_t *rc = vt_emit_glue_new_raw_code();
    vt_emit_glue_assign_bytecode(rc, code, len, children, n_children, static_cast<uint16_t>(scope_flags));
    return rc;
}

void close_reader(void *ctx) {
    auto *node = reinterpret_cast<nlr_jump_callback_node_call_function_1_t *>(ctx);
    vt_reader_t *reader = reinterpret_cast<vt_reader_t *>(node->arg);
    reader->close(reader->data);
}

}  // namespace

void vt_raw_code_load(vt_reader_t *reader, vt_compiled_module_t *cm) {
    // The reader is closed however loading ends.
    nlr_jump_callback_node_call_function_1_t ctx;
    // close_reader looks only at arg, so func can stay null.
    ctx.func = VT_OBJ_NULL;
    ctx.arg = reinterpret_cast<vt_obj_t>(reader);
    nlr_push_jump_callback(&ctx.callback, close_reader);

    loader_t ld = {reader, 0, 0};
    byte header[4];
    read_bytes(&ld, header, 4);
    if (header[0] == VT_PERSISTENT_FOREIGN_MAGIC) {
        vt_raise_ValueError(VT_ERROR_TEXT("Vantic .vty file; use Ferrowick vty-cross"));
    }
    if (header[0] != VT_PERSISTENT_MAGIC || header[1] != VT_PERSISTENT_VERSION) {
        raise_incompatible();
    }
    // header[2] packs three things: the sub-version in bits 0 and 1, the low four bits of the
    // architecture in bits 2 to 5, and its fifth bit in bit 7. 0x84 gives 1 | 16 = 17. Bit 6 must
    // be clear for bytecode files.
    byte arch = static_cast<byte>(((header[2] >> 2) & 0x0f) | ((header[2] >> 3) & 0x10));
    if (arch != VT_NATIVE_ARCH_NONE) {
        // The specific message is kept for files that match in every other respect; a native file
        // with another sub-version gets the general refusal.
        if ((header[2] & 3) == VT_PERSISTENT_SUB_VERSION && header[3] <= 31) {
            vt_raise_ValueError(VT_ERROR_TEXT("native code in .vty unsupported"));
        }
        raise_incompatible();
    }
    if (header[3] > 31 || (header[2] & 0x40) != 0) {
        raise_incompatible();
    }

    ld.n_qstr = read_uint(&ld);
    ld.n_obj = read_uint(&ld);
    // Checked before either table is read, so the size computed below stays small and can't
    // overflow.
    if (ld.n_qstr > 0xffff || ld.n_obj > 0xffff) {
        raise_incompatible();
    }
    // Both tables in one block: 16-bit strings rounded up to whole words, then objects.
    // The entries are read into a list first, so that the block is sized by what the
    // file holds, not by the counts it claims.
    vt_obj_t entries = vt_obj_new_list(0, nullptr);
    for (size_t i = 0; i < ld.n_qstr; i++) {
        // Strings go into the list as small integers, in front of the objects, so object i is
        // later found at entry n_qstr + i.
        vt_obj_list_append(entries, VT_OBJ_NEW_SMALL_INT(load_qstr(&ld)));
    }
    for (size_t i = 0; i < ld.n_obj; i++) {
        vt_obj_list_append(entries, load_obj(&ld));
    }
    vt_obj_t *entry;
    size_t n_entries;
    vt_obj_list_get(entries, &n_entries, &entry);
    // Adding the word size minus 1 and clearing the low bits rounds up, so obj_table is aligned.
    // Three 2-byte strings and 4-byte words give (6 + 3) & ~3 = 8.
    size_t qstr_bytes = (ld.n_qstr * sizeof(qstr_short_t) + sizeof(vt_obj_t) - 1) & ~(sizeof(vt_obj_t) - 1);
    byte *block = static_cast<byte *>(m_malloc(qstr_bytes + ld.n_obj * sizeof(vt_obj_t) + sizeof(vt_obj_t)));
    vt_module_constants_t *constants = &cm->context->constants;
    constants->qstr_table = reinterpret_cast<qstr_short_t *>(block);
    constants->obj_table = reinterpret_cast<vt_obj_t *>(block + qstr_bytes);
    for (size_t i = 0; i < ld.n_qstr; i++) {
        constants->qstr_table[i] = static_cast<qstr_short_t>(VT_OBJ_SMALL_INT_VALUE(entry[i]));
    }
    for (size_t i = 0; i < ld.n_obj; i++) {
        constants->obj_table[i] = entry[ld.n_qstr + i];
    }
    // The code comes last in the file, and check_code needs both table counts to be known by now.
    cm->raw_code = load_raw_code(&ld);
    // The top level is made into a function without defaults.
    const byte *sig = cm->raw_code->fun_data;
    size_t n_state, n_exc_stack, scope_flags, n_pos_args, n_kwonly_args, n_def_pos_args;
    vt_bc_decode_signature(&sig, &n_state, &n_exc_stack, &scope_flags, &n_pos_args, &n_kwonly_args, &n_def_pos_args);
    if (n_def_pos_args != 0 || (scope_flags & VT_SCOPE_FLAG_DEFKWARGS) != 0) {
        raise_incompatible();
    }
    // The argument true runs the callback, which closes the reader on success. When something
    // above raises, the callback runs during unwinding instead.
    nlr_pop_jump_callback(true);
}

// The reader can live on this stack frame, because loading closes it before returning or raising.
void vt_raw_code_load_file(qstr filename, vt_compiled_module_t *cm) {
    vt_reader_t reader;
    vt_reader_new_file(&reader, filename);
    vt_raw_code_load(&reader, cm);
}

void vt_raw_code_load_mem(const byte *buf, size_t len, vt_compiled_module_t *cm) {
    vt_reader_t reader;
    vt_reader_new_mem(&reader, buf, len, 0);
    vt_raw_code_load(&reader, cm);
}

// ---- Saving ----

namespace {

void save_bytes(const vt_print_t *print, const void *data, size_t len) {
    print->print_strn(print->data, static_cast<const char *>(data), len);
}

void save_byte(const vt_print_t *print, byte b) { save_bytes(print, &b, 1); }

void save_uint(const vt_print_t *print, size_t v) {
    // Five groups of seven bits cover any 32-bit value, the same limit that read_uint accepts.
    byte buf[5];
    size_t n = vt_encode_uint(buf, v);
    save_bytes(print, buf, n);
}

// The stored length leaves out the closing NUL, which read_text expects after the data. A kind of
// 0 writes no kind byte.
void save_text(const vt_print_t *print, byte kind, const char *data, size_t len) {
    if (kind != 0) {
        save_byte(print, kind);
    }
    save_uint(print, len);
    save_bytes(print, data, len);
    save_byte(print, 0);
}

void save_qstr(const vt_print_t *print, qstr q) {
    // Built-in strings are saved by index, so the file can only be read by a build with the same
    // static pool. Others carry their text and get a new qstr on loading.
    if (q < VT_STATIC_QSTR_POOL_LEN) {
        save_uint(print, (q << 1) | 1);
        return;
    }
    size_t len;
    const byte *data = qstr_data(q, &len);
    save_uint(print, len << 1);
    save_bytes(print, data, len);
    save_byte(print, 0);
}

void save_printed(const vt_print_t *print, byte kind, vt_obj_t o) {
    vstr_t vstr;
    vt_print_t to_vstr;
    vstr_init_print(&vstr, 16, &to_vstr);
    vt_obj_print_helper(&to_vstr, o, PRINT_REPR);
    save_text(print, kind, vstr.buf, vstr.len);
    vstr_clear(&vstr);
}

// Recursive for tuples. A type that the loader has no kind for raises, by which time earlier parts
// of the output have already been written.
void save_obj(const vt_print_t *print, vt_obj_t o) {
    if (o == vt_const_none) {
        save_byte(print, VT_PERSISTENT_OBJ_NONE);
    } else if (o == vt_const_false) {
        save_byte(print, VT_PERSISTENT_OBJ_FALSE);
    } else if (o == vt_const_true) {
        save_byte(print, VT_PERSISTENT_OBJ_TRUE);
    } else if (o == vt_const_ellipsis) {
        save_byte(print, VT_PERSISTENT_OBJ_ELLIPSIS);
    } else if (vt_obj_is_str(o) || vt_obj_is_type(o, &vt_type_bytes)) {
        size_t len;
        const char *data = vt_obj_str_get_data(o, &len);
        save_text(print, vt_obj_is_str(o) ? VT_PERSISTENT_OBJ_STR : VT_PERSISTENT_OBJ_BYTES, data, len);
    } else if (vt_obj_is_int(o)) {
        save_printed(print, VT_PERSISTENT_OBJ_INT, o);
    } else if (vt_obj_is_float(o) || vt_obj_is_type(o, &vt_type_float)) {
        save_printed(print, VT_PERSISTENT_OBJ_FLOAT, o);
    } else if (vt_obj_is_type(o, &vt_type_complex)) {
        vt_float_t real, imag;
        vt_obj_complex_get(o, &real, &imag);
        // signbit catches -0.0, which compares equal to 0. The loader always supplies +0, so such
        // a constant would come back changed.
        if (real != 0 || std::signbit(real)) {
            vt_raise_ValueError(VT_ERROR_TEXT("can't save constant"));  // the file holds the imaginary part only
        }
        save_printed(print, VT_PERSISTENT_OBJ_COMPLEX, vt_obj_new_float(imag));
    } else if (vt_obj_is_type(o, &vt_type_tuple)) {
        size_t len;
        vt_obj_t *items;
        vt_obj_tuple_get(o, &len, &items);
        save_byte(print, VT_PERSISTENT_OBJ_TUPLE);
        save_uint(print, len);
        for (size_t i = 0; i < len; i++) {
            save_obj(print, items[i]);
        }
    } else {
        vt_raise_ValueError(VT_ERROR_TEXT("can't save constant"));
    }
}

void save_raw_code(const vt_print_t *print, const vt_raw_code_t *rc) {
    // The exact inverse of the split in load_raw_code. The two low bits stay 0, which marks
    // bytecode.
    save_uint(print, (static_cast<size_t>(rc->fun_data_len) << 3) | (rc->n_children > 0 ? 4 : 0));
    save_bytes(print, rc->fun_data, rc->fun_data_len);
    if (rc->n_children > 0) {
        save_uint(print, rc->n_children);
        for (size_t i = 0; i < rc->n_children; i++) {
            // Children follow their parent's code in index order, because the bytecode refers to
            // them by position.
            save_raw_code(print, rc->children[i]);
        }
    }
}

}  // namespace

void vt_raw_code_save(const vt_compiled_module_t *cm, const vt_print_t *print) {
    const vt_module_constants_t *c = &cm->context->constants;
    // The compiler's table block ends with a null word and is zeroed: the strings run
    // to the object table (a trailing zero entry is padding), the objects to the null.
    const byte *qstr_end = reinterpret_cast<const byte *>(c->obj_table);
    // Valid only when the object table directly follows the strings in one block. With three
    // strings and 4-byte words the gap is 8 bytes, or 4 entries, and the loop then drops the zero
    // padding to leave 3.
    size_t n_qstr = static_cast<size_t>(qstr_end - reinterpret_cast<const byte *>(c->qstr_table)) / 2;
    while (n_qstr > 0 && c->qstr_table[n_qstr - 1] == 0) {
        n_qstr--;
    }
    size_t n_obj = 0;
    // The count isn't stored in the table, so without the closing null this would read past the
    // block.
    while (c->obj_table[n_obj] != VT_OBJ_NULL) {
        n_obj++;
    }
    byte header[4] = {VT_PERSISTENT_MAGIC, VT_PERSISTENT_VERSION, VT_PERSISTENT_SUB_VERSION, 31};
    save_bytes(print, header, 4);
    save_uint(print, n_qstr);
    save_uint(print, n_obj);
    // Strings, then objects, then code, each in table order: the loader reads them in this
    // sequence, and the bytecode's indexes depend on the positions.
    for (size_t i = 0; i < n_qstr; i++) {
        save_qstr(print, c->qstr_table[i]);
    }
    for (size_t i = 0; i < n_obj; i++) {
        save_obj(print, c->obj_table[i]);
    }
    save_raw_code(print, cm->raw_code);
}
