// The block-device calls the FAT layer makes; `drv` is FATFS::drv.
#pragma once

#include "lib/fatfs/ff.h"

typedef BYTE DSTATUS;
enum : DSTATUS { STA_NOINIT = 0x01, STA_NODISK = 0x02, STA_PROTECT = 0x04 };

typedef enum { RES_OK = 0, RES_ERROR, RES_WRPRT, RES_NOTRDY, RES_PARERR } DRESULT;

// disk_ioctl commands.
enum : BYTE {
    CTRL_SYNC = 0,         // flush the device's write cache
    GET_SECTOR_COUNT = 1,  // LBA_t
    GET_SECTOR_SIZE = 2,   // WORD
    GET_BLOCK_SIZE = 3,    // DWORD, erase block in sectors
    CTRL_TRIM = 4,
    IOCTL_INIT = 5,        // DSTATUS
    IOCTL_STATUS = 6,      // DSTATUS
};

DSTATUS disk_initialize(void *drv);
DSTATUS disk_status(void *drv);
DRESULT disk_read(void *drv, BYTE *buff, LBA_t sector, UINT count);
DRESULT disk_write(void *drv, const BYTE *buff, LBA_t sector, UINT count);
DRESULT disk_ioctl(void *drv, BYTE cmd, void *buff);
