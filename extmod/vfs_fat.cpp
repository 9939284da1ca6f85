// VfsFat: the FAT filesystem object, its operations table for the VFS, and its
// Python class. Every FAT error is raised as OSError with the matching errno.
#include "extmod/vfs_fat.h"

#include <cerrno>
#include <cstring>

#include "py/gc.h"
#include "py/runtime.h"

namespace {

// Implements the FAT filesystem object by mapping each VFS operation onto FatFs calls on the
// record's fatfs member. The same _op functions serve two callers: the mount table, through
// fat_vfs_proto, and Python code, through thin wrappers in the locals table. FatFs results pass
// through check_fresult, which raises on failure, so code after it runs only on success. Creating
// an object fills the block-device record and then mounts the volume; a device without a
// filesystem is still accepted and flagged, and the mount operation later formats it or refuses.
fs_user_mount_t *fat_self(vt_obj_t self_in) { return VT_OBJ_TO_PTR<fs_user_mount_t>(self_in); }

VT_NORETURN void raise_fresult(FRESULT res) { vt_raise_OSError(fresult_to_errno(res)); }

void check_fresult(FRESULT res) {
    if (res != FR_OK) {
        raise_fresult(res);
    }
}

bool writable_by_python(fs_user_mount_t *self) { return vt_vfs_blockdev_writable_by_python(self->blockdev.flags); }

// Raises EROFS when flags 0x10 and 0x20 are both set and 0x80 is clear; one of the first two alone
// does not block Python. Operations here that change the volume's contents call this before the
// FatFs call that writes.
void check_writable(fs_user_mount_t *self) {
    if (!writable_by_python(self)) {
        vt_raise_OSError(EROFS);
    }
}

const char *path_text(vt_obj_t path) { return vt_obj_str_get_path(path); }

// Formats with FAT12/16 and no partition table, or FAT32 when the device is too large.
FRESULT fat_mkfs(fs_user_mount_t *vfs) {
    // FatFs needs a work area of at least one sector; 512 bytes matches the block_size set in
    // fat_vfs_make_new.
    uint8_t working_buf[512];
    FRESULT res = f_mkfs(&vfs->fatfs, FM_FAT | FM_SFD, 0, working_buf, sizeof(working_buf));
    if (res == FR_INVALID_PARAMETER) {
        res = f_mkfs(&vfs->fatfs, FM_FAT32 | FM_SFD, 0, working_buf, sizeof(working_buf));
    }
    return res;
}

// ---- Operations ----

vt_import_stat_t fat_vfs_import_stat(vt_obj_t self_in, const char *path) {
    FILINFO fno;
    // Any failure, a disk error included, counts as "does not exist", because import_stat is the
    // one operation that may not raise.
    if (f_stat(&fat_self(self_in)->fatfs, path, &fno) != FR_OK) {
        return VT_IMPORT_STAT_NO_EXIST;
    }
    return (fno.fattrib & AM_DIR) ? VT_IMPORT_STAT_DIR : VT_IMPORT_STAT_FILE;
}

// The directory iterator of ilistdir: closes the directory at the end or when collected.
struct fat_ilistdir_t {
    // The object header comes first so that the generic object code can read the type through a
    // pointer to this struct.
    vt_obj_base_t base;
    // Taken from the type of the path argument: a bytes path yields bytes names.
    bool is_str;
    // True only while dir holds an open directory. Both the iterator and the finaliser test and
    // clear it, so the directory is closed once.
    bool open;
    DIR dir;
};

vt_obj_t fat_ilistdir_iternext(vt_obj_t self_in) {
    fat_ilistdir_t *self = VT_OBJ_TO_PTR<fat_ilistdir_t>(self_in);
    if (!self->open) {
        return VT_OBJ_NULL;
    }
    for (;;) {
        FILINFO fno;
        FRESULT res = f_readdir(&self->dir, &fno);
        // FatFs marks the end of a directory with an empty name. A read error ends the iteration
        // the same way, without an exception, and later calls stop at the open test above.
        if (res != FR_OK || fno.fname[0] == 0) {
            f_closedir(&self->dir);
            self->open = false;
            return VT_OBJ_NULL;
        }
        size_t len = std::strlen(fno.fname);
        vt_obj_t items[4];
        items[0] = self->is_str ? vt_obj_new_str(fno.fname, len)
                                : vt_obj_new_bytes(reinterpret_cast<const byte *>(fno.fname), len);
        // The entry is (name, type, 0, size), where the type uses the POSIX mode bits for a
        // directory or a regular file. The third item is zero because FAT has no inode numbers.
        items[1] = VT_OBJ_NEW_SMALL_INT((fno.fattrib & AM_DIR) ? 0x4000 : 0x8000);
        items[2] = VT_OBJ_NEW_SMALL_INT(0);
        items[3] = vt_obj_new_int_from_uint(fno.fsize);
        return vt_obj_new_tuple(4, items);
    }
}

// Closes a directory whose iteration was abandoned before its end. It may also be called by hand
// or after a complete iteration, when it does nothing.
vt_obj_t fat_ilistdir_del(vt_obj_t self_in) {
    fat_ilistdir_t *self = VT_OBJ_TO_PTR<fat_ilistdir_t>(self_in);
    if (self->open) {
        f_closedir(&self->dir);
        self->open = false;
    }
    return vt_const_none;
}
VT_DEFINE_CONST_FUN_OBJ_1(fat_ilistdir_del_obj, fat_ilistdir_del);

const vt_rom_map_elem_t fat_ilistdir_locals_table[] = {
    {VT_ROM_QSTR(VT_QSTR___del__), VT_ROM_PTR(&fat_ilistdir_del_obj)},
};
VT_DEFINE_CONST_DICT(fat_ilistdir_locals, fat_ilistdir_locals_table);

}  // namespace

VT_DEFINE_CONST_OBJ_TYPE(vt_type_vfs_fat_ilistdir, VT_QSTR_iterator, VT_TYPE_FLAG_ITER_NEXT,
    iter, fat_ilistdir_iternext,
    locals_dict, VT_DICT_PTR(&fat_ilistdir_locals));

namespace {

vt_obj_t fat_vfs_ilistdir_op(vt_obj_t self_in, vt_obj_t path) {
    fs_user_mount_t *self = fat_self(self_in);
    bool is_str = vt_obj_is_str(path);
    const char *p = path_text(path);
    // Allocated with a finaliser so that __del__ gets its chance to close the directory if the
    // loop over it stops early.
    fat_ilistdir_t *iter = vt_obj_malloc_with_finaliser(fat_ilistdir_t, &vt_type_vfs_fat_ilistdir);
    iter->is_str = is_str;
    // Must be false before f_opendir: if that fails, check_fresult raises and the iterator is left
    // to the collector, whose finaliser must not close a directory that never opened.
    iter->open = false;
    FRESULT res = f_opendir(&self->fatfs, &iter->dir, p);
    check_fresult(res);
    iter->open = true;
    return VT_OBJ_FROM_PTR(iter);
}

void fat_vfs_mkdir_op(vt_obj_t self_in, vt_obj_t path) {
    fs_user_mount_t *self = fat_self(self_in);
    check_writable(self);
    check_fresult(f_mkdir(&self->fatfs, path_text(path)));
}

// remove (files) and rmdir (directories) share this.
void fat_vfs_remove_internal(vt_obj_t self_in, vt_obj_t path, bool want_dir) {
    fs_user_mount_t *self = fat_self(self_in);
    check_writable(self);
    const char *p = path_text(path);
    FILINFO fno;
    // f_unlink deletes files and empty directories alike, so the entry's kind has to be checked
    // first. A missing path already raises here.
    check_fresult(f_stat(&self->fatfs, p, &fno));
    bool is_dir = fno.fattrib & AM_DIR;
    // For example, rmdir on a file has is_dir false and want_dir true, which gives ENOTDIR; remove
    // on a directory gives EISDIR.
    if (is_dir != want_dir) {
        vt_raise_OSError(is_dir ? EISDIR : ENOTDIR);
    }
    check_fresult(f_unlink(&self->fatfs, p));
}

void fat_vfs_remove_op(vt_obj_t self_in, vt_obj_t path) { fat_vfs_remove_internal(self_in, path, false); }
void fat_vfs_rmdir_op(vt_obj_t self_in, vt_obj_t path) { fat_vfs_remove_internal(self_in, path, true); }

void fat_vfs_rename_op(vt_obj_t self_in, vt_obj_t path_in, vt_obj_t path_out) {
    fs_user_mount_t *self = fat_self(self_in);
    check_writable(self);
    const char *old_path = path_text(path_in);
    const char *new_path = path_text(path_out);
    FRESULT res = f_rename(&self->fatfs, old_path, new_path);
    if (res == FR_EXIST) {
        // Replacing an existing file: remove it and try again (never a directory).
        FILINFO fno;
        // If the target is a directory or cannot be examined, res keeps FR_EXIST and the caller
        // sees EEXIST.
        if (f_stat(&self->fatfs, new_path, &fno) == FR_OK && !(fno.fattrib & AM_DIR)) {
            res = f_unlink(&self->fatfs, new_path);
            if (res == FR_OK) {
                res = f_rename(&self->fatfs, old_path, new_path);
            }
        }
    }
    check_fresult(res);
}

void fat_vfs_chdir_op(vt_obj_t self_in, vt_obj_t path) {
    check_fresult(f_chdir(&fat_self(self_in)->fatfs, path_text(path)));
}

vt_obj_t fat_vfs_getcwd_op(vt_obj_t self_in) {
    // Room for 96 characters and the terminator; FatFs reports a longer path as
    // FR_NOT_ENOUGH_CORE, which is raised as ENOMEM.
    char buf[97];
    check_fresult(f_getcwd(&fat_self(self_in)->fatfs, buf, sizeof(buf)));
    return vt_obj_new_str(buf, std::strlen(buf));
}

vt_obj_t fat_vfs_stat_op(vt_obj_t self_in, vt_obj_t path) {
    fs_user_mount_t *self = fat_self(self_in);
    const char *p = path_text(path);
    FILINFO fno;
    // The root has no directory entry of its own for f_stat to read, so its record is made up
    // here.
    if (p[0] == 0 || (p[0] == '/' && p[1] == 0)) {
        fno.fsize = 0;
        // The year field counts from 1980, so 20 means 2000; with month 1 and day 1 the packed
        // value is 10273.
        fno.fdate = (20 << 9) | (1 << 5) | 1;  // 2000-01-01 00:00:00
        fno.ftime = 0;
        fno.fattrib = AM_DIR;
    } else {
        FRESULT res = f_stat(&self->fatfs, p, &fno);
        if (res != FR_OK) {
            // When no allocation is possible the result is None instead of an exception, so a
            // caller that can run in that state must be ready for it.
            if (!gc_alloc_possible()) {
                return vt_const_none;
            }
            raise_fresult(res);
        }
    }
    // One time object fills all three time slots at the end of the tuple, since FILINFO supplies a
    // single date and time.
    vt_obj_t t = vt_obj_new_int_from_ll(static_cast<long long>(vfs_fat_time_to_seconds(fno.fdate, fno.ftime)));
    vt_obj_t items[10] = {
        VT_OBJ_NEW_SMALL_INT((fno.fattrib & AM_DIR) ? 0x4000 : 0x8000),
        VT_OBJ_NEW_SMALL_INT(0),
        VT_OBJ_NEW_SMALL_INT(0),
        VT_OBJ_NEW_SMALL_INT(0),
        VT_OBJ_NEW_SMALL_INT(0),
        VT_OBJ_NEW_SMALL_INT(0),
        vt_obj_new_int_from_uint(fno.fsize),
        t,
        t,
        t,
    };
    return vt_obj_new_tuple(10, items);
}

vt_obj_t fat_vfs_statvfs_op(vt_obj_t self_in, vt_obj_t path) {
    FATFS *fatfs = &fat_self(self_in)->fatfs;
    DWORD nclst;
    // The free-cluster query also makes FatFs check that the volume is mounted, so it comes before
    // the geometry fields are read. The path plays no part: the figures are for the whole volume.
    check_fresult(f_getfree(fatfs, &nclst));
    vt_obj_t csize = VT_OBJ_NEW_SMALL_INT(fatfs->csize * 512);
    // csize counts sectors per cluster, so 8 sectors give a block size of 4096 bytes. Both
    // block-size slots carry it, and the counts below are in the same unit.
    vt_obj_t items[10] = {
        csize,
        csize,
        vt_obj_new_int_from_uint(fatfs->n_fatent - 2),
        vt_obj_new_int_from_uint(nclst),
        vt_obj_new_int_from_uint(nclst),
        VT_OBJ_NEW_SMALL_INT(0),
        VT_OBJ_NEW_SMALL_INT(0),
        VT_OBJ_NEW_SMALL_INT(0),
        VT_OBJ_NEW_SMALL_INT(0),
        VT_OBJ_NEW_SMALL_INT(255),
    };
    return vt_obj_new_tuple(10, items);
}

void fat_vfs_utime_op(vt_obj_t self_in, vt_obj_t path, vt_obj_t times) {
    fs_user_mount_t *self = fat_self(self_in);
    // The exact-type test turns away tuple subclasses as well as lists. Arguments are validated
    // before the write check, so a malformed times value is reported even on a read-only volume.
    if (!vt_obj_is_exact_type(times, &vt_type_tuple)) {
        vt_arg_error_invalid(VT_QSTR_times);
    }
    size_t n;
    vt_obj_t *items;
    vt_obj_tuple_get(times, &n, &items);
    if (n != 2 || !vt_obj_is_int(items[0]) || !vt_obj_is_int(items[1])) {
        vt_arg_error_invalid(VT_QSTR_times);
    }
    vt_int_t atime = vt_obj_get_int(items[0]);
    check_writable(self);
    FILINFO fno{};
    // A negative time becomes 0, which the conversion then raises to 1980-01-01. Cast directly to
    // unsigned, -1 would turn into an enormous time far in the future.
    vfs_fat_seconds_to_time(atime < 0 ? 0 : static_cast<uint64_t>(atime), &fno.fdate, &fno.ftime);
    check_fresult(f_utime(&self->fatfs, path_text(path), &fno));
}

void fat_vfs_mount_op(vt_obj_t self_in, bool readonly, bool mkfs) {
    fs_user_mount_t *self = fat_self(self_in);
    // The new flags are worked out from one read and written with one store, because the USB
    // thread also uses this field and must not see a half-made change.
    uint16_t flags = self->blockdev.flags;
    self->blockdev.flags = readonly ? (flags | VT_BLOCKDEV_FLAG_USB_WRITABLE)
                                    : static_cast<uint16_t>(flags & ~VT_BLOCKDEV_FLAG_USB_WRITABLE);
    // Set when creation found nothing to mount. Without mkfs this raises ENODEV, and by then the
    // read-only choice above has already been stored.
    if (self->blockdev.flags & VT_BLOCKDEV_FLAG_NO_FILESYSTEM) {
        if (!mkfs) {
            raise_fresult(FR_NO_FILESYSTEM);
        }
        check_fresult(fat_mkfs(self));
        // Reached only after a successful format; a failed one raises above and leaves the flag
        // set, so a later mount tries again.
        self->blockdev.flags = self->blockdev.flags & ~VT_BLOCKDEV_FLAG_NO_FILESYSTEM;
    }
}

// Present although empty, because sync is the only entry of the operations table that may be null.
void fat_vfs_umount_op(vt_obj_t self_in) {}

void fat_vfs_sync_op(vt_obj_t self_in) {
    vt_vfs_blockdev_ioctl(&fat_self(self_in)->blockdev, VT_BLOCKDEV_IOCTL_SYNC, 0);
}

// The entries are positional and must follow the field order of vt_vfs_proto_t. mkdir, rmdir,
// remove and chdir share one signature, so swapping two of them would still compile.
const vt_vfs_proto_t fat_vfs_proto = {
    fat_vfs_import_stat, fatfs_builtin_open_self, fat_vfs_ilistdir_op, fat_vfs_mkdir_op, fat_vfs_rmdir_op,
    fat_vfs_remove_op,   fat_vfs_rename_op,       fat_vfs_chdir_op,    fat_vfs_getcwd_op, fat_vfs_stat_op,
    fat_vfs_statvfs_op,  fat_vfs_utime_op,        fat_vfs_mount_op,    fat_vfs_umount_op, fat_vfs_sync_op,
};

// ---- The Python class ----

vt_obj_t fat_vfs_make_new(const vt_obj_type_t *type, size_t n_args, size_t n_kw, const vt_obj_t *args) {
    vt_arg_check_num_sig(n_args, n_kw, VT_OBJ_FUN_MAKE_SIG(1, 1, false));
    fs_user_mount_t *vfs = vt_obj_malloc(fs_user_mount_t, type);
    // A plain assignment, since the record is new. It must precede vt_vfs_blockdev_init, which
    // adds HAVE_IOCTL to whatever is already there.
    vfs->blockdev.flags = VT_BLOCKDEV_FLAG_FREE_OBJ;
    vfs->blockdev.block_size = 512;
    // Links the FatFs volume back to this record and so to its block device; it has to be in place
    // before f_mount.
    vfs->fatfs.drv = vfs;
    vfs->fatfs.part = 0;
    vfs->lock_count = 0;
    vt_vfs_blockdev_init(&vfs->blockdev, args[0]);
    FRESULT res = f_mount(&vfs->fatfs);
    // An unformatted device is not an error at this point: the object is needed so that it can be
    // formatted, either by mkfs or when mounted.
    if (res == FR_NO_FILESYSTEM) {
        vfs->blockdev.flags = vfs->blockdev.flags | VT_BLOCKDEV_FLAG_NO_FILESYSTEM;
    } else if (res != FR_OK) {
        raise_fresult(res);
    }
    return VT_OBJ_FROM_PTR(vfs);
}

vt_obj_t fat_vfs_mkfs(vt_obj_t bdev_in) {
    // A temporary object supplies the FatFs volume to format. This relies on creation accepting a
    // blank device; a device that already has a filesystem is formatted too.
    vt_obj_t vfs = fat_vfs_make_new(&vt_fat_vfs_type, 1, 0, &bdev_in);
    check_fresult(fat_mkfs(fat_self(vfs)));
    return vt_const_none;
}
VT_DEFINE_CONST_FUN_OBJ_1(fat_vfs_mkfs_fun_obj, fat_vfs_mkfs);
VT_DEFINE_CONST_STATICMETHOD_OBJ(fat_vfs_mkfs_obj, &fat_vfs_mkfs_fun_obj);

vt_obj_t fat_vfs_open(vt_obj_t self, vt_obj_t path, vt_obj_t mode) { return fatfs_builtin_open_self(self, path, mode); }
VT_DEFINE_CONST_FUN_OBJ_3(fat_vfs_open_obj, fat_vfs_open);

vt_obj_t fat_vfs_ilistdir(size_t n_args, const vt_obj_t *args) {
    // args[0] is self, so a path was given only when there are two arguments. The default is a
    // str, which makes the listed names str as well.
    vt_obj_t path = n_args > 1 ? args[1] : vt_obj_new_str("", 0);
    return fat_vfs_ilistdir_op(args[0], path);
}
VT_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(fat_vfs_ilistdir_obj, 1, 2, fat_vfs_ilistdir);

// Builds the Python method for an operation that takes one path and returns nothing: for mkdir it
// defines fat_vfs_mkdir, which calls fat_vfs_mkdir_op and returns None, and the function object
// fat_vfs_mkdir_obj.
#define FAT_VFS_PATH_METHOD(name)                                 \
    vt_obj_t fat_vfs_##name(vt_obj_t self, vt_obj_t path) {        \
        fat_vfs_##name##_op(self, path);                           \
        return vt_const_none;                                      \
    }                                                              \
    VT_DEFINE_CONST_FUN_OBJ_2(fat_vfs_##name##_obj, fat_vfs_##name);
FAT_VFS_PATH_METHOD(mkdir)
FAT_VFS_PATH_METHOD(rmdir)
FAT_VFS_PATH_METHOD(remove)
FAT_VFS_PATH_METHOD(chdir)

vt_obj_t fat_vfs_rename(vt_obj_t self, vt_obj_t a, vt_obj_t b) {
    fat_vfs_rename_op(self, a, b);
    return vt_const_none;
}
VT_DEFINE_CONST_FUN_OBJ_3(fat_vfs_rename_obj, fat_vfs_rename);

vt_obj_t fat_vfs_getcwd(vt_obj_t self) { return fat_vfs_getcwd_op(self); }
VT_DEFINE_CONST_FUN_OBJ_1(fat_vfs_getcwd_obj, fat_vfs_getcwd);

vt_obj_t fat_vfs_stat(vt_obj_t self, vt_obj_t path) { return fat_vfs_stat_op(self, path); }
VT_DEFINE_CONST_FUN_OBJ_2(fat_vfs_stat_obj, fat_vfs_stat);

vt_obj_t fat_vfs_statvfs(vt_obj_t self, vt_obj_t path) { return fat_vfs_statvfs_op(self, path); }
VT_DEFINE_CONST_FUN_OBJ_2(fat_vfs_statvfs_obj, fat_vfs_statvfs);

vt_obj_t fat_vfs_utime(vt_obj_t self, vt_obj_t path, vt_obj_t times) {
    fat_vfs_utime_op(self, path, times);
    return vt_const_none;
}
VT_DEFINE_CONST_FUN_OBJ_3(fat_vfs_utime_obj, fat_vfs_utime);

vt_obj_t fat_vfs_mount(vt_obj_t self, vt_obj_t readonly, vt_obj_t mkfs) {
    // Both flags are judged by Python truth value, so any object is accepted, not just True and
    // False.
    fat_vfs_mount_op(self, vt_obj_is_true(readonly), vt_obj_is_true(mkfs));
    return vt_const_none;
}
VT_DEFINE_CONST_FUN_OBJ_3(fat_vfs_mount_obj, fat_vfs_mount);

vt_obj_t fat_vfs_umount(vt_obj_t self) {
    fat_vfs_umount_op(self);
    return vt_const_none;
}
VT_DEFINE_CONST_FUN_OBJ_1(fat_vfs_umount_obj, fat_vfs_umount);

// Properties `readonly` and `label`; everything else comes from the locals table.
void fat_vfs_attr(vt_obj_t self_in, qstr attr, vt_obj_t *dest) {
    fs_user_mount_t *self = fat_self(self_in);
    // dest[0] is null for a load and the sentinel for a store, with the new value in dest[1]. Only
    // loads are handled for readonly, and the answer is worked out from the current flags on each
    // read.
    if (attr == VT_QSTR_readonly && dest[0] == VT_OBJ_NULL) {
        dest[0] = vt_obj_new_bool(!writable_by_python(self));
        return;
    }
    if (attr == VT_QSTR_label) {
        if (dest[0] == VT_OBJ_NULL) {
            // A FAT volume label has at most 11 characters, plus the terminator.
            char label[12];
            check_fresult(f_getlabel(&self->fatfs, label, nullptr));
            dest[0] = vt_obj_new_str(label, std::strlen(label));
            return;
        }
        if (dest[0] == VT_OBJ_SENTINEL && dest[1] != VT_OBJ_NULL) {
            check_writable(self);
            FRESULT res = f_setlabel(&self->fatfs, vt_obj_str_get_path(dest[1]));
            if (res == FR_WRITE_PROTECTED) {
                vt_raise_OSError_msg(VT_ERROR_TEXT("Read-only filesystem"));
            }
            check_fresult(res);
            // Clearing dest[0] reports the store as done. A delete, which has a null dest[1], does
            // not get this far and falls through to the end.
            dest[0] = VT_OBJ_NULL;
            return;
        }
    }
    dest[1] = VT_OBJ_SENTINEL;  // go on to the locals table
}

// readonly and label are missing on purpose: fat_vfs_attr answers them before this table is
// consulted.
const vt_rom_map_elem_t fat_vfs_locals_dict_table[] = {
    {VT_ROM_QSTR(VT_QSTR_mkfs), VT_ROM_PTR(&fat_vfs_mkfs_obj)},
    {VT_ROM_QSTR(VT_QSTR_open), VT_ROM_PTR(&fat_vfs_open_obj)},
    {VT_ROM_QSTR(VT_QSTR_ilistdir), VT_ROM_PTR(&fat_vfs_ilistdir_obj)},
    {VT_ROM_QSTR(VT_QSTR_mkdir), VT_ROM_PTR(&fat_vfs_mkdir_obj)},
    {VT_ROM_QSTR(VT_QSTR_rmdir), VT_ROM_PTR(&fat_vfs_rmdir_obj)},
    {VT_ROM_QSTR(VT_QSTR_chdir), VT_ROM_PTR(&fat_vfs_chdir_obj)},
    {VT_ROM_QSTR(VT_QSTR_getcwd), VT_ROM_PTR(&fat_vfs_getcwd_obj)},
    {VT_ROM_QSTR(VT_QSTR_remove), VT_ROM_PTR(&fat_vfs_remove_obj)},
    {VT_ROM_QSTR(VT_QSTR_rename), VT_ROM_PTR(&fat_vfs_rename_obj)},
    {VT_ROM_QSTR(VT_QSTR_stat), VT_ROM_PTR(&fat_vfs_stat_obj)},
    {VT_ROM_QSTR(VT_QSTR_statvfs), VT_ROM_PTR(&fat_vfs_statvfs_obj)},
    {VT_ROM_QSTR(VT_QSTR_mount), VT_ROM_PTR(&fat_vfs_mount_obj)},
    {VT_ROM_QSTR(VT_QSTR_umount), VT_ROM_PTR(&fat_vfs_umount_obj)},
    {VT_ROM_QSTR(VT_QSTR_utime), VT_ROM_PTR(&fat_vfs_utime_obj)},
};
VT_DEFINE_CONST_DICT(fat_vfs_locals_dict, fat_vfs_locals_dict_table);

}  // namespace

// The protocol slot is what vt_vfs_proto_of returns, so it is this entry that lets the mount table
// use the type.
VT_DEFINE_CONST_OBJ_TYPE(vt_fat_vfs_type, VT_QSTR_VfsFat, VT_TYPE_FLAG_NONE,
    make_new, fat_vfs_make_new,
    attr, fat_vfs_attr,
    protocol, &fat_vfs_proto,
    locals_dict, VT_DICT_PTR(&fat_vfs_locals_dict));
