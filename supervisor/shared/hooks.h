// Hooks that subsystems register at start-up, so that the collector and the background
// tick reach them without knowing which subsystems are built:
//   - heap-root hooks mark the heap objects a subsystem holds outside the interpreter
//     state (gc_collect calls them after the core's roots and the C stack);
//   - background hooks do a subsystem's periodic work (each background tick calls them,
//     before the drive's flush).
//
// A hook is a static record owned by the subsystem, in one list only; registering links
// it in (no allocation) and registering it again does nothing, so an init that runs at
// every start may register unconditionally. Records are never removed: a hook that has
// nothing to do returns at once. Hooks run in the order they were first registered.
// Register, and run the lists, on the main thread only.
//
//     namespace {
//     void display_roots() { gc_collect_ptr(primary_display); }
//     supervisor_hook_t display_roots_hook = {display_roots};
//     }  // namespace
//     void displayio_init() { supervisor_add_gc_root_hook(&display_roots_hook); }
#pragma once

struct supervisor_hook_t {
    void (*fun)();
    supervisor_hook_t *next;  // set while registered
    bool registered;
};

void supervisor_add_gc_root_hook(supervisor_hook_t *hook);
void supervisor_add_background_hook(supervisor_hook_t *hook);

// Run every registered hook of the list (the collector and the background tick call these).
void supervisor_run_gc_root_hooks();
void supervisor_run_background_hooks();
