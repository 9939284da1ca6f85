// pellmark_bus_device.SPIDevice(spi, chip_select=None, *, cs_active_value=False,
// baudrate=100000, polarity=0, phase=0, extra_clocks=0).
#include "py/runtime.h"
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "shared-module/pellmark_bus_device/SPIDevice.h"

namespace {

// Gives Python a device object that ties an SPI bus to an optional chip-select pin and its bus
// settings, for use in a with block. The constructor checks the pin's type, then stores everything
// through the common_hal construct call. Entering and leaving the block pass straight to the
// matching common_hal functions, so the bus and pin handling lies there and not in these wrappers.
pellmark_bus_device_spidevice_obj_t *self_of(vt_obj_t o) { return VT_OBJ_TO_PTR<pellmark_bus_device_spidevice_obj_t>(o); }

vt_obj_t spidevice_make_new(const vt_obj_type_t *type, size_t n_args, size_t n_kw, const vt_obj_t *all_args) {
    enum { ARG_spi, ARG_chip_select, ARG_cs_active_value, ARG_baudrate, ARG_polarity, ARG_phase, ARG_extra_clocks };
    // The bus and the pin may be given by position; the settings after them are keyword-only. The
    // rows must keep the order of the enum above, which indexes the parsed values.
    static const vt_arg_t allowed[] = {
        {VT_QSTR_spi, VT_ARG_OBJ | VT_ARG_REQUIRED, {.u_rom_obj = VT_ROM_NONE}},
        {VT_QSTR_chip_select, VT_ARG_OBJ, {.u_rom_obj = VT_ROM_NONE}},
        {VT_QSTR_cs_active_value, VT_ARG_BOOL | VT_ARG_KW_ONLY, {.u_bool = false}},
        {VT_QSTR_baudrate, VT_ARG_INT | VT_ARG_KW_ONLY, {.u_int = 100000}},
        {VT_QSTR_polarity, VT_ARG_INT | VT_ARG_KW_ONLY, {.u_int = 0}},
        {VT_QSTR_phase, VT_ARG_INT | VT_ARG_KW_ONLY, {.u_int = 0}},
        {VT_QSTR_extra_clocks, VT_ARG_INT | VT_ARG_KW_ONLY, {.u_int = 0}},
    };
    vt_arg_val_t args[VT_ARRAY_SIZE(allowed)];
    vt_arg_parse_all_kw_array(n_args, n_kw, all_args, VT_ARRAY_SIZE(allowed), allowed, args);
    vt_obj_t chip_select = args[ARG_chip_select].u_obj;
    // None is accepted and means no chip-select pin. The check comes before the allocation, so a
    // wrong type raises before a device object exists.
    vt_arg_validate_type_or_none(chip_select, &digitalio_digitalinout_type, VT_QSTR_chip_select);
    auto *self = static_cast<pellmark_bus_device_spidevice_obj_t *>(
        vt_obj_malloc_helper(sizeof(pellmark_bus_device_spidevice_obj_t), &pellmark_bus_device_spidevice_type));
    common_hal_pellmark_bus_device_spidevice_construct(
        self, args[ARG_spi].u_obj, chip_select, args[ARG_cs_active_value].u_bool,
        static_cast<uint32_t>(args[ARG_baudrate].u_int), static_cast<uint8_t>(args[ARG_polarity].u_int),
        static_cast<uint8_t>(args[ARG_phase].u_int), static_cast<uint8_t>(args[ARG_extra_clocks].u_int));
    return VT_OBJ_FROM_PTR(self);
}

// The with target gets whatever the common_hal call returns, unlike I2CDevice, whose enter returns
// the device itself.
vt_obj_t spidevice_enter(vt_obj_t self_in) { return common_hal_pellmark_bus_device_spidevice_enter(self_of(self_in)); }
VT_DEFINE_CONST_FUN_OBJ_1(spidevice_enter_obj, spidevice_enter);

// Takes the exception details that the with statement adds after self and ignores them; returning
// None lets an exception continue.
vt_obj_t spidevice_exit(size_t n_args, const vt_obj_t *args) {
    common_hal_pellmark_bus_device_spidevice_exit(self_of(args[0]));
    return vt_const_none;
}
VT_DEFINE_CONST_FUN_OBJ_VAR(spidevice_exit_obj, 1, spidevice_exit);

const vt_rom_map_elem_t spidevice_locals_table[] = {
    {VT_ROM_QSTR(VT_QSTR___enter__), VT_ROM_PTR(&spidevice_enter_obj)},
    {VT_ROM_QSTR(VT_QSTR___exit__), VT_ROM_PTR(&spidevice_exit_obj)},
};
VT_DEFINE_CONST_DICT(spidevice_locals, spidevice_locals_table);

}  // namespace

VT_DEFINE_CONST_OBJ_TYPE(pellmark_bus_device_spidevice_type, VT_QSTR_SPIDevice, VT_TYPE_FLAG_NONE,
    make_new, spidevice_make_new,
    locals_dict, VT_DICT_PTR(&spidevice_locals));
