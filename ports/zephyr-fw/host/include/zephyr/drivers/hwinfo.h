// The chip's unique id on the virtual board: 16 fixed bytes.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

extern "C" {

// Copies up to length bytes of the id; returns the number copied.
ssize_t hwinfo_get_device_id(uint8_t *buffer, size_t length);

}  // extern "C"
