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

