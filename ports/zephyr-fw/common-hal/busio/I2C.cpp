// I2C on the operating system's driver: one i2c_transfer per operation, 7-bit
// addresses, the stop flag on the last message.
#include <zephyr/drivers/i2c.h>
#include <zephyr/sys/os_errno.h>

#include "shared-bindings/busio/I2C.h"

namespace {

// Driver results as Python sees them.
int map_result(int ret) {
    if (ret == 0) {
        return 0;
    }
    // Not supported is reported as the literal -95, so the caller sees the same number whatever
    // value Z_ENOTSUP has on this system.
    if (ret == -Z_ENOTSUP) {
        return -95;
    }
    if (ret == -Z_EBUSY) {
        return -Z_EBUSY;
    }
    // All remaining failures collapse into one I/O error, so a caller cannot tell them apart.
    return -Z_EIO;
}

}  // namespace

// Fills the caller's record in place and returns the same pointer, so nothing is allocated. The
// mutex must be initialised here before any try_lock.
busio_i2c_obj_t *common_hal_busio_i2c_construct_from_device(busio_i2c_obj_t *self, const device *dev) {
    self->base.type = &busio_i2c_type;
    self->i2c_device = dev;
    k_mutex_init(&self->mutex);
    self->has_lock = false;
    return self;
}

// The bus is never torn down: deinit does nothing and this keeps answering false, so the bus stays
// usable after a deinit call.
bool common_hal_busio_i2c_deinited(busio_i2c_obj_t *self) { return false; }
void common_hal_busio_i2c_deinit(busio_i2c_obj_t *self) {}
void common_hal_busio_i2c_mark_deinit(busio_i2c_obj_t *self) {}
void common_hal_busio_i2c_never_reset(busio_i2c_obj_t *self) {}

bool common_hal_busio_i2c_try_lock(busio_i2c_obj_t *self) {
    // K_NO_WAIT makes a mutex held by another thread fail at once instead of blocking.
    self->has_lock = k_mutex_lock(&self->mutex, K_NO_WAIT) == 0;
    return self->has_lock;
}

bool common_hal_busio_i2c_has_lock(busio_i2c_obj_t *self) { return self->has_lock; }

void common_hal_busio_i2c_unlock(busio_i2c_obj_t *self) {
    // Cleared while the mutex is still held; the other way round, this write could wipe out the
    // true just set by the next owner.
    self->has_lock = false;
    k_mutex_unlock(&self->mutex);  // an error for a mutex not held changes nothing
}

bool common_hal_busio_i2c_probe(busio_i2c_obj_t *self, uint8_t addr) {
    // A write of zero bytes puts only the address on the bus, so an acknowledge shows that a
    // device is there. Any error counts as absent.
    i2c_msg msg = {nullptr, 0, I2C_MSG_WRITE | I2C_MSG_STOP};
    return i2c_transfer(self->i2c_device, &msg, 1, addr) == 0;
}

int common_hal_busio_i2c_write(busio_i2c_obj_t *self, uint16_t addr, const uint8_t *data, size_t len) {
    // i2c_msg has one non-const pointer for both directions; for a write the driver only reads
    // through it.
    i2c_msg msg = {const_cast<uint8_t *>(data), static_cast<uint32_t>(len), I2C_MSG_WRITE | I2C_MSG_STOP};
    return map_result(i2c_transfer(self->i2c_device, &msg, 1, addr));
}

int common_hal_busio_i2c_read(busio_i2c_obj_t *self, uint16_t addr, uint8_t *data, size_t len) {
    // An empty read succeeds without touching the bus, whereas an empty write still goes to the
    // driver.
    if (len == 0) {
        return 0;
    }
    i2c_msg msg = {data, static_cast<uint32_t>(len), I2C_MSG_READ | I2C_MSG_STOP};
    return map_result(i2c_transfer(self->i2c_device, &msg, 1, addr));
}

int common_hal_busio_i2c_write_read(busio_i2c_obj_t *self, uint16_t addr, const uint8_t *out_data, size_t out_len,
                                    uint8_t *in_data, size_t in_len) {
    // Both messages go in one transfer with no stop between them: the read begins with a repeated
    // start, so a device keeps the register address it was just sent.
    i2c_msg msgs[2] = {
        {const_cast<uint8_t *>(out_data), static_cast<uint32_t>(out_len), I2C_MSG_WRITE},
        {in_data, static_cast<uint32_t>(in_len), I2C_MSG_READ | I2C_MSG_STOP | I2C_MSG_RESTART},
    };
    return map_result(i2c_transfer(self->i2c_device, msgs, 2, addr));
}
