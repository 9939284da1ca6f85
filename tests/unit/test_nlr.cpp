// Handler chain: nested raises, jump callbacks, Python-stack restore.
#include <gtest/gtest.h>
#include <unistd.h>

#include <zephyr/sys/reboot.h>

#include "py/nlr.h"
#include "py/vtstate.h"

namespace {

int g_callback_log[8];
// Also the next free slot in g_callback_log. SetUp resets only this count, so entries at or above
// it may be left from an earlier test.
int g_callback_count;

struct counting_node_t {
    // Must stay the first member: the callback gets the node's address and casts it to the whole
    // struct.
    nlr_jump_callback_node_t node;
    int id;
};

void record_callback(void *ctx) {
    g_callback_log[g_callback_count++] = static_cast<counting_node_t *>(ctx)->id;
}

VT_NOINLINE void raise_from_depth(int depth, void *val);

// What a raise from that depth hands its handler.
VT_NOINLINE void *raise_and_catch(int depth, void *val) {
    // nlr_push returns 0 when the handler is set and nonzero when a raise lands here. The return
    // below is reached only by that second way, with the handler already off the chain, so there
    // is no nlr_pop.
    nlr_buf_t b;
    if (nlr_push(&b) == 0) {
        raise_from_depth(depth, val);
    }
    return b.ret_val;
}

// Recursion that always ends in a raise: never returns, on purpose.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winfinite-recursion"
VT_NOINLINE void raise_from_depth(int depth, void *val) {
    // Gives each level at least 64 bytes of stack, so the jump has real frames to cross.
    volatile char pad[64];
    pad[0] = static_cast<char>(depth);
    if (depth > 0) {
        raise_from_depth(depth - 1, val);
    }
    nlr_jump(val);
    (void)pad[0];
}
#pragma GCC diagnostic pop

VT_NOINLINE void raise_with_callbacks(void *val) {
    // Both records live in this frame, which the raise abandons. The jump must run and unlink them
    // before that stack is reused.
    counting_node_t a{{}, 1};
    counting_node_t b{{}, 2};
    nlr_push_jump_callback(&a.node, record_callback);
    nlr_push_jump_callback(&b.node, record_callback);
    raise_from_depth(3, val);
}

// The handler lives in a frame deeper than the caller's callback record.
VT_NOINLINE void catch_raise_with_callbacks() {
    int val = 0;
    nlr_buf_t buf;
    if (nlr_push(&buf) == 0) {
        raise_with_callbacks(&val);
    }
    EXPECT_EQ(buf.ret_val, &val);
}

class NlrTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_top = VT_STATE_THREAD(nlr_top);
        saved_cb = VT_STATE_THREAD(nlr_jump_callback_top);
        saved_pystack = VT_STATE_THREAD(pystack_cur);
        g_callback_count = 0;
    }
    void TearDown() override {
        // Handlers and callbacks must balance in each test, so these two are checked. The Python
        // stack top is put back instead, because one test points it into a local array.
        EXPECT_EQ(VT_STATE_THREAD(nlr_top), saved_top);
        EXPECT_EQ(VT_STATE_THREAD(nlr_jump_callback_top), saved_cb);
        VT_STATE_THREAD(pystack_cur) = saved_pystack;
    }
    nlr_buf_t *saved_top;
    nlr_jump_callback_node_t *saved_cb;
    byte *saved_pystack;
};

TEST_F(NlrTest, PushPopAndRaiseThroughNestedHandlers) {
    int marker_outer = 0x1234, marker_inner = 0x5678;
    // volatile forces a real read from the frame after each jump, where a plain local could be
    // folded to 42.
    volatile int locals_survive = 42;
    nlr_buf_t outer;
    if (nlr_push(&outer) == 0) {
        EXPECT_EQ(VT_STATE_THREAD(nlr_top), &outer);
        nlr_buf_t inner;
        if (nlr_push(&inner) == 0) {
            EXPECT_EQ(inner.prev, &outer);
            raise_from_depth(5, &marker_inner);
            FAIL() << "raise returned";
        } else {
            EXPECT_EQ(inner.ret_val, &marker_inner);
            // The jump itself took inner off the chain.
            EXPECT_EQ(VT_STATE_THREAD(nlr_top), &outer);
            EXPECT_EQ(locals_survive, 42);
        }
        // A handler can be pushed again after catching.
        if (nlr_push(&inner) == 0) {
            // Leaving the block normally does not unlink the handler. Without this pop the next
            // raise would land in inner again instead of outer.
            nlr_pop();
        }
        raise_from_depth(2, &marker_outer);
        FAIL() << "raise returned";
    } else {
        EXPECT_EQ(outer.ret_val, &marker_outer);
        EXPECT_EQ(locals_survive, 42);
    }
    // Many raises in a row keep the stack balanced.
    for (int i = 0; i < 1000; i++) {
        ASSERT_EQ(raise_and_catch(i % 7, &marker_outer), &marker_outer);
    }
}

TEST_F(NlrTest, JumpRunsCallbacksOfAbandonedRegionOnlyNewestFirst) {
    // Registered before the handler is pushed, so it lies outside the abandoned region and must
    // stay linked without running.
    counting_node_t outside{{}, 9};
    nlr_push_jump_callback(&outside.node, record_callback);
    catch_raise_with_callbacks();
    ASSERT_EQ(g_callback_count, 2);
    EXPECT_EQ(g_callback_log[0], 2);
    EXPECT_EQ(g_callback_log[1], 1);
    EXPECT_EQ(VT_STATE_THREAD(nlr_jump_callback_top), &outside.node);
    // false unlinks the record without running it, so the count stays at 2; true, below, also runs
    // it and logs the 9.
    nlr_pop_jump_callback(false);
    EXPECT_EQ(g_callback_count, 2);
    nlr_push_jump_callback(&outside.node, record_callback);
    nlr_pop_jump_callback(true);
    ASSERT_EQ(g_callback_count, 3);
    EXPECT_EQ(g_callback_log[2], 9);
}

TEST_F(NlrTest, JumpRestoresPythonStackTop) {
    byte area[64];
    VT_STATE_THREAD(pystack_cur) = area + 8;
    nlr_buf_t buf;
    if (nlr_push(&buf) == 0) {
        // Stands for 32 bytes taken after the handler was set. The jump must drop them and bring
        // the top back to area + 8.
        VT_STATE_THREAD(pystack_cur) = area + 40;
        nlr_jump(area);
    }
    EXPECT_EQ(VT_STATE_THREAD(pystack_cur), area + 8);
}

// The statement runs in a child process, so clearing nlr_top there leaves this process's chain as
// TearDown expects it. The exit code 77 tells the reboot path from a crash.
TEST_F(NlrTest, JumpWithoutHandlerEntersSafeMode) {
    // Entering safe mode reboots the board; the test's reboot handler ends the child with 77.
    EXPECT_EXIT(
        {
            host_set_reboot_handler([](int) { _exit(77); });
            VT_STATE_THREAD(nlr_top) = nullptr;
            nlr_jump(nullptr);
        },
        ::testing::ExitedWithCode(77), "");
}

}  // namespace
