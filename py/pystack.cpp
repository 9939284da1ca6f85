// The Python stack: a bump allocator for call frames, released strictly last-in,
// first-out by resetting the top.
#include "py/gc.h"
#include "py/runtime.h"
#include "py/vtstate.h"

// Hands out blocks by moving a per-thread top pointer between two fixed bounds; init must come
// first, and freeing a block also drops everything allocated after it, so blocks are released
// newest first.
void vt_pystack_init(void *start, void *end) {
    VT_STATE_THREAD(pystack_start) = static_cast<byte *>(start);
    VT_STATE_THREAD(pystack_end) = static_cast<byte *>(end);
    VT_STATE_THREAD(pystack_cur) = static_cast<byte *>(start);
}

// May raise RuntimeError.
void *vt_pystack_alloc(size_t n_bytes) {
    // Rounding up to 8 keeps blocks aligned relative to the start: 13 bytes take 16, and 0 take
    // none.
    n_bytes = (n_bytes + 7) & ~size_t(7);
    byte *cur = VT_STATE_THREAD(pystack_cur);
    if (n_bytes > static_cast<size_t>(VT_STATE_THREAD(pystack_end) - cur)) {
        vt_raise_type_arg(&vt_type_RuntimeError, VT_OBJ_NEW_QSTR(VT_QSTR_pystack_space_exhausted));
    }
    VT_STATE_THREAD(pystack_cur) = cur + n_bytes;
    return cur;
}

void vt_pystack_free(void *ptr) { VT_STATE_THREAD(pystack_cur) = static_cast<byte *>(ptr); }

size_t vt_pystack_usage() {
    return static_cast<size_t>(VT_STATE_THREAD(pystack_cur) - VT_STATE_THREAD(pystack_start));
}

size_t vt_pystack_limit() {
    return static_cast<size_t>(VT_STATE_THREAD(pystack_end) - VT_STATE_THREAD(pystack_start));
}
