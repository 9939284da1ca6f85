// What the file objects of every filesystem share: the mode string, the Python methods
// (over the type's stream protocol) and the printed form. A filesystem supplies only the
// stream protocol of its files; reads and writes on a closed file fail with EBADF.
#pragma once

#include "py/obj.h"
#include "py/stream.h"

// A checked mode string: exactly one of r/w/x/a, at most one '+' and at most one of b/t.
struct vt_vfs_open_mode_t {
    char kind;    // 'r' read, 'w' create or truncate, 'x' create only, 'a' append
    bool plus;    // read and write
    bool binary;  // bytes in and out (FileIO), else str (TextIOWrapper)
};
// Raises ValueError for `mode` on any other string.
vt_vfs_open_mode_t vt_vfs_parse_mode(const char *mode);

// read, readinto, readline, readlines, write, seek, tell, flush, close, __enter__,
// __exit__ and __del__.
extern const vt_obj_dict_t vt_vfs_file_locals_dict;
// "<io.FileIO 0x...>" or "<io.TextIOWrapper 0x...>".
void vt_vfs_file_print(const vt_print_t *print, vt_obj_t self_in, vt_print_kind_t kind);

// The binary and the text file type of a filesystem, over its two stream records.
// clang-format off
#define VT_DEFINE_VFS_FILE_TYPES(fileio_type, textio_type, fileio_stream, textio_stream)   \
    VT_DEFINE_CONST_OBJ_TYPE(fileio_type, VT_QSTR_FileIO, VT_TYPE_FLAG_ITER_STREAM,        \
        print, vt_vfs_file_print,                                                          \
        iter, vt_stream_unbuffered_iter,                                                   \
        protocol, &fileio_stream,                                                          \
        locals_dict, VT_DICT_PTR(&vt_vfs_file_locals_dict));                               \
    VT_DEFINE_CONST_OBJ_TYPE(textio_type, VT_QSTR_TextIOWrapper, VT_TYPE_FLAG_ITER_STREAM, \
        print, vt_vfs_file_print,                                                          \
        iter, vt_stream_unbuffered_iter,                                                   \
        protocol, &textio_stream,                                                          \
        locals_dict, VT_DICT_PTR(&vt_vfs_file_locals_dict))
// clang-format on
