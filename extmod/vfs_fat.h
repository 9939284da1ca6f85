// The FAT filesystem object (VfsFat): a mount record over a block device.
#pragma once

#include "extmod/vfs.h"
#include "lib/fatfs/ff.h"

struct fs_user_mount_t {
    vt_obj_base_t base;         // type VfsFat
    vt_vfs_blockdev_t blockdev;
    FATFS fatfs;                // fatfs.drv points at this record
    int8_t lock_count;          // nesting depth of filesystem_lock
};

extern const vt_obj_type_t vt_fat_vfs_type;
extern const vt_obj_type_t vt_type_vfs_fat_fileio;
extern const vt_obj_type_t vt_type_vfs_fat_textio;

// Error number of a FAT result (0 for FR_OK).
int fresult_to_errno(FRESULT res);
// The FAT result name, for diagnostics ("FR_NO_FILE").
const char *fresult_name(FRESULT res);

// Set up vfs as a FAT filesystem over a native device (no Python needed).
void vfs_fat_init_native(fs_user_mount_t *vfs, vt_obj_t dev, vt_vfs_native_readblocks_t read,
                         vt_vfs_native_writeblocks_t write, vt_vfs_native_ioctl_t ioctl, BYTE partition);

// The FAT filesystem's open files (used by the os layer and the file objects).
struct vt_obj_vfs_fat_file_t {
    vt_obj_base_t base;
    FIL fp;
    DWORD *cltbl;  // cluster link map on the interpreter heap, or null
};
vt_obj_t fatfs_builtin_open_self(vt_obj_t self, vt_obj_t path, vt_obj_t mode);
// Mode-string check: the FatFs mode bits and whether it is binary; raises ValueError.
BYTE vfs_fat_parse_mode(const char *mode, bool *binary);

// FAT date and time (packed as the directory entry holds them) to seconds since
// 1970 (no time zone), and back (times before 1980 become 1980-01-01).
uint64_t vfs_fat_time_to_seconds(WORD fdate, WORD ftime);
void vfs_fat_seconds_to_time(uint64_t seconds, WORD *fdate, WORD *ftime);
