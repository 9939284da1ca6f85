// The internal drive: mount or create it, flush it periodically, arbitrate
// writes between Python and the USB host.
#include "supervisor/shared/filesystem.h"

#include <cstring>

#include "extmod/vfs.h"
#include "py/vtstate.h"
#include "supervisor/shared/flash.h"

#include <zephyr/drivers/hwinfo.h>
#include <zephyr/random/random.h>

// Mounts the internal FAT drive, formatting and filling it when needed, and installs it as the
// root mount. A countdown in the tick requests a flush, which the background step carries out
// later. Flag bits in the block device decide who may write and hold the lock, while a count
// allows nested locking. The path lookups and the FAT time and volume id hooks use the same static
// mount or none at all. Initialization must come before the flag setters, since it clears the
// flags.
volatile bool filesystem_dirty;
volatile uint32_t filesystem_flush_interval_ms = 1000;
volatile bool filesystem_flush_requested;

const char filesystem_placeholder_text[] = "SD cards mounted at /sd will hide this file from Python.\n";
const char filesystem_code_py_text[] = "print(\"Hello World!\")\n";

namespace {

constexpr uint32_t FLUSH_INTERVAL_MS = 1000;
// FAT packs the time in two-second steps: the low five bits here are 17, giving 34 seconds.
constexpr DWORD DEFAULT_FATTIME = 0x49218571;  // 2016-09-01 16:43:34

// Static storage, so the root mount does not depend on an interpreter heap.
fs_user_mount_t _ferrowick_usermount;
vt_vfs_mount_t _ferrowick_vfs;
// Zero means no override.
DWORD _time_override;

// An existing file is truncated. A failure is not reported, so the caller carries on without the
// file.
void make_empty_file(FATFS *fatfs, const char *path) {
    FIL fp;
    if (f_open(fatfs, &fp, path, FA_WRITE | FA_CREATE_ALWAYS) == FR_OK) {
        f_close(&fp);
    }
}

void make_sample_file(FATFS *fatfs, const char *path, const char *text) {
    FIL fp;
    if (f_open(fatfs, &fp, path, FA_WRITE | FA_CREATE_ALWAYS) == FR_OK) {
        UINT written;
        f_write(&fp, text, std::strlen(text), &written);
        f_close(&fp);
    }
}

}  // namespace

void automount_sd_card() {}
void filesystem_sdcard_init() {}

// Without a filesystem, either argument permits creating one. Any other mount error is passed over
// only with force_create, which also reformats a drive that mounted well and so erases its files.
bool filesystem_init(bool create_allowed, bool force_create) {
    fs_user_mount_t *vfs = &_ferrowick_usermount;
    // Cleared first, so that filesystem_present() stays false on each early return below.
    _ferrowick_vfs.len = 0;
    vfs->blockdev.flags = 0;
    supervisor_flash_init_vfs(vfs);
    FATFS *fatfs = &vfs->fatfs;

    FRESULT res = f_mount(fatfs);
    if (res == FR_NO_FILESYSTEM) {
        if (!create_allowed && !force_create) {
            return false;
        }
    } else if (res != FR_OK && !force_create) {
        return false;
    }
    if (res == FR_NO_FILESYSTEM || force_create) {
        // Work space for f_mkfs, which needs at least one sector; it is taken from the caller's
        // stack.
        uint8_t working_buf[512];
        res = f_mkfs(fatfs, FM_ANY, 0, working_buf, sizeof(working_buf));
        if (res != FR_OK) {
            return false;
        }
        supervisor_flash_flush();
        // The label, /.fseventsd and /lib are required: a failure there ends initialization before
        // the mount is installed. The other entries are optional.
        if (f_setlabel(fatfs, "FERROWICK") != FR_OK) {
            return false;
        }
        if (f_mkdir(fatfs, "/.fseventsd") != FR_OK) {
            return false;
        }
        // Files, not directories, so that desktop systems keep no index or trash here.
        make_empty_file(fatfs, "/.fseventsd/no_log");
        make_empty_file(fatfs, "/.metadata_never_index");
        make_empty_file(fatfs, "/.Trashes");
        make_empty_file(fatfs, "/.Trash-1000");
        f_mkdir(fatfs, "/sd");
        make_sample_file(fatfs, "/sd/placeholder.txt", filesystem_placeholder_text);
        make_empty_file(fatfs, "/settings.toml");
        make_sample_file(fatfs, "/code.py", filesystem_code_py_text);
        if (f_mkdir(fatfs, "/lib") != FR_OK) {
            return false;
        }
        supervisor_flash_flush();
    }

    _ferrowick_vfs.str = "/";
    // The nonzero length both covers the "/" and marks the drive as present.
    _ferrowick_vfs.len = 1;
    _ferrowick_vfs.obj = VT_OBJ_FROM_PTR(vfs);
    _ferrowick_vfs.next = nullptr;
    VT_STATE_VM(vfs_mount_table) = &_ferrowick_vfs;
    VT_STATE_VM(vfs_cur) = &_ferrowick_vfs;
    filesystem_sdcard_init();
    return true;
}

bool filesystem_present() { return _ferrowick_vfs.len > 0; }

fs_user_mount_t *filesystem_ferrowick() { return filesystem_present() ? &_ferrowick_usermount : nullptr; }

void filesystem_flush() {
    // Restarts the countdown, so the next periodic flush is a full interval away. The flush
    // precedes the release, so the cache is written out before it is given up.
    filesystem_flush_interval_ms = FLUSH_INTERVAL_MS;
    supervisor_flash_flush();
    supervisor_flash_release_cache();
}

// Zero means the countdown is off. From 1000, 999 calls bring it to 1 and the next sets the
// request and reloads it. No flash work is done here; that is left to filesystem_background().
void filesystem_tick() {
    uint32_t left = filesystem_flush_interval_ms;
    if (left == 0) {
        return;
    }
    if (left == 1) {
        filesystem_flush_requested = true;
        filesystem_flush_interval_ms = FLUSH_INTERVAL_MS;
    } else {
        filesystem_flush_interval_ms = left - 1;
    }
}

void filesystem_background() {
    if (filesystem_flush_requested) {
        // Must precede the flush: that switches the countdown off, and reloading afterwards would
        // start it again on a drive with nothing left to write.
        filesystem_flush_interval_ms = FLUSH_INTERVAL_MS;
        supervisor_flash_flush();  // switches the tick off again: the drive was dirty
        filesystem_flush_requested = false;
    }
}

// ---- Write protection ----

namespace {
void set_flag(fs_user_mount_t *vfs, uint16_t bit, bool on) {
    uint16_t flags = vfs->blockdev.flags;
    vfs->blockdev.flags = on ? (flags | bit) : static_cast<uint16_t>(flags & ~bit);
}
}  // namespace

void filesystem_set_writable_by_usb(fs_user_mount_t *vfs, bool usb_writable) {
    set_flag(vfs, VT_BLOCKDEV_FLAG_USB_WRITABLE, usb_writable);
}

void filesystem_set_concurrent_write_protection(fs_user_mount_t *vfs, bool concurrent_write_protection) {
    set_flag(vfs, VT_BLOCKDEV_FLAG_CONCURRENT_WRITE_PROTECTED, concurrent_write_protection);
}

void filesystem_set_ignore_write_protection(fs_user_mount_t *vfs, bool ignore_write_protection) {
    set_flag(vfs, VT_BLOCKDEV_FLAG_IGNORE_WRITE_PROTECTION, ignore_write_protection);
}

// This and the next two setters act on the static mount whether or not the drive is present. A
// setting made before filesystem_init() is lost, as that zeroes the flags.
void filesystem_set_internal_writable_by_usb(bool usb_writable) {
    filesystem_set_writable_by_usb(&_ferrowick_usermount, usb_writable);
}

void filesystem_set_internal_concurrent_write_protection(bool concurrent_write_protection) {
    filesystem_set_concurrent_write_protection(&_ferrowick_usermount, concurrent_write_protection);
}

void filesystem_set_internal_ignore_write_protection(bool ignore_write_protection) {
    filesystem_set_ignore_write_protection(&_ferrowick_usermount, ignore_write_protection);
}

bool filesystem_is_writable_by_python(fs_user_mount_t *vfs) {
    return vt_vfs_blockdev_writable_by_python(vfs->blockdev.flags);
}

bool filesystem_is_writable_by_usb(fs_user_mount_t *vfs) {
    return vt_vfs_blockdev_writable_by_usb(vfs->blockdev.flags);
}

// ---- Locks ----

bool blockdev_lock(fs_user_mount_t *vfs) {
    // Test-and-set of the lock bit; the USB thread and the main thread both take it.
    uint16_t old = __atomic_fetch_or(const_cast<uint16_t *>(&vfs->blockdev.flags),
                                     static_cast<uint16_t>(VT_BLOCKDEV_FLAG_LOCKED), __ATOMIC_SEQ_CST);
    // The old value tells who won: if the bit was clear, this call set it and owns the lock; if it
    // was set, nothing changed.
    return !(old & VT_BLOCKDEV_FLAG_LOCKED);
}

void blockdev_unlock(fs_user_mount_t *vfs) {
    __atomic_fetch_and(const_cast<uint16_t *>(&vfs->blockdev.flags),
                       static_cast<uint16_t>(~VT_BLOCKDEV_FLAG_LOCKED), __ATOMIC_SEQ_CST);
}

// Only the step from 0 to 1 takes the device bit; nested calls just raise the count. On failure
// the count is untouched, so the caller must not unlock.
bool filesystem_lock(fs_user_mount_t *vfs) {
    if (vfs->lock_count == 0 && !blockdev_lock(vfs)) {
        return false;
    }
    vfs->lock_count++;
    return true;
}

void filesystem_unlock(fs_user_mount_t *vfs) {
    // An unlock without a matching lock is ignored, so the count never goes negative here.
    if (vfs->lock_count <= 0) {
        return;
    }
    vfs->lock_count--;
    // After two locks, the first unlock leaves 1 and the bit stays set; the second reaches 0 and
    // releases it.
    if (vfs->lock_count == 0) {
        blockdev_unlock(vfs);
    }
}

// ---- Paths ----

bool filesystem_native_fatfs(fs_user_mount_t *vfs) {
    // The null test must come first, and the type is checked before the block device flags are
    // read, as other mount types need not have them.
    return vfs != nullptr && vfs->base.type == &vt_fat_vfs_type && (vfs->blockdev.flags & VT_BLOCKDEV_FLAG_NATIVE);
}

fs_user_mount_t *filesystem_for_path(const char *path_in, const char **path_under_mount) {
    vt_vfs_mount_t *vfs = vt_vfs_lookup_path(path_in, path_under_mount);
    if (vfs == VT_VFS_NONE) {
        // No mount covers this path.
        return nullptr;
    }
    if (vfs == VT_VFS_ROOT) {
        *path_under_mount = path_in;
        // The root stands for the internal drive, with the whole path unchanged. The result is
        // still null if that drive is not present.
        return filesystem_ferrowick();
    }
    fs_user_mount_t *fs = VT_OBJ_TO_PTR<fs_user_mount_t>(vfs->obj);
    // A mount may hold another type of object, so only its base type is read before the pointer is
    // returned.
    return fs->base.type == &vt_fat_vfs_type ? fs : nullptr;
}

// ---- FAT time hooks ----

void override_fattime(DWORD time) { _time_override = time; }

// Calling override_fattime(0) therefore brings back the default time.
DWORD get_fattime() { return _time_override ? _time_override : DEFAULT_FATTIME; }

DWORD make_volid() {
    uint8_t id[16] = {};
    // Four random bytes make the id; if they cannot be had, the first bytes of the device id
    // serve, and bytes that nothing fills stay zero.
    if (sys_csrand_get(id, 4) != 0) {
        hwinfo_get_device_id(id, sizeof(id));
    }
    // Lowest byte first: 0x78, 0x56, 0x34, 0x12 gives 0x12345678. Each byte is widened before its
    // shift, so a high id[3] does not reach the sign bit of an int.
    return static_cast<DWORD>(id[0]) | (static_cast<DWORD>(id[1]) << 8) | (static_cast<DWORD>(id[2]) << 16) |
           (static_cast<DWORD>(id[3]) << 24);
}
