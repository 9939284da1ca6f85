// Source files for the lexer, read through the mount table and the stream protocol.
#include <cerrno>
#include <cstring>

#include "extmod/vfs.h"
#include "py/reader.h"
#include "py/runtime.h"
#include "py/stream.h"

namespace {

vt_obj_t vfs_reader_open(qstr filename) {
    const char *name = qstr_str(filename);
    vt_obj_t rest;
    vt_vfs_mount_t *m = vt_vfs_resolve(vt_obj_new_str(name, std::strlen(name)), &rest);
    const vt_vfs_proto_t *proto = vt_vfs_proto_of(m->obj);
    if (proto == nullptr || proto->open == nullptr) {
        vt_raise_OSError(ENODEV);
    }
    return proto->open(m->obj, rest, vt_obj_new_str("rb", 2));
}

size_t vfs_reader_buffer_size(vt_obj_t file) { return 64; }

vt_int_t vfs_reader_read(vt_obj_t file, byte *buf, size_t size, int *errcode) {
    const vt_stream_p_t *stream = vt_get_stream(file);
    if (stream == nullptr || stream->read == nullptr) {
        *errcode = EINVAL;
        return -1;
    }
    vt_uint_t got = stream->read(file, buf, size, errcode);
    return got == VT_STREAM_ERROR ? -1 : static_cast<vt_int_t>(got);
}

void vfs_reader_close(vt_obj_t file) {
    const vt_stream_p_t *stream = vt_get_stream(file);
    int errcode;
    if (stream != nullptr && stream->ioctl != nullptr) {
        stream->ioctl(file, VT_STREAM_CLOSE, 0, &errcode);
    }
}

const vt_reader_file_ops_t vfs_reader_file_ops = {vfs_reader_open, vfs_reader_buffer_size, vfs_reader_read,
                                                  vfs_reader_close};

}  // namespace

void vt_vfs_reader_install() { vt_reader_file_ops = &vfs_reader_file_ops; }
