// The stream protocol: byte/text streams (files, in-memory streams, the console)
// reached through a protocol record in their type, and the generic stream methods
// built on it.
#pragma once

#include "py/obj.h"
#include "py/vtprint.h"

// Returned by read/write/ioctl on failure, with *errcode set to an errno value.
constexpr vt_uint_t VT_STREAM_ERROR = static_cast<vt_uint_t>(-1);

// ioctl requests.
enum : vt_uint_t {
    VT_STREAM_FLUSH = 1,
    VT_STREAM_SEEK = 2,
    VT_STREAM_POLL = 3,
    VT_STREAM_CLOSE = 4,
    VT_STREAM_TIMEOUT = 5,
    VT_STREAM_GET_OPTS = 6,
    VT_STREAM_SET_OPTS = 7,
    VT_STREAM_GET_DATA_OPTS = 8,
    VT_STREAM_SET_DATA_OPTS = 9,
    VT_STREAM_GET_FILENO = 10,
};

// Argument of VT_STREAM_SEEK: the new position is written back to offset.
struct vt_stream_seek_t {
    int32_t offset;
    int whence;  // 0 start, 1 current, 2 end
};

// The protocol record a stream type puts in its protocol slot.
struct vt_stream_p_t {
    uint16_t name;  // VT_QSTR_protocol_stream
    vt_uint_t (*read)(vt_obj_t obj, void *buf, vt_uint_t size, int *errcode);
    vt_uint_t (*write)(vt_obj_t obj, const void *buf, vt_uint_t size, int *errcode);
    vt_uint_t (*ioctl)(vt_obj_t obj, vt_uint_t request, uintptr_t arg, int *errcode);
    bool is_text;  // str in and out, else bytes
};

// Flags of vt_get_stream_raise: which operations must be present.
enum : int {
    VT_STREAM_OP_READ = 1,
    VT_STREAM_OP_WRITE = 2,
    VT_STREAM_OP_IOCTL = 4,
};

// The stream record of o, or null when o is no stream.
inline const vt_stream_p_t *vt_get_stream(vt_obj_t o) {
    return static_cast<const vt_stream_p_t *>(vt_proto_get(VT_QSTR_protocol_stream, o));
}
// The same, raising OSError(EOPNOTSUPP) when o lacks a needed operation. May raise.
const vt_stream_p_t *vt_get_stream_raise(vt_obj_t o, int flags);

// Read or write exactly size bytes unless end of stream or an error comes first;
// returns the bytes moved. flags: VT_STREAM_RW_READ or VT_STREAM_RW_WRITE, plus
// VT_STREAM_RW_ONCE for a single call. Errors are reported in *errcode.
enum : int {
    VT_STREAM_RW_READ = 0,
    VT_STREAM_RW_WRITE = 2,
    VT_STREAM_RW_ONCE = 1,
};
vt_uint_t vt_stream_rw(vt_obj_t stream, void *buf, vt_uint_t size, int *errcode, int flags);
#define vt_stream_write_exactly(stream, buf, size, err) vt_stream_rw((stream), (byte *)(buf), (size), (err), VT_STREAM_RW_WRITE)
#define vt_stream_read_exactly(stream, buf, size, err) vt_stream_rw((stream), (buf), (size), (err), VT_STREAM_RW_READ)

// Write through the protocol; raises OSError on failure. Returns the number written
// as a small integer.
vt_obj_t vt_stream_write(vt_obj_t self_in, const void *buf, size_t len, int flags);
// A vt_print_t data function: data is the stream object (raises on errors).
void vt_stream_write_adaptor(void *self, const char *buf, size_t len);
// A print destination over a stream object.
inline vt_print_t vt_stream_print(vt_obj_t stream) {
    return vt_print_t{reinterpret_cast<void *>(stream), vt_stream_write_adaptor};
}
// Close through ioctl; raises on failure.
void vt_stream_close(vt_obj_t stream);
// Seek; returns the new position. May raise.
int32_t vt_stream_seek(vt_obj_t stream, int32_t offset, int whence);

// Generic stream methods for a type's locals table.
VT_DECLARE_CONST_FUN_OBJ_VAR(vt_stream_read_obj);
VT_DECLARE_CONST_FUN_OBJ_VAR(vt_stream_read1_obj);
VT_DECLARE_CONST_FUN_OBJ_VAR(vt_stream_readinto_obj);
VT_DECLARE_CONST_FUN_OBJ_VAR(vt_stream_unbuffered_readline_obj);
VT_DECLARE_CONST_FUN_OBJ_1(vt_stream_unbuffered_readlines_obj);
VT_DECLARE_CONST_FUN_OBJ_VAR(vt_stream_write_obj);
VT_DECLARE_CONST_FUN_OBJ_2(vt_stream_write1_obj);
VT_DECLARE_CONST_FUN_OBJ_VAR(vt_stream_seek_obj);
VT_DECLARE_CONST_FUN_OBJ_1(vt_stream_tell_obj);
VT_DECLARE_CONST_FUN_OBJ_1(vt_stream_flush_obj);
VT_DECLARE_CONST_FUN_OBJ_1(vt_stream_close_obj);
VT_DECLARE_CONST_FUN_OBJ_VAR(vt_stream___exit___obj);
VT_DECLARE_CONST_FUN_OBJ_VAR(vt_stream_ioctl_obj);

// The locals-table rows of a file-like stream type: read, readinto, readline, readlines,
// write, seek, tell, flush and close.
// clang-format off
#define VT_STREAM_FILE_METHOD_ROWS                                                     \
    {VT_ROM_QSTR(VT_QSTR_read), VT_ROM_PTR(&vt_stream_read_obj)},                      \
    {VT_ROM_QSTR(VT_QSTR_readinto), VT_ROM_PTR(&vt_stream_readinto_obj)},              \
    {VT_ROM_QSTR(VT_QSTR_readline), VT_ROM_PTR(&vt_stream_unbuffered_readline_obj)},   \
    {VT_ROM_QSTR(VT_QSTR_readlines), VT_ROM_PTR(&vt_stream_unbuffered_readlines_obj)}, \
    {VT_ROM_QSTR(VT_QSTR_write), VT_ROM_PTR(&vt_stream_write_obj)},                    \
    {VT_ROM_QSTR(VT_QSTR_seek), VT_ROM_PTR(&vt_stream_seek_obj)},                      \
    {VT_ROM_QSTR(VT_QSTR_tell), VT_ROM_PTR(&vt_stream_tell_obj)},                      \
    {VT_ROM_QSTR(VT_QSTR_flush), VT_ROM_PTR(&vt_stream_flush_obj)},                    \
    {VT_ROM_QSTR(VT_QSTR_close), VT_ROM_PTR(&vt_stream_close_obj)}
// clang-format on

// Iteration over lines: the iternext of stream types (VT_TYPE_FLAG_ITER_STREAM).
vt_obj_t vt_stream_unbuffered_iter(vt_obj_t self);
