// The internal drive's USB disk callbacks: arbitration with Python through the
// lock and write-protection bits, and auto-reload after the host has written.
#include "ports/zephyr-fw/supervisor/usb_disk.h"

#include <zephyr/sys/printk.h>

#include <cerrno>
#include <cstring>

#include "lib/fatfs/diskio.h"
#include "supervisor/shared/filesystem.h"

#include "supervisor/shared/reload.h"

namespace {

constexpr int DISK_ENOTSUP = -134;  // "not supported" as the operating system numbers it

volatile bool locked;         // the USB side holds the drive's lock bit
volatile bool content_write;  // the host wrote into the FAT or data area since the last sync

const disk_operations usb_disk_ops = {usb_disk_init, usb_disk_status, usb_disk_read, usb_disk_write, usb_disk_ioctl};
disk_info usb_disk = {nullptr, "FERROWICK", &usb_disk_ops, nullptr, 0};

// The virtual disk's sector count, through the FAT layer's control call.
bool sector_count(fs_user_mount_t *vfs, LBA_t *count) { return disk_ioctl(vfs, GET_SECTOR_COUNT, count) == RES_OK; }

}  // namespace

int usb_disk_register() { return disk_access_register(&usb_disk); }

int usb_disk_init(disk_info *disk) {
    printk("Initializing disk\n");
    return 0;
}

int usb_disk_status(disk_info *disk) {
    fs_user_mount_t *vfs = filesystem_ferrowick();
    if (vfs == nullptr) {
        printk("Status: No media\n");
        return DISK_STATUS_NOMEDIA;
    }
    if (!filesystem_is_writable_by_usb(vfs)) {
        printk("Status: Read-only\n");
        return DISK_STATUS_WR_PROTECT;
    }
    if (!locked) {
        if (!blockdev_lock(vfs)) {
            printk("Status: Locked\n");
            return DISK_STATUS_WR_PROTECT;
        }
        locked = true;  // kept until storage.remount releases the bit
    }
    return DISK_STATUS_OK;
}

int usb_disk_read(disk_info *disk, uint8_t *buf, uint32_t sector, uint32_t count) {
    fs_user_mount_t *vfs = filesystem_ferrowick();
    LBA_t total;
    if (vfs == nullptr || !sector_count(vfs, &total) || sector + count < sector || sector + count > total) {
        return -EIO;
    }
    return disk_read(vfs, buf, sector, count) == RES_OK ? 0 : -EIO;
}

int usb_disk_write(disk_info *disk, const uint8_t *buf, uint32_t sector, uint32_t count) {
    fs_user_mount_t *vfs = filesystem_ferrowick();
    LBA_t total;
    if (vfs == nullptr || !sector_count(vfs, &total) || sector + count < sector || sector + count > total) {
        return -EIO;  // outside the disk: an error reply, nothing written
    }
    autoreload_suspend(AUTORELOAD_SUSPEND_USB);
    DRESULT res = disk_write(vfs, buf, sector, count);
    FATFS *fatfs = &vfs->fatfs;
    // Keep the FAT layer's one-sector window current with what the host wrote.
    if (sector != 0 && sector == fatfs->winsect) {
        std::memcpy(fatfs->win, buf, 512);
    }
    if (fatfs->fs_type != 0 && sector >= fatfs->fatbase) {
        content_write = true;
    }
    return res == RES_OK ? 0 : -EIO;
}

int usb_disk_ioctl(disk_info *disk, uint8_t cmd, void *buff) {
    fs_user_mount_t *vfs = filesystem_ferrowick();
    if (vfs == nullptr) {
        return -EIO;
    }
    switch (cmd) {
        case DISK_IOCTL_GET_SECTOR_COUNT: {
            LBA_t count;
            if (!sector_count(vfs, &count)) {
                return -EIO;
            }
            *static_cast<uint32_t *>(buff) = count;
            return 0;
        }
        case DISK_IOCTL_GET_SECTOR_SIZE: {
            WORD size = 512;
            disk_ioctl(vfs, GET_SECTOR_SIZE, &size);
            *static_cast<uint32_t *>(buff) = size;
            return 0;
        }
        case DISK_IOCTL_CTRL_SYNC:
            disk_ioctl(vfs, CTRL_SYNC, nullptr);
            autoreload_resume(AUTORELOAD_SUSPEND_USB);
            if (content_write) {
                autoreload_trigger();
                content_write = false;
            }
            return 0;
        default:
            printk("Unsupported disk ioctl %02x\n", cmd);
            return DISK_ENOTSUP;
    }
}

bool usb_disk_holds_lock() { return locked; }
bool usb_disk_content_written() { return content_write; }
void usb_disk_reset_for_test() {
    locked = false;
    content_write = false;
}
