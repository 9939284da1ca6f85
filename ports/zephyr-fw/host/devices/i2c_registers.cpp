// An I2C register file: the first byte written sets the register pointer, further
// bytes are stored from there, reads return registers from there; the pointer
// steps by one after each byte and wraps at the end. Models any sensor with a map
// of 8-bit registers.
//   [[i2c]] type = "registers", address = 0x68, size = 128, values = [0x68, 0x00]
#include <cstdlib>
#include <cstring>

#include "ports/zephyr-fw/host/devices/sim_device.h"

namespace {

struct registers_t {
    uint8_t regs[256];
    unsigned size;
    unsigned pointer;
    bool pointer_set;  // the first byte of this write was the pointer
};

bool start(sim_device_t *dev, bool read) {
    static_cast<registers_t *>(dev->state)->pointer_set = false;
    return true;
}

size_t write(sim_device_t *dev, const uint8_t *data, size_t len) {
    auto *r = static_cast<registers_t *>(dev->state);
    for (size_t i = 0; i < len; i++) {
        if (!r->pointer_set) {
            if (data[i] >= r->size) {
                return i;  // no such register: not acknowledged
            }
            r->pointer = data[i];
            r->pointer_set = true;
        } else {
            r->regs[r->pointer] = data[i];
            r->pointer = (r->pointer + 1) % r->size;
        }
    }
    return len;
}

void read(sim_device_t *dev, uint8_t *data, size_t len) {
    auto *r = static_cast<registers_t *>(dev->state);
    for (size_t i = 0; i < len; i++) {
        data[i] = r->regs[r->pointer];
        r->pointer = (r->pointer + 1) % r->size;
    }
}

void destroy(sim_device_t *dev) { std::free(dev->state); }

const sim_device_ops_t ops = {start, write, read, nullptr, nullptr, nullptr, nullptr, destroy};

bool create(sim_device_t *dev, sim_config_t *c) {
    int64_t address = 0, size = 256;
    int64_t values[256];
    size_t count = 0;
    if (!sim_config_int(c, "address", 0x08, 0x77, true, &address) || !sim_config_int(c, "size", 1, 256, false, &size) ||
        !sim_config_int_array(c, "values", 0, 255, static_cast<size_t>(size), values, &count)) {
        return false;
    }
    auto *r = static_cast<registers_t *>(std::calloc(1, sizeof(registers_t)));
    if (r == nullptr) {
        std::abort();
    }
    r->size = static_cast<unsigned>(size);
    for (size_t i = 0; i < count; i++) {
        r->regs[i] = static_cast<uint8_t>(values[i]);
    }
    dev->address = static_cast<uint16_t>(address);
    dev->state = r;
    dev->ops = &ops;
    return true;
}

}  // namespace

const sim_device_kind_t sim_kind_i2c_registers = {"registers", SIM_BUS_I2C, create};

bool sim_registers_set(sim_device_t *dev, unsigned reg, uint8_t value) {
    if (dev == nullptr || dev->ops != &ops || reg >= static_cast<registers_t *>(dev->state)->size) {
        return false;
    }
    sim_lock();
    static_cast<registers_t *>(dev->state)->regs[reg] = value;
    sim_unlock();
    return true;
}

bool sim_registers_get(sim_device_t *dev, unsigned reg, uint8_t *value) {
    if (dev == nullptr || dev->ops != &ops || reg >= static_cast<registers_t *>(dev->state)->size) {
        return false;
    }
    sim_lock();
    *value = static_cast<registers_t *>(dev->state)->regs[reg];
    sim_unlock();
    return true;
}
