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

struct vt_obj_instance_t;

// Background work (supervisor): nothing queued yet.
__attribute__((weak)) void background_callback_run_all() {}

// Classes, generators, builtins.
WIP_STUB(vt_obj_t, vt_obj_instance_call, (vt_obj_t, size_t, size_t, const vt_obj_t *))
WIP_STUB(bool, vt_obj_instance_is_callable, (vt_obj_t))
WIP_STUB(vt_obj_t, vt_obj_instance_getiter, (vt_obj_t, vt_obj_iter_buf_t *))
WIP_STUB(vt_obj_instance_t *, vt_obj_new_instance, (const vt_obj_type_t *, const vt_obj_type_t **))
WIP_STUB(vt_obj_t, vt_obj_new_type, (qstr, vt_obj_t, vt_obj_t))
struct vt_parse_tree_t;
WIP_STUB(vt_obj_t, vt_compile, (vt_parse_tree_t *, qstr, bool))
WIP_STUB(vt_vm_return_kind_t, vt_obj_gen_resume, (vt_obj_t, vt_obj_t, vt_obj_t, vt_obj_t *))

// Type records and objects of other areas, empty until they exist.
#define WIP_STUB_TYPE(type_name, qname) \
    __attribute__((weak)) extern const vt_obj_type_t type_name = {{&vt_type_type}, 0, (qname)};
WIP_STUB_TYPE(vt_type_gen_instance, VT_QSTR_generator)

extern const vt_obj_dict_t vt_module_builtins_globals;
__attribute__((weak)) extern const vt_obj_dict_t vt_module_builtins_globals = {{&vt_type_dict}, {1, 1, 1, 0, 0, nullptr}};

static vt_obj_t stub_builtin_next(vt_obj_t it) {
    vt_obj_t ret = vt_iternext(it);
    if (ret == VT_OBJ_NULL) {
        vt_raise_StopIteration(VT_STATE_THREAD(stop_iteration_arg));
    }
    return ret;
}
extern const vt_obj_fun_builtin_fixed_t vt_builtin_next_obj;
__attribute__((weak)) extern const vt_obj_fun_builtin_fixed_t vt_builtin_next_obj = {{&vt_type_fun_builtin_1},
                                                                                    {._1 = stub_builtin_next}};
static vt_obj_t stub_build_class(size_t, const vt_obj_t *) {
    std::fprintf(stderr, "__build_class__ is not built yet\n");
    std::abort();
}
extern const vt_obj_fun_builtin_var_t vt_builtin___build_class___obj;
__attribute__((weak)) extern const vt_obj_fun_builtin_var_t vt_builtin___build_class___obj = {
    {&vt_type_fun_builtin_var}, VT_OBJ_FUN_MAKE_SIG(2, VT_OBJ_FUN_ARGS_MAX, false), {.var = stub_build_class}};
WIP_STUB_TYPE(vt_type_module, VT_QSTR_module)

// Subclass test over native bases only, until user classes exist.
__attribute__((weak)) bool vt_obj_is_subclass_fast(vt_obj_t object, vt_obj_t classinfo) {
    const vt_obj_type_t *t = VT_OBJ_TO_PTR<vt_obj_type_t>(object);
    for (int depth = 0; t != nullptr && depth < 32; ++depth) {
        if (VT_OBJ_FROM_PTR(t) == classinfo) {
            return true;
        }
        if (!VT_OBJ_TYPE_HAS_SLOT(t, parent)) {
            return false;
        }
        t = static_cast<const vt_obj_type_t *>(VT_OBJ_TYPE_GET_SLOT(t, parent));
    }
    return false;
}
