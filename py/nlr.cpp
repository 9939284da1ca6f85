// Non-local return: the handler chain, jump callbacks and the jump itself.
// The register-saving primitive for the host processor is in py/nlrx86.cpp.
#include "py/nlr.h"

#include "py/vtstate.h"

#include "supervisor/shared/safe_mode.h"

// Second half of nlr_push, reached by a tail jump once the registers are saved.
extern "C" unsigned int nlr_push_tail(nlr_buf_t *buf) {
    buf->prev = VT_STATE_THREAD(nlr_top);
    buf->pystack = VT_STATE_THREAD(pystack_cur);
    VT_STATE_THREAD(nlr_top) = buf;
    return 0;
}

void nlr_pop() {
    VT_STATE_THREAD(nlr_top) = VT_STATE_THREAD(nlr_top)->prev;
}

void nlr_push_jump_callback(nlr_jump_callback_node_t *node, nlr_jump_callback_fun_t fun) {
    node->prev = VT_STATE_THREAD(nlr_jump_callback_top);
    node->fun = fun;
    VT_STATE_THREAD(nlr_jump_callback_top) = node;
}

void nlr_pop_jump_callback(bool run_callback) {
    nlr_jump_callback_node_t *node = VT_STATE_THREAD(nlr_jump_callback_top);
    VT_STATE_THREAD(nlr_jump_callback_top) = node->prev;
    if (run_callback) {
        node->fun(node);
    }
}

// Callbacks registered inside the abandoned region lie deeper in the (downward
// growing) C stack than the handler record: run those, newest first.
void nlr_call_jump_callbacks(nlr_buf_t *nlr) {
    for (;;) {
        nlr_jump_callback_node_t *node = VT_STATE_THREAD(nlr_jump_callback_top);
        if (node == nullptr || reinterpret_cast<uintptr_t>(node) >= reinterpret_cast<uintptr_t>(nlr)) {
            break;
        }
        VT_STATE_THREAD(nlr_jump_callback_top) = node->prev;
        node->fun(node);
    }
}

VT_NORETURN void nlr_jump_fail(void *val) {
    (void)val;
    reset_into_safe_mode(SAFE_MODE_NLR_JUMP_FAIL);
}
