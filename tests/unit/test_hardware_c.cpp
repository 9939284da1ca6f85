// The C-level hardware operations other modules call: the operating-system error
// routine, the pin-to-DigitalInOut protocol, the UART engine's timeouts and set-up.
#include <gtest/gtest.h>

#include <zephyr/devicetree.h>
#include <zephyr/drivers/uart.h>
#include <zephyr/sys/printk.h>

#include <string>

#include "ports/zephyr-fw/common-hal/microcontroller/Pin.h"
#include "ports/zephyr-fw/common-hal/zephyr_error.h"
#include "py/gc.h"
#include "py/runtime.h"
#include "shared-bindings/busio/I2C.h"
#include "shared-bindings/busio/SPI.h"
#include "shared-bindings/busio/UART.h"
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "shared-bindings/microcontroller/__init__.h"
#include "supervisor/shared/safe_mode.h"
#include "tests/unit/test_env.h"

namespace {

// Calls the C-level hardware operations directly and checks their return values, the exceptions
// they raise and the text they log. Logged text is read through os_log, which trims a 4096-byte
// buffer to the length reported, and the tests clear the log before the step they check. The tests
// that raise or allocate VM objects use the VtTest fixture, while the bus and reset tests run
// without it. Bus contention comes from a second thread, which start_holder launches and two
// semaphores keep in step with the test.
std::string os_log() {
    std::string s(4096, '\0');
    s.resize(host_os_log_text(s.data(), s.size()));
    return s;
}

using HardwareC = VtTest;

// The log line and the exception text are worded independently: -5 logs EIO but raises
// "Input/output error", and -9 logs only its number while the exception names EBADF. A code with
// no known text, such as 134, is raised as the bare number.
TEST_F(HardwareC, ZephyrErrorsBecomeOSErrorAfterALogLine) {
    struct case_t {
        int err;
        const char *line;
        const char *text;
    } cases[] = {
        {-112, "EADDRINUSE\n", "OSError: [Errno 112] EADDRINUSE"},
        {-134, "ENOTSUP\n", "OSError: 134"},
        {-5, "EIO\n", "OSError: [Errno 5] Input/output error"},
        {-9, "Zephyr error -9\n", "OSError: [Errno 9] EBADF"},
    };
    for (const case_t &c : cases) {
        // Without this the exact comparison below would also see the line logged for the previous
        // row.
        host_os_log_clear();
        vt_obj_t exc = vt_test_catch([&] { raise_zephyr_error(c.err); });
        ASSERT_NE(exc, VT_OBJ_NULL);
        EXPECT_EQ(vt_test_exception_text(exc), c.text);
        EXPECT_EQ(os_log(), c.line);
    }
    host_os_log_clear();
    // Zero means success, so the routine must return without raising and without logging.
    EXPECT_EQ(vt_test_catch([] { raise_zephyr_error(0); }), VT_OBJ_NULL);
    EXPECT_EQ(os_log(), "");
}

// The third argument decides whether None is let through, and the fourth whether the new object
// lives outside the collected heap.
TEST_F(HardwareC, DigitalInOutFromPin) {
    // Starts as true so that the EXPECT_FALSE below proves the call wrote it.
    bool owns = true;
    EXPECT_EQ(digitalinout_protocol_from_pin(vt_const_none, VT_QSTR_reset, true, false, &owns), vt_const_none);
    EXPECT_FALSE(owns);
    EXPECT_RAISES([&] { digitalinout_protocol_from_pin(vt_const_none, VT_QSTR_reset, false, false, &owns); },
                  vt_type_TypeError, "TypeError: 'NoneType' object does not support 'DigitalInOut'");
    vt_obj_t pin = VT_OBJ_FROM_PTR(&pin_P1_04);
    vt_obj_t on_heap = digitalinout_protocol_from_pin(pin, VT_QSTR_reset, false, false, &owns);
    // True tells the caller that the object was created for it, unlike None, which was merely
    // handed back.
    EXPECT_TRUE(owns);
    EXPECT_TRUE(gc_ptr_on_heap(VT_OBJ_TO_PTR<void>(on_heap)));
    EXPECT_RAISES([&] { digitalinout_protocol_from_pin(on_heap, VT_QSTR_reset, true, false, &owns); },
                  vt_type_TypeError, "TypeError: 'DigitalInOut' object does not support 'DigitalInOut'");
    vt_obj_t outer = digitalinout_protocol_from_pin(pin, VT_QSTR_reset, false, true, &owns);
    EXPECT_FALSE(gc_ptr_on_heap(VT_OBJ_TO_PTR<void>(outer)));
    // The pin starts high and is then set low, so the false read below can come only from
    // set_value.
    EXPECT_EQ(digitalinout_switch_to_output(outer, true, DRIVE_MODE_PUSH_PULL), DIGITALINOUT_OK);
    EXPECT_EQ(digitalinout_set_value(outer, false), DIGITALINOUT_OK);
    EXPECT_FALSE(common_hal_digitalio_digitalinout_get_value(VT_OBJ_TO_PTR<digitalio_digitalinout_obj_t>(outer)));
    // Deinit gives up the pin but not the memory, so the object can still be asked whether it is
    // deinited. The collector doesn't manage it, which is why port_free has to come last.
    EXPECT_EQ(digitalinout_deinit(outer), DIGITALINOUT_OK);
    EXPECT_TRUE(common_hal_digitalio_digitalinout_deinited(VT_OBJ_TO_PTR<digitalio_digitalinout_obj_t>(outer)));
    port_free(VT_OBJ_TO_PTR<void>(outer));
}

// A UART driver without the interrupt-driven calls.
const uart_driver_api polled_only_api = {};
device_state ready = {true, 0};
// The API table is empty, so the driver offers no way to register an interrupt callback and
// construction takes its failing path.
const device polled_only = {"polled", nullptr, &polled_only_api, &ready, nullptr};

// A failed callback registration is logged but doesn't stop construction: the object keeps its
// default timeouts of -1 and doesn't count as deinited.
TEST_F(HardwareC, UartTimeoutsAndSetUp) {
    static busio_uart_obj_t uart;
    static uint8_t buffer[8];
    host_os_log_clear();
    common_hal_busio_uart_construct_from_device(&uart, &polled_only, sizeof(buffer), buffer);
    EXPECT_EQ(os_log(), "Failed to set UART IRQ callback: -88\n");
    EXPECT_EQ(common_hal_busio_uart_get_timeout(&uart), -1.0f);
    EXPECT_EQ(common_hal_busio_uart_get_write_timeout(&uart), -1.0f);
    // Timeouts are kept in ticks of 0.1 ms and rounded up: 0.00015 s is 1.5 ticks, stored as 2 and
    // read back as 0.0002. A negative value is stored as -1, Zephyr's forever, so -3 reads back as
    // -1.
    struct case_t {
        vt_float_t set;
        k_ticks_t ticks;
        vt_float_t read;
    } cases[] = {{0.00015f, 2, 0.0002f}, {0.0f, 0, 0.0f}, {1.0f, 10000, 1.0f}, {-3.0f, -1, -1.0f}};
    for (const case_t &c : cases) {
        common_hal_busio_uart_set_timeout(&uart, c.set);
        EXPECT_EQ(uart.timeout.ticks, c.ticks) << c.set;
        EXPECT_EQ(common_hal_busio_uart_get_timeout(&uart), c.read) << c.set;
    }
    // The last row left the timeout at forever, and with no data coming in the read below would
    // never return.
    common_hal_busio_uart_set_timeout(&uart, 0.0f);
    uint8_t b;
    EXPECT_EQ(common_hal_busio_uart_read(&uart, &b, 1), 0u);
    EXPECT_EQ(common_hal_busio_uart_rx_characters_available(&uart), 0u);
    EXPECT_FALSE(common_hal_busio_uart_deinited(&uart));
}

// Another thread holding a bus mutex until told to let go.
struct holder_t {
    k_thread thread;
    K_THREAD_STACK_DEFINE(stack, 1024);
    k_mutex *mutex;
    // The thread gives held once it owns the mutex, and the test gives release to make it let go.
    k_sem held, release;
};

void hold(void *p1, void *, void *) {
    auto *h = static_cast<holder_t *>(p1);
    k_mutex_lock(h->mutex, K_FOREVER);
    k_sem_give(&h->held);
    k_sem_take(&h->release, K_FOREVER);
    // A Zephyr mutex can be unlocked only by the thread that owns it, so the test has to signal
    // this thread instead of unlocking for it.
    k_mutex_unlock(h->mutex);
}

void start_holder(holder_t *h, k_mutex *mutex) {
    h->mutex = mutex;
    k_sem_init(&h->held, 0, 1);
    k_sem_init(&h->release, 0, 1);
    // The thread may run at once, so the mutex pointer and both semaphores must be set before this
    // call. The wait that follows makes sure the mutex is already held when the helper returns.
    k_thread_create(&h->thread, h->stack, K_THREAD_STACK_SIZEOF(h->stack), hold, h, nullptr, nullptr, 5, 0, K_NO_WAIT);
    ASSERT_EQ(k_sem_take(&h->held, K_SECONDS(5)), 0);
}

TEST(BusLocks, OnlyAnotherThreadMakesTryLockFail) {
    static busio_i2c_obj_t i2c;
    static busio_spi_obj_t spi;
    common_hal_busio_i2c_construct_from_device(&i2c, DEVICE_DT_GET(DT_NODELABEL(flexcomm2)));
    common_hal_busio_spi_construct_from_device(&spi, DEVICE_DT_GET(DT_NODELABEL(flexcomm1)));
    EXPECT_TRUE(common_hal_busio_i2c_try_lock(&i2c));
    EXPECT_TRUE(common_hal_busio_i2c_try_lock(&i2c));  // recursive for its owner
    common_hal_busio_i2c_unlock(&i2c);
    common_hal_busio_i2c_unlock(&i2c);
    common_hal_busio_i2c_unlock(&i2c);  // one unlock too many changes nothing
    EXPECT_FALSE(common_hal_busio_i2c_has_lock(&i2c));

    static holder_t h;
    start_holder(&h, &i2c.mutex);
    EXPECT_FALSE(common_hal_busio_i2c_try_lock(&i2c));
    // The question is whether the calling thread holds the lock, so the answer is false even while
    // the other thread has it.
    EXPECT_FALSE(common_hal_busio_i2c_has_lock(&i2c));
    k_sem_give(&h.release);
    // Giving the semaphore only lets the holder continue. Joining it guarantees that the unlock
    // has happened before the next try.
    ASSERT_EQ(k_thread_join(&h.thread, K_SECONDS(5)), 0);
    EXPECT_TRUE(common_hal_busio_i2c_try_lock(&i2c));
    common_hal_busio_i2c_unlock(&i2c);

    static holder_t hs;
    start_holder(&hs, &spi.mutex);
    EXPECT_FALSE(common_hal_busio_spi_wait_for_lock(&spi, 20));  // gives up after the timeout
    k_sem_give(&hs.release);
    ASSERT_EQ(k_thread_join(&hs.thread, K_SECONDS(5)), 0);
    EXPECT_TRUE(common_hal_busio_spi_wait_for_lock(&spi, 20));
    common_hal_busio_spi_unlock(&spi);
}

TEST(Microcontroller, OnlySafeModeIsKeptForTheNextReset) {
    // The saved word outlives this test, so it is put back at the end.
    uint32_t before = port_get_saved_word();
    port_set_saved_word(0);
    for (mcu_runmode_t mode : {RUNMODE_UF2, RUNMODE_NORMAL, RUNMODE_BOOTLOADER}) {
        common_hal_mcu_on_next_reset(mode);
        EXPECT_EQ(port_get_saved_word(), 0u) << mode;
    }
    common_hal_mcu_on_next_reset(RUNMODE_SAFE_MODE);
    // The safe mode reason sits in bits 8 to 15 of the saved word.
    EXPECT_EQ((port_get_saved_word() >> 8) & 0xff, SAFE_MODE_PROGRAMMATIC);
    port_set_saved_word(before);
}

}  // namespace
