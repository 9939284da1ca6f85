// Byte sources for the lexer.
#include "py/reader.h"

#include "py/runtime.h"

namespace {

vt_uint_t mem_readbyte(void *data) {
    vt_reader_mem_t *r = static_cast<vt_reader_mem_t *>(data);
    if (r->cur < r->end) {
        return *r->cur++;
    }
    return VT_READER_EOF;
}

// Frees from beg, since cur has moved on with reading. The record goes last because free_len and
// beg are read from it.
void mem_close(void *data) {
    vt_reader_mem_t *r = static_cast<vt_reader_mem_t *>(data);
    if (r->free_len != 0 && r->free_len != static_cast<size_t>(-1)) {
        m_free(const_cast<byte *>(r->beg));
    }
    m_free(r);
}

// Serves bytes from buf and refills it once bufpos reaches buflen. A fill shorter than bufsize
// marks the end: with a bufsize of 25 and 10 bytes read, the eleventh call returns VT_READER_EOF
// without another read.
vt_uint_t file_readbyte(void *data) {
    vt_reader_vfs_t *r = static_cast<vt_reader_vfs_t *>(data);
    if (r->bufpos >= r->buflen) {
        if (r->buflen < r->bufsize) {
            return VT_READER_EOF;  // the last read was short
        }
        int errcode = 0;
        vt_int_t n = vt_reader_file_ops->read(r->file, r->buf, r->bufsize, &errcode);
        if (n <= 0) {
            r->buflen = 0;  // stays at the end
            return VT_READER_EOF;
        }
        r->buflen = static_cast<uint8_t>(n);
        r->bufpos = 0;
    }
    return r->buf[r->bufpos++];
}

void file_close(void *data) {
    vt_reader_vfs_t *r = static_cast<vt_reader_vfs_t *>(data);
    vt_reader_file_ops->close(r->file);
    m_free(r);
}

}  // namespace

void vt_reader_new_mem(vt_reader_t *reader, const byte *buf, size_t len, size_t free_len) {
    vt_reader_mem_t *r = static_cast<vt_reader_mem_t *>(m_malloc(sizeof(vt_reader_mem_t)));
    r->free_len = free_len;
    r->beg = buf;
    r->cur = buf;
    r->end = buf + len;
    reader->data = r;
    reader->readbyte = mem_readbyte;
    reader->close = mem_close;
}

void vt_reader_new_file(vt_reader_t *reader, qstr filename) {
    vt_obj_t file = vt_reader_file_ops->open(filename);
    size_t bufsize = vt_reader_file_ops->buffer_size(file);
    // The size must fit the record's uint8_t fields: no preference gives 25, and others are held
    // within 9 to 255, so 512 becomes 255.
    if (bufsize == 0) {
        bufsize = 25;
    } else if (bufsize < 9) {
        bufsize = 9;
    } else if (bufsize > 255) {
        bufsize = 255;
    }
    vt_reader_vfs_t *r = static_cast<vt_reader_vfs_t *>(m_malloc(sizeof(vt_reader_vfs_t) + bufsize));
    r->file = file;
    r->bufsize = static_cast<uint8_t>(bufsize);
    r->bufpos = 0;
    int errcode = 0;
    // The first fill happens here so that a failing read raises OSError at once, with the stream
    // closed first, and file_readbyte starts from valid positions.
    vt_int_t n = vt_reader_file_ops->read(file, r->buf, bufsize, &errcode);
    if (n < 0) {
        vt_reader_file_ops->close(file);
        vt_raise_OSError(errcode);
    }
    r->buflen = static_cast<uint8_t>(n);
    reader->data = r;
    reader->readbyte = file_readbyte;
    reader->close = file_close;
}
