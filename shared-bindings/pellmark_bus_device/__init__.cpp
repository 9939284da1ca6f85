// pellmark_bus_device with its sub-modules i2c_device and spi_device (also
// importable by their dotted names).
#include "shared-bindings/pellmark_bus_device/__init__.h"
#include "shared-module/pellmark_bus_device/I2CDevice.h"
#include "shared-module/pellmark_bus_device/SPIDevice.h"

namespace {
// Assembles a small package from constant tables: each sub-module's globals hold its one device
// class, and the parent's globals hold both sub-modules. Attribute access on the parent therefore
// reaches the same module objects that are defined at the end. Nothing runs at import and no state
// is kept.
const vt_rom_map_elem_t i2c_device_globals_table[] = {
    {VT_ROM_QSTR(VT_QSTR___name__), VT_ROM_QSTR(VT_QSTR_i2c_device)},
    {VT_ROM_QSTR(VT_QSTR_I2CDevice), VT_ROM_PTR(&pellmark_bus_device_i2cdevice_type)},
};
VT_DEFINE_CONST_DICT(i2c_device_globals, i2c_device_globals_table);

const vt_rom_map_elem_t spi_device_globals_table[] = {
    {VT_ROM_QSTR(VT_QSTR___name__), VT_ROM_QSTR(VT_QSTR_spi_device)},
    {VT_ROM_QSTR(VT_QSTR_SPIDevice), VT_ROM_PTR(&pellmark_bus_device_spidevice_type)},
};
VT_DEFINE_CONST_DICT(spi_device_globals, spi_device_globals_table);

// The table takes the addresses of modules defined further down, which works because the header
// declares them extern.
const vt_rom_map_elem_t pellmark_bus_device_globals_table[] = {
    {VT_ROM_QSTR(VT_QSTR___name__), VT_ROM_QSTR(VT_QSTR_pellmark_bus_device)},
    {VT_ROM_QSTR(VT_QSTR_i2c_device), VT_ROM_PTR(&vt_module_pellmark_bus_device_i2c_device)},
    {VT_ROM_QSTR(VT_QSTR_spi_device), VT_ROM_PTR(&vt_module_pellmark_bus_device_spi_device)},
};
VT_DEFINE_CONST_DICT(pellmark_bus_device_globals, pellmark_bus_device_globals_table);
}  // namespace

// These stay outside the unnamed namespace so that other code can link to them.
const vt_obj_module_t vt_module_pellmark_bus_device_i2c_device = {{&vt_type_module}, VT_DICT_PTR(&i2c_device_globals)};
const vt_obj_module_t vt_module_pellmark_bus_device_spi_device = {{&vt_type_module}, VT_DICT_PTR(&spi_device_globals)};
const vt_obj_module_t vt_module_pellmark_bus_device = {{&vt_type_module}, VT_DICT_PTR(&pellmark_bus_device_globals)};
