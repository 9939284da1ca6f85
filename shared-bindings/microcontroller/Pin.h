// microcontroller.Pin: one static, read-only object per GPIO line, and the pin
// checks every module that takes pins uses.
#pragma once

#include <zephyr/drivers/gpio.h>

#include "py/obj.h"

struct mcu_pin_obj_t {
    vt_obj_base_t base;
    const device *port;  // GPIO port 0 or 1
    gpio_pin_t number;   // 0..31
};

extern const vt_obj_type_t mcu_pin_type;

// The pin, or TypeError "%q must be of type %q, not %q" naming arg_name. May raise.
const mcu_pin_obj_t *validate_obj_is_pin(vt_obj_t obj, qstr arg_name);
// As validate_obj_is_pin, then assert_pin_free. May raise.
const mcu_pin_obj_t *validate_obj_is_free_pin(vt_obj_t obj, qstr arg_name);
// None gives null; otherwise as validate_obj_is_free_pin. May raise.
const mcu_pin_obj_t *validate_obj_is_free_pin_or_none(vt_obj_t obj, qstr arg_name);
// Null and None pass; a pin that is not free raises ValueError "%q in use" with its name.
void assert_pin_free(const mcu_pin_obj_t *pin);

// The name a pin prints with: the first board name, else its chip name. *module is
// `board` or `pin`; *package is 0 or `microcontroller`.
void mcu_pin_name(const mcu_pin_obj_t *pin, qstr *package, qstr *module, qstr *name);

// ---- The port's pin ownership hooks (ports/zephyr-fw/common-hal/microcontroller/Pin.cpp) ----
bool common_hal_mcu_pin_is_free(const mcu_pin_obj_t *pin);
void claim_pin(const mcu_pin_obj_t *pin);
void reset_pin(const mcu_pin_obj_t *pin);
void common_hal_reset_pin(const mcu_pin_obj_t *pin);
void common_hal_never_reset_pin(const mcu_pin_obj_t *pin);
// Called by the run cycle after every program.
void reset_all_pins();

// The microcontroller.pin module: the 64 pins by chip name, P0_00 first.
extern const vt_obj_module_t mcu_pin_module;
extern const vt_obj_dict_t mcu_pin_globals;
