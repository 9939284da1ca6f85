// os: the file functions (through the mount table), getenv (the settings file),
// uname and urandom.
#include "shared-bindings/os/__init__.h"

#include "extmod/vfs.h"
#include "py/runtime.h"

namespace {

vt_obj_t os_getenv(size_t n_args, const vt_obj_t *pos_args, vt_map_t *kw_args) {
    enum { ARG_key, ARG_default };
    static const vt_arg_t allowed[] = {
        {VT_QSTR_key, VT_ARG_OBJ | VT_ARG_REQUIRED, {.u_rom_obj = VT_ROM_NONE}},
        {VT_QSTR_default, VT_ARG_OBJ, {.u_rom_obj = VT_ROM_NONE}},
    };
    vt_arg_val_t args[VT_ARRAY_SIZE(allowed)];
    vt_arg_parse_all(n_args, pos_args, kw_args, VT_ARRAY_SIZE(allowed), allowed, args);
    vt_arg_validate_type(args[ARG_key].u_obj, &vt_type_str, VT_QSTR_key);
    size_t len;
    const char *key = vt_obj_str_get_data(args[ARG_key].u_obj, &len);
    return common_hal_os_getenv(key, len, args[ARG_default].u_obj);
}
VT_DEFINE_CONST_FUN_OBJ_KW(os_getenv_obj, 1, os_getenv);

const vt_rom_map_elem_t os_module_globals_table[] = {
    {VT_ROM_QSTR(VT_QSTR___name__), VT_ROM_QSTR(VT_QSTR_os)},
    {VT_ROM_QSTR(VT_QSTR_chdir), VT_ROM_PTR(&vt_vfs_chdir_obj)},
    {VT_ROM_QSTR(VT_QSTR_getcwd), VT_ROM_PTR(&vt_vfs_getcwd_obj)},
    {VT_ROM_QSTR(VT_QSTR_getenv), VT_ROM_PTR(&os_getenv_obj)},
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
