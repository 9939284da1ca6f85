// Two-level segregated-fit allocator: constant-time malloc and free over one or
// more memory pools. The control record lives at the start of the memory given
// to tlsf_create; pools can be added at any time afterwards.
//
// Every block carries an 8-byte header {size and flags, previous physical block};
// user pointers and sizes are multiples of 8. Not thread-safe: callers serialise.
#pragma once

#include <cstddef>

typedef void *tlsf_t;
typedef void *pool_t;

// Create a control record in mem (at least tlsf_size() bytes); none if too small.
tlsf_t tlsf_create(void *mem);
// A control record followed by one pool over the rest of bytes.
tlsf_t tlsf_create_with_pool(void *mem, size_t bytes);
pool_t tlsf_get_pool(tlsf_t tlsf);  // the pool made by tlsf_create_with_pool

// Add a pool over [mem, mem + bytes); none if it is too small or too large.
pool_t tlsf_add_pool(tlsf_t tlsf, void *mem, size_t bytes);
// Only a pool whose blocks are all free can be removed.
void tlsf_remove_pool(tlsf_t tlsf, pool_t pool);

void *tlsf_malloc(tlsf_t tlsf, size_t bytes);  // none for 0 bytes or no room
void tlsf_free(tlsf_t tlsf, void *ptr);        // none is ignored
void *tlsf_realloc(tlsf_t tlsf, void *ptr, size_t size);

// Usable bytes of an allocated block.
size_t tlsf_block_size(void *ptr);
// Largest request that a free block of block_size usable bytes is certain to satisfy.
size_t tlsf_fit_size(tlsf_t tlsf, size_t block_size);

typedef void (*tlsf_walker)(void *ptr, size_t size, int used, void *user);
void tlsf_walk_pool(pool_t pool, tlsf_walker walker, void *user);

size_t tlsf_size();           // bytes of the control record
size_t tlsf_pool_overhead();  // bytes a pool spends on its own headers
size_t tlsf_block_size_max(); // largest block a pool may hold
// Consistency check of the control record and every free list; 0 when sound.
int tlsf_check(tlsf_t tlsf);
int tlsf_check_pool(pool_t pool);
