// GPIO ports 0 and 1 of the virtual board, behind the operating system's GPIO
// driver interface. Level changes the chip causes are handed to the simulated
// devices watching the line and written to the bus trace.
#include "ports/zephyr-fw/host/drivers/host_gpio.h"

#include <zephyr/devicetree.h>
#include <zephyr/drivers/gpio.h>
#include <zephyr/sys/os_errno.h>

#include <pthread.h>

#include <cerrno>
#include <ctime>

#include "ports/zephyr-fw/host/devices/sim_device.h"
#include "ports/zephyr-fw/host/devices/sim_trace.h"

namespace {

// Models the GPIO lines as a configuration, an output latch and an externally driven level, from
// which level_of works out what each line reads. Driver calls for both ports map a pin to a line
// number and pass through change_line, which compares the level before and after and reports edges
// to the trace and the devices. Devices drive lines through host_gpio_drive. Line state is guarded
// by sim_lock; the change counters have their own mutex, so a waiting thread need not hold
// sim_lock.
struct line_state_t {
    gpio_flags_t flags;  // as last configured (GPIO_INPUT, GPIO_OUTPUT, pulls, open drain)
    bool latch;          // output register bit
    int16_t external;    // -1 released, else the level a device drives
};

line_state_t lines[HOST_GPIO_LINES];
// Zeroed storage would mean external = 0, a line driven low, so init_lines must run before the
// first use of lines.
bool lines_ready;

// Change counts and their waiters (the bench). Taken inside sim_lock, never around it.
uint32_t changes[HOST_GPIO_LINES];
pthread_mutex_t changes_mutex = PTHREAD_MUTEX_INITIALIZER;
// Has no static initialiser because it needs the monotonic clock; changes_init sets it up through
// pthread_once.
pthread_cond_t changes_cond;
pthread_once_t changes_once = PTHREAD_ONCE_INIT;

void changes_init() {
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&changes_cond, &attr);
    pthread_condattr_destroy(&attr);
}

void count_change(int line) {
    pthread_once(&changes_once, changes_init);
    pthread_mutex_lock(&changes_mutex);
    // Waiters compare for inequality, so wrapping past the maximum does no harm.
    changes[line]++;
    // One condition serves all lines, so everyone wakes and checks their own counter.
    pthread_cond_broadcast(&changes_cond);
    pthread_mutex_unlock(&changes_mutex);
}

struct port_data_t {
    gpio_driver_data common;  // first, as the interface expects
    int first_line;
};

void init_lines() {
    if (!lines_ready) {
        for (line_state_t &l : lines) {
            l = {GPIO_INPUT, false, -1};
        }
        lines_ready = true;
    }
}

// A push-pull output reads its latch whatever a device drives. An open-drain output reads 0 with
// the latch low; with it high, the device decides, or the line reads 1 if released. An input reads
// the device's level, else 1 with a pull-up and 0 without.
int level_of(const line_state_t &l) {
    if (l.flags & GPIO_OUTPUT) {
        // GPIO_OPEN_DRAIN is made of more than one bit, so the whole mask must match.
        bool open_drain = (l.flags & GPIO_OPEN_DRAIN) == GPIO_OPEN_DRAIN;
        if (!open_drain || !l.latch) {
            return l.latch ? 1 : 0;
        }
        return l.external >= 0 ? l.external : 1;
    }
    if (l.external >= 0) {
        return l.external;
    }
    return (l.flags & GPIO_PULL_UP) ? 1 : 0;
}

// Runs a change to one line and reports a level change the chip caused.
template <typename F>
void change_line(int line, F change) {
    sim_lock();
    init_lines();
    int before = level_of(lines[line]);
    bool was_output = (lines[line].flags & GPIO_OUTPUT) != 0;
    change(lines[line]);
    int after = level_of(lines[line]);
    bool is_output = (lines[line].flags & GPIO_OUTPUT) != 0;
    if (before != after) {
        count_change(line);
    }
    // Turning on the pull-up of a released input moves it from 0 to 1: that is counted but not
    // reported as a chip edge. Checking was_output as well catches a high output that becomes an
    // input and falls to 0.
    if (before != after && (was_output || is_output)) {
        if (sim_trace_enabled()) {
            char name[8];
            sim_line_name(line, name, sizeof(name));
            sim_trace_line_t t;
            sim_trace_begin(&t, "GPIO");
            sim_trace_text(&t, " %s %d", name, after);
            sim_trace_end(&t);
        }
        sim_board_gpio_edge(line, after != 0);
    }
    sim_unlock();
}

int first_line_of(const device *port) { return static_cast<port_data_t *>(port->data)->first_line; }

int pin_configure(const device *port, gpio_pin_t pin, gpio_flags_t flags) {
    if (pin >= 32) {
        return -Z_EINVAL;
    }
    if ((flags & GPIO_PULL_UP) && (flags & GPIO_PULL_DOWN)) {
        return -Z_ENOTSUP;
    }
    if ((flags & GPIO_INPUT) && (flags & GPIO_OUTPUT)) {
        return -Z_ENOTSUP;  // these ports have no simultaneous input and output mode
    }
    // Latch and flags change in a single step, so a pin that becomes a high output gives at most
    // one edge, with no brief low. Without an initial level in flags, the old latch is kept.
    change_line(first_line_of(port) + pin, [flags](line_state_t &l) {
        if (flags & GPIO_OUTPUT_INIT_HIGH) {
            // Logical levels are inverted for active-low pins: initial high with both flags set
            // stores false, so the pin starts at 0.
            l.latch = (flags & GPIO_OUTPUT_INIT_LOGICAL) && (flags & GPIO_ACTIVE_LOW) ? false : true;
        } else if (flags & GPIO_OUTPUT_INIT_LOW) {
            l.latch = (flags & GPIO_OUTPUT_INIT_LOGICAL) && (flags & GPIO_ACTIVE_LOW) ? true : false;
        }
        l.flags = flags;
    });
    return 0;
}

int port_get_raw(const device *port, gpio_port_value_t *value) {
    int first = first_line_of(port);
    sim_lock();
    init_lines();
    gpio_port_value_t v = 0;
    for (int i = 0; i < 32; i++) {
        if (level_of(lines[first + i])) {
            v |= 1u << i;
        }
    }
    sim_unlock();
    *value = v;
    return 0;
}

template <typename F>
int each_pin(const device *port, gpio_port_pins_t pins, F f) {
    int first = first_line_of(port);
    for (int i = 0; i < 32; i++) {
        if (pins & (1u << i)) {
            // Pins change one after another from bit 0 up. With pins 0x5, devices told of pin 0's
            // edge still see pin 2 at its old level.
            change_line(first + i, [&f, i](line_state_t &l) { f(l, i); });
        }
    }
    return 0;
}

int port_set_masked_raw(const device *port, gpio_port_pins_t mask, gpio_port_value_t value) {
    // Mask 0x6 with value 0x2 sets pin 1, clears pin 2 and leaves the others alone. On an input
    // just the latch changes, which shows once the pin becomes an output.
    return each_pin(port, mask, [value](line_state_t &l, int i) { l.latch = (value >> i) & 1u; });
}
int port_set_bits_raw(const device *port, gpio_port_pins_t pins) {
    return each_pin(port, pins, [](line_state_t &l, int) { l.latch = true; });
}
int port_clear_bits_raw(const device *port, gpio_port_pins_t pins) {
    return each_pin(port, pins, [](line_state_t &l, int) { l.latch = false; });
}
int port_toggle_bits(const device *port, gpio_port_pins_t pins) {
    // Flips the latch, not the level read, so an open-drain line held low by a device still
    // toggles.
    return each_pin(port, pins, [](line_state_t &l, int) { l.latch = !l.latch; });
}

const gpio_driver_api host_gpio_api = {pin_configure,     port_get_raw,        port_set_masked_raw,
                                       port_set_bits_raw, port_clear_bits_raw, port_toggle_bits};

device_state port0_state = {true, 0};
device_state port1_state = {true, 0};
port_data_t port0_data = {{0}, 0};
port_data_t port1_data = {{0}, 32};

}  // namespace

const device host_dt_device_hsgpio0 = {"hsgpio0", nullptr, &host_gpio_api, &port0_state, &port0_data};
const device host_dt_device_hsgpio1 = {"hsgpio1", nullptr, &host_gpio_api, &port1_state, &port1_data};

int host_gpio_level(int line) {
    sim_lock();
    init_lines();
    int v = level_of(lines[line]);
    sim_unlock();
    return v;
}

bool host_gpio_is_output(int line) {
    sim_lock();
    init_lines();
    bool out = (lines[line].flags & GPIO_OUTPUT) != 0;
    sim_unlock();
    return out;
}

void host_gpio_drive(int line, int level) {
    sim_lock();
    init_lines();
    int before = level_of(lines[line]);
    // Any negative level releases the line and any nonzero positive one becomes 1. On a push-pull
    // output the value is stored without changing the level. Devices get no edge call from here,
    // just the change count.
    lines[line].external = static_cast<int16_t>(level < 0 ? -1 : (level != 0));
    if (level_of(lines[line]) != before) {
        count_change(line);
    }
    sim_unlock();
}

gpio_flags_t host_gpio_flags(int line) {
    sim_lock();
    init_lines();
    gpio_flags_t flags = lines[line].flags;
    sim_unlock();
    return flags;
}

int host_gpio_external(int line) {
    sim_lock();
    init_lines();
    int e = lines[line].external;
    sim_unlock();
    return e;
}

uint32_t host_gpio_changes(int line) {
    pthread_once(&changes_once, changes_init);
    pthread_mutex_lock(&changes_mutex);
    uint32_t n = changes[line];
    pthread_mutex_unlock(&changes_mutex);
    return n;
}

// Take seen from host_gpio_changes before triggering the action; a change that comes before this
// call then returns true at once. Don't call it with sim_lock held, as other threads need that
// lock to change a line.
bool host_gpio_wait_changes(int line, uint32_t seen, int timeout_ms) {
    pthread_once(&changes_once, changes_init);
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += timeout_ms / 1000;
    deadline.tv_nsec += static_cast<long>(timeout_ms % 1000) * 1000000L;
    // Keeps tv_nsec below one second: 1500 ms from 10.7 s gives 11 s plus 1200000000 ns, which
    // becomes 12.2 s.
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec++;
        deadline.tv_nsec -= 1000000000L;
    }
    pthread_mutex_lock(&changes_mutex);
    int err = 0;
    // Loops because wakeups may be spurious or for another line. The check after the loop still
    // catches a change that arrives together with the timeout.
    while (changes[line] == seen && err != ETIMEDOUT) {
        err = pthread_cond_timedwait(&changes_cond, &changes_mutex, &deadline);
    }
    bool changed = changes[line] != seen;
    pthread_mutex_unlock(&changes_mutex);
    return changed;
}

void host_gpio_reset() {
    sim_lock();
    init_lines();
    for (int i = 0; i < HOST_GPIO_LINES; i++) {
        // Keeps external, since devices go on driving their lines through a reset. Going through
        // change_line reports outputs that drop; it takes sim_lock again inside this function's
        // hold, so the lock must allow nesting.
        change_line(i, [](line_state_t &l) { l = {GPIO_INPUT, false, l.external}; });
    }
    port0_data.common.invert = 0;
    port1_data.common.invert = 0;
    sim_unlock();
}
