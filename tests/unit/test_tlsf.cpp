// The outer heap's allocator, checked against a model, and the port heap over it.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include <zephyr/sys/printk.h>

#include <string>

#include "lib/tlsf/tlsf.h"
#include "py/gc.h"

namespace {

struct TlsfRegion {
    std::vector<uint64_t> mem;
    explicit TlsfRegion(size_t bytes) : mem(bytes / 8) {}
    void *data() { return mem.data(); }
    size_t size() const { return mem.size() * 8; }
};

struct WalkTotals {
    size_t free_bytes = 0, used_bytes = 0, largest_free = 0, blocks = 0;
};
void walk_totals(void *, size_t size, int used, void *user) {
    auto *t = static_cast<WalkTotals *>(user);
    ++t->blocks;
    (used ? t->used_bytes : t->free_bytes) += size;
    if (!used && size > t->largest_free) {
        t->largest_free = size;
    }
}

uint8_t pattern_of(const void *p) { return static_cast<uint8_t>(reinterpret_cast<uintptr_t>(p) >> 3); }

}  // namespace

// Random malloc/free/realloc, each live block filled with its own pattern: no
// overlap, no lost bytes, lists consistent, and the pool's blocks add up.
TEST(Tlsf, RandomSequenceMatchesModel) {
    TlsfRegion region(256 * 1024);
    tlsf_t t = tlsf_create_with_pool(region.data(), region.size());
    ASSERT_NE(t, nullptr);
    pool_t pool = tlsf_get_pool(t);
    WalkTotals initial;
    tlsf_walk_pool(pool, walk_totals, &initial);
    ASSERT_EQ(initial.blocks, 1u);

    std::mt19937 rng(12345);
    std::map<uint8_t *, size_t> live;  // pointer -> requested size
    auto fill = [](uint8_t *p, size_t n) { std::memset(p, pattern_of(p), n); };
    auto intact = [](uint8_t *p, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            if (p[i] != pattern_of(p)) {
                return false;
            }
        }
        return true;
    };
    for (int step = 0; step < 20000; ++step) {
        unsigned op = rng() % 10;
        if (op < 5 || live.empty()) {
            size_t n = (rng() % 4 == 0) ? 1 + rng() % 8000 : 1 + rng() % 200;
            auto *p = static_cast<uint8_t *>(tlsf_malloc(t, n));
            if (!p) {
                continue;
            }
            ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
            ASSERT_GE(tlsf_block_size(p), n);
            auto after = live.lower_bound(p);
            if (after != live.end()) {
                ASSERT_LE(p + n, after->first) << "overlaps the next block";
            }
            if (after != live.begin()) {
                auto before = std::prev(after);
                ASSERT_LE(before->first + before->second, p) << "overlaps the previous block";
            }
            fill(p, n);
            live[p] = n;
        } else {
            auto it = live.begin();
            std::advance(it, rng() % live.size());
            uint8_t *p = it->first;
            size_t n = it->second;
            ASSERT_TRUE(intact(p, n));
            live.erase(it);
            if (op < 8) {
                tlsf_free(t, p);
            } else {
                size_t m = 1 + rng() % 3000;
                auto *q = static_cast<uint8_t *>(tlsf_realloc(t, p, m));
                if (!q) {
                    live[p] = n;  // a failed realloc leaves the block as it was
                    continue;
                }
                size_t kept = n < m ? n : m;
                for (size_t i = 0; i < kept; ++i) {
                    ASSERT_EQ(q[i], pattern_of(p));
                }
                fill(q, m);
                live[q] = m;
            }
        }
        if (step % 500 == 0) {
            ASSERT_EQ(tlsf_check(t), 0);
            ASSERT_EQ(tlsf_check_pool(pool), 0);
        }
    }
    for (auto &[p, n] : live) {
        ASSERT_TRUE(intact(p, n));
        tlsf_free(t, p);
    }
    EXPECT_EQ(tlsf_check(t), 0);
    WalkTotals end;
    tlsf_walk_pool(pool, walk_totals, &end);
    EXPECT_EQ(end.blocks, 1u) << "free blocks were not merged back";
    EXPECT_EQ(end.free_bytes, initial.free_bytes);
}

TEST(Tlsf, PoolAddedAfterCreation) {
    TlsfRegion first(4096), second(64 * 1024);
    tlsf_t t = tlsf_create_with_pool(first.data(), first.size());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(tlsf_malloc(t, 8192), nullptr);
    pool_t extra = tlsf_add_pool(t, second.data(), second.size());
    ASSERT_NE(extra, nullptr);
    void *p = tlsf_malloc(t, 8192);
    ASSERT_NE(p, nullptr);
    EXPECT_GE(static_cast<uint8_t *>(p), reinterpret_cast<uint8_t *>(second.data()));
    EXPECT_LT(static_cast<uint8_t *>(p), reinterpret_cast<uint8_t *>(second.data()) + second.size());
    EXPECT_EQ(tlsf_check(t), 0);
    tlsf_free(t, p);
    tlsf_remove_pool(t, extra);
    EXPECT_EQ(tlsf_malloc(t, 8192), nullptr);
    EXPECT_EQ(tlsf_check(t), 0);
    EXPECT_EQ(tlsf_add_pool(t, second.data(), 16), nullptr) << "too small to hold a block";
}

// The largest request a free block can satisfy is granted from a pool whose only
// free block has that size, and it is not far below the block's size.
TEST(Tlsf, FitSizeOfLargestFreeBlock) {
    for (size_t pool_bytes : {64u, 136u, 1000u, 4096u, 5000u, 65536u, 100000u, 0xF0000u}) {
        TlsfRegion ctl(tlsf_size()), region(pool_bytes);
        tlsf_t t = tlsf_create(ctl.data());
        pool_t pool = tlsf_add_pool(t, region.data(), region.size());
        ASSERT_NE(pool, nullptr);
        WalkTotals w;
        tlsf_walk_pool(pool, walk_totals, &w);
        size_t fit = tlsf_fit_size(t, w.largest_free);
        EXPECT_GE(fit, w.largest_free - w.largest_free / 16) << pool_bytes;
        void *p = tlsf_malloc(t, fit);
        EXPECT_NE(p, nullptr) << "pool " << pool_bytes << " fit " << fit;
        tlsf_free(t, p);
    }
}

TEST(Tlsf, ReallocInPlaceAndEdgeRequests) {
    TlsfRegion region(16 * 1024);
    tlsf_t t = tlsf_create_with_pool(region.data(), region.size());
    EXPECT_EQ(tlsf_malloc(t, 0), nullptr);
    EXPECT_EQ(tlsf_malloc(t, size_t(1) << 31), nullptr);
    void *a = tlsf_malloc(t, 100);
    void *b = tlsf_malloc(t, 100);
    void *c = tlsf_malloc(t, 100);
    tlsf_free(t, b);
    EXPECT_EQ(tlsf_realloc(t, a, 180), a) << "grows into the free neighbour";
    EXPECT_EQ(tlsf_realloc(t, a, 40), a) << "shrinks in place";
    void *moved = tlsf_realloc(t, c, 4000);
    EXPECT_NE(moved, nullptr);
    EXPECT_EQ(tlsf_realloc(t, moved, 0), nullptr);
    tlsf_free(t, nullptr);
    EXPECT_EQ(tlsf_check(t), 0);
}

// The outer heap of the running board: counter, largest free, realloc.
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
