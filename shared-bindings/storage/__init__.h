// The storage module: mounting filesystems and the drive's ownership between
// Python and the USB host. Every function may raise.
#pragma once

#include "py/obj.h"

void common_hal_storage_mount(vt_obj_t vfs_obj, const char *path, bool readonly);
void common_hal_storage_umount_path(const char *path);
void common_hal_storage_umount_object(vt_obj_t vfs_obj);
void common_hal_storage_remount(const char *path, bool readonly, bool disable_concurrent_write_protection);
vt_obj_t common_hal_storage_getmount(const char *path);
[[noreturn]] void common_hal_storage_erase_filesystem(bool extended);
bool common_hal_storage_disable_usb_drive();
bool common_hal_storage_enable_usb_drive();
