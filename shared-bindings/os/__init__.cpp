// os: the file functions (through the mount table), uname and urandom.
// getenv (the settings file) joins this table from its own area.
#include "extmod/vfs.h"
#include "py/objmodule.h"
#include "py/runtime.h"

namespace {

const vt_rom_map_elem_t os_module_globals_table[] = {
    {VT_ROM_QSTR(VT_QSTR___name__), VT_ROM_QSTR(VT_QSTR_os)},
    {VT_ROM_QSTR(VT_QSTR_chdir), VT_ROM_PTR(&vt_vfs_chdir_obj)},
    {VT_ROM_QSTR(VT_QSTR_getcwd), VT_ROM_PTR(&vt_vfs_getcwd_obj)},
    {VT_ROM_QSTR(VT_QSTR_ilistdir), VT_ROM_PTR(&vt_vfs_ilistdir_obj)},
    {VT_ROM_QSTR(VT_QSTR_listdir), VT_ROM_PTR(&vt_vfs_listdir_obj)},
    {VT_ROM_QSTR(VT_QSTR_mkdir), VT_ROM_PTR(&vt_vfs_mkdir_obj)},
    {VT_ROM_QSTR(VT_QSTR_remove), VT_ROM_PTR(&vt_vfs_remove_obj)},
    {VT_ROM_QSTR(VT_QSTR_rename), VT_ROM_PTR(&vt_vfs_rename_obj)},
    {VT_ROM_QSTR(VT_QSTR_rmdir), VT_ROM_PTR(&vt_vfs_rmdir_obj)},
    {VT_ROM_QSTR(VT_QSTR_stat), VT_ROM_PTR(&vt_vfs_stat_obj)},
    {VT_ROM_QSTR(VT_QSTR_statvfs), VT_ROM_PTR(&vt_vfs_statvfs_obj)},
    {VT_ROM_QSTR(VT_QSTR_sync), VT_ROM_PTR(&vt_vfs_sync_obj)},
    {VT_ROM_QSTR(VT_QSTR_uname), VT_ROM_PTR(&vt_os_uname_obj)},
    {VT_ROM_QSTR(VT_QSTR_unlink), VT_ROM_PTR(&vt_vfs_remove_obj)},
    {VT_ROM_QSTR(VT_QSTR_urandom), VT_ROM_PTR(&vt_os_urandom_obj)},
    {VT_ROM_QSTR(VT_QSTR_utime), VT_ROM_PTR(&vt_vfs_utime_obj)},
    {VT_ROM_QSTR(VT_QSTR_sep), VT_ROM_QSTR(VT_QSTR__slash_)},
};
VT_DEFINE_CONST_DICT(os_module_globals, os_module_globals_table);

}  // namespace

const vt_obj_module_t vt_module_os = {{&vt_type_module}, VT_DICT_PTR(&os_module_globals)};
