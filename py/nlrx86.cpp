// Register-saving primitive of the handler mechanism for 32-bit x86.
//
// regs[0] return address of nlr_push, [1] ebp, [2] esp (pointing at that
// return address), [3] ebx, [4] edi, [5] esi; the rest are unused here.
#include <cstddef>

#include "py/nlr.h"
#include "py/vtstate.h"

#if VT_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#endif

#if defined(__i386__)

static_assert(offsetof(nlr_buf_t, regs) == 8, "the assembly below addresses regs at offset 8");

// nlr_push(buf): save the callee-saved registers, the stack pointer and the
// return address into buf, then tail-jump to nlr_push_tail(buf), which links
// the handler and returns 0 to nlr_push's caller.
__asm__(
    "    .text\n"
    "    .globl nlr_push\n"
    "    .type nlr_push, @function\n"
    "nlr_push:\n"
    "    movl 4(%esp), %edx\n"
    "    movl (%esp), %eax\n"
    "    movl %eax, 8(%edx)\n"
    "    movl %ebp, 12(%edx)\n"
    "    movl %esp, 16(%edx)\n"
    "    movl %ebx, 20(%edx)\n"
    "    movl %edi, 24(%edx)\n"
    "    movl %esi, 28(%edx)\n"
    "    jmp nlr_push_tail\n"
    "    .size nlr_push, .-nlr_push\n");

VT_NORETURN VT_NOINLINE void nlr_jump(void *val) {
    nlr_buf_t *top = VT_STATE_THREAD(nlr_top);
    if (top == nullptr) {
        nlr_jump_fail(val);
    }
    top->ret_val = val;
    nlr_call_jump_callbacks(top);
    VT_STATE_THREAD(pystack_cur) = static_cast<byte *>(top->pystack);
    VT_STATE_THREAD(nlr_top) = top->prev;
#if VT_ADDRESS_SANITIZER
    __asan_handle_no_return();
#endif
    // The slot at the saved esp may have been reused by the caller since
    // nlr_push returned, so the return address is written back before ret.
    __asm__ volatile(
        "movl %0, %%edx\n"
        "movl 28(%%edx), %%esi\n"
        "movl 24(%%edx), %%edi\n"
        "movl 20(%%edx), %%ebx\n"
        "movl 16(%%edx), %%esp\n"
        "movl 12(%%edx), %%ebp\n"
        "movl 8(%%edx), %%eax\n"
        "movl %%eax, (%%esp)\n"
        "movl $1, %%eax\n"
        "ret\n"
        :
        : "r"(top)
        : "memory");
    __builtin_unreachable();
}

#else
#error "no register-saving primitive for this processor"
#endif
