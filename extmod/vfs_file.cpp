// The file-object layer shared by the filesystems (see vfs_file.h).
#include "extmod/vfs_file.h"

#include "py/runtime.h"
#include "py/vtprint.h"

// Holds what file objects of different filesystems share: mode parsing, the printed form and the
// table of Python methods. Those methods are mainly generic stream helpers, which reach a file
// through its type's stream protocol. The parser counts letters by group and refuses a wrong
// count: "rb+" gives kind 'r' with plus and binary set, while "" and "rw" are invalid.
vt_vfs_open_mode_t vt_vfs_parse_mode(const char *mode) {
    vt_vfs_open_mode_t m = {0, false, false};
    int kinds = 0, plus = 0, bt = 0;
    for (const char *p = mode; *p; p++) {
        switch (*p) {
            case 'r':
            case 'w':
            case 'x':
            case 'a':
                m.kind = *p;
                kinds++;
                break;
            case '+':
                m.plus = true;
                plus++;
                break;
            case 'b':
                m.binary = true;
                bt++;
                break;
            case 't':
                bt++;
                break;
            default:
                vt_arg_error_invalid(VT_QSTR_mode);
        }
    }
    if (kinds != 1 || plus > 1 || bt > 1) {
        vt_arg_error_invalid(VT_QSTR_mode);
    }
    return m;
}

void vt_vfs_file_print(const vt_print_t *print, vt_obj_t self_in, vt_print_kind_t kind) {
    vt_printf(print, "<io.%q %p>", static_cast<qstr>(vt_obj_get_type(self_in)->name), VT_OBJ_TO_PTR(self_in));
}

namespace {

// __del__ is the stream close, so a type using this table must accept a close on an already closed
// file.
const vt_rom_map_elem_t file_locals_table[] = {
    VT_STREAM_FILE_METHOD_ROWS,
    {VT_ROM_QSTR(VT_QSTR___enter__), VT_ROM_PTR(&vt_identity_obj)},
    {VT_ROM_QSTR(VT_QSTR___exit__), VT_ROM_PTR(&vt_stream___exit___obj)},
    {VT_ROM_QSTR(VT_QSTR___del__), VT_ROM_PTR(&vt_stream_close_obj)},
};

}  // namespace

VT_DEFINE_CONST_DICT(vt_vfs_file_locals_dict, file_locals_table);
