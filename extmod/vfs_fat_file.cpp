// File objects of VfsFat: binary (io.FileIO) and text (io.TextIOWrapper).
#include <cerrno>
#include <cstring>

#include "extmod/vfs_fat.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "py/vtprint.h"

namespace {

// Implements open() and the file objects for FAT volumes, with the Python methods and the stream
// protocol both working on one FatFs FIL inside the object. fatfs_builtin_open_self parses the
// mode, creates the object, opens the FIL and tries to give plain read-only files a cluster map
// for seeking. A null fp.obj.fs marks a file as closed and is tested before the FIL is used:
// methods raise ValueError, while stream calls report EBADF through errcode. Binary and text files
// share this code, and the type decides between bytes and str.
vt_obj_vfs_fat_file_t *file_self(vt_obj_t self_in) {
    vt_obj_vfs_fat_file_t *self = VT_OBJ_TO_PTR<vt_obj_vfs_fat_file_t>(self_in);
    if (self->fp.obj.fs == nullptr) {
        vt_raise_ValueError(VT_ERROR_TEXT("I/O operation on closed file"));
    }
    return self;
}

bool file_is_text(vt_obj_t self_in) { return vt_obj_get_type(self_in) == &vt_type_vfs_fat_textio; }

void check_fresult(FRESULT res) {
    if (res != FR_OK) {
        vt_raise_OSError(fresult_to_errno(res));
    }
}

void file_print(const vt_print_t *print, vt_obj_t self_in, vt_print_kind_t kind) {
    vt_printf(print, "<io.%q %p>", static_cast<qstr>(vt_obj_get_type(self_in)->name), VT_OBJ_TO_PTR(self_in));
}

vt_obj_t file_read(size_t n_args, const vt_obj_t *args) {
    vt_obj_vfs_fat_file_t *self = file_self(args[0]);
    vt_int_t want = n_args > 1 && args[1] != vt_const_none ? vt_obj_get_int(args[1]) : -1;
    FSIZE_t left = f_size(&self->fp) - f_tell(&self->fp);
    // A negative or missing size means the rest of the file, and a larger one is cut to what is
    // left, so the buffer does not outgrow the data. With a file size of 100 and position 90,
    // read(20) gets left = 10 and len = 10.
    size_t len = (want < 0 || static_cast<FSIZE_t>(want) > left) ? left : static_cast<size_t>(want);
    vstr_t vstr;
    vstr_init_len(&vstr, len);
    UINT got;
    FRESULT res = f_read(&self->fp, vstr.buf, len, &got);
    if (res != FR_OK) {
        // check_fresult raises and does not come back here, so the buffer has to be released
        // first.
        vstr_clear(&vstr);
        check_fresult(res);
    }
    vstr.len = got;
    if (file_is_text(args[0])) {
        return vt_obj_new_str_from_vstr(&vstr);
    }
    return vt_obj_new_bytes_from_vstr(&vstr);
}
VT_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(file_read_obj, 1, 2, file_read);

vt_obj_t file_readinto(vt_obj_t self_in, vt_obj_t buf_in) {
    vt_obj_vfs_fat_file_t *self = file_self(self_in);
    vt_buffer_info_t bufinfo;
    vt_get_buffer_raise(buf_in, &bufinfo, VT_BUFFER_WRITE);
    UINT got;
    check_fresult(f_read(&self->fp, bufinfo.buf, bufinfo.len, &got));
    return VT_OBJ_NEW_SMALL_INT(got);
}
VT_DEFINE_CONST_FUN_OBJ_2(file_readinto_obj, file_readinto);

// One line (up to and including "\n"), or at most `limit` bytes; "" at the end.
vt_obj_t file_readline_internal(vt_obj_t self_in, vt_int_t limit) {
    vt_obj_vfs_fat_file_t *self = file_self(self_in);
    vstr_t vstr;
    vstr_init(&vstr, 32);
    for (;;) {
        // Tested before the read, so a limit of 0 returns an empty result without moving the file
        // position.
        if (limit >= 0 && static_cast<vt_int_t>(vstr.len) >= limit) {
            break;
        }
        char c;
        UINT got;
        // One byte per call leaves the position just after the newline, so read, tell and seek can
        // follow a readline without any pushback.
        FRESULT res = f_read(&self->fp, &c, 1, &got);
        if (res != FR_OK) {
            vstr_clear(&vstr);
            check_fresult(res);
        }
        if (got == 0) {
            break;
        }
        vstr_add_byte(&vstr, static_cast<byte>(c));
        if (c == '\n') {
            break;
        }
    }
    if (file_is_text(self_in)) {
        return vt_obj_new_str_from_vstr(&vstr);
    }
    return vt_obj_new_bytes_from_vstr(&vstr);
}

vt_obj_t file_readline(size_t n_args, const vt_obj_t *args) {
    vt_int_t limit = n_args > 1 && args[1] != vt_const_none ? vt_obj_get_int(args[1]) : -1;
    return file_readline_internal(args[0], limit);
}
VT_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(file_readline_obj, 1, 2, file_readline);

// With no limit, an empty result means the end, since a blank line still holds its newline and has
// length 1. VT_OBJ_NULL then ends the iteration.
vt_obj_t file_iternext(vt_obj_t self_in) {
    vt_obj_t line = file_readline_internal(self_in, -1);
    size_t len;
    vt_obj_str_get_data(line, &len);
    return len == 0 ? VT_OBJ_NULL : line;
}

vt_obj_t file_write(vt_obj_t self_in, vt_obj_t data) {
    vt_obj_vfs_fat_file_t *self = file_self(self_in);
    vt_buffer_info_t bufinfo;
    vt_get_buffer_raise(data, &bufinfo, VT_BUFFER_READ);
    UINT written;
    check_fresult(f_write(&self->fp, bufinfo.buf, bufinfo.len, &written));
    // f_write reports a full volume as FR_OK with a short count, so the count has to be checked as
    // well. The bytes that did fit stay in the file.
    if (written != bufinfo.len) {
        vt_raise_OSError(ENOSPC);  // the volume is full
    }
    return VT_OBJ_NEW_SMALL_INT(written);
}
VT_DEFINE_CONST_FUN_OBJ_2(file_write_obj, file_write);

vt_obj_t file_seek(size_t n_args, const vt_obj_t *args) {
    vt_obj_vfs_fat_file_t *self = file_self(args[0]);
    long long offset = vt_obj_get_int(args[1]);
    vt_int_t whence = n_args > 2 ? vt_obj_get_int(args[2]) : 0;
    long long base;
    switch (whence) {
        case 0:
            base = 0;
            break;
        case 1:
            base = f_tell(&self->fp);
            break;
        case 2:
            base = f_size(&self->fp);
            break;
        default:
            vt_raise_OSError(EINVAL);
    }
    // Worked out in signed long long so that a negative position shows up before the cast to
    // FSIZE_t. In a 100-byte file, seek(-10, 2) gives 100 - 10 = 90, while seek(-101, 2) gives -1
    // and raises EINVAL.
    long long pos = base + offset;
    if (pos < 0 || pos > 0xFFFFFFFFLL) {
        vt_raise_OSError(EINVAL);
    }
    check_fresult(f_lseek(&self->fp, static_cast<FSIZE_t>(pos)));
    // The position is read back because f_lseek stops at the end of a file that is not open for
    // writing, so it can be lower than pos.
    return vt_obj_new_int_from_uint(f_tell(&self->fp));
}
VT_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(file_seek_obj, 2, 3, file_seek);

vt_obj_t file_tell(vt_obj_t self_in) { return vt_obj_new_int_from_uint(f_tell(&file_self(self_in)->fp)); }
VT_DEFINE_CONST_FUN_OBJ_1(file_tell_obj, file_tell);

vt_obj_t file_flush(vt_obj_t self_in) {
    check_fresult(f_sync(&file_self(self_in)->fp));
    return vt_const_none;
}
VT_DEFINE_CONST_FUN_OBJ_1(file_flush_obj, file_flush);

vt_obj_t file_close(vt_obj_t self_in) {
    vt_obj_vfs_fat_file_t *self = VT_OBJ_TO_PTR<vt_obj_vfs_fat_file_t>(self_in);
    if (self->fp.obj.fs != nullptr) {  // closing twice is fine
        FRESULT res = f_close(&self->fp);
        // Cleared before the result is checked, so that a failing f_close still leaves the object
        // closed and a later close or __del__ does not use the FIL again.
        self->fp.obj.fs = nullptr;
        self->cltbl = nullptr;
        check_fresult(res);
    }
    return vt_const_none;
}
VT_DEFINE_CONST_FUN_OBJ_1(file_close_obj, file_close);

// The four arguments are the file and the three exception values of the with statement. The None
// from file_close lets an exception carry on.
vt_obj_t file_exit(size_t n_args, const vt_obj_t *args) { return file_close(args[0]); }
VT_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(file_exit_obj, 4, 4, file_exit);

const vt_rom_map_elem_t file_locals_dict_table[] = {
    {VT_ROM_QSTR(VT_QSTR_read), VT_ROM_PTR(&file_read_obj)},
    {VT_ROM_QSTR(VT_QSTR_readinto), VT_ROM_PTR(&file_readinto_obj)},
    {VT_ROM_QSTR(VT_QSTR_readline), VT_ROM_PTR(&file_readline_obj)},
    {VT_ROM_QSTR(VT_QSTR_write), VT_ROM_PTR(&file_write_obj)},
    {VT_ROM_QSTR(VT_QSTR_seek), VT_ROM_PTR(&file_seek_obj)},
    {VT_ROM_QSTR(VT_QSTR_tell), VT_ROM_PTR(&file_tell_obj)},
    {VT_ROM_QSTR(VT_QSTR_flush), VT_ROM_PTR(&file_flush_obj)},
    {VT_ROM_QSTR(VT_QSTR_close), VT_ROM_PTR(&file_close_obj)},
    {VT_ROM_QSTR(VT_QSTR___enter__), VT_ROM_PTR(&vt_identity_obj)},
    {VT_ROM_QSTR(VT_QSTR___exit__), VT_ROM_PTR(&file_exit_obj)},
    {VT_ROM_QSTR(VT_QSTR___del__), VT_ROM_PTR(&file_close_obj)},
};
VT_DEFINE_CONST_DICT(file_locals_dict, file_locals_dict_table);

// ---- The stream protocol (print to a file, the generic stream helpers) ----

FIL *stream_file(vt_obj_t o, int *errcode) {
    vt_obj_vfs_fat_file_t *self = VT_OBJ_TO_PTR<vt_obj_vfs_fat_file_t>(o);
    if (self->fp.obj.fs == nullptr) {
        *errcode = EBADF;
        return nullptr;
    }
    return &self->fp;
}

vt_uint_t file_stream_read(vt_obj_t o, void *buf, vt_uint_t size, int *errcode) {
    FIL *fp = stream_file(o, errcode);
    UINT got;
    // A closed file skips f_read. stream_file has already put EBADF in errcode, which is why it is
    // left alone below.
    FRESULT res = fp ? f_read(fp, buf, size, &got) : FR_INVALID_OBJECT;
    if (fp == nullptr || res != FR_OK) {
        if (fp != nullptr) {
            *errcode = fresult_to_errno(res);
        }
        return VT_STREAM_ERROR;
    }
    return got;
}

vt_uint_t file_stream_write(vt_obj_t o, const void *buf, vt_uint_t size, int *errcode) {
    FIL *fp = stream_file(o, errcode);
    if (fp == nullptr) {
        return VT_STREAM_ERROR;
    }
    UINT written;
    FRESULT res = f_write(fp, buf, size, &written);
    if (res != FR_OK) {
        *errcode = fresult_to_errno(res);
        return VT_STREAM_ERROR;
    }
    // A short write counts as success here, unlike in file_write; the error comes when nothing
    // fits. With room for 40 of 100 bytes the call returns 40, and a retry with the other 60 gets
    // 0 and ENOSPC. An empty write returns 0 without an error.
    if (written == 0 && size > 0) {
        *errcode = ENOSPC;
        return VT_STREAM_ERROR;
    }
    return written;
}

vt_uint_t file_stream_ioctl(vt_obj_t o, vt_uint_t request, uintptr_t arg, int *errcode) {
    // Handled before stream_file, because closing a closed file returns 0 and not EBADF.
    if (request == VT_STREAM_CLOSE) {
        vt_obj_vfs_fat_file_t *self = VT_OBJ_TO_PTR<vt_obj_vfs_fat_file_t>(o);
        if (self->fp.obj.fs != nullptr) {
            FRESULT res = f_close(&self->fp);
            self->fp.obj.fs = nullptr;
            self->cltbl = nullptr;
            if (res != FR_OK) {
                *errcode = fresult_to_errno(res);
                return VT_STREAM_ERROR;
            }
        }
        return 0;
    }
    FIL *fp = stream_file(o, errcode);
    if (fp == nullptr) {
        return VT_STREAM_ERROR;
    }
    FRESULT res;
    switch (request) {
        case VT_STREAM_FLUSH:
            res = f_sync(fp);
            break;
        case VT_STREAM_SEEK: {
            auto *s = reinterpret_cast<vt_stream_seek_t *>(arg);
            long long base = s->whence == 1 ? f_tell(fp) : s->whence == 2 ? f_size(fp) : 0;
            long long pos = base + s->offset;
            if (s->whence < 0 || s->whence > 2 || pos < 0) {
                *errcode = EINVAL;
                return VT_STREAM_ERROR;
            }
            res = f_lseek(fp, static_cast<FSIZE_t>(pos));
            s->offset = static_cast<int32_t>(f_tell(fp));
            break;
        }
        default:
            *errcode = EINVAL;
            return VT_STREAM_ERROR;
    }
    if (res != FR_OK) {
        *errcode = fresult_to_errno(res);
        return VT_STREAM_ERROR;
    }
    return 0;
}

const vt_stream_p_t fileio_stream = {VT_QSTR_protocol_stream, file_stream_read, file_stream_write, file_stream_ioctl,
                                     false};
const vt_stream_p_t textio_stream = {VT_QSTR_protocol_stream, file_stream_read, file_stream_write, file_stream_ioctl,
                                     true};

// A cluster link map for a read-only file, on the interpreter heap when memory allows.
void attach_link_map(vt_obj_vfs_fat_file_t *file) {
    // The map takes two entries per fragment plus two more, so 32 entries cover up to 15
    // fragments. A file in 20 fragments fails the first attempt with table[0] set to 42, and the
    // second attempt allocates exactly that many.
    DWORD size = 32;
    for (int attempt = 0; attempt < 2; attempt++) {
        DWORD *table = m_new_maybe(DWORD, size);
        // The map only speeds up seeking, so without memory for it the file stays usable and seeks
        // follow the FAT chain instead.
        if (table == nullptr) {
            return;
        }
        table[0] = size;
        file->fp.cltbl = table;
        FRESULT res = f_lseek(&file->fp, CREATE_LINKMAP);
        if (res == FR_OK) {
            file->cltbl = table;
            return;
        }
        // Detach the table before it is freed, and clear the error so that a failed attempt at a
        // map does not make later calls on the file fail.
        file->fp.cltbl = nullptr;
        file->fp.err = 0;
        if (res != FR_NOT_ENOUGH_CORE) {
            m_free(table);
            return;
        }
        size = table[0];
        m_free(table);
    }
}

}  // namespace

VT_DEFINE_CONST_OBJ_TYPE(vt_type_vfs_fat_fileio, VT_QSTR_FileIO, VT_TYPE_FLAG_ITER_NEXT,
    print, file_print,
    iter, file_iternext,
    protocol, &fileio_stream,
    locals_dict, VT_DICT_PTR(&file_locals_dict));

VT_DEFINE_CONST_OBJ_TYPE(vt_type_vfs_fat_textio, VT_QSTR_TextIOWrapper, VT_TYPE_FLAG_ITER_NEXT,
    print, file_print,
    iter, file_iternext,
    protocol, &textio_stream,
    locals_dict, VT_DICT_PTR(&file_locals_dict));

// Letters may come in any order, and the counters catch combinations that the merged bits would
// hide. "rb+" gives FA_READ | FA_WRITE with binary set, while "", "rw" and "rbt" are refused.
BYTE vfs_fat_parse_mode(const char *mode, bool *binary) {
    BYTE bits = 0;
    int kinds = 0, plus = 0, bt = 0;
    *binary = false;
    for (const char *p = mode; *p; p++) {
        switch (*p) {
            case 'r':
                bits |= FA_READ;
                kinds++;
                break;
            case 'w':
                bits |= FA_WRITE | FA_CREATE_ALWAYS;
                kinds++;
                break;
            case 'x':
                bits |= FA_WRITE | FA_CREATE_NEW;
                kinds++;
                break;
            case 'a':
                bits |= FA_WRITE | FA_OPEN_APPEND;
                kinds++;
                break;
            case '+':
                bits |= FA_READ | FA_WRITE;
                plus++;
                break;
            case 'b':
                *binary = true;
                bt++;
                break;
            case 't':
                bt++;
                break;
            default:
                vt_arg_error_invalid(VT_QSTR_mode);
        }
    }
    if (kinds != 1 || plus > 1 || bt > 1) {
        vt_arg_error_invalid(VT_QSTR_mode);
    }
    return bits;
}

vt_obj_t fatfs_builtin_open_self(vt_obj_t self_in, vt_obj_t path, vt_obj_t mode_in) {
    fs_user_mount_t *vfs = VT_OBJ_TO_PTR<fs_user_mount_t>(self_in);
    const char *mode = mode_in == VT_OBJ_NULL || mode_in == vt_const_none ? "r" : vt_obj_str_get_str(mode_in);
    bool binary;
    BYTE bits = vfs_fat_parse_mode(mode, &binary);
    // Tested before f_open, since opening with 'w' would already try to create or truncate the
    // file.
    if ((bits & FA_WRITE) && !vt_vfs_blockdev_writable_by_python(vfs->blockdev.flags)) {
        vt_raise_OSError(EROFS);
    }
    const vt_obj_type_t *type = binary ? &vt_type_vfs_fat_fileio : &vt_type_vfs_fat_textio;
    vt_obj_vfs_fat_file_t *file = vt_obj_malloc_with_finaliser(vt_obj_vfs_fat_file_t, type);
    // The object has a finaliser, so it must look closed until f_open succeeds. If the path
    // conversion or the open fails, __del__ then finds nothing to close.
    file->fp.obj.fs = nullptr;
    file->cltbl = nullptr;
    FRESULT res = f_open(&vfs->fatfs, &file->fp, vt_obj_str_get_path(path), bits);
    if (res != FR_OK) {
        file->fp.obj.fs = nullptr;
        vt_raise_OSError_errno_str(fresult_to_errno(res), path);
    }
    // Among the accepted modes just plain reading has exactly these bits. A FatFs file with a link
    // map cannot grow, so writable files do not get one.
    if (bits == FA_READ) {
        attach_link_map(file);
    }
    return VT_OBJ_FROM_PTR(file);
}
