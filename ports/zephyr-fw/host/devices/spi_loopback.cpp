// An SPI loopback: MISO wired to MOSI, so every exchange reads back what it sent.
// Without `cs` it takes part in every exchange.
//   [[spi]] type = "loopback", cs = "P1_05"
#include <cstring>

#include "ports/zephyr-fw/host/devices/sim_device.h"

namespace {

void transfer(sim_device_t *dev, const uint8_t *out, uint8_t *in, size_t len) { std::memcpy(in, out, len); }

const sim_device_ops_t ops = {nullptr, nullptr, nullptr, nullptr, transfer, nullptr, nullptr, nullptr};

bool create(sim_device_t *dev, sim_config_t *c) {
    bool active_high = false;
    if (!sim_config_pin(c, "cs", false, &dev->line) || !sim_config_bool(c, "cs_active_high", false, &active_high)) {
        return false;
    }
    dev->line_active_low = !active_high;
    dev->ops = &ops;
    return true;
}

}  // namespace

const sim_device_kind_t sim_kind_spi_loopback = {"loopback", SIM_BUS_SPI, create};
