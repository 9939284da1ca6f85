// io.StringIO and io.BytesIO: in-memory streams over a growable byte buffer.
#include <cerrno>

#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/stream.h"

// One record serves both stream classes; the type in base tells them apart. The buffer holds raw
// bytes for StringIO too, so every offset here counts bytes, not characters.
struct vt_obj_stringio_t {
    vt_obj_base_t base;
    vstr_t *vstr;  // null once closed
    // May lie beyond the buffer's length after a seek. Reads then return 0 bytes, and a write
    // first fills the gap.
    size_t pos;
};

// Gate for operations that need the buffer: on a closed stream it sets errcode and returns null,
// so callers must test the result before touching vstr. Close does not go through it, which lets a
// stream be closed twice.
static vt_obj_stringio_t *stringio_open(vt_obj_t self_in, int *errcode) {
    vt_obj_stringio_t *self = VT_OBJ_TO_PTR<vt_obj_stringio_t>(self_in);
    if (self->vstr == nullptr) {
        *errcode = EBADF;
        return nullptr;
    }
    return self;
}

// Copies at most what is left and advances pos by that amount; 0 means end of data. With 5 bytes
// stored and pos 3, a request for 10 returns 2 and leaves pos at 5.
static vt_uint_t stringio_read(vt_obj_t self_in, void *buf, vt_uint_t size, int *errcode) {
    vt_obj_stringio_t *self = stringio_open(self_in, errcode);
    if (self == nullptr) {
        return VT_STREAM_ERROR;
    }
    // The comparison comes first because size_t is unsigned: with pos past the end, the plain
    // subtraction would wrap to a huge count.
    size_t avail = self->vstr->len > self->pos ? self->vstr->len - self->pos : 0;
    if (size > avail) {
        size = avail;
    }
    memcpy(buf, self->vstr->buf + self->pos, size);
    self->pos += size;
    return size;
}

static vt_uint_t stringio_write(vt_obj_t self_in, const void *buf, vt_uint_t size, int *errcode) {
    vt_obj_stringio_t *self = stringio_open(self_in, errcode);
    if (self == nullptr) {
        return VT_STREAM_ERROR;
    }
    // Bytes below the current length are overwritten in place; the buffer grows only when end
    // passes it. With length 3, pos 5 and size 2, end is 7: four bytes are added and zeroed, then
    // offsets 5 and 6 receive the data.
    size_t end = self->pos + size;
    if (end > self->vstr->len) {
        // Writing past the end (after a seek) fills the gap with zero bytes.
        size_t old = self->vstr->len;
        // The old length is saved beforehand because this call changes it. pos is still untouched
        // here, so a raise leaves the stream position where it was.
        vstr_add_len(self->vstr, end - old);  // may raise
        memset(self->vstr->buf + old, 0, end - old);
    }
    memcpy(self->vstr->buf + self->pos, buf, size);
    self->pos = end;
    return size;
}

static vt_uint_t stringio_ioctl(vt_obj_t self_in, vt_uint_t request, uintptr_t arg, int *errcode) {
    vt_obj_stringio_t *self = VT_OBJ_TO_PTR<vt_obj_stringio_t>(self_in);
    switch (request) {
        case VT_STREAM_SEEK: {
            if (stringio_open(self_in, errcode) == nullptr) {
                return VT_STREAM_ERROR;
            }
            vt_stream_seek_t *s = reinterpret_cast<vt_stream_seek_t *>(arg);
            // whence 1 counts from pos, 2 from the end, and any other value from the start. The
            // sum is signed so that a seek before the start shows up as negative: length 10,
            // whence 2 and offset -3 give 7, while offset -11 gives -1 and fails.
            int64_t base = s->whence == 1 ? static_cast<int64_t>(self->pos)
                         : s->whence == 2 ? static_cast<int64_t>(self->vstr->len)
                                          : 0;
            int64_t target = base + s->offset;
            if (target < 0) {
                *errcode = EINVAL;
                return VT_STREAM_ERROR;
            }
            // There is no upper limit, and the buffer does not grow here; only a later write
            // extends it.
            self->pos = static_cast<size_t>(target);
            // The new absolute position goes back through the caller's struct, since the return
            // value only signals success.
            s->offset = static_cast<int32_t>(target);
            return 0;
        }
        case VT_STREAM_FLUSH:
            // Writes land in the buffer directly, so there is nothing to flush; the call just
            // reports a closed stream.
            return stringio_open(self_in, errcode) == nullptr ? VT_STREAM_ERROR : 0;
        case VT_STREAM_CLOSE:
            // Clearing the pointer is what marks the stream closed and keeps a second close from
            // freeing the buffer again.
            if (self->vstr != nullptr) {
                vstr_free(self->vstr);
                self->vstr = nullptr;
            }
            return 0;
        default:
            *errcode = EINVAL;
            return VT_STREAM_ERROR;
    }
}

static void stringio_print(const vt_print_t *print, vt_obj_t self_in, vt_print_kind_t kind) {
    vt_printf(print, "<io.%q %p>", (qstr)vt_obj_get_type(self_in)->name, VT_OBJ_TO_PTR(self_in));
}

// Returns the whole contents whatever pos is, and does not move it. After writing three bytes to
// an empty stream, a read gives nothing but this gives all three.
static vt_obj_t stringio_getvalue(vt_obj_t self_in) {
    int error;
    vt_obj_stringio_t *self = stringio_open(self_in, &error);
    if (self == nullptr) {
        vt_raise_OSError(error);
    }
    const vt_obj_type_t *type = vt_obj_get_type(self_in) == &vt_type_stringio ? &vt_type_str : &vt_type_bytes;
    return vt_obj_new_str_of_type(type, reinterpret_cast<const byte *>(self->vstr->buf), self->vstr->len);
}
static VT_DEFINE_CONST_FUN_OBJ_1(stringio_getvalue_obj, stringio_getvalue);

// Takes self plus the three exception details of the with statement and ignores the details.
// Returning None lets an exception from the block carry on.
static vt_obj_t stringio___exit__(size_t n_args, const vt_obj_t *args) {
    vt_stream_close(args[0]);
    return vt_const_none;
}
static VT_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(stringio___exit___obj, 4, 4, stringio___exit__);

// Copies the initial data into a buffer of its own and leaves pos at 0, so the first write
// replaces the start instead of appending: "hello" followed by a write of "J" gives "Jello". With
// len 0, data may be null, as it is not read.
static vt_obj_t stringio_new(const vt_obj_type_t *type, const byte *data, size_t len) {
    vt_obj_stringio_t *o = vt_obj_malloc(vt_obj_stringio_t, type);
    o->vstr = nullptr;
    o->pos = 0;
    vt_obj_t self = VT_OBJ_FROM_PTR(o);  // keeps the record reachable while the buffer is made
    o->vstr = vstr_new(len > 16 ? len : 16);
    if (len > 0) {
        vstr_add_strn(o->vstr, reinterpret_cast<const char *>(data), len);
    }
    return self;
}

// Accepts at most one positional argument and no keywords; None counts as no argument.
static vt_obj_t stringio_make_new(const vt_obj_type_t *type, size_t n_args, size_t n_kw, const vt_obj_t *args) {
    vt_arg_check_num_sig(n_args, n_kw, VT_OBJ_FUN_MAKE_SIG(0, 1, false));
    const byte *data = nullptr;
    size_t len = 0;
    if (n_args > 0 && args[0] != vt_const_none) {
        // StringIO takes only str, while BytesIO reads its initial contents from an object that
        // offers a readable buffer.
        if (type == &vt_type_stringio) {
            if (!vt_obj_is_str(args[0])) {
                vt_obj_str_bad_implicit_conversion(args[0]);
            }
            data = reinterpret_cast<const byte *>(vt_obj_str_get_data(args[0], &len));
        } else if (vt_obj_is_small_int(args[0])) {
            // BytesIO(n) only sizes the buffer.
        } else {
            vt_buffer_info_t info;
            vt_get_buffer_raise(args[0], &info, VT_BUFFER_READ);
            data = static_cast<const byte *>(info.buf);
            len = info.len;
        }
    }
    // data still points into the argument's memory here; stringio_new makes the copy.
    return stringio_new(type, data, len);
}

static const vt_rom_map_elem_t stringio_locals_table[] = {
    VT_STREAM_FILE_METHOD_ROWS,
    {VT_ROM_QSTR(VT_QSTR_getvalue), VT_ROM_PTR(&stringio_getvalue_obj)},
    {VT_ROM_QSTR(VT_QSTR___enter__), VT_ROM_PTR(&vt_identity_obj)},
    {VT_ROM_QSTR(VT_QSTR___exit__), VT_ROM_PTR(&stringio___exit___obj)},
};
static VT_DEFINE_CONST_DICT(stringio_locals_dict, stringio_locals_table);

// The two protocol tables share their functions and differ only in the last flag, true for
// StringIO and false for BytesIO.
static const vt_stream_p_t stringio_stream_p = {VT_QSTR_protocol_stream, stringio_read, stringio_write, stringio_ioctl,
                                                true};
static const vt_stream_p_t bytesio_stream_p = {VT_QSTR_protocol_stream, stringio_read, stringio_write, stringio_ioctl,
                                               false};

VT_DEFINE_CONST_OBJ_TYPE(vt_type_stringio, VT_QSTR_StringIO, VT_TYPE_FLAG_ITER_STREAM,
    make_new, stringio_make_new,
    print, stringio_print,
    iter, vt_stream_unbuffered_iter,
    protocol, &stringio_stream_p,
    locals_dict, VT_DICT_PTR(&stringio_locals_dict));

VT_DEFINE_CONST_OBJ_TYPE(vt_type_bytesio, VT_QSTR_BytesIO, VT_TYPE_FLAG_ITER_STREAM,
    make_new, stringio_make_new,
    print, stringio_print,
    iter, vt_stream_unbuffered_iter,
    protocol, &bytesio_stream_p,
    locals_dict, VT_DICT_PTR(&stringio_locals_dict));

// The io module: the in-memory stream classes.
static const vt_rom_map_elem_t io_module_globals_table[] = {
    {VT_ROM_QSTR(VT_QSTR___name__), VT_ROM_QSTR(VT_QSTR_io)},
    {VT_ROM_QSTR(VT_QSTR_StringIO), VT_ROM_PTR(&vt_type_stringio)},
    {VT_ROM_QSTR(VT_QSTR_BytesIO), VT_ROM_PTR(&vt_type_bytesio)},
};
static VT_DEFINE_CONST_DICT(io_module_globals, io_module_globals_table);
const vt_obj_module_t vt_module_io = {{&vt_type_module}, VT_DICT_PTR(&io_module_globals)};
