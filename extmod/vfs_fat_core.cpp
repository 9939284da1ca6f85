// VfsFat's C side: native set-up, import lookups and the result-to-errno table.
#include <cerrno>

#include "extmod/vfs_fat.h"

namespace {

// Supplies the parts of the FAT object that work without Python code: error translation, set-up
// over a native device, and conversion between packed FAT dates and seconds since 1970. Error
// numbers and names come from one table indexed by the FatFs result. Set-up only fills in the
// record and does not touch the device, so mounting is left to the caller. Time conversion goes
// through a day count, with the two calendar helpers acting as inverses of each other.
struct fresult_info_t {
    uint8_t err;
    const char *name;
};

constexpr fresult_info_t fresult_table[] = {
    {0, "FR_OK"},
    {EIO, "FR_DISK_ERR"},
    {EIO, "FR_INT_ERR"},
    {EBUSY, "FR_NOT_READY"},
    {ENOENT, "FR_NO_FILE"},
    {ENOENT, "FR_NO_PATH"},
    {EINVAL, "FR_INVALID_NAME"},
    {EACCES, "FR_DENIED"},
    {EEXIST, "FR_EXIST"},
    {EINVAL, "FR_INVALID_OBJECT"},
    {EROFS, "FR_WRITE_PROTECTED"},
    {ENODEV, "FR_INVALID_DRIVE"},
    {ENODEV, "FR_NOT_ENABLED"},
    {ENODEV, "FR_NO_FILESYSTEM"},
    {EIO, "FR_MKFS_ABORTED"},
    {EIO, "FR_TIMEOUT"},
    {EIO, "FR_LOCKED"},
    {ENOMEM, "FR_NOT_ENOUGH_CORE"},
    {EMFILE, "FR_TOO_MANY_OPEN_FILES"},
    {EINVAL, "FR_INVALID_PARAMETER"},
};
// Catches a missing or extra row, but not two rows in the wrong order: row n must describe result
// code n.
static_assert(VT_ARRAY_SIZE(fresult_table) == FR_INVALID_PARAMETER + 1);

}  // namespace

int fresult_to_errno(FRESULT res) {
    // The unsigned cast sends negative codes past the end of the table too, so anything unknown
    // becomes EIO.
    return static_cast<unsigned>(res) < VT_ARRAY_SIZE(fresult_table) ? fresult_table[res].err : EIO;
}

const char *fresult_name(FRESULT res) {
    return static_cast<unsigned>(res) < VT_ARRAY_SIZE(fresult_table) ? fresult_table[res].name : "FR_?";
}

void vfs_fat_init_native(fs_user_mount_t *vfs, vt_obj_t dev, vt_vfs_native_readblocks_t read,
                         vt_vfs_native_writeblocks_t write, vt_vfs_native_ioctl_t ioctl, BYTE partition) {
    vfs->base.type = &vt_fat_vfs_type;
    // Bits already in flags are kept, so the caller must have given the field a value beforehand.
    vfs->blockdev.flags = vfs->blockdev.flags | VT_BLOCKDEV_FLAG_NATIVE | VT_BLOCKDEV_FLAG_HAVE_IOCTL;
    vfs->blockdev.block_size = 512;
    vfs->blockdev.readblocks[0] = VT_OBJ_FROM_PTR(reinterpret_cast<const void *>(read));
    vfs->blockdev.readblocks[1] = dev;
    vfs->blockdev.writeblocks[0] = VT_OBJ_FROM_PTR(reinterpret_cast<const void *>(write));
    vfs->blockdev.writeblocks[1] = dev;
    vfs->blockdev.u.ioctl[0] = VT_OBJ_FROM_PTR(reinterpret_cast<const void *>(ioctl));
    vfs->blockdev.u.ioctl[1] = dev;
    vfs->fatfs.drv = vfs;
    vfs->fatfs.part = partition;
    vfs->lock_count = 0;
}

namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
    // January and February count as the last months of the previous year, which puts the leap day
    // at the end of a year.
    y -= m <= 2;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    unsigned yoe = static_cast<unsigned>(y - era * 400);
    unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01 the year is 1969, era 4, yoe 369 and doy 306, so doe is 135080; 584388 +
    // 135080 - 719468 is 0.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civil_from_days(int64_t z, int64_t *y, unsigned *m, unsigned *d) {
    z += 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    unsigned doe = static_cast<unsigned>(z - era * 146097);
    // The divisions take out the leap days so that a plain division by 365 gives the year. Day 0
    // retraces the example above: doe 135080 gives yoe 369.
    unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    unsigned mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = static_cast<int64_t>(yoe) + era * 400 + (*m <= 2);
}

}  // namespace

uint64_t vfs_fat_time_to_seconds(WORD fdate, WORD ftime) {
    unsigned month = (fdate >> 5) & 15, day = fdate & 31;
    // A date field of zero, as in an entry that was never stamped, has month and day 0; raising
    // both to 1 gives 1980-01-01.
    if (month < 1) {
        month = 1;
    }
    if (month > 12) {
        month = 12;
    }
    if (day < 1) {
        day = 1;
    }
    int64_t days = days_from_civil(1980 + (fdate >> 9), month, day);
    return static_cast<uint64_t>(days) * 86400 + (ftime >> 11) * 3600 + ((ftime >> 5) & 63) * 60 + (ftime & 31) * 2;
}

void vfs_fat_seconds_to_time(uint64_t seconds, WORD *fdate, WORD *ftime) {
    const uint64_t min = 315532800;  // 1980-01-01
    if (seconds < min) {
        seconds = min;
    }
    int64_t y;
    unsigned m, d;
    civil_from_days(static_cast<int64_t>(seconds / 86400), &y, &m, &d);
    // The year field has 7 bits, so 2107 (1980 + 127) is the last that fits; later dates keep
    // their month and day.
    if (y > 2107) {
        y = 2107;
    }
    // Seconds are stored halved, so an odd second is rounded down: 59 is stored as 29 and reads
    // back as 58.
    uint32_t s = static_cast<uint32_t>(seconds % 86400);
    *fdate = static_cast<WORD>(((y - 1980) << 9) | (m << 5) | d);
    *ftime = static_cast<WORD>(((s / 3600) << 11) | (((s / 60) % 60) << 5) | ((s % 60) / 2));
}
