// The storage module's implementation over the mount table and the internal drive.
#include "shared-bindings/storage/__init__.h"

#include <cerrno>
#include <cstring>

#include "extmod/vfs_fat.h"
#include "py/runtime.h"
#include "py/vtstate.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/safe_mode.h"
#include "supervisor/shared/tick.h"
#include "supervisor/usb.h"

namespace {

// Keeps the linked list of mounted filesystems and controls who may write to them. Mounting puts a
// new entry at the head, and the path calls find entries by exact string comparison, so a path
// inside a mount does not match it. Both unmount calls end in the same unlinking step. Erasing
// works on the internal drive instead and ends in a processor reset.
vt_vfs_mount_t *find_exact(const char *path) {
    size_t len = std::strlen(path);
    for (vt_vfs_mount_t *m = VT_STATE_VM(vfs_mount_table); m != nullptr; m = m->next) {
        if (m->len == len && std::strcmp(m->str, path) == 0) {
            return m;
        }
    }
    return nullptr;
}

void unlink_mount(vt_vfs_mount_t *target) {
    // Walks the links rather than the entries, so removing the head needs no special case.
    for (vt_vfs_mount_t **link = &VT_STATE_VM(vfs_mount_table); *link != nullptr; link = &(*link)->next) {
        if (*link == target) {
            *link = target->next;
            break;
        }
    }
    // The current filesystem must not keep pointing at an entry that has left the table.
    if (VT_STATE_VM(vfs_cur) == target) {
        VT_STATE_VM(vfs_cur) = nullptr;
    }
    const vt_vfs_proto_t *proto = vt_vfs_proto_of(target->obj);
    // The filesystem's own umount is optional and runs last, when the table no longer leads to it.
    if (proto != nullptr && proto->umount != nullptr) {
        proto->umount(target->obj);
    }
}

}  // namespace

void common_hal_storage_mount(vt_obj_t vfs_obj, const char *path, bool readonly) {
    bool is_root = std::strcmp(path, "/") == 0;
    // The mount point must already exist as a directory; the root is exempt.
    if (!is_root && vt_vfs_import_stat(path) != VT_IMPORT_STAT_DIR) {
        vt_raise_RuntimeError(VT_ERROR_TEXT("Mount point directory missing"));
    }
    vt_vfs_mount_t *existing = find_exact(path);
    if (existing != nullptr && (is_root || existing->len != 1)) {
        vt_raise_OSError(EPERM);
    }
    const vt_vfs_proto_t *proto = vt_vfs_proto_of(vfs_obj);
    // Runs before the table is touched, so a mount that raises leaves no entry behind.
    proto->mount(vfs_obj, readonly, false);
    fs_user_mount_t *fs = VT_OBJ_TO_PTR<fs_user_mount_t>(vfs_obj);
    // Write access is either or: the USB host may write just when the mount is read-only here.
    filesystem_set_writable_by_usb(fs, readonly);
    filesystem_set_concurrent_write_protection(fs, true);

    size_t len = std::strlen(path);
    // The entry gets its own copy of the path, terminator included, while len leaves the
    // terminator out.
    char *str = static_cast<char *>(m_malloc_without_collect(len + 1));
    std::memcpy(str, path, len + 1);
    vt_vfs_mount_t *m = m_new(vt_vfs_mount_t, 1);
    m->str = str;
    m->len = len;
    m->obj = vfs_obj;
    m->next = VT_STATE_VM(vfs_mount_table);
    VT_STATE_VM(vfs_mount_table) = m;
}

void common_hal_storage_umount_path(const char *path) {
    vt_vfs_mount_t *m = find_exact(path);
    if (m == nullptr) {
        vt_raise_OSError(EINVAL);
    }
    unlink_mount(m);
}

void common_hal_storage_umount_object(vt_obj_t vfs_obj) {
    for (vt_vfs_mount_t *m = VT_STATE_VM(vfs_mount_table); m != nullptr; m = m->next) {
        if (m->obj == vfs_obj) {
            unlink_mount(m);
            // Only the first match is removed. Leaving at once also avoids following an entry that
            // was just unlinked.
            return;
        }
    }
    vt_raise_OSError(EINVAL);
}

void common_hal_storage_remount(const char *path, bool readonly, bool disable_concurrent_write_protection) {
    vt_vfs_mount_t *m = find_exact(path);
    // Write access can be changed only on FAT mounts; other filesystems get the same EINVAL as an
    // unknown path.
    if (m == nullptr || !vt_obj_is_type(m->obj, &vt_fat_vfs_type)) {
        vt_raise_OSError(EINVAL);
    }
    fs_user_mount_t *fs = VT_OBJ_TO_PTR<fs_user_mount_t>(m->obj);
    filesystem_set_writable_by_usb(fs, readonly);
    filesystem_set_concurrent_write_protection(fs, !disable_concurrent_write_protection);
    blockdev_unlock(fs);
}

vt_obj_t common_hal_storage_getmount(const char *path) {
    vt_vfs_mount_t *m = find_exact(path);
    if (m == nullptr) {
        vt_raise_OSError(EINVAL);
    }
    return m->obj;
}

void common_hal_storage_erase_filesystem(bool extended) {
    // Refused before anything is disconnected or erased.
    if (extended) {
        vt_raise_NotImplementedError_varg(VT_ERROR_TEXT("%q=%q"), VT_QSTR_extended, VT_QSTR_True);
    }
    // The host loses the drive and gets a second to notice before the filesystem changes under it.
    usb_disconnect();
    vt_hal_delay_ms(1000);
    filesystem_init(false, true);  // a failure shows at the next start (safe mode)
    safe_mode_on_next_reset(SAFE_MODE_NONE);
    // Pending writes must go out before the reset, which ends this function.
    filesystem_flush();
    reset_cpu();
}

// Neither call changes anything; false is the answer in both cases.
bool common_hal_storage_disable_usb_drive() { return false; }
bool common_hal_storage_enable_usb_drive() { return false; }
