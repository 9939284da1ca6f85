// DigitalInOut on the operating system's GPIO driver. Output configuration sets
// no initial level (the line keeps its latch until the value is written) and no
// active-low inversion, so values are physical levels.
#include <zephyr/drivers/gpio.h>
#include <zephyr/sys/printk.h>

#include "shared-bindings/digitalio/DigitalInOut.h"

namespace {

// Controls one GPIO line through a record that remembers the pin, direction, drive mode, pull and
// last written value. Two helpers turn the enums into driver flags, and each change of pull or
// drive mode configures the line again with a complete set of flags. Switching direction is built
// from those same setters. The record must be constructed first, and once deinitialised its pin is
// null, so the calls that reach the driver must not be made until it is constructed again.
gpio_flags_t input_flags(digitalio_pull_t pull) {
    return GPIO_INPUT | (pull == PULL_UP ? GPIO_PULL_UP : pull == PULL_DOWN ? GPIO_PULL_DOWN : 0u);
}

gpio_flags_t output_flags(digitalio_drive_mode_t mode) {
    return GPIO_OUTPUT | (mode == DRIVE_MODE_OPEN_DRAIN ? GPIO_OPEN_DRAIN : 0u);
}

}  // namespace

digitalinout_result_t common_hal_digitalio_digitalinout_construct(digitalio_digitalinout_obj_t *self,
                                                                   const mcu_pin_obj_t *pin) {
    claim_pin(pin);
    self->pin = pin;
    self->direction = DIRECTION_INPUT;
    self->value = false;
    self->drive_mode = DRIVE_MODE_PUSH_PULL;
    // These fields match the plain input without pull that is configured below.
    self->pull = PULL_NONE;
    if (!device_is_ready(pin->port)) {
        printk("Port device not ready\n");
        // A port that is not ready and a refused configuration both reach the caller as PIN_BUSY;
        // only this one is logged.
        return DIGITALINOUT_PIN_BUSY;
    }
    if (gpio_pin_configure(pin->port, pin->number, input_flags(PULL_NONE)) != 0) {
        return DIGITALINOUT_PIN_BUSY;
    }
    return DIGITALINOUT_OK;
}

bool common_hal_digitalio_digitalinout_deinited(digitalio_digitalinout_obj_t *self) { return self->pin == nullptr; }

void common_hal_digitalio_digitalinout_deinit(digitalio_digitalinout_obj_t *self) {
    // A second deinit finds the null pin and does nothing.
    if (self->pin != nullptr) {
        reset_pin(self->pin);
        self->pin = nullptr;
    }
}

digitalinout_result_t common_hal_digitalio_digitalinout_switch_to_input(digitalio_digitalinout_obj_t *self,
                                                                         digitalio_pull_t pull) {
    self->direction = DIRECTION_INPUT;
    common_hal_digitalio_digitalinout_set_pull(self, pull);
    return DIGITALINOUT_OK;
}

digitalinout_result_t common_hal_digitalio_digitalinout_switch_to_output(digitalio_digitalinout_obj_t *self,
                                                                          bool value,
                                                                          digitalio_drive_mode_t drive_mode) {
    self->direction = DIRECTION_OUTPUT;
    common_hal_digitalio_digitalinout_set_drive_mode(self, drive_mode);
    // Comes after set_drive_mode, which is the call that makes the line an output; the requested
    // level then replaces the latched one.
    common_hal_digitalio_digitalinout_set_value(self, value);
    return DIGITALINOUT_OK;
}

digitalio_direction_t common_hal_digitalio_digitalinout_get_direction(digitalio_digitalinout_obj_t *self) {
    return self->direction;
}

void common_hal_digitalio_digitalinout_set_value(digitalio_digitalinout_obj_t *self, bool value) {
    int ret = gpio_pin_set(self->pin->port, self->pin->number, value ? 1 : 0);
    if (ret != 0) {
        printk("Failed to set value %d\n", ret);
    }
    self->value = value;
}

// An output reports the remembered value without sampling the line. An input is read from the
// driver, and the comparison with zero turns a negative error code into false.
bool common_hal_digitalio_digitalinout_get_value(digitalio_digitalinout_obj_t *self) {
    if (self->direction == DIRECTION_OUTPUT) {
        return self->value;
    }
    return gpio_pin_get(self->pin->port, self->pin->number) > 0;
}

// Always configures the line as an output, whatever the direction field says. The record takes the
// new mode only when the driver accepts it, so after a failure it still holds the previous one.
digitalinout_result_t common_hal_digitalio_digitalinout_set_drive_mode(digitalio_digitalinout_obj_t *self,
                                                                        digitalio_drive_mode_t drive_mode) {
    int ret = gpio_pin_configure(self->pin->port, self->pin->number, output_flags(drive_mode));
    if (ret != 0) {
        printk("Failed to set drive mode %d\n", ret);
        return DIGITALINOUT_PIN_BUSY;
    }
    self->drive_mode = drive_mode;
    return DIGITALINOUT_OK;
}

digitalio_drive_mode_t common_hal_digitalio_digitalinout_get_drive_mode(digitalio_digitalinout_obj_t *self) {
    return self->drive_mode;
}

// Configures the line as an input, with the same rule that a refused setting leaves the stored one
// alone. Any driver error is reported as INVALID_PULL.
digitalinout_result_t common_hal_digitalio_digitalinout_set_pull(digitalio_digitalinout_obj_t *self,
                                                                  digitalio_pull_t pull) {
    if (gpio_pin_configure(self->pin->port, self->pin->number, input_flags(pull)) != 0) {
        return DIGITALINOUT_INVALID_PULL;
    }
    self->pull = pull;
    return DIGITALINOUT_OK;
}

// Switching to output leaves this field untouched, so an output still reports the pull last
// accepted as an input.
digitalio_pull_t common_hal_digitalio_digitalinout_get_pull(digitalio_digitalinout_obj_t *self) { return self->pull; }
