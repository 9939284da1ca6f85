// Reload control and run reasons.
#include <zephyr/kernel.h>

#include "py/runtime.h"
#include "supervisor/shared/reload.h"
#include "supervisor/shared/tick.h"
#include "tests/unit/test_env.h"

namespace {

class ReloadTest : public VtTest {
protected:
    void SetUp() override {
        VtTest::SetUp();
        vt_test_virtual_clock(true);
        autoreload_enable();
        autoreload_resume(0xf);
        supervisor_set_run_reason(RUN_REASON_STARTUP);
    }
    void TearDown() override {
        VT_STATE_THREAD(vt_pending_exception) = VT_OBJ_NULL;
        autoreload_disable();
        autoreload_reset();
        vt_test_virtual_clock(false);
        VtTest::TearDown();
    }
    static bool reload_pending() {
        return VT_STATE_THREAD(vt_pending_exception) == VT_OBJ_FROM_PTR(&VT_STATE_VM(vt_reload_exception));
    }
};

TEST_F(ReloadTest, TriggerStartsReloadOncePerBurstAndSettles) {
    autoreload_trigger();
    EXPECT_TRUE(reload_pending());
    EXPECT_EQ(supervisor_get_run_reason(), RUN_REASON_AUTO_RELOAD);
    EXPECT_TRUE(autoreload_pending());
    EXPECT_FALSE(autoreload_ready());
    // A later change of the burst moves the time forward without a second reload request.
    VT_STATE_THREAD(vt_pending_exception) = VT_OBJ_NULL;
    k_sleep(K_MSEC(400));
    autoreload_trigger();
    uint32_t last_change = supervisor_ticks_ms32();  // the clock stands still while the test runs
    EXPECT_FALSE(reload_pending());
    auto sleep_until = [&](uint32_t ms) {
        while (supervisor_ticks_ms32() - last_change < ms) {
            k_sleep(K_TICKS(1));
        }
    };
    sleep_until(750);
    EXPECT_FALSE(autoreload_ready()) << "750 ms after the last change";
    sleep_until(751);
    EXPECT_TRUE(autoreload_ready());
    autoreload_suspend(AUTORELOAD_SUSPEND_USB);
    EXPECT_FALSE(autoreload_ready());
    autoreload_resume(AUTORELOAD_SUSPEND_USB);
    EXPECT_TRUE(autoreload_ready());
    autoreload_reset();
    EXPECT_FALSE(autoreload_pending());
}

TEST_F(ReloadTest, IgnoredWhenDisabledOrSuspended) {
    autoreload_disable();
    EXPECT_FALSE(autoreload_is_enabled());
    autoreload_trigger();
    EXPECT_FALSE(autoreload_pending());
    autoreload_enable();
    autoreload_suspend(AUTORELOAD_SUSPEND_REPL | AUTORELOAD_SUSPEND_WEB);
    autoreload_trigger();
    autoreload_resume(AUTORELOAD_SUSPEND_REPL);
    autoreload_trigger();  // the web bit still holds it
    EXPECT_FALSE(autoreload_pending());
    EXPECT_FALSE(reload_pending());
    autoreload_resume(AUTORELOAD_SUSPEND_WEB);
    autoreload_trigger();
    EXPECT_TRUE(autoreload_pending());
}

TEST_F(ReloadTest, InitiateSetsReasonAndPendingException) {
    reload_initiate(RUN_REASON_SUPERVISOR_RELOAD);
    EXPECT_TRUE(reload_pending());
    EXPECT_EQ(supervisor_get_run_reason(), RUN_REASON_SUPERVISOR_RELOAD);
}

}  // namespace
