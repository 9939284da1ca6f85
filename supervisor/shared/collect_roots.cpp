// The firmware's full collection: the core's roots, the registers and C stack,
// then every subsystem that holds heap objects outside the interpreter state.
#include "py/gc.h"
#include "py/vtstate.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/hooks.h"

void gc_collect() {
    gc_collect_start();
    gc_helper_collect_regs_and_stack();
    gc_collect_ptr(VT_STATE_VM(vfs_mount_table));
    gc_collect_ptr(VT_STATE_VM(qstr_last_chunk));
    background_callback_gc_collect();
    supervisor_run_gc_root_hooks();
    gc_collect_end();
}
