// microcontroller.ResetReason members, in value order.
#include "shared-bindings/microcontroller/ResetReason.h"

#include "shared-bindings/util.h"

namespace {
// Creates one constant object per reset reason, pairing the number the port reports with the name
// a program sees. The REASON macro builds each from a member name and a value of
// mcu_reset_reason_t. The locals table makes them attributes of the ResetReason type, and code
// that has just the number finds the object through vt_enum_find on that type.
#define REASON(member, value) \
    const vt_enum_obj_t reset_reason_##member##_obj = {{&mcu_reset_reason_type}, value, VT_QSTR_##member}
REASON(POWER_ON, RESET_REASON_POWER_ON);
REASON(BROWNOUT, RESET_REASON_BROWNOUT);
REASON(SOFTWARE, RESET_REASON_SOFTWARE);
REASON(DEEP_SLEEP_ALARM, RESET_REASON_DEEP_SLEEP_ALARM);
REASON(RESET_PIN, RESET_REASON_RESET_PIN);
REASON(WATCHDOG, RESET_REASON_WATCHDOG);
REASON(UNKNOWN, RESET_REASON_UNKNOWN);
REASON(RESCUE_DEBUG, RESET_REASON_RESCUE_DEBUG);
#undef REASON

void reset_reason_print(const vt_print_t *print, vt_obj_t self, vt_print_kind_t kind) {
    vt_enum_print(print, self, VT_QSTR_microcontroller);
}

// A new reason needs an entry here as well as a REASON line, since the type offers only the names
// in this table.
const vt_rom_map_elem_t reset_reason_locals_table[] = {
    {VT_ROM_QSTR(VT_QSTR_POWER_ON), VT_ROM_PTR(&reset_reason_POWER_ON_obj)},
    {VT_ROM_QSTR(VT_QSTR_BROWNOUT), VT_ROM_PTR(&reset_reason_BROWNOUT_obj)},
    {VT_ROM_QSTR(VT_QSTR_SOFTWARE), VT_ROM_PTR(&reset_reason_SOFTWARE_obj)},
    {VT_ROM_QSTR(VT_QSTR_DEEP_SLEEP_ALARM), VT_ROM_PTR(&reset_reason_DEEP_SLEEP_ALARM_obj)},
    {VT_ROM_QSTR(VT_QSTR_RESET_PIN), VT_ROM_PTR(&reset_reason_RESET_PIN_obj)},
    {VT_ROM_QSTR(VT_QSTR_WATCHDOG), VT_ROM_PTR(&reset_reason_WATCHDOG_obj)},
    {VT_ROM_QSTR(VT_QSTR_UNKNOWN), VT_ROM_PTR(&reset_reason_UNKNOWN_obj)},
    {VT_ROM_QSTR(VT_QSTR_RESCUE_DEBUG), VT_ROM_PTR(&reset_reason_RESCUE_DEBUG_obj)},
};
VT_DEFINE_CONST_DICT(reset_reason_locals, reset_reason_locals_table);
}  // namespace

VT_DEFINE_CONST_OBJ_TYPE(mcu_reset_reason_type, VT_QSTR_ResetReason, VT_TYPE_FLAG_NONE,
    print, reset_reason_print,
    locals_dict, VT_DICT_PTR(&reset_reason_locals));
