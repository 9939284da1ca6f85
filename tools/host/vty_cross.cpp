// `vty-cross FILE.py [-o OUT.vty]`: compile source to a precompiled file the loader accepts.
#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "py/compile.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/parse.h"
#include "py/persistentcode.h"
#include "py/runtime.h"

namespace {

void write_file(void *data, const char *str, size_t len) {
    std::fwrite(str, 1, len, static_cast<std::FILE *>(data));
}

int usage() {
    std::fprintf(stderr, "usage: vty-cross FILE.py [-o OUT.vty]\n");
    return 2;
}

// pthread_attr_getstack gives the lowest address of the stack, so adding the size gives the top,
// where a downward-growing stack begins. The size goes back to the caller for the stack limit.
void *thread_stack_top(size_t *size) {
    pthread_attr_t attr;
    void *addr = nullptr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstack(&attr, &addr, size);
    pthread_attr_destroy(&attr);
    return static_cast<char *>(addr) + *size;
}

}  // namespace

int main(int argc, char **argv) {
    const char *volatile in = nullptr;  // read again after a raise
    std::string out;
    for (int i = 1; i < argc; i++) {
        // A trailing -o with no name after it fails this test and falls through to the usage
        // error.
        if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
            out = argv[++i];
        } else if (argv[i][0] == '-' || in != nullptr) {
            return usage();
        } else {
            in = argv[i];
        }
    }
    if (in == nullptr) {
        return usage();
    }
    if (out.empty()) {
        out = in;
        size_t n = out.size();
        // Only a name longer than the suffix loses it: a.py becomes a.vty, while a bare .py
        // becomes .py.vty.
        if (n > 3 && out.compare(n - 3, 3, ".py") == 0) {
            out.resize(n - 3);
        }
        out += ".vty";
    }

    // Compiling large sources needs room: the whole virtual RAM, a generous first area.
    port_heap_set_ram_size(64 * 1024 * 1024);
    port_heap_init();
    size_t stack_size;
    void *top = thread_stack_top(&stack_size);
    vt_stack_ctrl_init();
    vt_stack_set_top(top);
    // The margin lets the limit trip before the real stack ends: 8192 KiB gives 8064 KiB. At 256
    // KiB or less, half is used, so the subtraction can't wrap or leave too little.
    vt_stack_set_limit(stack_size > 256 * 1024 ? stack_size - 128 * 1024 : stack_size / 2);
    constexpr size_t heap_size = 1024 * 1024;
    constexpr size_t pystack_size = 16 * 1024;
    void *pystack = port_malloc(pystack_size, false);
    void *heap = port_malloc(heap_size, false);
    vt_pystack_init(pystack, static_cast<char *>(pystack) + pystack_size);
    gc_init(heap, static_cast<char *>(heap) + heap_size);
    vt_init();

    // Both are changed after nlr_push and read after a raise jumps back, so volatile keeps their
    // values from being lost in registers.
    volatile int status = 0;
    std::FILE *volatile f = nullptr;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        vt_lexer_t *lex = vt_lexer_new_from_file(qstr_from_str(in));
        qstr source_name = lex->source_name;
        vt_parse_tree_t tree = vt_parse(lex, VT_PARSE_FILE_INPUT);
        vt_compiled_module_t cm = vt_compile_to_raw_code(&tree, source_name, false);
        // Opened only once compilation has succeeded, so a syntax error leaves an earlier output
        // file untouched.
        f = std::fopen(out.c_str(), "wb");
        if (f == nullptr) {
            nlr_pop();
            std::fprintf(stderr, "vty-cross: can't write %s\n", out.c_str());
            status = 1;
        } else {
            vt_print_t print = {f, write_file};
            vt_raw_code_save(&cm, &print);
            nlr_pop();
            // Closing flushes buffered bytes, so a full disk may show up only here.
            if (std::fclose(f) != 0) {
                std::fprintf(stderr, "vty-cross: can't write %s\n", out.c_str());
                status = 1;
            }
            f = nullptr;
        }
    } else {
        // Reported as the board reports an uncaught error.
        vt_print_t err = {stderr, write_file};
        vt_obj_print_exception(&err, VT_OBJ_FROM_PTR(nlr.ret_val));
        status = 1;
        // A non-null handle means the raise came while saving, so the partial file is removed.
        if (f != nullptr) {
            std::fclose(f);
            std::remove(out.c_str());
        }
    }
    vt_deinit();
    gc_deinit();
    return status;
}
