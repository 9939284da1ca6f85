// Source files for the lexer, read through the mount table and the stream protocol.
#include <cerrno>

#include "extmod/vfs.h"
#include "py/reader.h"
#include "py/runtime.h"
#include "py/stream.h"

namespace {

vt_obj_t vfs_reader_open(qstr filename) {
    const char *rest;
    vt_vfs_mount_t *m = vt_vfs_lookup_path(qstr_str(filename), &rest);
    // The VFS root is a directory, not a source file, so it is reported like a path with no mount.
    if (m == VT_VFS_NONE || m == VT_VFS_ROOT) {
        vt_raise_OSError(ENOENT);
    }
    const vt_vfs_proto_t *proto = vt_vfs_proto_of(m->obj);
    if (proto == nullptr || proto->open == nullptr) {
        vt_raise_OSError(ENODEV);
    }
    vt_obj_t file = proto->open(m->obj, vt_obj_new_str_from_cstr(rest), VT_OBJ_NEW_QSTR(VT_QSTR_rb));
    // Checks for a readable stream at open time, since vfs_reader_read calls read without a test
    // of its own.
    vt_get_stream_raise(file, VT_STREAM_OP_READ);
    return file;
}

size_t vfs_reader_buffer_size(vt_obj_t file) { return 0; }

vt_int_t vfs_reader_read(vt_obj_t file, byte *buf, size_t size, int *errcode) {
    // The stream marks failure with a special unsigned value; the reader expects -1, with the
    // reason already in *errcode.
    vt_uint_t n = vt_get_stream(file)->read(file, buf, size, errcode);
    return n == VT_STREAM_ERROR ? -1 : static_cast<vt_int_t>(n);
}

void vfs_reader_close(vt_obj_t file) {
    int errcode;
    const vt_stream_p_t *s = vt_get_stream(file);
    if (s->ioctl != nullptr) {
        s->ioctl(file, VT_STREAM_CLOSE, 0, &errcode);
    }
}

const vt_reader_file_ops_t vfs_reader_file_ops = {vfs_reader_open, vfs_reader_buffer_size, vfs_reader_read,
                                                  vfs_reader_close};

}  // namespace

// The table has static storage, so the stored pointer stays valid for the life of the program.
void vt_vfs_reader_install() { vt_reader_file_ops = &vfs_reader_file_ops; }
