// microcontroller: cpu, delay_us, interrupt disabling, on_next_reset, reset, and
// the pin, Pin, Processor, ResetReason and RunMode names.
#include "shared-bindings/microcontroller/__init__.h"

#include "py/runtime.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-bindings/microcontroller/Processor.h"
#include "shared-bindings/microcontroller/ResetReason.h"
#include "shared-bindings/microcontroller/RunMode.h"

namespace {

// Binds the port's chip-wide functions to a Python module. The wrappers convert any argument to a
// C value, call the matching port function and return None, except for reset, which does not come
// back. Interrupt disabling nests in the port, so a program has to pair each disable with an
// enable. The module table also gathers the processor object, the pin module and the types defined
// by the neighbouring files.
vt_obj_t mcu_delay_us(vt_obj_t delay) {
    common_hal_mcu_delay_us(static_cast<uint32_t>(vt_obj_get_int(delay)));
    return vt_const_none;
}
VT_DEFINE_CONST_FUN_OBJ_1(mcu_delay_us_obj, mcu_delay_us);

vt_obj_t mcu_disable_interrupts() {
    common_hal_mcu_disable_interrupts();
    return vt_const_none;
}
VT_DEFINE_CONST_FUN_OBJ_0(mcu_disable_interrupts_obj, mcu_disable_interrupts);

// An enable without an earlier disable raises no Python exception; the port treats it as fatal and
// goes to safe mode.
vt_obj_t mcu_enable_interrupts() {
    common_hal_mcu_enable_interrupts();
    return vt_const_none;
}
VT_DEFINE_CONST_FUN_OBJ_0(mcu_enable_interrupts_obj, mcu_enable_interrupts);

vt_obj_t mcu_on_next_reset(vt_obj_t run_mode) {
    mcu_runmode_t mode;
    // The singletons hold no value, so they are compared by address and translated: the SAFE_MODE
    // object, for example, becomes RUNMODE_SAFE_MODE, which is 2.
    if (run_mode == VT_OBJ_FROM_PTR(&mcu_runmode_uf2_obj)) {
        mode = RUNMODE_UF2;
    } else if (run_mode == VT_OBJ_FROM_PTR(&mcu_runmode_normal_obj)) {
        mode = RUNMODE_NORMAL;
    } else if (run_mode == VT_OBJ_FROM_PTR(&mcu_runmode_safe_mode_obj)) {
        mode = RUNMODE_SAFE_MODE;
    } else if (run_mode == VT_OBJ_FROM_PTR(&mcu_runmode_bootloader_obj)) {
        mode = RUNMODE_BOOTLOADER;
    } else {
        // This call has to raise, because mode is still unset on this path.
        vt_arg_error_invalid(VT_QSTR_run_mode);
    }
    common_hal_mcu_on_next_reset(mode);
    return vt_const_none;
}
VT_DEFINE_CONST_FUN_OBJ_1(mcu_on_next_reset_obj, mcu_on_next_reset);

// No return value is needed, since the port function is declared noreturn.
vt_obj_t mcu_reset() { common_hal_mcu_reset(); }
VT_DEFINE_CONST_FUN_OBJ_0(mcu_reset_obj, mcu_reset);

// nvm and watchdog are present with the value None, so a program can test them without meeting an
// AttributeError.
const vt_rom_map_elem_t mcu_module_globals_table[] = {
    {VT_ROM_QSTR(VT_QSTR___name__), VT_ROM_QSTR(VT_QSTR_microcontroller)},
    {VT_ROM_QSTR(VT_QSTR_cpu), VT_ROM_PTR(&common_hal_mcu_processor_obj)},
    {VT_ROM_QSTR(VT_QSTR_delay_us), VT_ROM_PTR(&mcu_delay_us_obj)},
    {VT_ROM_QSTR(VT_QSTR_disable_interrupts), VT_ROM_PTR(&mcu_disable_interrupts_obj)},
    {VT_ROM_QSTR(VT_QSTR_enable_interrupts), VT_ROM_PTR(&mcu_enable_interrupts_obj)},
    {VT_ROM_QSTR(VT_QSTR_on_next_reset), VT_ROM_PTR(&mcu_on_next_reset_obj)},
    {VT_ROM_QSTR(VT_QSTR_reset), VT_ROM_PTR(&mcu_reset_obj)},
    {VT_ROM_QSTR(VT_QSTR_nvm), VT_ROM_NONE},
    {VT_ROM_QSTR(VT_QSTR_watchdog), VT_ROM_NONE},
    {VT_ROM_QSTR(VT_QSTR_ResetReason), VT_ROM_PTR(&mcu_reset_reason_type)},
    {VT_ROM_QSTR(VT_QSTR_RunMode), VT_ROM_PTR(&mcu_runmode_type)},
    {VT_ROM_QSTR(VT_QSTR_Pin), VT_ROM_PTR(&mcu_pin_type)},
    {VT_ROM_QSTR(VT_QSTR_Processor), VT_ROM_PTR(&mcu_processor_type)},
    {VT_ROM_QSTR(VT_QSTR_pin), VT_ROM_PTR(&mcu_pin_module)},
};
VT_DEFINE_CONST_DICT(mcu_module_globals, mcu_module_globals_table);

}  // namespace

const vt_obj_module_t vt_module_microcontroller = {{&vt_type_module}, VT_DICT_PTR(&mcu_module_globals)};
