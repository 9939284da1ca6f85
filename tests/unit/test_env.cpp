/*
 * Brings an interpreter up and down around a test and renders its objects as std::string for
 * comparison. The outer heap is initialised once per process, while the stack limits, pystack and
 * collector heap are set up by each start. Start and stop must pair up, because the two region
 * pointers are file-wide and a second start would overwrite them.
 */
#include "tests/unit/test_env.h"

#include <pthread.h>
#include <zephyr/kernel.h>

#include "py/gc.h"
#include "py/runtime.h"
#include "py/vtprint.h"

namespace {

void *heap_region;
void *pystack_region;
bool outer_heap_ready;

void *thread_stack_top() {
    pthread_attr_t attr;
    void *addr = nullptr;
    size_t size = 0;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstack(&attr, &addr, &size);
    pthread_attr_destroy(&attr);
    // pthread reports the lowest address of the stack; it grows down, so its top is addr + size.
    return static_cast<char *>(addr) + size;
}

void append_to_string(void *data, const char *str, size_t len) {
    static_cast<std::string *>(data)->append(str, len);
}

}  // namespace

void vt_test_start(const vt_test_options_t &opts) {
    if (!outer_heap_ready) {
        port_heap_init();
        outer_heap_ready = true;
    }
    vt_stack_ctrl_init();
    // The top of the thread's whole stack: the test body's frame lies above this
    // function's, and the collector must see the objects it holds.
    vt_stack_set_top(thread_stack_top());
    vt_stack_set_limit(256 * 1024);
    pystack_region = port_malloc(opts.pystack_bytes, false);
    vt_pystack_init(pystack_region, static_cast<char *>(pystack_region) + opts.pystack_bytes);
    heap_region = port_malloc(opts.heap_bytes, false);
    gc_init(heap_region, static_cast<char *>(heap_region) + opts.heap_bytes);
    vt_init();
}

void vt_test_stop() {
    // The interpreter goes first, then the collector, and only then the memory both were given.
    vt_deinit();
    gc_deinit();
    port_free(heap_region);
    port_free(pystack_region);
    heap_region = pystack_region = nullptr;
}

std::string vt_test_print(vt_obj_t o, vt_print_kind_t kind) {
    std::string out;
    vt_print_t print{&out, append_to_string};
    vt_obj_print_helper(&print, o, kind);
    return out;
}

std::string vt_test_exception_text(vt_obj_t exc) {
    std::string out;
    vt_print_t print{&out, append_to_string};
    vt_obj_print_helper(&print, exc, PRINT_EXC);
    return out;
}

std::string vt_test_message(const compressed_string_t *text) {
    std::string buf(decompress_length(text), '\0');
    decompress(text, buf.data());
    // The decompressed length counts the terminator, which must not become part of the
    // std::string.
    buf.resize(buf.size() - 1);
    return buf;
}

void vt_test_virtual_clock(bool on) { host_kernel_set_virtual_clock(on); }
