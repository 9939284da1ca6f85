// An SPI loopback: MISO wired to MOSI, so every exchange reads back what it sent.
// Without `cs` it takes part in every exchange; a chip select line idles
// inactive (as through a resistor) until the board drives it.
//   [[spi]] type = "loopback", cs = "P1_05"
#include <cstring>

#include "ports/zephyr-fw/host/devices/sim_device.h"
#include "ports/zephyr-fw/host/drivers/host_gpio.h"

namespace {

void transfer(sim_device_t *dev, const uint8_t *out, uint8_t *in, size_t len) { std::memcpy(in, out, len); }

void destroy(sim_device_t *dev) {
    if (dev->line != SIM_NO_LINE) {
        host_gpio_drive(dev->line, -1);
    }
}

const sim_device_ops_t ops = {nullptr, nullptr, nullptr, nullptr, transfer, nullptr, nullptr, destroy};

bool create(sim_device_t *dev, sim_config_t *c) {
    bool active_high = false;
    if (!sim_config_pin(c, "cs", false, &dev->line) || !sim_config_bool(c, "cs_active_high", false, &active_high)) {
        return false;
    }
    dev->line_active_low = !active_high;
    if (dev->line != SIM_NO_LINE) {
        host_gpio_drive(dev->line, active_high ? 0 : 1);  // the board's resistor keeps it deselected
    }
    dev->ops = &ops;
    return true;
}

}  // namespace

const sim_device_kind_t sim_kind_spi_loopback = {"loopback", SIM_BUS_SPI, create};
