// Flash driver interface of the virtual board (the operating system's names).
//
// The host flash is NOR-like: erase pages of 4096 bytes set every byte to the
// erase value 0xFF, and a write may only clear bits; a write that would turn a 0
// bit into 1 fails with -EINVAL and changes nothing.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

struct device;

struct flash_parameters {
    size_t write_block_size;
    uint8_t erase_value;
};

struct flash_pages_info {
    off_t start_offset;
    size_t size;
    uint32_t index;
};

// Offsets are device offsets. 0 or a negative error number.
int flash_read(const struct device *dev, off_t offset, void *data, size_t len);
int flash_write(const struct device *dev, off_t offset, const void *data, size_t len);
int flash_erase(const struct device *dev, off_t offset, size_t size);
const struct flash_parameters *flash_get_parameters(const struct device *dev);
int flash_get_page_info_by_offs(const struct device *dev, off_t offset, struct flash_pages_info *info);
size_t flash_get_page_count(const struct device *dev);
