// The UART engine on the operating system's interrupt-driven UART interface: the
// receive interrupt fills a message queue (and recognises the interrupt
// character), reads take from it, writes block per byte.
#include <zephyr/drivers/uart.h>
#include <zephyr/sys/printk.h>

#include <cmath>

#include "py/runtime.h"
#include "py/vtstate.h"
#include "shared-bindings/busio/UART.h"
#include "shared/runtime/pyexec.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/tick.h"

namespace {

// Interrupt context: touches only the queue, rx_paused and the interrupt scheduler.
void serial_cb(const device *dev, void *user_data) {
    // The driver hands back the pointer registered in construct_from_device, so the handler works
    // on that one record.
    auto *self = static_cast<busio_uart_obj_t *>(user_data);
    uart_irq_update(dev);
    if (uart_irq_rx_ready(dev) <= 0) {
        return;
    }
    uint8_t c;
    // Reads one byte at a time until the FIFO is empty, because each byte has to be compared with
    // the interrupt character before it is queued.
    while (uart_fifo_read(dev, &c, 1) == 1) {
        if (static_cast<int>(c) == vt_interrupt_char) {
            // Input received before the interrupt character is thrown away, and the character
            // itself is never queued. This test comes before the rx_paused test, so an interrupt
            // still gets through when the queue is full.
            k_msgq_purge(&self->msgq);
            vt_sched_keyboard_interrupt();
            port_wake_main_task();
            continue;
        }
        if (self->rx_paused) {
            continue;
        }
        if (k_msgq_put(&self->msgq, &c, K_NO_WAIT) != 0) {
            self->rx_paused = true;  // full: this byte and the next are dropped until a read
        }
    }
}

// get_byte polls this between short waits, which is how a read with no timeout can still be ended.
bool interrupt_pending() { return VT_STATE_THREAD(vt_pending_exception) != VT_OBJ_NULL; }

// One byte within the timeout, running background work while waiting.
bool get_byte(busio_uart_obj_t *self, uint8_t *c) {
    // A byte already queued is returned at once, before background work or a pending interrupt is
    // looked at.
    if (k_msgq_get(&self->msgq, c, K_NO_WAIT) == 0) {
        return true;
    }
    bool forever = K_TIMEOUT_EQ(self->timeout, K_FOREVER);
    // With K_FOREVER this sum has no meaning; the loop then uses a fixed 10 ticks and never reads
    // the deadline.
    int64_t deadline = k_uptime_ticks() + self->timeout.ticks;
    for (;;) {
        if (interrupt_pending()) {
            return false;
        }
        background_callback_run_all();
        int64_t left = forever ? 10 : deadline - k_uptime_ticks();
        if (left <= 0) {
            // Background work may have used up the remaining time, so one last look picks up a
            // byte that arrived meanwhile. A timeout of zero also ends here.
            return k_msgq_get(&self->msgq, c, K_NO_WAIT) == 0;
        }
        // Short waits, so background work and interrupts are seen within a millisecond.
        if (k_msgq_get(&self->msgq, c, K_TICKS(left < 10 ? left : 10)) == 0) {
            return true;
        }
    }
}

k_timeout_t timeout_of_seconds(vt_float_t seconds) {
    if (seconds < 0 || std::isnan(seconds)) {
        return K_FOREVER;
    }
    uint64_t us = static_cast<uint64_t>(static_cast<double>(seconds) * 1000000.0);
    // Counts in ticks of 100 microseconds, rounded up so a tiny wait does not become zero: 0.5 s
    // is 500000 us and 5000 ticks, 1 us is 1 tick, 0 stays 0.
    return K_TICKS((us + 99) / 100);
}

// Inverse of timeout_of_seconds: 5000 ticks give 0.5. Any negative or NaN setting was stored as
// K_FOREVER and reads back as -1.
vt_float_t seconds_of_timeout(k_timeout_t t) {
    if (K_TIMEOUT_EQ(t, K_FOREVER)) {
        return -1.0f;
    }
    return static_cast<vt_float_t>(t.ticks) / 10000.0f;
}

}  // namespace

busio_uart_obj_t *common_hal_busio_uart_construct_from_device(busio_uart_obj_t *self, const device *dev,
                                                              uint16_t receiver_buffer_size, uint8_t *receiver_buffer) {
    self->base.type = &busio_uart_type;
    self->uart_device = dev;
    int ret = uart_irq_callback_user_data_set(dev, serial_cb, self);
    if (ret != 0) {
        printk("Failed to set UART IRQ callback: %d\n", ret);
    }
    // The queue stores bytes directly in the caller's buffer, which must therefore outlive the
    // record.
    k_msgq_init(&self->msgq, reinterpret_cast<char *>(receiver_buffer), 1, receiver_buffer_size);
    self->timeout = K_FOREVER;
    self->write_timeout = K_FOREVER;
    self->rx_paused = false;
    // Enabled last, because the handler may run immediately and needs the queue and rx_paused
    // already set up.
    uart_irq_rx_enable(dev);
    return self;
}

// The timeout starts afresh for each byte, and a timeout or interrupt ends the read with the bytes
// gathered so far, possibly none.
size_t common_hal_busio_uart_read(busio_uart_obj_t *self, uint8_t *data, size_t len) {
    size_t n = 0;
    while (n < len && get_byte(self, &data[n])) {
        n++;
    }
    if (n > 0) {
        self->rx_paused = false;
    }
    return n;
}

size_t common_hal_busio_uart_write(busio_uart_obj_t *self, const uint8_t *data, size_t len) {
    for (size_t i = 0; i < len; i++) {
        uart_poll_out(self->uart_device, data[i]);
    }
    return len;
}

uint32_t common_hal_busio_uart_rx_characters_available(busio_uart_obj_t *self) {
    return k_msgq_num_used_get(&self->msgq);
}

void common_hal_busio_uart_clear_rx_buffer(busio_uart_obj_t *self) {
    // Purged before the flag is cleared: in the other order a byte arriving in between could find
    // the queue still full and set rx_paused again.
    k_msgq_purge(&self->msgq);
    self->rx_paused = false;
}

vt_float_t common_hal_busio_uart_get_timeout(busio_uart_obj_t *self) { return seconds_of_timeout(self->timeout); }
void common_hal_busio_uart_set_timeout(busio_uart_obj_t *self, vt_float_t timeout) {
    self->timeout = timeout_of_seconds(timeout);
}
vt_float_t common_hal_busio_uart_get_write_timeout(busio_uart_obj_t *self) {
    return seconds_of_timeout(self->write_timeout);
}
void common_hal_busio_uart_set_write_timeout(busio_uart_obj_t *self, vt_float_t write_timeout) {
    self->write_timeout = timeout_of_seconds(write_timeout);
}

bool common_hal_busio_uart_deinited(busio_uart_obj_t *self) { return !device_is_ready(self->uart_device); }
