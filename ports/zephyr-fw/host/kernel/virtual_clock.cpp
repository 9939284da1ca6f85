// The virtual clock: simulated kernel time for tests. It stands still while any
// counted thread runs (the kernel's own threads and the thread that switched it on)
// and, once every one of them waits, jumps to the earliest deadline among them and
// wakes its sleeper. A state change (a broadcast, the interrupt lock coming free)
// marks the sleepers it concerns as running again until they wait anew, so time
// never passes a thread that has something to do.
#include <atomic>

#include "kernel_internal.h"

namespace host_kernel {

namespace {

pthread_mutex_t vclock_lock = PTHREAD_MUTEX_INITIALIZER;
std::atomic<bool> virtual_on{false};
std::atomic<int64_t> virtual_now{0};
int counted_threads;
vclock_sleeper_t *sleepers;
thread_local bool counted;

// Call with vclock_lock held.
void advance_if_all_wait() {
    if (!virtual_on.load(std::memory_order_relaxed)) {
        return;
    }
    int waiting = 0;
    k_ticks_t earliest = INT64_MAX;
    for (vclock_sleeper_t *s = sleepers; s; s = s->next) {
        if (s->counted && !s->woken) {
            ++waiting;
            earliest = s->deadline < earliest ? s->deadline : earliest;
        }
    }
    if (waiting < counted_threads || earliest == INT64_MAX) {
        return;
    }
    if (earliest > virtual_now.load()) {
        virtual_now.store(earliest);
    }
    int64_t now = virtual_now.load();
    for (vclock_sleeper_t *s = sleepers; s; s = s->next) {
        if (!s->woken && s->deadline <= now) {
            s->woken = true;
            if (s->cond) {
                pthread_cond_broadcast(s->cond);
            }
        }
    }
}

}  // namespace

bool vclock_on() { return virtual_on.load(std::memory_order_relaxed); }
int64_t vclock_now() { return virtual_now.load(); }

bool vclock_sleep_begin(vclock_sleeper_t *s, k_ticks_t deadline, pthread_cond_t *cond) {
    s->deadline = deadline;
    s->cond = cond;
    s->counted = counted;
    pthread_mutex_lock(&vclock_lock);
    s->woken = false;
    s->next = sleepers;
    sleepers = s;
    advance_if_all_wait();
    bool woken = s->woken;
    pthread_mutex_unlock(&vclock_lock);
    return woken;
}

void vclock_sleep_end(vclock_sleeper_t *s) {
    pthread_mutex_lock(&vclock_lock);
    for (vclock_sleeper_t **p = &sleepers; *p; p = &(*p)->next) {
        if (*p == s) {
            *p = s->next;
            break;
        }
    }
    pthread_mutex_unlock(&vclock_lock);
}

void vclock_wake(const pthread_cond_t *cond) {
    if (!vclock_on()) {
        return;
    }
    pthread_mutex_lock(&vclock_lock);
    for (vclock_sleeper_t *s = sleepers; s; s = s->next) {
        if (s->cond == cond) {
            s->woken = true;
        }
    }
    pthread_mutex_unlock(&vclock_lock);
}

void vclock_thread_created() {
    pthread_mutex_lock(&vclock_lock);
    ++counted_threads;
    pthread_mutex_unlock(&vclock_lock);
}

void vclock_thread_entered() { counted = true; }

void vclock_thread_finished() {
    pthread_mutex_lock(&vclock_lock);
    counted = false;
    --counted_threads;
    advance_if_all_wait();
    pthread_mutex_unlock(&vclock_lock);
}

void vclock_set(bool on, int64_t real_now) {
    pthread_mutex_lock(&vclock_lock);
    if (on != virtual_on.load()) {
        if (on) {
            virtual_now.store(real_now);
            ++counted_threads;
            counted = true;
        } else {
            --counted_threads;
            counted = false;
        }
        virtual_on.store(on);
        // Every sleeper looks at the clock again.
        for (vclock_sleeper_t *s = sleepers; s; s = s->next) {
            s->woken = true;
            if (s->cond) {
                pthread_cond_broadcast(s->cond);
            }
        }
    }
    pthread_mutex_unlock(&vclock_lock);
}

}  // namespace host_kernel
