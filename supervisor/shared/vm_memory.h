// The outer-heap blocks of one interpreter run: the Python stack and the first heap
// area, sized by the settings file.
#pragma once

#include <cstddef>

#include "supervisor/shared/safe_mode.h"

struct vm_memory_block_t {
    void *block;
    size_t size;
};

// size_key's integer (FERROWICK_PYSTACK_SIZE with VT_DEFAULT_PYSTACK_SIZE, or
// FERROWICK_HEAP_START_SIZE with VT_DEFAULT_HEAP_START_SIZE) from the settings file when not in safe mode and it is above 0,
// else default_size. When that many bytes cannot be had the default is taken instead;
// when neither can, the board resets into safe mode (SAFE_MODE_NO_HEAP).
vm_memory_block_t vm_memory_allocate(const char *size_key, size_t default_size, safe_mode_t safe_mode);
