// The bench socket driven as a test or a user drives it: lines read, driven and
// waited for through the stand-in GPIO driver, devices set and read, flash erase
// counts, the reset hook, bad requests, and the socket's life cycle.
#include <gtest/gtest.h>

#include <zephyr/devicetree.h>
#include <zephyr/drivers/gpio.h>
#include <zephyr/storage/flash_map.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "ports/zephyr-fw/host/bench/bench_server.h"
#include "ports/zephyr-fw/host/devices/sim_device.h"
#include "ports/zephyr-fw/host/drivers/host_gpio.h"

namespace {

// Runs the bench server inside the test process and checks it from both sides of its socket. The
// Bench fixture makes a fresh directory, starts the server on a socket there and connects a
// client. A test then changes pins, devices or flash through their C calls and compares the
// one-line JSON reply, or sends a request and reads the effect back through those calls. GPIO
// lines, the loaded board and the reset counter outlive a single test, so SetUp and TearDown put
// them back, stopping the server before the state is cleared.
const device *gpio0() { return DEVICE_DT_GET(DT_NODELABEL(hsgpio0)); }

// One connection: a request line out, its answer line back.
struct bench_client_t {
    // -1 means no socket yet, which the destructor checks. connect_to overwrites it without
    // closing, so use one client object per connection.
    int fd = -1;
    // Bytes received beyond the last returned line; they are the start of the next answer.
    std::string pending;

    // The address is zeroed first and snprintf cuts an overlong path, so sun_path stays
    // terminated. The fixture's path has 31 characters and fits.
    bool connect_to(const std::string &path) {
        fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a = {};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof(a.sun_path), "%s", path.c_str());
        return connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)) == 0;
    }
    // Blocks until a whole line is in, because a stream socket may split or join answers. The
    // newline is dropped from the result. End of stream and a receive error both give "<closed>",
    // which no JSON answer can equal.
    std::string read_line() {
        while (pending.find('\n') == std::string::npos) {
            char buf[512];
            ssize_t n = recv(fd, buf, sizeof(buf), 0);
            if (n <= 0) {
                return "<closed>";
            }
            pending.append(buf, static_cast<size_t>(n));
        }
        size_t nl = pending.find('\n');
        std::string line = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        return line;
    }
    std::string ask(const std::string &request) {
        std::string out = request + "\n";
        // MSG_NOSIGNAL keeps a closed peer from killing the test process with SIGPIPE; the read
        // that follows then reports "<closed>".
        send(fd, out.data(), out.size(), MSG_NOSIGNAL);
        return read_line();
    }
    ~bench_client_t() {
        if (fd >= 0) {
            close(fd);
        }
    }
};

// Counts calls of the reset hook. It is file-level because the hook gets its address as context;
// SetUp zeroes it for each test.
int resets;

// googletest runs TearDown even when an ASSERT in SetUp fails, so stopping and cleaning up also
// happen after a half-finished start. The client member is destroyed after TearDown, which means
// the server is stopped while this connection is still open.
class Bench : public ::testing::Test {
protected:
    char dir[64];
    std::string sock;
    bench_client_t client;

    void SetUp() override {
        // mkdtemp replaces the six X's in place, so the template has to be copied into a writable
        // buffer for every test.
        std::strcpy(dir, "/tmp/vt_bench_XXXXXX");
        ASSERT_NE(mkdtemp(dir), nullptr);
        sock = std::string(dir) + "/bench.sock";
        resets = 0;
        // A lambda without captures converts to a plain function pointer; the counter therefore
        // travels through the context argument.
        bench_hooks_t hooks = {[](void *context) { ++*static_cast<int *>(context); }, &resets};
        char error[256];
        ASSERT_TRUE(bench_server_start(sock.c_str(), &hooks, error, sizeof(error))) << error;
        ASSERT_TRUE(client.connect_to(sock));
    }
    void TearDown() override {
        bench_server_stop();
        struct stat st;
        EXPECT_NE(lstat(sock.c_str(), &st), 0) << "the socket is removed at stop";
        sim_board_reset();
        host_gpio_reset();
        std::string cmd = std::string("rm -rf ") + dir;
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
};

}  // namespace

TEST_F(Bench, LinesAreReadDrivenAndPressed) {
    // The status LED as the firmware sets it: an active-low output, lit.
    ASSERT_EQ(gpio_pin_configure(gpio0(), 12, GPIO_OUTPUT | GPIO_ACTIVE_LOW), 0);
    ASSERT_EQ(gpio_pin_set(gpio0(), 12, 1), 0);
    std::string led = client.ask(R"({"op":"gpio","line":"P0_12"})");
    // The comparison stops before the count of changes, so it doesn't depend on how often the line
    // has moved before.
    EXPECT_EQ(led.substr(0, led.find(",\"changes\"")),
              R"({"ok":true,"line":"P0_12","level":0,"direction":"output","pull":"none","open_drain":false,)"
              R"("active_low":true,"driven":null)");
    EXPECT_EQ(client.ask(R"({"op":"get","device":"LED"})"),
              R"({"ok":true,"name":"LED","kind":"led","bus":"gpio","line":"P0_12","lit":true})");
    // These two compare the whole answer, count of changes included, so asking about a line must
    // not count as a change.
    EXPECT_EQ(client.ask(R"({"op":"gpio","line":12})"), led);  // by number and by device name too
    EXPECT_EQ(client.ask(R"({"op":"gpio","line":"LED"})"), led);

    // USER_SW2: an input with a pull-up that the button pulls low while pressed.
    ASSERT_EQ(gpio_pin_configure(gpio0(), 11, GPIO_INPUT | GPIO_PULL_UP), 0);
    // Nothing drives the line yet, so the pull-up alone makes it read 1.
    EXPECT_EQ(gpio_pin_get(gpio0(), 11), 1);
    EXPECT_EQ(client.ask(R"({"op":"set","device":"USER_SW2","pressed":true})"), R"({"ok":true})");
    EXPECT_EQ(gpio_pin_get(gpio0(), 11), 0);
    std::string sw = client.ask(R"({"op":"gpio","line":"P0_11"})");
    // Two separate searches, since other fields stand between the pull and the driven value in the
    // answer.
    EXPECT_NE(sw.find(R"("level":0,"direction":"input","pull":"up")"), std::string::npos) << sw;
    EXPECT_NE(sw.find(R"("driven":0)"), std::string::npos) << sw;

    // Driving a line from outside, then releasing it to its pull.
    ASSERT_EQ(gpio_pin_configure(gpio0(), 5, GPIO_INPUT | GPIO_PULL_DOWN), 0);
    EXPECT_NE(client.ask(R"({"op":"drive","line":"P0_05","level":1})").find(R"("level":1)"), std::string::npos);
    EXPECT_EQ(gpio_pin_get(gpio0(), 5), 1);
    std::string released = client.ask(R"({"op":"drive","line":"P0_05","level":null})");
    EXPECT_NE(released.find(R"("level":0,"direction":"input","pull":"down")"), std::string::npos) << released;
    EXPECT_NE(released.find(R"("driven":null)"), std::string::npos) << released;
    EXPECT_EQ(gpio_pin_get(gpio0(), 5), 0);
}

TEST_F(Bench, WaitsFollowALineLevelByLevel) {
    ASSERT_EQ(gpio_pin_configure(gpio0(), 12, GPIO_OUTPUT | GPIO_ACTIVE_LOW), 0);
    // The line must be high before the thread starts; otherwise the first wait, for level 0, would
    // be answered at once and not by a toggle.
    ASSERT_EQ(gpio_pin_set(gpio0(), 12, 0), 0);  // off: the line is high
    // A program blinking the LED: four toggles 30 ms apart.
    std::thread blink([] {
        // From high, four toggles give 0, 1, 0, 1, the order the loop below waits for. The line
        // ends high, which the later checks rely on.
        for (int i = 0; i < 4; i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            gpio_pin_toggle(gpio0(), 12);
        }
    });
    for (int level : {0, 1, 0, 1}) {
        // The 2000 ms limit is far above the 30 ms step, so a missed change fails the check
        // instead of hanging the test.
        std::string a = client.ask(R"({"op":"wait","line":"P0_12","level":)" + std::to_string(level) +
                                   R"(,"timeout_ms":2000})");
        EXPECT_NE(a.find(R"({"ok":true,"timed_out":false,"level":)" + std::to_string(level)), std::string::npos) << a;
    }
    // Joined before the next checks so that no toggle can disturb them. The loop uses EXPECT, not
    // ASSERT, because returning early would destroy a running std::thread and terminate the
    // process.
    blink.join();
    // Already at the level: at once. No change within the timeout: timed out, level unchanged.
    EXPECT_NE(client.ask(R"({"op":"wait","line":"P0_12","level":1,"timeout_ms":5000})")
                  .find(R"("timed_out":false,"level":1,"changes":0)"),
              std::string::npos);
    auto t0 = std::chrono::steady_clock::now();
    std::string a = client.ask(R"({"op":"wait","line":"P0_12","timeout_ms":40})");
    // Only the lower bound is checked, as a busy machine may answer later than 40 ms. Without
    // "level" in the request, a change to either level would end the wait.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(40));
    EXPECT_NE(a.find(R"("timed_out":true,"level":1,"changes":0,"now":1)"), std::string::npos) << a;
    // A pulse shorter than anyone could poll is still seen: two changes, first to 0.
    std::thread pulse([] {
        // The pause gives the wait request time to arrive before the pulse starts.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        gpio_pin_set(gpio0(), 12, 1);
        gpio_pin_set(gpio0(), 12, 0);
    });
    a = client.ask(R"({"op":"wait","line":"P0_12","timeout_ms":2000})");
    pulse.join();
    // "level" is the level the line changed to, 0, although the line may be high again by the time
    // the answer is read. The count itself is left open.
    EXPECT_NE(a.find(R"("timed_out":false,"level":0,"changes":)"), std::string::npos) << a;
}

TEST_F(Bench, SensorsFlashAndReset) {
    std::string board = std::string(dir) + "/board.toml";
    FILE *f = std::fopen(board.c_str(), "w");
    // The sht3x entry gives no address; the device list below shows it at 0x44. Names carry the
    // address in hex, the address field in decimal: 0x44 is 68 and 0x20 is 32.
    std::fputs("[[i2c]]\ntype = \"sht3x\"\n\n[[i2c]]\ntype = \"registers\"\naddress = 0x20\n", f);
    std::fclose(f);
    char error[256];
    ASSERT_TRUE(sim_board_load(board.c_str(), error, sizeof(error))) << error;
    EXPECT_EQ(client.ask(R"({"op":"devices"})"),
              R"({"ok":true,"devices":[{"name":"sht3x@0x44","kind":"sht3x","bus":"i2c","address":68},)"
              R"({"name":"registers@0x20","kind":"registers","bus":"i2c","address":32},)"
              R"({"name":"LED","kind":"led","bus":"gpio","line":"P0_12"},)"
              R"({"name":"USER_SW2","kind":"button","bus":"gpio","line":"P0_11"}]})");
    EXPECT_EQ(client.ask(R"({"op":"set","device":"sht3x@0x44","temperature":30.5})"), R"({"ok":true})");
    double t = 0, h = 0;
    // Reads the sensor model directly, so a set that only changed the server's own answer would
    // fail. 30.5 is exact in binary, which makes the equality check sound.
    ASSERT_TRUE(sim_sht3x_get(sim_board_find("sht3x@0x44"), &t, &h));
    EXPECT_EQ(t, 30.5);
    EXPECT_EQ(h, 40.0);  // the other value is kept
    EXPECT_EQ(client.ask(R"({"op":"get","device":"sht3x@0x44"})"),
              R"({"ok":true,"name":"sht3x@0x44","kind":"sht3x","bus":"i2c","address":68,)"
              R"("temperature":30.5,"humidity":40})");
    EXPECT_EQ(client.ask(R"({"op":"set","device":"registers@0x20","register":3,"value":171})"), R"({"ok":true})");
    // The closing brace in the pattern pins the whole number; a value such as 1710 would not
    // match.
    EXPECT_NE(client.ask(R"({"op":"get","device":"registers@0x20","register":3})").find(R"("value":171})"),
              std::string::npos);

    // Erase counts: in total and per erase page.
    ASSERT_EQ(host_flash_attach(nullptr, HOST_FLASH_DEFAULT_PARTITION_SIZE), 0);
    // Zeroed here so that the numbers below come from the two erases alone.
    host_flash_reset_counts();
    const flash_area *fa;
    ASSERT_EQ(flash_area_open(FIXED_PARTITION_ID(storage_partition), &fa), 0);
    // This call erases pages 2 and 3, the next one page 3 again. Page 2 ends at 1 and page 3 at 2,
    // while "erases" is 2 because it counts calls, not the three page erases.
    ASSERT_EQ(flash_area_erase(fa, 2 * HOST_FLASH_PAGE_SIZE, 2 * HOST_FLASH_PAGE_SIZE), 0);
    ASSERT_EQ(flash_area_erase(fa, 3 * HOST_FLASH_PAGE_SIZE, HOST_FLASH_PAGE_SIZE), 0);
    std::string flash = client.ask(R"({"op":"flash","page":3})");
    EXPECT_NE(flash.find(R"("erases":2,"pages":512,"most_page_erases":2,"busiest_page":3,"page_erases":2})"),
              std::string::npos)
        << flash;
    EXPECT_NE(client.ask(R"({"op":"flash","page":2})").find(R"("page_erases":1})"), std::string::npos);
    host_flash_detach();

    EXPECT_EQ(client.ask(R"({"op":"reset"})"), R"({"ok":true})");
    EXPECT_EQ(resets, 1);
}

TEST_F(Bench, BadRequestsGetAnErrorAndTheConnectionGoesOn) {
    // Columns count from 1 and may lie just past the text: the second request has 27 characters,
    // and its missing brace is reported at column 28.
    struct {
        const char *request;
        const char *error;
    } cases[] = {
        {R"(not json)", "bad request: expected '{' at column 1"},
        {R"({"op":"gpio","line":"P0_12")", "bad request: expected ',' or '}' at column 28"},
        {R"({"op":"gpio","line":{"port":0}})",
         "bad request: nested objects and arrays are not part of a request at column 21"},
        {R"({"op":"gpio","op":"gpio"})", "bad request: key 'op' given twice at column 18"},
        {R"({"op":"gpio","line":"P0_\q"})", "bad request: bad escape '\\q' at column 26"},
        {R"({"line":"P0_12"})", "'op' is missing (\"help\" lists the operations)"},
        {R"({"op":"blink"})", "unknown op 'blink' (\"help\" lists the operations)"},
        {R"({"op":"gpio","line":"P0_12","levle":1})", "'gpio' takes no 'levle'"},
        {R"({"op":"gpio","line":"P2_01"})", "no line 'P2_01' (pins are P0_00 to P1_31)"},
        {R"({"op":"gpio","line":64})", "'line' must be an integer from 0 to 63"},
        {R"({"op":"gpio","line":"caf\u00e9"})", "no line 'café' (pins are P0_00 to P1_31)"},
        {R"({"op":"drive","line":"P0_05"})", "'level' is missing (0, 1, or null to release the line)"},
        {R"({"op":"drive","line":"P0_05","level":2})", "'level' must be an integer from 0 to 1"},
        {R"({"op":"wait","line":"P0_05","timeout_ms":-1})", "'timeout_ms' must be an integer from 0 to 600000"},
        {R"({"op":"set","device":"LED","temperature":20})", "'LED' (led) has no temperature or humidity"},
        {R"({"op":"set","device":"LED","pressed":true})", "'LED' (led) is not a button"},
        {R"({"op":"set","device":"USER_SW2"})", "nothing to set on 'USER_SW2'"},
        {R"({"op":"set","device":"nothing"})", "no device 'nothing'"},
    };
    for (const auto &c : cases) {
        std::string escaped;  // the message as a JSON string holds it
        for (const char *p = c.error; *p; p++) {
            escaped += (*p == '"' || *p == '\\') ? std::string("\\") + *p : std::string(1, *p);
        }
        // All cases share one connection, so each answer also shows that the error before it did
        // not close the socket.
        EXPECT_EQ(client.ask(c.request), R"({"ok":false,"error":")" + escaped + "\"}") << c.request;
    }
    // A line longer than any request: one error, then the connection still serves.
    EXPECT_EQ(client.ask(std::string(5000, 'x')), R"({"ok":false,"error":"bad request: longer than 4096 bytes"})");
    EXPECT_EQ(client.ask(R"({"op":"help"})"),
              R"({"ok":true,"ops":["gpio","drive","wait","reset","flash","set","get","devices","help"]})");
}

TEST_F(Bench, TheSocketIsOursAloneAndStopEndsWaits) {
    char error[256];
    // The refused second start must leave the running server alone; the connection made next
    // depends on it.
    EXPECT_FALSE(bench_server_start(sock.c_str(), nullptr, error, sizeof(error)));
    EXPECT_EQ(std::string(error), sock + ": the bench is already running");

    // A waiting client and a second one; stop answers neither late nor never.
    bench_client_t second;
    ASSERT_TRUE(second.connect_to(sock));
    EXPECT_EQ(second.ask(R"({"op":"reset"})"), R"({"ok":true})");
    std::string waited;
    // Nothing moves P0_12 here, so only the stop can end this wait before its 60 seconds. The
    // string is read after join, when the thread no longer writes it.
    std::thread waiter([this, &waited] { waited = client.ask(R"({"op":"wait","line":"P0_12","timeout_ms":60000})"); });
    // Gives the request time to reach the server, so that the stop meets a wait in progress.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto t0 = std::chrono::steady_clock::now();
    bench_server_stop();
    waiter.join();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    // Either ending is accepted: the connection closed, or the wait answered as timed out.
    EXPECT_TRUE(waited == "<closed>" || waited.find(R"("timed_out":true)") != std::string::npos) << waited;
    struct stat st;
    EXPECT_NE(lstat(sock.c_str(), &st), 0);

    // A path that exists (a file, or a socket a killed board left) is refused and kept.
    FILE *f = std::fopen(sock.c_str(), "w");
    std::fclose(f);
    EXPECT_FALSE(bench_server_start(sock.c_str(), nullptr, error, sizeof(error)));
    EXPECT_EQ(std::string(error), sock + ": already exists (a board may be using it; remove it if none is)");
    // The refused start must not have deleted a file it did not create. The unlink below then
    // frees the path for the last start.
    EXPECT_EQ(lstat(sock.c_str(), &st), 0);
    unlink(sock.c_str());
    std::string long_path(200, 'a');
    EXPECT_FALSE(bench_server_start(long_path.c_str(), nullptr, error, sizeof(error)));
    EXPECT_EQ(std::string(error), long_path + ": a socket path must have 1 to 107 bytes");

    // Without a reset hook, pressing reset is an error.
    ASSERT_TRUE(bench_server_start(sock.c_str(), nullptr, error, sizeof(error))) << error;
    bench_client_t third;
    ASSERT_TRUE(third.connect_to(sock));
    EXPECT_EQ(third.ask(R"({"op":"reset"})"), R"({"ok":false,"error":"this board has no reset button to press"})");
}
