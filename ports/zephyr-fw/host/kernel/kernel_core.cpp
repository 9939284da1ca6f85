// The stand-in kernel: clock, sleeping, threads, the interrupt and scheduler
// locks, mutexes, semaphores, events, message queues, polling and the system
// work queue. Timers are in kernel_timer.cpp.
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>

#include "kernel_internal.h"

namespace host_kernel {

// Runs the kernel's calls on host pthreads. Threads waiting for a semaphore, mutex, event, queue,
// poll, join or work item sleep on kernel_cond with kernel_lock held, through kernel_wait, which
// tests its condition again after each wake-up; whoever changes such a state in their favour
// broadcasts. Time is counted in ticks, either from the host's monotonic clock or from the virtual
// clock, and the vclock calls tell the latter which threads are waiting. The interrupt lock is a
// recursive mutex of its own, apart from kernel_lock.
pthread_mutex_t kernel_lock = PTHREAD_MUTEX_INITIALIZER;
// Has no static initialiser because it must wait on the monotonic clock; kernel_init sets it up,
// so kernel_init_once has to run before the first wait.
pthread_cond_t kernel_cond;

namespace {

pthread_once_t init_once = PTHREAD_ONCE_INIT;
// Host time of tick 0, from which host_ticks and monotonic_of_tick both count.
timespec clock_base;
// Ticks the real clock is behind the host's: the time the virtual clock was on.
std::atomic<int64_t> real_offset{0};
// Real waits are cut into slices so that a wake-up missed while the clock changes mode,
// or while the virtual clock jumps, costs one slice at most.
constexpr int64_t REAL_SLICE_NS = 50000000;
constexpr int64_t VIRTUAL_SLICE_NS = 2000000;

int64_t host_ticks() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The nanosecond difference may be negative and the sum still holds: from 10.9 s to 12.1 s it
    // is 2000000000 - 800000000 = 1200000000 ns.
    int64_t ns = (static_cast<int64_t>(now.tv_sec) - clock_base.tv_sec) * 1000000000LL + (now.tv_nsec - clock_base.tv_nsec);
    return ns / (1000000000LL / CONFIG_SYS_CLOCK_TICKS_PER_SEC);
}

timespec host_now_plus(int64_t ns) {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Adding the current nanoseconds first lets the division carry into the seconds: 980000000 +
    // 50000000 gives one more second and 30000000 ns.
    ns += ts.tv_nsec;
    ts.tv_sec += static_cast<time_t>(ns / 1000000000LL);
    ts.tv_nsec = static_cast<long>(ns % 1000000000LL);
    return ts;
}

void kernel_init() {
    clock_gettime(CLOCK_MONOTONIC, &clock_base);
    cond_init_monotonic(&kernel_cond);
}

}  // namespace

// Entry points call this too, because a static initialiser in another source file may use the
// kernel before kernel_ready is constructed.
void kernel_init_once() { pthread_once(&init_once, kernel_init); }

// The clock starts with the program, as the board's starts at reset.
[[maybe_unused]] const bool kernel_ready = (kernel_init_once(), true);

void kernel_broadcast() {
    // Counting the sleepers as running before they are signalled keeps virtual time from advancing
    // past a thread that is woken but has not run yet.
    vclock_wake(&kernel_cond);
    pthread_cond_broadcast(&kernel_cond);
}

void cond_init_monotonic(pthread_cond_t *cond) {
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    // Condition variables use the wall clock by default, against which the monotonic times passed
    // to pthread_cond_timedwait would be meaningless.
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(cond, &attr);
    pthread_condattr_destroy(&attr);
}

k_ticks_t deadline_of(k_timeout_t timeout) {
    if (timeout.ticks == K_TICKS_FOREVER) {
        return INT64_MAX;
    }
    if (timeout.ticks < K_TICKS_FOREVER) {
        // Absolute ticks are stored as negative numbers below the forever value: -102 stands for
        // tick 100, since -2 + 102 = 100.
        return -2 - timeout.ticks;  // absolute
    }
    return k_uptime_ticks() + timeout.ticks;
}

// The inverse of host_ticks for the real clock; real_offset is added back because k_uptime_ticks
// subtracts it.
timespec monotonic_of_tick(k_ticks_t tick) {
    kernel_init_once();
    int64_t ns = static_cast<int64_t>(clock_base.tv_nsec) +
                 (tick + real_offset.load()) * (1000000000LL / CONFIG_SYS_CLOCK_TICKS_PER_SEC);
    timespec ts;
    ts.tv_sec = clock_base.tv_sec + static_cast<time_t>(ns / 1000000000LL);
    ts.tv_nsec = static_cast<long>(ns % 1000000000LL);
    return ts;
}

// Call with lock held and in a loop that checks the condition again. A timeout result may only
// mean that a slice ended, not that the deadline came.
int cond_wait_until(pthread_cond_t *cond, pthread_mutex_t *lock, k_ticks_t deadline) {
    kernel_init_once();
    vclock_sleeper_t sleeper;
    int ret = 0;
    if (!vclock_sleep_begin(&sleeper, deadline, cond)) {
        // Virtual time comes by broadcast; real time by the host clock.
        timespec slice = host_now_plus(vclock_on() ? VIRTUAL_SLICE_NS : REAL_SLICE_NS);
        // A virtual deadline has no host time, so only the real clock shortens the slice: with 10
        // ms left it waits 10 ms instead of 50.
        if (!vclock_on() && deadline != INT64_MAX) {
            timespec ts = monotonic_of_tick(deadline);
            if (ts.tv_sec < slice.tv_sec || (ts.tv_sec == slice.tv_sec && ts.tv_nsec < slice.tv_nsec)) {
                slice = ts;
            }
        }
        ret = pthread_cond_timedwait(cond, lock, &slice);
    }
    // The sleeper lives in this stack frame, so it must be unlinked on both paths before
    // returning.
    vclock_sleep_end(&sleeper);
    return ret;
}

}  // namespace host_kernel

using namespace host_kernel;

// ---- Clock ----

int64_t k_uptime_ticks() {
    kernel_init_once();
    return vclock_on() ? vclock_now() : host_ticks() - real_offset.load();
}

void host_kernel_set_virtual_clock(bool on) {
    kernel_init_once();
    if (on == vclock_on()) {
        return;
    }
    // Read before the mode changes, so that uptime continues from the same tick on the other
    // clock.
    int64_t now = k_uptime_ticks();
    if (!on) {
        // With the host at tick 5000 and virtual time at 9000 the offset becomes -4000, and
        // k_uptime_ticks then gives 5000 + 4000 = 9000.
        real_offset.store(host_ticks() - now);  // real time goes on from the virtual time
    }
    vclock_set(on, now);
}

bool host_kernel_virtual_clock() { return vclock_on(); }

int64_t k_uptime_get() { return k_ticks_to_ms_floor64(k_uptime_ticks()); }

k_timepoint_t sys_timepoint_calc(k_timeout_t timeout) {
    if (timeout.ticks == K_TICKS_FOREVER) {
        return {UINT64_MAX};
    }
    // 0 marks a point that has already passed, which sys_timepoint_timeout turns into K_NO_WAIT
    // whatever the clock says.
    if (timeout.ticks == 0) {
        return {0};
    }
    return {static_cast<uint64_t>(deadline_of(timeout))};
}

k_timeout_t sys_timepoint_timeout(k_timepoint_t timepoint) {
    if (timepoint.tick == UINT64_MAX) {
        return K_FOREVER;
    }
    int64_t now = k_uptime_ticks();
    if (timepoint.tick == 0 || static_cast<int64_t>(timepoint.tick) <= now) {
        return K_NO_WAIT;
    }
    return K_TICKS(static_cast<int64_t>(timepoint.tick) - now);
}

// A broadcast does not cut the sleep short: it only makes the loop compare the clock with the
// deadline again, so the result is 0 and never a remaining time.
int32_t k_sleep(k_timeout_t timeout) {
    if (timeout.ticks == 0) {
        k_yield();
        return 0;
    }
    k_ticks_t deadline = deadline_of(timeout);
    pthread_mutex_lock(&kernel_lock);
    while (deadline == INT64_MAX || k_uptime_ticks() < deadline) {
        cond_wait_until(&kernel_cond, &kernel_lock, deadline);
    }
    pthread_mutex_unlock(&kernel_lock);
    return 0;
}

int32_t k_msleep(int32_t ms) { return k_sleep(K_MSEC(ms)); }
int32_t k_usleep(int32_t us) { return k_sleep(K_USEC(us)); }

void k_busy_wait(uint32_t usec) {
    if (vclock_on()) {
        k_sleep(K_USEC(usec));  // the time a busy thread spends is time that passes
        return;
    }
    // Rounds up so the wait is not shorter than asked: at 10000 ticks per second, 150 us becomes 2
    // ticks, not 1.
    int64_t end = k_uptime_ticks() + (static_cast<int64_t>(usec) * CONFIG_SYS_CLOCK_TICKS_PER_SEC + 999999) / 1000000;
    while (k_uptime_ticks() < end) {
    }
}

void k_yield() { sched_yield(); }

// ---- Threads ----

namespace {

// Set by thread_trampoline for threads created here, and by k_current_get on first use for other
// threads.
thread_local k_thread *current_thread;
thread_local k_thread foreign_thread;  // the record of a thread this kernel did not create
thread_local bool in_isr;
thread_local unsigned int sched_lock_depth;

void *thread_trampoline(void *arg) {
    auto *t = static_cast<k_thread *>(arg);
    vclock_thread_entered();
    // Must come before the entry function runs, or k_current_get would hand this thread the
    // foreign record instead of t.
    current_thread = t;
    // start_at is an absolute tick fixed by the creator, so the host's delay in starting the
    // thread does not lengthen the wait. 0 means no delay.
    if (t->start_at > 0) {
        k_sleep(K_TIMEOUT_ABS_TICKS(t->start_at));
    }
    t->entry(t->p1, t->p2, t->p3);
    pthread_mutex_lock(&kernel_lock);
    // Set under kernel_lock together with the broadcast, so k_thread_join cannot test the flag and
    // then miss the wake-up.
    t->finished = true;
    kernel_broadcast();
    // From here on a joiner may reuse the record, so the rest of this function leaves t alone.
    pthread_mutex_unlock(&kernel_lock);
    // Comes after the broadcast: joiners already count as running when this thread stops counting,
    // so virtual time does not jump in between.
    vclock_thread_finished();
    return nullptr;
}

void thread_launch(k_thread *t) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // k_thread_join waits for the finished flag rather than calling pthread_join, so the host
    // thread must release its own resources.
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    // The stack given to k_thread_create is not used; each thread gets 1 MiB from the host.
    pthread_attr_setstacksize(&attr, 1024 * 1024);
    t->started = true;
    // Counting the thread before it exists keeps virtual time from advancing between its creation
    // and its first step.
    vclock_thread_created();
    pthread_create(&t->handle, &attr, thread_trampoline, t);
    pthread_attr_destroy(&attr);
}

}  // namespace

void host_kernel::set_in_isr(bool value) { in_isr = value; }

k_tid_t k_thread_create(k_thread *t, k_thread_stack_t *stack, size_t stack_size, k_thread_entry_t entry, void *p1,
                        void *p2, void *p3, int prio, uint32_t options, k_timeout_t delay) {
    (void)stack;
    (void)stack_size;
    (void)options;
    kernel_init_once();
    // Also clears started and finished from an earlier use, so t must not be the record of a
    // thread that is still running.
    std::memset(static_cast<void *>(t), 0, sizeof(*t));
    t->entry = entry;
    t->p1 = p1;
    t->p2 = p2;
    t->p3 = p3;
    t->prio = prio;
    // The thread is only prepared; started stays false until k_thread_start launches it.
    if (delay.ticks == K_TICKS_FOREVER) {
        return t;
    }
    if (delay.ticks != 0) {
        t->start_at = deadline_of(delay);
    }
    thread_launch(t);
    return t;
}

// Does nothing for a thread that was already launched, including one still sleeping out its start
// delay.
void k_thread_start(k_tid_t t) {
    if (!t->started) {
        thread_launch(t);
    }
}

int k_thread_join(k_thread *t, k_timeout_t timeout) {
    pthread_mutex_lock(&kernel_lock);
    bool done = kernel_wait([t] { return t->finished; }, timeout);
    pthread_mutex_unlock(&kernel_lock);
    if (done) {
        return 0;
    }
    // -EBUSY means that waiting was not allowed, -EAGAIN that the wait ran out. Mutexes and
    // semaphores answer the same way; message queues use -ENOMSG for the first case.
    return timeout.ticks == 0 ? -EBUSY : -EAGAIN;
}

k_tid_t k_current_get() {
    // A host thread not made by k_thread_create gets a thread-local record here, which gives it an
    // identity for owning mutexes. The record ends with the thread, so its address must not be
    // kept longer.
    if (!current_thread) {
        foreign_thread.handle = pthread_self();
        foreign_thread.started = true;
        current_thread = &foreign_thread;
    }
    return current_thread;
}

// Recorded but not passed to the host: thread_launch sets no scheduling attributes.
void k_thread_priority_set(k_tid_t t, int prio) { t->prio = prio; }
int k_thread_priority_get(k_tid_t t) { return t->prio; }

int k_thread_name_set(k_tid_t t, const char *name) {
    if (!t) {
        t = k_current_get();
    }
    std::strncpy(t->name, name, sizeof(t->name) - 1);
    // strncpy writes no terminator when the name fills the space, so longer names are cut and
    // closed here.
    t->name[sizeof(t->name) - 1] = '\0';
    return 0;
}

const char *k_thread_name_get(k_tid_t t) { return t->name; }

void k_sched_lock() { ++sched_lock_depth; }
void k_sched_unlock() {
    // The depth is unsigned, so an unlock without a lock must be ignored or it would wrap to a
    // huge count.
    if (sched_lock_depth) {
        --sched_lock_depth;
    }
}
bool k_is_in_isr() { return in_isr; }

// ---- The interrupt lock ----

namespace {
pthread_mutex_t irq_mutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
// How many times this thread holds irq_mutex; being thread-local, it needs no lock.
thread_local unsigned int irq_depth;
}  // namespace

unsigned int irq_lock() {
    // Trying first keeps the virtual clock's bookkeeping to the case where another thread really
    // holds the lock.
    if (pthread_mutex_trylock(&irq_mutex) != 0) {
        // Waiting for the holder, which may be sleeping: waiting as far as the clock goes.
        vclock_sleeper_t sleeper;
        vclock_sleep_begin(&sleeper, INT64_MAX, nullptr);
        pthread_mutex_lock(&irq_mutex);
        vclock_sleep_end(&sleeper);
    }
    // The key is the depth before this call: 0 for the outermost lock, 1 for the next one inside
    // it.
    return irq_depth++;
}

void irq_unlock(unsigned int key) {
    (void)key;
    // The depth, not the key, decides, so an unlock on a thread that holds nothing has no effect.
    if (irq_depth) {
        --irq_depth;
        pthread_mutex_unlock(&irq_mutex);
        // Until the outermost unlock no waiter can get the mutex, so only then do the sleepers
        // registered without a condition count as running.
        if (irq_depth == 0) {
            vclock_wake(nullptr);
        }
    }
}

void host_run_as_isr(void (*handler)(void *arg), void *arg) {
    unsigned int key = irq_lock();
    bool was_in_isr = in_isr;
    in_isr = true;
    handler(arg);
    // Restores the earlier value rather than false, so a nested call leaves the outer handler
    // still in interrupt context.
    in_isr = was_in_isr;
    irq_unlock(key);
}

// ---- Mutexes ----

int k_mutex_init(k_mutex *m) {
    m->owner = nullptr;
    m->lock_count = 0;
    return 0;
}

int k_mutex_lock(k_mutex *m, k_timeout_t timeout) {
    k_tid_t self = k_current_get();
    pthread_mutex_lock(&kernel_lock);
    // The owner passes at once, so locking nests, and each successful lock needs its own unlock.
    bool got = kernel_wait([m, self] { return m->lock_count == 0 || m->owner == self; }, timeout);
    if (got) {
        m->owner = self;
        ++m->lock_count;
    }
    pthread_mutex_unlock(&kernel_lock);
    if (got) {
        return 0;
    }
    return timeout.ticks == 0 ? -EBUSY : -EAGAIN;
}

// Gives -EINVAL for a mutex that is not locked and -EPERM for one owned by another thread. Waiters
// are woken only when the count reaches 0, since none of them could pass before.
int k_mutex_unlock(k_mutex *m) {
    k_tid_t self = k_current_get();
    pthread_mutex_lock(&kernel_lock);
    int ret = 0;
    if (m->lock_count == 0) {
        ret = -EINVAL;
    } else if (m->owner != self) {
        ret = -EPERM;
    } else if (--m->lock_count == 0) {
        m->owner = nullptr;
        kernel_broadcast();
    }
    pthread_mutex_unlock(&kernel_lock);
    return ret;
}

// ---- Semaphores ----

int k_sem_init(k_sem *sem, unsigned int initial_count, unsigned int limit) {
    if (limit == 0 || initial_count > limit) {
        return -EINVAL;
    }
    pthread_mutex_lock(&kernel_lock);
    sem->count = initial_count;
    sem->limit = limit;
    pthread_mutex_unlock(&kernel_lock);
    return 0;
}

int k_sem_take(k_sem *sem, k_timeout_t timeout) {
    pthread_mutex_lock(&kernel_lock);
    bool got = kernel_wait([sem] { return sem->count > 0; }, timeout);
    if (got) {
        // kernel_wait returns with kernel_lock still held, so no other thread can take the same
        // count between the test and this line.
        --sem->count;
    }
    pthread_mutex_unlock(&kernel_lock);
    if (got) {
        return 0;
    }
    return timeout.ticks == 0 ? -EBUSY : -EAGAIN;
}

void k_sem_give(k_sem *sem) {
    pthread_mutex_lock(&kernel_lock);
    // A give at the limit is dropped: with limit 1 and count 1, the count stays 1.
    if (sem->count < sem->limit) {
        ++sem->count;
    }
    kernel_broadcast();
    pthread_mutex_unlock(&kernel_lock);
}

void k_sem_reset(k_sem *sem) {
    pthread_mutex_lock(&kernel_lock);
    sem->count = 0;
    pthread_mutex_unlock(&kernel_lock);
}

unsigned int k_sem_count_get(k_sem *sem) {
    pthread_mutex_lock(&kernel_lock);
    unsigned int n = sem->count;
    pthread_mutex_unlock(&kernel_lock);
    return n;
}

// ---- Events ----

void k_event_init(k_event *event) {
    pthread_mutex_lock(&kernel_lock);
    event->events = 0;
    pthread_mutex_unlock(&kernel_lock);
}

uint32_t k_event_set_masked(k_event *event, uint32_t events, uint32_t mask) {
    pthread_mutex_lock(&kernel_lock);
    uint32_t prev = event->events;
    // Only bits in the mask change: 0110 with events 0001 and mask 0011 becomes 0100 | 0001 =
    // 0101.
    event->events = (prev & ~mask) | (events & mask);
    kernel_broadcast();
    pthread_mutex_unlock(&kernel_lock);
    return prev;
}

// The mask makes the three variants: post sets the given bits and keeps the others, set replaces
// the whole word, and clear removes the given bits. Each returns the word as it was before.
uint32_t k_event_post(k_event *event, uint32_t events) { return k_event_set_masked(event, events, events); }
uint32_t k_event_set(k_event *event, uint32_t events) { return k_event_set_masked(event, events, UINT32_MAX); }
uint32_t k_event_clear(k_event *event, uint32_t events) { return k_event_set_masked(event, 0, events); }

uint32_t k_event_test(k_event *event, uint32_t mask) {
    pthread_mutex_lock(&kernel_lock);
    uint32_t bits = event->events & mask;
    pthread_mutex_unlock(&kernel_lock);
    return bits;
}

namespace {
uint32_t event_wait(k_event *event, uint32_t events, bool reset, k_timeout_t timeout, bool all) {
    pthread_mutex_lock(&kernel_lock);
    // Drops bits posted earlier, so only events that arrive after this call can end the wait.
    if (reset) {
        event->events = 0;
    }
    auto ready = [event, events, all] {
        uint32_t match = event->events & events;
        // With events 0x3 and only 0x1 posted, waiting for any is over and waiting for all goes
        // on.
        return all ? match == events : match != 0;
    };
    // The matched bits stay set, so a caller that wants to wait for the next occurrence has to
    // clear them. 0 reports a timeout.
    uint32_t result = kernel_wait(ready, timeout) ? (event->events & events) : 0;
    pthread_mutex_unlock(&kernel_lock);
    return result;
}
}  // namespace

uint32_t k_event_wait(k_event *event, uint32_t events, bool reset, k_timeout_t timeout) {
    return event_wait(event, events, reset, timeout, false);
}

uint32_t k_event_wait_all(k_event *event, uint32_t events, bool reset, k_timeout_t timeout) {
    return event_wait(event, events, reset, timeout, true);
}

// ---- Message queues ----

void k_msgq_init(k_msgq *q, char *buffer, size_t msg_size, uint32_t max_msgs) {
    pthread_mutex_lock(&kernel_lock);
    // The caller's memory serves as a ring of max_msgs slots; it must hold msg_size * max_msgs
    // bytes and last as long as the queue is used.
    q->buffer = buffer;
    q->msg_size = msg_size;
    q->max_msgs = max_msgs;
    q->read_index = 0;
    q->used_msgs = 0;
    pthread_mutex_unlock(&kernel_lock);
}

int k_msgq_put(k_msgq *q, const void *data, k_timeout_t timeout) {
    pthread_mutex_lock(&kernel_lock);
    bool room = kernel_wait([q] { return q->used_msgs < q->max_msgs; }, timeout);
    if (room) {
        // The first free slot follows the used ones and wraps: with 4 slots, reading at 3 and 2
        // used, it is (3 + 2) % 4 = 1.
        uint32_t slot = (q->read_index + q->used_msgs) % q->max_msgs;
        std::memcpy(q->buffer + slot * q->msg_size, data, q->msg_size);
        ++q->used_msgs;
        kernel_broadcast();
    }
    pthread_mutex_unlock(&kernel_lock);
    if (room) {
        return 0;
    }
    return timeout.ticks == 0 ? -ENOMSG : -EAGAIN;
}

int k_msgq_get(k_msgq *q, void *data, k_timeout_t timeout) {
    pthread_mutex_lock(&kernel_lock);
    bool have = kernel_wait([q] { return q->used_msgs > 0; }, timeout);
    if (have) {
        std::memcpy(data, q->buffer + q->read_index * q->msg_size, q->msg_size);
        q->read_index = (q->read_index + 1) % q->max_msgs;
        --q->used_msgs;
        // Wakes threads waiting in k_msgq_put for the slot just freed.
        kernel_broadcast();
    }
    pthread_mutex_unlock(&kernel_lock);
    if (have) {
        return 0;
    }
    return timeout.ticks == 0 ? -ENOMSG : -EAGAIN;
}

void k_msgq_purge(k_msgq *q) {
    pthread_mutex_lock(&kernel_lock);
    q->used_msgs = 0;
    q->read_index = 0;
    // An emptied queue has room, so threads blocked in k_msgq_put may go on.
    kernel_broadcast();
    pthread_mutex_unlock(&kernel_lock);
}

uint32_t k_msgq_num_used_get(k_msgq *q) {
    pthread_mutex_lock(&kernel_lock);
    uint32_t n = q->used_msgs;
    pthread_mutex_unlock(&kernel_lock);
    return n;
}

uint32_t k_msgq_num_free_get(k_msgq *q) {
    pthread_mutex_lock(&kernel_lock);
    uint32_t n = q->max_msgs - q->used_msgs;
    pthread_mutex_unlock(&kernel_lock);
    return n;
}

// ---- Polling ----

void k_poll_signal_init(k_poll_signal *sig) { k_poll_signal_reset(sig); }

void k_poll_signal_reset(k_poll_signal *sig) {
    pthread_mutex_lock(&kernel_lock);
    sig->signaled = 0;
    sig->result = 0;
    pthread_mutex_unlock(&kernel_lock);
}

void k_poll_signal_check(k_poll_signal *sig, unsigned int *signaled, int *result) {
    pthread_mutex_lock(&kernel_lock);
    *signaled = sig->signaled;
    *result = sig->result;
    pthread_mutex_unlock(&kernel_lock);
}

int k_poll_signal_raise(k_poll_signal *sig, int result) {
    pthread_mutex_lock(&kernel_lock);
    sig->result = result;
    // The signal stays raised until k_poll_signal_reset; neither k_poll nor k_poll_signal_check
    // lowers it.
    sig->signaled = 1;
    kernel_broadcast();
    pthread_mutex_unlock(&kernel_lock);
    return 0;
}

// obj must point to the kind of object that type names, because poll_state_of casts it on the
// strength of type alone.
void k_poll_event_init(k_poll_event *event, uint32_t type, int mode, void *obj) {
    event->type = type;
    event->state = K_POLL_STATE_NOT_READY;
    event->mode = static_cast<uint32_t>(mode);
    event->obj = obj;
}

namespace {
// Reads the objects without locking, so kernel_lock must be held. An unknown type is never ready.
uint32_t poll_state_of(const k_poll_event &e) {
    switch (e.type) {
        case K_POLL_TYPE_SIGNAL:
            return static_cast<k_poll_signal *>(e.obj)->signaled ? K_POLL_STATE_SIGNALED : 0;
        case K_POLL_TYPE_SEM_AVAILABLE:
            return static_cast<k_sem *>(e.obj)->count > 0 ? K_POLL_STATE_SEM_AVAILABLE : 0;
        case K_POLL_TYPE_MSGQ_DATA_AVAILABLE:
            return static_cast<k_msgq *>(e.obj)->used_msgs > 0 ? K_POLL_STATE_MSGQ_DATA_AVAILABLE : 0;
        default:
            return 0;
    }
}
}  // namespace

int k_poll(k_poll_event *events, int num_events, k_timeout_t timeout) {
    pthread_mutex_lock(&kernel_lock);
    auto ready = [events, num_events] {
        bool any = false;
        // Goes through all events even after a ready one, so each state is up to date when k_poll
        // returns. Nothing is consumed: a semaphore reported as available must still be taken, and
        // another thread may get it first.
        for (int i = 0; i < num_events; ++i) {
            events[i].state = poll_state_of(events[i]);
            any = any || events[i].state != K_POLL_STATE_NOT_READY;
        }
        return any;
    };
    bool got = kernel_wait(ready, timeout);
    pthread_mutex_unlock(&kernel_lock);
    return got ? 0 : -EAGAIN;
}

// ---- The system work queue ----

namespace {
// Submitted items in order of arrival, linked through their own next fields and guarded by
// kernel_lock.
k_work *work_head;
k_work *work_tail;
pthread_once_t work_once = PTHREAD_ONCE_INIT;
k_thread work_thread;

void work_queue_main(void *, void *, void *) {
    pthread_mutex_lock(&kernel_lock);
    for (;;) {
        kernel_wait([] { return work_head != nullptr; }, K_FOREVER);
        k_work *w = work_head;
        work_head = w->next;
        // A tail left pointing at the removed item would make the next k_work_submit append to it,
        // and the new work would never be reached.
        if (!work_head) {
            work_tail = nullptr;
        }
        w->next = nullptr;
        // Cleared before the handler runs, so the handler or another thread can submit the same
        // item again.
        w->pending = false;
        // The handler runs unlocked because it may call kernel functions that take kernel_lock,
        // which is not recursive. The item is not touched after the handler returns.
        pthread_mutex_unlock(&kernel_lock);
        w->handler(w);
        pthread_mutex_lock(&kernel_lock);
    }
}

void work_queue_start() {
    k_thread_create(&work_thread, nullptr, 0, work_queue_main, nullptr, nullptr, nullptr, 0, 0, K_NO_WAIT);
    k_thread_name_set(&work_thread, "sysworkq");
}
}  // namespace

// Not for an item that is still queued: clearing next would cut off the items behind it.
void k_work_init(k_work *work, k_work_handler_t handler) {
    work->handler = handler;
    work->next = nullptr;
    work->pending = false;
}

int k_work_submit(k_work *work) {
    pthread_once(&work_once, work_queue_start);
    pthread_mutex_lock(&kernel_lock);
    int queued = 0;
    // An item has a single link, so one already waiting is not queued twice; the call then returns
    // 0, and the pending run serves both submits.
    if (!work->pending) {
        work->pending = true;
        work->next = nullptr;
        if (work_tail) {
            work_tail->next = work;
        } else {
            work_head = work;
        }
        work_tail = work;
        queued = 1;
        kernel_broadcast();
    }
    pthread_mutex_unlock(&kernel_lock);
    return queued;
}
