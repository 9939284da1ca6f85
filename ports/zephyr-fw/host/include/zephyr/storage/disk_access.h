// Disk access registration of the virtual board (the operating system's names):
// the USB mass-storage class reaches a disk through these operations.
#pragma once

#include <cstdint>

struct device;
struct disk_info;

enum : int {
    DISK_STATUS_OK = 0x00,
    DISK_STATUS_UNINIT = 0x01,
    DISK_STATUS_NOMEDIA = 0x02,
    DISK_STATUS_WR_PROTECT = 0x04,
};

enum : uint8_t {
    DISK_IOCTL_GET_SECTOR_COUNT = 1,
    DISK_IOCTL_GET_SECTOR_SIZE = 2,
    DISK_IOCTL_RESERVED = 3,
    DISK_IOCTL_GET_ERASE_BLOCK_SZ = 4,
    DISK_IOCTL_CTRL_SYNC = 5,
    DISK_IOCTL_CTRL_INIT = 6,
    DISK_IOCTL_CTRL_DEINIT = 7,
};

struct disk_operations {
    int (*init)(struct disk_info *disk);
    int (*status)(struct disk_info *disk);
    int (*read)(struct disk_info *disk, uint8_t *data_buf, uint32_t start_sector, uint32_t num_sector);
    int (*write)(struct disk_info *disk, const uint8_t *data_buf, uint32_t start_sector, uint32_t num_sector);
    int (*ioctl)(struct disk_info *disk, uint8_t cmd, void *buff);
};

struct disk_info {
    struct disk_info *next;  // the registry's list
    const char *name;
    const struct disk_operations *ops;
    const struct device *dev;
    uint32_t refcnt;
};

int disk_access_register(struct disk_info *disk);    // 0, or -EINVAL when the name is taken
int disk_access_unregister(struct disk_info *disk);
// Host board: the registered disk of this name, or null (what the USB class would open).
struct disk_info *host_disk_access_find(const char *name);

// The calls a disk's user (the USB mass-storage class) makes, by disk name: the disk's
// operation's answer, or -ENODEV when no disk of that name is registered.
int disk_access_init(const char *pdrv);
int disk_access_status(const char *pdrv);
int disk_access_read(const char *pdrv, uint8_t *data_buf, uint32_t start_sector, uint32_t num_sector);
int disk_access_write(const char *pdrv, const uint8_t *data_buf, uint32_t start_sector, uint32_t num_sector);
int disk_access_ioctl(const char *pdrv, uint8_t cmd, void *buf);
