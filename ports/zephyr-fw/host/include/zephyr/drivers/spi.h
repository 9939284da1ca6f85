// SPI controller interface (the operating system's names and operation word).
//
// Chip-select rules: when `cs.gpio.port` is set, the driver asserts that line
// (honouring GPIO_ACTIVE_LOW in its flags) for the whole transfer and releases it
// afterwards unless SPI_HOLD_ON_CS is set; otherwise the driver touches no chip
// select and the caller drives it. Buffer sets: the transmit buffers are sent
// back to back, a buffer with a null `buf` sends zeros (or skips received bytes),
// and the transfer lasts as long as the longer of the two sets; past the end of
// the transmit set zeros are sent.
#pragma once

#include <zephyr/device.h>
#include <zephyr/drivers/gpio.h>
#include <zephyr/kernel.h>

#include <cstddef>
#include <cstdint>

extern "C" {

#define SPI_OP_MODE_MASTER (0u)
#define SPI_OP_MODE_SLAVE (1u << 0)
#define SPI_MODE_CPOL (1u << 1)
#define SPI_MODE_CPHA (1u << 2)
#define SPI_MODE_LOOP (1u << 3)
#define SPI_TRANSFER_MSB (0u)
#define SPI_TRANSFER_LSB (1u << 4)
#define SPI_WORD_SIZE_SHIFT (5u)
#define SPI_WORD_SET(x) (static_cast<uint16_t>((x) << SPI_WORD_SIZE_SHIFT))
#define SPI_WORD_SIZE_GET(operation) (((operation) >> SPI_WORD_SIZE_SHIFT) & 0x3fu)
#define SPI_HOLD_ON_CS (1u << 12)

struct spi_cs_control {
    gpio_dt_spec gpio;
    uint32_t delay;  // microseconds
};

struct spi_config {
    uint32_t frequency;
    uint16_t operation;
    uint16_t slave;
    spi_cs_control cs;
};

struct spi_buf {
    void *buf;
    size_t len;
};

struct spi_buf_set {
    const spi_buf *buffers;
    size_t count;
};

typedef void (*spi_callback_t)(const device *dev, int result, void *data);

struct spi_driver_api {
    int (*transceive)(const device *dev, const spi_config *config, const spi_buf_set *tx_bufs,
                      const spi_buf_set *rx_bufs);
    // The callback runs in interrupt context when the transfer ends.
    int (*transceive_async)(const device *dev, const spi_config *config, const spi_buf_set *tx_bufs,
                            const spi_buf_set *rx_bufs, spi_callback_t cb, void *userdata);
    int (*release)(const device *dev, const spi_config *config);
};

inline int spi_transceive(const device *dev, const spi_config *config, const spi_buf_set *tx_bufs,
                          const spi_buf_set *rx_bufs) {
    return static_cast<const spi_driver_api *>(dev->api)->transceive(dev, config, tx_bufs, rx_bufs);
}

inline void spi_signal_callback(const device *dev, int result, void *data) {
    k_poll_signal_raise(static_cast<k_poll_signal *>(data), result);
}

// Starts the transfer; `sig` is raised with its result (0 or a negative error) when
// it ends. A non-zero return: the transfer did not start.
inline int spi_transceive_signal(const device *dev, const spi_config *config, const spi_buf_set *tx_bufs,
                                 const spi_buf_set *rx_bufs, k_poll_signal *sig) {
    return static_cast<const spi_driver_api *>(dev->api)->transceive_async(dev, config, tx_bufs, rx_bufs,
                                                                          spi_signal_callback, sig);
}

inline int spi_write(const device *dev, const spi_config *config, const spi_buf_set *tx_bufs) {
    return spi_transceive(dev, config, tx_bufs, nullptr);
}

inline int spi_read(const device *dev, const spi_config *config, const spi_buf_set *rx_bufs) {
    return spi_transceive(dev, config, nullptr, rx_bufs);
}

inline int spi_release(const device *dev, const spi_config *config) {
    return static_cast<const spi_driver_api *>(dev->api)->release(dev, config);
}

}  // extern "C"
