// GPIO driver interface (the operating system's names and flag words).
//
// Ports keep the lines configured active-low in the `invert` word of their data,
// so gpio_pin_set/gpio_pin_get work on logical levels and the _raw forms on the
// physical ones.
#pragma once

#include <zephyr/device.h>

#include <cstdint>

extern "C" {

typedef uint8_t gpio_pin_t;
typedef uint32_t gpio_flags_t;
typedef uint16_t gpio_dt_flags_t;
typedef uint32_t gpio_port_pins_t;
typedef uint32_t gpio_port_value_t;

#define GPIO_ACTIVE_HIGH (0u)
#define GPIO_ACTIVE_LOW (1u << 0)
#define GPIO_SINGLE_ENDED (1u << 1)
#define GPIO_LINE_OPEN_DRAIN (1u << 2)
#define GPIO_OPEN_DRAIN (GPIO_SINGLE_ENDED | GPIO_LINE_OPEN_DRAIN)
#define GPIO_OPEN_SOURCE (GPIO_SINGLE_ENDED)
#define GPIO_PULL_UP (1u << 4)
#define GPIO_PULL_DOWN (1u << 5)
#define GPIO_INPUT (1u << 16)
#define GPIO_OUTPUT (1u << 17)
#define GPIO_OUTPUT_INIT_LOW (1u << 18)
#define GPIO_OUTPUT_INIT_HIGH (1u << 19)
#define GPIO_OUTPUT_INIT_LOGICAL (1u << 20)
#define GPIO_DISCONNECTED (0u)

// One line as a devicetree property gives it.
struct gpio_dt_spec {
    const device *port;
    gpio_pin_t pin;
    gpio_dt_flags_t dt_flags;
};

// Run-time data of every port starts with this record.
struct gpio_driver_data {
    gpio_port_pins_t invert;
};

struct gpio_driver_api {
    int (*pin_configure)(const device *port, gpio_pin_t pin, gpio_flags_t flags);
    int (*port_get_raw)(const device *port, gpio_port_value_t *value);
    int (*port_set_masked_raw)(const device *port, gpio_port_pins_t mask, gpio_port_value_t value);
    int (*port_set_bits_raw)(const device *port, gpio_port_pins_t pins);
    int (*port_clear_bits_raw)(const device *port, gpio_port_pins_t pins);
    int (*port_toggle_bits)(const device *port, gpio_port_pins_t pins);
};

inline const gpio_driver_api *gpio_api_of(const device *port) { return static_cast<const gpio_driver_api *>(port->api); }

// 0, -ENOTSUP (Z_ENOTSUP) for a flag combination the port lacks, -EINVAL for a bad line.
inline int gpio_pin_configure(const device *port, gpio_pin_t pin, gpio_flags_t flags) {
    auto *data = static_cast<gpio_driver_data *>(port->data);
    int ret = gpio_api_of(port)->pin_configure(port, pin, flags);
    if (ret == 0) {
        if (flags & GPIO_ACTIVE_LOW) {
            data->invert |= 1u << pin;
        } else {
            data->invert &= ~(1u << pin);
        }
    }
    return ret;
}

inline int gpio_port_get_raw(const device *port, gpio_port_value_t *value) {
    return gpio_api_of(port)->port_get_raw(port, value);
}

// 1 or 0, or a negative error.
inline int gpio_pin_get_raw(const device *port, gpio_pin_t pin) {
    gpio_port_value_t value;
    int ret = gpio_port_get_raw(port, &value);
    return ret < 0 ? ret : static_cast<int>((value >> pin) & 1u);
}

inline int gpio_pin_get(const device *port, gpio_pin_t pin) {
    int ret = gpio_pin_get_raw(port, pin);
    if (ret < 0) {
        return ret;
    }
    return ret ^ static_cast<int>((static_cast<gpio_driver_data *>(port->data)->invert >> pin) & 1u);
}

inline int gpio_pin_set_raw(const device *port, gpio_pin_t pin, int value) {
    return value != 0 ? gpio_api_of(port)->port_set_bits_raw(port, 1u << pin)
                      : gpio_api_of(port)->port_clear_bits_raw(port, 1u << pin);
}

inline int gpio_pin_set(const device *port, gpio_pin_t pin, int value) {
    if ((static_cast<gpio_driver_data *>(port->data)->invert >> pin) & 1u) {
        value = value != 0 ? 0 : 1;
    }
    return gpio_pin_set_raw(port, pin, value);
}

inline int gpio_pin_toggle(const device *port, gpio_pin_t pin) {
    return gpio_api_of(port)->port_toggle_bits(port, 1u << pin);
}

}  // extern "C"
