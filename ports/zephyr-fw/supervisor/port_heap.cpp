// The outer heap: TLSF pools over the RAM the firmware image leaves free, with
// the C library's allocator behind it. Used by the main thread only.
#include <zephyr/sys/printk.h>

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "lib/tlsf/tlsf.h"
#include "py/gc.h"

namespace {

// TLSF pools are capped at this size; a larger region is added as several pools.
constexpr size_t PORT_HEAP_MAX_POOL = 0xF0000;
// A desktop-sized RAM (only the host's --ram gives one) is one pool, so that
// single blocks larger than the board's pool limit can be had.
constexpr size_t PORT_HEAP_DESKTOP_RAM = 4 * 1024 * 1024;
constexpr size_t PORT_HEAP_MIN_REGION = 1024;
constexpr size_t PORT_HEAP_NUM_REGIONS = 3;
constexpr size_t PORT_HEAP_NO_POOL_LARGEST = 65536;

struct port_heap_region_t {
    uint8_t *start;
    uint8_t *end;
};

// The virtual board's RAM: mapped once from the host, sized before the first init.
size_t board_ram_size = VT_PORT_HEAP_DEFAULT_SIZE;
uint8_t *board_ram;
size_t board_ram_mapped;

tlsf_t heap;
bool heap_has_pool;
uint8_t *pools_start;  // address range covered by TLSF pools
uint8_t *pools_end;
uint8_t *libc_heap_start;  // bounds of a region holding the C library's heap
uint8_t *libc_heap_end;
size_t heap_used;

constexpr size_t MAX_POOLS = 32;
pool_t pools[MAX_POOLS];
size_t num_pools;

void board_ram_map() {
    if (board_ram && board_ram_mapped == board_ram_size) {
        return;
    }
    if (board_ram) {
        munmap(board_ram, board_ram_mapped);
        board_ram = nullptr;
        board_ram_mapped = 0;
    }
    if (board_ram_size == 0) {
        return;
    }
    void *p = mmap(nullptr, board_ram_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p != MAP_FAILED) {
        board_ram = static_cast<uint8_t *>(p);
        board_ram_mapped = board_ram_size;
    }
}

void heap_add_pools(uint8_t *start, uint8_t *end) {
    while (end - start > static_cast<ptrdiff_t>(tlsf_pool_overhead() + 16) && num_pools < MAX_POOLS) {
        size_t len = static_cast<size_t>(end - start);
        if (len > PORT_HEAP_MAX_POOL && board_ram_size <= PORT_HEAP_DESKTOP_RAM) {
            len = PORT_HEAP_MAX_POOL;
        }
        pool_t pool = tlsf_add_pool(heap, start, len);
        if (!pool) {
            break;
        }
        pools[num_pools++] = pool;
        heap_has_pool = true;
        if (!pools_start || start < pools_start) {
            pools_start = start;
        }
        if (start + len > pools_end) {
            pools_end = start + len;
        }
        start += len;
    }
}

bool ptr_in_tlsf(const void *ptr) {
    auto *p = static_cast<const uint8_t *>(ptr);
    return heap_has_pool && p >= pools_start && p < pools_end;
}

void largest_free_walker(void *ptr, size_t size, int used, void *user) {
    size_t *largest = static_cast<size_t *>(user);
    if (!used && size > *largest) {
        *largest = size;
    }
}

}  // namespace

void port_heap_set_ram_size(size_t bytes) { board_ram_size = bytes; }

void port_heap_init() {
    board_ram_map();
    heap = nullptr;
    heap_has_pool = false;
    pools_start = pools_end = nullptr;
    libc_heap_start = libc_heap_end = nullptr;
    heap_used = 0;
    num_pools = 0;

    // Only the first region is non-empty on this board.
    const port_heap_region_t regions[PORT_HEAP_NUM_REGIONS] = {
        {board_ram, board_ram + (board_ram ? board_ram_size : 0)},
        {nullptr, nullptr},
        {nullptr, nullptr},
    };
    void *probe = std::malloc(32);
    for (const port_heap_region_t &r : regions) {
        size_t size = static_cast<size_t>(r.end - r.start);
        if (size < PORT_HEAP_MIN_REGION) {
            printk("Skipping region because the linker filled it up.\n");
            continue;
        }
        auto *p = static_cast<uint8_t *>(probe);
        if (probe && p >= r.start && p < r.end) {
            libc_heap_start = r.start;
            libc_heap_end = r.end;
            printk("Skipping region because Zephyr malloc is within bounds\n");
            continue;
        }
        printk("Init heap at %p - %p with size %d\n", static_cast<void *>(r.start), static_cast<void *>(r.end),
               static_cast<int>(size));
        uint8_t *pool_start = r.start;
        if (!heap) {
            heap = tlsf_create(r.start);
            pool_start = r.start + tlsf_size();
        }
        heap_add_pools(pool_start, r.end);
    }
    std::free(probe);
}

void *port_malloc(size_t size, bool dma_capable) {
    (void)dma_capable;  // all RAM on this board can be reached by DMA
    if (VT_UNLIKELY(vt_alloc_fail_next())) {
        return nullptr;
    }
    if (heap_has_pool) {
        if (void *p = tlsf_malloc(heap, size)) {
            heap_used += tlsf_block_size(p);
            return p;
        }
    }
    return std::malloc(size);
}

void port_free(void *ptr) {
    if (!ptr) {
        return;
    }
    auto *p = static_cast<uint8_t *>(ptr);
    bool in_libc_heap = p >= libc_heap_start && p < libc_heap_end;
    if (in_libc_heap || !ptr_in_tlsf(ptr)) {
        std::free(ptr);
        return;
    }
    heap_used -= tlsf_block_size(ptr);
    tlsf_free(heap, ptr);
}

void *port_realloc(void *ptr, size_t size, bool dma_capable) {
    if (!ptr) {
        return port_malloc(size, dma_capable);
    }
    if (size == 0) {
        port_free(ptr);
        return nullptr;
    }
    if (VT_UNLIKELY(vt_alloc_fail_next())) {
        return nullptr;
    }
    auto *p = static_cast<uint8_t *>(ptr);
    bool in_libc_heap = p >= libc_heap_start && p < libc_heap_end;
    if (in_libc_heap || !ptr_in_tlsf(ptr)) {
        return std::realloc(ptr, size);
    }
    size_t old_size = tlsf_block_size(ptr);
    if (void *q = tlsf_realloc(heap, ptr, size)) {
        heap_used = heap_used - old_size + tlsf_block_size(q);
        return q;
    }
    // No room in the pools: move to the C library, keeping the contents.
    void *q = std::malloc(size);
    if (q) {
        std::memcpy(q, ptr, old_size < size ? old_size : size);
        port_free(ptr);
    }
    return q;
}

size_t port_heap_get_largest_free_size() {
    if (!heap_has_pool) {
        return PORT_HEAP_NO_POOL_LARGEST;
    }
    size_t largest = 0;
    for (size_t i = 0; i < num_pools; ++i) {
        tlsf_walk_pool(pools[i], largest_free_walker, &largest);
    }
    return tlsf_fit_size(heap, largest);
}

size_t port_heap_get_used_size() { return heap_used; }
