// A 24C32-style serial EEPROM: 4096 bytes, two address bytes (the top four bits
// are ignored), 32-byte pages. A write of data bytes is taken into the page
// buffer (wrapping inside the page) and committed at the stop condition, which
// starts the write cycle: until it ends the chip acknowledges nothing, so drivers
// poll with an address-only write. Reads continue from the address pointer and
// wrap at the end of the memory. Optionally kept in a file (created full of 0xFF).
//   [[i2c]] type = "eeprom_24c32", address = 0x50, file = "eeprom.bin", write_cycle_ms = 5
#include <zephyr/kernel.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ports/zephyr-fw/host/devices/sim_device.h"

namespace {

constexpr unsigned SIZE = 4096;
constexpr unsigned PAGE = 32;

struct eeprom_t {
    uint8_t mem[SIZE];
    uint8_t page[PAGE];      // data of the write in progress
    bool page_dirty[PAGE];
    unsigned pointer;        // address of the next byte read or written
    unsigned address_bytes;  // address bytes seen in this write (0..2)
    unsigned data_bytes;     // data bytes seen in this write
    int64_t busy_until;      // kernel tick at which the write cycle ends
    int64_t cycle_ticks;
    int fd;                  // -1: memory only
};

bool busy(const eeprom_t *e) { return k_uptime_ticks() < e->busy_until; }

bool start(sim_device_t *dev, bool read) {
    auto *e = static_cast<eeprom_t *>(dev->state);
    if (busy(e)) {
        return false;
    }
    // A (repeated) start abandons a write that has not been stopped.
    e->address_bytes = read ? 2 : 0;
    e->data_bytes = 0;
    std::memset(e->page_dirty, 0, sizeof(e->page_dirty));
    return true;
}

size_t write(sim_device_t *dev, const uint8_t *data, size_t len) {
    auto *e = static_cast<eeprom_t *>(dev->state);
    for (size_t i = 0; i < len; i++) {
        if (e->address_bytes == 0) {
            e->pointer = (static_cast<unsigned>(data[i]) << 8) & (SIZE - 1);
            e->address_bytes = 1;
        } else if (e->address_bytes == 1) {
            e->pointer = (e->pointer | data[i]) & (SIZE - 1);
            e->address_bytes = 2;
        } else {
            unsigned at = (e->pointer + e->data_bytes) % PAGE;
            e->page[at] = data[i];
            e->page_dirty[at] = true;
            e->data_bytes++;
        }
    }
    return len;
}

void read(sim_device_t *dev, uint8_t *data, size_t len) {
    auto *e = static_cast<eeprom_t *>(dev->state);
    for (size_t i = 0; i < len; i++) {
        data[i] = e->mem[e->pointer];
        e->pointer = (e->pointer + 1) % SIZE;
    }
}

void save_page(eeprom_t *e, unsigned base) {
    if (e->fd >= 0 && pwrite(e->fd, e->mem + base, PAGE, base) != static_cast<ssize_t>(PAGE)) {
        std::fprintf(stderr, "eeprom: can't write its file: %s\n", std::strerror(errno));
    }
}

void stop(sim_device_t *dev) {
    auto *e = static_cast<eeprom_t *>(dev->state);
    if (e->address_bytes == 2 && e->data_bytes > 0) {
        unsigned base = e->pointer & ~(PAGE - 1);
        for (unsigned i = 0; i < PAGE; i++) {
            if (e->page_dirty[i]) {
                e->mem[base + i] = e->page[i];
            }
        }
        save_page(e, base);
        e->pointer = base + (e->pointer + e->data_bytes) % PAGE;
        e->busy_until = k_uptime_ticks() + e->cycle_ticks;
    }
    e->address_bytes = 0;
    e->data_bytes = 0;
    std::memset(e->page_dirty, 0, sizeof(e->page_dirty));
}

void destroy(sim_device_t *dev) {
    auto *e = static_cast<eeprom_t *>(dev->state);
    if (e->fd >= 0) {
        close(e->fd);
    }
    std::free(e);
}

const sim_device_ops_t ops = {start, write, read, stop, nullptr, nullptr, nullptr, destroy};

bool create(sim_device_t *dev, sim_config_t *c) {
    int64_t address = 0, cycle_ms = 5;
    const char *file = nullptr;
    if (!sim_config_int(c, "address", 0x08, 0x77, true, &address) ||
        !sim_config_int(c, "write_cycle_ms", 0, 1000, false, &cycle_ms) ||
        !sim_config_string(c, "file", false, &file)) {
        return false;
    }
    auto *e = static_cast<eeprom_t *>(std::calloc(1, sizeof(eeprom_t)));
    if (e == nullptr) {
        std::abort();
    }
    std::memset(e->mem, 0xff, SIZE);
    e->fd = -1;
    e->cycle_ticks = cycle_ms * CONFIG_SYS_CLOCK_TICKS_PER_SEC / 1000;
    if (file != nullptr && (e->fd = sim_config_backing_file(c, file, "EEPROM", e->mem, SIZE)) < 0) {
        std::free(e);
        return false;
    }
    dev->address = static_cast<uint16_t>(address);
    dev->state = e;
    dev->ops = &ops;
    return true;
}

}  // namespace

const sim_device_kind_t sim_kind_eeprom_24c32 = {"eeprom_24c32", SIM_BUS_I2C, create};
