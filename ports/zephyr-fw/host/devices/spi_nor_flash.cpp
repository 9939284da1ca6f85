// An SPI NOR flash chip with the common command set: JEDEC ID 0x9F, read status
// 0x05 (bit 0 busy, bit 1 write enabled), write enable 0x06 / disable 0x04, read
// 0x03 and fast read 0x0B (three address bytes; one dummy byte for 0x0B), page
// program 0x02 (256-byte pages, wrapping inside the page, bits only cleared),
// sector erase 0x20 (4 KiB), block erase 0xD8 (64 KiB), chip erase 0xC7 / 0x60.
// A command starts when chip select becomes active and a program or erase takes
// effect when it goes inactive, after which the chip is busy for the set time and
// ignores everything but reading the status. Optionally kept in a file. Chip
// select (active low) idles high until the board drives it.
//   [[spi]] type = "nor_flash", cs = "P0_10", size = 1048576, jedec_id = 0xEF4014,
//           file = "flash.bin", page_program_us = 700, sector_erase_us = 45000
#include <zephyr/kernel.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ports/zephyr-fw/host/devices/sim_device.h"
#include "ports/zephyr-fw/host/drivers/host_gpio.h"

namespace {

constexpr unsigned PAGE = 256;
constexpr unsigned SECTOR = 4096;
constexpr unsigned BLOCK = 65536;

struct flash_t {
    uint8_t *mem;
    uint32_t size;
    uint32_t jedec_id;
    int fd;
    bool write_enabled;
    int64_t busy_until;
    int64_t program_ticks;
    int64_t erase_ticks;
    // The command of the current selection.
    uint8_t command;
    unsigned count;  // bytes of this selection so far
    uint32_t address;
    uint8_t page[PAGE];
    bool page_dirty[PAGE];
    bool program_pending;
};

bool busy(const flash_t *f) { return k_uptime_ticks() < f->busy_until; }

uint8_t status(const flash_t *f) { return static_cast<uint8_t>((busy(f) ? 1 : 0) | (f->write_enabled ? 2 : 0)); }

void save(flash_t *f, uint32_t at, uint32_t len) {
    if (f->fd >= 0 && pwrite(f->fd, f->mem + at, len, at) != static_cast<ssize_t>(len)) {
        std::fprintf(stderr, "nor_flash: can't write its file: %s\n", std::strerror(errno));
    }
}

void erase(flash_t *f, uint32_t unit) {
    uint32_t at = unit >= f->size ? 0 : f->address & ~(unit - 1);
    uint32_t len = unit >= f->size ? f->size : unit;
    std::memset(f->mem + at, 0xff, len);
    save(f, at, len);
    f->busy_until = k_uptime_ticks() + f->erase_ticks * (len / SECTOR);
}

// One byte of the current command: returns what the chip sends back.
uint8_t step(flash_t *f, uint8_t in) {
    unsigned i = f->count++;
    if (i == 0) {
        f->command = in;
        if (busy(f) && in != 0x05) {
            f->command = 0;  // busy: ignored
        } else if (in == 0x06) {
            f->write_enabled = true;
        } else if (in == 0x04) {
            f->write_enabled = false;
        }
        return 0xff;
    }
    switch (f->command) {
        case 0x9F:
            return i <= 3 ? static_cast<uint8_t>(f->jedec_id >> (8 * (3 - i))) : 0xff;
        case 0x05:
            return status(f);
        case 0x03:
        case 0x0B:
        case 0x02:
        case 0x20:
        case 0xD8: {
            if (i <= 3) {
                f->address = ((f->address << 8) | in) & 0xffffff;
                if (i == 3) {
                    f->address %= f->size;
                }
                return 0xff;
            }
            if (f->command == 0x03 || (f->command == 0x0B && i > 4)) {
                uint8_t v = f->mem[f->address];
                f->address = (f->address + 1) % f->size;
                return v;
            }
            if (f->command == 0x02 && f->write_enabled) {
                unsigned at = (f->address + (i - 4)) % PAGE;
                f->page[at] = in;
                f->page_dirty[at] = true;
                f->program_pending = true;
            }
            return 0xff;
        }
        default:
            return 0xff;
    }
}

// Chip select went inactive: the command takes effect.
void finish(flash_t *f) {
    if (f->write_enabled && f->count > 0) {
        bool done = false;
        if (f->command == 0x02 && f->program_pending) {
            uint32_t base = f->address & ~(PAGE - 1);
            for (unsigned i = 0; i < PAGE; i++) {
                if (f->page_dirty[i]) {
                    f->mem[base + i] &= f->page[i];
                }
            }
            save(f, base, PAGE);
            f->busy_until = k_uptime_ticks() + f->program_ticks;
            done = true;
        } else if (f->command == 0x20 && f->count >= 4) {
            erase(f, SECTOR);
            done = true;
        } else if (f->command == 0xD8 && f->count >= 4) {
            erase(f, BLOCK);
            done = true;
        } else if ((f->command == 0xC7 || f->command == 0x60) && f->count == 1) {
            erase(f, f->size);
            done = true;
        }
        if (done) {
            f->write_enabled = false;
        }
    }
    f->count = 0;
    f->program_pending = false;
    std::memset(f->page_dirty, 0, sizeof(f->page_dirty));
}

void transfer(sim_device_t *dev, const uint8_t *out, uint8_t *in, size_t len) {
    auto *f = static_cast<flash_t *>(dev->state);
    for (size_t i = 0; i < len; i++) {
        in[i] = step(f, out[i]);
    }
}

void edge(sim_device_t *dev, int line, bool level) {
    auto *f = static_cast<flash_t *>(dev->state);
    bool active = level != dev->line_active_low;
    if (active) {
        f->count = 0;
        f->program_pending = false;
        std::memset(f->page_dirty, 0, sizeof(f->page_dirty));
    } else {
        finish(f);
    }
}

void destroy(sim_device_t *dev) {
    auto *f = static_cast<flash_t *>(dev->state);
    host_gpio_drive(dev->line, -1);
    if (f->fd >= 0) {
        close(f->fd);
    }
    std::free(f->mem);
    std::free(f);
}

const sim_device_ops_t ops = {nullptr, nullptr, nullptr, nullptr, transfer, edge, nullptr, destroy};

bool create(sim_device_t *dev, sim_config_t *c) {
    int64_t size = 1 << 20, jedec_id = 0xEF4014, program_us = 700, erase_us = 45000;
    const char *file = nullptr;
    if (!sim_config_pin(c, "cs", true, &dev->line) || !sim_config_int(c, "size", BLOCK, 1 << 24, false, &size) ||
        !sim_config_int(c, "jedec_id", 0, 0xffffff, false, &jedec_id) ||
        !sim_config_int(c, "page_program_us", 0, 1000000, false, &program_us) ||
        !sim_config_int(c, "sector_erase_us", 0, 10000000, false, &erase_us) ||
        !sim_config_string(c, "file", false, &file)) {
        return false;
    }
    if (size & (size - 1)) {
        return sim_config_fail(c, "'size' must be a power of two");
    }
    auto *f = static_cast<flash_t *>(std::calloc(1, sizeof(flash_t)));
    if (f == nullptr || (f->mem = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(size)))) == nullptr) {
        std::abort();
    }
    f->size = static_cast<uint32_t>(size);
    std::memset(f->mem, 0xff, f->size);
    f->jedec_id = static_cast<uint32_t>(jedec_id);
    f->fd = -1;
    f->program_ticks = program_us * CONFIG_SYS_CLOCK_TICKS_PER_SEC / 1000000;
    f->erase_ticks = erase_us * CONFIG_SYS_CLOCK_TICKS_PER_SEC / 1000000;
    if (file != nullptr && (f->fd = sim_config_backing_file(c, file, "flash", f->mem, f->size)) < 0) {
        std::free(f->mem);
        std::free(f);
        return false;
    }
    dev->line_active_low = true;
    host_gpio_drive(dev->line, 1);  // chip select idles high through the board's resistor
    dev->state = f;
    dev->ops = &ops;
    return true;
}

}  // namespace

const sim_device_kind_t sim_kind_spi_nor_flash = {"nor_flash", SIM_BUS_SPI, create};
