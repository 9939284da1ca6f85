// The garbage-collected heap: 16-byte blocks in areas that grow from the outer heap.
#pragma once

#include "py/vtconfig.h"

enum : unsigned int {
    GC_ALLOC_FLAG_HAS_FINALISER = 0x1,
    GC_ALLOC_FLAG_DO_NOT_SCAN = 0x2,
};

struct gc_info_t {
    size_t total;
    size_t used;
    size_t free;
    size_t max_free;   // in blocks
    size_t num_1block;
    size_t num_2block;
    size_t max_block;  // in blocks
    size_t max_new_split;
};

void gc_init(void *start, void *end);
void gc_deinit();

// No allocation may happen while the heap is locked; nested, counted in steps of 2.
void gc_lock();
void gc_unlock();
bool gc_is_locked();

void *gc_alloc(size_t n_bytes, unsigned int alloc_flags);  // may collect; none on failure
void gc_free(void *ptr);
void *gc_realloc(void *ptr, size_t n_bytes, bool allow_move);
// The same without a collection when the heap is full (it may still grow): for sizes that
// are a wish, not a need. None on failure.
void *gc_realloc_without_collect(void *ptr, size_t n_bytes);
size_t gc_nbytes(const void *ptr);

// A full collection with the firmware's roots (defined by the run cycle's unit,
// which knows every subsystem's root hook).
void gc_collect();
void gc_collect_start();
void gc_collect_root(void **ptrs, size_t len);
void gc_collect_ptr(void *ptr);
void gc_collect_end();
void gc_sweep_all();
void gc_helper_collect_regs_and_stack();

bool gc_alloc_possible();
bool gc_ptr_on_heap(const void *ptr);
struct vt_state_mem_area_t;
vt_state_mem_area_t *gc_get_ptr_area(const void *ptr);
size_t gc_get_max_new_split();
// Outer-heap memory an early growth (after a collection that left the heap
// crowded) leaves for the firmware's own buffers: display, sockets, USB.
constexpr size_t GC_GROWTH_RESERVE = 64 * 1024;

// ---- Allocation-failure testing (host builds) ----
// Every heap and outer-heap allocation is counted from the last arming; the one whose
// number equals fail_at fails as if memory had run out. Dormant while fail_at is 0.
struct vt_alloc_fail_t {
    uint32_t count;
    uint32_t fail_at;
};
#if VT_HOST_BOARD
extern vt_alloc_fail_t vt_alloc_fail;
void vt_alloc_fail_arm(uint32_t fail_at);  // also restarts the count
// Counts one allocation; true when this one is to fail.
inline bool vt_alloc_fail_next() { return ++vt_alloc_fail.count == vt_alloc_fail.fail_at; }
#else
inline bool vt_alloc_fail_next() { return false; }
#endif

void gc_info(gc_info_t *info);
void gc_dump_info(const struct vt_print_t *print);

// The gc module (py/modgc.cpp).
struct vt_obj_module_t;
extern const vt_obj_module_t vt_module_gc;

// ---- The Python stack: a bump allocator for call frames ----
void vt_pystack_init(void *start, void *end);
void *vt_pystack_alloc(size_t n_bytes);  // raises RuntimeError "pystack exhausted"
void vt_pystack_free(void *ptr);         // strictly last-in, first-out
size_t vt_pystack_usage();
size_t vt_pystack_limit();

// ---- The C-stack depth check ----
void vt_stack_ctrl_init();
void vt_stack_set_top(void *top);
void vt_stack_set_limit(size_t limit);
size_t vt_stack_usage();
void vt_cstack_check();  // raises RuntimeError "maximum recursion depth exceeded"

// ---- The outer heap (ports/zephyr-fw/supervisor/port_heap.cpp) ----
// The virtual board's RAM region behind the outer heap (default
// VT_PORT_HEAP_DEFAULT_SIZE); takes effect at the next port_heap_init.
void port_heap_set_ram_size(size_t bytes);
void port_heap_init();
void *port_malloc(size_t size, bool dma_capable);
void port_free(void *ptr);
void *port_realloc(void *ptr, size_t size, bool dma_capable);
size_t port_heap_get_largest_free_size();
size_t port_heap_get_used_size();
