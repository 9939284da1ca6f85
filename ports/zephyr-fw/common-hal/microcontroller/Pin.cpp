// The 64 GPIO lines of the RW612 (ports 0 and 1), the microcontroller.pin module,
// and the pin ownership hooks. This board tracks no ownership: every pin is always
// free and nothing is reset between runs, so a line a program left driven stays
// driven; the hooks are where a port that tracks ownership would do so.
#include <zephyr/devicetree.h>

#include "ports/zephyr-fw/common-hal/microcontroller/Pin.h"

// Defines one constant object for each GPIO line and publishes them all by name through a Python
// module. An object pairs a port device with the line's number inside that port, the two values
// that DigitalInOut passes to the GPIO driver. The objects feed the name table, the table feeds
// the dictionary, and the dictionary becomes the module's globals, so a line has to appear at each
// stage to be usable from Python. The functions at the end are called around a pin's use and hold
// no state.
#define PORT0 DEVICE_DT_GET(DT_NODELABEL(hsgpio0))
// Both macros expand to the address of a device object fixed when the firmware is linked. A
// devicetree without one of these node labels therefore fails to build instead of failing at run
// time. The address says nothing about whether the driver initialised, which is why DigitalInOut
// checks device_is_ready before configuring.
#define PORT1 DEVICE_DT_GET(DT_NODELABEL(hsgpio1))

// The inner braces fill the embedded base object with the type pointer that marks this as a pin;
// the port and the line number follow. In C++ a const object at namespace scope is private to its
// file unless it was declared extern earlier, so other files can link to a pin only through such a
// declaration in a header.
const mcu_pin_obj_t pin_P0_00 = {{&mcu_pin_type}, PORT0, 0};
const mcu_pin_obj_t pin_P0_01 = {{&mcu_pin_type}, PORT0, 1};
const mcu_pin_obj_t pin_P0_02 = {{&mcu_pin_type}, PORT0, 2};
const mcu_pin_obj_t pin_P0_03 = {{&mcu_pin_type}, PORT0, 3};
const mcu_pin_obj_t pin_P0_04 = {{&mcu_pin_type}, PORT0, 4};
const mcu_pin_obj_t pin_P0_05 = {{&mcu_pin_type}, PORT0, 5};
const mcu_pin_obj_t pin_P0_06 = {{&mcu_pin_type}, PORT0, 6};
const mcu_pin_obj_t pin_P0_07 = {{&mcu_pin_type}, PORT0, 7};
const mcu_pin_obj_t pin_P0_08 = {{&mcu_pin_type}, PORT0, 8};
const mcu_pin_obj_t pin_P0_09 = {{&mcu_pin_type}, PORT0, 9};
const mcu_pin_obj_t pin_P0_10 = {{&mcu_pin_type}, PORT0, 10};
const mcu_pin_obj_t pin_P0_11 = {{&mcu_pin_type}, PORT0, 11};
const mcu_pin_obj_t pin_P0_12 = {{&mcu_pin_type}, PORT0, 12};
const mcu_pin_obj_t pin_P0_13 = {{&mcu_pin_type}, PORT0, 13};
const mcu_pin_obj_t pin_P0_14 = {{&mcu_pin_type}, PORT0, 14};
const mcu_pin_obj_t pin_P0_15 = {{&mcu_pin_type}, PORT0, 15};
const mcu_pin_obj_t pin_P0_16 = {{&mcu_pin_type}, PORT0, 16};
const mcu_pin_obj_t pin_P0_17 = {{&mcu_pin_type}, PORT0, 17};
const mcu_pin_obj_t pin_P0_18 = {{&mcu_pin_type}, PORT0, 18};
const mcu_pin_obj_t pin_P0_19 = {{&mcu_pin_type}, PORT0, 19};
const mcu_pin_obj_t pin_P0_20 = {{&mcu_pin_type}, PORT0, 20};
const mcu_pin_obj_t pin_P0_21 = {{&mcu_pin_type}, PORT0, 21};
const mcu_pin_obj_t pin_P0_22 = {{&mcu_pin_type}, PORT0, 22};
const mcu_pin_obj_t pin_P0_23 = {{&mcu_pin_type}, PORT0, 23};
const mcu_pin_obj_t pin_P0_24 = {{&mcu_pin_type}, PORT0, 24};
const mcu_pin_obj_t pin_P0_25 = {{&mcu_pin_type}, PORT0, 25};
const mcu_pin_obj_t pin_P0_26 = {{&mcu_pin_type}, PORT0, 26};
const mcu_pin_obj_t pin_P0_27 = {{&mcu_pin_type}, PORT0, 27};
const mcu_pin_obj_t pin_P0_28 = {{&mcu_pin_type}, PORT0, 28};
const mcu_pin_obj_t pin_P0_29 = {{&mcu_pin_type}, PORT0, 29};
const mcu_pin_obj_t pin_P0_30 = {{&mcu_pin_type}, PORT0, 30};
const mcu_pin_obj_t pin_P0_31 = {{&mcu_pin_type}, PORT0, 31};
// Numbering starts again at 0 for the second port, because the driver expects a number within the
// port and not a board-wide index. P1_05 is therefore PORT1 with 5, never 37. The highest number
// is 31 in both ports, the last bit of the driver's 32-bit pin mask.
const mcu_pin_obj_t pin_P1_00 = {{&mcu_pin_type}, PORT1, 0};
const mcu_pin_obj_t pin_P1_01 = {{&mcu_pin_type}, PORT1, 1};
const mcu_pin_obj_t pin_P1_02 = {{&mcu_pin_type}, PORT1, 2};
const mcu_pin_obj_t pin_P1_03 = {{&mcu_pin_type}, PORT1, 3};
const mcu_pin_obj_t pin_P1_04 = {{&mcu_pin_type}, PORT1, 4};
const mcu_pin_obj_t pin_P1_05 = {{&mcu_pin_type}, PORT1, 5};
const mcu_pin_obj_t pin_P1_06 = {{&mcu_pin_type}, PORT1, 6};
const mcu_pin_obj_t pin_P1_07 = {{&mcu_pin_type}, PORT1, 7};
const mcu_pin_obj_t pin_P1_08 = {{&mcu_pin_type}, PORT1, 8};
const mcu_pin_obj_t pin_P1_09 = {{&mcu_pin_type}, PORT1, 9};
const mcu_pin_obj_t pin_P1_10 = {{&mcu_pin_type}, PORT1, 10};
const mcu_pin_obj_t pin_P1_11 = {{&mcu_pin_type}, PORT1, 11};
const mcu_pin_obj_t pin_P1_12 = {{&mcu_pin_type}, PORT1, 12};
const mcu_pin_obj_t pin_P1_13 = {{&mcu_pin_type}, PORT1, 13};
const mcu_pin_obj_t pin_P1_14 = {{&mcu_pin_type}, PORT1, 14};
const mcu_pin_obj_t pin_P1_15 = {{&mcu_pin_type}, PORT1, 15};
const mcu_pin_obj_t pin_P1_16 = {{&mcu_pin_type}, PORT1, 16};
const mcu_pin_obj_t pin_P1_17 = {{&mcu_pin_type}, PORT1, 17};
const mcu_pin_obj_t pin_P1_18 = {{&mcu_pin_type}, PORT1, 18};
const mcu_pin_obj_t pin_P1_19 = {{&mcu_pin_type}, PORT1, 19};
const mcu_pin_obj_t pin_P1_20 = {{&mcu_pin_type}, PORT1, 20};
const mcu_pin_obj_t pin_P1_21 = {{&mcu_pin_type}, PORT1, 21};
const mcu_pin_obj_t pin_P1_22 = {{&mcu_pin_type}, PORT1, 22};
const mcu_pin_obj_t pin_P1_23 = {{&mcu_pin_type}, PORT1, 23};
const mcu_pin_obj_t pin_P1_24 = {{&mcu_pin_type}, PORT1, 24};
const mcu_pin_obj_t pin_P1_25 = {{&mcu_pin_type}, PORT1, 25};
const mcu_pin_obj_t pin_P1_26 = {{&mcu_pin_type}, PORT1, 26};
const mcu_pin_obj_t pin_P1_27 = {{&mcu_pin_type}, PORT1, 27};
const mcu_pin_obj_t pin_P1_28 = {{&mcu_pin_type}, PORT1, 28};
const mcu_pin_obj_t pin_P1_29 = {{&mcu_pin_type}, PORT1, 29};
const mcu_pin_obj_t pin_P1_30 = {{&mcu_pin_type}, PORT1, 30};
const mcu_pin_obj_t pin_P1_31 = {{&mcu_pin_type}, PORT1, 31};

namespace {
// Each row ties a Python name to the address of the object defined above, so looking a name up
// repeatedly yields the same object. The name and the pointer are matched by hand and nothing
// checks them: a row that paired P0_07 with pin_P0_08 would compile and drive the wrong line. A
// pin added above stays invisible to Python until it has a row here.
const vt_rom_map_elem_t mcu_pin_globals_table[] = {
    {VT_ROM_QSTR(VT_QSTR_P0_00), VT_ROM_PTR(&pin_P0_00)},
    {VT_ROM_QSTR(VT_QSTR_P0_01), VT_ROM_PTR(&pin_P0_01)},
    {VT_ROM_QSTR(VT_QSTR_P0_02), VT_ROM_PTR(&pin_P0_02)},
    {VT_ROM_QSTR(VT_QSTR_P0_03), VT_ROM_PTR(&pin_P0_03)},
    {VT_ROM_QSTR(VT_QSTR_P0_04), VT_ROM_PTR(&pin_P0_04)},
    {VT_ROM_QSTR(VT_QSTR_P0_05), VT_ROM_PTR(&pin_P0_05)},
    {VT_ROM_QSTR(VT_QSTR_P0_06), VT_ROM_PTR(&pin_P0_06)},
    {VT_ROM_QSTR(VT_QSTR_P0_07), VT_ROM_PTR(&pin_P0_07)},
    {VT_ROM_QSTR(VT_QSTR_P0_08), VT_ROM_PTR(&pin_P0_08)},
    {VT_ROM_QSTR(VT_QSTR_P0_09), VT_ROM_PTR(&pin_P0_09)},
    {VT_ROM_QSTR(VT_QSTR_P0_10), VT_ROM_PTR(&pin_P0_10)},
    {VT_ROM_QSTR(VT_QSTR_P0_11), VT_ROM_PTR(&pin_P0_11)},
    {VT_ROM_QSTR(VT_QSTR_P0_12), VT_ROM_PTR(&pin_P0_12)},
    {VT_ROM_QSTR(VT_QSTR_P0_13), VT_ROM_PTR(&pin_P0_13)},
    {VT_ROM_QSTR(VT_QSTR_P0_14), VT_ROM_PTR(&pin_P0_14)},
    {VT_ROM_QSTR(VT_QSTR_P0_15), VT_ROM_PTR(&pin_P0_15)},
    {VT_ROM_QSTR(VT_QSTR_P0_16), VT_ROM_PTR(&pin_P0_16)},
    {VT_ROM_QSTR(VT_QSTR_P0_17), VT_ROM_PTR(&pin_P0_17)},
    {VT_ROM_QSTR(VT_QSTR_P0_18), VT_ROM_PTR(&pin_P0_18)},
    {VT_ROM_QSTR(VT_QSTR_P0_19), VT_ROM_PTR(&pin_P0_19)},
    {VT_ROM_QSTR(VT_QSTR_P0_20), VT_ROM_PTR(&pin_P0_20)},
    {VT_ROM_QSTR(VT_QSTR_P0_21), VT_ROM_PTR(&pin_P0_21)},
    {VT_ROM_QSTR(VT_QSTR_P0_22), VT_ROM_PTR(&pin_P0_22)},
    {VT_ROM_QSTR(VT_QSTR_P0_23), VT_ROM_PTR(&pin_P0_23)},
    {VT_ROM_QSTR(VT_QSTR_P0_24), VT_ROM_PTR(&pin_P0_24)},
    {VT_ROM_QSTR(VT_QSTR_P0_25), VT_ROM_PTR(&pin_P0_25)},
    {VT_ROM_QSTR(VT_QSTR_P0_26), VT_ROM_PTR(&pin_P0_26)},
    {VT_ROM_QSTR(VT_QSTR_P0_27), VT_ROM_PTR(&pin_P0_27)},
    {VT_ROM_QSTR(VT_QSTR_P0_28), VT_ROM_PTR(&pin_P0_28)},
    {VT_ROM_QSTR(VT_QSTR_P0_29), VT_ROM_PTR(&pin_P0_29)},
    {VT_ROM_QSTR(VT_QSTR_P0_30), VT_ROM_PTR(&pin_P0_30)},
    {VT_ROM_QSTR(VT_QSTR_P0_31), VT_ROM_PTR(&pin_P0_31)},
    {VT_ROM_QSTR(VT_QSTR_P1_00), VT_ROM_PTR(&pin_P1_00)},
    {VT_ROM_QSTR(VT_QSTR_P1_01), VT_ROM_PTR(&pin_P1_01)},
    {VT_ROM_QSTR(VT_QSTR_P1_02), VT_ROM_PTR(&pin_P1_02)},
    {VT_ROM_QSTR(VT_QSTR_P1_03), VT_ROM_PTR(&pin_P1_03)},
    {VT_ROM_QSTR(VT_QSTR_P1_04), VT_ROM_PTR(&pin_P1_04)},
    {VT_ROM_QSTR(VT_QSTR_P1_05), VT_ROM_PTR(&pin_P1_05)},
    {VT_ROM_QSTR(VT_QSTR_P1_06), VT_ROM_PTR(&pin_P1_06)},
    {VT_ROM_QSTR(VT_QSTR_P1_07), VT_ROM_PTR(&pin_P1_07)},
    {VT_ROM_QSTR(VT_QSTR_P1_08), VT_ROM_PTR(&pin_P1_08)},
    {VT_ROM_QSTR(VT_QSTR_P1_09), VT_ROM_PTR(&pin_P1_09)},
    {VT_ROM_QSTR(VT_QSTR_P1_10), VT_ROM_PTR(&pin_P1_10)},
    {VT_ROM_QSTR(VT_QSTR_P1_11), VT_ROM_PTR(&pin_P1_11)},
    {VT_ROM_QSTR(VT_QSTR_P1_12), VT_ROM_PTR(&pin_P1_12)},
    {VT_ROM_QSTR(VT_QSTR_P1_13), VT_ROM_PTR(&pin_P1_13)},
    {VT_ROM_QSTR(VT_QSTR_P1_14), VT_ROM_PTR(&pin_P1_14)},
    {VT_ROM_QSTR(VT_QSTR_P1_15), VT_ROM_PTR(&pin_P1_15)},
    {VT_ROM_QSTR(VT_QSTR_P1_16), VT_ROM_PTR(&pin_P1_16)},
    {VT_ROM_QSTR(VT_QSTR_P1_17), VT_ROM_PTR(&pin_P1_17)},
    {VT_ROM_QSTR(VT_QSTR_P1_18), VT_ROM_PTR(&pin_P1_18)},
    {VT_ROM_QSTR(VT_QSTR_P1_19), VT_ROM_PTR(&pin_P1_19)},
    {VT_ROM_QSTR(VT_QSTR_P1_20), VT_ROM_PTR(&pin_P1_20)},
    {VT_ROM_QSTR(VT_QSTR_P1_21), VT_ROM_PTR(&pin_P1_21)},
    {VT_ROM_QSTR(VT_QSTR_P1_22), VT_ROM_PTR(&pin_P1_22)},
    {VT_ROM_QSTR(VT_QSTR_P1_23), VT_ROM_PTR(&pin_P1_23)},
    {VT_ROM_QSTR(VT_QSTR_P1_24), VT_ROM_PTR(&pin_P1_24)},
    {VT_ROM_QSTR(VT_QSTR_P1_25), VT_ROM_PTR(&pin_P1_25)},
    {VT_ROM_QSTR(VT_QSTR_P1_26), VT_ROM_PTR(&pin_P1_26)},
    {VT_ROM_QSTR(VT_QSTR_P1_27), VT_ROM_PTR(&pin_P1_27)},
    {VT_ROM_QSTR(VT_QSTR_P1_28), VT_ROM_PTR(&pin_P1_28)},
    {VT_ROM_QSTR(VT_QSTR_P1_29), VT_ROM_PTR(&pin_P1_29)},
    {VT_ROM_QSTR(VT_QSTR_P1_30), VT_ROM_PTR(&pin_P1_30)},
    {VT_ROM_QSTR(VT_QSTR_P1_31), VT_ROM_PTR(&pin_P1_31)},
};
}  // namespace

VT_DEFINE_CONST_DICT(mcu_pin_globals, mcu_pin_globals_table);
// The module's attributes are the entries of the dictionary above.
const vt_obj_module_t mcu_pin_module = {{&vt_type_module}, VT_DICT_PTR(&mcu_pin_globals)};

// The argument is not read, so the answer is the same for every pin. Two DigitalInOut records can
// thus be constructed on one line, and whichever configures it last decides how it behaves.
bool common_hal_mcu_pin_is_free(const mcu_pin_obj_t *pin) { return true; }
// DigitalInOut calls this before it configures the line. It returns nothing, so it has no way to
// refuse a pin through a result.
void claim_pin(const mcu_pin_obj_t *pin) {}
// DigitalInOut calls this on deinit, just before it forgets the pin. An output that was high when
// its record was deinitialised stays configured and high.
void reset_pin(const mcu_pin_obj_t *pin) {}
void common_hal_reset_pin(const mcu_pin_obj_t *pin) {}
// No line is ever reset here, so there is no exemption to record.
void common_hal_never_reset_pin(const mcu_pin_obj_t *pin) {}
// All lines keep their direction, pull and level across this call; code that needs a known state
// has to configure the line itself.
void reset_all_pins() {}
