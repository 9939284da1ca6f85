// The FAT layer's block-device calls, on the mount record's block device.
#include "extmod/vfs_fat.h"
#include "lib/fatfs/diskio.h"

namespace {

// Connects FatFs to the block device inside a mount record. Reads and writes arrive with the mount
// as an opaque pointer, go to the device's own calls, and come back as FatFs result codes.
// disk_ioctl holds the status logic, and disk_initialize and disk_status are thin callers of it.
// No state is kept here; it lives in the mount's blockdev.
vt_vfs_blockdev_t *bdev_of(void *drv) { return &static_cast<fs_user_mount_t *>(drv)->blockdev; }

DSTATUS status_of(vt_vfs_blockdev_t *bdev) {
    return vt_vfs_blockdev_writable_by_python(bdev->flags) ? 0 : STA_PROTECT;
}

}  // namespace

DRESULT disk_read(void *drv, BYTE *buff, LBA_t sector, UINT count) {
    return vt_vfs_blockdev_read(bdev_of(drv), sector, count, buff) == 0 ? RES_OK : RES_ERROR;
}

DRESULT disk_write(void *drv, const BYTE *buff, LBA_t sector, UINT count) {
    vt_vfs_blockdev_t *bdev = bdev_of(drv);
    int ret = vt_vfs_blockdev_write(bdev, sector, count, buff);
    if (ret == -30) {  // EROFS: the device has no write method
        return RES_WRPRT;
    }
    return ret == 0 ? RES_OK : RES_ERROR;
}

// The type behind buff depends on cmd: LBA_t for the sector count, WORD for the sector size, DWORD
// for the block size and DSTATUS for the two status commands.
DRESULT disk_ioctl(void *drv, BYTE cmd, void *buff) {
    vt_vfs_blockdev_t *bdev = bdev_of(drv);
    switch (cmd) {
        case CTRL_SYNC:
            vt_vfs_blockdev_ioctl(bdev, VT_BLOCKDEV_IOCTL_SYNC, 0);
            return RES_OK;
        case GET_SECTOR_COUNT: {
            vt_int_t n = vt_vfs_blockdev_ioctl(bdev, VT_BLOCKDEV_IOCTL_BLOCK_COUNT, 0);
            if (n < 0) {
                return RES_ERROR;
            }
            *static_cast<LBA_t *>(buff) = static_cast<LBA_t>(n);
            return RES_OK;
        }
        case GET_SECTOR_SIZE: {
            // A zero or negative answer falls back to 512-byte sectors, so FatFs is not handed a
            // size of 0.
            vt_int_t n = vt_vfs_blockdev_ioctl(bdev, VT_BLOCKDEV_IOCTL_BLOCK_SIZE, 0);
            *static_cast<WORD *>(buff) = static_cast<WORD>(n <= 0 ? 512 : n);
            return RES_OK;
        }
        case GET_BLOCK_SIZE:
            *static_cast<DWORD *>(buff) = 1;
            return RES_OK;
        case IOCTL_INIT: {
            vt_int_t r = vt_vfs_blockdev_ioctl(bdev, VT_BLOCKDEV_IOCTL_INIT, 0);
            DSTATUS st = (r > 0) ? static_cast<DSTATUS>(STA_NOINIT) : status_of(bdev);
            *static_cast<DSTATUS *>(buff) = st;
            return RES_OK;
        }
        case IOCTL_STATUS:
            *static_cast<DSTATUS *>(buff) = status_of(bdev);
            return RES_OK;
        default:
            return RES_PARERR;
    }
}

DSTATUS disk_initialize(void *drv) {
    DSTATUS st = 0;
    disk_ioctl(drv, IOCTL_INIT, &st);
    return st;
}

DSTATUS disk_status(void *drv) {
    DSTATUS st = 0;
    disk_ioctl(drv, IOCTL_STATUS, &st);
    return st;
}
