// The outer heap of the running board (port_malloc over the allocator's pools).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zephyr/sys/printk.h>

#include <cstring>
#include <string>

#include "py/gc.h"

// Counter, largest free block, realloc.
TEST(PortHeap, UsedCounterAndLargestFree) {
    if (port_heap_get_largest_free_size() == 65536) {
        port_heap_init();
    }
    size_t used0 = port_heap_get_used_size();
    size_t largest0 = port_heap_get_largest_free_size();
    EXPECT_GT(largest0, VT_PORT_HEAP_DEFAULT_SIZE / 2);
    void *p = port_malloc(1000, false);
    ASSERT_NE(p, nullptr);
    EXPECT_GE(port_heap_get_used_size(), used0 + 1000);
    std::memset(p, 0x5a, 1000);
    void *q = port_realloc(p, 50000, false);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(static_cast<uint8_t *>(q)[999], 0x5a);
    EXPECT_LT(port_heap_get_largest_free_size(), largest0);
    // A region as large as the whole largest free block can be taken at once.
    void *big = port_malloc(port_heap_get_largest_free_size(), false);
    ASSERT_NE(big, nullptr);
    port_free(big);
    port_free(q);
    EXPECT_EQ(port_heap_get_used_size(), used0);
    EXPECT_EQ(port_heap_get_largest_free_size(), largest0);
    // Beyond the board's RAM the C library serves the request.
    void *huge = port_malloc(4 * VT_PORT_HEAP_DEFAULT_SIZE, false);
    ASSERT_NE(huge, nullptr);
    EXPECT_EQ(port_heap_get_used_size(), used0);
    port_free(huge);
}

namespace {
size_t count_in_os_log(const std::string &text) {
    static char buf[16 * 1024];
    std::string log(buf, host_os_log_text(buf, sizeof(buf)));
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
        ++n;
    }
    return n;
}

// Runs fn in a child process, so that re-initialising the outer heap leaves
// this process's alone; fn returns whether all its checks held.
template <typename F>
void in_child(F &&fn) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        _exit(fn() ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
}  // namespace

// The three regions of the board: the first holds the heap, the other two are
// empty; all of it goes to the operating system's log.
TEST(PortHeap, InitLogsEachRegion) {
    in_child([] {
        host_os_log_clear();
        port_heap_set_ram_size(2 * 0xF0000 + 4096);  // more than one pool's worth
        port_heap_init();
        bool ok = count_in_os_log("Init heap at ") == 1;
        ok = ok && count_in_os_log(" with size " + std::to_string(2 * 0xF0000 + 4096) + "\n") == 1;
        ok = ok && count_in_os_log("Skipping region because the linker filled it up.\n") == 2;
        void *a = port_malloc(0xE0000, false);
        void *b = port_malloc(0xE0000, false);  // from the second pool
        return ok && a && b && port_heap_get_used_size() >= 2 * 0xE0000;
    });
}

// A board whose only region the link filled up: no pool, the C library serves
// everything, and the heap reports 64 KiB to grow into.
TEST(PortHeap, RegionTooSmallFallsBackToCLibrary) {
    in_child([] {
        host_os_log_clear();
        port_heap_set_ram_size(512);
        port_heap_init();
        bool ok = count_in_os_log("Skipping region because the linker filled it up.\n") == 3;
        ok = ok && port_heap_get_largest_free_size() == 65536;
        void *p = port_malloc(100, false);
        ok = ok && p != nullptr && port_heap_get_used_size() == 0;
        p = port_realloc(p, 300, false);
        ok = ok && p != nullptr;
        port_free(p);
        return ok;
    });
}
