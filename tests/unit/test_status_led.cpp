// The status LED: colours, brightness and the pin.
#include "supervisor/shared/status_leds.h"
#include "tests/unit/test_env.h"

namespace {

TEST(StatusLed, BrightnessScalesEveryChannel) {
    status_led_init();
    new_status_color(0x303000);
    EXPECT_TRUE(host_status_led_lit());
    set_status_brightness(0);  // every colour dark
    EXPECT_FALSE(host_status_led_lit());
    new_status_color(0xffffff);
    EXPECT_FALSE(host_status_led_lit());
    set_status_brightness(2);  // 0x30 * 2 / 255 is 0, 0xff * 2 / 255 is 2
    new_status_color(0x303030);
    EXPECT_FALSE(host_status_led_lit());
    new_status_color(0x0000ff);
    EXPECT_TRUE(host_status_led_lit());
    set_status_brightness(255);
    new_status_color(0);
    EXPECT_FALSE(host_status_led_lit());
    status_led_deinit();
    EXPECT_EQ(get_status_brightness(), 255);
}

}  // namespace
