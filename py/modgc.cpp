// The gc module: collection control and heap statistics.
#include "py/gc.h"
#include "py/obj.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "py/vtstate.h"

namespace {

vt_obj_t gc_collect_fn() {
    // Called from a finaliser, a collection is already running: a nested one
    // would unmark the live objects of the outer one, which then frees them.
    if (!gc_is_locked()) {
        gc_collect();
    }
    return vt_const_none;
}
VT_DEFINE_CONST_FUN_OBJ_0(gc_collect_obj, gc_collect_fn);

vt_obj_t gc_disable_fn() {
    VT_STATE_MEM(gc_auto_collect_enabled) = 0;
    return vt_const_none;
}
VT_DEFINE_CONST_FUN_OBJ_0(gc_disable_obj, gc_disable_fn);

vt_obj_t gc_enable_fn() {
    VT_STATE_MEM(gc_auto_collect_enabled) = 1;
    return vt_const_none;
}
VT_DEFINE_CONST_FUN_OBJ_0(gc_enable_obj, gc_enable_fn);

vt_obj_t gc_isenabled_fn() { return vt_obj_new_bool(VT_STATE_MEM(gc_auto_collect_enabled)); }
VT_DEFINE_CONST_FUN_OBJ_0(gc_isenabled_obj, gc_isenabled_fn);

vt_obj_t gc_mem_alloc_fn() {
    gc_info_t info;
    gc_info(&info);
    return vt_obj_new_int_from_uint(info.used);
}
VT_DEFINE_CONST_FUN_OBJ_0(gc_mem_alloc_obj, gc_mem_alloc_fn);

// Free bytes in the existing areas plus the largest area the heap could still add.
vt_obj_t gc_mem_free_fn() {
    gc_info_t info;
    gc_info(&info);
    return vt_obj_new_int_from_uint(info.free + info.max_new_split);
}
VT_DEFINE_CONST_FUN_OBJ_0(gc_mem_free_obj, gc_mem_free_fn);

const vt_rom_map_elem_t gc_module_globals_table[] = {
    {VT_ROM_QSTR(VT_QSTR___name__), VT_ROM_QSTR(VT_QSTR_gc)},
    {VT_ROM_QSTR(VT_QSTR_collect), VT_ROM_PTR(&gc_collect_obj)},
    {VT_ROM_QSTR(VT_QSTR_disable), VT_ROM_PTR(&gc_disable_obj)},
    {VT_ROM_QSTR(VT_QSTR_enable), VT_ROM_PTR(&gc_enable_obj)},
    {VT_ROM_QSTR(VT_QSTR_isenabled), VT_ROM_PTR(&gc_isenabled_obj)},
    {VT_ROM_QSTR(VT_QSTR_mem_alloc), VT_ROM_PTR(&gc_mem_alloc_obj)},
    {VT_ROM_QSTR(VT_QSTR_mem_free), VT_ROM_PTR(&gc_mem_free_obj)},
};

}  // namespace

VT_DEFINE_CONST_DICT(vt_module_gc_globals, gc_module_globals_table);

const vt_obj_module_t vt_module_gc = {
    {&vt_type_module},
    const_cast<vt_obj_dict_t *>(&vt_module_gc_globals),
};
