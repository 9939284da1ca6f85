// digitalio.DigitalInOut and the implementation operations behind it.
#pragma once

#include "ports/zephyr-fw/common-hal/digitalio/DigitalInOut.h"

extern const vt_obj_type_t digitalio_digitalinout_type;

// ---- Implementation (ports/zephyr-fw/common-hal/digitalio/DigitalInOut.cpp) ----
// Claims the pin and makes it an input without pull; DIGITALINOUT_PIN_BUSY when the
// port is not ready or refuses the configuration.
digitalinout_result_t common_hal_digitalio_digitalinout_construct(digitalio_digitalinout_obj_t *self,
                                                                   const mcu_pin_obj_t *pin);
bool common_hal_digitalio_digitalinout_deinited(digitalio_digitalinout_obj_t *self);
void common_hal_digitalio_digitalinout_deinit(digitalio_digitalinout_obj_t *self);
digitalinout_result_t common_hal_digitalio_digitalinout_switch_to_input(digitalio_digitalinout_obj_t *self,
                                                                         digitalio_pull_t pull);
digitalinout_result_t common_hal_digitalio_digitalinout_switch_to_output(digitalio_digitalinout_obj_t *self,
                                                                          bool value,
                                                                          digitalio_drive_mode_t drive_mode);
digitalio_direction_t common_hal_digitalio_digitalinout_get_direction(digitalio_digitalinout_obj_t *self);
void common_hal_digitalio_digitalinout_set_value(digitalio_digitalinout_obj_t *self, bool value);
// An output returns the stored value; an input reads the line (a read failure is False).
bool common_hal_digitalio_digitalinout_get_value(digitalio_digitalinout_obj_t *self);
digitalinout_result_t common_hal_digitalio_digitalinout_set_drive_mode(digitalio_digitalinout_obj_t *self,
                                                                        digitalio_drive_mode_t drive_mode);
digitalio_drive_mode_t common_hal_digitalio_digitalinout_get_drive_mode(digitalio_digitalinout_obj_t *self);
digitalinout_result_t common_hal_digitalio_digitalinout_set_pull(digitalio_digitalinout_obj_t *self,
                                                                  digitalio_pull_t pull);
digitalio_pull_t common_hal_digitalio_digitalinout_get_pull(digitalio_digitalinout_obj_t *self);

// ---- For other modules (display buses, SD card, status LED) ----
// A pin argument as a new DigitalInOut the caller owns (*out_owns_pin true); None
// when allow_none and obj is None. With use_port_allocation the object comes from
// the outer heap so it outlives the Python heap. May raise: TypeError for anything
// but a Pin, ValueError "%q init failed" naming arg_name.
vt_obj_t digitalinout_protocol_from_pin(vt_obj_t obj, qstr arg_name, bool allow_none, bool use_port_allocation,
                                        bool *out_owns_pin);
digitalinout_result_t digitalinout_deinit(vt_obj_t obj);
digitalinout_result_t digitalinout_switch_to_output(vt_obj_t obj, bool value, digitalio_drive_mode_t drive_mode);
digitalinout_result_t digitalinout_set_value(vt_obj_t obj, bool value);
