// microcontroller.Processor: read-only properties of the chip.
#include "shared-bindings/microcontroller/Processor.h"

#include <cmath>

#include "py/runtime.h"
#include "shared-bindings/util.h"

namespace {

// Exposes chip readings as read-only Python properties of one constant object. Each getter ignores
// self, asks the port again on every access and converts the raw result to a Python value. A macro
// wraps each getter in a property object with None in the other two slots, and the locals table
// binds these to their names. Temperature and voltage pass through float_or_none, so a reading the
// port reports as NaN, meaning unknown, reaches the program as None.
vt_obj_t float_or_none(vt_float_t f) { return std::isnan(f) ? vt_const_none : vt_obj_new_float(f); }

vt_obj_t processor_get_frequency(vt_obj_t self) {
    return vt_obj_new_int_from_uint(common_hal_mcu_processor_get_frequency());
}
VT_DEFINE_CONST_FUN_OBJ_1(processor_get_frequency_obj, processor_get_frequency);

vt_obj_t processor_get_reset_reason(vt_obj_t self) {
    // The port returns a plain number and the lookup finds the ResetReason object holding it, so
    // each value the port can return needs a member there.
    return vt_enum_find(&mcu_reset_reason_type, common_hal_mcu_processor_get_reset_reason());
}
VT_DEFINE_CONST_FUN_OBJ_1(processor_get_reset_reason_obj, processor_get_reset_reason);

vt_obj_t processor_get_temperature(vt_obj_t self) { return float_or_none(common_hal_mcu_processor_get_temperature()); }
VT_DEFINE_CONST_FUN_OBJ_1(processor_get_temperature_obj, processor_get_temperature);

vt_obj_t processor_get_uid(vt_obj_t self) {
    uint8_t raw[COMMON_HAL_MCU_PROCESSOR_UID_LENGTH];
    common_hal_mcu_processor_get_uid(raw);
    // The whole array is returned, so a program gets 32 bytes even when the chip's id is shorter.
    return vt_obj_new_bytearray(sizeof(raw), raw);
}
VT_DEFINE_CONST_FUN_OBJ_1(processor_get_uid_obj, processor_get_uid);

vt_obj_t processor_get_voltage(vt_obj_t self) { return float_or_none(common_hal_mcu_processor_get_voltage()); }
VT_DEFINE_CONST_FUN_OBJ_1(processor_get_voltage_obj, processor_get_voltage);

// The name is pasted into both identifiers: RO_PROPERTY(uid) defines processor_uid_obj around
// processor_get_uid_obj, which must therefore be defined above it.
#define RO_PROPERTY(name)                                                                                   \
    const vt_obj_property_t processor_##name##_obj = {                                                      \
        {&vt_type_property}, {VT_OBJ_FROM_PTR(&processor_get_##name##_obj), vt_const_none, vt_const_none}}
RO_PROPERTY(frequency);
RO_PROPERTY(reset_reason);
RO_PROPERTY(temperature);
RO_PROPERTY(uid);
RO_PROPERTY(voltage);
#undef RO_PROPERTY

const vt_rom_map_elem_t processor_locals_table[] = {
    {VT_ROM_QSTR(VT_QSTR_frequency), VT_ROM_PTR(&processor_frequency_obj)},
    {VT_ROM_QSTR(VT_QSTR_reset_reason), VT_ROM_PTR(&processor_reset_reason_obj)},
    {VT_ROM_QSTR(VT_QSTR_temperature), VT_ROM_PTR(&processor_temperature_obj)},
    {VT_ROM_QSTR(VT_QSTR_uid), VT_ROM_PTR(&processor_uid_obj)},
    {VT_ROM_QSTR(VT_QSTR_voltage), VT_ROM_PTR(&processor_voltage_obj)},
};
VT_DEFINE_CONST_DICT(processor_locals, processor_locals_table);

}  // namespace

VT_DEFINE_CONST_OBJ_TYPE(mcu_processor_type, VT_QSTR_Processor, VT_TYPE_FLAG_HAS_ACCESSORS,
    locals_dict, VT_DICT_PTR(&processor_locals));

const mcu_processor_obj_t common_hal_mcu_processor_obj = {{&mcu_processor_type}};
