// The background-callback queue: a doubly linked FIFO touched only with interrupts locked.
#include "supervisor/shared/background_callback.h"

#include <zephyr/kernel.h>

#include "py/gc.h"
#include "supervisor/shared/tick.h"

namespace {

// Queues caller-owned records through their own links, so adding one allocates nothing. Running
// detaches the whole list under the interrupt lock, then calls each record with interrupts
// unlocked. Reset filters the list when a heap ends, and the collector marks the data of queued
// records.
background_callback_t *volatile callback_head;
background_callback_t *volatile callback_tail;
int background_prevention_count;

}  // namespace

void background_callback_add(background_callback_t *cb, background_callback_fun fun, void *data) {
    // Adding a record that is still queued replaces its function and data but keeps its place; it
    // runs once.
    cb->fun = fun;
    cb->data = data;
    background_callback_add_core(cb);
}

void background_callback_add_core(background_callback_t *cb) {
    unsigned int key = irq_lock();
    // The head has no prev, so it needs the second test; otherwise a lone queued record would be
    // linked to itself.
    if (cb->prev != nullptr || callback_head == cb) {
        irq_unlock(key);
        return;
    }
    cb->next = nullptr;
    cb->prev = callback_tail;
    if (callback_tail != nullptr) {
        callback_tail->next = cb;
    } else {
        callback_head = cb;
    }
    callback_tail = cb;
    irq_unlock(key);
    port_wake_main_task();
}

bool background_callback_pending() { return callback_head != nullptr; }

void background_callback_run_all() {
    // The port's background task: none on this board.
    if (callback_head == nullptr) {
        return;
    }
    unsigned int key = irq_lock();
    if (background_prevention_count != 0) {
        irq_unlock(key);
        return;
    }
    background_prevention_count = 1;
    background_callback_t *cb = callback_head;
    // Records queued by the callbacks go to a new list for a later call, so one that requeues
    // itself cannot keep this loop going.
    callback_head = nullptr;
    callback_tail = nullptr;
    while (cb != nullptr) {
        background_callback_t *next = cb->next;
        // Cleared first, so the callback may queue its own record again.
        cb->next = nullptr;
        cb->prev = nullptr;
        // Copied under the lock, because the record may be queued again with other values once
        // interrupts are back on.
        background_callback_fun fun = cb->fun;
        void *data = cb->data;
        irq_unlock(key);
        if (fun != nullptr) {
            fun(data);
        }
        key = irq_lock();
        cb = next;
    }
    background_prevention_count = 0;
    irq_unlock(key);
}

void background_callback_reset() {
    unsigned int key = irq_lock();
    background_callback_t *new_head = nullptr;
    background_callback_t *new_tail = nullptr;
    background_callback_t *cb = callback_head;
    while (cb != nullptr) {
        background_callback_t *next = cb->next;
        cb->next = nullptr;
        cb->prev = nullptr;
        // Either pointer into the heap would dangle once that heap is gone. Kept records stay in
        // order; dropped ones have clear links and can be queued again.
        if (!gc_ptr_on_heap(cb) && !gc_ptr_on_heap(cb->data)) {
            cb->prev = new_tail;
            if (new_tail != nullptr) {
                new_tail->next = cb;
            } else {
                new_head = cb;
            }
            new_tail = cb;
        }
        cb = next;
    }
    callback_head = new_head;
    callback_tail = new_tail;
    background_prevention_count = 0;
    irq_unlock(key);
}

void background_callback_gc_collect() {
    // Records queued while the collector runs are marked at the next collection.
    for (background_callback_t *cb = callback_head; cb != nullptr; cb = cb->next) {
        // Keeps alive an object that only a queued record refers to.
        gc_collect_ptr(cb->data);
    }
}
