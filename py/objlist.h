// List operations for C code beyond those in py/obj.h.
#pragma once

#include "py/obj.h"

// Remove and return the item at index (negative counts from the end). May raise IndexError.
vt_obj_t vt_obj_list_pop(vt_obj_t self_in, vt_int_t index);
// Insert before index (clamped to 0..len). May raise MemoryError.
void vt_obj_list_insert(vt_obj_t self_in, vt_int_t index, vt_obj_t value);
// Append every item of an iterable (a list's items are copied at once). Returns self.
vt_obj_t vt_obj_list_extend(vt_obj_t self_in, vt_obj_t arg);
