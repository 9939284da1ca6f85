// FLEXCOMM2 of the virtual board as I2C controller, behind the operating system's
// I2C interface: each message goes to the simulated device at the address, with
// start, repeated start and stop as the message flags say.
#include <zephyr/devicetree.h>
#include <zephyr/drivers/i2c.h>
#include <zephyr/sys/os_errno.h>

#include "ports/zephyr-fw/host/devices/sim_device.h"
#include "ports/zephyr-fw/host/devices/sim_trace.h"

namespace {

struct i2c_data_t {
    uint32_t dev_config;
};

int i2c_host_configure(const device *dev, uint32_t dev_config) {
    static_cast<i2c_data_t *>(dev->data)->dev_config = dev_config;
    return 0;
}

bool start(sim_device_t *target, bool read) {
    return target != nullptr && target->ops->i2c_start != nullptr && target->ops->i2c_start(target, read);
}

void stop(sim_device_t *target) {
    if (target->ops->i2c_stop != nullptr) {
        target->ops->i2c_stop(target);
    }
}

int i2c_host_transfer(const device *dev, i2c_msg *msgs, uint8_t num_msgs, uint16_t addr) {
    if (num_msgs == 0) {
        return 0;
    }
    if (addr > 0x7f) {
        return -Z_EINVAL;  // 10-bit addressing is not wired on this board
    }
    for (uint8_t i = 0; i < num_msgs; i++) {
        if (msgs[i].flags & I2C_MSG_ADDR_10_BITS) {
            return -Z_ENOTSUP;
        }
    }
    sim_lock();
    sim_device_t *target = sim_board_find_i2c(addr);
    sim_trace_line_t t;
    sim_trace_begin(&t, dev->name);
    sim_trace_text(&t, " 0x%02x", addr);
    int ret = 0;
    bool open = false;  // a start was acknowledged and no stop has followed
    bool need_start = true;
    bool prev_read = false;
    for (uint8_t i = 0; i < num_msgs; i++) {
        i2c_msg &m = msgs[i];
        bool read = (m.flags & I2C_MSG_RW_MASK) == I2C_MSG_READ;
        if (need_start || (m.flags & I2C_MSG_RESTART) || read != prev_read) {
            sim_trace_text(&t, i == 0 ? " %s" : " | %s", read ? "R" : "W");
            if (!start(target, read)) {
                sim_trace_text(&t, " NAK");
                ret = -Z_EIO;
                break;
            }
            open = true;
            need_start = false;
        }
        prev_read = read;
        if (read) {
            if (target->ops->i2c_read != nullptr) {
                target->ops->i2c_read(target, m.buf, m.len);
            } else {
                for (uint32_t k = 0; k < m.len; k++) {
                    m.buf[k] = 0xff;  // nobody drives SDA: the pull-up reads high
                }
            }
            sim_trace_bytes(&t, m.buf, m.len);
        } else {
            size_t acked = target->ops->i2c_write != nullptr ? target->ops->i2c_write(target, m.buf, m.len) : 0;
            if (acked > m.len) {
                acked = m.len;
            }
            sim_trace_bytes(&t, m.buf, acked);
            if (acked < m.len) {
                sim_trace_text(&t, " NAK");
                ret = -Z_EIO;
                break;
            }
        }
        if (m.flags & I2C_MSG_STOP) {
            stop(target);
            open = false;
            need_start = true;
        }
    }
    if (open) {
        stop(target);  // a refused byte, or a last message without the stop flag: the controller ends it
    }
    sim_trace_end(&t);
    sim_unlock();
    return ret;
}

const i2c_driver_api host_i2c_api = {i2c_host_configure, i2c_host_transfer};
device_state i2c_state = {true, 0};
i2c_data_t i2c_data = {0};

}  // namespace

const device host_dt_device_flexcomm2 = {"FLEXCOMM2", nullptr, &host_i2c_api, &i2c_state, &i2c_data};
