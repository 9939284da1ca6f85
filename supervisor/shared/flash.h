// The internal drive's flash store (port) and its 512-byte block device (shared).
//
// Block numbers of supervisor_flash_* are flash blocks; the block device adds the
// generated partition record as sector 0, so sector n + 1 is flash block n.
// Every read, write and flush is serialised by one re-entrant mutex, so these
// calls are safe from the USB thread as well as the main thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

struct fs_user_mount_t;

// ---- Flash store (ports/zephyr-fw/supervisor/internal_flash.cpp) ----
void supervisor_flash_init();
uint32_t supervisor_flash_get_block_size();
uint32_t supervisor_flash_get_block_count();  // 0 when the store is absent
// 0 ok, 1 error.
uint32_t supervisor_flash_read_blocks(uint8_t *dest, uint32_t block, uint32_t num_blocks);
uint32_t supervisor_flash_write_blocks(const uint8_t *src, uint32_t block, uint32_t num_blocks);
void port_internal_flash_flush();      // write the cached page back, keep the RAM buffers
void supervisor_flash_release_cache(); // write back and free the RAM buffers

// ---- Block device (supervisor/shared/flash.cpp) ----
vt_uint_t flash_read_blocks(vt_obj_t self, uint8_t *dest, uint32_t sector, uint32_t count);   // 0 ok
vt_uint_t flash_write_blocks(vt_obj_t self, const uint8_t *src, uint32_t sector, uint32_t count);
bool flash_ioctl(vt_obj_t self, uint32_t op, uint32_t arg, vt_int_t *out);
void supervisor_flash_flush();
void supervisor_flash_init_vfs(fs_user_mount_t *vfs);
// Sector 0 as the block device presents it.
void supervisor_flash_partition_record(uint8_t *dest, uint32_t num_blocks);

// Host board: page-cache activity of the store, for tests.
struct supervisor_flash_stats_t {
    uint32_t page_flushes;    // pages erased and rewritten from the cache
    uint32_t direct_writes;   // blocks written straight into erased flash
    uint32_t scratch_flushes; // pages rewritten through the scratch page
};
supervisor_flash_stats_t supervisor_flash_get_stats();
bool supervisor_flash_has_ram_cache();
// Host board: make the RAM cache allocation fail (the scratch page takes its place).
void supervisor_flash_fail_cache_allocation_for_test(bool fail);
// Host board: forget the store's state (the next init starts from the partition again).
void supervisor_flash_reset_for_test();
