// FLEXCOMM3 of the virtual board as UART, behind the operating system's polled
// and interrupt-driven UART interface. Transmitted bytes go to the simulated
// device connected to the UART (a loopback, a pseudo-terminal or a TCP port); bytes
// it receives fill a 32-byte FIFO and run the interrupt callback.
#include "ports/zephyr-fw/host/drivers/host_uart.h"

#include <zephyr/devicetree.h>
#include <zephyr/drivers/uart.h>
#include <zephyr/kernel.h>

#include <pthread.h>

#include "ports/zephyr-fw/host/devices/sim_device.h"
#include "ports/zephyr-fw/host/devices/sim_trace.h"

namespace {

constexpr size_t FIFO_SIZE = 32;

// A ring buffer: bytes leave at head and arrive at (head + count) % FIFO_SIZE. fifo_lock guards
// the indexes, as bytes may arrive on another thread than the one reading.
struct uart_data_t {
    uint8_t fifo[FIFO_SIZE];
    size_t head;  // next byte to read
    size_t count;
    bool rx_enabled;
    uart_irq_callback_user_data_t cb;
    void *user_data;
};

uart_data_t uart_data;
pthread_mutex_t fifo_lock = PTHREAD_MUTEX_INITIALIZER;
device_state uart_state = {true, 0};

void run_interrupt(void *arg) {
    const device *dev = static_cast<const device *>(arg);
    auto *d = static_cast<uart_data_t *>(dev->data);
    if (d->cb != nullptr) {
        d->cb(dev, d->user_data);
    }
}

// Runs the interrupt while it is enabled and received bytes wait.
void raise_rx_interrupt(const device *dev) {
    auto *d = static_cast<uart_data_t *>(dev->data);
    // The limit ends the loop for a callback that leaves bytes unread; these wait for the next
    // arrival or the next irq_rx_enable.
    for (int rounds = 0; rounds < 4; rounds++) {
        pthread_mutex_lock(&fifo_lock);
        bool pending = d->rx_enabled && d->count > 0 && d->cb != nullptr;
        // Released before the callback runs, since the callback reads through fifo_read and
        // irq_rx_ready, which take this non-recursive mutex themselves.
        pthread_mutex_unlock(&fifo_lock);
        if (!pending) {
            return;
        }
        host_run_as_isr(run_interrupt, const_cast<device *>(dev));
    }
}

// Takes the oldest byte, or returns -1 at once and leaves *c alone when the FIFO is empty.
int poll_in(const device *dev, unsigned char *c) {
    auto *d = static_cast<uart_data_t *>(dev->data);
    pthread_mutex_lock(&fifo_lock);
    int ret = -1;
    if (d->count > 0) {
        *c = d->fifo[d->head];
        // Wraps at the end of the array: after index 31 comes index 0.
        d->head = (d->head + 1) % FIFO_SIZE;
        d->count--;
        ret = 0;
    }
    pthread_mutex_unlock(&fifo_lock);
    return ret;
}

// Sends the byte to each UART device on the board that has a handler, under the simulation lock.
void poll_out(const device *dev, unsigned char c) {
    sim_trace_uart(dev->name, "TX", &c, 1);
    sim_lock();
    for (sim_device_t *link = sim_board_first(SIM_BUS_UART); link != nullptr; link = sim_board_next(link)) {
        if (link->ops->uart_bytes != nullptr) {
            link->ops->uart_bytes(link, &c, 1);
        }
    }
    sim_unlock();
}

// Stops at size or at an empty FIFO, so the result may be short or 0. The lock is taken per byte,
// so bytes arriving meanwhile can still be included.
int fifo_read(const device *dev, uint8_t *rx_data, int size) {
    int n = 0;
    while (n < size && poll_in(dev, &rx_data[n]) == 0) {
        n++;
    }
    return n;
}

// Transmission has no queue to fill up, so the whole buffer is accepted.
int fifo_fill(const device *dev, const uint8_t *tx_data, int size) {
    for (int i = 0; i < size; i++) {
        poll_out(dev, tx_data[i]);
    }
    return size;
}

void irq_rx_enable(const device *dev) {
    pthread_mutex_lock(&fifo_lock);
    static_cast<uart_data_t *>(dev->data)->rx_enabled = true;
    pthread_mutex_unlock(&fifo_lock);
    // Delivers bytes that were queued while the interrupt was off; without this they would wait
    // for another arrival. Called after the unlock because it takes the mutex again.
    raise_rx_interrupt(dev);
}

// Only stops the callback: arriving bytes still enter the FIFO until it is full.
void irq_rx_disable(const device *dev) {
    pthread_mutex_lock(&fifo_lock);
    static_cast<uart_data_t *>(dev->data)->rx_enabled = false;
    pthread_mutex_unlock(&fifo_lock);
}

int irq_rx_ready(const device *dev) {
    pthread_mutex_lock(&fifo_lock);
    int ready = static_cast<uart_data_t *>(dev->data)->count > 0 ? 1 : 0;
    pthread_mutex_unlock(&fifo_lock);
    return ready;
}

int irq_update(const device *dev) { return 1; }
int irq_is_pending(const device *dev) { return irq_rx_ready(dev); }
void irq_tx_enable(const device *dev) {}
void irq_tx_disable(const device *dev) {}
int irq_tx_ready(const device *dev) { return 1; }

// Does not raise the interrupt for bytes already waiting; irq_rx_enable or the next arrival does.
void irq_callback_set(const device *dev, uart_irq_callback_user_data_t cb, void *user_data) {
    auto *d = static_cast<uart_data_t *>(dev->data);
    pthread_mutex_lock(&fifo_lock);
    d->cb = cb;
    d->user_data = user_data;
    pthread_mutex_unlock(&fifo_lock);
}

const uart_driver_api host_uart_api = {poll_in,        poll_out,       fifo_fill,     fifo_read,       irq_tx_enable,
                                       irq_tx_disable, irq_tx_ready,   irq_rx_enable, irq_rx_disable,  irq_rx_ready,
                                       irq_is_pending, irq_update,     irq_callback_set};

}  // namespace

const device host_dt_device_flexcomm3 = {"FLEXCOMM3", nullptr, &host_uart_api, &uart_state, &uart_data};

// Feeds the FIFO byte by byte and lets the callback drain it on the way, so a block longer than
// the FIFO can pass. With a callback that empties it, 40 bytes raise the interrupt after byte 32
// and again after byte 40, with 8 waiting.
void host_uart_receive(const uint8_t *data, size_t len) {
    const device *dev = &host_dt_device_flexcomm3;
    sim_trace_uart(dev->name, "RX", data, len);
    for (size_t i = 0; i < len; i++) {
        pthread_mutex_lock(&fifo_lock);
        // A full FIFO drops the new byte and keeps the old ones; the trace above shows the dropped
        // byte all the same.
        if (uart_data.count < FIFO_SIZE) {
            uart_data.fifo[(uart_data.head + uart_data.count) % FIFO_SIZE] = data[i];
            uart_data.count++;
        }
        bool full = uart_data.count == FIFO_SIZE;
        pthread_mutex_unlock(&fifo_lock);
        if (full || i + 1 == len) {
            raise_rx_interrupt(dev);
        }
    }
}
