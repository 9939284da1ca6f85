// The virtual board's flash: one device holding partition 3, NOR semantics,
// backed by a drive image file written through on every operation.
#include <zephyr/storage/flash_map.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint8_t ERASE_VALUE = 0xFF;

struct host_flash_t {
    uint8_t *data;
    size_t size;
    int fd;  // -1: memory only
    bool present;
    long fail_after;  // < 0: off
    host_flash_counts_t counts;
};

host_flash_t flash_dev = {nullptr, 0, -1, true, -1, {}};
const flash_parameters flash_params = {1, ERASE_VALUE};
flash_area storage_area;

const device *host_device() { return reinterpret_cast<const device *>(&flash_dev); }

bool ensure_attached() {
    if (flash_dev.data == nullptr && flash_dev.present) {
        return host_flash_attach(nullptr, 0) == 0;
    }
    return flash_dev.data != nullptr;
}

// Counts one operation against the fault budget; false when the flash has "lost power".
bool take_operation() {
    if (flash_dev.fail_after == 0) {
        return false;
    }
    if (flash_dev.fail_after > 0) {
        flash_dev.fail_after--;
    }
    return true;
}

bool range_ok(off_t off, size_t len) {
    return off >= 0 && static_cast<size_t>(off) <= flash_dev.size && len <= flash_dev.size - static_cast<size_t>(off);
}

int write_through(off_t off, size_t len) {
    if (flash_dev.fd < 0) {
        return 0;
    }
    const uint8_t *p = flash_dev.data + off;
    while (len > 0) {
        ssize_t n = pwrite(flash_dev.fd, p, len, off);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -EIO;
        }
        p += n;
        off += n;
        len -= static_cast<size_t>(n);
    }
    return 0;
}

}  // namespace

int host_flash_attach(const char *path, size_t size) {
    host_flash_detach();
    flash_dev.present = true;
    int fd = -1;
    size_t existing = 0;
    if (path != nullptr) {
        fd = open(path, O_RDWR | O_CREAT, 0644);
        if (fd < 0) {
            return -errno;
        }
        struct stat st;
        if (fstat(fd, &st) != 0) {
            int e = errno;
            close(fd);
            return -e;
        }
        existing = static_cast<size_t>(st.st_size);
    }
    if (size == 0) {
        size = existing ? existing : HOST_FLASH_DEFAULT_PARTITION_SIZE;
    }
    if (size < existing) {
        size = existing;
    }
    size = (size + HOST_FLASH_PAGE_SIZE - 1) / HOST_FLASH_PAGE_SIZE * HOST_FLASH_PAGE_SIZE;
    uint8_t *data = static_cast<uint8_t *>(std::malloc(size));
    if (data == nullptr) {
        if (fd >= 0) {
            close(fd);
        }
        return -ENOMEM;
    }
    std::memset(data, ERASE_VALUE, size);
    size_t got = 0;
    while (fd >= 0 && got < existing) {
        ssize_t n = pread(fd, data + got, existing - got, static_cast<off_t>(got));
        if (n <= 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    flash_dev.data = data;
    flash_dev.size = size;
    flash_dev.fd = fd;
    if (size > existing && write_through(static_cast<off_t>(existing), size - existing) != 0) {
        host_flash_detach();
        return -EIO;
    }
    return 0;
}

void host_flash_detach() {
    if (flash_dev.fd >= 0) {
        fsync(flash_dev.fd);
        close(flash_dev.fd);
    }
    std::free(flash_dev.data);
    flash_dev.data = nullptr;
    flash_dev.size = 0;
    flash_dev.fd = -1;
    flash_dev.fail_after = -1;
}

void host_flash_remove_partition() {
    host_flash_detach();
    flash_dev.present = false;
}

host_flash_counts_t host_flash_counts() { return flash_dev.counts; }
void host_flash_reset_counts() { flash_dev.counts = {}; }
void host_flash_fail_after(long ops) { flash_dev.fail_after = ops; }
const uint8_t *host_flash_data() { return flash_dev.data; }

// ---- Flash driver ----

int flash_read(const device *dev, off_t offset, void *data, size_t len) {
    if (dev != host_device() || !ensure_attached() || !range_ok(offset, len)) {
        return -EINVAL;
    }
    if (!take_operation()) {
        return -EIO;
    }
    flash_dev.counts.reads++;
    std::memcpy(data, flash_dev.data + offset, len);
    return 0;
}

int flash_write(const device *dev, off_t offset, const void *data, size_t len) {
    if (dev != host_device() || !ensure_attached() || !range_ok(offset, len)) {
        return -EINVAL;
    }
    const uint8_t *src = static_cast<const uint8_t *>(data);
    uint8_t *dst = flash_dev.data + offset;
    for (size_t i = 0; i < len; i++) {
        if ((src[i] & ~dst[i]) != 0) {
            return -EINVAL;  // NOR flash cannot set a cleared bit without an erase
        }
    }
    if (!take_operation()) {
        return -EIO;
    }
    flash_dev.counts.writes++;
    for (size_t i = 0; i < len; i++) {
        dst[i] &= src[i];
    }
    return write_through(offset, len);
}

int flash_erase(const device *dev, off_t offset, size_t size) {
    if (dev != host_device() || !ensure_attached() || !range_ok(offset, size) ||
        offset % HOST_FLASH_PAGE_SIZE != 0 || size % HOST_FLASH_PAGE_SIZE != 0) {
        return -EINVAL;
    }
    if (!take_operation()) {
        return -EIO;
    }
    flash_dev.counts.erases++;
    std::memset(flash_dev.data + offset, ERASE_VALUE, size);
    return write_through(offset, size);
}

const flash_parameters *flash_get_parameters(const device *dev) { return &flash_params; }

int flash_get_page_info_by_offs(const device *dev, off_t offset, flash_pages_info *info) {
    if (dev != host_device() || !ensure_attached() || offset < 0 || static_cast<size_t>(offset) >= flash_dev.size) {
        return -EINVAL;
    }
    info->index = static_cast<uint32_t>(offset / HOST_FLASH_PAGE_SIZE);
    info->start_offset = static_cast<off_t>(info->index) * HOST_FLASH_PAGE_SIZE;
    info->size = HOST_FLASH_PAGE_SIZE;
    return 0;
}

size_t flash_get_page_count(const device *dev) { return flash_dev.size / HOST_FLASH_PAGE_SIZE; }

// ---- Flash map ----

int flash_area_open(uint8_t id, const flash_area **fa) {
    if (id != FIXED_PARTITION_ID(storage_partition) || !ensure_attached()) {
        return -ENOENT;
    }
    storage_area.fa_id = id;
    storage_area.fa_device_id = 0;
    storage_area.fa_off = 0;
    storage_area.fa_size = flash_dev.size;
    storage_area.fa_dev = host_device();
    *fa = &storage_area;
    return 0;
}

void flash_area_close(const flash_area *fa) {}

int flash_area_read(const flash_area *fa, off_t off, void *dst, size_t len) {
    if (off < 0 || static_cast<size_t>(off) > fa->fa_size || len > fa->fa_size - static_cast<size_t>(off)) {
        return -EINVAL;
    }
    return flash_read(fa->fa_dev, fa->fa_off + off, dst, len);
}

int flash_area_write(const flash_area *fa, off_t off, const void *src, size_t len) {
    if (off < 0 || static_cast<size_t>(off) > fa->fa_size || len > fa->fa_size - static_cast<size_t>(off)) {
        return -EINVAL;
    }
    return flash_write(fa->fa_dev, fa->fa_off + off, src, len);
}

int flash_area_erase(const flash_area *fa, off_t off, size_t len) {
    if (off < 0 || static_cast<size_t>(off) > fa->fa_size || len > fa->fa_size - static_cast<size_t>(off)) {
        return -EINVAL;
    }
    return flash_erase(fa->fa_dev, fa->fa_off + off, len);
}

uint8_t flash_area_erased_val(const flash_area *fa) { return flash_get_parameters(fa->fa_dev)->erase_value; }

const device *flash_area_get_device(const flash_area *fa) { return fa->fa_dev; }
