// Source files for the lexer on the host, through POSIX: the default until the
// filesystem layer installs its reader (vt_vfs_reader_install).
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "py/reader.h"
#include "py/runtime.h"

namespace {

vt_obj_t host_open(qstr filename) {
    int fd = ::open(qstr_str(filename), O_RDONLY);
    if (fd < 0) {
        vt_raise_OSError(errno);
    }
    return VT_OBJ_NEW_SMALL_INT(fd);
}

size_t host_buffer_size(vt_obj_t file) { return 0; }

vt_int_t host_read(vt_obj_t file, byte *buf, size_t size, int *errcode) {
    ssize_t n = ::read(static_cast<int>(VT_OBJ_SMALL_INT_VALUE(file)), buf, size);
    if (n < 0) {
        *errcode = errno;
        return -1;
    }
    return static_cast<vt_int_t>(n);
}

void host_close(vt_obj_t file) { ::close(static_cast<int>(VT_OBJ_SMALL_INT_VALUE(file))); }

const vt_reader_file_ops_t host_reader_file_ops = {host_open, host_buffer_size, host_read, host_close};

}  // namespace

const vt_reader_file_ops_t *vt_reader_file_ops = &host_reader_file_ops;
