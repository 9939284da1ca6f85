// UART interface (the operating system's names), polled and interrupt-driven.
//
// The interrupt callback runs in interrupt context; inside it the driver's FIFO is
// read with uart_fifo_read after uart_irq_update and uart_irq_rx_ready.
#pragma once

#include <zephyr/device.h>
#include <zephyr/sys/os_errno.h>

#include <cstdint>

extern "C" {

typedef void (*uart_irq_callback_user_data_t)(const device *dev, void *user_data);

struct uart_driver_api {
    int (*poll_in)(const device *dev, unsigned char *p_char);  // 0, or -1 when nothing is waiting
    void (*poll_out)(const device *dev, unsigned char out_char);
    int (*fifo_fill)(const device *dev, const uint8_t *tx_data, int size);
    int (*fifo_read)(const device *dev, uint8_t *rx_data, int size);
    void (*irq_tx_enable)(const device *dev);
    void (*irq_tx_disable)(const device *dev);
    int (*irq_tx_ready)(const device *dev);
    void (*irq_rx_enable)(const device *dev);
    void (*irq_rx_disable)(const device *dev);
    int (*irq_rx_ready)(const device *dev);
    int (*irq_is_pending)(const device *dev);
    int (*irq_update)(const device *dev);
    void (*irq_callback_set)(const device *dev, uart_irq_callback_user_data_t cb, void *user_data);
};

inline const uart_driver_api *uart_api_of(const device *dev) { return static_cast<const uart_driver_api *>(dev->api); }

inline int uart_poll_in(const device *dev, unsigned char *p_char) { return uart_api_of(dev)->poll_in(dev, p_char); }
// Blocks until the byte is handed to the transmitter.
inline void uart_poll_out(const device *dev, unsigned char out_char) { uart_api_of(dev)->poll_out(dev, out_char); }
inline int uart_fifo_fill(const device *dev, const uint8_t *tx_data, int size) {
    return uart_api_of(dev)->fifo_fill ? uart_api_of(dev)->fifo_fill(dev, tx_data, size) : -Z_ENOSYS;
}
inline int uart_fifo_read(const device *dev, uint8_t *rx_data, int size) {
    return uart_api_of(dev)->fifo_read ? uart_api_of(dev)->fifo_read(dev, rx_data, size) : -Z_ENOSYS;
}
inline void uart_irq_rx_enable(const device *dev) {
    if (uart_api_of(dev)->irq_rx_enable) uart_api_of(dev)->irq_rx_enable(dev);
}
inline void uart_irq_rx_disable(const device *dev) {
    if (uart_api_of(dev)->irq_rx_disable) uart_api_of(dev)->irq_rx_disable(dev);
}
inline int uart_irq_rx_ready(const device *dev) {
    return uart_api_of(dev)->irq_rx_ready ? uart_api_of(dev)->irq_rx_ready(dev) : -Z_ENOSYS;
}
inline int uart_irq_update(const device *dev) {
    return uart_api_of(dev)->irq_update ? uart_api_of(dev)->irq_update(dev) : -Z_ENOSYS;
}
// 0, or -ENOSYS (Z_ENOSYS) when the driver has no interrupt-driven mode.
inline int uart_irq_callback_user_data_set(const device *dev, uart_irq_callback_user_data_t cb, void *user_data) {
    if (uart_api_of(dev)->irq_callback_set == nullptr) {
        return -Z_ENOSYS;
    }
    uart_api_of(dev)->irq_callback_set(dev, cb, user_data);
    return 0;
}

}  // extern "C"
