// The code verifier: abstract interpretation of the value stack and the handler stack.
//
// A state is the depth and kind of every value-stack slot plus the active handler
// entries (kind, handler offset, depth at setup). States are kept per leader (the first
// instruction, every jump target and handler); a leader may hold several distinct states,
// which keeps the finally protocol exact: the marker a finally block sees is one slot
// (None or an exception) or two (a value and the -1 marker of a return; a destination and
// the count of an unwind jump), and the unwind that END_FINALLY continues is known from
// the state. Everything the interpreter does with a slot is modelled on py/vm.cpp.
#include "py/bc_verify.h"

#include <cstring>

#include "py/misc.h"

bool vt_bc_verify_compiled_code = true;

namespace {

// ---- Slot kinds ----
// Values (a real object word, never null) come first; the rest may only be moved,
// dropped, or used by the instructions made for them.
enum kind_t : uint8_t {
    K_OBJ = 1,   // any object
    K_NONE,      // None
    K_EXC,       // an exception instance (pushed at a handler)
    K_STR,       // an interned string constant (keyword names)
    K_INT,       // a small integer constant (the star mask of a call)
    K_TUPLE,     // a tuple built here; payload: its length
    K_LIST,      // a list built here (displays, comprehensions)
    K_DICT,      // a dictionary built here
    K_SET,       // a set built here
    K_MARK_RET,  // the -1 marker of a return, its value below
    K_MARK_JUMP, // the count of an unwind jump; payload: the count byte
    K_MARK_DEST, // the destination of an unwind jump; payload: offset in the block
    K_MATCH,     // the bool of an exception match; payload: MATCH_* bits
    K_LAST_VALUE = K_MATCH,
    K_NULL,      // null (LOAD_NULL)
    K_SELF,      // the self slot of a method pair: an object or null
    K_ITER0,     // the four slots of an iterator frame (GET_ITER_STACK)
    K_ITER1,
    K_ITER2,
    K_ITER3,
};

using slot_t = uint32_t;
constexpr slot_t mk(kind_t k, uint32_t payload = 0) { return static_cast<slot_t>(k) | (payload << 8); }
inline kind_t kind_of(slot_t s) { return static_cast<kind_t>(s & 0xff); }
inline uint32_t payload_of(slot_t s) { return s >> 8; }
inline bool is_value(slot_t s) { return kind_of(s) >= K_OBJ && kind_of(s) <= K_LAST_VALUE; }
inline bool is_value_or_null(slot_t s) { return is_value(s) || kind_of(s) == K_NULL; }
inline bool is_self(slot_t s) { return is_value_or_null(s) || kind_of(s) == K_SELF; }
inline bool is_iter(slot_t s) { return kind_of(s) >= K_ITER0 && kind_of(s) <= K_ITER3; }

// An exception match is false unless the tested value may be an exception (the class
// side must be exception classes, else it raises). The compiler's async with also relies
// on matching an exception against the BaseException type to tell it from a marker.
constexpr uint32_t MATCH_MAY_BE_EXC = 1;
constexpr uint32_t MATCH_TRUSTED_TRUE = 2;

constexpr uint32_t MAX_CODE_LEN = 0xffffff;  // destinations must fit a payload
constexpr uint32_t MAX_STATES_PER_LEADER = 256;

enum : uint8_t { H_EXCEPT = 1, H_FINALLY = 2 };  // with blocks are finally blocks to the interpreter

struct handler_t {
    uint32_t handler;  // offset of the handler in the code block
    uint32_t depth;    // value-stack depth at setup
    uint8_t kind;
};

// A state under construction or being walked.
struct view_t {
    slot_t *slots;
    uint32_t depth;
    handler_t *hs;
    uint32_t nh;
};

struct verifier_t {
    const byte *code;
    uint32_t len;
    uint32_t first;  // offset of the first instruction
    vt_raw_code_t *const *children;
    size_t n_children;
    size_t scope_flags;
    bool compiler_output;
    uint32_t n_stack;  // the part of the frame the value stack may use
    uint32_t n_exc;
    byte *starts;       // bitmap of instruction starts
    uint32_t *leaders;  // sorted offsets
    uint32_t n_leaders;
    uint32_t *first_state;  // per leader: pool index of its first state, or 0
    // The state pool: per state [next, depth, nh, slots..., (handler, depth << 8 | kind)...].
    uint32_t *pool;
    size_t pool_len;
    size_t pool_alloc;
    uint32_t *work;  // pairs (leader, pool index) still to walk
    size_t work_len;
    size_t work_alloc;
    uint32_t *n_states;  // per leader
    view_t cur;
    view_t scratch;
    size_t steps;
    size_t max_steps;
    uint32_t at;  // the instruction being walked
    const char *why;
    uint32_t why_at;
};

bool refuse(verifier_t *v, const char *why) {
    if (v->why == nullptr) {
        v->why = why;
        v->why_at = v->at;
    }
    return false;
}

bool is_start(const verifier_t *v, uint32_t off) {
    return off < v->len && (v->starts[off / 8] & (1 << (off % 8))) != 0;
}

// ---- Decoding with bounds ----

bool decode_uint_in(const verifier_t *v, uint32_t *off, vt_uint_t *out) {
    vt_uint_t val = 0;
    for (int n = 0; n < 5; ++n) {
        if (*off >= v->len) {
            return false;
        }
        byte b = v->code[(*off)++];
        val = (val << 7) | (b & 0x7f);
        if ((b & 0x80) == 0) {
            *out = val;
            return true;
        }
    }
    return false;
}

struct insn_t {
    byte op;
    uint32_t next;    // offset after the instruction
    vt_uint_t arg;    // the uint/qstr/obj/child operand
    byte extra;       // the byte after a child or label operand
    int64_t target;   // label target (offset), or -1
};

bool decode_insn(const verifier_t *v, uint32_t off, insn_t *in) {
    in->op = v->code[off];
    in->next = v->len;  // a walk that meets an undecodable instruction ends there
    in->arg = 0;
    in->extra = 0;
    in->target = -1;
    uint32_t p = off + 1;
    const vt_bc_opcode_info_t &info = vt_bc_opcode_info(in->op);
    switch (info.form) {
        case VT_BC_FORM_INVALID:
            return false;
        case VT_BC_FORM_NONE:
            break;
        case VT_BC_FORM_QSTR:
        case VT_BC_FORM_UINT:
        case VT_BC_FORM_OBJ:
        case VT_BC_FORM_CHILD:
        case VT_BC_FORM_SINT:
            if (!decode_uint_in(v, &p, &in->arg)) {
                return false;
            }
            break;
        case VT_BC_FORM_CHILD_BYTE:
            if (!decode_uint_in(v, &p, &in->arg) || p >= v->len) {
                return false;
            }
            in->extra = v->code[p++];
            break;
        case VT_BC_FORM_SLABEL:
        case VT_BC_FORM_ULABEL:
        case VT_BC_FORM_SLABEL_BYTE: {
            if (p >= v->len) {
                return false;
            }
            bool two = (v->code[p] & 0x80) != 0;
            if (two && p + 1 >= v->len) {
                return false;
            }
            const byte *q = v->code + p;
            int64_t rel = info.form == VT_BC_FORM_ULABEL ? static_cast<int64_t>(vt_decode_ulabel(&q))
                                                         : static_cast<int64_t>(vt_decode_slabel(&q));
            p = static_cast<uint32_t>(q - v->code);
            in->target = static_cast<int64_t>(p) + rel;  // from the end of the label operand
            if (info.form == VT_BC_FORM_SLABEL_BYTE) {
                if (p >= v->len) {
                    return false;
                }
                in->extra = v->code[p++];
            }
            break;
        }
    }
    if (p > v->len) {
        return false;
    }
    in->next = p;
    return true;
}

// ---- The state pool ----

void *grow(void *p, size_t *alloc, size_t need, size_t elem) {
    if (need <= *alloc) {
        return p;
    }
    size_t n = *alloc * 2 > need ? *alloc * 2 : need + 64;
    p = m_renew(byte, static_cast<byte *>(p), *alloc * elem, n * elem);
    *alloc = n;
    return p;
}

int32_t leader_index(const verifier_t *v, uint32_t off) {
    uint32_t lo = 0;
    uint32_t hi = v->n_leaders;
    while (lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        if (v->leaders[mid] < off) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo < v->n_leaders && v->leaders[lo] == off ? static_cast<int32_t>(lo) : -1;
}

bool state_equal(const uint32_t *s, const view_t *w) {
    if (s[1] != w->depth || s[2] != w->nh) {
        return false;
    }
    if (std::memcmp(s + 3, w->slots, w->depth * sizeof(slot_t)) != 0) {
        return false;
    }
    const uint32_t *h = s + 3 + w->depth;
    for (uint32_t i = 0; i < w->nh; ++i) {
        if (h[2 * i] != w->hs[i].handler || h[2 * i + 1] != ((w->hs[i].depth << 8) | w->hs[i].kind)) {
            return false;
        }
    }
    return true;
}

// Checks the bounds every state must keep, then records it at the leader at off.
bool add_state(verifier_t *v, uint32_t off, const view_t *w) {
    if (w->depth > v->n_stack) {
        return refuse(v, "value stack overflow");
    }
    if (w->nh > v->n_exc) {
        return refuse(v, "handler stack overflow");
    }
    if (off >= v->len) {
        return refuse(v, "falls off the end of the code");
    }
    int32_t li = leader_index(v, off);
    if (li < 0) {
        return refuse(v, "jump to a non-leader");  // not reached: every target is a leader
    }
    for (uint32_t s = v->first_state[li]; s != 0; s = v->pool[s]) {
        if (state_equal(v->pool + s, w)) {
            return true;
        }
    }
    if (v->n_states[li] >= MAX_STATES_PER_LEADER) {
        return refuse(v, "too many distinct states at one point");
    }
    size_t size = 3 + w->depth + 2 * w->nh;
    v->pool = static_cast<uint32_t *>(grow(v->pool, &v->pool_alloc, v->pool_len + size, sizeof(uint32_t)));
    uint32_t *s = v->pool + v->pool_len;
    s[0] = v->first_state[li];
    s[1] = w->depth;
    s[2] = w->nh;
    std::memcpy(s + 3, w->slots, w->depth * sizeof(slot_t));
    for (uint32_t i = 0; i < w->nh; ++i) {
        s[3 + w->depth + 2 * i] = w->hs[i].handler;
        s[3 + w->depth + 2 * i + 1] = (w->hs[i].depth << 8) | w->hs[i].kind;
    }
    v->first_state[li] = static_cast<uint32_t>(v->pool_len);
    v->n_states[li] += 1;
    v->work = static_cast<uint32_t *>(grow(v->work, &v->work_alloc, v->work_len + 2, sizeof(uint32_t)));
    v->work[v->work_len++] = static_cast<uint32_t>(li);
    v->work[v->work_len++] = static_cast<uint32_t>(v->pool_len);
    v->pool_len += size;
    return true;
}

void load_state(verifier_t *v, uint32_t idx) {
    const uint32_t *s = v->pool + idx;
    v->cur.depth = s[1];
    v->cur.nh = s[2];
    std::memcpy(v->cur.slots, s + 3, s[1] * sizeof(slot_t));
    const uint32_t *h = s + 3 + s[1];
    for (uint32_t i = 0; i < s[2]; ++i) {
        v->cur.hs[i].handler = h[2 * i];
        v->cur.hs[i].depth = h[2 * i + 1] >> 8;
        v->cur.hs[i].kind = static_cast<uint8_t>(h[2 * i + 1] & 0xff);
    }
}

// The scratch view: the current state's first depth slots and first nh handlers.
view_t *scratch_from(verifier_t *v, uint32_t depth, uint32_t nh) {
    view_t *s = &v->scratch;
    std::memcpy(s->slots, v->cur.slots, depth * sizeof(slot_t));
    std::memcpy(s->hs, v->cur.hs, nh * sizeof(handler_t));
    s->depth = depth;
    s->nh = nh;
    return s;
}

bool push_checked(verifier_t *v, view_t *w, slot_t s) {
    if (w->depth >= v->n_stack) {
        return refuse(v, "value stack overflow");
    }
    w->slots[w->depth++] = s;
    return true;
}

// ---- Control transfers the interpreter makes by itself ----

// A raise at the instruction at ip_off with the current handler stack: the interpreter
// drops the entries whose handler has started (at or before ip) and enters the next one
// with the stack cut to its level and the exception pushed. The top in_place slots are
// ones the instruction may already have overwritten when it raises (with null or a
// partial result): the handler's level must lie below them, so that it never keeps one.
bool exception_edge(verifier_t *v, uint32_t ip_off, uint32_t in_place = 0) {
    int32_t i = static_cast<int32_t>(v->cur.nh) - 1;
    while (i >= 0 && v->cur.hs[i].handler <= ip_off) {
        --i;
    }
    if (i < 0) {
        return true;  // leaves the activation
    }
    const handler_t &h = v->cur.hs[i];
    if (h.depth > v->cur.depth) {
        return refuse(v, "handler entered above the value stack");
    }
    if (h.depth > v->cur.depth - (in_place < v->cur.depth ? in_place : v->cur.depth)) {
        return refuse(v, "handler keeps a slot the raising instruction overwrites");
    }
    view_t *s = scratch_from(v, h.depth, static_cast<uint32_t>(i) + 1);
    if (!push_checked(v, s, mk(K_EXC))) {
        return false;
    }
    return add_state(v, h.handler, s);
}

// A return of a value of kind ret from the instruction at ip_off (the current state has
// the value already popped): finally blocks not yet started run first.
bool unwind_return(verifier_t *v, uint32_t ip_off, slot_t ret) {
    if (!is_value(ret)) {
        return refuse(v, "return of a non-object slot");
    }
    for (int32_t i = static_cast<int32_t>(v->cur.nh) - 1; i >= 0; --i) {
        const handler_t &h = v->cur.hs[i];
        if (h.kind == H_FINALLY && h.handler > ip_off) {
            if (h.depth > v->cur.depth) {
                return refuse(v, "handler entered above the value stack");
            }
            view_t *s = scratch_from(v, h.depth, static_cast<uint32_t>(i) + 1);
            if (!push_checked(v, s, ret) || !push_checked(v, s, mk(K_MARK_RET))) {
                return false;
            }
            return add_state(v, h.handler, s);
        }
    }
    return true;
}

// An unwind jump to dest leaving the handlers counted by n (bit 7: drop a for loop's
// iterator frame at the end), from the instruction at ip_off.
bool unwind_jump(verifier_t *v, uint32_t ip_off, uint32_t dest, uint32_t n) {
    if ((n & 0x7f) > v->cur.nh) {
        return refuse(v, "unwind jump leaves more handlers than are active");
    }
    if (!is_start(v, dest)) {
        return refuse(v, "unwind jump destination not an instruction");
    }
    while ((n & 0x7f) != 0) {
        n -= 1;
        const handler_t h = v->cur.hs[v->cur.nh - 1];
        if (h.depth > v->cur.depth) {
            return refuse(v, "handler entered above the value stack");
        }
        v->cur.depth = h.depth;
        if (h.kind == H_FINALLY && h.handler > ip_off) {
            view_t *s = scratch_from(v, v->cur.depth, v->cur.nh);
            if (!push_checked(v, s, mk(K_MARK_DEST, dest)) || !push_checked(v, s, mk(K_MARK_JUMP, n))) {
                return false;
            }
            return add_state(v, h.handler, s);
        }
        v->cur.nh -= 1;
    }
    if (n & 0x80) {
        if (v->cur.depth < 4) {
            return refuse(v, "unwind jump drops an iterator that is not there");
        }
        v->cur.depth -= 4;
    }
    // The pending-event check at the end may raise, attributed to ip.
    if (!exception_edge(v, ip_off)) {
        return false;
    }
    return add_state(v, dest, &v->cur);
}

// ---- Children ----

// The default-argument slots a MAKE_* instruction passes must match what the child's
// argument binding will read from the function: D positional defaults and, with the
// keyword-defaults flag, a dictionary after them.
bool child_ok(verifier_t *v, vt_uint_t idx, bool defargs, slot_t pos, slot_t kw) {
    if (idx >= v->n_children) {
        return refuse(v, "child index out of range");
    }
    const vt_raw_code_t *rc = v->children[idx];
    if (rc == nullptr || rc->kind != VT_CODE_BYTECODE || rc->fun_data == nullptr) {
        return true;  // the compiler fills children after their parent
    }
    const byte *p = rc->fun_data;
    size_t n_state, n_exc, flags, n_pos, n_kwonly, n_def;
    vt_bc_decode_signature(&p, &n_state, &n_exc, &flags, &n_pos, &n_kwonly, &n_def);
    bool want_kw = (flags & VT_SCOPE_FLAG_DEFKWARGS) != 0;
    if (!defargs) {
        if (n_def != 0 || want_kw) {
            return refuse(v, "function made without the defaults its signature reads");
        }
        return true;
    }
    if (kind_of(pos) == K_NULL) {
        if (n_def != 0) {
            return refuse(v, "positional defaults missing");
        }
    } else if (kind_of(pos) != K_TUPLE || payload_of(pos) != n_def) {
        return refuse(v, "positional defaults are not a tuple of the signature's length");
    }
    if (kind_of(kw) == K_NULL) {
        if (want_kw) {
            return refuse(v, "keyword defaults missing");
        }
    } else if (kind_of(kw) != K_DICT) {
        return refuse(v, "keyword defaults are not a dictionary");
    }
    return true;
}

// ---- The walk ----

// Slot i from the top (0 is TOP).
inline slot_t &top(verifier_t *v, uint32_t i) { return v->cur.slots[v->cur.depth - 1 - i]; }

bool need(verifier_t *v, uint32_t n) {
    if (v->cur.depth < n) {
        return refuse(v, "value stack underflow");
    }
    return true;
}

// The top n slots must all be values.
bool need_values(verifier_t *v, uint32_t n) {
    if (!need(v, n)) {
        return false;
    }
    for (uint32_t i = 0; i < n; ++i) {
        if (!is_value(top(v, i))) {
            return refuse(v, "operand slot holds no object");
        }
    }
    return true;
}

bool no_iter(verifier_t *v, uint32_t n) {
    if (!need(v, n)) {
        return false;
    }
    for (uint32_t i = 0; i < n; ++i) {
        if (is_iter(top(v, i))) {
            return refuse(v, "iterator frame slot moved or copied");
        }
    }
    return true;
}

// Pops n and pushes one slot of kind k.
bool replace(verifier_t *v, uint32_t n, slot_t k) {
    v->cur.depth -= n;
    return push_checked(v, &v->cur, k);
}

// Call operands above the function (and self): positionals, keyword pairs, star mask.
bool call_args_ok(verifier_t *v, vt_uint_t arg, bool var_kw, uint32_t *n_slots) {
    uint32_t n_pos = arg & 0xff;
    uint32_t n_kw = (arg >> 8) & 0xff;
    uint32_t n = n_pos + 2 * n_kw + (var_kw ? 1 : 0);
    if (!need(v, n)) {
        return false;
    }
    uint32_t i = 0;
    if (var_kw) {
        if (kind_of(top(v, 0)) != K_INT) {
            return refuse(v, "star mask is not a small integer");
        }
        i = 1;
    }
    for (uint32_t k = 0; k < n_kw; ++k, i += 2) {
        slot_t value = top(v, i);
        slot_t key = top(v, i + 1);
        // A null key passes a ** mapping (the VAR_KW forms only).
        if (!is_value(value) || !(kind_of(key) == K_STR || (var_kw && kind_of(key) == K_NULL))) {
            return refuse(v, "keyword argument slots of the wrong kind");
        }
    }
    for (uint32_t k = 0; k < n_pos; ++k, ++i) {
        if (!is_value(top(v, i))) {
            return refuse(v, "argument slot holds no object");
        }
    }
    *n_slots = n;
    return true;
}

// The top slots an instruction writes before it can still raise (py/vm.cpp): the method
// pair over the object, the unpacked items over the sequence, the iterator frame over the
// iterable, the __exit__ pair over the manager, the function moved into the self slot.
uint32_t in_place_slots(byte op, vt_uint_t arg) {
    switch (op) {
        case VT_BC_LOAD_METHOD:
        case VT_BC_UNPACK_SEQUENCE:
        case VT_BC_UNPACK_EX:
        case VT_BC_GET_ITER_STACK:
        case VT_BC_SETUP_WITH:
            return 1;
        case VT_BC_LOAD_SUPER_METHOD:
            return 3;
        case VT_BC_CALL_METHOD_VAR_KW:
            return static_cast<uint32_t>((arg & 0xff) + 2 * ((arg >> 8) & 0xff) + 2);
        default:
            return 0;
    }
}

bool walk(verifier_t *v, uint32_t off) {
    byte prev_op[2] = {0, 0};  // the two instructions before this one on the walk
    uint32_t prev_off[2] = {0, 0};
    for (;;) {
        if (++v->steps > v->max_steps) {
            return refuse(v, "code too complex to verify");
        }
        v->at = off;
        insn_t in;
        decode_insn(v, off, &in);  // checked when the starts were marked
        byte op = in.op;
        const vt_uint_t arg = in.arg;
        bool pure = (op >= VT_BC_LOAD_CONST_SMALL_INT_MULTI && op <= VT_BC_LOAD_CONST_SMALL_INT_MULTI_LAST) ||
                    (op >= VT_BC_STORE_FAST_MULTI && op <= VT_BC_STORE_FAST_MULTI_LAST) ||
                    op == VT_BC_LOAD_CONST_FALSE || op == VT_BC_LOAD_CONST_NONE || op == VT_BC_LOAD_CONST_TRUE ||
                    op == VT_BC_LOAD_CONST_SMALL_INT || op == VT_BC_LOAD_CONST_STRING ||
                    op == VT_BC_LOAD_CONST_OBJ || op == VT_BC_LOAD_NULL || op == VT_BC_DUP_TOP ||
                    op == VT_BC_DUP_TOP_TWO || op == VT_BC_POP_TOP || op == VT_BC_ROT_TWO || op == VT_BC_ROT_THREE ||
                    op == VT_BC_STORE_FAST_N || op == VT_BC_SETUP_EXCEPT || op == VT_BC_SETUP_FINALLY;
        if (!pure && !exception_edge(v, off, in_place_slots(op, arg))) {
            return false;
        }
        bool falls_through = true;
        if (op >= VT_BC_LOAD_CONST_SMALL_INT_MULTI && op <= VT_BC_LOAD_CONST_SMALL_INT_MULTI_LAST) {
            if (!push_checked(v, &v->cur, mk(K_INT))) {
                return false;
            }
        } else if ((op >= VT_BC_LOAD_FAST_MULTI && op <= VT_BC_LOAD_FAST_MULTI_LAST)) {
            if (!push_checked(v, &v->cur, mk(K_OBJ))) {
                return false;
            }
        } else if (op >= VT_BC_STORE_FAST_MULTI && op <= VT_BC_STORE_FAST_MULTI_LAST) {
            if (!need_values(v, 1)) {
                return false;
            }
            v->cur.depth -= 1;
        } else if (op >= VT_BC_UNARY_OP_MULTI && op <= VT_BC_UNARY_OP_MULTI_LAST) {
            if (!need_values(v, 1) || !replace(v, 1, mk(K_OBJ))) {
                return false;
            }
        } else if (op >= VT_BC_BINARY_OP_MULTI && op <= VT_BC_BINARY_OP_MULTI_LAST) {
            if (!need_values(v, 2)) {
                return false;
            }
            slot_t result = mk(K_OBJ);
            if (op == static_cast<int>(VT_BC_BINARY_OP_MULTI) + static_cast<int>(VT_BINARY_OP_EXCEPTION_MATCH)) {
                kind_t k = kind_of(top(v, 1));
                uint32_t bits = (k == K_OBJ || k == K_EXC) ? MATCH_MAY_BE_EXC : 0;
                // The async with idiom at a finally handler: DUP_TOP, LOAD_CONST_OBJ of the
                // BaseException type (a constant no precompiled file can hold).
                if (v->compiler_output && k == K_EXC && prev_op[0] == VT_BC_DUP_TOP &&
                    prev_op[1] == VT_BC_LOAD_CONST_OBJ) {
                    for (uint32_t i = 0; i < v->cur.nh; ++i) {
                        if (v->cur.hs[i].kind == H_FINALLY && v->cur.hs[i].handler == prev_off[0]) {
                            bits |= MATCH_TRUSTED_TRUE;
                        }
                    }
                }
                result = mk(K_MATCH, bits);
            }
            if (!replace(v, 2, result)) {
                return false;
            }
        } else {
            switch (op) {
                case VT_BC_LOAD_CONST_STRING:
                    if (!push_checked(v, &v->cur, mk(K_STR))) {
                        return false;
                    }
                    break;
                case VT_BC_LOAD_CONST_SMALL_INT:
                    if (!push_checked(v, &v->cur, mk(K_INT))) {
                        return false;
                    }
                    break;
                case VT_BC_LOAD_CONST_NONE:
                    if (!push_checked(v, &v->cur, mk(K_NONE))) {
                        return false;
                    }
                    break;
                case VT_BC_LOAD_NULL:
                    if (!push_checked(v, &v->cur, mk(K_NULL))) {
                        return false;
                    }
                    break;
                case VT_BC_LOAD_NAME:
                case VT_BC_LOAD_GLOBAL:
                case VT_BC_LOAD_CONST_OBJ:
                case VT_BC_LOAD_FAST_N:
                case VT_BC_LOAD_DEREF:
                case VT_BC_LOAD_CONST_FALSE:
                case VT_BC_LOAD_CONST_TRUE:
                case VT_BC_LOAD_BUILD_CLASS:
                    if (!push_checked(v, &v->cur, mk(K_OBJ))) {
                        return false;
                    }
                    break;
                case VT_BC_LOAD_ATTR:
                case VT_BC_GET_ITER:
                    if (!need_values(v, 1) || !replace(v, 1, mk(K_OBJ))) {
                        return false;
                    }
                    break;
                case VT_BC_LOAD_METHOD:
                    if (!need_values(v, 1)) {
                        return false;
                    }
                    top(v, 0) = mk(K_OBJ);
                    if (!push_checked(v, &v->cur, mk(K_SELF))) {
                        return false;
                    }
                    break;
                case VT_BC_LOAD_SUPER_METHOD:
                    if (!need_values(v, 3)) {
                        return false;
                    }
                    v->cur.depth -= 1;
                    top(v, 1) = mk(K_OBJ);
                    top(v, 0) = mk(K_SELF);
                    break;
                case VT_BC_STORE_NAME:
                case VT_BC_STORE_GLOBAL:
                case VT_BC_STORE_FAST_N:
                case VT_BC_STORE_DEREF:
                case VT_BC_IMPORT_STAR:
                    if (!need_values(v, 1)) {
                        return false;
                    }
                    v->cur.depth -= 1;
                    break;
                case VT_BC_STORE_ATTR:
                    // TOP the object, SECOND the value (null deletes).
                    if (!need_values(v, 1) || !need(v, 2) || !is_value_or_null(top(v, 1))) {
                        return refuse(v, "attribute store operands of the wrong kind");
                    }
                    v->cur.depth -= 2;
                    break;
                case VT_BC_LOAD_SUBSCR:
                    if (!need_values(v, 2) || !replace(v, 2, mk(K_OBJ))) {
                        return false;
                    }
                    break;
                case VT_BC_STORE_SUBSCR:
                    // TOP the index, SECOND the object, THIRD the value (null deletes).
                    if (!need_values(v, 2) || !need(v, 3) || !is_value_or_null(top(v, 2))) {
                        return refuse(v, "subscript store operands of the wrong kind");
                    }
                    v->cur.depth -= 3;
                    break;
                case VT_BC_DELETE_NAME:
                case VT_BC_DELETE_GLOBAL:
                case VT_BC_DELETE_FAST:
                case VT_BC_DELETE_DEREF:
                    break;
                case VT_BC_IMPORT_NAME:
                    if (!need_values(v, 2) || !replace(v, 2, mk(K_OBJ))) {
                        return false;
                    }
                    break;
                case VT_BC_IMPORT_FROM:
                    if (!need_values(v, 1) || !push_checked(v, &v->cur, mk(K_OBJ))) {
                        return false;
                    }
                    break;
                case VT_BC_DUP_TOP:
                    if (!no_iter(v, 1) || !push_checked(v, &v->cur, top(v, 0))) {
                        return false;
                    }
                    break;
                case VT_BC_DUP_TOP_TWO: {
                    if (!no_iter(v, 2)) {
                        return false;
                    }
                    slot_t a = top(v, 1);
                    slot_t b = top(v, 0);
                    if (!push_checked(v, &v->cur, a) || !push_checked(v, &v->cur, b)) {
                        return false;
                    }
                    break;
                }
                case VT_BC_POP_TOP:
                    if (!need(v, 1)) {
                        return false;
                    }
                    v->cur.depth -= 1;
                    break;
                case VT_BC_ROT_TWO: {
                    if (!no_iter(v, 2)) {
                        return false;
                    }
                    slot_t t = top(v, 0);
                    top(v, 0) = top(v, 1);
                    top(v, 1) = t;
                    break;
                }
                case VT_BC_ROT_THREE: {
                    if (!no_iter(v, 3)) {
                        return false;
                    }
                    slot_t t = top(v, 0);
                    top(v, 0) = top(v, 1);
                    top(v, 1) = top(v, 2);
                    top(v, 2) = t;
                    break;
                }
                case VT_BC_BUILD_TUPLE:
                case VT_BC_BUILD_LIST:
                case VT_BC_BUILD_SET: {
                    if (arg > 0xffff || !need_values(v, static_cast<uint32_t>(arg))) {
                        return refuse(v, "build count of the wrong size");
                    }
                    kind_t k = op == VT_BC_BUILD_TUPLE ? K_TUPLE : op == VT_BC_BUILD_LIST ? K_LIST : K_SET;
                    if (!replace(v, static_cast<uint32_t>(arg), mk(k, static_cast<uint32_t>(arg)))) {
                        return false;
                    }
                    break;
                }
                case VT_BC_BUILD_MAP:
                    if (!push_checked(v, &v->cur, mk(K_DICT))) {
                        return false;
                    }
                    break;
                case VT_BC_BUILD_SLICE: {
                    uint32_t n = arg == 3 ? 3 : 2;
                    if (!need_values(v, n)) {
                        return false;
                    }
                    // Before a subscript the interpreter looks at the type of the object below.
                    byte next_op = in.next < v->len ? v->code[in.next] : 0;
                    if ((next_op == VT_BC_LOAD_SUBSCR || next_op == VT_BC_STORE_SUBSCR) &&
                        (!need(v, n + 1) || !is_value(top(v, n)))) {
                        return refuse(v, "sliced slot holds no object");
                    }
                    if (!replace(v, n, mk(K_OBJ))) {
                        return false;
                    }
                    break;
                }
                case VT_BC_STORE_MAP:
                    // The target may be any object: the interpreter stores into a non-dict
                    // by subscript (OrderedDict({...}) calls whatever the name holds).
                    if (!need_values(v, 3)) {
                        return refuse(v, "map store operands of the wrong kind");
                    }
                    v->cur.depth -= 2;
                    break;
                case VT_BC_STORE_COMP: {
                    vt_uint_t pos = arg >> 2;
                    uint32_t kind = arg & 3;
                    uint32_t n_pop = kind == 1 ? 2 : 1;
                    if (pos >= v->cur.depth || !need_values(v, n_pop)) {
                        return refuse(v, "comprehension store operands of the wrong kind");
                    }
                    kind_t want = kind == 0 ? K_LIST : kind == 1 ? K_DICT : K_SET;
                    if (kind_of(top(v, static_cast<uint32_t>(pos))) != want) {
                        return refuse(v, "comprehension store into a slot of the wrong kind");
                    }
                    v->cur.depth -= n_pop;
                    break;
                }
                case VT_BC_UNPACK_SEQUENCE:
                    if (arg > 0xffff || !need_values(v, 1)) {
                        return refuse(v, "unpack operands of the wrong kind");
                    }
                    v->cur.depth -= 1;
                    for (vt_uint_t i = 0; i < arg; ++i) {
                        if (!push_checked(v, &v->cur, mk(K_OBJ))) {
                            return false;
                        }
                    }
                    break;
                case VT_BC_UNPACK_EX: {
                    if (arg > 0xffff || !need_values(v, 1)) {
                        return refuse(v, "unpack operands of the wrong kind");
                    }
                    v->cur.depth -= 1;
                    vt_uint_t n = (arg & 0xff) + ((arg >> 8) & 0xff) + 1;
                    for (vt_uint_t i = 0; i < n; ++i) {
                        if (!push_checked(v, &v->cur, mk(K_OBJ))) {
                            return false;
                        }
                    }
                    break;
                }
                case VT_BC_MAKE_FUNCTION:
                    if (!child_ok(v, arg, false, 0, 0) || !push_checked(v, &v->cur, mk(K_OBJ))) {
                        return false;
                    }
                    break;
                case VT_BC_MAKE_FUNCTION_DEFARGS:
                    if (!need(v, 2) || !child_ok(v, arg, true, top(v, 1), top(v, 0)) ||
                        !replace(v, 2, mk(K_OBJ))) {
                        return false;
                    }
                    break;
                case VT_BC_MAKE_CLOSURE:
                case VT_BC_MAKE_CLOSURE_DEFARGS: {
                    // The closed-over values lie above the two default slots.
                    bool defargs = op == VT_BC_MAKE_CLOSURE_DEFARGS;
                    uint32_t n_def = defargs ? 2 : 0;
                    uint32_t n_cells = in.extra;
                    if (!need(v, n_cells + n_def)) {
                        return false;
                    }
                    for (uint32_t i = 0; i < n_cells; ++i) {
                        if (!is_value(top(v, i))) {
                            return refuse(v, "closed-over slot holds no object");
                        }
                    }
                    if (!child_ok(v, arg, defargs, defargs ? top(v, n_cells + 1) : 0, defargs ? top(v, n_cells) : 0) ||
                        !replace(v, n_cells + n_def, mk(K_OBJ))) {
                        return false;
                    }
                    break;
                }
                case VT_BC_CALL_FUNCTION:
                case VT_BC_CALL_FUNCTION_VAR_KW: {
                    uint32_t n;
                    if (!call_args_ok(v, arg, op == VT_BC_CALL_FUNCTION_VAR_KW, &n) || !need(v, n + 1) ||
                        !is_value(top(v, n))) {
                        return refuse(v, "call operands of the wrong kind");
                    }
                    if (!replace(v, n + 1, mk(K_OBJ))) {
                        return false;
                    }
                    break;
                }
                case VT_BC_CALL_METHOD:
                case VT_BC_CALL_METHOD_VAR_KW: {
                    uint32_t n;
                    if (!call_args_ok(v, arg, op == VT_BC_CALL_METHOD_VAR_KW, &n) || !need(v, n + 2) ||
                        !is_self(top(v, n)) || !is_value(top(v, n + 1))) {
                        return refuse(v, "method call operands of the wrong kind");
                    }
                    if (!replace(v, n + 2, mk(K_OBJ))) {
                        return false;
                    }
                    break;
                }
                case VT_BC_JUMP:
                    if (!add_state(v, static_cast<uint32_t>(in.target), &v->cur)) {
                        return false;
                    }
                    falls_through = false;
                    break;
                case VT_BC_POP_JUMP_IF_TRUE:
                case VT_BC_POP_JUMP_IF_FALSE: {
                    if (!need_values(v, 1)) {
                        return false;
                    }
                    slot_t cond = top(v, 0);
                    v->cur.depth -= 1;
                    // A match result whose value is known takes one branch only.
                    bool may_true = true;
                    bool may_false = true;
                    if (kind_of(cond) == K_MATCH) {
                        may_true = (payload_of(cond) & MATCH_MAY_BE_EXC) != 0;
                        may_false = (payload_of(cond) & MATCH_TRUSTED_TRUE) == 0;
                    }
                    bool jump_on = op == VT_BC_POP_JUMP_IF_TRUE;
                    if ((jump_on ? may_true : may_false) &&
                        !add_state(v, static_cast<uint32_t>(in.target), &v->cur)) {
                        return false;
                    }
                    falls_through = jump_on ? may_false : may_true;
                    break;
                }
                case VT_BC_JUMP_IF_TRUE_OR_POP:
                case VT_BC_JUMP_IF_FALSE_OR_POP:
                    if (!need_values(v, 1) || !add_state(v, static_cast<uint32_t>(in.target), &v->cur)) {
                        return false;
                    }
                    v->cur.depth -= 1;
                    break;
                case VT_BC_SETUP_EXCEPT:
                case VT_BC_SETUP_FINALLY:
                case VT_BC_SETUP_WITH: {
                    if (op == VT_BC_SETUP_WITH) {
                        // The manager becomes the __exit__ pair; __enter__ is loaded above it.
                        if (!need_values(v, 1)) {
                            return false;
                        }
                        if (v->cur.depth + 3 > v->n_stack) {
                            return refuse(v, "value stack overflow");
                        }
                        top(v, 0) = mk(K_OBJ);
                        v->cur.slots[v->cur.depth++] = mk(K_SELF);
                    }
                    if (v->cur.nh >= v->n_exc) {
                        return refuse(v, "handler stack overflow");
                    }
                    handler_t &h = v->cur.hs[v->cur.nh++];
                    h.handler = static_cast<uint32_t>(in.target);
                    h.depth = v->cur.depth;
                    h.kind = op == VT_BC_SETUP_EXCEPT ? H_EXCEPT : H_FINALLY;
                    if (op == VT_BC_SETUP_WITH && !push_checked(v, &v->cur, mk(K_OBJ))) {
                        return false;
                    }
                    break;
                }
                case VT_BC_POP_EXCEPT_JUMP:
                    if (v->cur.nh == 0) {
                        return refuse(v, "handler popped with none active");
                    }
                    v->cur.nh -= 1;
                    if (!exception_edge(v, off) || !add_state(v, static_cast<uint32_t>(in.target), &v->cur)) {
                        return false;
                    }
                    falls_through = false;
                    break;
                case VT_BC_UNWIND_JUMP:
                    if (!unwind_jump(v, off, static_cast<uint32_t>(in.target), in.extra)) {
                        return false;
                    }
                    falls_through = false;
                    break;
                case VT_BC_WITH_CLEANUP: {
                    if (!need(v, 1)) {
                        return false;
                    }
                    kind_t marker = kind_of(top(v, 0));
                    uint32_t below = (marker == K_MARK_RET || marker == K_MARK_JUMP) ? 2 : 1;
                    if (marker != K_NONE && marker != K_EXC && below == 1) {
                        return refuse(v, "with cleanup without a finally marker");
                    }
                    if (!need(v, below + 2) || !is_value(top(v, below + 1)) || !is_self(top(v, below))) {
                        return refuse(v, "with cleanup without an __exit__ pair");
                    }
                    if (below == 2) {
                        slot_t saved = top(v, 1);
                        slot_t m = top(v, 0);
                        v->cur.depth -= 2;
                        top(v, 1) = saved;
                        top(v, 0) = m;
                    } else {
                        v->cur.depth -= 2;
                        if (marker == K_EXC) {
                            // __exit__ may swallow the exception: None then.
                            top(v, 0) = mk(K_NONE);
                            if (!add_state(v, in.next, &v->cur)) {  // the next instruction is a leader
                                return false;
                            }
                            top(v, 0) = mk(K_EXC);
                        } else {
                            top(v, 0) = mk(K_NONE);
                        }
                    }
                    break;
                }
                case VT_BC_END_FINALLY: {
                    if (v->cur.nh == 0) {
                        return refuse(v, "handler popped with none active");
                    }
                    if (!need(v, 1)) {
                        return false;
                    }
                    v->cur.nh -= 1;
                    slot_t marker = top(v, 0);
                    v->cur.depth -= 1;
                    switch (kind_of(marker)) {
                        case K_NONE:
                            break;
                        case K_MARK_RET: {
                            if (!need(v, 1)) {
                                return false;
                            }
                            slot_t ret = top(v, 0);
                            v->cur.depth -= 1;
                            if (!unwind_return(v, off, ret)) {
                                return false;
                            }
                            falls_through = false;
                            break;
                        }
                        case K_MARK_JUMP: {
                            if (!need(v, 1) || kind_of(top(v, 0)) != K_MARK_DEST) {
                                return refuse(v, "unwind marker without its destination");
                            }
                            uint32_t dest = payload_of(top(v, 0));
                            v->cur.depth -= 1;
                            if (!unwind_jump(v, off, dest, payload_of(marker))) {
                                return false;
                            }
                            falls_through = false;
                            break;
                        }
                        case K_EXC:
                            if (!exception_edge(v, off)) {
                                return false;
                            }
                            falls_through = false;
                            break;
                        default:
                            return refuse(v, "end of finally on a slot that is no finally marker");
                    }
                    break;
                }
                case VT_BC_GET_ITER_STACK:
                    if (!need_values(v, 1)) {
                        return false;
                    }
                    v->cur.depth -= 1;
                    for (uint32_t i = 0; i < 4; ++i) {
                        if (!push_checked(v, &v->cur, mk(static_cast<kind_t>(K_ITER0 + i)))) {
                            return false;
                        }
                    }
                    break;
                case VT_BC_FOR_ITER: {
                    if (!need(v, 4)) {
                        return false;
                    }
                    // An in-place iterator buffer, or null and a heap iterator.
                    bool buffer = kind_of(top(v, 3)) == K_ITER0 && kind_of(top(v, 2)) == K_ITER1 &&
                                  kind_of(top(v, 1)) == K_ITER2 && kind_of(top(v, 0)) == K_ITER3;
                    bool heap = kind_of(top(v, 3)) == K_NULL && is_value(top(v, 2));
                    if (!buffer && !heap) {
                        return refuse(v, "for loop without an iterator frame");
                    }
                    v->cur.depth -= 4;
                    if (!add_state(v, static_cast<uint32_t>(in.target), &v->cur)) {
                        return false;
                    }
                    v->cur.depth += 4;
                    if (!push_checked(v, &v->cur, mk(K_OBJ))) {
                        return false;
                    }
                    break;
                }
                case VT_BC_RETURN_VALUE: {
                    if (!need(v, 1)) {
                        return false;
                    }
                    slot_t ret = top(v, 0);
                    v->cur.depth -= 1;
                    if (!unwind_return(v, off, ret)) {
                        return false;
                    }
                    falls_through = false;
                    break;
                }
                case VT_BC_RAISE_LAST:
                    falls_through = false;
                    break;
                case VT_BC_RAISE_OBJ:
                case VT_BC_RAISE_FROM:
                    if (!need_values(v, op == VT_BC_RAISE_OBJ ? 1 : 2)) {
                        return false;
                    }
                    falls_through = false;
                    break;
                case VT_BC_YIELD_VALUE:
                case VT_BC_YIELD_FROM:
                    if (!(v->scope_flags & VT_SCOPE_FLAG_GENERATOR)) {
                        return refuse(v, "yield outside a generator");
                    }
                    if (op == VT_BC_YIELD_VALUE) {
                        if (!need_values(v, 1)) {
                            return false;
                        }
                        top(v, 0) = mk(K_OBJ);
                        // A resumption may throw in at the next instruction.
                        if (!exception_edge(v, in.next)) {
                            return false;
                        }
                    } else {
                        if (!need_values(v, 2) || !replace(v, 2, mk(K_OBJ))) {
                            return false;
                        }
                    }
                    break;
                default:
                    return refuse(v, "invalid opcode");
            }
        }
        if (!falls_through) {
            return true;
        }
        prev_op[0] = prev_op[1];
        prev_off[0] = prev_off[1];
        prev_op[1] = op;
        prev_off[1] = off;
        if (in.next >= v->len) {
            return refuse(v, "falls off the end of the code");
        }
        if (leader_index(v, in.next) >= 0) {
            return add_state(v, in.next, &v->cur);
        }
        off = in.next;
    }
}

}  // namespace

bool vt_bc_verify(const byte *code, size_t len, vt_raw_code_t *const *children, size_t n_children,
                  bool compiler_output, vt_bc_verify_fault_t *fault) {
    verifier_t v = {};
    v.compiler_output = compiler_output;
    v.code = code;
    v.children = children;
    v.n_children = n_children;
    if (fault != nullptr) {
        *fault = {nullptr, 0};
    }
    auto fail = [&](const char *text) {
        if (fault != nullptr) {
            *fault = {text, v.at};
        }
        return false;
    };
    if (len == 0 || len > MAX_CODE_LEN) {
        return fail("code block of the wrong size");
    }
    v.len = static_cast<uint32_t>(len);

    // ---- The prelude ----
    uint32_t p = 0;
    for (int part = 0; part < 2; ++part) {
        uint32_t n = 0;
        do {
            if (p >= v.len || ++n > (part == 0 ? 14u : 6u)) {
                return fail("truncated or oversized prelude");
            }
        } while (code[p++] & 0x80);
    }
    {
        const byte *q = code;
        size_t n_state, n_exc, flags, n_pos, n_kwonly, n_def, n_info, n_cell;
        vt_bc_decode_signature(&q, &n_state, &n_exc, &flags, &n_pos, &n_kwonly, &n_def);
        vt_bc_decode_size(&q, &n_info, &n_cell);
        size_t rest = len - static_cast<size_t>(q - code);
        if (n_info > rest || n_cell > rest - n_info) {
            return fail("prelude runs past the code");
        }
    }
    vt_bytecode_prelude_t prelude;
    vt_bc_prelude_decode(code, &prelude);
    if (prelude.line_info_top > code + len || prelude.opcodes > code + len || prelude.opcodes >= code + len) {
        return fail("prelude runs past the code");
    }
    size_t n_state = prelude.n_state;
    v.scope_flags = prelude.scope_flags;
    size_t n_params = prelude.n_pos_args + prelude.n_kwonly_args +
                      ((prelude.scope_flags & VT_SCOPE_FLAG_VARARGS) ? 1 : 0) +
                      ((prelude.scope_flags & VT_SCOPE_FLAG_VARKEYWORDS) ? 1 : 0);
    if (n_state == 0 || n_state > 0xffff || n_params > n_state || prelude.n_def_pos_args > prelude.n_pos_args ||
        prelude.n_exc_stack > 0xffff) {
        return fail("signature out of range");
    }
    // Every slot the code names as a local (and every argument and cell slot) lies
    // above the value stack.
    size_t n_locals = n_params;
    const byte *cells = prelude.line_info_top;
    for (size_t i = 0; i < prelude.n_cell; ++i) {
        if (cells[i] >= n_state) {
            return fail("cell slot outside the frame");
        }
        n_locals = cells[i] + 1u > n_locals ? cells[i] + 1u : n_locals;
    }
    v.first = static_cast<uint32_t>(prelude.opcodes - code);
    v.n_exc = static_cast<uint32_t>(prelude.n_exc_stack);

    // ---- Instruction starts, operands, jump targets ----
    v.starts = m_new0(byte, v.len / 8 + 1);
    byte *leader_bits = m_new0(byte, v.len / 8 + 1);
    auto mark_leader = [&](uint32_t off) { leader_bits[off / 8] |= static_cast<byte>(1 << (off % 8)); };
    bool ok = true;
    size_t n_insns = 0;
    for (uint32_t off = v.first; off < v.len && ok;) {
        v.at = off;
        v.starts[off / 8] |= static_cast<byte>(1 << (off % 8));
        insn_t in;
        if (!decode_insn(&v, off, &in)) {
            ok = fail("undecodable instruction");
            break;
        }
        ++n_insns;
        byte op = in.op;
        vt_uint_t slot = ~vt_uint_t(0);
        if (op >= VT_BC_LOAD_FAST_MULTI && op <= VT_BC_LOAD_FAST_MULTI_LAST) {
            slot = op - VT_BC_LOAD_FAST_MULTI;
        } else if (op >= VT_BC_STORE_FAST_MULTI && op <= VT_BC_STORE_FAST_MULTI_LAST) {
            slot = op - VT_BC_STORE_FAST_MULTI;
        } else if (op >= VT_BC_LOAD_FAST_N && op <= VT_BC_DELETE_DEREF) {
            slot = in.arg;
        }
        if (slot != ~vt_uint_t(0)) {
            if (slot >= n_state) {
                ok = fail("local slot outside the frame");
                break;
            }
            n_locals = slot + 1 > n_locals ? slot + 1 : n_locals;
        }
        if (op == VT_BC_WITH_CLEANUP && in.next < v.len) {
            mark_leader(in.next);  // two outcomes continue there
        }
        off = in.next;
    }
    if (ok) {
        mark_leader(v.first);
        for (uint32_t off = v.first; off < v.len;) {
            insn_t in;
            decode_insn(&v, off, &in);
            if (in.target >= 0 || vt_bc_opcode_info(in.op).form == VT_BC_FORM_SLABEL ||
                vt_bc_opcode_info(in.op).form == VT_BC_FORM_ULABEL ||
                vt_bc_opcode_info(in.op).form == VT_BC_FORM_SLABEL_BYTE) {
                if (in.target < 0 || in.target >= static_cast<int64_t>(v.len) ||
                    !is_start(&v, static_cast<uint32_t>(in.target))) {
                    ok = fail("jump to no instruction");
                    break;
                }
                mark_leader(static_cast<uint32_t>(in.target));
            }
            off = in.next;
        }
    }
    if (ok && n_locals > n_state) {
        ok = fail("locals outside the frame");
    }
    if (!ok) {
        m_free(v.starts);
        m_free(leader_bits);
        return false;
    }
    v.n_stack = static_cast<uint32_t>(n_state - n_locals);

    for (uint32_t off = v.first; off < v.len; ++off) {
        if (leader_bits[off / 8] & (1 << (off % 8))) {
            ++v.n_leaders;
        }
    }
    v.leaders = m_new(uint32_t, v.n_leaders);
    v.first_state = m_new0(uint32_t, v.n_leaders);
    v.n_states = m_new0(uint32_t, v.n_leaders);
    for (uint32_t off = v.first, i = 0; off < v.len; ++off) {
        if (leader_bits[off / 8] & (1 << (off % 8))) {
            v.leaders[i++] = off;
        }
    }
    m_free(leader_bits);
    v.cur.slots = m_new(slot_t, v.n_stack + 4);
    v.scratch.slots = m_new(slot_t, v.n_stack + 4);
    v.cur.hs = m_new(handler_t, v.n_exc + 1);
    v.scratch.hs = m_new(handler_t, v.n_exc + 1);
    v.pool_alloc = 256;
    v.pool = m_new(uint32_t, v.pool_alloc);
    v.pool_len = 1;  // index 0 ends a leader's list
    v.work_alloc = 64;
    v.work = m_new(uint32_t, v.work_alloc);
    v.max_steps = (n_insns + 16) * MAX_STATES_PER_LEADER;

    // ---- The fixpoint: walk every recorded state once ----
    view_t entry = {v.cur.slots, 0, v.cur.hs, 0};
    ok = add_state(&v, v.first, &entry);
    while (ok && v.work_len > 0) {
        uint32_t idx = v.work[--v.work_len];
        uint32_t li = v.work[--v.work_len];
        load_state(&v, idx);
        ok = walk(&v, v.leaders[li]);
    }

    if (fault != nullptr && !ok) {
        *fault = {v.why, v.why_at};
    }
    m_free(v.starts);
    m_free(v.leaders);
    m_free(v.first_state);
    m_free(v.n_states);
    m_free(v.cur.slots);
    m_free(v.scratch.slots);
    m_free(v.cur.hs);
    m_free(v.scratch.hs);
    m_free(v.pool);
    m_free(v.work);
    return ok;
}
