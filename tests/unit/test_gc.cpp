// The collected heap on its own: allocation tables, marking, sweeping, growth.
// Collections here use only the roots a test names (gc_collect_start/root/end),
// so stale words on the C stack cannot keep anything alive.
#include <gtest/gtest.h>
#include <unistd.h>

#include <zephyr/sys/reboot.h>

#include <cstring>
#include <vector>

#include <unistd.h>

#include <string>

#include "py/gc.h"
#include "py/misc.h"
#include "py/runtime.h"
#include "py/vtstate.h"
#include "tests/unit/test_env.h"
#include "tests/unit/test_util.h"

namespace {

class GcHeap : public ::testing::Test {
protected:
    static constexpr size_t HEAP_BYTES = 16 * 1024;
    std::vector<char> saved_roots;
    void *region = nullptr;

    void SetUp() override {
        if (port_heap_get_largest_free_size() == 65536) {
            port_heap_init();
        }
        // Other tests leave their interpreter state behind: start from nothing.
        char *start = reinterpret_cast<char *>(vt_state_root_start());
        char *end = reinterpret_cast<char *>(vt_state_root_end());
        saved_roots.assign(start, end);
        std::memset(start, 0, end - start);
        VT_STATE_THREAD(pystack_start) = VT_STATE_THREAD(pystack_cur) = nullptr;
        region = port_malloc(HEAP_BYTES, false);
        init_heap(HEAP_BYTES);
    }
    void init_heap(size_t bytes) { gc_init(region, static_cast<char *>(region) + bytes); }
    void TearDown() override {
        gc_deinit();
        port_free(region);
        std::memcpy(vt_state_root_start(), saved_roots.data(), saved_roots.size());
    }

    // Collect with exactly these roots.
    static void collect_with(std::initializer_list<void *> roots) {
        std::vector<void *> words(roots);
        gc_collect_start();
        gc_collect_root(words.data(), words.size());
        gc_collect_end();
    }
    static bool alive(void *p) { return gc_nbytes(p) != 0; }
    // Bytes of the area that doubles the heap (a little more than its pool).
    static size_t compute_area_bytes_for_test() { return HEAP_BYTES + HEAP_BYTES / 32 + 128; }
    static size_t count_areas() {
        size_t n = 0;
        for (vt_state_mem_area_t *a = &VT_STATE_MEM(area); a; a = a->next) {
            ++n;
        }
        return n;
    }
};

TEST_F(GcHeap, AreaLayoutFollowsTheTableFormula) {
    for (size_t bytes : {1024u, 8192u, 8192u + 67u, 16384u}) {
        gc_deinit();
        init_heap(bytes);
        const vt_state_mem_area_t &a = VT_STATE_MEM(area);
        uintptr_t start = reinterpret_cast<uintptr_t>(region);
        uintptr_t end = (start + bytes) & ~uintptr_t(15);
        size_t L = ((end - start - 1) * 8) / 528;
        if (L + 1 + 2 * ((4 * L + 7) / 8) + 64 * L > end - start) {
            --L;  // the tables may not run into the pool
        }
        EXPECT_EQ(a.gc_alloc_table_byte_len, L) << bytes;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(a.gc_alloc_table_start), start);
        EXPECT_EQ(a.gc_finaliser_table_start, a.gc_alloc_table_start + L + 1);
        EXPECT_EQ(a.gc_collect_table_start, a.gc_finaliser_table_start + (4 * L + 7) / 8);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(a.gc_pool_end), end);
        EXPECT_EQ(a.gc_pool_start, a.gc_pool_end - 64 * L);
        EXPECT_LE(a.gc_collect_table_start + (4 * L + 7) / 8, a.gc_pool_start);
        gc_info_t info;
        gc_info(&info);
        EXPECT_EQ(info.total, 64 * L);
        EXPECT_EQ(info.free, 64 * L);
    }
}

TEST_F(GcHeap, BlockCountsAndInfo) {
    struct {
        size_t bytes, blocks;
    } cases[] = {{1, 1}, {16, 1}, {17, 2}, {32, 2}, {33, 3}, {100, 7}};
    for (auto c : cases) {
        void *p = gc_alloc(c.bytes, 0);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        EXPECT_EQ(gc_nbytes(p), c.blocks * 16) << c.bytes;
    }
    EXPECT_EQ(gc_alloc(0, 0), nullptr);
    gc_info_t info;
    gc_info(&info);
    EXPECT_EQ(info.used, (1 + 1 + 2 + 2 + 3 + 7) * 16u);
    EXPECT_EQ(info.num_1block, 2u);
    EXPECT_EQ(info.num_2block, 2u);
    EXPECT_EQ(info.max_block, 7u);
    EXPECT_EQ(info.max_free * 16, info.free) << "all free blocks follow the allocations";
    EXPECT_EQ(info.used + info.free, info.total);
}

TEST_F(GcHeap, MemoryIsZeroedAlsoWhenReused) {
    auto *a = static_cast<uint8_t *>(gc_alloc(64, 0));
    std::memset(a, 0xAB, 64);
    gc_free(a);
    auto *b = static_cast<uint8_t *>(gc_alloc(48, 0));
    EXPECT_EQ(b, a) << "first fit reuses the freed run";
    for (int i = 0; i < 48; ++i) {
        ASSERT_EQ(b[i], 0) << i;
    }
    // The block after it still holds the old bytes; growing into it clears them.
    auto *c = static_cast<uint8_t *>(gc_realloc(b, 64, false));
    ASSERT_EQ(c, b);
    for (int i = 48; i < 64; ++i) {
        ASSERT_EQ(c[i], 0) << "bytes added by growing in place are zeroed";
    }
}

TEST_F(GcHeap, OnlyPointersToTheFirstByteKeepBlocksAlive) {
    auto *two = static_cast<uint8_t *>(gc_alloc(32, 0));
    collect_with({two + 16});
    EXPECT_FALSE(alive(two)) << "a pointer to the second block";
    two = static_cast<uint8_t *>(gc_alloc(32, 0));
    collect_with({two + 4});
    EXPECT_FALSE(alive(two)) << "a pointer into the first block";
    two = static_cast<uint8_t *>(gc_alloc(32, 0));
    collect_with({two});
    EXPECT_TRUE(alive(two));
    collect_with({});
    EXPECT_FALSE(alive(two));
}

TEST_F(GcHeap, ScanFlagDecidesWhetherContentsAreRoots) {
    void **holder = static_cast<void **>(gc_alloc(16, 0));
    void **bytes = static_cast<void **>(gc_alloc(16, GC_ALLOC_FLAG_DO_NOT_SCAN));
    void *child_a = gc_alloc(16, 0);
    void *child_b = gc_alloc(16, 0);
    holder[3] = child_a;  // the last word of the block is scanned too
    bytes[0] = child_b;
    collect_with({holder, bytes});
    EXPECT_TRUE(alive(child_a));
    EXPECT_FALSE(alive(child_b));
}

// Far deeper than the 64-entry mark stack: the overflow rescans mark it all.
TEST_F(GcHeap, LongChainsAndWideFanOutAreFullyMarked) {
    struct node_t {
        node_t *next;
        node_t *extra[3];
    };
    constexpr int N = 300;
    std::vector<node_t *> nodes;
    node_t *head = nullptr;
    for (int i = 0; i < N; ++i) {
        auto *n = static_cast<node_t *>(gc_alloc(sizeof(node_t), 0));
        ASSERT_NE(n, nullptr);
        n->next = head;
        head = n;
        nodes.push_back(n);
    }
    // A wide node whose children all land on the stack at once.
    auto **wide = static_cast<void **>(gc_alloc(200 * sizeof(void *), 0));
    std::vector<void *> leaves;
    for (int i = 0; i < 200; ++i) {
        wide[i] = gc_alloc(16, 0);
        leaves.push_back(wide[i]);
    }
    collect_with({head, wide});
    for (node_t *n : nodes) {
        ASSERT_TRUE(alive(n));
    }
    for (void *p : leaves) {
        ASSERT_TRUE(alive(p));
    }
    collect_with({nodes[N / 2]});
    for (int i = 0; i < N; ++i) {
        ASSERT_EQ(alive(nodes[i]), i <= N / 2) << i;
    }
}

// Runs of many lengths packed back to back start and end at every position
// within an allocation-table byte; a collection keeps exactly the rooted ones,
// whole and unchanged, and frees the others' heads and tails.
TEST_F(GcHeap, RunsOfEveryLengthSweepExactly) {
    const size_t lengths[] = {1, 2, 3, 4, 5, 7, 8, 9, 12, 13, 16, 17, 33, 1, 4, 2, 6};
    std::vector<uint8_t *> runs;
    for (size_t n : lengths) {
        auto *p = static_cast<uint8_t *>(gc_alloc(n * 16, GC_ALLOC_FLAG_DO_NOT_SCAN));
        ASSERT_NE(p, nullptr);
        std::memset(p, static_cast<int>(n), n * 16);
        runs.push_back(p);
    }
    for (size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(gc_nbytes(runs[i]), lengths[i] * 16) << i;
    }
    // Keep every third run.
    std::vector<void *> roots;
    size_t kept_bytes = 0;
    for (size_t i = 0; i < runs.size(); i += 3) {
        roots.push_back(runs[i]);
        kept_bytes += lengths[i] * 16;
    }
    gc_collect_start();
    gc_collect_root(roots.data(), roots.size());
    gc_collect_end();
    for (size_t i = 0; i < runs.size(); ++i) {
        if (i % 3 == 0) {
            ASSERT_EQ(gc_nbytes(runs[i]), lengths[i] * 16) << i;
            for (size_t b = 0; b < lengths[i] * 16; ++b) {
                ASSERT_EQ(runs[i][b], lengths[i]) << i;
            }
        } else {
            EXPECT_FALSE(alive(runs[i])) << i;
        }
    }
    gc_info_t info;
    gc_info(&info);
    EXPECT_EQ(info.used, kept_bytes);
    // The freed runs are reused first fit: a 3-block request takes the hole left
    // by runs 1 and 2 (2 + 3 blocks).
    EXPECT_EQ(gc_alloc(48, 0), runs[1]);
}

// Pointers just outside every area, and into a second area, are told apart.
TEST_F(GcHeap, PointersAreMatchedToTheirAreas) {
    VT_STATE_MEM(gc_auto_collect_enabled) = 0;
    void *first = gc_alloc(16, 0);
    void *big = gc_alloc(2 * HEAP_BYTES, 0);  // only fits a new area
    ASSERT_NE(big, nullptr);
    vt_state_mem_area_t *a1 = &VT_STATE_MEM(area);
    vt_state_mem_area_t *a2 = a1->next;
    ASSERT_NE(a2, nullptr);
    for (int round = 0; round < 2; ++round) {  // and again with the last answer remembered
        EXPECT_EQ(gc_get_ptr_area(first), a1);
        EXPECT_EQ(gc_get_ptr_area(big), a2);
        EXPECT_EQ(gc_get_ptr_area(a1->gc_pool_start - 16), nullptr);
        EXPECT_EQ(gc_get_ptr_area(a1->gc_pool_end), nullptr);
        EXPECT_EQ(gc_get_ptr_area(a2->gc_pool_end), nullptr);
        EXPECT_EQ(gc_get_ptr_area(a2->gc_pool_start - 16), nullptr) << "the second area's own record and tables";
    }
    collect_with({first});
    EXPECT_EQ(count_areas(), 1u);
    EXPECT_FALSE(gc_ptr_on_heap(big)) << "a returned area is no longer the heap";
    EXPECT_TRUE(alive(first));
}

// Multi-block requests start past the part of the heap known to hold no free run
// of two blocks, yet still take the first run that fits, also one a free opens up.
TEST_F(GcHeap, MultiBlockSearchStaysFirstFit) {
    VT_STATE_MEM(gc_auto_collect_enabled) = 0;  // nothing is rooted here
    std::vector<void *> singles, pairs;
    for (int i = 0; i < 64; ++i) {
        singles.push_back(gc_alloc(16, 0));
        pairs.push_back(gc_alloc(32, 0));
    }
    // Free every single: one-block holes between the pairs, none of them fits two.
    for (void *p : singles) {
        gc_free(p);
    }
    void *a = gc_alloc(32, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_GT(a, pairs.back()) << "no two-block hole exists before the end";
    void *b = gc_alloc(32, 0);
    EXPECT_EQ(static_cast<char *>(b), static_cast<char *>(a) + 32);
    // Freeing a pair next to a one-block hole makes a three-block run early on.
    gc_free(pairs[10]);
    void *c = gc_alloc(48, 0);
    EXPECT_EQ(static_cast<char *>(c), static_cast<char *>(singles[10])) << "the first run that fits";
    void *d = gc_alloc(32, 0);
    EXPECT_EQ(static_cast<char *>(d), static_cast<char *>(b) + 32);
}

TEST_F(GcHeap, GrowthWithAutoCollectDisabled) {
    VT_STATE_MEM(gc_auto_collect_enabled) = 0;
    gc_info_t before;
    gc_info(&before);
    std::vector<void *> garbage;
    while (count_areas() == 1) {
        void *p = gc_alloc(256, 0);
        ASSERT_NE(p, nullptr);
        garbage.push_back(p);
    }
    for (void *p : garbage) {
        ASSERT_TRUE(alive(p)) << "nothing was collected";
    }
    gc_info_t after;
    gc_info(&after);
    EXPECT_GE(after.total, 2 * before.total - 256) << "a new area roughly doubles the heap";
    EXPECT_TRUE(gc_ptr_on_heap(garbage.back()));
    EXPECT_EQ(gc_get_ptr_area(garbage.back()), VT_STATE_MEM(area).next);
    // More than the outer heap can give: fails rather than collecting.
    EXPECT_EQ(gc_alloc(port_heap_get_largest_free_size() + 1, 0), nullptr);
    EXPECT_TRUE(alive(garbage.front()));
}

// A collection that leaves less than a quarter of the heap free adds the
// doubling area at once, while the outer heap keeps its reserve afterwards;
// short of that, the heap grows only when an allocation fails, as before.
TEST_F(GcHeap, CrowdedHeapGrowsEarlyOnlyAboveTheReserve) {
    // About 85% of the area live, held by a tracked (rooted) table.
    constexpr size_t LIVE = 200;
    void **live = static_cast<void **>(m_tracked_calloc(LIVE, sizeof(void *)));
    ASSERT_NE(live, nullptr);
    for (size_t i = 0; i < LIVE; ++i) {
        live[i] = gc_alloc(64, 0);
        ASSERT_NE(live[i], nullptr);
    }
    auto churn = [] {
        for (int i = 0; i < 400 && count_areas() == 1; ++i) {
            ASSERT_NE(gc_alloc(64, 0), nullptr);  // garbage: each collection frees it
        }
    };
    for (bool room : {false, true}) {
        std::vector<void *> held;  // outer-heap blocks that leave less than the reserve
        if (!room) {
            size_t want = compute_area_bytes_for_test() + GC_GROWTH_RESERVE;
            while (port_heap_get_largest_free_size() >= want) {
                void *p = port_malloc(4096, false);
                ASSERT_NE(p, nullptr);
                held.push_back(p);
            }
        }
        churn();
        EXPECT_EQ(count_areas(), room ? 2u : 1u) << (room ? "grown early" : "the reserve is kept");
        for (void *p : held) {
            port_free(p);
        }
    }
    gc_info_t info;
    gc_info(&info);
    EXPECT_GE(info.total, 2 * HEAP_BYTES - 1024) << "the added area doubles the heap";
    for (size_t i = 0; i < LIVE; ++i) {
        EXPECT_TRUE(alive(live[i])) << i;
    }
    m_tracked_free(live);
}

TEST_F(GcHeap, EmptyAddedAreasReturnToTheOuterHeap) {
    size_t outer_used = port_heap_get_used_size();
    VT_STATE_MEM(gc_auto_collect_enabled) = 0;
    void *big = gc_alloc(2 * HEAP_BYTES, 0);  // cannot fit the first area
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(count_areas(), 2u);
    EXPECT_GT(port_heap_get_used_size(), outer_used);
    void *small = gc_alloc(16, 0);
    collect_with({big, small});
    EXPECT_EQ(count_areas(), 2u) << "a live area stays";
    collect_with({small});
    EXPECT_EQ(count_areas(), 1u);
    EXPECT_EQ(port_heap_get_used_size(), outer_used);
    EXPECT_TRUE(alive(small));
    collect_with({});
    EXPECT_EQ(count_areas(), 1u) << "the first area is never returned";
    EXPECT_NE(gc_alloc(16, 0), nullptr);
}

TEST_F(GcHeap, ReallocRules) {
    auto *p = static_cast<uint8_t *>(gc_alloc(64, 0));
    void *after = gc_alloc(16, 0);
    std::memset(p, 0x11, 64);
    EXPECT_EQ(gc_realloc(p, 20, false), p) << "shrinking never moves";
    EXPECT_EQ(gc_nbytes(p), 32u);
    void *reuse = gc_alloc(32, 0);
    EXPECT_EQ(reuse, p + 32) << "the surplus blocks are free";
    EXPECT_EQ(gc_realloc(p, 32, false), p);
    EXPECT_EQ(gc_realloc(p, 48, false), nullptr) << "blocked and not allowed to move";
    EXPECT_EQ(gc_nbytes(p), 32u);
    auto *q = static_cast<uint8_t *>(gc_realloc(p, 48, true));
    ASSERT_NE(q, nullptr);
    EXPECT_NE(q, p);
    EXPECT_EQ(q[31], 0x11);
    EXPECT_EQ(q[40], 0);
    EXPECT_FALSE(alive(p));
    gc_free(reuse);
    gc_free(after);
    EXPECT_EQ(gc_realloc(q, 0, true), nullptr);
    EXPECT_FALSE(alive(q));
    void *fresh = gc_realloc(nullptr, 10, true);
    EXPECT_EQ(gc_nbytes(fresh), 16u);
}

TEST_F(GcHeap, LockedHeapRefusesAllocationAndFree) {
    void *p = gc_alloc(16, 0);
    gc_lock();
    EXPECT_TRUE(gc_is_locked());
    EXPECT_EQ(gc_alloc(16, 0), nullptr);
    gc_free(p);
    EXPECT_TRUE(alive(p)) << "freeing under an explicit lock is ignored";
    EXPECT_EQ(gc_realloc(p, 64, true), nullptr);
    gc_unlock();
    EXPECT_FALSE(gc_is_locked());
    gc_free(p);
    EXPECT_FALSE(alive(p));
    gc_free(p);  // a second free of the same pointer is ignored
    void *q = gc_alloc(16, 0);
    EXPECT_EQ(q, p);
}

TEST_F(GcHeap, TrackedAllocationsSurviveCollections) {
    VT_STATE_VM(m_tracked_head) = nullptr;
    auto *a = static_cast<uint8_t *>(m_tracked_calloc(4, 10));
    auto *b = static_cast<uint8_t *>(m_tracked_calloc(1, 100));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    b[99] = 7;
    gc_collect_start();
    gc_collect_end();
    EXPECT_EQ(b[99], 7);
    EXPECT_TRUE(alive(a - 8));
    EXPECT_TRUE(alive(b - 8));
    m_tracked_free(b);
    gc_collect_start();
    gc_collect_end();
    EXPECT_TRUE(alive(a - 8));
    EXPECT_FALSE(alive(b - 8));
    m_tracked_free(a);
    EXPECT_EQ(VT_STATE_VM(m_tracked_head), nullptr);
    EXPECT_EQ(m_tracked_calloc(SIZE_MAX / 2, 4), nullptr);
}

TEST_F(GcHeap, PythonStackIsLastInFirstOut) {
    alignas(8) static uint8_t stack[256];
    vt_pystack_init(stack, stack + sizeof(stack));
    void *a = vt_pystack_alloc(5);
    void *b = vt_pystack_alloc(16);
    EXPECT_EQ(a, stack);
    EXPECT_EQ(b, stack + 8) << "rounded up to 8 bytes";
    EXPECT_EQ(vt_pystack_usage(), 24u);
    vt_pystack_free(b);
    EXPECT_EQ(vt_pystack_alloc(8), b);
    EXPECT_EQ(vt_pystack_limit(), sizeof(stack));
    vt_pystack_init(nullptr, nullptr);
}

TEST_F(GcHeap, AllocationOutsideARunEntersSafeMode) {
    gc_deinit();
    EXPECT_FALSE(gc_alloc_possible());
    // Entering safe mode reboots the board; the test's reboot handler ends the child with 77.
    EXPECT_EXIT(
        {
            host_set_reboot_handler([](int) { _exit(77); });
            gc_alloc(16, 0);
        },
        ::testing::ExitedWithCode(77), "");
    init_heap(HEAP_BYTES);
}

}  // namespace

// ---- With a running interpreter: exceptions and finalisers ----
namespace {

int del_calls;

vt_obj_t doomed_del(vt_obj_t self) {
    ++del_calls;
    vt_raise_ValueError(VT_ERROR_TEXT("finaliser failed"));
}
VT_DEFINE_CONST_FUN_OBJ_1(doomed_del_obj, doomed_del);
const vt_rom_map_elem_t doomed_locals_table[] = {
    {VT_ROM_QSTR(VT_QSTR___del__), VT_ROM_PTR(&doomed_del_obj)},
};
VT_DEFINE_CONST_DICT(doomed_locals_dict, doomed_locals_table);
VT_DEFINE_CONST_OBJ_TYPE(doomed_type, VT_QSTR_object, 0, locals_dict, &doomed_locals_dict);

VT_NOINLINE void *make_doomed() { return vt_obj_malloc_with_finaliser(vt_obj_base_t, &doomed_type); }

class GcRun : public VtTest {};

}  // namespace

TEST_F(GcRun, FailuresRaiseCatchableErrors) {
    size_t huge = 4 * VT_PORT_HEAP_DEFAULT_SIZE;
    EXPECT_RAISES([&] { m_malloc(huge); }, vt_type_MemoryError,
                  "MemoryError: memory allocation failed, allocating " + std::to_string(huge) + " bytes");
    EXPECT_EQ(m_malloc_maybe(huge), nullptr);
    EXPECT_RAISES([&] { m_realloc(m_malloc(16), huge); }, vt_type_MemoryError,
                  "MemoryError: memory allocation failed, allocating " + std::to_string(huge) + " bytes");
    gc_lock();
    vt_obj_t exc = vt_test_catch([] { m_malloc(16); });
    gc_unlock();
    ASSERT_NE(exc, VT_OBJ_NULL);
    // Nothing can be allocated for the message text: the emergency object carries none.
    EXPECT_EQ(vt_obj_get_type(exc), &vt_type_MemoryError);
    EXPECT_NE(m_malloc(16), nullptr) << "the heap still works afterwards";
}

TEST_F(GcRun, StacksRaiseWhenExhausted) {
    alignas(8) static uint8_t frames[64];
    byte *s0 = VT_STATE_THREAD(pystack_start), *e0 = VT_STATE_THREAD(pystack_end), *c0 = VT_STATE_THREAD(pystack_cur);
    vt_pystack_init(frames, frames + sizeof(frames));
    vt_pystack_alloc(60);
    EXPECT_RAISES([] { vt_pystack_alloc(1); }, vt_type_RuntimeError, "RuntimeError: pystack exhausted");
    VT_STATE_THREAD(pystack_start) = s0;
    VT_STATE_THREAD(pystack_end) = e0;
    VT_STATE_THREAD(pystack_cur) = c0;

    size_t limit = VT_STATE_THREAD(stack_limit);
    vt_cstack_check();
    EXPECT_GT(vt_stack_usage(), 0u);
    vt_stack_set_limit(vt_stack_usage() / 2);
    vt_obj_t exc = vt_test_catch([] { vt_cstack_check(); });
    vt_stack_set_limit(limit);  // printing checks the depth too
    ASSERT_NE(exc, VT_OBJ_NULL);
    EXPECT_EQ(vt_test_exception_text(exc), "RuntimeError: maximum recursion depth exceeded");
}

// A __del__ that raises: the error is printed, the object freed all the same.
TEST_F(GcRun, FinaliserThatRaisesStillFrees) {
    del_calls = 0;
    void *obj = make_doomed();
    std::string out = test_util::capture_stdout([] {
        gc_collect_start();  // the interpreter state only: no stale stack words
        gc_collect_end();
    });
    EXPECT_EQ(del_calls, 1);
    EXPECT_EQ(gc_nbytes(obj), 0u);
    // Printed; the heap is locked, so the message text itself could not be kept.
    EXPECT_NE(out.find("ValueError"), std::string::npos) << out;
    EXPECT_FALSE(gc_is_locked());
    // A finaliser that was run is not run again, and gc_deinit runs pending ones.
    make_doomed();
    test_util::capture_stdout([] {
        gc_collect_start();
        gc_collect_end();
    });
    EXPECT_EQ(del_calls, 2);
    make_doomed();
    test_util::capture_stdout([] { gc_sweep_all(); });
    EXPECT_EQ(del_calls, 3);
}

TEST_F(GcRun, GcModuleReportsTheHeap) {
    auto call = [](qstr name) {
        vt_map_elem_t *elem = vt_map_lookup(const_cast<vt_map_t *>(&vt_module_gc.globals->map),
                                            VT_OBJ_NEW_QSTR(name), VT_MAP_LOOKUP);
        EXPECT_NE(elem, nullptr);
        return vt_call_function_0(elem->value);
    };
    EXPECT_EQ(call(VT_QSTR_isenabled), vt_const_true);
    call(VT_QSTR_disable);
    EXPECT_EQ(VT_STATE_MEM(gc_auto_collect_enabled), 0);
    EXPECT_EQ(call(VT_QSTR_isenabled), vt_const_false);
    call(VT_QSTR_enable);
    EXPECT_EQ(call(VT_QSTR_collect), vt_const_none);
    gc_info_t info;
    gc_info(&info);
    vt_int_t alloc = vt_obj_get_int(call(VT_QSTR_mem_alloc));
    vt_int_t free = vt_obj_get_int(call(VT_QSTR_mem_free));
    EXPECT_GT(alloc, 0);
    EXPECT_GE(static_cast<size_t>(free), info.free - 64 + port_heap_get_largest_free_size())
        << "counts what the outer heap could still add";
}

// Objects referenced only from C locals survive a full collection, including
// the registers' contents (saved on the stack by the helper).
TEST_F(GcRun, FullCollectionScansTheCStack) {
    void *volatile locals[40];
    for (auto &p : locals) {
        p = m_malloc(24);
        static_cast<uint32_t *>(p)[5] = 0xC0FFEE;
    }
    gc_collect();
    for (auto &p : locals) {
        ASSERT_EQ(gc_nbytes(p), 32u);
        EXPECT_EQ(static_cast<uint32_t *>(p)[5], 0xC0FFEEu);
    }
    EXPECT_FALSE(gc_is_locked());
}

// Moving keeps the finaliser and scan flags of the old run.
TEST_F(GcRun, ReallocMoveKeepsFlags) {
    del_calls = 0;
    void *obj = make_doomed();
    void *blocker = m_malloc(16);
    void *moved = gc_realloc(obj, 64, true);
    ASSERT_NE(moved, nullptr);
    ASSERT_NE(moved, obj);
    void **bytes = static_cast<void **>(gc_alloc(16, GC_ALLOC_FLAG_DO_NOT_SCAN));
    gc_alloc(16, 0);  // keeps the run after it from being free
    void **bytes_moved = static_cast<void **>(gc_realloc(bytes, 48, true));
    ASSERT_NE(bytes_moved, bytes);
    void *child = m_malloc(16);
    bytes_moved[0] = child;
    void *roots[] = {blocker, bytes_moved};
    test_util::capture_stdout([&] {
        gc_collect_start();
        gc_collect_root(roots, 2);
        gc_collect_end();
    });
    EXPECT_EQ(del_calls, 1) << "the moved object is finalised, once";
    EXPECT_EQ(gc_nbytes(child), 0u) << "the moved byte buffer is still not scanned";
}

// The failure hook: exactly the N-th allocation of either heap fails, counted from the
// arming; a heap growth that fails ends in a catchable MemoryError.
TEST_F(GcRun, AllocationFailureHookFailsTheNthAllocation) {
    vt_alloc_fail_arm(3);
    EXPECT_NE(gc_alloc(16, 0), nullptr);
    EXPECT_NE(port_malloc(16, false), nullptr);
    EXPECT_EQ(gc_alloc(16, 0), nullptr);
    EXPECT_NE(gc_alloc(16, 0), nullptr) << "only that one fails";
    EXPECT_EQ(vt_alloc_fail.count, 4u);
    vt_alloc_fail_arm(2);
    EXPECT_NE(port_malloc(16, false), nullptr);
    EXPECT_EQ(port_malloc(16, false), nullptr);
    vt_alloc_fail_arm(2);
    void *p = m_malloc(16);
    EXPECT_EQ(m_realloc_maybe(p, 4096, true), nullptr) << "a growth counts as an allocation";
    // The heap is full and its growth from the outer heap fails: MemoryError, and the
    // heap works on.
    VT_STATE_MEM(gc_auto_collect_enabled) = 0;
    std::vector<void *> filler;
    gc_info_t info;
    gc_info(&info);
    while (void *q = gc_alloc(16, GC_ALLOC_FLAG_DO_NOT_SCAN)) {
        filler.push_back(q);
        gc_info(&info);
        if (info.free == 0) {
            break;
        }
    }
    vt_alloc_fail_arm(2);  // 1: the heap allocation, 2: the outer-heap one for a new area
    EXPECT_RAISES([] { m_malloc(64); }, vt_type_MemoryError, "MemoryError: memory allocation failed, allocating 64 bytes");
    vt_alloc_fail_arm(0);
    VT_STATE_MEM(gc_auto_collect_enabled) = 1;
    EXPECT_NE(m_malloc(64), nullptr);
}
