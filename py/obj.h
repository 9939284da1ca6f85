// The object word and the type protocol.
//
// Every Python value is one 32-bit word (vt_obj_t):
//
//   xxxx xxxx xxxx xxxx xxxx xxxx xxxx xxx1   small integer, value = word >> 1 (31-bit signed)
//   xxxx xxxx xxxx xxxx xxxx xxxx xxxx xx00   pointer to a record whose first field is its type
//   0000 0000 0qqq qqqq qqqq qqqq qqqq 0110   interned string, qstr = word >> 4
//   0000 0000 0ccc cccc cccc cccc cccc 1110   immediate constant: None 0x0E, False 0x1E, True 0x3E
//   any other word ending in ...10            single-precision float, see vt_obj_new_float
//
// VT_OBJ_NULL (0) means no object / unsupported / end of iteration;
// VT_OBJ_SENTINEL (4) is a call-specific marker. Neither is a Python value.
#pragma once

#include <cstdarg>

#include "py/misc.h"
#include "py/qstr.h"
#include "supervisor/shared/translate/compressed_string.h"

// Packs Python values into 32-bit words and describes the records those words can point to. The
// low bits of a word say whether it holds its value directly or is an address; for an address, the
// first field of the record leads to a type record, whose packed slot table supplies the
// behaviour. Macros build types, functions and dictionaries as constant data with the same layout
// as the run-time records, so code that reads them needs no second path. Test a word's class
// before unpacking or dereferencing it, and a slot's presence before fetching it, because the
// accessors do not check.
typedef vt_uint_t vt_obj_t;

struct vt_obj_type_t;
struct vt_print_t;
struct vt_obj_dict_t;
struct vt_map_t;

constexpr vt_obj_t VT_OBJ_NULL = 0;
// Both markers have their two low bits clear, so vt_obj_is_obj accepts them. Compare against them
// before treating a word as a pointer.
constexpr vt_obj_t VT_OBJ_SENTINEL = 4;

// ---- Word classification ----

constexpr bool vt_obj_is_small_int(vt_obj_t o) { return (o & 1) != 0; }
// Tests only the alignment bits: 0 and 4 pass as well as real addresses. It answers "not an
// encoded value" rather than "points to a record".
constexpr bool vt_obj_is_obj(vt_obj_t o) { return (o & 3) == 0; }
// The mask checks the top nine bits as well as the low nibble, because a float word may also end
// in 0110. That leaves 19 bits for the index, so an interned string number must stay below 524288.
constexpr bool vt_obj_is_qstr(vt_obj_t o) { return (o & 0xff80000f) == 0x6; }
constexpr bool vt_obj_is_immediate_obj(vt_obj_t o) { return (o & 0xff80000f) == 0xe; }
// The second mask ends in 7 rather than f, so bit 3 is ignored and one comparison rejects both
// strings (low nibble 0110) and immediates (1110). A word ending in 110 with any of its top nine
// bits set is still a float. Positive infinity, 0x00000002, has zero top bits but passes because
// bit 2 is clear.
constexpr bool vt_obj_is_float(vt_obj_t o) { return (o & 3) == 2 && (o & 0xff800007) != 0x6; }

// The cast to signed comes before the shift so that the shift copies the sign bit down: -3 is
// stored as 0xFFFFFFFB and comes back as 0xFFFFFFFD, which is -3. An unsigned shift would return a
// large positive number.
constexpr vt_int_t VT_OBJ_SMALL_INT_VALUE(vt_obj_t o) { return static_cast<vt_int_t>(o) >> 1; }
// The shift discards the top bit, so v must lie between -2^30 and 2^30 - 1; there is no check
// here. 5 becomes 11, and 2^30 would come back as -2^30. Shifting the unsigned form keeps negative
// values well defined.
constexpr vt_obj_t VT_OBJ_NEW_SMALL_INT(vt_int_t v) { return (static_cast<vt_obj_t>(v) << 1) | 1; }
constexpr qstr VT_OBJ_QSTR_VALUE(vt_obj_t o) { return o >> 4; }
// An index of 2^19 or more would set one of the top nine bits, and the word would then classify as
// a float.
constexpr vt_obj_t VT_OBJ_NEW_QSTR(qstr q) { return (static_cast<vt_obj_t>(q) << 4) | 0x6; }
constexpr vt_uint_t VT_OBJ_IMMEDIATE_OBJ_VALUE(vt_obj_t o) { return o >> 4; }
constexpr vt_obj_t VT_OBJ_NEW_IMMEDIATE_OBJ(vt_uint_t v) { return (v << 4) | 0xe; }

// The payloads are 0, 1 and 3, giving the three words asserted below. None, False and True can
// therefore be compared as whole words, with no memory access.
constexpr vt_obj_t vt_const_none = VT_OBJ_NEW_IMMEDIATE_OBJ(0);
constexpr vt_obj_t vt_const_false = VT_OBJ_NEW_IMMEDIATE_OBJ(1);
constexpr vt_obj_t vt_const_true = VT_OBJ_NEW_IMMEDIATE_OBJ(3);
static_assert(vt_const_none == 0x0E && vt_const_false == 0x1E && vt_const_true == 0x3E);

// Takes any non-zero integer as true, and also accepts the result of a C++ comparison, which
// arrives as 0 or 1.
constexpr vt_obj_t vt_obj_new_bool(vt_int_t x) { return x ? vt_const_true : vt_const_false; }

// Pointers to and from words.
template <typename T = void>
inline T *VT_OBJ_TO_PTR(vt_obj_t o) { return reinterpret_cast<T *>(o); }
// The address must be a multiple of four. With either low bit set, the word would be read as a
// small integer or as one of the immediate forms.
inline vt_obj_t VT_OBJ_FROM_PTR(const void *p) { return reinterpret_cast<vt_obj_t>(p); }

// ---- Floats in the word ----
// A NaN is always stored as 0x00400002 (the canonical quiet NaN). Otherwise the
// IEEE bits lose their two lowest mantissa bits, gain the tag 2, and are offset
// by 0x80800000 so that infinities and NaNs land where the top nine bits are zero.
constexpr vt_obj_t VT_OBJ_FLOAT_NAN_WORD = 0x00400002;
// Worked values: 1.0 is 0x3F800000, becomes 0x3F800002 with the tag, and the sum is 0xC0000002.
// Positive infinity, 0x7F800000, wraps round to 0x00000002. Of the non-NaN values only positive
// infinity ends up with nine zero top bits, so no number is mistaken for a string or an immediate.
constexpr vt_obj_t VT_OBJ_FLOAT_OFFSET = 0x80800000;

inline vt_obj_t vt_obj_new_float(vt_float_t f) {
    // A NaN is the one value unequal to itself. Its payload has to be dropped, since with the
    // offset added some payloads would give the bit pattern of an interned string or of None.
    if (f != f) {
        return VT_OBJ_FLOAT_NAN_WORD;
    }
    uint32_t b = __builtin_bit_cast(uint32_t, f);
    // The addition is unsigned and wraps modulo 2^32 by design; the decoder's subtraction undoes
    // it. The two lowest mantissa bits are lost here, so storing a float can change it slightly.
    return ((b & ~3u) | 2u) + VT_OBJ_FLOAT_OFFSET;
}

inline vt_float_t vt_obj_float_get(vt_obj_t o) {
    // The two lost bits are filled with a copy of the two bits above them, instead of zeros, which
    // would pull every inexact value towards zero. 0.1f is 0x3DCCCCCD, is stored as 0xBE4CCCCE and
    // reads back as 0x3DCCCCCF. For 1.0 and the infinities the copied bits are zero, so they
    // return exactly. Encoding a decoded value again gives the same word, so the loss does not
    // build up.
    uint32_t b = ((o - VT_OBJ_FLOAT_OFFSET) & ~3u) | ((o >> 2) & 3u);
    return __builtin_bit_cast(vt_float_t, b);
}

// ---- Records ----

struct vt_obj_base_t {
    // This header has to stay the first member of every record, because the type is read through a
    // vt_obj_base_t pointer before anything else is known about the object.
    const vt_obj_type_t *type;
};

// Nameless singletons (Ellipsis, NotImplemented) print as their name.
struct vt_obj_singleton_t {
    vt_obj_base_t base;
    qstr name;
};

// ---- Print kinds, operations ----

enum vt_print_kind_t {
    PRINT_STR = 0,
    PRINT_REPR = 1,
    PRINT_EXC = 2,
    PRINT_JSON = 3,
    PRINT_RAW = 4,
    // A separate bit above the plain kinds 0 to 4, so it can be combined with one of them. Mask it
    // off before comparing the kind.
    PRINT_EXC_SUBCLASS = 0x80,
};

enum vt_unary_op_t {
    VT_UNARY_OP_POSITIVE,
    VT_UNARY_OP_NEGATIVE,
    VT_UNARY_OP_INVERT,
    VT_UNARY_OP_NOT,
    VT_UNARY_OP_BOOL,
    VT_UNARY_OP_LEN,
    VT_UNARY_OP_HASH,
    VT_UNARY_OP_ABS,
    VT_UNARY_OP_INT_MAYBE,
    VT_UNARY_OP_FLOAT_MAYBE,
    VT_UNARY_OP_COMPLEX_MAYBE,
    VT_UNARY_OP_SIZEOF,
};

// The in-place, plain and reversed groups list the same thirteen operators in the same order. One
// group maps to another by a constant distance: in-place add is 14, add is 14 + 13 = 27, and
// reversed add is 27 + 15 = 42. A new operator must go into all three groups at the same place.
enum vt_binary_op_t {
    VT_BINARY_OP_LESS,
    VT_BINARY_OP_MORE,
    VT_BINARY_OP_EQUAL,
    VT_BINARY_OP_LESS_EQUAL,
    VT_BINARY_OP_MORE_EQUAL,
    VT_BINARY_OP_NOT_EQUAL,
    VT_BINARY_OP_IN,
    VT_BINARY_OP_IS,
    VT_BINARY_OP_EXCEPTION_MATCH,

    VT_BINARY_OP_INPLACE_OR,
    VT_BINARY_OP_INPLACE_XOR,
    VT_BINARY_OP_INPLACE_AND,
    VT_BINARY_OP_INPLACE_LSHIFT,
    VT_BINARY_OP_INPLACE_RSHIFT,
    VT_BINARY_OP_INPLACE_ADD,
    VT_BINARY_OP_INPLACE_SUBTRACT,
    VT_BINARY_OP_INPLACE_MULTIPLY,
    VT_BINARY_OP_INPLACE_MAT_MULTIPLY,
    VT_BINARY_OP_INPLACE_FLOOR_DIVIDE,
    VT_BINARY_OP_INPLACE_TRUE_DIVIDE,
    VT_BINARY_OP_INPLACE_MODULO,
    VT_BINARY_OP_INPLACE_POWER,

    VT_BINARY_OP_OR,
    VT_BINARY_OP_XOR,
    VT_BINARY_OP_AND,
    VT_BINARY_OP_LSHIFT,
    VT_BINARY_OP_RSHIFT,
    VT_BINARY_OP_ADD,
    VT_BINARY_OP_SUBTRACT,
    VT_BINARY_OP_MULTIPLY,
    VT_BINARY_OP_MAT_MULTIPLY,
    VT_BINARY_OP_FLOOR_DIVIDE,
    VT_BINARY_OP_TRUE_DIVIDE,
    VT_BINARY_OP_MODULO,
    VT_BINARY_OP_POWER,

    VT_BINARY_OP_DIVMOD,
    VT_BINARY_OP_CONTAINS,

    VT_BINARY_OP_REVERSE_OR,
    VT_BINARY_OP_REVERSE_XOR,
    VT_BINARY_OP_REVERSE_AND,
    VT_BINARY_OP_REVERSE_LSHIFT,
    VT_BINARY_OP_REVERSE_RSHIFT,
    VT_BINARY_OP_REVERSE_ADD,
    VT_BINARY_OP_REVERSE_SUBTRACT,
    VT_BINARY_OP_REVERSE_MULTIPLY,
    VT_BINARY_OP_REVERSE_MAT_MULTIPLY,
    VT_BINARY_OP_REVERSE_FLOOR_DIVIDE,
    VT_BINARY_OP_REVERSE_TRUE_DIVIDE,
    VT_BINARY_OP_REVERSE_MODULO,
    VT_BINARY_OP_REVERSE_POWER,

    VT_BINARY_OP_NOT_IN,
    VT_BINARY_OP_IS_NOT,
};
// These asserts pin the start of each group. Inserting an entry moves the values after it and
// stops the compile here, instead of silently changing what an operator number means.
static_assert(VT_BINARY_OP_INPLACE_OR == 9 && VT_BINARY_OP_OR == 22 && VT_BINARY_OP_DIVMOD == 35);
static_assert(VT_BINARY_OP_REVERSE_OR == 37 && VT_BINARY_OP_NOT_IN == 50 && VT_BINARY_OP_IS_NOT == 51);
// The count is 50, one past reversed power at 49. The two operators that follow, "not in" and "is
// not", are numbered 50 and 51 and so lie outside a table of this size.
constexpr int VT_BINARY_OP_NUM_RUNTIME = VT_BINARY_OP_REVERSE_POWER + 1;

// Float fast path for the interpreter and vt_binary_op: both operands floats, or a
// float and a small integer (converted as the float type converts it).
inline bool vt_obj_float_operands(vt_obj_t lhs, vt_obj_t rhs, vt_float_t *a, vt_float_t *b) {
    // At least one operand must be a float. Two small integers are refused, since their result has
    // to stay an integer. Booleans, large integers and strings are refused too, because only float
    // and small integer words are recognised.
    if (vt_obj_is_float(lhs)) {
        *a = vt_obj_float_get(lhs);
    } else if (vt_obj_is_small_int(lhs) && vt_obj_is_float(rhs)) {
        *a = static_cast<vt_float_t>(VT_OBJ_SMALL_INT_VALUE(lhs));
    } else {
        return false;
    }
    if (vt_obj_is_float(rhs)) {
        *b = vt_obj_float_get(rhs);
    } else if (vt_obj_is_small_int(rhs)) {
        *b = static_cast<vt_float_t>(VT_OBJ_SMALL_INT_VALUE(rhs));
    } else {
        // By now *a has already been written. A caller must ignore both outputs when the result is
        // false.
        return false;
    }
    return true;
}
// The result of the common operations, the same as the float type's; VT_OBJ_NULL for
// the others and for a zero divisor, which take the float type's path and errors.
inline vt_obj_t vt_float_binary_op_fast(vt_binary_op_t op, vt_float_t a, vt_float_t b) {
    // Each result is either a float word, which has tag bit 1 set, or a boolean word, so no
    // computed result can equal VT_OBJ_NULL. The caller can therefore take VT_OBJ_NULL to mean
    // "use the general path".
    switch (op) {
        case VT_BINARY_OP_ADD:
        case VT_BINARY_OP_INPLACE_ADD:
            return vt_obj_new_float(a + b);
        case VT_BINARY_OP_SUBTRACT:
        case VT_BINARY_OP_INPLACE_SUBTRACT:
            return vt_obj_new_float(a - b);
        case VT_BINARY_OP_MULTIPLY:
        case VT_BINARY_OP_INPLACE_MULTIPLY:
            return vt_obj_new_float(a * b);
        case VT_BINARY_OP_TRUE_DIVIDE:
        case VT_BINARY_OP_INPLACE_TRUE_DIVIDE:
            // The comparison also catches -0.0, which equals 0. Without it, the hardware division
            // would give an infinity or NaN where Python raises ZeroDivisionError.
            return b == 0 ? VT_OBJ_NULL : vt_obj_new_float(a / b);
        case VT_BINARY_OP_LESS:
            return vt_obj_new_bool(a < b);
        case VT_BINARY_OP_MORE:
            return vt_obj_new_bool(a > b);
        // Compares the numbers and not the words. All NaNs share one word, yet NaN must be unequal
        // to itself, and 0.0 and -0.0 have different words but must be equal.
        case VT_BINARY_OP_EQUAL:
            return vt_obj_new_bool(a == b);
        case VT_BINARY_OP_LESS_EQUAL:
            return vt_obj_new_bool(a <= b);
        case VT_BINARY_OP_MORE_EQUAL:
            return vt_obj_new_bool(a >= b);
        case VT_BINARY_OP_NOT_EQUAL:
            return vt_obj_new_bool(a != b);
        default:
            return VT_OBJ_NULL;
    }
}

// ---- Buffers, iteration ----

struct vt_buffer_info_t {
    void *buf;
    size_t len;
    int typecode;
};
enum : vt_uint_t {
    // Read and write are separate bits, and RW is their union. The raise request is a further bit
    // that can be added to any of them: a writable buffer that must exist is 2 | 4 = 6.
    VT_BUFFER_READ = 1,
    VT_BUFFER_WRITE = 2,
    VT_BUFFER_RW = 3,
    VT_BUFFER_RAISE_IF_UNSUPPORTED = 4,
};

// Storage that a getiter function is handed by its caller, with room for a type header and three
// words of state. An iterator that needs more than three words does not fit in it.
struct vt_obj_iter_buf_t {
    vt_obj_base_t base;
    vt_obj_t buf[3];
};
// 4 bytes of header plus 3 words of 4 bytes. Code that reserves this space by size relies on the
// number staying 16.
static_assert(sizeof(vt_obj_iter_buf_t) == 16);

// ---- Slot signatures ----

typedef vt_obj_t (*vt_make_new_fun_t)(const vt_obj_type_t *type, size_t n_args, size_t n_kw, const vt_obj_t *args);
typedef void (*vt_print_fun_t)(const vt_print_t *print, vt_obj_t o, vt_print_kind_t kind);
typedef vt_obj_t (*vt_call_fun_t)(vt_obj_t fun, size_t n_args, size_t n_kw, const vt_obj_t *args);
typedef vt_obj_t (*vt_unary_op_fun_t)(vt_unary_op_t op, vt_obj_t o);
typedef vt_obj_t (*vt_binary_op_fun_t)(vt_binary_op_t op, vt_obj_t lhs, vt_obj_t rhs);
typedef void (*vt_attr_fun_t)(vt_obj_t self_in, qstr attr, vt_obj_t *dest);
// Reading, storing and deleting an item share this one signature, so the value argument also has
// to carry which of the three is wanted.
typedef vt_obj_t (*vt_subscr_fun_t)(vt_obj_t self_in, vt_obj_t index, vt_obj_t value);
typedef vt_obj_t (*vt_getiter_fun_t)(vt_obj_t self_in, vt_obj_iter_buf_t *iter_buf);
typedef vt_obj_t (*vt_iternext_fun_t)(vt_obj_t self_in);
typedef vt_int_t (*vt_buffer_fun_t)(vt_obj_t obj, vt_buffer_info_t *bufinfo, vt_uint_t flags);

// For a type that needs both iteration functions. The iter slot has room for one pointer, so it
// points to this pair and the type sets VT_TYPE_FLAG_ITER_PAIR.
struct vt_getiter_iternext_custom_t {
    vt_getiter_fun_t getiter;
    vt_iternext_fun_t iternext;
};

// Built-in function pointer kinds.
typedef vt_obj_t (*vt_fun_0_t)();
typedef vt_obj_t (*vt_fun_1_t)(vt_obj_t);
typedef vt_obj_t (*vt_fun_2_t)(vt_obj_t, vt_obj_t);
typedef vt_obj_t (*vt_fun_3_t)(vt_obj_t, vt_obj_t, vt_obj_t);
typedef vt_obj_t (*vt_fun_var_t)(size_t n, const vt_obj_t *);
typedef vt_obj_t (*vt_fun_kw_t)(size_t n, const vt_obj_t *, vt_map_t *);

// One packed slot value. The constructor chosen by the value's C type says
// which member holds it, so a function of the wrong signature does not compile.
union vt_type_slot_t {
    vt_make_new_fun_t make_new;
    vt_print_fun_t print;
    vt_call_fun_t call;
    vt_unary_op_fun_t unary_op;
    vt_binary_op_fun_t binary_op;
    vt_attr_fun_t attr;
    vt_subscr_fun_t subscr;
    // The next three members share the one iter slot, and nothing in the slot tells them apart.
    // The two iteration bits in the type's flags do, so read those bits before choosing a member.
    vt_getiter_fun_t iter;               // getiter form
    vt_iternext_fun_t iternext;          // with VT_TYPE_FLAG_ITER_NEXT
    const vt_getiter_iternext_custom_t *iter_pair;  // with VT_TYPE_FLAG_ITER_PAIR
    vt_buffer_fun_t buffer;
    // This member and parent have the same C type, so a value stored through the const void
    // pointer constructor can be fetched as either.
    const void *protocol;
    const void *parent;                  // a type, or a tuple of types
    vt_obj_dict_t *locals_dict;

    constexpr vt_type_slot_t() : protocol(nullptr) {}
    // The constructors see only the value and not the slot name written beside it in the type
    // definition. Name and value must therefore be kept in agreement: a function whose signature
    // belongs to another slot still finds a constructor.
    constexpr vt_type_slot_t(vt_make_new_fun_t f) : make_new(f) {}
    constexpr vt_type_slot_t(vt_print_fun_t f) : print(f) {}
    constexpr vt_type_slot_t(vt_call_fun_t f) : call(f) {}
    constexpr vt_type_slot_t(vt_unary_op_fun_t f) : unary_op(f) {}
    constexpr vt_type_slot_t(vt_binary_op_fun_t f) : binary_op(f) {}
    constexpr vt_type_slot_t(vt_attr_fun_t f) : attr(f) {}
    constexpr vt_type_slot_t(vt_subscr_fun_t f) : subscr(f) {}
    constexpr vt_type_slot_t(vt_getiter_fun_t f) : iter(f) {}
    constexpr vt_type_slot_t(vt_iternext_fun_t f) : iternext(f) {}
    constexpr vt_type_slot_t(const vt_getiter_iternext_custom_t *p) : iter_pair(p) {}
    constexpr vt_type_slot_t(vt_buffer_fun_t f) : buffer(f) {}
    // The catch-all for data pointers. Types, protocol tables and read-only dictionaries given as
    // pointers to const all land here, because const cannot be dropped implicitly to reach the
    // dictionary constructor. Function pointers do not convert to void pointers, so they cannot
    // slip in.
    constexpr vt_type_slot_t(const void *p) : parent(p) {}
    constexpr vt_type_slot_t(vt_obj_dict_t *d) : locals_dict(d) {}
};
static_assert(sizeof(vt_type_slot_t) == 4);

// ---- Type flags ----
enum : uint16_t {
    VT_TYPE_FLAG_NONE = 0x0000,
    VT_TYPE_FLAG_HAS_SUBCLASS = 0x0001,
    VT_TYPE_FLAG_HAS_ACCESSORS = 0x0002,
    VT_TYPE_FLAG_EQ_IRREFLEXIVE = 0x0004,
    VT_TYPE_FLAG_EQ_ANY_TYPE = 0x0008,
    VT_TYPE_FLAG_EQ_OWN_NE = 0x0010,
    VT_TYPE_FLAG_BINDS_INSTANCE = 0x0020,
    VT_TYPE_FLAG_NATIVE_FUN = 0x0040,
    // This bit and the next form one two-bit field with four meanings: 0 for a getiter, 0x80 for
    // an iternext, 0x100 for a pair and 0x180 for a stream. Mask with VT_TYPE_FLAG_ITER_MASK and
    // compare the result; testing the 0x80 bit alone would also match a stream.
    VT_TYPE_FLAG_ITER_NEXT = 0x0080,
    VT_TYPE_FLAG_ITER_PAIR = 0x0100,
    VT_TYPE_FLAG_ITER_STREAM = 0x0180,
    VT_TYPE_FLAG_ITER_MASK = 0x0180,
    VT_TYPE_FLAG_USER_CLASS = 0x0200,
    VT_TYPE_FLAG_STACK_SLICE_OK = 0x0400,
    VT_TYPE_FLAG_JSON = 0x0800,
};

// ---- The type record ----
// 20 bytes of head, then only the present slots, packed; a slot's index byte is
// 0 when the type lacks it, else its 1-based position in `slots`.
struct vt_obj_type_t {
    vt_obj_base_t base;
    uint16_t flags;
    // Sixteen bits, narrower than the 19 an object word allows, so the interned string naming a
    // type must have a number of at most 65535.
    uint16_t name;
    // These twelve bytes follow the order of vt_type_slot_id_t and of slot_index in
    // vt_obj_full_type_t. Reordering one of the three without the others would make lookups return
    // the wrong function.
    uint8_t slot_index_make_new;
    uint8_t slot_index_print;
    uint8_t slot_index_call;
    uint8_t slot_index_unary_op;
    uint8_t slot_index_binary_op;
    uint8_t slot_index_attr;
    uint8_t slot_index_subscr;
    uint8_t slot_index_iter;
    uint8_t slot_index_buffer;
    uint8_t slot_index_protocol;
    uint8_t slot_index_parent;
    uint8_t slot_index_locals_dict;
    // Holds just the slots the type has, in the order they were given. A type defined with
    // make_new, print and locals_dict has index bytes 1, 2 and 3 for those and 0 for the other
    // nine, and takes 20 + 3 * 4 = 32 bytes.
    vt_type_slot_t slots[];
};
typedef vt_obj_type_t vt_obj_empty_type_t;
static_assert(sizeof(vt_obj_type_t) == 20);
constexpr size_t VT_OBJ_TYPE_NUM_SLOTS = 12;

// A type record with all twelve slots (user classes).
struct vt_obj_full_type_t {
    vt_obj_base_t base;
    uint16_t flags;
    uint16_t name;
    // An array in the place of the twelve named bytes, so code that fills a type at run time can
    // address a slot by its number. The offsets equal those of vt_obj_type_t, which lets readers
    // use one pointer type for both.
    uint8_t slot_index[VT_OBJ_TYPE_NUM_SLOTS];
    vt_type_slot_t slots[VT_OBJ_TYPE_NUM_SLOTS];
};
static_assert(sizeof(vt_obj_full_type_t) == 20 + 4 * VT_OBJ_TYPE_NUM_SLOTS);

// The argument f is pasted into the name of the index byte, and in VT_OBJ_TYPE_GET_SLOT it also
// names the union member. It must therefore be a literal slot name and not a variable.
#define VT_OBJ_TYPE_HAS_SLOT(t, f) ((t)->slot_index_##f != 0)
// Needs a slot that is present. For an absent one the index is 0 - 1, and the expression lands on
// the last four index bytes just before the table, giving a meaningless pointer. It yields the
// whole union, which is how to reach iternext or iter_pair. The argument t is evaluated twice.
#define VT_OBJ_TYPE_SLOT_REF(t, f) ((t)->slots[(t)->slot_index_##f - 1])
// For iter this reads the getiter member, so it is right only when the type's two iteration bits
// are zero.
#define VT_OBJ_TYPE_GET_SLOT(t, f) (VT_OBJ_TYPE_SLOT_REF(t, f).f)
// The decltype gives the null the slot's own pointer type, so both arms of the conditional agree
// and the result can be called or compared directly. The argument t is evaluated more than once,
// so pass an expression without side effects.
#define VT_OBJ_TYPE_GET_SLOT_OR_NULL(t, f) \
    (VT_OBJ_TYPE_HAS_SLOT(t, f) ? VT_OBJ_TYPE_GET_SLOT(t, f) : decltype(VT_OBJ_TYPE_GET_SLOT(t, f))(nullptr))

// Slot numbers, in index-byte order.
enum vt_type_slot_id_t : uint8_t {
    VT_SLOT_ID_make_new,
    VT_SLOT_ID_print,
    VT_SLOT_ID_call,
    VT_SLOT_ID_unary_op,
    VT_SLOT_ID_binary_op,
    VT_SLOT_ID_attr,
    VT_SLOT_ID_subscr,
    VT_SLOT_ID_iter,
    VT_SLOT_ID_buffer,
    VT_SLOT_ID_protocol,
    VT_SLOT_ID_parent,
    VT_SLOT_ID_locals_dict,
};


// Not constexpr: reaching it while computing slot indices stops the compile.
void vt_type_slot_given_twice();

// Pair-list helpers: (slot, value, slot, value, ...) -> ids, values.
#define VT_PP_NARGS_(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, _13, _14, _15, _16, _17, _18, _19, _20, _21, \
                     _22, _23, _24, N, ...)                                                                            \
    N
// Counts arguments by pushing a descending list to the right. Four arguments fill _1 to _4, the
// list starts at _5, and its 21st number, 4, falls on N. With no arguments __VA_OPT__ drops the
// comma and N is 0. The limit is 24, which is twelve pairs. A comma in a value outside parentheses
// counts as another argument.
#define VT_PP_NARGS(...) \
    VT_PP_NARGS_(__VA_OPT__(__VA_ARGS__, ) 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0)
#define VT_PP_CAT_(a, b) a##b
// The extra level lets VT_PP_NARGS expand to a number before the paste. Pasting directly would
// join the macro's name instead of its value.
#define VT_PP_CAT(a, b) VT_PP_CAT_(a, b)

// Macros cannot recurse, so there is one for each even count, each peeling off a pair and handing
// the rest to the next smaller one. An odd count finds no macro and does not compile. For the
// empty list the spare id that VT_DEFINE_CONST_OBJ_TYPE appends keeps its array from having zero
// length; the spare is subtracted from n and so is not searched.
#define VT_SLOT_IDS_0()
#define VT_SLOT_IDS_2(k, v) VT_SLOT_ID_##k
#define VT_SLOT_IDS_4(k, v, ...) VT_SLOT_ID_##k, VT_SLOT_IDS_2(__VA_ARGS__)
#define VT_SLOT_IDS_6(k, v, ...) VT_SLOT_ID_##k, VT_SLOT_IDS_4(__VA_ARGS__)
#define VT_SLOT_IDS_8(k, v, ...) VT_SLOT_ID_##k, VT_SLOT_IDS_6(__VA_ARGS__)
#define VT_SLOT_IDS_10(k, v, ...) VT_SLOT_ID_##k, VT_SLOT_IDS_8(__VA_ARGS__)
#define VT_SLOT_IDS_12(k, v, ...) VT_SLOT_ID_##k, VT_SLOT_IDS_10(__VA_ARGS__)
#define VT_SLOT_IDS_14(k, v, ...) VT_SLOT_ID_##k, VT_SLOT_IDS_12(__VA_ARGS__)
#define VT_SLOT_IDS_16(k, v, ...) VT_SLOT_ID_##k, VT_SLOT_IDS_14(__VA_ARGS__)
#define VT_SLOT_IDS_18(k, v, ...) VT_SLOT_ID_##k, VT_SLOT_IDS_16(__VA_ARGS__)
#define VT_SLOT_IDS_20(k, v, ...) VT_SLOT_ID_##k, VT_SLOT_IDS_18(__VA_ARGS__)
#define VT_SLOT_IDS_22(k, v, ...) VT_SLOT_ID_##k, VT_SLOT_IDS_20(__VA_ARGS__)
#define VT_SLOT_IDS_24(k, v, ...) VT_SLOT_ID_##k, VT_SLOT_IDS_22(__VA_ARGS__)

// Walks the pairs in the same order as VT_SLOT_IDS_, which is what makes the index bytes correct:
// the id found at position i of the ids array gets the byte i + 1, and its value stands at
// slots[i].
#define VT_SLOT_VALS_0()
#define VT_SLOT_VALS_2(k, v) vt_type_slot_t(v)
#define VT_SLOT_VALS_4(k, v, ...) vt_type_slot_t(v), VT_SLOT_VALS_2(__VA_ARGS__)
#define VT_SLOT_VALS_6(k, v, ...) vt_type_slot_t(v), VT_SLOT_VALS_4(__VA_ARGS__)
#define VT_SLOT_VALS_8(k, v, ...) vt_type_slot_t(v), VT_SLOT_VALS_6(__VA_ARGS__)
#define VT_SLOT_VALS_10(k, v, ...) vt_type_slot_t(v), VT_SLOT_VALS_8(__VA_ARGS__)
#define VT_SLOT_VALS_12(k, v, ...) vt_type_slot_t(v), VT_SLOT_VALS_10(__VA_ARGS__)
#define VT_SLOT_VALS_14(k, v, ...) vt_type_slot_t(v), VT_SLOT_VALS_12(__VA_ARGS__)
#define VT_SLOT_VALS_16(k, v, ...) vt_type_slot_t(v), VT_SLOT_VALS_14(__VA_ARGS__)
#define VT_SLOT_VALS_18(k, v, ...) vt_type_slot_t(v), VT_SLOT_VALS_16(__VA_ARGS__)
#define VT_SLOT_VALS_20(k, v, ...) vt_type_slot_t(v), VT_SLOT_VALS_18(__VA_ARGS__)
#define VT_SLOT_VALS_22(k, v, ...) vt_type_slot_t(v), VT_SLOT_VALS_20(__VA_ARGS__)
#define VT_SLOT_VALS_24(k, v, ...) vt_type_slot_t(v), VT_SLOT_VALS_22(__VA_ARGS__)

// Define a read-only type record:
//   VT_DEFINE_CONST_OBJ_TYPE(vt_type_list, VT_QSTR_list, VT_TYPE_FLAG_JSON,
//       make_new, list_make_new,
//       print, list_print,
//       locals_dict, &list_locals_dict);
// The index bytes are computed at compile time; a slot named twice does not compile.
#define VT_DEFINE_CONST_OBJ_TYPE(type_name, qname, type_flags, ...)                                          \
    namespace vt_type_ids_##type_name {                                                                     \
    constexpr vt_type_slot_id_t ids[] = {VT_PP_CAT(VT_SLOT_IDS_, VT_PP_NARGS(__VA_ARGS__))(__VA_ARGS__)     \
                                         __VA_OPT__(, ) VT_SLOT_ID_locals_dict};                            \
    constexpr size_t n = sizeof(ids) / sizeof(ids[0]) - 1;                                                  \
    template <size_t N>                                                                                     \
    consteval uint8_t idx(vt_type_slot_id_t id) {                                                           \
        for (size_t i = 0; i < N; ++i) {                                                                    \
            for (size_t j = 0; j < i; ++j) {                                                                \
                if (ids[j] == ids[i]) vt_type_slot_given_twice();                                           \
            }                                                                                               \
        }                                                                                                   \
        for (size_t i = 0; i < N; ++i) {                                                                    \
            if (ids[i] == id) return static_cast<uint8_t>(i + 1);                                           \
        }                                                                                                   \
        return 0;                                                                                           \
    }                                                                                                       \
    }                                                                                                       \
    const vt_obj_type_t type_name = {                                                                       \
        {&vt_type_type}, (type_flags), (qname),                                                             \
        vt_type_ids_##type_name::idx<vt_type_ids_##type_name::n>(VT_SLOT_ID_make_new),                      \
        vt_type_ids_##type_name::idx<vt_type_ids_##type_name::n>(VT_SLOT_ID_print),                         \
        vt_type_ids_##type_name::idx<vt_type_ids_##type_name::n>(VT_SLOT_ID_call),                          \
        vt_type_ids_##type_name::idx<vt_type_ids_##type_name::n>(VT_SLOT_ID_unary_op),                      \
        vt_type_ids_##type_name::idx<vt_type_ids_##type_name::n>(VT_SLOT_ID_binary_op),                     \
        vt_type_ids_##type_name::idx<vt_type_ids_##type_name::n>(VT_SLOT_ID_attr),                          \
        vt_type_ids_##type_name::idx<vt_type_ids_##type_name::n>(VT_SLOT_ID_subscr),                        \
        vt_type_ids_##type_name::idx<vt_type_ids_##type_name::n>(VT_SLOT_ID_iter),                          \
        vt_type_ids_##type_name::idx<vt_type_ids_##type_name::n>(VT_SLOT_ID_buffer),                        \
        vt_type_ids_##type_name::idx<vt_type_ids_##type_name::n>(VT_SLOT_ID_protocol),                      \
        vt_type_ids_##type_name::idx<vt_type_ids_##type_name::n>(VT_SLOT_ID_parent),                        \
        vt_type_ids_##type_name::idx<vt_type_ids_##type_name::n>(VT_SLOT_ID_locals_dict),                   \
        {VT_PP_CAT(VT_SLOT_VALS_, VT_PP_NARGS(__VA_ARGS__))(__VA_ARGS__)}}

// ---- Read-only object words and tables ----

// A word in a read-only table: built at compile time from an encoded word or a pointer.
union vt_rom_obj_t {
    // A union is used because turning an address into an integer is not allowed in a constant
    // expression. Storing the pointer as a pointer keeps the table constant-initialised, and its
    // bits read back as the object word.
    vt_obj_t word;
    const void *ptr;
    // Has to stay defaulted, and so trivial: vt_arg_val_t holds this type as a union member, and a
    // user-written default constructor here would delete the default constructor of that union.
    vt_rom_obj_t() = default;
    constexpr vt_rom_obj_t(vt_obj_t w) : word(w) {}
    constexpr vt_rom_obj_t(const void *p) : ptr(p) {}
};
static_assert(sizeof(vt_rom_obj_t) == sizeof(vt_obj_t));

#define VT_ROM_NONE vt_rom_obj_t(vt_const_none)
#define VT_ROM_FALSE vt_rom_obj_t(vt_const_false)
#define VT_ROM_TRUE vt_rom_obj_t(vt_const_true)
// The same range as VT_OBJ_NEW_SMALL_INT applies, and a constant outside it loses its top bit.
// Larger integers need a record and VT_ROM_PTR.
#define VT_ROM_INT(i) vt_rom_obj_t(VT_OBJ_NEW_SMALL_INT(i))
#define VT_ROM_QSTR(q) vt_rom_obj_t(VT_OBJ_NEW_QSTR(q))
// The static_cast accepts pointers to objects but not to functions. A built-in goes into a table
// as the address of its function object.
#define VT_ROM_PTR(p) vt_rom_obj_t(static_cast<const void *>(p))

inline vt_obj_t vt_rom_word(const vt_rom_obj_t &o) { return o.word; }

// ---- Maps and sets ----

struct vt_map_elem_t {
    vt_obj_t key;
    vt_obj_t value;
};

struct vt_rom_map_elem_t {
    vt_rom_obj_t key;
    vt_rom_obj_t value;
};
// Equal size, and the same order of members, is what allows the map macros below to present a
// read-only table as an ordinary vt_map_elem_t array.
static_assert(sizeof(vt_rom_map_elem_t) == sizeof(vt_map_elem_t));

// The three flags and the count share one word, leaving 29 bits for used. The read-only map macros
// initialise these members by position, so changing their order would silently change what those
// constants mean.
struct vt_map_t {
    size_t all_keys_are_qstrs : 1;
    size_t is_fixed : 1;    // table not owned by the map: never grown, freed or modified
    size_t is_ordered : 1;  // dense array in insertion order, searched linearly
    size_t used : (8 * sizeof(size_t) - 3);
    size_t alloc;
    vt_map_elem_t *table;
};

// The values act as two bits, 1 for adding and 2 for removing, and the last kind is both together.
enum vt_map_lookup_kind_t {
    VT_MAP_LOOKUP = 0,
    VT_MAP_LOOKUP_ADD_IF_NOT_FOUND = 1,
    VT_MAP_LOOKUP_REMOVE_IF_FOUND = 2,
    VT_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND = 3,
};

// A key of VT_OBJ_NULL marks an empty entry and VT_OBJ_SENTINEL a deleted one, so neither can
// serve as a real key. There is no range check: keep pos below the table's length. Loops over a
// map need this test, because live entries may be scattered among gaps.
static inline bool vt_map_slot_is_filled(const vt_map_t *map, size_t pos) {
    return map->table[pos].key != VT_OBJ_NULL && map->table[pos].key != VT_OBJ_SENTINEL;
}

void vt_map_init(vt_map_t *map, size_t n);                                   // may raise
void vt_map_init_fixed_table(vt_map_t *map, size_t n, const vt_obj_t *table);
vt_map_t *vt_map_new(size_t n);
void vt_map_deinit(vt_map_t *map);
void vt_map_free(vt_map_t *map);
vt_map_elem_t *vt_map_lookup(vt_map_t *map, vt_obj_t index, vt_map_lookup_kind_t lookup_kind);  // may raise
void vt_map_clear(vt_map_t *map);
void vt_map_dump(vt_map_t *map);
void vt_map_rehash(vt_map_t *map);
size_t vt_map_table_len(const vt_map_t *map);  // entries the table holds, with the spare one past the small sizes
void vt_map_mark_deleted(vt_map_t *map, vt_map_elem_t *slot);  // removes the slot's key, leaving a deleted marker
size_t get_hash_alloc_greater_or_equal_to(size_t x);

struct vt_set_t {
    size_t alloc;
    size_t used;
    vt_obj_t *table;
};

// Uses the same two markers as the map, placed in the element itself since a set has no separate
// value.
static inline bool vt_set_slot_is_filled(const vt_set_t *set, size_t pos) {
    return set->table[pos] != VT_OBJ_NULL && set->table[pos] != VT_OBJ_SENTINEL;
}

void vt_set_init(vt_set_t *set, size_t n);
vt_obj_t vt_set_lookup(vt_set_t *set, vt_obj_t index, vt_map_lookup_kind_t lookup_kind);
vt_obj_t vt_set_remove_first(vt_set_t *set);
void vt_set_clear(vt_set_t *set);
void vt_set_rehash(vt_set_t *set);
size_t vt_set_table_len(const vt_set_t *set);  // words the table holds, with the spare one past the small sizes

// ---- Object records shared across the core ----

struct vt_obj_dict_t {
    vt_obj_base_t base;
    vt_map_t map;
};

// The items follow the header in the same allocation, so a tuple cannot grow without moving. A
// three-item tuple takes 8 + 3 * 4 = 20 bytes.
struct vt_obj_tuple_t {
    vt_obj_base_t base;
    size_t len;
    vt_obj_t items[];
};

// A read-only tuple of N items.
template <size_t N>
struct vt_rom_obj_tuple_t {
    // Repeats the layout of vt_obj_tuple_t with a fixed item count, so a pointer to it can be used
    // as a tuple. N must be at least 1, since standard C++ has no zero-length arrays.
    vt_obj_base_t base;
    size_t len;
    vt_rom_obj_t items[N];
};

// The items live in a separate buffer, so the list can be given a larger one while its own
// address, and every word that refers to it, stays the same. alloc is the capacity and len the
// part in use.
struct vt_obj_list_t {
    vt_obj_base_t base;
    size_t alloc;
    size_t len;
    vt_obj_t *items;
};

struct vt_obj_str_t {
    vt_obj_base_t base;
    // Since 0 means "not yet computed", a reader cannot take a zero here as a finished hash.
    size_t hash;  // 0 until computed
    size_t len;   // in bytes
    const byte *data;
};

struct vt_obj_complex_t {
    vt_obj_base_t base;
    vt_float_t real;
    vt_float_t imag;
};

struct vt_obj_traceback_t {
    vt_obj_base_t base;
    uint16_t alloc;  // in words
    // Counts words and not entries: two entries make a len of 6. Sixteen bits hold at most 65535
    // words, which is 21845 entries.
    uint16_t len;    // in words, three per entry: file qstr, line, block qstr
    size_t *data;
};

struct vt_obj_exception_t {
    vt_obj_base_t base;
    vt_obj_tuple_t *args;
    // The traceback is a separate record reached by pointer, so the exception keeps its fixed size
    // of 24 bytes however many entries are added.
    vt_obj_traceback_t *traceback;
    vt_obj_exception_t *cause;
    vt_obj_exception_t *context;
    bool suppress_context;
    bool marked;
};
static_assert(sizeof(vt_obj_exception_t) == 24);

struct vt_obj_bound_meth_t {
    vt_obj_base_t base;
    vt_obj_t meth;
    vt_obj_t self;
};

struct vt_obj_checked_fun_t {
    vt_obj_base_t base;
    const vt_obj_type_t *type;
    vt_obj_t fun;
};

struct vt_obj_static_class_method_t {
    vt_obj_base_t base;
    vt_obj_t fun;
};
// The same layout as the record above, with a function word that can be built from an address at
// compile time. Whether it is a static or a class method is told only by the type in base.
struct vt_rom_obj_static_class_method_t {
    vt_obj_base_t base;
    vt_rom_obj_t fun;
};

struct vt_obj_property_t {
    vt_obj_base_t base;
    vt_obj_t proxy[3];  // getter, setter, deleter
};
const vt_obj_t *vt_obj_property_get(vt_obj_t self_in, size_t *n_proxy);  // the three, n = 3

struct vt_obj_slice_t {
    vt_obj_base_t base;
    vt_obj_t start;
    vt_obj_t stop;
    vt_obj_t step;
};

// Module objects (the import system is in py/builtinimport.cpp).
struct vt_obj_module_t {
    vt_obj_base_t base;
    vt_obj_dict_t *globals;
};

// ---- Built-in function objects ----
// Signature word of variable-argument built-ins: bit 0 takes keywords,
// bits 1-16 the maximum positional count, bits 17-31 the minimum.
constexpr uint32_t VT_OBJ_FUN_ARGS_MAX = 0xffff;
// A minimum of 1, a maximum of 3 and no keywords give 0x20000 | 6 = 0x20006, and accepting
// keywords makes it 0x20007. The fields are not masked, so a maximum above 65535 would spill into
// the minimum. The minimum has 15 bits.
constexpr uint32_t VT_OBJ_FUN_MAKE_SIG(uint32_t n_args_min, uint32_t n_args_max, bool takes_kw) {
    return (n_args_min << 17) | (n_args_max << 1) | (takes_kw ? 1u : 0u);
}

struct vt_obj_fun_builtin_fixed_t {
    vt_obj_base_t base;
    // Nothing in the union says which member is set. The object's type does, with one type for
    // each argument count, so the type and the initialised member must match.
    union {
        vt_fun_0_t _0;
        vt_fun_1_t _1;
        vt_fun_2_t _2;
        vt_fun_3_t _3;
    } fun;
};

struct vt_obj_fun_builtin_var_t {
    vt_obj_base_t base;
    uint32_t sig;
    // Bit 0 of sig tells which member is valid: set for kw, which takes a map of keywords, and
    // clear for var.
    union {
        vt_fun_var_t var;
        vt_fun_kw_t kw;
    } fun;
};

extern const vt_obj_type_t vt_type_fun_builtin_0;
extern const vt_obj_type_t vt_type_fun_builtin_1;
extern const vt_obj_type_t vt_type_fun_builtin_2;
extern const vt_obj_type_t vt_type_fun_builtin_3;
extern const vt_obj_type_t vt_type_fun_builtin_var;

// A const object at namespace scope is local to its source file in C++ unless it was declared
// extern first. A built-in used from several files needs one of these declarations visible before
// its definition.
#define VT_DECLARE_CONST_FUN_OBJ_0(obj_name) extern const vt_obj_fun_builtin_fixed_t obj_name
#define VT_DECLARE_CONST_FUN_OBJ_1(obj_name) extern const vt_obj_fun_builtin_fixed_t obj_name
#define VT_DECLARE_CONST_FUN_OBJ_2(obj_name) extern const vt_obj_fun_builtin_fixed_t obj_name
#define VT_DECLARE_CONST_FUN_OBJ_3(obj_name) extern const vt_obj_fun_builtin_fixed_t obj_name
#define VT_DECLARE_CONST_FUN_OBJ_VAR(obj_name) extern const vt_obj_fun_builtin_var_t obj_name
#define VT_DECLARE_CONST_FUN_OBJ_KW(obj_name) extern const vt_obj_fun_builtin_var_t obj_name

// The designated member has an exact function type, so a function with a different number of
// arguments does not compile. The same holds for the next three macros.
#define VT_DEFINE_CONST_FUN_OBJ_0(obj_name, fun_name) \
    const vt_obj_fun_builtin_fixed_t obj_name = {{&vt_type_fun_builtin_0}, {._0 = fun_name}}
#define VT_DEFINE_CONST_FUN_OBJ_1(obj_name, fun_name) \
    const vt_obj_fun_builtin_fixed_t obj_name = {{&vt_type_fun_builtin_1}, {._1 = fun_name}}
#define VT_DEFINE_CONST_FUN_OBJ_2(obj_name, fun_name) \
    const vt_obj_fun_builtin_fixed_t obj_name = {{&vt_type_fun_builtin_2}, {._2 = fun_name}}
#define VT_DEFINE_CONST_FUN_OBJ_3(obj_name, fun_name) \
    const vt_obj_fun_builtin_fixed_t obj_name = {{&vt_type_fun_builtin_3}, {._3 = fun_name}}
// The maximum is the largest value its field can hold, 65535, and stands for no practical limit.
// With a minimum of 1 the signature word is 0x3FFFE.
#define VT_DEFINE_CONST_FUN_OBJ_VAR(obj_name, n_args_min, fun_name)                                     \
    const vt_obj_fun_builtin_var_t obj_name = {{&vt_type_fun_builtin_var},                            \
                                               VT_OBJ_FUN_MAKE_SIG(n_args_min, VT_OBJ_FUN_ARGS_MAX, false), \
                                               {.var = fun_name}}
// Both bounds are inclusive. A function with one required and one optional argument uses 1 and 2,
// and must look at its count before reading the second.
#define VT_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(obj_name, n_args_min, n_args_max, fun_name)                                \
    const vt_obj_fun_builtin_var_t obj_name = {                                                                      \
        {&vt_type_fun_builtin_var}, VT_OBJ_FUN_MAKE_SIG(n_args_min, n_args_max, false), {.var = fun_name}}
// The true in the signature and the .kw member belong together. If one were changed without the
// other, a function would be called through the wrong signature.
#define VT_DEFINE_CONST_FUN_OBJ_KW(obj_name, n_args_min, fun_name)                                     \
    const vt_obj_fun_builtin_var_t obj_name = {{&vt_type_fun_builtin_var},                           \
                                               VT_OBJ_FUN_MAKE_SIG(n_args_min, VT_OBJ_FUN_ARGS_MAX, true), \
                                               {.kw = fun_name}}

extern const vt_obj_type_t vt_type_staticmethod;
extern const vt_obj_type_t vt_type_classmethod;
// fun_name is the address of a function object and not of a C++ function, since VT_ROM_PTR
// converts only object pointers.
#define VT_DEFINE_CONST_STATICMETHOD_OBJ(obj_name, fun_name) \
    const vt_rom_obj_static_class_method_t obj_name = {{&vt_type_staticmethod}, VT_ROM_PTR(fun_name)}
#define VT_DEFINE_CONST_CLASSMETHOD_OBJ(obj_name, fun_name) \
    const vt_rom_obj_static_class_method_t obj_name = {{&vt_type_classmethod}, VT_ROM_PTR(fun_name)}

// A read-only dictionary over a vt_rom_map_elem_t table: fixed, ordered, all keys qstrs.
extern const vt_obj_type_t vt_type_dict;
// used equals alloc because the table is full, and is_fixed protects it: the cast drops const, so
// a write through this map would reach read-only data. table_name must be a real array for its
// size to be taken. Every key has to be an interned string, because the first flag promises that
// to lookups.
#define VT_DEFINE_CONST_MAP(map_name, table_name)                                               \
    const vt_map_t map_name = {1, 1, 1, VT_ARRAY_SIZE(table_name), VT_ARRAY_SIZE(table_name), \
                               (vt_map_elem_t *)(table_name)}
#define VT_DEFINE_CONST_DICT(dict_name, table_name)                                                        \
    const vt_obj_dict_t dict_name = {{&vt_type_dict},                                                       \
                                     {1, 1, 1, VT_ARRAY_SIZE(table_name), VT_ARRAY_SIZE(table_name),        \
                                      (vt_map_elem_t *)(table_name)}}
// Drops const so that a read-only dictionary fits interfaces taking a plain pointer. Whoever
// receives it must check is_fixed before changing it.
#define VT_DICT_PTR(d) ((vt_obj_dict_t *)(d))

// ---- The core types ----

extern const vt_obj_type_t vt_type_type;
extern const vt_obj_type_t vt_type_object;
// None, the booleans and floats have no record to carry a type pointer. Types like this one are
// reached from the word's bits by vt_obj_get_type_of_word.
extern const vt_obj_type_t vt_type_NoneType;
extern const vt_obj_type_t vt_type_bool;
extern const vt_obj_type_t vt_type_int;
extern const vt_obj_type_t vt_type_str;
extern const vt_obj_type_t vt_type_bytes;
extern const vt_obj_type_t vt_type_bytearray;
extern const vt_obj_type_t vt_type_memoryview;
extern const vt_obj_type_t vt_type_array;
extern const vt_obj_type_t vt_type_float;
extern const vt_obj_type_t vt_type_complex;
extern const vt_obj_type_t vt_type_tuple;
extern const vt_obj_type_t vt_type_list;
extern const vt_obj_type_t vt_type_map;
extern const vt_obj_type_t vt_type_enumerate;
extern const vt_obj_type_t vt_type_filter;
extern const vt_obj_type_t vt_type_deque;
extern const vt_obj_type_t vt_type_ordereddict;
extern const vt_obj_type_t vt_type_range;
extern const vt_obj_type_t vt_type_set;
extern const vt_obj_type_t vt_type_frozenset;
extern const vt_obj_type_t vt_type_slice;
extern const vt_obj_type_t vt_type_zip;
extern const vt_obj_type_t vt_type_reversed;
extern const vt_obj_type_t vt_type_property;
extern const vt_obj_type_t vt_type_super;
extern const vt_obj_type_t vt_type_module;
extern const vt_obj_type_t vt_type_bound_meth;
extern const vt_obj_type_t vt_type_checked_fun;
extern const vt_obj_type_t vt_type_fun_bc;
extern const vt_obj_type_t vt_type_closure;
extern const vt_obj_type_t vt_type_cell;
extern const vt_obj_type_t vt_type_gen_wrap;
extern const vt_obj_type_t vt_type_gen_instance;
extern const vt_obj_type_t vt_type_polymorph_iter;
extern const vt_obj_type_t vt_type_singleton;
extern const vt_obj_type_t vt_type_traceback;
extern const vt_obj_type_t vt_type_dict_view;
extern const vt_obj_type_t vt_type_stringio;
extern const vt_obj_type_t vt_type_bytesio;

// The exception hierarchy.
extern const vt_obj_type_t vt_type_BaseException;
extern const vt_obj_type_t vt_type_ArithmeticError;
extern const vt_obj_type_t vt_type_AssertionError;
extern const vt_obj_type_t vt_type_AttributeError;
extern const vt_obj_type_t vt_type_BrokenPipeError;
extern const vt_obj_type_t vt_type_ConnectionError;
extern const vt_obj_type_t vt_type_EOFError;
extern const vt_obj_type_t vt_type_Exception;
extern const vt_obj_type_t vt_type_FutureWarning;
extern const vt_obj_type_t vt_type_GeneratorExit;
extern const vt_obj_type_t vt_type_ImportError;
extern const vt_obj_type_t vt_type_IndentationError;
extern const vt_obj_type_t vt_type_IndexError;
extern const vt_obj_type_t vt_type_KeyboardInterrupt;
extern const vt_obj_type_t vt_type_KeyError;
extern const vt_obj_type_t vt_type_LookupError;
extern const vt_obj_type_t vt_type_MemoryError;
extern const vt_obj_type_t vt_type_NameError;
extern const vt_obj_type_t vt_type_NotImplementedError;
extern const vt_obj_type_t vt_type_OSError;
extern const vt_obj_type_t vt_type_OverflowError;
extern const vt_obj_type_t vt_type_ReloadException;
extern const vt_obj_type_t vt_type_RuntimeError;
extern const vt_obj_type_t vt_type_StopAsyncIteration;
extern const vt_obj_type_t vt_type_StopIteration;
extern const vt_obj_type_t vt_type_SyntaxError;
extern const vt_obj_type_t vt_type_SystemExit;
extern const vt_obj_type_t vt_type_TimeoutError;
extern const vt_obj_type_t vt_type_TypeError;
extern const vt_obj_type_t vt_type_UnicodeError;
extern const vt_obj_type_t vt_type_ValueError;
extern const vt_obj_type_t vt_type_Warning;
extern const vt_obj_type_t vt_type_ZeroDivisionError;

// ---- Constant objects ----

extern const vt_obj_singleton_t vt_const_ellipsis_obj;
extern const vt_obj_singleton_t vt_const_notimplemented_obj;
extern const vt_obj_tuple_t vt_const_empty_tuple_obj;
extern const vt_obj_traceback_t vt_const_empty_traceback_obj;
extern const vt_obj_str_t vt_const_empty_bytes_obj;
extern const vt_obj_dict_t vt_const_empty_dict_obj;

// These four convert an address at run time and are not constant expressions. In a compile-time
// table use VT_ROM_PTR with the object's address instead.
#define vt_const_empty_tuple (VT_OBJ_FROM_PTR(&vt_const_empty_tuple_obj))
#define vt_const_empty_bytes (VT_OBJ_FROM_PTR(&vt_const_empty_bytes_obj))
#define vt_const_ellipsis (VT_OBJ_FROM_PTR(&vt_const_ellipsis_obj))
#define vt_const_notimplemented (VT_OBJ_FROM_PTR(&vt_const_notimplemented_obj))

// ---- Type queries ----

const vt_obj_type_t *vt_obj_get_type_of_word(vt_obj_t o_in);  // the words that are not pointers
// Inline for the common cases: the interpreter asks for types constantly.
inline const vt_obj_type_t *vt_obj_get_type(vt_obj_t o_in) {
    // The pointer test comes first and goes straight to a load, so VT_OBJ_NULL and VT_OBJ_SENTINEL
    // must be ruled out by the caller; either would be read as an address.
    if (vt_obj_is_obj(o_in)) {
        return VT_OBJ_TO_PTR<vt_obj_base_t>(o_in)->type;
    }
    if (vt_obj_is_small_int(o_in)) {
        return &vt_type_int;
    }
    // Only interned strings, floats and immediates reach this call, as pointers and small integers
    // have been handled above.
    return vt_obj_get_type_of_word(o_in);
}
const char *vt_obj_get_type_str(vt_obj_t o_in);
qstr vt_obj_get_type_qstr(vt_obj_t o_in);

// Looks at records only, so it is false for an interned string tested against vt_type_str and for
// a small integer tested against vt_type_int. An instance of a subclass does not match either. Use
// it where the record itself is about to be read.
inline bool vt_obj_is_exact_type(vt_obj_t o, const vt_obj_type_t *t) {
    return vt_obj_is_obj(o) && VT_OBJ_TO_PTR<vt_obj_base_t>(o)->type == t;
}
// Goes through vt_obj_get_type and so also covers values held in the word. True does not mean
// there is a record to dereference.
inline bool vt_obj_is_type(vt_obj_t o, const vt_obj_type_t *t) { return vt_obj_get_type(o) == t; }
bool vt_obj_is_subclass_fast(vt_obj_t object, vt_obj_t classinfo);  // without __class__ lookups

// Covers both forms of an integer, the small word and the record. True and False are immediates
// here and do not count, although Python makes bool a subclass of int.
inline bool vt_obj_is_int(vt_obj_t o) { return vt_obj_is_small_int(o) || vt_obj_is_exact_type(o, &vt_type_int); }
// A string may be an interned word or a record, so two equal strings can have different words.
// Compare them with vt_obj_str_equal.
inline bool vt_obj_is_str(vt_obj_t o) { return vt_obj_is_qstr(o) || vt_obj_is_exact_type(o, &vt_type_str); }
bool vt_obj_is_str_or_bytes(vt_obj_t o);
inline bool vt_obj_is_bool(vt_obj_t o) { return o == vt_const_false || o == vt_const_true; }
// Declared here and defined further down, because the body compares against vt_obj_tuple_getiter,
// which is not yet declared at this point.
inline bool vt_obj_is_tuple_compatible(vt_obj_t o);
bool vt_obj_is_dict_or_ordereddict(vt_obj_t o);
bool vt_obj_is_callable(vt_obj_t o_in);
inline bool vt_obj_is_fun(vt_obj_t o) {
    return vt_obj_is_obj(o) && (VT_OBJ_TO_PTR<vt_obj_base_t>(o)->type->flags & VT_TYPE_FLAG_BINDS_INSTANCE);
}

// ---- Allocation of records (py/obj.cpp) ----
void *vt_obj_malloc_helper(size_t num_bytes, const vt_obj_type_t *type);                 // may raise
void *vt_obj_malloc_with_finaliser_helper(size_t num_bytes, const vt_obj_type_t *type);  // may raise
#define vt_obj_malloc(struct_type, obj_type) \
    (static_cast<struct_type *>(vt_obj_malloc_helper(sizeof(struct_type), (obj_type))))
// Sizes the allocation as the fixed part plus var_num trailing elements. For a tuple of three
// words that is 8 + 12 = 20 bytes.
#define vt_obj_malloc_var(struct_type, var_field, var_type, var_num, obj_type) \
    (static_cast<struct_type *>(vt_obj_malloc_helper(sizeof(struct_type) + sizeof(var_type) * (var_num), (obj_type))))
#define vt_obj_malloc_with_finaliser(struct_type, obj_type) \
    (static_cast<struct_type *>(vt_obj_malloc_with_finaliser_helper(sizeof(struct_type), (obj_type))))

// ---- Constructors (each may raise MemoryError) ----
vt_obj_t vt_obj_new_type(qstr name, vt_obj_t bases_tuple, vt_obj_t locals_dict);
// Unlike VT_OBJ_NEW_SMALL_INT, this takes the full range of vt_int_t, so use it for a value that
// may not fit in 31 bits.
vt_obj_t vt_obj_new_int(vt_int_t value);
vt_obj_t vt_obj_new_int_from_uint(vt_uint_t value);
vt_obj_t vt_obj_new_int_from_str_len(const char **str, size_t len, bool neg, unsigned int base);
vt_obj_t vt_obj_new_int_from_ll(long long val);
vt_obj_t vt_obj_new_int_from_ull(unsigned long long val);
vt_obj_t vt_obj_new_int_from_float(vt_float_t val);
vt_obj_t vt_obj_new_str(const char *data, size_t len);  // the interned word if the text is interned
vt_obj_t vt_obj_new_str_via_qstr(const char *data, size_t len);
vt_obj_t vt_obj_new_str_from_vstr(vstr_t *vstr);       // takes the buffer
vt_obj_t vt_obj_new_str_from_cstr(const char *str);
vt_obj_t vt_obj_new_bytes(const byte *data, size_t len);
vt_obj_t vt_obj_new_bytes_from_vstr(vstr_t *vstr);
vt_obj_t vt_obj_new_bytearray(size_t n, const void *items);
vt_obj_t vt_obj_new_bytearray_by_ref(size_t n, void *items);
vt_obj_t vt_obj_new_complex(vt_float_t real, vt_float_t imag);
vt_obj_t vt_obj_new_exception(const vt_obj_type_t *exc_type);
vt_obj_t vt_obj_new_exception_args(const vt_obj_type_t *exc_type, size_t n_args, const vt_obj_t *args);
vt_obj_t vt_obj_new_exception_msg(const vt_obj_type_t *exc_type, const compressed_string_t *msg);
vt_obj_t vt_obj_new_exception_msg_varg(const vt_obj_type_t *exc_type, const compressed_string_t *fmt, ...);
vt_obj_t vt_obj_new_exception_msg_vlist(const vt_obj_type_t *exc_type, const compressed_string_t *fmt, va_list arg);
vt_obj_t vt_obj_new_range(vt_int_t start, vt_int_t stop, vt_int_t step);
vt_obj_t vt_obj_new_tuple(size_t n, const vt_obj_t *items);  // items may be null: zeroed
vt_obj_t vt_obj_new_list(size_t n, const vt_obj_t *items);   // items may be null: zeroed
vt_obj_t vt_obj_new_dict(size_t n_args);
vt_obj_t vt_obj_new_set(size_t n_args, const vt_obj_t *items);
vt_obj_t vt_obj_new_slice(vt_obj_t start, vt_obj_t stop, vt_obj_t step);
vt_obj_t vt_obj_new_bound_meth(vt_obj_t meth, vt_obj_t self);
vt_obj_t vt_obj_new_checked_fun(const vt_obj_type_t *type, vt_obj_t fun);
vt_obj_t vt_obj_new_getitem_iter(vt_obj_t *args, vt_obj_iter_buf_t *iter_buf);
vt_obj_t vt_obj_new_module(qstr module_name);
vt_obj_t vt_obj_new_memoryview(byte typecode, size_t nitems, void *items);

// ---- Part-wide conversions and protocol helpers (py/obj.cpp) ----
void vt_obj_print_helper(const vt_print_t *print, vt_obj_t o_in, vt_print_kind_t kind);  // may raise
void vt_obj_print(vt_obj_t o, vt_print_kind_t kind);                                     // may raise
void vt_obj_print_exception(const vt_print_t *print, vt_obj_t exc);
void vt_obj_print_exception_with_limit(const vt_print_t *print, vt_obj_t exc, vt_int_t limit);

bool vt_obj_is_true(vt_obj_t arg);  // may raise (through __bool__/__len__)
bool vt_obj_equal(vt_obj_t o1, vt_obj_t o2);
vt_obj_t vt_obj_equal_not_equal(vt_binary_op_t op, vt_obj_t o1, vt_obj_t o2);

vt_int_t vt_obj_get_int(vt_obj_t arg);            // raises TypeError
vt_int_t vt_obj_get_int_truncated(vt_obj_t arg);
// The bool result reports whether a number was obtained, so a caller can try another conversion
// without having to catch an exception.
bool vt_obj_get_int_maybe(vt_obj_t arg, vt_int_t *value);
vt_float_t vt_obj_get_float(vt_obj_t self_in);
bool vt_obj_get_float_maybe(vt_obj_t arg, vt_float_t *value);
void vt_obj_get_complex(vt_obj_t self_in, vt_float_t *real, vt_float_t *imag);
bool vt_obj_get_complex_maybe(vt_obj_t self_in, vt_float_t *real, vt_float_t *imag);
void vt_obj_get_array(vt_obj_t o, size_t *len, vt_obj_t **items);
void vt_obj_get_array_fixed_n(vt_obj_t o, size_t len, vt_obj_t **items);
size_t vt_get_index(const vt_obj_type_t *type, size_t len, vt_obj_t index, bool is_slice);
vt_obj_t vt_obj_id(vt_obj_t o_in);
vt_obj_t vt_obj_len(vt_obj_t o_in);
vt_obj_t vt_obj_len_maybe(vt_obj_t o_in);
vt_obj_t vt_obj_subscr(vt_obj_t base, vt_obj_t index, vt_obj_t val);
vt_obj_t vt_generic_unary_op(vt_unary_op_t op, vt_obj_t o_in);
vt_obj_t vt_obj_generic_subscript_getiter(vt_obj_t obj, vt_obj_iter_buf_t *iter_buf);
bool vt_get_buffer(vt_obj_t obj, vt_buffer_info_t *bufinfo, vt_uint_t flags);
void vt_get_buffer_raise(vt_obj_t obj, vt_buffer_info_t *bufinfo, vt_uint_t flags);
vt_obj_t vt_identity(vt_obj_t self);
VT_DECLARE_CONST_FUN_OBJ_1(vt_identity_obj);
// Generic __getitem__, __setitem__, __delitem__ (through subscr) and __contains__ (binary CONTAINS).
VT_DECLARE_CONST_FUN_OBJ_2(vt_op_getitem_obj);
VT_DECLARE_CONST_FUN_OBJ_3(vt_op_setitem_obj);
VT_DECLARE_CONST_FUN_OBJ_2(vt_op_delitem_obj);
VT_DECLARE_CONST_FUN_OBJ_2(vt_op_contains_obj);

const void *vt_proto_get(uint16_t name, vt_obj_t obj);
const void *vt_proto_get_or_throw(uint16_t name, vt_obj_t obj);

// C++ division cannot stand in for this: it rounds towards zero and makes -7 / 2 equal -3, while
// Python's floor division gives -4.
vt_int_t vt_small_int_floor_divide(vt_int_t num, vt_int_t denom);
// The same difference shows in the remainder: -7 % 2 is -1 in C++ but 1 in Python, where the
// result takes the sign of the divisor.
vt_int_t vt_small_int_modulo(vt_int_t dividend, vt_int_t divisor);
bool vt_small_int_mul_overflow(vt_int_t x, vt_int_t y);

// The tuple's getiter; tuple-compatible objects (named tuples) share it.
vt_obj_t vt_obj_tuple_getiter(vt_obj_t o_in, vt_obj_iter_buf_t *iter_buf);
// Recognises a type by its shared getiter function instead of by name. A type that uses that
// getiter is therefore taken for a tuple, and its record must begin with the layout of
// vt_obj_tuple_t.
inline bool vt_obj_is_tuple_compatible(vt_obj_t o) {
    const vt_obj_type_t *t = vt_obj_get_type(o);
    // The order matters. Without the slot test, an absent slot would be read from index -1. The
    // mask test then makes sure the slot holds a getiter, since under the other flag values the
    // union holds a different kind of pointer.
    return VT_OBJ_TYPE_HAS_SLOT(t, iter) && (t->flags & VT_TYPE_FLAG_ITER_MASK) == 0 &&
           VT_OBJ_TYPE_GET_SLOT(t, iter) == vt_obj_tuple_getiter;
}

// ---- Per-type helpers the core shares ----
// str / bytes (py/objstr.cpp)
const char *vt_obj_str_get_str(vt_obj_t self_in);            // raises unless str
const char *vt_obj_str_get_data(vt_obj_t self_in, size_t *len);
// A str or bytes path for C, which would end it at a NUL byte: raises ValueError
// "embedded null character" when it holds one (vt_path_check_no_nul for raw text).
const char *vt_obj_str_get_path(vt_obj_t path);
void vt_path_check_no_nul(const char *text, size_t len);
qstr vt_obj_str_get_qstr(vt_obj_t self_in);                  // interns if needed
bool vt_obj_str_equal(vt_obj_t s1, vt_obj_t s2);
vt_obj_t vt_obj_str_intern(vt_obj_t str);
vt_obj_t vt_obj_str_intern_checked(vt_obj_t obj);
void vt_str_print_quoted(const vt_print_t *print, const byte *str_data, size_t str_len, bool is_bytes);
void vt_str_print_json(const vt_print_t *print, const byte *str_data, size_t str_len);
vt_obj_t vt_obj_str_make_new(const vt_obj_type_t *type_in, size_t n_args, size_t n_kw, const vt_obj_t *args);
// tuple (py/objtuple.cpp)
void vt_obj_tuple_get(vt_obj_t self_in, size_t *len, vt_obj_t **items);
void vt_obj_tuple_del(vt_obj_t self_in);
vt_int_t vt_obj_tuple_hash(vt_obj_t self_in);
// list (py/objlist.cpp)
vt_obj_t vt_obj_list_append(vt_obj_t self_in, vt_obj_t arg);
vt_obj_t vt_obj_list_remove(vt_obj_t self_in, vt_obj_t value);
void vt_obj_list_get(vt_obj_t self_in, size_t *len, vt_obj_t **items);
void vt_obj_list_set_len(vt_obj_t self_in, size_t len);
void vt_obj_list_store(vt_obj_t self_in, vt_obj_t index, vt_obj_t value);
vt_obj_t vt_obj_list_sort(size_t n_args, const vt_obj_t *args, vt_map_t *kwargs);
// dict (py/objdict.cpp)
size_t vt_obj_dict_len(vt_obj_t self_in);
vt_obj_t vt_obj_dict_get(vt_obj_t self_in, vt_obj_t index);
vt_obj_t vt_obj_dict_store(vt_obj_t self_in, vt_obj_t key, vt_obj_t value);
vt_obj_t vt_obj_dict_delete(vt_obj_t self_in, vt_obj_t key);
vt_obj_t vt_obj_dict_copy(vt_obj_t self_in);
void vt_obj_dict_init(vt_obj_dict_t *dict, size_t n_args);
void vt_ensure_not_fixed(const vt_obj_dict_t *dict);
// Does not check the type, so the word must already be known to be a dictionary. The pointer leads
// into the record itself, and changes made through it bypass vt_ensure_not_fixed.
inline vt_map_t *vt_obj_dict_get_map(vt_obj_t dict) { return &VT_OBJ_TO_PTR<vt_obj_dict_t>(dict)->map; }
// set (py/objset.cpp)
void vt_obj_set_store(vt_obj_t self_in, vt_obj_t item);
// slice (py/objslice.cpp)
struct vt_bound_slice_t {
    // Plain machine integers, in contrast to vt_obj_slice_t, whose three fields are object words
    // and may be None.
    vt_int_t start;
    vt_int_t stop;
    vt_int_t step;
};
// The length is needed because omitted and negative bounds mean something only relative to it. In
// Python a slice with no start and a stop of -1 over length 5 resolves to start 0, stop 4, step 1.
void vt_obj_slice_indices(vt_obj_t self_in, vt_int_t length, vt_bound_slice_t *result);
bool vt_seq_get_fast_slice_indexes(vt_uint_t len, vt_obj_t slice, vt_bound_slice_t *indexes);
// float / complex (py/objfloat.cpp, py/objcomplex.cpp)
vt_obj_t vt_obj_float_binary_op(vt_binary_op_t op, vt_float_t lhs_val, vt_obj_t rhs);
// The left operand arrives already unpacked, while the right one is still an object word of
// unknown type.
vt_obj_t vt_obj_complex_binary_op(vt_binary_op_t op, vt_float_t lhs_real, vt_float_t lhs_imag, vt_obj_t rhs_in);
void vt_obj_complex_get(vt_obj_t self_in, vt_float_t *real, vt_float_t *imag);
// int (py/objint.cpp)
vt_obj_t vt_obj_int_binary_op(vt_binary_op_t op, vt_obj_t lhs_in, vt_obj_t rhs_in);
vt_obj_t vt_obj_int_unary_op(vt_unary_op_t op, vt_obj_t o_in);
vt_int_t vt_obj_int_get_truncated(vt_obj_t self_in);
vt_int_t vt_obj_int_get_checked(vt_obj_t self_in);   // raises OverflowError
bool vt_obj_int_get_checked_maybe(vt_obj_t self_in, vt_int_t *value);
vt_float_t vt_obj_int_as_float_impl(vt_obj_t self_in);  // raises OverflowError beyond the float range
bool vt_obj_int_as_float_maybe(vt_obj_t self_in, vt_float_t *value);  // false (value +-inf) beyond it
int vt_obj_int_sign(vt_obj_t self_in);
vt_obj_t vt_obj_int_pow3(vt_obj_t base, vt_obj_t exponent, vt_obj_t modulus);
// exceptions (py/objexcept.cpp)
bool vt_obj_is_exception_type(vt_obj_t self_in);
bool vt_obj_is_exception_instance(vt_obj_t self_in);
bool vt_obj_is_native_exception_instance(vt_obj_t self_in);
bool vt_obj_exception_match(vt_obj_t exc, vt_obj_t exc_type);
// Raises exc again when it is a MemoryError: for handlers that otherwise swallow errors.
void vt_obj_exception_reraise_memory_error(vt_obj_t exc);
vt_obj_exception_t *vt_obj_exception_get_native(vt_obj_t self_in);
vt_obj_t vt_obj_exception_get_value(vt_obj_t self_in);
void vt_obj_exception_clear_traceback(vt_obj_t self_in);
// The three details after the exception match the three words of a traceback entry: file, line and
// block.
void vt_obj_exception_add_traceback(vt_obj_t self_in, qstr file, size_t line, qstr block);
void vt_obj_exception_get_traceback(vt_obj_t self_in, size_t *n, size_t **values);
void vt_obj_exception_initialize0(vt_obj_exception_t *o_exc, const vt_obj_type_t *type);
vt_obj_t vt_obj_exception_make_new(const vt_obj_type_t *type_in, size_t n_args, size_t n_kw, const vt_obj_t *args);
// module (py/objmodule.cpp)
inline vt_obj_dict_t *vt_obj_module_get_globals(vt_obj_t module) { return VT_OBJ_TO_PTR<vt_obj_module_t>(module)->globals; }

// ---- Argument descriptors and validation (py/argcheck.cpp) ----

enum : uint16_t {
    // The kinds are numbers and not bits: OBJ is 3, which equals BOOL | INT. Mask with
    // VT_ARG_KIND_MASK and compare for equality.
    VT_ARG_BOOL = 0x001,
    VT_ARG_INT = 0x002,
    VT_ARG_OBJ = 0x003,
    VT_ARG_KIND_MASK = 0x0ff,
    // These bits lie above the kind, so they combine with it: a required integer is 0x102.
    VT_ARG_REQUIRED = 0x100,
    VT_ARG_KW_ONLY = 0x200,
};

union vt_arg_val_t {
    // The union does not record which member is set. The kind in the matching vt_arg_t decides
    // that, so read a parsed value through the member of its declared kind.
    bool u_bool;
    vt_int_t u_int;
    vt_obj_t u_obj;
    // Occupies the same four bytes as u_obj. It exists so that a default can be an object's
    // address in a constant table, which an integer word cannot be initialised from.
    vt_rom_obj_t u_rom_obj;
};

// Defaults are written {.u_int = 5}, {.u_bool = true} or {.u_rom_obj = VT_ROM_NONE}.
struct vt_arg_t {
    // Sixteen bits wide, so an argument's name must be an interned string numbered at most 65535.
    uint16_t qst;
    uint16_t flags;
    vt_arg_val_t defval;
};

// sig is a word laid out by VT_OBJ_FUN_MAKE_SIG, so one call can check both limits and whether
// keywords are accepted.
void vt_arg_check_num_sig(size_t n_args, size_t n_kw, uint32_t sig);
// No length is passed for out_vals, so the caller has to provide one element for each of the
// n_allowed descriptors.
void vt_arg_parse_all(size_t n_pos, const vt_obj_t *pos, vt_map_t *kws, size_t n_allowed, const vt_arg_t *allowed,
                      vt_arg_val_t *out_vals);
// Takes the argument layout that make_new and call functions receive, with one array and two
// counts, so no vt_map_t has to be built first.
void vt_arg_parse_all_kw_array(size_t n_pos, size_t n_kw, const vt_obj_t *args, size_t n_allowed,
                               const vt_arg_t *allowed, vt_arg_val_t *out_vals);
// Marked as not returning, so the compiler treats anything after a call as unreachable and a
// caller needs no return value there.
VT_NORETURN void vt_arg_error_unimpl_kw();
VT_NORETURN void vt_arg_error_invalid(qstr arg_name);
vt_int_t vt_arg_validate_int_min(vt_int_t i, vt_int_t min, qstr arg_name);
vt_int_t vt_arg_validate_int_range(vt_int_t i, vt_int_t min, vt_int_t max, qstr arg_name);
vt_float_t vt_arg_validate_float_range(vt_float_t f, vt_int_t min, vt_int_t max, qstr arg_name);
vt_float_t vt_arg_validate_type_float(vt_obj_t obj, qstr arg_name);
vt_float_t vt_arg_validate_obj_float_non_negative(vt_obj_t float_in, vt_float_t default_for_null, qstr arg_name);
size_t vt_arg_validate_length(size_t length, size_t required_length, qstr arg_name);
size_t vt_arg_validate_length_min(size_t length, size_t min, qstr arg_name);
size_t vt_arg_validate_length_max(size_t length, size_t max, qstr arg_name);
size_t vt_arg_validate_length_range(size_t length, size_t min, size_t max, qstr arg_name);
vt_int_t vt_arg_validate_index_range(vt_int_t index, vt_int_t min, vt_int_t max, qstr arg_name);
vt_obj_t vt_arg_validate_type(vt_obj_t obj, const vt_obj_type_t *type, qstr arg_name);
vt_obj_t vt_arg_validate_type_or_none(vt_obj_t obj, const vt_obj_type_t *type, qstr arg_name);
vt_int_t vt_arg_validate_type_int(vt_obj_t obj, qstr arg_name);
