// Background work: callback records queued from any context and run on the main thread.
#pragma once

typedef void (*background_callback_fun)(void *data);

// Owned by whoever queues it (usually a static). Queued exactly when `prev` is set
// or it is the head.
struct background_callback_t {
    background_callback_fun fun;
    void *data;
    background_callback_t *next;
    background_callback_t *prev;
};

// Set fun and data, then queue. Safe from any thread or interrupt.
void background_callback_add(background_callback_t *cb, background_callback_fun fun, void *data);
// Queue unless already queued (idempotent), then wake the main thread. Safe from any context.
void background_callback_add_core(background_callback_t *cb);
// Run everything queued, in order. Main thread only; nested calls return at once.
void background_callback_run_all();
// True while something is queued.
bool background_callback_pending();
// Drop the records that live on, or point into, the ending interpreter's heap.
void background_callback_reset();
// Mark the data of every queued record as a heap root (called by the collector).
void background_callback_gc_collect();
