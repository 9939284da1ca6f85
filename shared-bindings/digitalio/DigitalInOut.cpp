// digitalio.DigitalInOut: one GPIO line as input or output.
#include "shared-bindings/digitalio/DigitalInOut.h"

#include "py/gc.h"
#include "py/runtime.h"
#include "shared-bindings/digitalio/Direction.h"
#include "shared-bindings/digitalio/DriveMode.h"
#include "shared-bindings/digitalio/Pull.h"
#include "shared-bindings/util.h"

namespace {

// Gives Python a GPIO line as an object, and gives other C++ modules the same object through the
// digitalinout functions at the end. Python methods check that the object is still live, check
// that the setting fits the current direction, translate between singleton objects and enum
// values, then call common_hal. Failures become Python exceptions through check_result in the
// methods that use it. The C++ functions go straight to common_hal and hand results back, so their
// callers must keep the object live and in the right direction themselves.
digitalio_digitalinout_obj_t *self_of(vt_obj_t self_in) { return VT_OBJ_TO_PTR<digitalio_digitalinout_obj_t>(self_in); }

// Comes first in the Python methods other than the constructor and deinit, so that arguments are
// not examined and the line is not touched once the pin has been given up.
void check_for_deinit(digitalio_digitalinout_obj_t *self) {
    if (common_hal_digitalio_digitalinout_deinited(self)) {
        raise_deinited_error();
    }
}

// Maps the two named failures to exceptions that do not return; any other result, DIGITALINOUT_OK
// included, falls through silently.
void check_result(digitalinout_result_t result) {
    if (result == DIGITALINOUT_PIN_BUSY) {
        vt_raise_ValueError_varg(VT_ERROR_TEXT("%q in use"), VT_QSTR_Pin);
    }
    if (result == DIGITALINOUT_INVALID_PULL) {
        vt_arg_error_invalid(VT_QSTR_pull);
    }
}

// The type check runs first and raises for anything but a Pull member or None. The members are
// told apart by address, and None ends up as PULL_NONE.
digitalio_pull_t validate_pull(vt_obj_t pull) {
    vt_arg_validate_type_or_none(pull, &digitalio_pull_type, VT_QSTR_pull);
    if (pull == VT_OBJ_FROM_PTR(&pull_UP_obj)) {
        return PULL_UP;
    }
    return pull == VT_OBJ_FROM_PTR(&pull_DOWN_obj) ? PULL_DOWN : PULL_NONE;
}

// Compares by address with the OPEN_DRAIN singleton; every other object gives push-pull.
digitalio_drive_mode_t drive_mode_of(vt_obj_t mode) {
    return mode == VT_OBJ_FROM_PTR(&drive_mode_OPEN_DRAIN_obj) ? DRIVE_MODE_OPEN_DRAIN : DRIVE_MODE_PUSH_PULL;
}

vt_obj_t digitalio_digitalinout_make_new(const vt_obj_type_t *type, size_t n_args, size_t n_kw,
                                         const vt_obj_t *args) {
    // Exactly one positional argument and no keywords.
    vt_arg_check_num_sig(n_args, n_kw, VT_OBJ_FUN_MAKE_SIG(1, 1, false));
    // The pin is validated before the object is allocated, so a wrong type or a pin in use raises
    // with nothing to undo.
    const mcu_pin_obj_t *pin = validate_obj_is_free_pin(args[0], VT_QSTR_pin);
    auto *self = static_cast<digitalio_digitalinout_obj_t *>(
        vt_obj_malloc_helper(sizeof(digitalio_digitalinout_obj_t), &digitalio_digitalinout_type));
    // A port that is not ready has been logged; the object is returned all the same.
    common_hal_digitalio_digitalinout_construct(self, pin);
    return VT_OBJ_FROM_PTR(self);
}

// Has no deinit check, so calling it a second time does not raise the deinited error from this
// function.
vt_obj_t digitalio_digitalinout_deinit(vt_obj_t self_in) {
    common_hal_digitalio_digitalinout_deinit(self_of(self_in));
    return vt_const_none;
}
VT_DEFINE_CONST_FUN_OBJ_1(digitalio_digitalinout_deinit_obj, digitalio_digitalinout_deinit);

vt_obj_t digitalio_digitalinout_switch_to_output(size_t n_args, const vt_obj_t *pos_args, vt_map_t *kw_args) {
    // The enumerators index the parsed values, so their order must match the rows of the table
    // below.
    enum { ARG_value, ARG_drive_mode };
    static const vt_arg_t allowed[] = {
        {VT_QSTR_value, VT_ARG_BOOL, {.u_bool = false}},
        {VT_QSTR_drive_mode, VT_ARG_OBJ, {.u_rom_obj = VT_ROM_PTR(&drive_mode_PUSH_PULL_obj)}},
    };
    digitalio_digitalinout_obj_t *self = self_of(pos_args[0]);
    check_for_deinit(self);
    vt_arg_val_t args[VT_ARRAY_SIZE(allowed)];
    // Skips self, which is the first positional argument. Called without arguments, the method
    // drives the line False in push-pull mode.
    vt_arg_parse_all(n_args - 1, pos_args + 1, kw_args, VT_ARRAY_SIZE(allowed), allowed, args);
    check_result(common_hal_digitalio_digitalinout_switch_to_output(self, args[ARG_value].u_bool,
                                                                    drive_mode_of(args[ARG_drive_mode].u_obj)));
    return vt_const_none;
}
VT_DEFINE_CONST_FUN_OBJ_KW(digitalio_digitalinout_switch_to_output_obj, 1, digitalio_digitalinout_switch_to_output);

vt_obj_t digitalio_digitalinout_switch_to_input(size_t n_args, const vt_obj_t *pos_args, vt_map_t *kw_args) {
    enum { ARG_pull };
    // Omitting pull means None, so a plain switch_to_input() asks for PULL_NONE and does not keep
    // an earlier pull.
    static const vt_arg_t allowed[] = {
        {VT_QSTR_pull, VT_ARG_OBJ, {.u_rom_obj = VT_ROM_NONE}},
    };
    digitalio_digitalinout_obj_t *self = self_of(pos_args[0]);
    check_for_deinit(self);
    vt_arg_val_t args[VT_ARRAY_SIZE(allowed)];
    vt_arg_parse_all(n_args - 1, pos_args + 1, kw_args, VT_ARRAY_SIZE(allowed), allowed, args);
    // validate_pull runs before the call into common_hal, so a bad argument raises without
    // changing the line.
    check_result(common_hal_digitalio_digitalinout_switch_to_input(self, validate_pull(args[ARG_pull].u_obj)));
    return vt_const_none;
}
VT_DEFINE_CONST_FUN_OBJ_KW(digitalio_digitalinout_switch_to_input_obj, 1, digitalio_digitalinout_switch_to_input);

// Returns the shared Direction members and not new objects, so Python code can compare the result
// with "is".
vt_obj_t digitalio_digitalinout_get_direction(vt_obj_t self_in) {
    digitalio_digitalinout_obj_t *self = self_of(self_in);
    check_for_deinit(self);
    return common_hal_digitalio_digitalinout_get_direction(self) == DIRECTION_OUTPUT
               ? VT_OBJ_FROM_PTR(&direction_OUTPUT_obj)
               : VT_OBJ_FROM_PTR(&direction_INPUT_obj);
}
VT_DEFINE_CONST_FUN_OBJ_1(digitalio_digitalinout_get_direction_obj, digitalio_digitalinout_get_direction);

vt_obj_t digitalio_digitalinout_set_direction(vt_obj_t self_in, vt_obj_t value) {
    digitalio_digitalinout_obj_t *self = self_of(self_in);
    check_for_deinit(self);
    // Only the two member addresses match; None or any other object raises and leaves the line as
    // it was.
    if (value == VT_OBJ_FROM_PTR(&direction_INPUT_obj)) {
        common_hal_digitalio_digitalinout_switch_to_input(self, PULL_NONE);
    } else if (value == VT_OBJ_FROM_PTR(&direction_OUTPUT_obj)) {
        // Assigning OUTPUT always asks for False and push-pull, even if the line is already an
        // output. Use switch_to_output to choose another starting value or drive mode.
        common_hal_digitalio_digitalinout_switch_to_output(self, false, DRIVE_MODE_PUSH_PULL);
    } else {
        vt_arg_error_invalid(VT_QSTR_direction);
    }
    return vt_const_none;
}
VT_DEFINE_CONST_FUN_OBJ_2(digitalio_digitalinout_set_direction_obj, digitalio_digitalinout_set_direction);

// Valid in both directions: an output gives back its stored value, an input is sampled, and a
// failed read counts as False.
vt_obj_t digitalio_digitalinout_get_value(vt_obj_t self_in) {
    digitalio_digitalinout_obj_t *self = self_of(self_in);
    check_for_deinit(self);
    return vt_obj_new_bool(common_hal_digitalio_digitalinout_get_value(self));
}
VT_DEFINE_CONST_FUN_OBJ_1(digitalio_digitalinout_get_value_obj, digitalio_digitalinout_get_value);

vt_obj_t digitalio_digitalinout_set_value(vt_obj_t self_in, vt_obj_t value) {
    digitalio_digitalinout_obj_t *self = self_of(self_in);
    check_for_deinit(self);
    // The direction is tested before the value is looked at, so an input raises whatever was
    // assigned.
    if (common_hal_digitalio_digitalinout_get_direction(self) == DIRECTION_INPUT) {
        vt_raise_AttributeError(VT_ERROR_TEXT("Cannot set value when direction is input."));
    }
    // Takes the Python truth of the object, so 1, "a" and True all set the line, while 0, "" and
    // None clear it.
    common_hal_digitalio_digitalinout_set_value(self, vt_obj_is_true(value));
    return vt_const_none;
}
VT_DEFINE_CONST_FUN_OBJ_2(digitalio_digitalinout_set_value_obj, digitalio_digitalinout_set_value);

vt_obj_t digitalio_digitalinout_get_drive_mode(vt_obj_t self_in) {
    digitalio_digitalinout_obj_t *self = self_of(self_in);
    check_for_deinit(self);
    // An input has no drive mode to report, so this raises instead of returning a stale or default
    // one.
    if (common_hal_digitalio_digitalinout_get_direction(self) == DIRECTION_INPUT) {
        vt_raise_AttributeError(VT_ERROR_TEXT("Drive mode not used when direction is input."));
    }
    return common_hal_digitalio_digitalinout_get_drive_mode(self) == DRIVE_MODE_OPEN_DRAIN
               ? VT_OBJ_FROM_PTR(&drive_mode_OPEN_DRAIN_obj)
               : VT_OBJ_FROM_PTR(&drive_mode_PUSH_PULL_obj);
}
VT_DEFINE_CONST_FUN_OBJ_1(digitalio_digitalinout_get_drive_mode_obj, digitalio_digitalinout_get_drive_mode);

vt_obj_t digitalio_digitalinout_set_drive_mode(vt_obj_t self_in, vt_obj_t value) {
    digitalio_digitalinout_obj_t *self = self_of(self_in);
    check_for_deinit(self);
    if (common_hal_digitalio_digitalinout_get_direction(self) == DIRECTION_INPUT) {
        vt_raise_AttributeError(VT_ERROR_TEXT("Drive mode not used when direction is input."));
    }
    common_hal_digitalio_digitalinout_set_drive_mode(self, drive_mode_of(value));
    return vt_const_none;
}
VT_DEFINE_CONST_FUN_OBJ_2(digitalio_digitalinout_set_drive_mode_obj, digitalio_digitalinout_set_drive_mode);

vt_obj_t digitalio_digitalinout_get_pull(vt_obj_t self_in) {
    digitalio_digitalinout_obj_t *self = self_of(self_in);
    check_for_deinit(self);
    // The mirror of the drive mode rule: pull belongs to inputs only, and an output raises
    // AttributeError.
    if (common_hal_digitalio_digitalinout_get_direction(self) == DIRECTION_OUTPUT) {
        vt_raise_AttributeError(VT_ERROR_TEXT("Pull not used when direction is output."));
    }
    switch (common_hal_digitalio_digitalinout_get_pull(self)) {
        case PULL_UP: return VT_OBJ_FROM_PTR(&pull_UP_obj);
        case PULL_DOWN: return VT_OBJ_FROM_PTR(&pull_DOWN_obj);
        // Covers PULL_NONE, which Python sees as None; validate_pull makes the reverse
        // translation.
        default: return vt_const_none;
    }
}
VT_DEFINE_CONST_FUN_OBJ_1(digitalio_digitalinout_get_pull_obj, digitalio_digitalinout_get_pull);

vt_obj_t digitalio_digitalinout_set_pull(vt_obj_t self_in, vt_obj_t value) {
    digitalio_digitalinout_obj_t *self = self_of(self_in);
    check_for_deinit(self);
    if (common_hal_digitalio_digitalinout_get_direction(self) == DIRECTION_OUTPUT) {
        vt_raise_AttributeError(VT_ERROR_TEXT("Pull not used when direction is output."));
    }
    // Two kinds of failure meet here: validate_pull rejects objects that are not a Pull or None,
    // and check_result reports a pull that common_hal refuses.
    check_result(common_hal_digitalio_digitalinout_set_pull(self, validate_pull(value)));
    return vt_const_none;
}
VT_DEFINE_CONST_FUN_OBJ_2(digitalio_digitalinout_set_pull_obj, digitalio_digitalinout_set_pull);

// Builds the property object from names alone: RW_PROPERTY(pull) defines
// digitalio_digitalinout_pull_obj out of the get_pull and set_pull function objects. A new
// property therefore needs both functions named to this pattern and defined above its use.
#define RW_PROPERTY(name)                                                                                 \
    const vt_obj_property_t digitalio_digitalinout_##name##_obj = {                                       \
        {&vt_type_property},                                                                              \
        {VT_OBJ_FROM_PTR(&digitalio_digitalinout_get_##name##_obj),                                       \
         VT_OBJ_FROM_PTR(&digitalio_digitalinout_set_##name##_obj), vt_const_none}}
RW_PROPERTY(direction);
RW_PROPERTY(value);
RW_PROPERTY(drive_mode);
RW_PROPERTY(pull);
#undef RW_PROPERTY

// The last four rows point at the property objects from RW_PROPERTY, not at the getter or setter
// functions, so attribute access goes through both.
const vt_rom_map_elem_t digitalio_digitalinout_locals_table[] = {
    {VT_ROM_QSTR(VT_QSTR_deinit), VT_ROM_PTR(&digitalio_digitalinout_deinit_obj)},
    {VT_ROM_QSTR(VT_QSTR___enter__), VT_ROM_PTR(&vt_identity_obj)},
    {VT_ROM_QSTR(VT_QSTR___exit__), VT_ROM_PTR(&default___exit___obj)},
    {VT_ROM_QSTR(VT_QSTR_switch_to_output), VT_ROM_PTR(&digitalio_digitalinout_switch_to_output_obj)},
    {VT_ROM_QSTR(VT_QSTR_switch_to_input), VT_ROM_PTR(&digitalio_digitalinout_switch_to_input_obj)},
    {VT_ROM_QSTR(VT_QSTR_direction), VT_ROM_PTR(&digitalio_digitalinout_direction_obj)},
    {VT_ROM_QSTR(VT_QSTR_value), VT_ROM_PTR(&digitalio_digitalinout_value_obj)},
    {VT_ROM_QSTR(VT_QSTR_drive_mode), VT_ROM_PTR(&digitalio_digitalinout_drive_mode_obj)},
    {VT_ROM_QSTR(VT_QSTR_pull), VT_ROM_PTR(&digitalio_digitalinout_pull_obj)},
};
VT_DEFINE_CONST_DICT(digitalio_digitalinout_locals, digitalio_digitalinout_locals_table);

}  // namespace

VT_DEFINE_CONST_OBJ_TYPE(digitalio_digitalinout_type, VT_QSTR_DigitalInOut, VT_TYPE_FLAG_HAS_ACCESSORS,
    make_new, digitalio_digitalinout_make_new,
    locals_dict, VT_DICT_PTR(&digitalio_digitalinout_locals));

vt_obj_t digitalinout_protocol_from_pin(vt_obj_t obj, qstr arg_name, bool allow_none, bool use_port_allocation,
                                        bool *out_owns_pin) {
    *out_owns_pin = false;
    // Returns with ownership still false, so the caller knows there is nothing to release.
    if (allow_none && obj == vt_const_none) {
        return vt_const_none;
    }
    // Only a Pin is accepted; an existing DigitalInOut raises TypeError too, because the function
    // always builds its own object.
    if (!vt_obj_is_type(obj, &mcu_pin_type)) {
        vt_raise_TypeError_varg(VT_ERROR_TEXT("'%q' object does not support '%q'"), vt_obj_get_type_qstr(obj),
                                VT_QSTR_DigitalInOut);
    }
    // None has already been returned above when it is allowed, so pin comes from a real Pin object
    // on either branch.
    const mcu_pin_obj_t *pin =
        allow_none ? validate_obj_is_free_pin_or_none(obj, arg_name) : validate_obj_is_free_pin(obj, arg_name);
    digitalio_digitalinout_obj_t *self;
    if (use_port_allocation) {
        self = static_cast<digitalio_digitalinout_obj_t *>(port_malloc(sizeof(digitalio_digitalinout_obj_t), false));
        // port_malloc reports failure with a null pointer, which has to become an exception before
        // the record is written to.
        if (self == nullptr) {
            m_malloc_fail(sizeof(digitalio_digitalinout_obj_t));
        }
    } else {
        self = static_cast<digitalio_digitalinout_obj_t *>(m_malloc(sizeof(digitalio_digitalinout_obj_t)));
    }
    // Both allocators hand back raw memory, unlike the helper in the constructor, which is given
    // the type. Without this line the returned pointer would not be a valid Python object.
    self->base.type = &digitalio_digitalinout_type;
    *out_owns_pin = true;
    // The raise does not return, so all undoing comes before it: the port allocation is freed,
    // since the garbage collector does not manage it, and ownership goes back to false for a
    // caller that catches the exception. A Python-heap object is left to the collector.
    if (common_hal_digitalio_digitalinout_construct(self, pin) != DIGITALINOUT_OK) {
        if (use_port_allocation) {
            port_free(self);
        }
        *out_owns_pin = false;
        vt_raise_ValueError_varg(VT_ERROR_TEXT("%q init failed"), arg_name);
    }
    return VT_OBJ_FROM_PTR(self);
}

// Always reports OK, because the operation beneath returns nothing. It does not free the object's
// memory itself.
digitalinout_result_t digitalinout_deinit(vt_obj_t obj) {
    common_hal_digitalio_digitalinout_deinit(self_of(obj));
    return DIGITALINOUT_OK;
}

// Passes the result back instead of raising, so the caller has to check it.
digitalinout_result_t digitalinout_switch_to_output(vt_obj_t obj, bool value, digitalio_drive_mode_t drive_mode) {
    return common_hal_digitalio_digitalinout_switch_to_output(self_of(obj), value, drive_mode);
}

// Does not test the direction as the Python setter does; switch the line to output first.
digitalinout_result_t digitalinout_set_value(vt_obj_t obj, bool value) {
    common_hal_digitalio_digitalinout_set_value(self_of(obj), value);
    return DIGITALINOUT_OK;
}
