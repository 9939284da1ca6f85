// File objects of VfsFat: binary (io.FileIO) and text (io.TextIOWrapper).
#include <cerrno>
#include <cstring>

#include "extmod/vfs_fat.h"
#include "extmod/vfs_file.h"
#include "py/runtime.h"
#include "py/stream.h"

namespace {

// ---- The stream protocol, under the shared file methods ----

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
    if (written == 0 && size > 0) {
        *errcode = ENOSPC;
        return VT_STREAM_ERROR;
    }
    return written;
}

vt_uint_t file_stream_ioctl(vt_obj_t o, vt_uint_t request, uintptr_t arg, int *errcode) {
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
    DWORD size = 32;
    for (int attempt = 0; attempt < 2; attempt++) {
        DWORD *table = m_new_maybe(DWORD, size);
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

VT_DEFINE_VFS_FILE_TYPES(vt_type_vfs_fat_fileio, vt_type_vfs_fat_textio, fileio_stream, textio_stream);

BYTE vfs_fat_parse_mode(const char *mode, bool *binary) {
    vt_vfs_open_mode_t m = vt_vfs_parse_mode(mode);
    *binary = m.binary;
    BYTE bits = m.kind == 'r'   ? FA_READ
                : m.kind == 'w' ? FA_WRITE | FA_CREATE_ALWAYS
                : m.kind == 'x' ? FA_WRITE | FA_CREATE_NEW
                                : FA_WRITE | FA_OPEN_APPEND;
    return m.plus ? bits | FA_READ | FA_WRITE : bits;
}

vt_obj_t fatfs_builtin_open_self(vt_obj_t self_in, vt_obj_t path, vt_obj_t mode_in) {
    fs_user_mount_t *vfs = VT_OBJ_TO_PTR<fs_user_mount_t>(self_in);
    const char *mode = mode_in == VT_OBJ_NULL || mode_in == vt_const_none ? "r" : vt_obj_str_get_str(mode_in);
    bool binary;
    BYTE bits = vfs_fat_parse_mode(mode, &binary);
    if ((bits & FA_WRITE) && !vt_vfs_blockdev_writable_by_python(vfs->blockdev.flags)) {
        vt_raise_OSError(EROFS);
    }
    const vt_obj_type_t *type = binary ? &vt_type_vfs_fat_fileio : &vt_type_vfs_fat_textio;
    vt_obj_vfs_fat_file_t *file = vt_obj_malloc_with_finaliser(vt_obj_vfs_fat_file_t, type);
    file->fp.obj.fs = nullptr;
    file->cltbl = nullptr;
    FRESULT res = f_open(&vfs->fatfs, &file->fp, vt_obj_str_get_path(path), bits);
    if (res != FR_OK) {
        file->fp.obj.fs = nullptr;
        vt_raise_OSError_errno_str(fresult_to_errno(res), path);
    }
    if (bits == FA_READ) {
        attach_link_map(file);
    }
    return VT_OBJ_FROM_PTR(file);
}
