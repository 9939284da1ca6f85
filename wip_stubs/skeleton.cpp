// Weak stand-ins used until the core's real functions exist.
#include <cstdio>
#include <cstdlib>

#include "py/gc.h"
#include "py/nlr.h"
#include "py/obj.h"
#include "py/runtime.h"

#define WIP_STUB(ret, name, params)                                        \
    __attribute__((weak)) ret name params {                                \
        std::fprintf(stderr, "%s is not built yet\n", #name);              \
        std::abort();                                                      \
    }

WIP_STUB(void, port_heap_init, ())
WIP_STUB(void *, port_malloc, (size_t, bool))
WIP_STUB(void, port_free, (void *))
WIP_STUB(void, gc_init, (void *, void *))
WIP_STUB(void, gc_deinit, ())
WIP_STUB(void, vt_pystack_init, (void *, void *))
WIP_STUB(void, vt_stack_ctrl_init, ())
WIP_STUB(void, vt_stack_set_top, (void *))
WIP_STUB(void, vt_stack_set_limit, (size_t))
WIP_STUB(void, vt_init, ())
WIP_STUB(void, vt_deinit, ())
WIP_STUB(void, vt_obj_print_helper, (const vt_print_t *, vt_obj_t, vt_print_kind_t))
WIP_STUB(const char *, qstr_str, (qstr))
extern "C" WIP_STUB(unsigned int, nlr_push, (nlr_buf_t *))
WIP_STUB(void, nlr_pop, ())
