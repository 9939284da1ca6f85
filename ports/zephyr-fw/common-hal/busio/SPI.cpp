// SPI on the operating system's driver: asynchronous transfers whose completion
// is polled while background work runs, so displays refresh during long ones.
#include <zephyr/drivers/spi.h>

#include <cstring>

#include "py/gc.h"
#include "py/misc.h"
#include "py/runtime.h"
#include "py/vtstate.h"
#include "shared-bindings/busio/SPI.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/tick.h"

namespace {

// Only looks at the pending exception and leaves it in place, so it can still be raised once the
// transfer code has returned.
bool interrupt_pending() { return VT_STATE_THREAD(vt_pending_exception) != VT_OBJ_NULL; }

uint16_t operation_of(uint8_t polarity, uint8_t phase, uint8_t bits) {
    // Zephyr keeps the word size from bit 5 of the operation word upwards, hence the factor 32: 8
    // bits give 256, and the mode flags fill lower bits.
    return static_cast<uint16_t>(bits * 32 + (polarity == 1 ? SPI_MODE_CPOL : 0) + (phase == 1 ? SPI_MODE_CPHA : 0));
}

// A transfer given up while the driver still ran it must end before the bus's
// descriptions are reused.
void settle(busio_spi_obj_t *self) {
    // in_flight is still set here only if run() left early for an interrupt; otherwise this
    // returns at once. The loop itself ignores interrupts, since leaving early would let the
    // caller overwrite buffers in use.
    while (self->in_flight) {
        unsigned int signaled;
        int result;
        k_poll_signal_check(&self->signal, &signaled, &result);
        if (signaled) {
            self->in_flight = false;
        } else {
            k_yield();
        }
    }
}

// Starts the transfer described in the record and waits for it.
bool run(busio_spi_obj_t *self, bool with_tx, bool with_rx) {
    // The sets and the buffers they point to live in the record, not on the stack, because the
    // driver may go on using them after run() has returned early.
    self->tx_set = {&self->tx_buf, 1};
    self->rx_set = {&self->rx_buf, 1};
    // Without the reset, the signal left by the previous transfer would make the first poll below
    // report this one as finished.
    k_poll_signal_reset(&self->signal);
    self->in_flight = true;
    int ret = spi_transceive_signal(self->spi_device, &self->config[self->active_config],
                                    with_tx ? &self->tx_set : nullptr, with_rx ? &self->rx_set : nullptr,
                                    &self->signal);
    if (ret != 0) {
        // A transfer that never started raises no signal, so leaving the flag set would make the
        // next settle() spin forever.
        self->in_flight = false;
        return false;
    }
    for (;;) {
        unsigned int signaled;
        int result;
        k_poll_signal_check(&self->signal, &signaled, &result);
        // Completion is tested before the interrupt, so a transfer that has finished returns its
        // real result even with an exception pending.
        if (signaled) {
            self->in_flight = false;
            return result == 0;
        }
        if (interrupt_pending()) {
            return false;  // the driver finishes on its own; settle() waits for it
        }
        background_callback_run_all();
    }
}

}  // namespace

busio_spi_obj_t *common_hal_busio_spi_construct_from_device(busio_spi_obj_t *self, const device *dev) {
    // Zeroing also clears in_flight and has_lock, so the first settle() passes straight through
    // and the bus starts unlocked.
    std::memset(static_cast<void *>(self), 0, sizeof(*self));
    self->base.type = &busio_spi_type;
    self->spi_device = dev;
    k_mutex_init(&self->mutex);
    // Both slots get valid defaults (100 kHz, mode 0, 8 bits), so transfers work before the first
    // configure call.
    for (spi_config &c : self->config) {
        c.frequency = 100000;
        c.operation = operation_of(0, 0, 8);
    }
    self->active_config = 0;
    k_poll_signal_init(&self->signal);
    return self;
}

bool common_hal_busio_spi_deinited(busio_spi_obj_t *self) { return false; }
void common_hal_busio_spi_deinit(busio_spi_obj_t *self) {}
void common_hal_busio_spi_mark_deinit(busio_spi_obj_t *self) {}
void common_hal_busio_spi_never_reset(busio_spi_obj_t *self) {}

bool common_hal_busio_spi_try_lock(busio_spi_obj_t *self) {
    self->has_lock = k_mutex_lock(&self->mutex, K_NO_WAIT) == 0;
    return self->has_lock;
}

bool common_hal_busio_spi_has_lock(busio_spi_obj_t *self) { return self->has_lock; }

void common_hal_busio_spi_unlock(busio_spi_obj_t *self) {
    // Cleared before the mutex is released, so that it cannot overwrite the flag of the next
    // owner.
    self->has_lock = false;
    k_mutex_unlock(&self->mutex);
}

bool common_hal_busio_spi_wait_for_lock(busio_spi_obj_t *self, uint32_t timeout_ms) {
    uint64_t start = supervisor_ticks_ms64();
    for (;;) {
        if (common_hal_busio_spi_try_lock(self)) {
            return true;
        }
        // Checked after the lock attempt, so a timeout of 0 still gets one try. A pending
        // interrupt ends the wait early.
        if (interrupt_pending() || supervisor_ticks_ms64() - start >= timeout_ms) {
            return false;
        }
        background_callback_run_all();
    }
}

bool common_hal_busio_spi_configure(busio_spi_obj_t *self, uint32_t baudrate, uint8_t polarity, uint8_t phase,
                                    uint8_t bits) {
    uint16_t operation = operation_of(polarity, phase, bits);
    spi_config &active = self->config[self->active_config];
    if (active.frequency == baudrate && active.operation == operation) {
        return true;
    }
    // Zephyr drivers commonly recognise an unchanged setup by the address of its spi_config, so
    // new settings go into the other slot. With slot 0 active at 100000, a request for 1000000
    // fills slot 1 and makes it active. Unchanged settings return above and keep their address.
    // The hardware sees the change only with the next transfer.
    self->active_config ^= 1;
    self->config[self->active_config].frequency = baudrate;
    self->config[self->active_config].operation = operation;
    return true;
}

bool common_hal_busio_spi_write(busio_spi_obj_t *self, const uint8_t *data, size_t len) {
    if (len == 0) {
        return true;
    }
    // Must come before tx_buf is rewritten, as an interrupted transfer may still be using it.
    settle(self);
    self->tx_buf = {const_cast<uint8_t *>(data), len};
    return run(self, true, false);
}

bool common_hal_busio_spi_read(busio_spi_obj_t *self, uint8_t *data, size_t len, uint8_t write_value) {
    if (len == 0) {
        return true;
    }
    settle(self);
    // Stays null for a write_value of 0, in which case run() hands the driver no transmit set at
    // all.
    uint8_t *fill = nullptr;
    bool fill_on_port_heap = false;
    if (write_value != 0) {
        fill = static_cast<uint8_t *>(gc_alloc_possible() ? m_malloc_maybe_without_collect(len) : nullptr);
        // Reached both when the collected heap cannot be used and when it has no room. The flag
        // records which heap supplied the bytes, so the matching free is called below.
        if (fill == nullptr) {
            fill = static_cast<uint8_t *>(port_malloc(len, false));
            fill_on_port_heap = true;
        }
        if (fill == nullptr) {
            return false;
        }
        std::memset(fill, write_value, len);
    }
    self->tx_buf = {fill, len};
    self->rx_buf = {data, len};
    bool ok = run(self, fill != nullptr, true);
    // With no fill buffer there is nothing to release, so an interrupted read can return without
    // waiting for the driver.
    if (fill != nullptr) {
        settle(self);  // the driver may still read the fill bytes
        if (fill_on_port_heap) {
            port_free(fill);
        } else {
            m_free(fill);
        }
    }
    return ok;
}

bool common_hal_busio_spi_transfer(busio_spi_obj_t *self, const uint8_t *data_out, uint8_t *data_in, size_t len) {
    if (len == 0) {
        return true;
    }
    settle(self);
    // Both directions share one length: SPI clocks a byte in for each byte it sends out.
    self->tx_buf = {const_cast<uint8_t *>(data_out), len};
    self->rx_buf = {data_in, len};
    return run(self, true, true);
}

uint32_t common_hal_busio_spi_get_frequency(busio_spi_obj_t *self) {
    // The rate last asked for, or 100000 before any configure call; the clock the driver really
    // achieves is not read back.
    return self->config[self->active_config].frequency;
}
