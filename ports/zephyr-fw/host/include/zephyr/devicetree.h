// The virtual board's devicetree: the devices the firmware takes by node label,
// written as on the board (`DEVICE_DT_GET(DT_NODELABEL(flexcomm2))`).
#pragma once

#include <zephyr/device.h>

#define DT_NODELABEL(label) label
#define DEVICE_DT_GET(node_id) HOST_DT_DEVICE_(node_id)
#define HOST_DT_DEVICE_(node_id) (&host_dt_device_##node_id)

extern "C" {
// GPIO ports 0 and 1 (32 lines each).
extern const device host_dt_device_hsgpio0;
extern const device host_dt_device_hsgpio1;
// FLEXCOMM1 as SPI controller, FLEXCOMM2 as I2C controller, FLEXCOMM3 as UART.
extern const device host_dt_device_flexcomm1;
extern const device host_dt_device_flexcomm2;
extern const device host_dt_device_flexcomm3;
}
