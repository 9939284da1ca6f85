// The internal drive: mounting or creating it, the periodic flush, write
// protection between Python and the USB host, locks, and the FAT time hooks.
#pragma once

#include <cstdint>

#include "extmod/vfs_fat.h"

// Mount the drive (creating it on a blank partition when allowed); false on failure.
bool filesystem_init(bool create_allowed, bool force_create);
bool filesystem_present();
fs_user_mount_t *filesystem_ferrowick();  // the drive's mount record, or null
void filesystem_flush();
void filesystem_tick();        // every supervisor tick (timer context)
void filesystem_background();  // from the background tick: a requested flush

// Flag bits of a mount record; the _internal_ forms apply to the drive.
void filesystem_set_writable_by_usb(fs_user_mount_t *vfs, bool usb_writable);
void filesystem_set_concurrent_write_protection(fs_user_mount_t *vfs, bool concurrent_write_protection);
void filesystem_set_ignore_write_protection(fs_user_mount_t *vfs, bool ignore_write_protection);
void filesystem_set_internal_writable_by_usb(bool usb_writable);
void filesystem_set_internal_concurrent_write_protection(bool concurrent_write_protection);
void filesystem_set_internal_ignore_write_protection(bool ignore_write_protection);
bool filesystem_is_writable_by_python(fs_user_mount_t *vfs);
bool filesystem_is_writable_by_usb(fs_user_mount_t *vfs);

// Nested lock for file operations of the web workflow; false when the USB side holds it.
bool filesystem_lock(fs_user_mount_t *vfs);
void filesystem_unlock(fs_user_mount_t *vfs);
// The raw lock bit for the USB side (test-and-set; safe from the USB thread).
bool blockdev_lock(fs_user_mount_t *vfs);
void blockdev_unlock(fs_user_mount_t *vfs);

// The mount record that holds an absolute path, and the path inside it (the drive for
// the root); null when no mounted FAT filesystem holds it.
fs_user_mount_t *filesystem_for_path(const char *path_in, const char **path_under_mount);
bool filesystem_native_fatfs(fs_user_mount_t *vfs);

// FAT time: the override (packed FAT date-time, 0 = none) set by the web workflow.
void override_fattime(DWORD time);

// Flush timing state (read by tests and the tick).
extern volatile bool filesystem_dirty;
extern volatile uint32_t filesystem_flush_interval_ms;
extern volatile bool filesystem_flush_requested;

// The files a fresh drive holds.
extern const char filesystem_placeholder_text[];  // "/sd/placeholder.txt"
extern const char filesystem_code_py_text[];      // "/code.py"

// SD-card hooks (no effect on this board).
void automount_sd_card();
void filesystem_sdcard_init();
