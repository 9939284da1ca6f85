// Shared inside the stand-in kernel: one kernel lock and one condition that every
// state change broadcasts, so any wait (semaphore, event, queue, poll) simply
// re-checks its condition. Simple, and fast enough for a host board.
#pragma once

#include <zephyr/kernel.h>

#include <ctime>

namespace host_kernel {

extern pthread_mutex_t kernel_lock;

void kernel_init_once();
void kernel_broadcast();  // call with kernel_lock held

// Absolute deadline tick of a timeout (INT64_MAX for forever).
k_ticks_t deadline_of(k_timeout_t timeout);
timespec monotonic_of_tick(k_ticks_t tick);

// Wait with kernel_lock held until ready() or the deadline; the final ready().
template <typename F>
bool kernel_wait(F ready, k_timeout_t timeout);

int cond_wait_until(pthread_cond_t *cond, pthread_mutex_t *lock, k_ticks_t deadline);
extern pthread_cond_t kernel_cond;

template <typename F>
bool kernel_wait(F ready, k_timeout_t timeout) {
    if (ready()) {
        return true;
    }
    if (timeout.ticks == 0) {
        return false;
    }
    k_ticks_t deadline = deadline_of(timeout);
    while (!ready()) {
        if (deadline != INT64_MAX && k_uptime_ticks() >= deadline) {
            return false;
        }
        cond_wait_until(&kernel_cond, &kernel_lock, deadline);
    }
    return true;
}

// ---- The virtual clock (virtual_clock.cpp) ----
// A thread waiting in cond_wait_until, k_sleep or irq_lock, linked while it waits.
struct vclock_sleeper_t {
    k_ticks_t deadline;    // INT64_MAX: none
    pthread_cond_t *cond;  // what wakes it (nullptr: the interrupt lock)
    bool counted;          // a thread whose waiting lets time advance
    bool woken;
    vclock_sleeper_t *next;
};
bool vclock_on();
int64_t vclock_now();
// Links the sleeper, advancing time when every counted thread now waits; true when the
// sleeper is woken at once (its deadline came).
bool vclock_sleep_begin(vclock_sleeper_t *s, k_ticks_t deadline, pthread_cond_t *cond);
void vclock_sleep_end(vclock_sleeper_t *s);
void vclock_wake(const pthread_cond_t *cond);  // the sleepers on cond count as running again
void vclock_thread_created();                   // by the creator, before the thread runs
void vclock_thread_entered();                   // by the thread itself, first thing
void vclock_thread_finished();
void vclock_set(bool on, int64_t now);

// Pthread attributes of condition variables that wait on the monotonic clock.
void cond_init_monotonic(pthread_cond_t *cond);

void set_in_isr(bool in_isr);

}  // namespace host_kernel
