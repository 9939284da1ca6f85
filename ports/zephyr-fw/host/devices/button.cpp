// A push button on a GPIO line: pressed, it drives the line to its active level;
// released, the board's resistor holds the line at the other level. The board's
// own USER_SW2 (P0_11, active low) is always attached.
//   [[button]] pin = "P1_11", active_low = true, pressed = false, name = "B1"
#include "ports/zephyr-fw/host/devices/sim_device.h"
#include "ports/zephyr-fw/host/drivers/host_gpio.h"

namespace {

void set_level(sim_device_t *dev, bool pressed) {
    host_gpio_drive(dev->line, pressed != dev->line_active_low ? 1 : 0);
    dev->state = reinterpret_cast<void *>(static_cast<uintptr_t>(pressed));
}

void destroy(sim_device_t *dev) { host_gpio_drive(dev->line, -1); }

const sim_device_ops_t ops = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, destroy};

bool create(sim_device_t *dev, sim_config_t *c) {
    bool pressed = false;
    if (dev->line == SIM_NO_LINE) {
        bool active_low = true;
        if (!sim_config_pin(c, "pin", true, &dev->line) || !sim_config_bool(c, "active_low", false, &active_low)) {
            return false;
        }
        dev->line_active_low = active_low;
    }
    if (!sim_config_bool(c, "pressed", false, &pressed)) {
        return false;
    }
    dev->ops = &ops;
    set_level(dev, pressed);
    return true;
}

}  // namespace

const sim_device_kind_t sim_kind_button = {"button", SIM_BUS_GPIO, create};

bool sim_button_set(sim_device_t *dev, bool pressed) {
    if (dev == nullptr || dev->ops != &ops) {
        return false;
    }
    sim_lock();
    set_level(dev, pressed);
    sim_unlock();
    return true;
}
