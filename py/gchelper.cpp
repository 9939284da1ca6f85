// Registers and C stack as collection roots, for the 32-bit x86 host (the board
// saves r4-r11, r12 and sp the same way). Saving the callee-saved registers into
// an array on this frame makes any heap pointer held only in a register visible
// to the stack scan that follows. The scan reads every stack word, including
// the sanitizer's guard zones, so it is exempt from address checks.
#include <cstdint>

#include "py/gc.h"
#include "py/vtstate.h"

namespace {

constexpr size_t NUM_SAVED_REGS = 5;  // ebx, esi, edi, ebp, esp

VT_NOINLINE VT_NO_SANITIZE_ADDRESS void gc_helper_get_regs(uintptr_t *regs) {
#if defined(__i386__)
    uintptr_t ebx, esi, edi, ebp, esp;
    __asm__ volatile("mov %%ebx, %0" : "=r"(ebx));
    __asm__ volatile("mov %%esi, %0" : "=r"(esi));
    __asm__ volatile("mov %%edi, %0" : "=r"(edi));
    __asm__ volatile("mov %%ebp, %0" : "=r"(ebp));
    __asm__ volatile("mov %%esp, %0" : "=r"(esp));
    regs[0] = ebx;
    regs[1] = esi;
    regs[2] = edi;
    regs[3] = ebp;
    regs[4] = esp;
#else
    __builtin_unwind_init();
    for (size_t i = 0; i < NUM_SAVED_REGS; ++i) {
        regs[i] = 0;
    }
#endif
}

}  // namespace

VT_NOINLINE VT_NO_SANITIZE_ADDRESS void gc_helper_collect_regs_and_stack() {
    volatile uintptr_t regs[NUM_SAVED_REGS];
    gc_helper_get_regs(const_cast<uintptr_t *>(regs));
    void **start = reinterpret_cast<void **>(const_cast<uintptr_t *>(regs));
    void **top = reinterpret_cast<void **>(VT_STATE_THREAD(stack_top));
    if (top > start) {
        gc_collect_root(start, static_cast<size_t>(top - start));
    }
}
