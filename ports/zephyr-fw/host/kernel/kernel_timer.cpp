// Kernel timers: one host thread stands for the system clock interrupt. It runs
// each expiry function with the interrupt lock held and k_is_in_isr() true.
#include <climits>

#include "kernel_internal.h"

using namespace host_kernel;

namespace {

// Keeps the started timers in an unsorted list under timer_lock, while one host thread sleeps on
// timer_cond until the earliest deadline. Starting a timer wakes that thread to look at the
// deadlines again. For a due timer it takes the interrupt lock, then timer_lock, and releases
// timer_lock around the expiry function, so that function may itself start and stop timers.
// Stopping a timer from another thread waits until its running expiry function has ended.
pthread_mutex_t timer_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t timer_cond;
pthread_once_t timer_once = PTHREAD_ONCE_INIT;
pthread_t timer_thread;
k_timer *active_head;
k_timer *running;  // the timer whose expiry function is running

void timer_broadcast() {
    vclock_wake(&timer_cond);
    pthread_cond_broadcast(&timer_cond);
}

void list_remove(k_timer *timer) {
    // Walking the links themselves lets the head be removed like any other entry; a timer that is
    // not listed changes nothing.
    for (k_timer **p = &active_head; *p; p = &(*p)->next_active) {
        if (*p == timer) {
            *p = timer->next_active;
            timer->next_active = nullptr;
            return;
        }
    }
}

void *timer_thread_main(void *) {
    vclock_thread_entered();
    pthread_mutex_lock(&timer_lock);
    for (;;) {
        k_ticks_t earliest = INT64_MAX;
        for (k_timer *t = active_head; t; t = t->next_active) {
            if (t->deadline < earliest) {
                earliest = t->deadline;
            }
        }
        if (earliest == INT64_MAX || k_uptime_ticks() < earliest) {
            cond_wait_until(&timer_cond, &timer_lock, earliest);
            // The wait may end early or because the list changed, so the earliest deadline is
            // worked out afresh.
            continue;
        }
        // The interrupt lock first, so that a thread holding it never waits for us.
        pthread_mutex_unlock(&timer_lock);
        unsigned int key = irq_lock();
        pthread_mutex_lock(&timer_lock);
        k_ticks_t now = k_uptime_ticks();
        k_timer *due = nullptr;
        // The list may have changed while timer_lock was released, so the due timer is looked up
        // again and there may be none. Further due timers get their turn in later rounds.
        for (k_timer *t = active_head; t; t = t->next_active) {
            if (t->deadline <= now) {
                due = t;
                break;
            }
        }
        if (due) {
            ++due->status;
            if (due->period > 0) {
                due->deadline += due->period;
                // With deadline 100 and period 10, a run at tick 105 sets 110 and keeps the
                // rhythm; at tick 135, 110 is past, so the next is 145.
                if (due->deadline <= now) {
                    due->deadline = now + due->period;  // fell behind: do not fire in a burst
                }
            } else {
                // Taken off the list before the expiry function runs, so that function can start
                // the timer again.
                due->active = false;
                list_remove(due);
            }
            // Set before timer_lock is released, so k_timer_stop can see that the function is
            // under way.
            running = due;
            pthread_mutex_unlock(&timer_lock);
            set_in_isr(true);
            if (due->expiry_fn) {
                due->expiry_fn(due);
            }
            set_in_isr(false);
            pthread_mutex_lock(&timer_lock);
            running = nullptr;
            timer_broadcast();
        }
        pthread_mutex_unlock(&timer_lock);
        irq_unlock(key);
        pthread_mutex_lock(&timer_lock);
    }
    return nullptr;
}

void timer_start_thread() {
    cond_init_monotonic(&timer_cond);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    vclock_thread_created();
    pthread_create(&timer_thread, &attr, timer_thread_main, nullptr);
    pthread_attr_destroy(&attr);
}

bool on_timer_thread() { return pthread_equal(pthread_self(), timer_thread); }

}  // namespace

void k_timer_init(k_timer *timer, k_timer_expiry_t expiry_fn, k_timer_stop_t stop_fn) {
    timer->expiry_fn = expiry_fn;
    timer->stop_fn = stop_fn;
    timer->deadline = 0;
    timer->period = 0;
    timer->status = 0;
    timer->active = false;
    timer->next_active = nullptr;
    timer->user_data = nullptr;
}

void k_timer_start(k_timer *timer, k_timeout_t duration, k_timeout_t period) {
    if (duration.ticks == K_TICKS_FOREVER) {
        k_timer_stop(timer);
        return;
    }
    pthread_once(&timer_once, timer_start_thread);
    pthread_mutex_lock(&timer_lock);
    timer->deadline = duration.ticks == 0 ? k_uptime_ticks() : deadline_of(duration);
    // A period of zero or forever makes a one-shot timer.
    timer->period = period.ticks > 0 ? period.ticks : 0;
    timer->status = 0;
    // A timer already listed only gets its new times; linking it twice would corrupt the list.
    if (!timer->active) {
        timer->active = true;
        timer->next_active = active_head;
        active_head = timer;
    }
    timer_broadcast();
    pthread_mutex_unlock(&timer_lock);
}

void k_timer_stop(k_timer *timer) {
    // Needed even if no timer was ever started, since timer_cond and timer_thread are set up
    // there.
    pthread_once(&timer_once, timer_start_thread);
    pthread_mutex_lock(&timer_lock);
    bool was_active = timer->active;
    if (was_active) {
        timer->active = false;
        list_remove(timer);
    }
    // An expiry function that stops its own timer must not wait here, as it would wait for itself.
    while (running == timer && !on_timer_thread()) {
        pthread_cond_wait(&timer_cond, &timer_lock);
    }
    pthread_mutex_unlock(&timer_lock);
    // A one-shot timer that has already expired is no longer active, so its stop function is not
    // called.
    if (was_active && timer->stop_fn) {
        timer->stop_fn(timer);
    }
}

uint32_t k_timer_status_get(k_timer *timer) {
    pthread_mutex_lock(&timer_lock);
    uint32_t status = timer->status;
    // Reading resets the count, so each call gives the expiries since the last read or start.
    timer->status = 0;
    pthread_mutex_unlock(&timer_lock);
    return status;
}

k_ticks_t k_timer_remaining_ticks(const k_timer *timer) {
    pthread_mutex_lock(&timer_lock);
    k_ticks_t left = timer->active ? timer->deadline - k_uptime_ticks() : 0;
    pthread_mutex_unlock(&timer_lock);
    // An overdue timer whose expiry has not been handled yet gives 0, not a negative number.
    return left > 0 ? left : 0;
}
