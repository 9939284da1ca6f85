// Non-local return: handler records on the C stack, jumped to by raising.
//
// Rule for code that runs inside a handler: no local with a non-trivial
// destructor may be alive across a call that can raise.
#pragma once

#include "py/vtconfig.h"

// Saved registers: on the board the return address, r4-r11 and sp; on the
// 32-bit x86 host ebx, esi, edi, ebp, esp and the return address.
constexpr size_t VT_NLR_NUM_REGS = 10;

struct nlr_buf_t {
    nlr_buf_t *prev;
    void *ret_val;  // the raised exception, an object pointer
    void *regs[VT_NLR_NUM_REGS];
    void *pystack;
};

struct nlr_jump_callback_node_t;
typedef void (*nlr_jump_callback_fun_t)(void *ctx);

struct nlr_jump_callback_node_t {
    nlr_jump_callback_node_t *prev;
    nlr_jump_callback_fun_t fun;
};

// Establish a handler: 0 now; non-zero later when something raised inside it.
// Must be a macro-like call in the frame that owns `buf` (returns twice).
extern "C" unsigned int nlr_push(nlr_buf_t *buf) __attribute__((returns_twice));
extern "C" unsigned int nlr_push_tail(nlr_buf_t *buf);
void nlr_pop();
VT_NORETURN void nlr_jump(void *val);
VT_NORETURN void nlr_jump_fail(void *val);

void nlr_push_jump_callback(nlr_jump_callback_node_t *node, nlr_jump_callback_fun_t fun);
void nlr_pop_jump_callback(bool run_callback);
void nlr_call_jump_callbacks(nlr_buf_t *nlr);

// Raise with an object word.
#define nlr_raise(val) (nlr_jump(VT_OBJ_TO_PTR(val)))
