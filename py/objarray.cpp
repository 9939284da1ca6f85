// bytearray, array.array and memoryview.
//
// Storage is byte data on the heap (not scanned). Growing never frees the old
// block: a memoryview may still point into it, and the collector reclaims it once
// nothing does. A memoryview keeps the start of the viewed memory plus an item
// offset, so the collector always sees a pointer to the block's start.
#include "py/objarray.h"

#include <cmath>

#include "py/gc.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/sequence.h"

// ---- Items of a type code ----

size_t vt_binary_get_size(char typecode) {
    // Zero marks an unknown code. Other methods multiply and divide by this size, so array_new and
    // vt_obj_new_memoryview refuse such a code before storing it in a record. 'l' and 'L' take
    // four bytes here, whatever the platform's long is.
    switch (typecode) {
        case 'b':
        case 'B':
            return 1;
        case 'h':
        case 'H':
            return 2;
        case 'i':
        case 'I':
        case 'l':
        case 'L':
        case 'f':
            return 4;
        case 'q':
        case 'Q':
        case 'd':
            return 8;
        default:
            return 0;
    }
}

// The index is not checked against a length, as the length is not known here; callers must bound
// it first. An unknown code gives None instead of raising.
vt_obj_t vt_binary_get_val_array(char typecode, const void *items, size_t index) {
    switch (typecode) {
        case 'b':
            // Values of 8 and 16 bits fit a small int on 32-bit and 64-bit words alike. The 32-bit
            // codes below may not, so they go through constructors that can build a larger int
            // object.
            return VT_OBJ_NEW_SMALL_INT(static_cast<const int8_t *>(items)[index]);
        case 'B':
            return VT_OBJ_NEW_SMALL_INT(static_cast<const uint8_t *>(items)[index]);
        case 'h':
            return VT_OBJ_NEW_SMALL_INT(static_cast<const int16_t *>(items)[index]);
        case 'H':
            return VT_OBJ_NEW_SMALL_INT(static_cast<const uint16_t *>(items)[index]);
        case 'i':
        case 'l':
            return vt_obj_new_int(static_cast<const int32_t *>(items)[index]);
        case 'I':
        case 'L':
            return vt_obj_new_int_from_uint(static_cast<const uint32_t *>(items)[index]);
        case 'q': {
            // Copying through a local makes no demand on the alignment of the memory, unlike the
            // typed reads above.
            int64_t v;
            memcpy(&v, static_cast<const byte *>(items) + 8 * index, 8);
            return vt_obj_new_int_from_ll(v);
        }
        case 'Q': {
            uint64_t v;
            memcpy(&v, static_cast<const byte *>(items) + 8 * index, 8);
            return vt_obj_new_int_from_ull(v);
        }
        case 'f':
            return vt_obj_new_float(static_cast<const float *>(items)[index]);
        case 'd': {
            double v;
            memcpy(&v, static_cast<const byte *>(items) + 8 * index, 8);
            // If vt_float_t is single precision, the stored double loses digits here; the memory
            // itself keeps all of them.
            return vt_obj_new_float(static_cast<vt_float_t>(v));
        }
        default:
            return vt_const_none;
    }
}

// Writes one item without checking the index or, for the codes up to four bytes, the range of the
// value. Callers that want a range error, as for bytearray, must test before calling.
void vt_binary_set_val_array(char typecode, void *items, size_t index, vt_obj_t val) {
    byte *p = static_cast<byte *>(items);
    switch (typecode) {
        case 'f': {
            float f = vt_obj_get_float(val);
            memcpy(p + 4 * index, &f, 4);
            return;
        }
        case 'd': {
            double d = vt_obj_get_float(val);
            memcpy(p + 8 * index, &d, 8);
            return;
        }
        case 'q':
        case 'Q':
            // An exact int is written straight to its eight bytes, with the sign rule taken from
            // the code. A 'Q' value such as 2**63, which does not fit int64_t, therefore avoids
            // the narrower path below.
            if (vt_obj_is_exact_type(val, &vt_type_int)) {
                vt_obj_int_to_bytes_impl(val, false, typecode == 'q', 8, p + 8 * index);
            } else {
                // Widening to int64_t first gives all eight bytes a defined, sign-extended value
                // even where vt_int_t has 32 bits.
                int64_t v = vt_obj_get_int(val);
                memcpy(p + 8 * index, &v, 8);
            }
            return;
        default:
            break;
    }
    // High bits are dropped, not reported: 300 stored as 'B' becomes 44, and -1 stored as 'H'
    // becomes 65535.
    vt_uint_t v = static_cast<vt_uint_t>(vt_obj_get_int_truncated(val));
    switch (vt_binary_get_size(typecode)) {
        case 1:
            p[index] = static_cast<byte>(v);
            break;
        case 2: {
            uint16_t h = static_cast<uint16_t>(v);
            memcpy(p + 2 * index, &h, 2);
            break;
        }
        default:
            memcpy(p + 4 * index, &v, 4);
            break;
    }
}

// ---- Records ----

static bool array_is_bytearray(const vt_obj_array_t *o) { return o->base.type == &vt_type_bytearray; }
static bool array_is_view(const vt_obj_array_t *o) { return o->base.type == &vt_type_memoryview; }

// The offset counts items, not bytes: offset 3 with code 'h' starts 6 bytes into the block.
// Records other than views have offset 0, which is why some methods below use items directly for
// them.
static byte *array_data(const vt_obj_array_t *o) {
    return static_cast<byte *>(o->items) + o->offset * vt_binary_get_size(o->typecode);
}

// Common constructor for records that own their memory. The n items are counted in len but not
// cleared, so each caller must fill them before the object is handed to a program.
static vt_obj_array_t *array_new(const vt_obj_type_t *type, char typecode, size_t n) {
    size_t sz = vt_binary_get_size(typecode);
    if (sz == 0) {
        vt_raise_ValueError(VT_ERROR_TEXT("bad typecode"));
    }
    vt_obj_array_t *o = vt_obj_malloc(vt_obj_array_t, type);
    o->typecode = static_cast<uint8_t>(typecode);
    o->flags = 0;
    o->free = 0;
    o->len = n;
    o->offset = 0;
    o->obj = VT_OBJ_NULL;
    // Cleared before the next allocation, so that the record holds no stray pointer while memory
    // is being requested.
    o->items = nullptr;
    // Never a null buffer, so that empty values still have memory to point at.
    size_t alloc = n == 0 ? 1 : n;
    o->items = m_malloc_without_collect(vt_seq_multiply_len(sz, alloc));
    // With n = 0 one item is allocated and free becomes 1, so the first append needs no growth.
    // With any other n, free starts at 0.
    o->free = alloc - n;
    return o;
}

vt_obj_t vt_obj_new_array(char typecode, size_t n) {
    return VT_OBJ_FROM_PTR(array_new(&vt_type_array, typecode, n));
}

// With a null source the n bytes are left unset, and the caller has to write them.
vt_obj_t vt_obj_new_bytearray(size_t n, const void *items) {
    vt_obj_array_t *o = array_new(&vt_type_bytearray, 'B', n);
    if (items != nullptr && n > 0) {
        memcpy(o->items, items, n);
    }
    return VT_OBJ_FROM_PTR(o);
}

// Wraps the caller's memory without a copy, so storing an item changes that memory and it must
// outlive the object. Since free is 0, the first growth goes through array_reserve, which copies
// the data to a new block and clears the REF flag; from then on the two are separate.
vt_obj_t vt_obj_new_bytearray_by_ref(size_t n, void *items) {
    vt_obj_array_t *o = vt_obj_malloc(vt_obj_array_t, &vt_type_bytearray);
    o->typecode = 'B';
    o->flags = VT_ARRAY_FLAG_REF;
    o->free = 0;
    o->len = n;
    o->items = items;
    o->offset = 0;
    o->obj = VT_OBJ_NULL;
    return VT_OBJ_FROM_PTR(o);
}

// The result has no owner recorded in obj. memoryview_make_new and the slice code fill that in
// afterwards; other callers must themselves see that the memory stays valid.
vt_obj_t vt_obj_new_memoryview(byte typecode, size_t nitems, void *items) {
    if (vt_binary_get_size(typecode) == 0) {
        vt_raise_ValueError(VT_ERROR_TEXT("bad typecode"));
    }
    vt_obj_array_t *o = vt_obj_malloc(vt_obj_array_t, &vt_type_memoryview);
    o->typecode = typecode;
    o->flags = VT_ARRAY_FLAG_REF;
    o->free = 0;
    o->len = nitems;
    o->items = items;
    o->offset = 0;
    o->obj = VT_OBJ_NULL;
    return VT_OBJ_FROM_PTR(o);
}

// Room for `more` further items; views cannot grow.
static void array_reserve(vt_obj_array_t *o, size_t more) {
    if (array_is_view(o)) {
        vt_raise_TypeError(VT_ERROR_TEXT("memoryview: length is fixed"));
    }
    // Enough spare room means that the block neither moves nor changes size, and borrowed memory
    // stays borrowed.
    if (o->free >= more) {
        return;
    }
    size_t sz = vt_binary_get_size(o->typecode);
    // About a quarter extra plus four keeps repeated appends from reallocating each time. With len
    // 10 and one more item: 11 + 11 / 4 + 4 = 17 items allocated, so free becomes 7 and drops to 6
    // after the append.
    size_t new_alloc = o->len + more + (o->len + more) / 4 + 4;
    size_t new_bytes = vt_seq_multiply_len(sz, new_alloc);
    void *grown = nullptr;
    // Borrowed memory must not reach the allocator's realloc. For owned memory, growth in place
    // keeps the address, so existing views go on sharing data with the array.
    if (!(o->flags & VT_ARRAY_FLAG_REF) && o->items != nullptr) {
        grown = m_realloc_maybe(o->items, new_bytes, false);  // in place only
    }
    if (grown == nullptr) {
        grown = m_malloc_without_collect(new_bytes);  // may collect: o is reachable from the caller
        if (o->len > 0) {  // items may be null only when empty, which the analyser does not know
            memcpy(grown, o->items, o->len * sz);  // NOLINT(clang-analyzer-core.NonNullParamChecker)
        }
        // From here the array and any view made earlier have separate memory: the view still reads
        // the old block, and later stores to the array do not show in it.
        o->items = grown;
        o->flags &= static_cast<uint8_t>(~VT_ARRAY_FLAG_REF);
    }
    o->free = new_alloc - o->len;
}

// Also serves as the item-by-item path of vt_obj_array_extend and collects the items of stepped
// slices.
vt_obj_t vt_obj_array_append(vt_obj_t self_in, vt_obj_t arg) {
    vt_obj_array_t *self = VT_OBJ_TO_PTR<vt_obj_array_t>(self_in);
    if (array_is_bytearray(self)) {
        // The range is tested before room is made, so a refused value leaves the bytearray
        // untouched.
        vt_int_t v = vt_obj_get_int(arg);
        if (v < 0 || v > 255) {
            vt_raise_ValueError(VT_ERROR_TEXT("byte must be in range(0, 256)"));
        }
    }
    array_reserve(self, 1);
    // Conversion can raise, for instance on a value that is not a number. Because len and free
    // change only after it, a failure leaves the contents as they were, perhaps with more spare
    // room.
    vt_binary_set_val_array(self->typecode, self->items, self->len, arg);
    ++self->len;
    --self->free;
    return vt_const_none;
}
static VT_DEFINE_CONST_FUN_OBJ_2(array_append_obj, vt_obj_array_append);

vt_obj_t vt_obj_array_extend(vt_obj_t self_in, vt_obj_t arg) {
    vt_obj_array_t *self = VT_OBJ_TO_PTR<vt_obj_array_t>(self_in);
    size_t sz = vt_binary_get_size(self->typecode);
    vt_buffer_info_t info;
    // A bytearray takes the raw bytes of any buffer, so extending it with array('h', [1, 2]) adds
    // four bytes. Other arrays copy memory only when the codes match; otherwise the items are
    // converted one at a time below. Extending an array with itself takes this fast path, which
    // fixes the count before anything is added.
    if (!vt_obj_is_str(arg) && vt_get_buffer(arg, &info, VT_BUFFER_READ) &&
        (info.typecode == self->typecode || array_is_bytearray(self))) {
        size_t n = info.len / sz;
        // The source may be self: reserve first, then re-read its data.
        array_reserve(self, n);
        vt_get_buffer(arg, &info, VT_BUFFER_READ);
        memmove(static_cast<byte *>(self->items) + self->len * sz, info.buf, n * sz);
        self->len += n;
        self->free -= n;
        return vt_const_none;
    }
    vt_obj_iter_buf_t iter_buf;
    vt_obj_t iter = vt_getiter(arg, &iter_buf);
    vt_obj_t item;
    // Items already appended stay in place if a later one raises.
    while ((item = vt_iternext(iter)) != VT_OBJ_NULL) {
        vt_obj_array_append(self_in, item);
    }
    return vt_const_none;
}
static VT_DEFINE_CONST_FUN_OBJ_2(array_extend_obj, vt_obj_array_extend);

// ---- Construction ----

static vt_obj_t array_from_initializer(const vt_obj_type_t *type, char typecode, vt_obj_t init) {
    // Only array.array reads bytes as raw memory. A bytearray built from bytes goes through
    // vt_obj_array_extend, which copies them all the same.
    if (type == &vt_type_array && (vt_obj_is_exact_type(init, &vt_type_bytes) ||
                                   vt_obj_is_exact_type(init, &vt_type_bytearray))) {
        // Bytes give the items' raw memory.
        vt_buffer_info_t info;
        vt_get_buffer_raise(init, &info, VT_BUFFER_READ);
        size_t sz = vt_binary_get_size(typecode);
        // Six bytes give three 'h' items; five bytes would leave half an item and are refused.
        if (info.len % sz != 0) {
            vt_raise_ValueError(VT_ERROR_TEXT("bytes length not a multiple of item size"));
        }
        vt_obj_array_t *o = array_new(type, typecode, info.len / sz);
        // Fetched again because the allocation in between may have run the collector.
        vt_get_buffer_raise(init, &info, VT_BUFFER_READ);
        memcpy(o->items, info.buf, info.len);
        return VT_OBJ_FROM_PTR(o);
    }
    // Starting empty and extending lets one path handle buffers and iterables, and growth takes
    // place as items arrive.
    vt_obj_t self = VT_OBJ_FROM_PTR(array_new(type, typecode, 0));
    vt_obj_array_extend(self, init);
    return self;
}

static vt_obj_t bytearray_make_new(const vt_obj_type_t *type, size_t n_args, size_t n_kw, const vt_obj_t *args) {
    vt_arg_check_num_sig(n_args, n_kw, VT_OBJ_FUN_MAKE_SIG(0, 3, false));
    if (n_args == 0) {
        return vt_obj_new_bytearray(0, nullptr);
    }
    vt_obj_t init = args[0];
    // An int is a count of zero bytes, not a value: bytearray(3) has length 3. It must be tested
    // before the general initializer, which would try to iterate over it.
    if (vt_obj_is_small_int(init)) {
        vt_int_t n = VT_OBJ_SMALL_INT_VALUE(init);
        if (n < 0) {
            vt_raise_ValueError(VT_ERROR_TEXT("negative count"));
        }
        vt_obj_array_t *o = array_new(type, 'B', n);
        // array_new leaves the bytes unset, so the zeros have to be written here.
        memset(o->items, 0, n);
        return VT_OBJ_FROM_PTR(o);
    }
    // An encoding must be given, but its value is not read: the bytes stored in the str are copied
    // as they are.
    if (vt_obj_is_str(init)) {
        if (n_args < 2) {
            vt_raise_TypeError(VT_ERROR_TEXT("string argument without an encoding"));
        }
        size_t len;
        const char *data = vt_obj_str_get_data(init, &len);
        return vt_obj_new_bytearray(len, data);
    }
    return array_from_initializer(type, 'B', init);
}

static char array_typecode_arg(vt_obj_t o) {
    size_t len;
    const char *s = vt_obj_is_str(o) ? vt_obj_str_get_data(o, &len) : nullptr;
    // The order of the tests matters: a null pointer and a length other than 1 are ruled out
    // before s[0] is read.
    if (s == nullptr || len != 1 || vt_binary_get_size(s[0]) == 0) {
        vt_raise_ValueError(VT_ERROR_TEXT("bad typecode"));
    }
    return s[0];
}

static vt_obj_t array_make_new(const vt_obj_type_t *type, size_t n_args, size_t n_kw, const vt_obj_t *args) {
    vt_arg_check_num_sig(n_args, n_kw, VT_OBJ_FUN_MAKE_SIG(1, 2, false));
    char typecode = array_typecode_arg(args[0]);
    if (n_args == 1) {
        return VT_OBJ_FROM_PTR(array_new(type, typecode, 0));
    }
    // Stopped here because vt_obj_array_extend would otherwise iterate over the str and try to
    // convert each character to a number.
    if (vt_obj_is_str(args[1])) {
        vt_raise_TypeError(VT_ERROR_TEXT("can't use a str to initialize an array"));
    }
    return array_from_initializer(type, typecode, args[1]);
}

static vt_obj_t memoryview_make_new(const vt_obj_type_t *type, size_t n_args, size_t n_kw, const vt_obj_t *args) {
    vt_arg_check_num_sig(n_args, n_kw, VT_OBJ_FUN_MAKE_SIG(1, 1, false));
    vt_buffer_info_t info;
    uint8_t flags = VT_ARRAY_FLAG_REF;
    // Write access is asked for first. If it is refused, read access is tried and the view is
    // marked read-only; an object with no buffer at all raises on the second request.
    if (!vt_get_buffer(args[0], &info, VT_BUFFER_RW)) {
        vt_get_buffer_raise(args[0], &info, VT_BUFFER_READ);
        flags |= VT_ARRAY_FLAG_RO;
    }
    // A source whose code has no known size is viewed as plain bytes, which also keeps the
    // division below away from zero. A 12-byte buffer with code 'i' gives three items.
    char typecode = vt_binary_get_size(info.typecode) != 0 ? static_cast<char>(info.typecode) : 'B';
    vt_obj_t view = vt_obj_new_memoryview(typecode, info.len / vt_binary_get_size(typecode), info.buf);
    vt_obj_array_t *o = VT_OBJ_TO_PTR<vt_obj_array_t>(view);
    o->flags = flags;
    // Holding the source object keeps it reachable for as long as the view exists.
    o->obj = args[0];
    // A view of a view shares the original memory and keeps its start visible.
    if (vt_obj_is_exact_type(args[0], &vt_type_memoryview)) {
        const vt_obj_array_t *src = VT_OBJ_TO_PTR<vt_obj_array_t>(args[0]);
        o->items = src->items;
        o->offset = src->offset;
        // Points at the original owner, so the view in between can be collected. The code is the
        // same in both views, so the offset copied above counts the same units.
        o->obj = src->obj;
        o->flags |= src->flags & VT_ARRAY_FLAG_RO;
    }
    return view;
}

// ---- Printing ----

static void array_print(const vt_print_t *print, vt_obj_t o_in, vt_print_kind_t kind) {
    const vt_obj_array_t *o = VT_OBJ_TO_PTR<vt_obj_array_t>(o_in);
    if (array_is_bytearray(o)) {
        vt_print_str(print, "bytearray(b");
        vt_str_print_quoted(print, static_cast<const byte *>(o->items), o->len, true);
        vt_print_str(print, ")");
        return;
    }
    if (array_is_view(o)) {
        vt_printf(print, "<memoryview>");
        return;
    }
    vt_printf(print, "array('%c'", o->typecode);
    if (o->len > 0) {
        vt_print_str(print, ", [");
        for (size_t i = 0; i < o->len; ++i) {
            if (i > 0) {
                vt_print_str(print, ", ");
            }
            vt_obj_print_helper(print, vt_binary_get_val_array(o->typecode, o->items, i), PRINT_REPR);
        }
        vt_print_str(print, "]");
    }
    vt_print_str(print, ")");
}

// ---- Operators ----

static vt_obj_t array_unary_op(vt_unary_op_t op, vt_obj_t o_in) {
    const vt_obj_array_t *o = VT_OBJ_TO_PTR<vt_obj_array_t>(o_in);
    switch (op) {
        case VT_UNARY_OP_BOOL:
            return vt_obj_new_bool(o->len != 0);
        case VT_UNARY_OP_LEN:
            return VT_OBJ_NEW_SMALL_INT(o->len);
        default:
            return VT_OBJ_NULL;
    }
}

// Returning VT_OBJ_NULL means that the operation is not supported for these operands, as distinct
// from a false result.
static vt_obj_t array_binary_op(vt_binary_op_t op, vt_obj_t lhs_in, vt_obj_t rhs_in) {
    vt_obj_array_t *lhs = VT_OBJ_TO_PTR<vt_obj_array_t>(lhs_in);
    size_t sz = vt_binary_get_size(lhs->typecode);
    switch (op) {
        case VT_BINARY_OP_ADD: {
            if (array_is_view(lhs)) {
                return VT_OBJ_NULL;
            }
            vt_buffer_info_t info;
            // A bytearray accepts any buffer as raw bytes, while an array needs the same code on
            // both sides. The result takes the type and code of the left operand.
            if (vt_obj_is_str(rhs_in) || !vt_get_buffer(rhs_in, &info, VT_BUFFER_READ) ||
                (!array_is_bytearray(lhs) && info.typecode != lhs->typecode)) {
                return VT_OBJ_NULL;
            }
            size_t n = info.len / sz;
            vt_obj_array_t *res = array_new(lhs->base.type, lhs->typecode, lhs->len + n);
            vt_get_buffer(rhs_in, &info, VT_BUFFER_READ);  // reread after the allocation
            memcpy(res->items, array_data(lhs), lhs->len * sz);
            memcpy(static_cast<byte *>(res->items) + lhs->len * sz, info.buf, n * sz);
            return VT_OBJ_FROM_PTR(res);
        }
        case VT_BINARY_OP_INPLACE_ADD:
            if (array_is_view(lhs)) {
                return VT_OBJ_NULL;
            }
            // Changes the object itself and returns it, so other names for it see the new items
            // too.
            vt_obj_array_extend(lhs_in, rhs_in);
            return lhs_in;
        case VT_BINARY_OP_MULTIPLY:
        case VT_BINARY_OP_REVERSE_MULTIPLY: {
            if (array_is_view(lhs) || !vt_obj_is_int(rhs_in)) {
                return VT_OBJ_NULL;
            }
            vt_int_t times = vt_obj_get_int(rhs_in);
            if (times < 0) {
                times = 0;
            }
            // Called for its check, not its result. The plain product in the next line could wrap
            // round before array_new sees it: with a 32-bit size_t, 65536 items times 65536 would
            // come out as 0.
            vt_seq_multiply_len(lhs->len * sz, static_cast<size_t>(times));  // raises when too large
            vt_obj_array_t *res = array_new(lhs->base.type, lhs->typecode, lhs->len * static_cast<size_t>(times));
            vt_seq_multiply(array_data(lhs), sz, lhs->len, static_cast<size_t>(times), res->items);
            return VT_OBJ_FROM_PTR(res);
        }
        case VT_BINARY_OP_CONTAINS: {
            if (array_is_bytearray(lhs)) {
                vt_buffer_info_t info;
                if (vt_obj_is_int(rhs_in)) {
                    vt_int_t v = vt_obj_get_int(rhs_in);
                    // The range test is needed because memchr reduces its argument to a byte:
                    // without it, 321 would match a stored 65.
                    return vt_obj_new_bool(v >= 0 && v < 256 && memchr(lhs->items, v, lhs->len) != nullptr);
                }
                // A buffer is searched for as a run of consecutive bytes, not as a single item.
                if (vt_get_buffer(rhs_in, &info, VT_BUFFER_READ)) {
                    return vt_obj_new_bool(find_subbytes(static_cast<const byte *>(lhs->items), lhs->len,
                                                         static_cast<const byte *>(info.buf), info.len, 1) != nullptr);
                }
                return VT_OBJ_NULL;
            }
            // Items are compared as numbers, so each one is built as an object before the test.
            for (size_t i = 0; i < lhs->len; ++i) {
                if (vt_obj_equal(vt_binary_get_val_array(lhs->typecode, array_data(lhs), i), rhs_in)) {
                    return vt_const_true;
                }
            }
            return vt_const_false;
        }
        case VT_BINARY_OP_EQUAL:
        case VT_BINARY_OP_LESS:
        case VT_BINARY_OP_LESS_EQUAL:
        case VT_BINARY_OP_MORE:
        case VT_BINARY_OP_MORE_EQUAL: {
            vt_buffer_info_t info;
            if (vt_obj_is_str(rhs_in) || !vt_get_buffer(rhs_in, &info, VT_BUFFER_READ)) {
                return op == VT_BINARY_OP_EQUAL ? vt_const_false : VT_OBJ_NULL;
            }
            // Raw bytes can be compared, and ordered, only when both sides are unsigned. With 'b'
            // the same byte 0xFF would be -1 on one side and 255 on the other, so those codes go
            // to the comparison by value.
            if (sz == 1 && vt_binary_get_size(info.typecode) == 1 && lhs->typecode != 'b' && info.typecode != 'b') {
                return vt_obj_new_bool(vt_seq_cmp_bytes(op, array_data(lhs), lhs->len * sz,
                                                        static_cast<const byte *>(info.buf), info.len));
            }
            if (op != VT_BINARY_OP_EQUAL) {
                return VT_OBJ_NULL;
            }
            // Item by item, as numbers.
            size_t rsz = vt_binary_get_size(info.typecode);
            // Lengths are compared in items, so 'h' and 'i' arrays holding [1, 2] can be equal
            // although they fill 4 and 8 bytes. Testing rsz first prevents a division by zero.
            if (rsz == 0 || info.len / rsz != lhs->len) {
                return vt_const_false;
            }
            for (size_t i = 0; i < lhs->len; ++i) {
                if (!vt_obj_equal(vt_binary_get_val_array(lhs->typecode, array_data(lhs), i),
                                  vt_binary_get_val_array(static_cast<char>(info.typecode), info.buf, i))) {
                    return vt_const_false;
                }
            }
            return vt_const_true;
        }
        default:
            return VT_OBJ_NULL;
    }
}

// ---- Subscription ----

static void array_check_writable(const vt_obj_array_t *o) {
    // Called before stores to items and slices. The RO flag is set when a view is made over a
    // read-only buffer and is passed on to views and slices made from it.
    if (o->flags & VT_ARRAY_FLAG_RO) {
        vt_raise_TypeError(VT_ERROR_TEXT("memoryview: underlying buffer is not writable"));
    }
}

static vt_obj_t array_subscr_slice(vt_obj_t self_in, vt_obj_t index, vt_obj_t value) {
    vt_obj_array_t *o = VT_OBJ_TO_PTR<vt_obj_array_t>(self_in);
    size_t sz = vt_binary_get_size(o->typecode);
    vt_bound_slice_t slice;
    bool simple = vt_seq_get_fast_slice_indexes(o->len, index, &slice);
    // The value selects the action: the sentinel reads, VT_OBJ_NULL deletes and anything else is
    // stored.
    if (value == VT_OBJ_SENTINEL) {
        if (!simple) {
            if (array_is_view(o)) {
                vt_raise_NotImplementedError(VT_ERROR_TEXT("only slices with step=1 (aka None) are supported"));
            }
            // Any step: collect the chosen items.
            vt_obj_t res = VT_OBJ_FROM_PTR(array_new(o->base.type, o->typecode, 0));
            // A huge positive step would overflow past the stop: clamp to it.
            for (vt_int_t i = slice.start; slice.step > 0 ? i < slice.stop : i >= slice.stop;
                 i = slice.step > 0 && slice.stop - i <= slice.step ? slice.stop : i + slice.step) {
                // With start 0, stop 5 and step 3 this takes items 0 and 3; then 5 - 3 <= 3 sets i
                // to 5 and ends the loop. For a negative step the stop is inclusive: start 4, stop
                // 0 and step -2 take 4, 2 and 0.
                vt_obj_array_append(res, vt_binary_get_val_array(o->typecode, array_data(o), i));
            }
            return res;
        }
        size_t n = slice.stop - slice.start;
        if (array_is_view(o)) {
            // A view of the same memory.
            vt_obj_array_t *v = VT_OBJ_TO_PTR<vt_obj_array_t>(vt_obj_new_memoryview(o->typecode, n, o->items));
            // Offsets add up while items stays at the start of the block: slicing [1:4] from a
            // view with offset 2 gives offset 3 and length 3.
            v->offset = o->offset + slice.start;
            v->flags = o->flags;
            v->obj = o->obj;
            return VT_OBJ_FROM_PTR(v);
        }
        vt_obj_array_t *res = array_new(o->base.type, o->typecode, n);
        memcpy(res->items, array_data(o) + slice.start * sz, n * sz);
        return VT_OBJ_FROM_PTR(res);
    }
    if (!simple) {
        vt_raise_NotImplementedError(VT_ERROR_TEXT("only slices with step=1 (aka None) are supported"));
    }
    array_check_writable(o);
    size_t old_n = slice.stop - slice.start;
    // Stays 0 for a deletion, which then runs as a replacement by nothing.
    size_t new_n = 0;
    vt_buffer_info_t info;
    info.buf = nullptr;
    vt_obj_t src = VT_OBJ_NULL;
    if (value != VT_OBJ_NULL) {
        if (vt_obj_is_str(value) || !vt_get_buffer(value, &info, VT_BUFFER_READ)) {
            // Any iterable of numbers: gather it into an array of the same code first.
            src = array_from_initializer(&vt_type_array, static_cast<char>(o->typecode), value);
            vt_get_buffer(src, &info, VT_BUFFER_READ);
        } else if (vt_binary_get_size(info.typecode) != sz) {
            // Only the item sizes have to agree, since the bytes are copied unconverted: an 'h'
            // array accepts an 'H' buffer, but not one of single bytes.
            vt_raise_ValueError(VT_ERROR_TEXT("lhs and rhs should be compatible"));
        }
        new_n = info.len / sz;
    }
    // Checked before anything moves, so a refused store leaves the viewed memory unchanged.
    if (array_is_view(o) && new_n != old_n) {
        vt_raise_ValueError(VT_ERROR_TEXT("memoryview: length is fixed"));
    }
    if (new_n > old_n) {
        array_reserve(o, new_n - old_n);
        if (value != VT_OBJ_NULL) {
            vt_get_buffer(src != VT_OBJ_NULL ? src : value, &info, VT_BUFFER_READ);
        }
    }
    byte *data = array_data(o);
    if (new_n != old_n) {
        // Shifts the tail to its new place while len still has its old value. With 6 items,
        // replacing [1:3] by four items moves the 3 items from index 3 to index 5, and len becomes
        // 8. Deleting [1:3] moves 3 from index 3 to index 1, leaving len 4.
        memmove(data + (slice.start + new_n) * sz, data + slice.stop * sz, (o->len - slice.stop) * sz);
        if (new_n > old_n) {
            o->free -= new_n - old_n;
        } else {
            // Shrinking keeps the block and counts the released items as spare room for later
            // growth.
            o->free += old_n - new_n;
        }
        o->len = o->len + new_n - old_n;
        data = array_data(o);
    }
    if (new_n > 0) {
        memmove(data + slice.start * sz, info.buf, new_n * sz);
    }
    return vt_const_none;
}

static vt_obj_t array_subscr(vt_obj_t self_in, vt_obj_t index, vt_obj_t value) {
    vt_obj_array_t *o = VT_OBJ_TO_PTR<vt_obj_array_t>(self_in);
    // Slices are handled first, because vt_get_index below deals with a single position.
    if (vt_obj_is_exact_type(index, &vt_type_slice)) {
        if (value == VT_OBJ_NULL && array_is_view(o)) {
            return VT_OBJ_NULL;
        }
        return array_subscr_slice(self_in, index, value);
    }
    size_t i = vt_get_index(o->base.type, o->len, index, false);
    if (value == VT_OBJ_SENTINEL) {
        return vt_binary_get_val_array(o->typecode, array_data(o), i);
    }
    if (value == VT_OBJ_NULL) {
        if (array_is_view(o)) {
            return VT_OBJ_NULL;  // views cannot delete
        }
        size_t sz = vt_binary_get_size(o->typecode);
        byte *data = array_data(o);
        // Closes the gap: deleting index 1 of 5 moves three items down by one. For the last item
        // the count is 0 and nothing moves.
        memmove(data + i * sz, data + (i + 1) * sz, (o->len - i - 1) * sz);
        --o->len;
        ++o->free;
        return vt_const_none;
    }
    array_check_writable(o);
    // Bytearrays and 'B' views refuse values outside a byte. Other codes go on to
    // vt_binary_set_val_array, which cuts large integers to the item size.
    if (array_is_bytearray(o) || (array_is_view(o) && o->typecode == 'B')) {
        vt_int_t v = vt_obj_get_int(value);
        if (v < 0 || v > 255) {
            vt_raise_ValueError(VT_ERROR_TEXT("byte must be in range(0, 256)"));
        }
    }
    vt_binary_set_val_array(o->typecode, array_data(o), i, value);
    return vt_const_none;
}

// ---- Iteration ----

struct array_it_t {
    // State of one iteration. It keeps the array object and a position instead of a data pointer,
    // so growth that moves the block during a loop does no harm.
    vt_obj_base_t base;
    vt_iternext_fun_t iternext;
    vt_obj_t array;
    size_t cur;
};
// The iterator is built inside the buffer supplied by the caller, so a field added above must
// still leave it small enough to fit.
static_assert(sizeof(array_it_t) <= sizeof(vt_obj_iter_buf_t));

static vt_obj_t array_it_iternext(vt_obj_t self_in) {
    array_it_t *it = VT_OBJ_TO_PTR<array_it_t>(self_in);
    const vt_obj_array_t *o = VT_OBJ_TO_PTR<vt_obj_array_t>(it->array);
    // The length is read afresh at each step: items appended during the loop are visited too. The
    // test is >= because the array may have shrunk below the position.
    if (it->cur >= o->len) {
        return VT_OBJ_NULL;
    }
    return vt_binary_get_val_array(o->typecode, array_data(o), it->cur++);
}

// Allocates nothing; the iterator lives in iter_buf and is valid only as long as that buffer is.
static vt_obj_t array_getiter(vt_obj_t self_in, vt_obj_iter_buf_t *iter_buf) {
    array_it_t *it = reinterpret_cast<array_it_t *>(iter_buf);
    it->base.type = &vt_type_polymorph_iter;
    it->iternext = array_it_iternext;
    it->array = self_in;
    it->cur = 0;
    return VT_OBJ_FROM_PTR(it);
}

// ---- Buffer protocol ----

static vt_int_t array_get_buffer(vt_obj_t self_in, vt_buffer_info_t *info, vt_uint_t flags) {
    const vt_obj_array_t *o = VT_OBJ_TO_PTR<vt_obj_array_t>(self_in);
    // A nonzero return refuses the request. memoryview_make_new relies on this refusal to notice
    // that a source view is read-only.
    if ((flags & VT_BUFFER_WRITE) && (o->flags & VT_ARRAY_FLAG_RO)) {
        return 1;
    }
    // Points at the first visible item, past any offset. Growing the array can move its data, so
    // code here that allocates or reserves asks for the buffer again before copying.
    info->buf = array_data(o);
    info->len = o->len * vt_binary_get_size(o->typecode);
    info->typecode = o->typecode;
    return 0;
}

// ---- Methods ----

static vt_obj_t bytearray_decode(size_t n_args, const vt_obj_t *args) {
    // Takes up to two further arguments but does not read them; the stored bytes alone make the
    // str.
    const vt_obj_array_t *o = VT_OBJ_TO_PTR<vt_obj_array_t>(args[0]);
    return vt_obj_new_str_of_type(&vt_type_str, static_cast<const byte *>(o->items), o->len);
}
static VT_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(bytearray_decode_obj, 1, 3, bytearray_decode);

static vt_obj_t memoryview_tobytes(vt_obj_t self_in) {
    const vt_obj_array_t *o = VT_OBJ_TO_PTR<vt_obj_array_t>(self_in);
    // The length is converted from items to bytes: a view of three 'h' items gives six bytes,
    // starting at the view's offset.
    return vt_obj_new_bytes(array_data(o), o->len * vt_binary_get_size(o->typecode));
}
static VT_DEFINE_CONST_FUN_OBJ_1(memoryview_tobytes_obj, memoryview_tobytes);

static const vt_rom_map_elem_t bytearray_locals_table[] = {
    {VT_ROM_QSTR(VT_QSTR_append), VT_ROM_PTR(&array_append_obj)},
    {VT_ROM_QSTR(VT_QSTR_extend), VT_ROM_PTR(&array_extend_obj)},
    {VT_ROM_QSTR(VT_QSTR_decode), VT_ROM_PTR(&bytearray_decode_obj)},
    {VT_ROM_QSTR(VT_QSTR_fromhex), VT_ROM_PTR(&bytes_fromhex_obj)},
    {VT_ROM_QSTR(VT_QSTR_hex), VT_ROM_PTR(&bytes_hex_obj)},
    VT_STR_SHARED_METHODS
};
static VT_DEFINE_CONST_DICT(bytearray_locals_dict, bytearray_locals_table);

static const vt_rom_map_elem_t array_locals_table[] = {
    {VT_ROM_QSTR(VT_QSTR_append), VT_ROM_PTR(&array_append_obj)},
    {VT_ROM_QSTR(VT_QSTR_extend), VT_ROM_PTR(&array_extend_obj)},
};
static VT_DEFINE_CONST_DICT(array_locals_dict, array_locals_table);

// Has no append or extend, in keeping with array_reserve, which refuses to grow a view.
static const vt_rom_map_elem_t memoryview_locals_table[] = {
    {VT_ROM_QSTR(VT_QSTR_tobytes), VT_ROM_PTR(&memoryview_tobytes_obj)},
};
static VT_DEFINE_CONST_DICT(memoryview_locals_dict, memoryview_locals_table);

// The three types share every handler except make_new and their method tables. The shared handlers
// tell them apart by the exact type pointer in base.type, so a further type using them would be
// treated as a plain array.
VT_DEFINE_CONST_OBJ_TYPE(vt_type_bytearray, VT_QSTR_bytearray, VT_TYPE_FLAG_EQ_ANY_TYPE | VT_TYPE_FLAG_STACK_SLICE_OK,
    make_new, bytearray_make_new,
    print, array_print,
    unary_op, array_unary_op,
    binary_op, array_binary_op,
    subscr, array_subscr,
    iter, array_getiter,
    buffer, array_get_buffer,
    locals_dict, VT_DICT_PTR(&bytearray_locals_dict));

VT_DEFINE_CONST_OBJ_TYPE(vt_type_array, VT_QSTR_array, VT_TYPE_FLAG_NONE,
    make_new, array_make_new,
    print, array_print,
    unary_op, array_unary_op,
    binary_op, array_binary_op,
    subscr, array_subscr,
    iter, array_getiter,
    buffer, array_get_buffer,
    locals_dict, VT_DICT_PTR(&array_locals_dict));

VT_DEFINE_CONST_OBJ_TYPE(vt_type_memoryview, VT_QSTR_memoryview, VT_TYPE_FLAG_EQ_ANY_TYPE | VT_TYPE_FLAG_STACK_SLICE_OK,
    make_new, memoryview_make_new,
    print, array_print,
    unary_op, array_unary_op,
    binary_op, array_binary_op,
    subscr, array_subscr,
    iter, array_getiter,
    buffer, array_get_buffer,
    locals_dict, VT_DICT_PTR(&memoryview_locals_dict));

// The array module.
static const vt_rom_map_elem_t array_module_globals_table[] = {
    {VT_ROM_QSTR(VT_QSTR___name__), VT_ROM_QSTR(VT_QSTR_array)},
    {VT_ROM_QSTR(VT_QSTR_array), VT_ROM_PTR(&vt_type_array)},
};
static VT_DEFINE_CONST_DICT(array_module_globals, array_module_globals_table);
// The module exposes array alone; bytearray and memoryview are defined above but are not among its
// globals.
const vt_obj_module_t vt_module_array = {{&vt_type_module}, VT_DICT_PTR(&array_module_globals)};
