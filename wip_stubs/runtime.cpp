// Weak stand-ins for what the object model and the runtime need from other areas.
#include <cstdio>
#include <cstdlib>

#include "py/gc.h"
#include "py/obj.h"
#include "py/runtime.h"

#define WIP_STUB(ret, name, params)                           \
    __attribute__((weak)) ret name params {                   \
        std::fprintf(stderr, "%s is not built yet\n", #name); \
        std::abort();                                         \
    }

// Compiler.
struct vt_parse_tree_t;
WIP_STUB(vt_obj_t, vt_compile, (vt_parse_tree_t *, qstr, bool))

// Type records and objects of other areas, empty until they exist.
#define WIP_STUB_TYPE(type_name, qname) \
    __attribute__((weak)) extern const vt_obj_type_t type_name = {{&vt_type_type}, 0, (qname)};
