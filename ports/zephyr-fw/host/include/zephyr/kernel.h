// The virtual board's stand-in for the Zephyr kernel: the calls the firmware
// makes, with Zephyr's names and signatures, implemented on host threads
// (ports/zephyr-fw/host/kernel/). The kernel clock runs at 10 000 ticks a second.
//
// Interrupt context on the host: timer expiry functions run on one "system
// clock" thread while it holds the interrupt lock, so irq_lock() keeps them out
// exactly as it keeps interrupt handlers out on the board, and k_is_in_isr() is
// true inside them. Priorities are recorded but the host scheduler ignores them.
#pragma once

#include <pthread.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include <zephyr/sys/printk.h>

#define CONFIG_SYS_CLOCK_TICKS_PER_SEC 10000
#define CONFIG_SYS_CLOCK_HW_CYCLES_PER_SEC 1000000

extern "C" {

// ---- Timeouts and time points ----
typedef int64_t k_ticks_t;
struct k_timeout_t {
    k_ticks_t ticks;  // -1 forever, 0 no wait, >0 relative, < -1 absolute (-2 - tick)
};

constexpr k_ticks_t K_TICKS_FOREVER = -1;
#define K_FOREVER (k_timeout_t{K_TICKS_FOREVER})
#define K_NO_WAIT (k_timeout_t{0})
#define K_TICKS(t) (k_timeout_t{static_cast<k_ticks_t>(t)})
#define K_USEC(us) (k_timeout_t{(static_cast<k_ticks_t>(us) * CONFIG_SYS_CLOCK_TICKS_PER_SEC + 999999) / 1000000})
#define K_MSEC(ms) (k_timeout_t{(static_cast<k_ticks_t>(ms) * CONFIG_SYS_CLOCK_TICKS_PER_SEC + 999) / 1000})
#define K_SECONDS(s) K_MSEC(static_cast<k_ticks_t>(s) * 1000)
#define K_TIMEOUT_ABS_TICKS(t) (k_timeout_t{-2 - static_cast<k_ticks_t>(t)})
#define K_TIMEOUT_EQ(a, b) ((a).ticks == (b).ticks)

struct k_timepoint_t {
    uint64_t tick;  // UINT64_MAX: never; 0: already passed
};
k_timepoint_t sys_timepoint_calc(k_timeout_t timeout);
k_timeout_t sys_timepoint_timeout(k_timepoint_t timepoint);
inline int sys_timepoint_cmp(k_timepoint_t a, k_timepoint_t b) {
    return a.tick == b.tick ? 0 : (a.tick < b.tick ? -1 : 1);
}
inline bool sys_timepoint_expired(k_timepoint_t tp) { return K_TIMEOUT_EQ(sys_timepoint_timeout(tp), K_NO_WAIT); }

// ---- Uptime and sleeping ----
inline uint32_t sys_clock_hw_cycles_per_sec() { return CONFIG_SYS_CLOCK_HW_CYCLES_PER_SEC; }
int64_t k_uptime_ticks();
int64_t k_uptime_get();  // milliseconds
inline uint32_t k_uptime_get_32() { return static_cast<uint32_t>(k_uptime_get()); }
inline int64_t k_ticks_to_ms_floor64(int64_t t) { return t * 1000 / CONFIG_SYS_CLOCK_TICKS_PER_SEC; }
inline int64_t k_ms_to_ticks_ceil64(int64_t ms) { return (ms * CONFIG_SYS_CLOCK_TICKS_PER_SEC + 999) / 1000; }
int32_t k_sleep(k_timeout_t timeout);  // 0 (sleeps are never woken early here)
int32_t k_msleep(int32_t ms);
int32_t k_usleep(int32_t us);
void k_busy_wait(uint32_t usec);
void k_yield();

// Host only, for tests: simulated time. It stands still while a kernel thread or the
// thread that switched it on runs, and jumps to the earliest deadline once all of them
// wait (a busy wait counts as waiting). Off (real time) unless switched on.
void host_kernel_set_virtual_clock(bool on);
bool host_kernel_virtual_clock();

// ---- Threads ----
typedef uint8_t k_thread_stack_t;
typedef void (*k_thread_entry_t)(void *p1, void *p2, void *p3);

struct k_thread {
    pthread_t handle;
    k_thread_entry_t entry;
    void *p1, *p2, *p3;
    int prio;
    k_ticks_t start_at;  // uptime tick at which the entry runs
    bool started;
    bool finished;
    char name[32];
};
typedef k_thread *k_tid_t;

#define K_THREAD_STACK_DEFINE(sym, size) alignas(16) k_thread_stack_t sym[(size)]
#define K_KERNEL_STACK_DEFINE(sym, size) K_THREAD_STACK_DEFINE(sym, size)
#define K_THREAD_STACK_SIZEOF(sym) sizeof(sym)
#define K_LOWEST_APPLICATION_THREAD_PRIO 14

// The stack is the board's; the host thread gets a stack of at least stack_size
// bytes of its own. Starts after delay (K_NO_WAIT: at once; K_FOREVER: at k_thread_start).
k_tid_t k_thread_create(k_thread *new_thread, k_thread_stack_t *stack, size_t stack_size,
                        k_thread_entry_t entry, void *p1, void *p2, void *p3, int prio, uint32_t options,
                        k_timeout_t delay);
void k_thread_start(k_tid_t thread);
int k_thread_join(k_thread *thread, k_timeout_t timeout);  // 0, -EBUSY or -EAGAIN
k_tid_t k_current_get();
void k_thread_priority_set(k_tid_t thread, int prio);
int k_thread_priority_get(k_tid_t thread);
int k_thread_name_set(k_tid_t thread, const char *name);
const char *k_thread_name_get(k_tid_t thread);

void k_sched_lock();
void k_sched_unlock();
bool k_is_in_isr();

// The interrupt lock: nests on one thread; excludes timer expiry functions.
unsigned int irq_lock();
void irq_unlock(unsigned int key);
// Host board only: runs handler(arg) as an interrupt handler runs (interrupt lock
// held, k_is_in_isr() true). The simulated devices' receive paths use it.
void host_run_as_isr(void (*handler)(void *arg), void *arg);

// ---- Mutexes (re-entrant, owned by the locking thread) ----
struct k_mutex {
    k_tid_t owner;
    uint32_t lock_count;
};
#define K_MUTEX_DEFINE(name) k_mutex name = {nullptr, 0}
int k_mutex_init(k_mutex *mutex);
int k_mutex_lock(k_mutex *mutex, k_timeout_t timeout);  // 0, -EBUSY (no wait) or -EAGAIN
int k_mutex_unlock(k_mutex *mutex);                      // 0, -EPERM (not the owner) or -EINVAL

// ---- Semaphores ----
struct k_sem {
    unsigned int count;
    unsigned int limit;
};
#define K_SEM_MAX_LIMIT UINT32_MAX
#define K_SEM_DEFINE(name, initial, max) k_sem name = {(initial), (max)}
int k_sem_init(k_sem *sem, unsigned int initial_count, unsigned int limit);  // -EINVAL for a bad limit
int k_sem_take(k_sem *sem, k_timeout_t timeout);                            // 0, -EBUSY or -EAGAIN
void k_sem_give(k_sem *sem);  // safe from an interrupt
void k_sem_reset(k_sem *sem);
unsigned int k_sem_count_get(k_sem *sem);

// ---- Events (32 bits) ----
struct k_event {
    uint32_t events;
};
#define K_EVENT_DEFINE(name) k_event name = {0}
void k_event_init(k_event *event);
uint32_t k_event_post(k_event *event, uint32_t events);  // OR in; returns the previous bits
uint32_t k_event_set(k_event *event, uint32_t events);   // replace; returns the previous bits
uint32_t k_event_set_masked(k_event *event, uint32_t events, uint32_t events_mask);
uint32_t k_event_clear(k_event *event, uint32_t events);
uint32_t k_event_test(k_event *event, uint32_t events_mask);
// Wait for any (or all) of events; reset clears every bit before waiting.
// Returns the matching bits, or 0 on timeout.
uint32_t k_event_wait(k_event *event, uint32_t events, bool reset, k_timeout_t timeout);
uint32_t k_event_wait_all(k_event *event, uint32_t events, bool reset, k_timeout_t timeout);

// ---- Timers: expiry and stop functions run in interrupt context (see above) ----
struct k_timer;
typedef void (*k_timer_expiry_t)(k_timer *timer);
typedef void (*k_timer_stop_t)(k_timer *timer);
struct k_timer {
    k_timer_expiry_t expiry_fn;
    k_timer_stop_t stop_fn;
    k_ticks_t deadline;  // absolute tick of the next expiry
    k_ticks_t period;    // 0: one-shot
    uint32_t status;     // expiries since the last status read
    bool active;
    k_timer *next_active;
    void *user_data;
};
#define K_TIMER_DEFINE(name, expiry, stop) k_timer name = {(expiry), (stop), 0, 0, 0, false, nullptr, nullptr}
void k_timer_init(k_timer *timer, k_timer_expiry_t expiry_fn, k_timer_stop_t stop_fn);
// Restarts a running timer. A period of K_NO_WAIT or K_FOREVER makes a one-shot.
void k_timer_start(k_timer *timer, k_timeout_t duration, k_timeout_t period);
// Once it returns, the expiry function of this timer is not running (unless
// called from that function itself) and will not run again.
void k_timer_stop(k_timer *timer);
uint32_t k_timer_status_get(k_timer *timer);
k_ticks_t k_timer_remaining_ticks(const k_timer *timer);
inline void k_timer_user_data_set(k_timer *timer, void *user_data) { timer->user_data = user_data; }
inline void *k_timer_user_data_get(const k_timer *timer) { return timer->user_data; }

// ---- Message queues ----
struct k_msgq {
    char *buffer;
    size_t msg_size;
    uint32_t max_msgs;
    uint32_t read_index;
    uint32_t used_msgs;
};
void k_msgq_init(k_msgq *msgq, char *buffer, size_t msg_size, uint32_t max_msgs);
int k_msgq_put(k_msgq *msgq, const void *data, k_timeout_t timeout);  // 0, -ENOMSG (full, no wait), -EAGAIN
int k_msgq_get(k_msgq *msgq, void *data, k_timeout_t timeout);        // 0, -ENOMSG (empty, no wait), -EAGAIN
void k_msgq_purge(k_msgq *msgq);
uint32_t k_msgq_num_used_get(k_msgq *msgq);
uint32_t k_msgq_num_free_get(k_msgq *msgq);

// ---- Polling: signals and k_poll over semaphores, queues and signals ----
struct k_poll_signal {
    unsigned int signaled;
    int result;
};
void k_poll_signal_init(k_poll_signal *sig);
void k_poll_signal_reset(k_poll_signal *sig);
void k_poll_signal_check(k_poll_signal *sig, unsigned int *signaled, int *result);
int k_poll_signal_raise(k_poll_signal *sig, int result);  // safe from an interrupt

enum {
    K_POLL_TYPE_IGNORE = 0,
    K_POLL_TYPE_SIGNAL = 1,
    K_POLL_TYPE_SEM_AVAILABLE = 2,
    K_POLL_TYPE_MSGQ_DATA_AVAILABLE = 4,
};
enum {
    K_POLL_STATE_NOT_READY = 0,
    K_POLL_STATE_SIGNALED = 1,
    K_POLL_STATE_SEM_AVAILABLE = 2,
    K_POLL_STATE_MSGQ_DATA_AVAILABLE = 4,
};
enum { K_POLL_MODE_NOTIFY_ONLY = 0 };
struct k_poll_event {
    uint32_t type;
    uint32_t state;
    uint32_t mode;
    void *obj;
};
#define K_POLL_EVENT_INITIALIZER(_type, _mode, _obj) \
    k_poll_event { static_cast<uint32_t>(_type), K_POLL_STATE_NOT_READY, static_cast<uint32_t>(_mode), (_obj) }
void k_poll_event_init(k_poll_event *event, uint32_t type, int mode, void *obj);
// Waits until at least one event is ready; sets each ready event's state.
int k_poll(k_poll_event *events, int num_events, k_timeout_t timeout);  // 0 or -EAGAIN

// ---- Work queue (the system work queue's thread) ----
struct k_work;
typedef void (*k_work_handler_t)(k_work *work);
struct k_work {
    k_work_handler_t handler;
    k_work *next;
    bool pending;
};
void k_work_init(k_work *work, k_work_handler_t handler);
int k_work_submit(k_work *work);  // 1 queued, 0 already queued; safe from an interrupt

}  // extern "C"
