// Per-input interpreter for the fuzz targets: a fresh heap and Python stack for
// every input, the input kind taken from its first byte, the rule that any
// exception other than the expected ones is a fault, and the poll budget of the
// targets that run code.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "py/gc.h"
#include "py/lexer.h"
#include "py/parse.h"
#include "py/runtime.h"
#include "supervisor/shared/background_callback.h"

// The entry points libFuzzer (or the seed replay) calls; every harness defines the second.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

struct fuzz_interpreter_t {
    void *heap;
    void *pystack;
};

constexpr size_t FUZZ_HEAP_BYTES = 256 * 1024;
constexpr size_t FUZZ_PYSTACK_BYTES = 2048;

// stack_top is a local of the fuzz entry function, so every local it has is scanned.
inline fuzz_interpreter_t fuzz_interpreter_start(void *stack_top) {
    vt_stack_ctrl_init();
    vt_stack_set_top(stack_top);
    vt_stack_set_limit(256 * 1024);
    fuzz_interpreter_t fi;
    fi.pystack = port_malloc(FUZZ_PYSTACK_BYTES, false);
    vt_pystack_init(fi.pystack, static_cast<char *>(fi.pystack) + FUZZ_PYSTACK_BYTES);
    fi.heap = port_malloc(FUZZ_HEAP_BYTES, false);
    gc_init(fi.heap, static_cast<char *>(fi.heap) + FUZZ_HEAP_BYTES);
    vt_init();
    return fi;
}

inline void fuzz_interpreter_stop(const fuzz_interpreter_t &fi) {
    vt_deinit();
    gc_deinit();
    port_free(fi.heap);
    port_free(fi.pystack);
}

// The input of the source-text targets. A global, not a local of the entry function,
// so that it keeps its value across the non-local return of a raise.
struct fuzz_source_t {
    const uint8_t *data;
    size_t size;
    vt_parse_input_kind_t kind;
};
inline fuzz_source_t fuzz_source;

// The first byte chooses the input kind (and the prompt mode for single input).
inline void fuzz_take_source(const uint8_t *data, size_t size) {
    fuzz_source = {data, size, VT_PARSE_FILE_INPUT};
    if (size > 0) {
        fuzz_source = {data + 1, size - 1, static_cast<vt_parse_input_kind_t>(data[0] % 3)};
    }
}

inline void fuzz_check_exception(vt_obj_t exc, bool (*expected)(vt_obj_t)) {
    if (!expected(exc)) {
        std::fprintf(stderr, "unexpected exception of type %s\n", vt_obj_get_type_str(exc));
        std::abort();
    }
}

// The input as source text of its kind, parsed. May raise.
inline vt_parse_tree_t fuzz_parse_source() {
    const char *text = reinterpret_cast<const char *>(fuzz_source.data);
    vt_lexer_t *lex = vt_lexer_new_from_str_len(VT_QSTR__lt_string_gt_, text, fuzz_source.size, 0);
    return vt_parse(lex, fuzz_source.kind);
}

// Code that runs gets a budget of poll points: every FUZZ_POLL_BUDGET polls a keyboard
// interrupt is scheduled, so every loop ends (a handler that swallows it gets the next).
constexpr int FUZZ_POLL_BUDGET = 200;

struct fuzz_budget_t {
    background_callback_t cb;
    int left;
    bool armed;
};
inline fuzz_budget_t fuzz_budget;

inline void fuzz_budget_tick(void *) {
    if (!fuzz_budget.armed) {
        return;
    }
    if (--fuzz_budget.left <= 0) {
        fuzz_budget.left = FUZZ_POLL_BUDGET;
        vt_sched_keyboard_interrupt();
    }
    background_callback_add(&fuzz_budget.cb, fuzz_budget_tick, nullptr);
}

inline void fuzz_budget_start() {
    fuzz_budget.armed = true;
    fuzz_budget.left = FUZZ_POLL_BUDGET;
    background_callback_add(&fuzz_budget.cb, fuzz_budget_tick, nullptr);
}

// Unqueues the tick and drops an interrupt that was scheduled but not taken.
inline void fuzz_budget_stop() {
    fuzz_budget.armed = false;
    background_callback_run_all();
    VT_STATE_THREAD(vt_pending_exception) = VT_OBJ_NULL;
}

// Every fuzz program includes this header once: the outer heap is set up before the first input.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    port_heap_init();
    return 0;
}
