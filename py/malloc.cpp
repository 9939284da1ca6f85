// Allocation wrappers over the collected heap. All memory comes back zeroed.
#include <cstring>

#include "py/gc.h"
#include "py/misc.h"
#include "py/runtime.h"
#include "py/vtstate.h"

namespace {

// Wraps the collected heap's allocation calls with choices carried as flags, chiefly whether
// failure raises MemoryError or returns null and whether the collector scans the block for
// pointers. The plain allocators go through m_malloc_helper, which, like m_realloc, hands failures
// to m_malloc_fail. Tracked allocations add a doubly linked list rooted in the VM state, which
// keeps blocks reachable until m_tracked_free unlinks them.
unsigned int gc_flags_of(uint8_t flags) {
    unsigned int gc_flags = 0;
    if (flags & M_MALLOC_WITH_FINALISER) {
        gc_flags |= GC_ALLOC_FLAG_HAS_FINALISER;
    }
    if (!(flags & M_MALLOC_COLLECT)) {
        gc_flags |= GC_ALLOC_FLAG_DO_NOT_SCAN;
    }
    return gc_flags;
}

// Header of a tracked allocation, in front of the memory handed out.
struct tracked_node_t {
    tracked_node_t *prev;
    tracked_node_t *next;
};

}  // namespace

void m_malloc_fail(size_t num_bytes) {
    if (gc_is_locked()) {
        vt_raise_msg(&vt_type_MemoryError, VT_ERROR_TEXT("memory allocation failed, heap is locked"));
    }
    vt_raise_msg_varg(&vt_type_MemoryError, VT_ERROR_TEXT("memory allocation failed, allocating %u bytes"),
                      (uint)num_bytes);
}

void *m_malloc_helper(size_t num_bytes, uint8_t flags) {
    void *ptr = gc_alloc(num_bytes, gc_flags_of(flags));
    // Null for a request of zero bytes is not a failure, so it is returned without raising.
    if (ptr == nullptr && num_bytes != 0 && (flags & M_MALLOC_RAISE_ERROR)) {
        m_malloc_fail(num_bytes);
    }
    return ptr;
}

void *m_malloc(size_t num_bytes) { return m_malloc_helper(num_bytes, M_MALLOC_RAISE_ERROR | M_MALLOC_COLLECT); }
void *m_malloc_maybe(size_t num_bytes) { return m_malloc_helper(num_bytes, M_MALLOC_COLLECT); }
void *m_malloc0(size_t num_bytes) { return m_malloc(num_bytes); }
// For data without heap pointers: a reference stored in such a block would not keep its target
// alive.
void *m_malloc_without_collect(size_t num_bytes) { return m_malloc_helper(num_bytes, M_MALLOC_RAISE_ERROR); }
void *m_malloc_maybe_without_collect(size_t num_bytes) { return m_malloc_helper(num_bytes, 0); }

void *m_realloc(void *ptr, size_t new_num_bytes) {
    void *new_ptr = gc_realloc(ptr, new_num_bytes, true);
    if (new_ptr == nullptr && new_num_bytes != 0) {
        m_malloc_fail(new_num_bytes);
    }
    return new_ptr;
}

void *m_realloc_maybe(void *ptr, size_t new_num_bytes, bool allow_move) {
    return gc_realloc(ptr, new_num_bytes, allow_move);
}

void m_free(void *ptr) { gc_free(ptr); }

void *m_tracked_calloc(size_t nmemb, size_t size) {
    // Keeps header plus nmemb * size from wrapping around; testing size first avoids a division by
    // zero.
    if (size != 0 && nmemb > (SIZE_MAX - sizeof(tracked_node_t)) / size) {
        return nullptr;
    }
    // Scanned, so that the list links keep each other alive from the root.
    auto *node = static_cast<tracked_node_t *>(gc_alloc(sizeof(tracked_node_t) + nmemb * size, 0));
    if (node == nullptr) {
        return nullptr;
    }
    auto *head = static_cast<tracked_node_t *>(VT_STATE_VM(m_tracked_head));
    node->prev = nullptr;
    node->next = head;
    if (head) {
        head->prev = node;
    }
    VT_STATE_VM(m_tracked_head) = node;
    // The caller gets the address just past the header, and m_tracked_free steps back over it.
    return node + 1;
}

void m_tracked_free(void *ptr_in) {
    if (ptr_in == nullptr) {
        return;
    }
    tracked_node_t *node = static_cast<tracked_node_t *>(ptr_in) - 1;
    if (node->next) {
        node->next->prev = node->prev;
    }
    // A node without a predecessor is the list head, so the root itself must move on.
    if (node->prev) {
        node->prev->next = node->next;
    } else {
        VT_STATE_VM(m_tracked_head) = node->next;
    }
    gc_free(node);
}
