// An LED on a GPIO line, lit while the line is at its active level. The board's
// own LED (P0_12, active low) is always attached.
//   [[led]] pin = "P1_10", active_low = false, name = "red"
#include <cstdlib>

#include "ports/zephyr-fw/host/devices/sim_device.h"
#include "ports/zephyr-fw/host/drivers/host_gpio.h"

namespace {

struct led_t {
    bool lit;
};

void edge(sim_device_t *dev, int line, bool level) { static_cast<led_t *>(dev->state)->lit = level != dev->line_active_low; }

void destroy(sim_device_t *dev) { std::free(dev->state); }

const sim_device_ops_t ops = {nullptr, nullptr, nullptr, nullptr, nullptr, edge, nullptr, destroy};

bool create(sim_device_t *dev, sim_config_t *c) {
    if (dev->line == SIM_NO_LINE) {
        bool active_low = false;
        if (!sim_config_pin(c, "pin", true, &dev->line) || !sim_config_bool(c, "active_low", false, &active_low)) {
            return false;
        }
        dev->line_active_low = active_low;
    }
    auto *l = static_cast<led_t *>(std::calloc(1, sizeof(led_t)));
    if (l == nullptr) {
        std::abort();
    }
    l->lit = host_gpio_is_output(dev->line) && (host_gpio_level(dev->line) != 0) != dev->line_active_low;
    dev->state = l;
    dev->ops = &ops;
    return true;
}

}  // namespace

const sim_device_kind_t sim_kind_led = {"led", SIM_BUS_GPIO, create};

bool sim_led_lit(sim_device_t *dev, bool *lit) {
    if (dev == nullptr || dev->ops != &ops) {
        return false;
    }
    sim_lock();
    *lit = static_cast<led_t *>(dev->state)->lit;
    sim_unlock();
    return true;
}
