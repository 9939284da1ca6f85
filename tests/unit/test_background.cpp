// The background-callback queue and the supervisor tick.
#include <zephyr/kernel.h>

#include "py/gc.h"
#include "py/runtime.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/tick.h"
#include "tests/unit/test_env.h"

namespace {

// Exercises the background callback queue and the supervisor tick under a virtual clock that the
// fixture switches on for the length of a test. A test queues records, calls
// background_callback_run_all to run them, then checks what ran through counters or recorded
// values. Most queue tests share one callback that counts its runs in a counter_t, which can also
// make it queue a record again or start a nested pass. The tick, delay and idle tests compare
// clock readings taken before and after a wait.
struct counter_t {
    int runs = 0;
    background_callback_t *requeue = nullptr;  // queued again from inside the callback
    bool nested_run = false;                    // calls run_all from inside
};

// The requeue pointer is cleared before the record is added again, so a counter asks for one extra
// run and a later pass ends with an empty queue.
void count(void *data) {
    counter_t *c = static_cast<counter_t *>(data);
    c->runs++;
    if (c->requeue != nullptr) {
        background_callback_t *cb = c->requeue;
        c->requeue = nullptr;
        background_callback_add(cb, count, c);
    }
    if (c->nested_run) {
        background_callback_run_all();
    }
}

class BackgroundTest : public VtTest {
protected:
    void SetUp() override {
        VtTest::SetUp();
        vt_test_virtual_clock(true);
    }
    void TearDown() override {
        // Runs what a test left queued while the virtual clock is still on and the base fixture
        // still stands, so it does not spill into the next test.
        background_callback_run_all();
        vt_test_virtual_clock(false);
        VtTest::TearDown();
    }
};

TEST_F(BackgroundTest, QueueingIsIdempotentAndFifo) {
    // Static because the lambda must capture nothing to convert to a plain function pointer, and
    // it can still reach statics.
    static int order[4];
    static int n;
    // Statics keep their values, so a repeated run in the same process would otherwise start at 2.
    n = 0;
    background_callback_t a = {}, b = {};
    auto rec = [](void *d) { order[n++] = static_cast<int>(reinterpret_cast<intptr_t>(d)); };
    background_callback_add(&a, rec, reinterpret_cast<void *>(1));
    background_callback_add(&b, rec, reinterpret_cast<void *>(2));
    background_callback_add(&a, rec, reinterpret_cast<void *>(1));  // already queued
    EXPECT_TRUE(background_callback_pending());
    background_callback_run_all();
    // Three adds give two runs: the second add of a neither runs it twice nor moves it behind b.
    ASSERT_EQ(n, 2);
    EXPECT_EQ(order[0], 1);
    EXPECT_EQ(order[1], 2);
    EXPECT_FALSE(background_callback_pending());
}

TEST_F(BackgroundTest, RequeueFromInsideRunsOnNextPass) {
    counter_t c;
    background_callback_t cb = {};
    c.requeue = &cb;
    background_callback_add(&cb, count, &c);
    background_callback_run_all();
    EXPECT_EQ(c.runs, 1);
    EXPECT_TRUE(background_callback_pending());
    background_callback_run_all();
    EXPECT_EQ(c.runs, 2);
}

TEST_F(BackgroundTest, NestedRunAllDoesNotReenter) {
    counter_t outer, other;
    outer.nested_run = true;
    background_callback_t a = {}, b = {};
    background_callback_add(&a, count, &outer);
    background_callback_add(&b, count, &other);
    background_callback_run_all();
    // The nested call returned at once; the outer pass ran b afterwards, once.
    EXPECT_EQ(outer.runs, 1);
    EXPECT_EQ(other.runs, 1);
}

TEST_F(BackgroundTest, ResetDropsRecordsOfTheInterpreterHeap) {
    counter_t c;
    static background_callback_t keep = {};
    auto *on_heap = static_cast<background_callback_t *>(m_malloc(sizeof(background_callback_t)));
    void *heap_data = m_malloc(16);
    background_callback_t data_on_heap = {};
    background_callback_add(on_heap, count, &c);
    background_callback_add(&keep, count, &c);
    // The record itself is on the C stack; it is its data pointer into the interpreter heap that
    // gets it dropped. Otherwise count would treat those raw 16 bytes as a counter_t.
    background_callback_add(&data_on_heap, count, heap_data);
    background_callback_reset();
    background_callback_run_all();
    EXPECT_EQ(c.runs, 1);  // only the static record with static data
    // Null links put the dropped record back in the state of a fresh one.
    EXPECT_EQ(data_on_heap.prev, nullptr);
    EXPECT_EQ(data_on_heap.next, nullptr);
}

TEST_F(BackgroundTest, QueuedDataIsAHeapRoot) {
    background_callback_t cb = {};
    void *data = m_malloc(32);
    background_callback_add(&cb, nullptr, data);
    // Gives up the local pointer, leaving the block to be found through the queued record.
    data = nullptr;
    gc_collect();
    EXPECT_NE(gc_nbytes(cb.data), 0u);
    background_callback_run_all();  // a null function is skipped
}

TEST_F(BackgroundTest, TickRunsOnlyWhileEnabled) {
    uint64_t before = supervisor_last_finished_tick();
    supervisor_enable_tick();
    supervisor_enable_tick();
    supervisor_disable_tick();  // still one user
    // The enables are counted: 1, 2, then back to 1, so ticks go on during the sleep.
    k_sleep(K_MSEC(20));
    background_callback_run_all();
    uint64_t during = supervisor_last_finished_tick();
    EXPECT_GT(during, before);
    supervisor_disable_tick();
    supervisor_disable_tick();  // below zero is ignored
    // Lets tick work that is already queued finish before the reading, or it would look like a
    // tick after the disable.
    background_callback_run_all();
    uint64_t after = supervisor_last_finished_tick();
    k_sleep(K_MSEC(20));
    background_callback_run_all();
    EXPECT_EQ(supervisor_last_finished_tick(), after);
}

TEST_F(BackgroundTest, TimeBaseAndDelay) {
    auto subticks = [] {
        uint8_t sub;
        uint64_t t = port_get_raw_ticks(&sub);
        EXPECT_LT(sub, 32);
        // Joins both parts into units of 1/32768 s, as a tick is 1/1024 s and has 32 subticks: t =
        // 2 and sub = 5 give 69.
        return t * 32 + sub;
    };
    uint64_t s0 = subticks();
    uint64_t ms0 = supervisor_ticks_ms64();
    vt_hal_delay_ms(30);
    uint64_t elapsed = subticks() - s0;
    // 30 * 32768 / 1000 is 983 in integer arithmetic, so the accepted range is 983 to 1015
    // subticks.
    EXPECT_GE(elapsed, 30u * 32768 / 1000);
    EXPECT_LE(elapsed, 30u * 32768 / 1000 + 32) << "the delay ends within the tick past its end";
    EXPECT_GE(supervisor_ticks_ms64() - ms0, 29u);
}

TEST_F(BackgroundTest, DelayEndsEarlyOnPendingException) {
    vt_sched_keyboard_interrupt();
    uint64_t ms0 = supervisor_ticks_ms64();
    vt_hal_delay_ms(2000);
    EXPECT_EQ(supervisor_ticks_ms64() - ms0, 0u);
    // Clears the interrupt by hand, since nothing here raises it and it would stay pending for
    // later tests.
    VT_STATE_THREAD(vt_pending_exception) = VT_OBJ_NULL;
}

TEST_F(BackgroundTest, WakeEndsIdleAtOnce) {
    port_interrupt_after_ticks(5 * 1024);  // five seconds
    port_interrupt_after_ticks(100 * 1024);  // a later deadline does not win
    static k_timer waker;
    k_timer_init(&waker, [](k_timer *) { port_wake_main_task(); }, nullptr);
    // The K_NO_WAIT period makes the timer fire once.
    k_timer_start(&waker, K_MSEC(20), K_NO_WAIT);
    int64_t t0 = k_uptime_ticks();
    port_idle_until_interrupt();
    // 200 kernel ticks in 20 ms means 10000 ticks per second.
    EXPECT_EQ(k_uptime_ticks() - t0, 200) << "woken by the timer after 20 ms";
    // The deadline armed alone ends the idle too.
    port_interrupt_after_ticks(20);
    t0 = k_uptime_ticks();
    port_idle_until_interrupt();
    // The deadline counts in 1/1024 s and the uptime in kernel ticks: 20 * 10000 / 1024 rounds
    // down to 195.
    EXPECT_EQ(k_uptime_ticks() - t0, 20 * CONFIG_SYS_CLOCK_TICKS_PER_SEC / 1024);
}

}  // namespace
