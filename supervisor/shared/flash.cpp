// The internal drive's block device: flash blocks behind a generated partition
// record, so that a USB host sees a partitioned disk.
#include "supervisor/shared/flash.h"

#include <cstring>

#include "extmod/vfs_fat.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/tick.h"

namespace {
// Shows a USB host or the FAT layer a partitioned disk while the flash store holds only the
// partition's contents. Reads build sector 0 on the spot and pass the rest on shifted by one, so
// sector 5 is flash block 4. The first write after a flush marks the drive dirty and enables the
// tick. supervisor_flash_flush clears the mark and disables the tick again, so the two calls stay
// paired.
constexpr uint32_t SECTOR_SIZE = 512;
}

void supervisor_flash_partition_record(uint8_t *dest, uint32_t num_blocks) {
    std::memset(dest, 0, SECTOR_SIZE);
    uint8_t *pte = dest + 446;
    pte[0] = 0x00;  // not bootable
    uint8_t chs = num_blocks ? 0xFF : 0x00;
    pte[1] = pte[2] = pte[3] = chs;
    pte[4] = 0x06;
    pte[5] = pte[6] = pte[7] = chs;
    pte[8] = 1;  // first sector 1, little-endian
    // The sector count is little-endian like the first sector: 0x1F00 blocks give the bytes 00 1F
    // 00 00.
    pte[12] = static_cast<uint8_t>(num_blocks);
    pte[13] = static_cast<uint8_t>(num_blocks >> 8);
    pte[14] = static_cast<uint8_t>(num_blocks >> 16);
    pte[15] = static_cast<uint8_t>(num_blocks >> 24);
    dest[510] = 0x55;
    dest[511] = 0xAA;
}

vt_uint_t flash_read_blocks(vt_obj_t self, uint8_t *dest, uint32_t sector, uint32_t count) {
    if (count == 0) {
        return 0;
    }
    // A read of 4 sectors from 0 puts the record in the first 512 bytes and flash blocks 0 to 2
    // after it.
    if (sector == 0) {
        supervisor_flash_partition_record(dest, supervisor_flash_get_block_count());
        dest += SECTOR_SIZE;
        count--;
        sector = 1;
        if (count == 0) {
            return 0;
        }
    }
    return supervisor_flash_read_blocks(dest, sector - 1, count);
}

vt_uint_t flash_write_blocks(vt_obj_t self, const uint8_t *src, uint32_t sector, uint32_t count) {
    if (sector == 0) {
        // The partition record is generated: a one-sector write is dropped.
        return count == 1 ? 0 : 1;
    }
    // Only the change from clean to dirty enables the tick; enabling it on each write would
    // outnumber the single disable at the flush.
    if (!filesystem_dirty) {
        filesystem_dirty = true;
        supervisor_enable_tick();
    }
    return supervisor_flash_write_blocks(src, sector - 1, count);
}

bool flash_ioctl(vt_obj_t self, uint32_t op, uint32_t arg, vt_int_t *out) {
    *out = 0;
    switch (op) {
        case VT_BLOCKDEV_IOCTL_INIT:
            supervisor_flash_init();
            return true;
        case VT_BLOCKDEV_IOCTL_DEINIT:
        case VT_BLOCKDEV_IOCTL_SYNC:
            supervisor_flash_flush();
            return true;
        // One more than the store holds, for the generated sector 0.
        case VT_BLOCKDEV_IOCTL_BLOCK_COUNT:
            *out = static_cast<vt_int_t>(supervisor_flash_get_block_count() + 1);
            return true;
        case VT_BLOCKDEV_IOCTL_BLOCK_SIZE:
            *out = SECTOR_SIZE;
            return true;
        default:
            return false;
    }
}

void supervisor_flash_flush() {
    port_internal_flash_flush();
    if (filesystem_dirty) {
        filesystem_dirty = false;
        supervisor_disable_tick();
    }
}

void supervisor_flash_init_vfs(fs_user_mount_t *vfs) {
    vfs_fat_init_native(vfs, VT_OBJ_FROM_PTR(vfs), flash_read_blocks, flash_write_blocks, flash_ioctl, 1);
}
