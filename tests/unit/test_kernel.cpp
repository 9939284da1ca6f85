// The stand-in kernel of the virtual board: the behaviour the firmware relies on.
#include <gtest/gtest.h>

#include <zephyr/drivers/hwinfo.h>
#include <zephyr/kernel.h>

#include <atomic>
#include <cstring>
#include <string>

#include "tests/unit/test_env.h"

namespace {

// Kernel behaviour in simulated time: every duration below is exact.
class Kernel : public VirtualClockTest {};

// Keeps the thread object and its stack together. Both are in use while the thread runs, so the
// box has to outlive it: call join() before it goes out of scope.
struct thread_box_t {
    k_thread thread;
    K_THREAD_STACK_DEFINE(stack, 1024);
    void start(k_thread_entry_t entry, void *p1) {
        k_thread_create(&thread, stack, K_THREAD_STACK_SIZEOF(stack), entry, p1, nullptr, nullptr, 5, 0,
                        K_NO_WAIT);
    }
    void join() { ASSERT_EQ(k_thread_join(&thread, K_SECONDS(5)), 0); }
};

// k_mutex_lock returns 0 or a negative error, so the initial 1 means that the call has not
// returned yet. The fields are atomic because the test reads them while the other thread writes.
struct mutex_probe_t {
    k_mutex *mutex;
    std::atomic<int> no_wait{1};
    std::atomic<int> timed{1};
    std::atomic<int> forever{1};
};

template <typename F>
bool eventually(F &&cond) {
    // Gives up after 5000 sleeps of 1 ms. The sleep is what lets other threads run and simulated
    // time move on, and the condition is tested once more after the loop.
    for (int i = 0; i < 5000 && !cond(); ++i) {
        k_msleep(1);
    }
    return cond();
}

void probe_mutex(void *p1, void *, void *) {
    auto *probe = static_cast<mutex_probe_t *>(p1);
    // The three attempts are stored in order, so a change in a later field implies that the
    // earlier ones are set. The last one blocks until the owner has let go completely.
    probe->no_wait = k_mutex_lock(probe->mutex, K_NO_WAIT);
    probe->timed = k_mutex_lock(probe->mutex, K_MSEC(20));
    probe->forever = k_mutex_lock(probe->mutex, K_FOREVER);
    k_mutex_unlock(probe->mutex);
}

}  // namespace

TEST_F(Kernel, MutexIsReentrantAndOwnedByItsThread) {
    static K_MUTEX_DEFINE(mutex);
    ASSERT_EQ(k_mutex_lock(&mutex, K_FOREVER), 0);
    ASSERT_EQ(k_mutex_lock(&mutex, K_NO_WAIT), 0) << "the owner locks again";
    mutex_probe_t probe;
    probe.mutex = &mutex;
    thread_box_t other;
    other.start(probe_mutex, &probe);
    // The probe has now passed both bounded attempts, so no_wait is valid too. A try without
    // waiting fails with -EBUSY, and a wait that runs out fails with -EAGAIN.
    ASSERT_TRUE(eventually([&] { return probe.timed != 1; }));
    EXPECT_EQ(probe.no_wait, -EBUSY);
    EXPECT_EQ(probe.timed, -EAGAIN);
    // Two locks need two unlocks. The count goes from 2 to 1 here, and the sleep gives the waiting
    // thread time to take the mutex if it were wrongly free.
    EXPECT_EQ(k_mutex_unlock(&mutex), 0);
    k_msleep(20);
    EXPECT_EQ(probe.forever, 1) << "still held once";
    EXPECT_EQ(k_mutex_unlock(&mutex), 0);
    other.join();
    EXPECT_EQ(probe.forever, 0);
    EXPECT_EQ(k_mutex_unlock(&mutex), -EINVAL) << "not locked";
}

namespace {
struct timer_probe_t {
    std::atomic<int> expiries{0};
    std::atomic<int> stops{0};
    std::atomic<bool> in_isr{false};
    k_sem three;
};
void timer_expired(k_timer *timer) {
    // The callback receives just the timer, so the probe travels as its user data and must be set
    // before the timer starts.
    auto *probe = static_cast<timer_probe_t *>(k_timer_user_data_get(timer));
    probe->in_isr = k_is_in_isr();
    // Equality gives the semaphore once, at the third expiry, and not again for later ones.
    if (++probe->expiries == 3) {
        k_sem_give(&probe->three);
    }
}
void timer_stopped(k_timer *timer) { ++static_cast<timer_probe_t *>(k_timer_user_data_get(timer))->stops; }
}  // namespace

TEST_F(Kernel, PeriodicTimerFiresInInterruptContextUntilStopped) {
    timer_probe_t probe;
    k_sem_init(&probe.three, 0, 1);
    k_timer timer;
    k_timer_init(&timer, timer_expired, timer_stopped);
    k_timer_user_data_set(&timer, &probe);
    int64_t start = k_uptime_ticks();
    k_timer_start(&timer, K_MSEC(5), K_MSEC(2));
    ASSERT_EQ(k_sem_take(&probe.three, K_SECONDS(5)), 0);
    // One millisecond is 10 ticks, so the third expiry comes at 5 + 2 + 2 = 9 ms, or 90 ticks. The
    // match can be exact because the clock is simulated.
    EXPECT_EQ(k_uptime_ticks() - start, 90) << "first expiry after 5 ms, then every 2 ms";
    EXPECT_TRUE(probe.in_isr);
    EXPECT_FALSE(k_is_in_isr());
    k_timer_stop(&timer);
    // Taken after the stop; the 10 ms that follow would have held five more periods.
    int after_stop = probe.expiries;
    k_msleep(10);
    EXPECT_EQ(probe.expiries, after_stop);
    EXPECT_EQ(probe.stops, 1);
    k_timer_stop(&timer);
    EXPECT_EQ(probe.stops, 1) << "stopping a stopped timer calls nothing";
}

TEST_F(Kernel, InterruptLockHoldsOffTimerExpiry) {
    timer_probe_t probe;
    k_sem_init(&probe.three, 0, 1);
    k_timer timer;
    k_timer_init(&timer, timer_expired, nullptr);
    k_timer_user_data_set(&timer, &probe);
    // Each key restores the state found by its own irq_lock, so the keys go back in reverse order.
    // Giving back the inner one leaves interrupts locked, and the expiry that is already due stays
    // pending until the outer one is returned.
    unsigned int key = irq_lock();
    unsigned int inner = irq_lock();  // nests
    k_timer_start(&timer, K_NO_WAIT, K_NO_WAIT);
    k_msleep(20);
    EXPECT_EQ(probe.expiries, 0);
    irq_unlock(inner);
    k_msleep(5);
    EXPECT_EQ(probe.expiries, 0);
    irq_unlock(key);
    ASSERT_TRUE(eventually([&] { return probe.expiries != 0; }));
    k_msleep(10);
    EXPECT_EQ(probe.expiries, 1) << "a one-shot fires once";
    k_timer_stop(&timer);
}

namespace {
// 0xdead stands for a wait that has not returned; the waiter asks for bit 0 alone, so a real
// result would be 1 or 0.
struct event_probe_t {
    k_event *event;
    std::atomic<uint32_t> got{0xdead};
};
void wait_for_bit0(void *p1, void *, void *) {
    auto *probe = static_cast<event_probe_t *>(p1);
    probe->got = k_event_wait(probe->event, 0x1, false, K_FOREVER);
}
}  // namespace

TEST_F(Kernel, EventWakesAWaiter) {
    static K_EVENT_DEFINE(event);
    // The event is static, so this clears any bits left by an earlier run in the same process.
    k_event_init(&event);
    event_probe_t probe{&event};
    thread_box_t waiter;
    waiter.start(wait_for_bit0, &probe);
    k_msleep(20);
    EXPECT_EQ(probe.got, 0xdeadu) << "still waiting";
    k_event_post(&event, 0x4);
    k_msleep(10);
    EXPECT_EQ(probe.got, 0xdeadu) << "another bit does not wake it";
    k_event_post(&event, 0x1);
    waiter.join();
    EXPECT_EQ(probe.got, 0x1u);

    // Waiting does not consume bits: 0x4 and 0x1 are both still set and give 0x5.
    EXPECT_EQ(k_event_wait(&event, 0x5, false, K_NO_WAIT), 0x5u);
    EXPECT_EQ(k_event_wait(&event, 0x1, true, K_MSEC(5)), 0u) << "reset clears before waiting";
    // Set replaces the whole value and returns what was there, 0 after the reset above. The event
    // now holds 0x6, which has bit 1 but not bit 0, so waiting for both bits of 0x3 gives 0.
    EXPECT_EQ(k_event_set(&event, 0x6), 0u);
    EXPECT_EQ(k_event_wait_all(&event, 0x3, false, K_NO_WAIT), 0u);
    // Returns the value from before the clear, 0x6, and leaves 0x4.
    EXPECT_EQ(k_event_clear(&event, 0x2), 0x6u);
    EXPECT_EQ(k_event_test(&event, ~0u), 0x4u);
}

TEST_F(Kernel, SemaphoresQueuesAndPolling) {
    k_sem sem;
    // An initial count of 2 above a limit of 1 is refused.
    EXPECT_EQ(k_sem_init(&sem, 2, 1), -EINVAL);
    ASSERT_EQ(k_sem_init(&sem, 0, 2), 0);
    EXPECT_EQ(k_sem_take(&sem, K_NO_WAIT), -EBUSY);
    EXPECT_EQ(k_sem_take(&sem, K_MSEC(5)), -EAGAIN);
    k_sem_give(&sem);
    k_sem_give(&sem);
    k_sem_give(&sem);
    EXPECT_EQ(k_sem_count_get(&sem), 2u) << "capped at the limit";

    // Room for three messages of four bytes. The queue keeps its messages in this buffer, so the
    // buffer must live as long as the queue.
    char storage[3 * 4];
    k_msgq q;
    k_msgq_init(&q, storage, 4, 3);
    for (uint32_t v : {1u, 2u, 3u}) {
        ASSERT_EQ(k_msgq_put(&q, &v, K_NO_WAIT), 0);
    }
    uint32_t v = 9;
    // The queue is full, so the 9 is not stored and the next get returns the oldest message, 1.
    EXPECT_EQ(k_msgq_put(&q, &v, K_NO_WAIT), -ENOMSG);
    ASSERT_EQ(k_msgq_get(&q, &v, K_NO_WAIT), 0);
    EXPECT_EQ(v, 1u);
    EXPECT_EQ(k_msgq_num_used_get(&q), 2u);
    k_msgq_purge(&q);
    EXPECT_EQ(k_msgq_get(&q, &v, K_NO_WAIT), -ENOMSG);

    k_poll_signal sig;
    k_poll_signal_init(&sig);
    // With the semaphore at 0, the queue purged and the signal not raised, nothing is ready, so
    // the first poll has to time out.
    k_sem_reset(&sem);
    k_poll_event events[3] = {
        K_POLL_EVENT_INITIALIZER(K_POLL_TYPE_SEM_AVAILABLE, K_POLL_MODE_NOTIFY_ONLY, &sem),
        K_POLL_EVENT_INITIALIZER(K_POLL_TYPE_MSGQ_DATA_AVAILABLE, K_POLL_MODE_NOTIFY_ONLY, &q),
        K_POLL_EVENT_INITIALIZER(K_POLL_TYPE_SIGNAL, K_POLL_MODE_NOTIFY_ONLY, &sig),
    };
    EXPECT_EQ(k_poll(events, 3, K_MSEC(5)), -EAGAIN);
    k_poll_signal_raise(&sig, 7);
    ASSERT_EQ(k_poll(events, 3, K_FOREVER), 0);
    // k_poll returns 0 as soon as one event is ready, so the state of each event tells which one
    // it was.
    EXPECT_EQ(events[0].state, uint32_t(K_POLL_STATE_NOT_READY));
    EXPECT_EQ(events[2].state, uint32_t(K_POLL_STATE_SIGNALED));
    unsigned int signaled;
    int result;
    k_poll_signal_check(&sig, &signaled, &result);
    EXPECT_EQ(signaled, 1u);
    EXPECT_EQ(result, 7);
}

TEST_F(Kernel, UptimeSleepAndTimePoints) {
    int64_t t0 = k_uptime_ticks();
    int64_t ms0 = k_uptime_get();
    k_msleep(20);
    EXPECT_EQ(k_uptime_ticks() - t0, 200);
    EXPECT_EQ(k_uptime_get() - ms0, 20);
    // A tick is 100 microseconds, so the sleep adds 5 ticks and the busy wait 3: 200 + 8 = 208.
    k_usleep(500);
    k_busy_wait(300);
    EXPECT_EQ(k_uptime_ticks() - t0, 208);
    // Time stands still while a counted thread runs.
    int64_t t1 = k_uptime_ticks();
    // Summing the differences catches a clock that moved at any of the reads, not just at the last
    // one.
    int64_t moved = 0;
    for (int i = 0; i < 100000; ++i) {
        moved += k_uptime_ticks() - t1;
    }
    EXPECT_EQ(moved, 0);
    EXPECT_EQ(K_MSEC(1).ticks, 10);
    k_timepoint_t never = sys_timepoint_calc(K_FOREVER);
    k_timepoint_t soon = sys_timepoint_calc(K_MSEC(50));
    EXPECT_LT(sys_timepoint_cmp(soon, never), 0);
    EXPECT_TRUE(K_TIMEOUT_EQ(sys_timepoint_timeout(never), K_FOREVER));
    EXPECT_GT(sys_timepoint_timeout(soon).ticks, 0);
    EXPECT_TRUE(sys_timepoint_expired(sys_timepoint_calc(K_NO_WAIT)));
    // An absolute timeout already in the past does not wait.
    k_sem sem;
    k_sem_init(&sem, 0, 1);
    // The wait ends at once but still reports -EAGAIN, the timeout result, and not the -EBUSY of
    // K_NO_WAIT.
    EXPECT_EQ(k_sem_take(&sem, K_TIMEOUT_ABS_TICKS(k_uptime_ticks() - 1)), -EAGAIN);
}

namespace {
void note_start(void *p1, void *, void *) { *static_cast<std::atomic<int64_t> *>(p1) = k_uptime_ticks(); }
}  // namespace

TEST_F(Kernel, ThreadsPrioritiesAndWork) {
    std::atomic<int64_t> started{0};
    k_thread delayed;
    int64_t t0 = k_uptime_ticks();
    // No stack is supplied here, and the thread must still run. The delay of 15 ms is 150 ticks.
    k_thread_create(&delayed, nullptr, 0, note_start, &started, nullptr, nullptr, 3, 0, K_MSEC(15));
    EXPECT_EQ(k_uptime_ticks(), t0) << "the creator does not wait for the delay";
    ASSERT_EQ(k_thread_join(&delayed, K_SECONDS(5)), 0);
    EXPECT_EQ(started - t0, 150);
    // The join moves the clock to the moment the thread ran and no further.
    EXPECT_EQ(k_uptime_ticks() - t0, 150);
    EXPECT_EQ(k_thread_priority_get(&delayed), 3);

    k_tid_t self = k_current_get();
    EXPECT_EQ(k_current_get(), self);
    k_thread_priority_set(self, 14);
    EXPECT_EQ(k_thread_priority_get(self), 14);

    // Static, so that the handler can reach it without a capture; a work handler is a plain
    // function pointer, which a capturing lambda cannot become.
    static k_sem done;
    k_sem_init(&done, 0, 10);
    static k_work work;
    k_work_init(&work, [](k_work *) { k_sem_give(&done); });
    // 1 means that the item was newly queued. Waiting for the semaphore shows that the handler ran
    // before the item is submitted again.
    EXPECT_EQ(k_work_submit(&work), 1);
    ASSERT_EQ(k_sem_take(&done, K_SECONDS(5)), 0);
    EXPECT_EQ(k_work_submit(&work), 1) << "can be queued again once it ran";
    ASSERT_EQ(k_sem_take(&done, K_SECONDS(5)), 0);
}

TEST_F(Kernel, LogAndDeviceId) {
    // Drops earlier output so that the text read back is exactly the line printed below.
    host_os_log_clear();
    printk("heap %d\n", 42);
    char buf[64];
    size_t n = host_os_log_text(buf, sizeof(buf));
    EXPECT_EQ(std::string(buf, n), "heap 42\n");
    uint8_t id[32];
    ssize_t len = hwinfo_get_device_id(id, sizeof(id));
    EXPECT_EQ(len, 16);
    uint8_t again[32];
    // A shorter buffer gets the first bytes of the same id, which also shows that the id is stable
    // between calls.
    EXPECT_EQ(hwinfo_get_device_id(again, 4), 4);
    EXPECT_EQ(std::memcmp(id, again, 4), 0);
}

// Real time is the default, and goes on from the simulated time when the clock is
// switched back.
TEST(KernelClock, RealByDefaultAndMonotonicAcrossSwitches) {
    EXPECT_FALSE(host_kernel_virtual_clock());
    // This test has no fixture to set up the clock, so it switches by hand and must switch back
    // before it ends, or later tests would start in simulated time.
    vt_test_virtual_clock(true);
    int64_t t0 = k_uptime_ticks();
    k_msleep(5000);
    EXPECT_EQ(k_uptime_ticks() - t0, 50000);
    vt_test_virtual_clock(false);
    int64_t t1 = k_uptime_ticks();
    EXPECT_GE(t1, t0 + 50000);
    // The 10000 ticks are one second of slack for real time passing between the switch and the
    // read.
    EXPECT_LT(t1, t0 + 50000 + 10000) << "no jump back to the host's time";
    k_msleep(2);
    // Real sleeps can run long, so this is a lower bound where the simulated tests compare
    // exactly.
    EXPECT_GE(k_uptime_ticks() - t1, 20);
}
