// Weak stand-ins for the function objects that the compiler's output is turned into.
#include <cstdio>
#include <cstdlib>

#include "py/emitglue.h"

// Defines a weak function that prints its own name and aborts, so the program links without the
// real one and stops loudly if it is called. A strong definition elsewhere takes its place at link
// time.
#define WIP_STUB(ret, name, params)                           \
    __attribute__((weak)) ret name params {                   \
        std::fprintf(stderr, "%s is not built yet\n", #name); \
        std::abort();                                         \
    }

WIP_STUB(vt_obj_t, vt_make_function_from_proto_fun, (const vt_raw_code_t *, const vt_module_context_t *,
                                                      const vt_obj_t *))
WIP_STUB(vt_obj_t, vt_make_closure_from_proto_fun, (const vt_raw_code_t *, const vt_module_context_t *, vt_uint_t,
                                                     const vt_obj_t *))
