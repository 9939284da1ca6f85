// libFuzzer target: lex and parse arbitrary bytes. Any input must end in a parse
// tree or in SyntaxError, IndentationError, MemoryError or NotImplementedError
// (`\N` escapes); anything else (another exception, a crash, a sanitizer report)
// is a fault. Build and run: tools/fuzz_parse.sh.
#include <cstdio>
#include <cstdlib>

#include "py/gc.h"
#include "py/parse.h"
#include "py/runtime.h"

namespace {

constexpr size_t FUZZ_HEAP_BYTES = 256 * 1024;
constexpr size_t FUZZ_PYSTACK_BYTES = 2048;

bool expected_error(vt_obj_t exc) {
    const vt_obj_type_t *t = vt_obj_get_type(exc);
    return t == &vt_type_SyntaxError || t == &vt_type_IndentationError || t == &vt_type_MemoryError ||
           t == &vt_type_NotImplementedError;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    port_heap_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    int stack_marker;
    vt_stack_ctrl_init();
    vt_stack_set_top(&stack_marker);
    vt_stack_set_limit(256 * 1024);
    void *pystack = port_malloc(FUZZ_PYSTACK_BYTES, false);
    vt_pystack_init(pystack, static_cast<char *>(pystack) + FUZZ_PYSTACK_BYTES);
    void *heap = port_malloc(FUZZ_HEAP_BYTES, false);
    gc_init(heap, static_cast<char *>(heap) + FUZZ_HEAP_BYTES);
    vt_init();

    // The first byte chooses the input kind.
    vt_parse_input_kind_t kind = VT_PARSE_FILE_INPUT;
    if (size > 0) {
        kind = static_cast<vt_parse_input_kind_t>(data[0] % 3);
        ++data;
        --size;
    }
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        vt_lexer_t *lex = vt_lexer_new_from_str_len(VT_QSTR__lt_string_gt_, reinterpret_cast<const char *>(data),
                                                    size, 0);
        vt_parse_tree_t tree = vt_parse(lex, kind);
        vt_parse_tree_clear(&tree);
        nlr_pop();
    } else {
        vt_obj_t exc = VT_OBJ_FROM_PTR(nlr.ret_val);
        if (!expected_error(exc)) {
            std::fprintf(stderr, "unexpected exception of type %s\n", vt_obj_get_type_str(exc));
            std::abort();
        }
    }

    vt_deinit();
    gc_deinit();
    port_free(heap);
    port_free(pystack);
    return 0;
}
