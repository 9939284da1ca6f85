// Per-input interpreter for the fuzz targets: a fresh heap and Python stack for
// every input, the input kind taken from its first byte, and the rule that any
// exception other than the expected ones is a fault.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "py/gc.h"
#include "py/lexer.h"
#include "py/parse.h"
#include "py/runtime.h"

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

// The first byte chooses the input kind (and the prompt mode for single input).
inline vt_parse_input_kind_t fuzz_take_input_kind(const uint8_t **data, size_t *size) {
    if (*size == 0) {
        return VT_PARSE_FILE_INPUT;
    }
    auto kind = static_cast<vt_parse_input_kind_t>((*data)[0] % 3);
    ++*data;
    --*size;
    return kind;
}

inline void fuzz_check_exception(vt_obj_t exc, bool (*expected)(vt_obj_t)) {
    if (!expected(exc)) {
        std::fprintf(stderr, "unexpected exception of type %s\n", vt_obj_get_type_str(exc));
        std::abort();
    }
}

// The input as source text of the given kind, parsed. May raise.
inline vt_parse_tree_t fuzz_parse_input(const uint8_t *data, size_t size, vt_parse_input_kind_t kind) {
    vt_lexer_t *lex =
        vt_lexer_new_from_str_len(VT_QSTR__lt_string_gt_, reinterpret_cast<const char *>(data), size, 0);
    return vt_parse(lex, kind);
}

// Every fuzz program includes this header once: the outer heap is set up before the first input.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    port_heap_init();
    return 0;
}
