// Cells: the boxes that hold variables shared between a function and its closures.
#include "py/bc_frame.h"

vt_obj_t vt_obj_new_cell(vt_obj_t obj) {
    vt_obj_cell_t *o = vt_obj_malloc(vt_obj_cell_t, &vt_type_cell);
    o->obj = obj;
    return VT_OBJ_FROM_PTR(o);
}

VT_DEFINE_CONST_OBJ_TYPE(vt_type_cell, VT_QSTR_NULL, VT_TYPE_FLAG_NONE);
