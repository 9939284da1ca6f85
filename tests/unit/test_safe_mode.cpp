// Safe mode: the saved word, the start-up window, the reset into safe mode and the messages.
#include <unistd.h>
#include <zephyr/sys/reboot.h>

#include <cstdio>
#include <string>

#include "supervisor/shared/safe_mode.h"
#include "supervisor/shared/tick.h"
#include "tests/unit/test_env.h"

namespace {

// The start-up window test expects exactly 1000 ms to pass, so it relies on the clock that
// VirtualClockTest sets up; the fixture adds nothing of its own.
class SafeMode : public VirtualClockTest {};

TEST_F(SafeMode, SavedWordAndStartUpWindow) {
    safe_mode_on_next_reset(SAFE_MODE_USER);
    // The reason sits between the outer bytes 0xAD and 0xAF: 0x11 for SAFE_MODE_USER here, 0x09
    // for SAFE_MODE_NO_HEAP in the reset test.
    EXPECT_EQ(port_get_saved_word(), 0xAD0011AFu);
    EXPECT_EQ(wait_for_safe_mode_reset(), SAFE_MODE_USER);
    EXPECT_EQ(get_safe_mode(), SAFE_MODE_USER);
    EXPECT_EQ(port_get_saved_word(), 0xAD0000AFu);  // the reason is used once
    // No reason: the window waits one second and restores the word.
    port_set_saved_word(0x12345678);
    uint64_t ms0 = supervisor_ticks_ms64();
    EXPECT_EQ(wait_for_safe_mode_reset(), SAFE_MODE_NONE);
    EXPECT_EQ(supervisor_ticks_ms64() - ms0, 1000u);
    EXPECT_EQ(port_get_saved_word(), 0x12345678u);
    EXPECT_EQ(get_safe_mode(), SAFE_MODE_NONE);
    port_set_saved_word(0);
}

std::string safe_mode_message(safe_mode_t reason) {
    // Text still buffered from earlier output has to reach the real stdout first, or it would land
    // in the temporary file.
    std::fflush(stdout);
    std::FILE *tmp = std::tmpfile();
    int saved = dup(1);
    dup2(fileno(tmp), 1);
    print_safe_mode_message(reason);
    dup2(saved, 1);
    close(saved);
    std::string out;
    // Descriptor 1 and tmp shared one file offset, which now stands after the message, so reading
    // must start over from the beginning.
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
                // The handler ends the child process at the moment of the reboot, so the exit code
                // carries the result: 3 for a warm reboot with the reason already saved, 4 for
                // anything else.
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
    // rfind from position 0 can match only at the start, so a result of 0 means that the message
    // begins with this text.
    EXPECT_EQ(crash.rfind("\r\nYou are in safe mode because:\r\nFerrowick core code crashed hard. Whoops!\r\n"
                          "NLR jump failed. Likely memory corruption.\r\nPlease file an issue with your program at ",
                          0),
              0u);
    EXPECT_NE(crash.find(".\r\nPress reset to exit safe mode.\r\n"), std::string::npos);
    EXPECT_NE(safe_mode_message(SAFE_MODE_MANUAL).find("Unknown reason."), std::string::npos);
}

}  // namespace
