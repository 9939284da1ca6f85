// Byte sources for the lexer: a text in memory or a file.
#pragma once

#include "py/obj.h"

constexpr vt_uint_t VT_READER_EOF = static_cast<vt_uint_t>(-1);

struct vt_reader_t {
    void *data;
    vt_uint_t (*readbyte)(void *data);  // next byte 0..255, or VT_READER_EOF
    void (*close)(void *data);
};

struct vt_reader_mem_t {
    size_t free_len;  // neither 0 nor all ones: the reader owns the text and frees it on close
    const byte *beg;
    const byte *cur;
    const byte *end;
};

// The file reader reads through a small stream interface, so that the lexer does not
// depend on the filesystem layer. The default table reads host files through
// POSIX (ports/zephyr-fw/host/host_reader.cpp); the filesystem layer installs its own.
struct vt_reader_file_ops_t {
    // Opens `filename` for reading; raises OSError when it cannot. Returns the stream.
    vt_obj_t (*open)(qstr filename);
    // The stream's preferred buffer size, or 0 when it has none.
    size_t (*buffer_size)(vt_obj_t file);
    // Reads up to `size` bytes; returns the count, or -1 with *errcode set.
    vt_int_t (*read)(vt_obj_t file, byte *buf, size_t size, int *errcode);
    void (*close)(vt_obj_t file);
};
extern const vt_reader_file_ops_t *vt_reader_file_ops;

struct vt_reader_vfs_t {
    vt_obj_t file;
    uint8_t bufpos;
    uint8_t buflen;
    uint8_t bufsize;
    byte buf[];
};

void vt_reader_new_mem(vt_reader_t *reader, const byte *buf, size_t len, size_t free_len);  // may raise
void vt_reader_new_file(vt_reader_t *reader, qstr filename);  // may raise (OSError, MemoryError)
