// The firmware's full collection: the core's roots, the registers and C stack,
// then every subsystem that holds heap objects outside the interpreter state.
#include "py/gc.h"
#include "py/vtstate.h"
#include "supervisor/shared/background_callback.h"

// Root hooks of subsystems not built yet (weak stand-ins in wip_stubs/heap.cpp).
void displayio_gc_collect();
void common_hal_wifi_gc_collect();

void gc_collect() {
    gc_collect_start();
    gc_helper_collect_regs_and_stack();
    gc_collect_ptr(VT_STATE_VM(vfs_mount_table));
    gc_collect_ptr(VT_STATE_VM(qstr_last_chunk));
    // The port's own roots: none on this board.
    background_callback_gc_collect();
    displayio_gc_collect();
    // Bluetooth LE objects: not built on this board.
    common_hal_wifi_gc_collect();
    gc_collect_end();
}
