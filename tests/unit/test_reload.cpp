// Reload control, run reasons and safe-mode messages.
#include <unistd.h>
#include <zephyr/kernel.h>
#include <zephyr/sys/reboot.h>

#include <cstdio>

#include <string>

#include "py/runtime.h"
#include "supervisor/shared/reload.h"
#include "supervisor/shared/safe_mode.h"
#include "supervisor/shared/status_leds.h"
#include "supervisor/shared/tick.h"
#include "tests/unit/test_env.h"

// Declared outside the unnamed namespace: inside it the name would get internal linkage and would
// not refer to the host's function.
bool host_status_led_lit();

namespace {

class ReloadTest : public VtTest {
protected:
    // Enabling, suspension and the run reason are global state that outlives a test, so each test
    // starts by setting them all. The mask 0xf lifts four suspend bits in one call, whichever of
    // them an earlier test left set.
    void SetUp() override {
        VtTest::SetUp();
        vt_test_virtual_clock(true);
        autoreload_enable();
        autoreload_resume(0xf);
        supervisor_set_run_reason(RUN_REASON_STARTUP);
    }
    void TearDown() override {
        // Dropped first, so that no reload request is still pending while the rest of the
        // tear-down runs.
        VT_STATE_THREAD(vt_pending_exception) = VT_OBJ_NULL;
        autoreload_disable();
        autoreload_reset();
        vt_test_virtual_clock(false);
        VtTest::TearDown();
    }
    // Compares identity with the VM's own reload exception, so some other pending exception does
    // not count as a reload.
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
    // 400 ms is shorter than the settling time, so the second trigger belongs to the same burst.
    k_sleep(K_MSEC(400));
    autoreload_trigger();
    uint32_t last_change = supervisor_ticks_ms32();  // the clock stands still while the test runs
    EXPECT_FALSE(reload_pending());
    // Advances one tick at a time and so stops at the first tick that reaches the wanted age. The
    // unsigned subtraction stays right even if the 32-bit counter wraps in between.
    auto sleep_until = [&](uint32_t ms) {
        while (supervisor_ticks_ms32() - last_change < ms) {
            k_sleep(K_TICKS(1));
        }
    };
    // The comparison is strict: an age of 750 ms is still too young and 751 ms is enough. The age
    // counts from the second trigger, about 1151 ms after the first.
    sleep_until(750);
    EXPECT_FALSE(autoreload_ready()) << "750 ms after the last change";
    sleep_until(751);
    EXPECT_TRUE(autoreload_ready());
    // Suspending only hides the readiness. The trigger stays pending, so after the resume it is
    // ready at once, without a new wait.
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
    // A trigger that arrives while reloading is disabled is lost, not postponed: nothing is
    // pending after the later enable.
    autoreload_trigger();
    EXPECT_FALSE(autoreload_pending());
    autoreload_enable();
    // The bits are independent, and a trigger counts only once both are cleared.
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

class SafeMode : public VirtualClockTest {};

TEST_F(SafeMode, SavedWordAndStartUpWindow) {
    safe_mode_on_next_reset(SAFE_MODE_USER);
    // The reason sits in the second-lowest byte of the word: 0x11 here, 0x09 for the reason 9 of
    // the reset test below, and 0x00 once it has been consumed.
    EXPECT_EQ(port_get_saved_word(), 0xAD0011AFu);
    EXPECT_EQ(wait_for_safe_mode_reset(), SAFE_MODE_USER);
    EXPECT_EQ(get_safe_mode(), SAFE_MODE_USER);
    EXPECT_EQ(port_get_saved_word(), 0xAD0000AFu);  // the reason is used once
    // No reason: the window waits one second and restores the word.
    port_set_saved_word(0x12345678);
    uint64_t ms0 = supervisor_ticks_ms64();
    EXPECT_EQ(wait_for_safe_mode_reset(), SAFE_MODE_NONE);
    // The exact match relies on a clock that moves only while the code sleeps.
    EXPECT_EQ(supervisor_ticks_ms64() - ms0, 1000u);
    EXPECT_EQ(port_get_saved_word(), 0x12345678u);
    EXPECT_EQ(get_safe_mode(), SAFE_MODE_NONE);
    port_set_saved_word(0);
}

TEST(StatusLed, BrightnessScalesEveryChannel) {
    status_led_init();
    new_status_color(0x303000);
    EXPECT_TRUE(host_status_led_lit());
    // Brightness applies at once to the colour already shown, and also to colours set later, as
    // the next step checks.
    set_status_brightness(0);  // every colour dark
    EXPECT_FALSE(host_status_led_lit());
    new_status_color(0xffffff);
    EXPECT_FALSE(host_status_led_lit());
    set_status_brightness(2);  // 0x30 * 2 / 255 is 0, 0xff * 2 / 255 is 2
    new_status_color(0x303030);
    EXPECT_FALSE(host_status_led_lit());
    // One channel above zero after scaling is enough to light the LED.
    new_status_color(0x0000ff);
    EXPECT_TRUE(host_status_led_lit());
    set_status_brightness(255);
    new_status_color(0);
    EXPECT_FALSE(host_status_led_lit());
    status_led_deinit();
    // Shutting the LED down leaves the brightness setting alone.
    EXPECT_EQ(get_status_brightness(), 255);
}

// Captures the message by pointing descriptor 1 at a temporary file for the duration of the call.
// The message must have reached the descriptor by the time the old one is put back.
std::string safe_mode_message(safe_mode_t reason) {
    // Text still buffered from earlier output would otherwise end up in the temporary file.
    std::fflush(stdout);
    std::FILE *tmp = std::tmpfile();
    int saved = dup(1);
    dup2(fileno(tmp), 1);
    print_safe_mode_message(reason);
    dup2(saved, 1);
    close(saved);
    std::string out;
    // The duplicated descriptor shares its file offset with tmp, so after the writes the position
    // is at the end and has to go back before reading.
    std::rewind(tmp);
    int c;
    while ((c = std::fgetc(tmp)) != EOF) {
        out.push_back(static_cast<char>(c));
    }
    std::fclose(tmp);
    return out;
}

TEST(SafeModeDeathTest, ResetKeepsTheReasonForTheNextStart) {
    EXPECT_EXIT(
        {
            host_set_reboot_handler([](int type) {
                // The exit code carries the verdict out of the child process: 3 only if the reboot
                // is warm and the reason was already saved when it was requested, else 4.
                bool ok = type == SYS_REBOOT_WARM && port_get_saved_word() == 0xAD0009AFu;
                std::_Exit(ok ? 3 : 4);
            });
            reset_into_safe_mode(SAFE_MODE_NO_HEAP);
        },
        ::testing::ExitedWithCode(3), "reset into safe mode, reason 9");
}

TEST_F(SafeMode, Messages) {
    EXPECT_EQ(safe_mode_message(SAFE_MODE_NONE), "");
    EXPECT_EQ(safe_mode_message(SAFE_MODE_USER),
              "\r\nYou are in safe mode because:\r\nYou pressed the reset button during boot.\r\n"
              "Press reset to exit safe mode.\r\n");
    std::string crash = safe_mode_message(SAFE_MODE_NLR_JUMP_FAIL);
    // rfind with position 0 can match only at the start, which makes this a prefix test. The text
    // after the prefix is not pinned down, so the ending is looked up separately.
    EXPECT_EQ(crash.rfind("\r\nYou are in safe mode because:\r\nFerrowick core code crashed hard. Whoops!\r\n"
                          "NLR jump failed. Likely memory corruption.\r\nPlease file an issue with your program at ",
                          0),
              0u);
    EXPECT_NE(crash.find(".\r\nPress reset to exit safe mode.\r\n"), std::string::npos);
    EXPECT_NE(safe_mode_message(SAFE_MODE_MANUAL).find("Unknown reason."), std::string::npos);
}

}  // namespace
