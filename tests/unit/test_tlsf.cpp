// The outer heap's allocator (TLSF), checked against a model.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "lib/tlsf/tlsf.h"

namespace {

// Tests the TLSF allocator on ordinary host memory, held as 64-bit words so that a region's size
// is a multiple of 8. The random test keeps its own map of live blocks and checks the allocator's
// answers against it, while a pool walk adds up free and used bytes at the start and the end. The
// other tests run fixed sequences: adding and removing a pool, the largest request that fits, and
// resizing. A region must outlive the allocator built in it.
struct TlsfRegion {
    std::vector<uint64_t> mem;
    explicit TlsfRegion(size_t bytes) : mem(bytes / 8) {}
    void *data() { return mem.data(); }
    size_t size() const { return mem.size() * 8; }
};

struct WalkTotals {
    size_t free_bytes = 0, used_bytes = 0, largest_free = 0, blocks = 0;
};
// Called by the pool walk once per block, with user pointing at the totals. It only adds, so each
// walk needs a fresh WalkTotals.
void walk_totals(void *, size_t size, int used, void *user) {
    auto *t = static_cast<WalkTotals *>(user);
    ++t->blocks;
    (used ? t->used_bytes : t->free_bytes) += size;
    if (!used && size > t->largest_free) {
        t->largest_free = size;
    }
}

// Blocks start on 8-byte boundaries, so the low three bits carry nothing and are dropped.
// Addresses 0x1000 and 0x1008 give 0x00 and 0x01; the value repeats every 2048 bytes.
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
        // Values 0 to 4 allocate, 5 to 7 free and 8 to 9 resize. With no live block it must
        // allocate, since picking one would take a remainder by zero.
        if (op < 5 || live.empty()) {
            size_t n = (rng() % 4 == 0) ? 1 + rng() % 8000 : 1 + rng() % 200;
            auto *p = static_cast<uint8_t *>(tlsf_malloc(t, n));
            if (!p) {
                continue;
            }
            ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
            ASSERT_GE(tlsf_block_size(p), n);
            // The map is ordered by address and p is not in it yet, so this finds the nearest live
            // block at or above p. A block handed out twice would fail too, as n is at least 1.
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
            // Dropped from the model before the call, because after a free or a move the old
            // address no longer names a live block.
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
                    // The old address serves only as a number here, to work out the pattern the
                    // contents had before the resize.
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
    // The block goes back first, so that the pool is a single free block when it is removed.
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
        // Allows a loss of one sixteenth: a free block of 4096 bytes must grant at least 3840.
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
    // Resizing to zero frees the block and returns null, so moved is not used again.
    EXPECT_EQ(tlsf_realloc(t, moved, 0), nullptr);
    tlsf_free(t, nullptr);
    EXPECT_EQ(tlsf_check(t), 0);
}
