// The UART record: the board's UART and, through usb_cdc, the USB serial channels.
#pragma once

#include <zephyr/device.h>
#include <zephyr/kernel.h>

#include "py/obj.h"

struct busio_uart_obj_t {
    vt_obj_base_t base;
    const device *uart_device;
    k_msgq msgq;              // received bytes, 1-byte messages over the caller's buffer
    k_timeout_t timeout;      // per-byte read timeout
    k_timeout_t write_timeout;  // kept and reported; writing does not wait on it
    volatile bool rx_paused;  // a byte did not fit; cleared when the reader takes bytes
};
