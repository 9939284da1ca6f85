// Weak stand-ins for the bytearray type, which str and bytes refer to
// (shared methods, bytes-like arguments) until it lands.
#include <cstdio>
#include <cstdlib>

#include "py/obj.h"
#include "py/runtime.h"

#define WIP_STUB(ret, name, params)                           \
    __attribute__((weak)) ret name params {                   \
        std::fprintf(stderr, "%s is not built yet\n", #name); \
        std::abort();                                         \
    }

#define WIP_TYPE_STUB(type_name, qname) \
    __attribute__((weak)) extern const vt_obj_type_t type_name = {{&vt_type_type}, 0, qname};

WIP_STUB(vt_obj_t, vt_obj_new_bytearray, (size_t, const void *))
WIP_STUB(vt_obj_t, vt_obj_new_bytearray_by_ref, (size_t, void *))

WIP_TYPE_STUB(vt_type_bytearray, VT_QSTR_bytearray)
