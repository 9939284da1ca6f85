// Flash partitions of the virtual board (the operating system's flash-map names).
//
// Partition 3 holds the internal drive; on the host it is backed by a drive
// image file (or by memory when none is attached).
#pragma once

#include <zephyr/drivers/flash.h>

#include <cstddef>
#include <cstdint>

struct flash_area {
    uint8_t fa_id;
    uint8_t fa_device_id;
    uint16_t pad16;
    off_t fa_off;
    size_t fa_size;
    const struct device *fa_dev;
};

#define FIXED_PARTITION_ID(label) (FIXED_PARTITION_ID_##label)
#define FIXED_PARTITION_ID_storage_partition 3

// 0 or a negative error number (-ENOENT: no such partition).
int flash_area_open(uint8_t id, const struct flash_area **fa);
void flash_area_close(const struct flash_area *fa);
int flash_area_read(const struct flash_area *fa, off_t off, void *dst, size_t len);
int flash_area_write(const struct flash_area *fa, off_t off, const void *src, size_t len);
int flash_area_erase(const struct flash_area *fa, off_t off, size_t len);
uint8_t flash_area_erased_val(const struct flash_area *fa);
const struct device *flash_area_get_device(const struct flash_area *fa);

// ---- Host board only ----
constexpr size_t HOST_FLASH_PAGE_SIZE = 4096;
constexpr size_t HOST_FLASH_DEFAULT_PARTITION_SIZE = 2 * 1024 * 1024;
constexpr size_t HOST_FLASH_MIN_IMAGE_SIZE = 64 * 1024;
constexpr size_t HOST_FLASH_MAX_IMAGE_SIZE = 256u * 1024 * 1024;

// Back partition 3 by a file (created erased at `size` bytes, or extended with erased
// bytes when shorter; an existing longer file keeps its size) or, with a null path,
// by erased memory. Size 0 = the existing file's size or the default. 0 or -errno.
int host_flash_attach(const char *path, size_t size);
// Back partition 3 by an existing image file, unchanged: no byte of it is written
// until a command writes. -EINVAL when its size is not a whole number of erase pages
// from the minimum to the maximum image size. A commit that was cut short (its journal
// PATH.commit is whole) is completed first, in memory only when the file cannot be written.
int host_flash_open_image(const char *path, bool writable);
bool host_flash_image_size_ok(size_t size);
// Forget a cut-short commit of the image at `path` (a new image takes the name).
void host_flash_remove_journal(const char *path);
// Tests: host_flash_commit stops with -EINTR once the journal is synced.
void host_flash_cut_commits_for_test(bool cut);
// From now on the image file sees no write until host_flash_commit, which writes the
// held writes and erases to the journal PATH.commit, syncs it, plays them into the
// image in their order and removes the journal: a kill at any point leaves the image as
// it was or, at the next open, as the commit makes it. Images attached by
// host_flash_attach are committed without a journal. Detaching drops writes still held.
void host_flash_hold_writes();
int host_flash_commit();
void host_flash_detach();
// Remove partition 3 (flash_area_open then fails), until the next attach.
void host_flash_remove_partition();

struct host_flash_counts_t {
    uint32_t reads;
    uint32_t writes;
    uint32_t erases;
};
host_flash_counts_t host_flash_counts();
void host_flash_reset_counts();
// Erases of one erase page (HOST_FLASH_PAGE_SIZE bytes) since attach or the last reset
// of the counts, and the number of pages.
uint32_t host_flash_page_erases(uint32_t page);
uint32_t host_flash_page_count();
// Power-loss simulation: after `ops` more successful read/write/erase operations every
// operation fails with -EIO (the flash keeps its state). A negative value switches it off.
void host_flash_fail_after(long ops);
// Direct view of the partition's bytes (tests only).
const uint8_t *host_flash_data();
