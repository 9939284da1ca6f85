// Sizing and allocating the interpreter's Python stack and first heap area.
#include "supervisor/shared/vm_memory.h"

#include "py/gc.h"
#include "supervisor/shared/settings.h"

// Picks a size, tries to allocate it, and keeps the default as second choice before the board
// resets.
vm_memory_block_t vm_memory_allocate(const char *size_key, size_t default_size, safe_mode_t safe_mode) {
    size_t size = default_size;
    vt_int_t configured;
    // The test for above 0 also keeps a negative setting from turning into a huge size_t in the
    // cast.
    if (safe_mode == SAFE_MODE_NONE && settings_get_int(size_key, &configured) == SETTINGS_OK && configured > 0) {
        size = static_cast<size_t>(configured);
    }
    void *block = port_malloc(size, false);
    if (block == nullptr && size != default_size) {
        size = default_size;
        block = port_malloc(size, false);
    }
    if (block == nullptr) {
        reset_into_safe_mode(SAFE_MODE_NO_HEAP);
    }
    return {block, size};
}
