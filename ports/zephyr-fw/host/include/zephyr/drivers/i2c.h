// I2C controller interface (the operating system's names and message flags).
#pragma once

#include <zephyr/device.h>

#include <cstdint>

extern "C" {

#define I2C_MSG_WRITE (0u << 0)
#define I2C_MSG_READ (1u << 0)
#define I2C_MSG_RW_MASK (1u << 0)
#define I2C_MSG_STOP (1u << 1)
#define I2C_MSG_RESTART (1u << 2)
#define I2C_MSG_ADDR_10_BITS (1u << 3)

#define I2C_SPEED_STANDARD (1u)
#define I2C_SPEED_FAST (2u)
#define I2C_SPEED_SET(speed) (((speed) << 1) & 0xeu)
#define I2C_MODE_CONTROLLER (1u << 4)

struct i2c_msg {
    uint8_t *buf;
    uint32_t len;
    uint8_t flags;
};

struct i2c_driver_api {
    int (*configure)(const device *dev, uint32_t dev_config);
    int (*transfer)(const device *dev, i2c_msg *msgs, uint8_t num_msgs, uint16_t addr);
};

// 0, or a negative error: -EIO (Z_EIO) when the target does not acknowledge,
// -EBUSY (Z_EBUSY) when another controller holds the bus, -ETIMEDOUT on a stuck bus.
inline int i2c_transfer(const device *dev, i2c_msg *msgs, uint8_t num_msgs, uint16_t addr) {
    return static_cast<const i2c_driver_api *>(dev->api)->transfer(dev, msgs, num_msgs, addr);
}

inline int i2c_configure(const device *dev, uint32_t dev_config) {
    return static_cast<const i2c_driver_api *>(dev->api)->configure(dev, dev_config);
}

}  // extern "C"
