// Device records of the virtual board, shaped like the operating system's: a
// driver's operations table (`api`), its configuration and its run-time data.
#pragma once

#include <cstdint>

extern "C" {

struct device_state {
    bool initialized;
    int init_res;  // 0, or the negative error its start-up ended with
};

struct device {
    const char *name;
    const void *config;
    const void *api;
    device_state *state;
    void *data;
};

// True once the driver started without error.
inline bool device_is_ready(const device *dev) {
    return dev != nullptr && dev->state != nullptr && dev->state->initialized && dev->state->init_res == 0;
}

}  // extern "C"
