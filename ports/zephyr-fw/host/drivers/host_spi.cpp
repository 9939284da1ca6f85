// FLEXCOMM1 of the virtual board as SPI controller, behind the operating system's
// SPI interface. A simulated device takes part in an exchange while its chip
// select line is at its active level (or always, when it has none); with no
// device selected MISO reads high. Transfers complete at once; the asynchronous
// form reports completion from interrupt context before it returns.
#include <zephyr/devicetree.h>
#include <zephyr/drivers/spi.h>
#include <zephyr/sys/os_errno.h>

#include <cstdlib>
#include <cstring>

#include "ports/zephyr-fw/host/devices/sim_device.h"
#include "ports/zephyr-fw/host/devices/sim_trace.h"
#include "ports/zephyr-fw/host/drivers/host_gpio.h"

namespace {

struct spi_data_t {
    const spi_config *applied;  // settings are reapplied only for a record at another address
};

// Adds up the buffer lengths. A null set gives 0, which is how a one-way transfer passes its
// unused side, and a buffer without a pointer still counts because it takes up clocked bytes.
size_t set_length(const spi_buf_set *set) {
    size_t n = 0;
    for (size_t i = 0; set != nullptr && i < set->count; i++) {
        n += set->buffers[i].len;
    }
    return n;
}

// Flattens the transmit buffers into n bytes. Clearing first makes zeros go out for a null buffer
// and after the end of a short set: buffers of 2 and 3 bytes with n = 8 give 5 data bytes and 3
// zeros.
void gather(const spi_buf_set *set, uint8_t *out, size_t n) {
    std::memset(out, 0, n);
    size_t at = 0;
    for (size_t i = 0; set != nullptr && i < set->count && at < n; i++) {
        size_t len = set->buffers[i].len < n - at ? set->buffers[i].len : n - at;
        if (set->buffers[i].buf != nullptr) {
            std::memcpy(out + at, set->buffers[i].buf, len);
        }
        at += len;
    }
}

// Spreads the n received bytes over the receive buffers. A null buffer discards its share but
// still advances both positions, so a null buffer of 1 followed by a real one of 4 skips the first
// byte and stores the next four. Bytes past the end of the set are dropped.
void scatter(const spi_buf_set *set, const uint8_t *in, size_t n) {
    size_t at = 0;
    for (size_t i = 0; set != nullptr && i < set->count && at < n; i++) {
        size_t len = set->buffers[i].len < n - at ? set->buffers[i].len : n - at;
        if (set->buffers[i].buf != nullptr) {
            std::memcpy(set->buffers[i].buf, in, len);
        }
        in += len;
        at += len;
    }
}

// Reads the line itself, so a chip select the application drives by hand selects a device just as
// set_cs does.
bool selected(const sim_device_t *d) {
    return d->line == SIM_NO_LINE || host_gpio_level(d->line) == (d->line_active_low ? 0 : 1);
}

void exchange(const uint8_t *out, uint8_t *in, size_t n, bool loop) {
    // With no device answering, this fill is the result: an undriven MISO reads high.
    std::memset(in, 0xff, n);
    if (loop) {
        std::memcpy(in, out, n);
        return;
    }
    uint8_t *answer = static_cast<uint8_t *>(std::malloc(n));
    if (answer == nullptr) {
        std::abort();
    }
    for (sim_device_t *d = sim_board_first(SIM_BUS_SPI); d != nullptr; d = sim_board_next(d)) {
        if (!selected(d) || d->ops->spi_transfer == nullptr) {
            continue;
        }
        // Refilled for each device, so bytes it leaves alone read high and nothing remains from
        // the device before it.
        std::memset(answer, 0xff, n);
        d->ops->spi_transfer(d, out, answer, n);
        for (size_t i = 0; i < n; i++) {
            in[i] &= answer[i];  // two drivers on MISO: a low wins
        }
    }
    std::free(answer);
}

void set_cs(const spi_config *config, bool active) {
    const gpio_dt_spec &cs = config->cs.gpio;
    if (cs.port != nullptr) {
        bool low = (cs.dt_flags & GPIO_ACTIVE_LOW) != 0;
        // Raw levels bypass the active-low flag, so it is worked in here: an active-low select
        // gets 0 when active and 1 when idle, an active-high one the reverse.
        gpio_pin_set_raw(cs.port, cs.pin, active != low ? 1 : 0);
    }
}

int transceive(const device *dev, const spi_config *config, const spi_buf_set *tx_bufs, const spi_buf_set *rx_bufs) {
    if (config == nullptr) {
        return -Z_EINVAL;
    }
    if (config->operation & SPI_OP_MODE_SLAVE) {
        return -Z_ENOTSUP;
    }
    uint32_t bits = SPI_WORD_SIZE_GET(config->operation);
    if (bits == 0 || bits > 32 || config->frequency == 0) {
        return -Z_EINVAL;
    }
    auto *data = static_cast<spi_data_t *>(dev->data);
    sim_lock();
    // Compares the address, not the contents: changing a field in the same record adds no new
    // config line to the trace.
    if (data->applied != config) {
        data->applied = config;
        sim_trace_line_t t;
        sim_trace_begin(&t, dev->name);
        sim_trace_text(&t, " config %u Hz mode %u bits %u", static_cast<unsigned>(config->frequency),
                       static_cast<unsigned>((config->operation >> 1) & 3), static_cast<unsigned>(bits));
        sim_trace_end(&t);
    }
    size_t n_tx = set_length(tx_bufs);
    size_t n_rx = set_length(rx_bufs);
    // The longer side sets the length; gather pads the shorter side and scatter drops the excess.
    size_t n = n_tx > n_rx ? n_tx : n_rx;
    // Comes after the config trace, so an empty transfer still records new settings but leaves the
    // chip select alone.
    if (n == 0) {
        sim_unlock();
        return 0;
    }
    auto *out = static_cast<uint8_t *>(std::malloc(n));
    auto *in = static_cast<uint8_t *>(std::malloc(n));
    if (out == nullptr || in == nullptr) {
        std::abort();
    }
    gather(tx_bufs, out, n);
    // Must precede the exchange, because selected() looks at the line's level to decide which
    // devices answer.
    set_cs(config, true);
    exchange(out, in, n, (config->operation & SPI_MODE_LOOP) != 0);
    // With SPI_HOLD_ON_CS the line stays active, so the next transfer continues the same device
    // transaction until release() or a transfer without the flag ends it.
    if (!(config->operation & SPI_HOLD_ON_CS)) {
        set_cs(config, false);
    }
    scatter(rx_bufs, in, n);
    sim_trace_line_t t;
    sim_trace_begin(&t, dev->name);
    sim_trace_text(&t, " out");
    sim_trace_bytes(&t, out, n);
    sim_trace_text(&t, " in");
    sim_trace_bytes(&t, in, n);
    sim_trace_end(&t);
    std::free(out);
    std::free(in);
    sim_unlock();
    return 0;
}

struct completion_t {
    const device *dev;
    int result;
    spi_callback_t cb;
    void *userdata;
};

void complete(void *arg) {
    auto *c = static_cast<completion_t *>(arg);
    c->cb(c->dev, c->result, c->userdata);
}

int transceive_async(const device *dev, const spi_config *config, const spi_buf_set *tx_bufs,
                     const spi_buf_set *rx_bufs, spi_callback_t cb, void *userdata) {
    // Has released the simulation lock by the time it returns, so the callback runs without it.
    // The result goes to the callback, not to the return value.
    int result = transceive(dev, config, tx_bufs, rx_bufs);
    if (cb != nullptr) {
        // Lives on this stack, so the callback must have finished before this block ends.
        completion_t c = {dev, result, cb, userdata};
        host_run_as_isr(complete, &c);
    }
    return 0;
}

int release(const device *dev, const spi_config *config) {
    const gpio_dt_spec &cs = config->cs.gpio;
    if (cs.port != nullptr) {
        set_cs(config, false);
    }
    return 0;
}

const spi_driver_api host_spi_api = {transceive, transceive_async, release};
device_state spi_state = {true, 0};
spi_data_t spi_data = {nullptr};

}  // namespace

const device host_dt_device_flexcomm1 = {"FLEXCOMM1", nullptr, &host_spi_api, &spi_state, &spi_data};
