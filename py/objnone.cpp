// NoneType: the immediate constant None.
#include "py/obj.h"
#include "py/vtprint.h"

// Writes the text of None: `null` in JSON output, which has no `None`, and `None` elsewhere.
static void none_print(const vt_print_t *print, vt_obj_t self_in, vt_print_kind_t kind) {
    vt_print_str(print, kind == PRINT_JSON ? "null" : "None");
}

VT_DEFINE_CONST_OBJ_TYPE(vt_type_NoneType, VT_QSTR_NoneType, VT_TYPE_FLAG_JSON,
    print, none_print);
