// Static check of one code block before it may run: an abstract interpretation of
// the value stack (depth and the kind of every slot) and of the exception-handler
// stack over all paths, including exception edges and the unwinding of finally
// blocks by return, break and continue.
#pragma once

#include "py/emitglue.h"

// True when the code block is safe to run: operands decode inside the block, jumps land
// on instruction starts, every path keeps the value stack within the frame and the
// handler stack within its size, every instruction finds slots of the kinds it reads,
// no path runs off the end, and MAKE_FUNCTION / MAKE_CLOSURE match their children's
// default-argument signatures (children not yet filled are not looked at).
// compiler_output trusts one idiom of the compiler that is not safe in general: the async
// with handler's match of an exception against the global BaseException (a program that
// rebinds that name breaks it). Precompiled files are checked without it. On refusal,
// *fault (if not null) names the fault (a static text for diagnostics only) and the
// offset in the block of the instruction where it was found.
// Allocates its work arrays on the heap (may raise MemoryError); never raises otherwise.
struct vt_bc_verify_fault_t {
    const char *why;
    size_t offset;
};
bool vt_bc_verify(const byte *code, size_t len, vt_raw_code_t *const *children, size_t n_children,
                  bool compiler_output, vt_bc_verify_fault_t *fault);

// Debug and Sanitize builds verify what the compiler emits (py/emitglue.cpp) while this is
// true; tests that drive the emitter with sequences that are not programs clear it.
extern bool vt_bc_verify_compiled_code;
