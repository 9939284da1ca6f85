// os: the file functions (through the mount table), getenv (the settings file),
// uname and urandom.
#include "shared-bindings/os/__init__.h"

#include "extmod/vfs.h"
#include "py/objnamedtuple.h"
#include "py/runtime.h"

#ifndef VT_BUILD_DATE
// Builds the Python os module: a constant globals table maps each Python name to a function
// object. The file operations come straight from the VFS layer, so this code adds only getenv,
// which checks its key and hands the lookup to common_hal_os_getenv, and uname, which fills a
// named tuple from fixed strings. All tables are constants, and nothing here keeps state between
// calls.
#define VT_BUILD_DATE __DATE__
#endif

namespace {

vt_obj_t os_getenv(size_t n_args, const vt_obj_t *pos_args, vt_map_t *kw_args) {
    enum { ARG_key, ARG_default };
    static const vt_arg_t allowed[] = {
        {VT_QSTR_key, VT_ARG_OBJ | VT_ARG_REQUIRED, {.u_rom_obj = VT_ROM_NONE}},
        {VT_QSTR_default, VT_ARG_OBJ, {.u_rom_obj = VT_ROM_NONE}},
    };
    // One slot per row of allowed, indexed by the ARG_ enum, so the enum and the rows must stay in
    // the same order.
    vt_arg_val_t args[VT_ARRAY_SIZE(allowed)];
    vt_arg_parse_all(n_args, pos_args, kw_args, VT_ARRAY_SIZE(allowed), allowed, args);
    vt_arg_validate_type(args[ARG_key].u_obj, &vt_type_str, VT_QSTR_key);
    size_t len;
    const char *key = vt_obj_str_get_data(args[ARG_key].u_obj, &len);
    // The length travels with the pointer, so the key's end doesn't depend on a terminator. When
    // the caller gives no default, None is passed and comes back for a missing key.
    return common_hal_os_getenv(key, len, args[ARG_default].u_obj);
}
VT_DEFINE_CONST_FUN_OBJ_KW(os_getenv_obj, 1, os_getenv);

// os.uname(): a named tuple as CPython's os.uname_result.
const vt_rom_obj_tuple_t<5> uname_fields = {
    {&vt_type_tuple},
    5,
    {VT_ROM_QSTR(VT_QSTR_sysname), VT_ROM_QSTR(VT_QSTR_nodename), VT_ROM_QSTR(VT_QSTR_release),
     VT_ROM_QSTR(VT_QSTR_version), VT_ROM_QSTR(VT_QSTR_machine)}};

const vt_rom_map_elem_t uname_result_locals_table[] = {
    {VT_ROM_QSTR(VT_QSTR__fields), VT_ROM_PTR(&uname_fields)},
    {VT_ROM_QSTR(VT_QSTR___module__), VT_ROM_QSTR(VT_QSTR_os)},
};
VT_DEFINE_CONST_DICT(uname_result_locals, uname_result_locals_table);

// With tuple as parent and the tuple iterator, the result also works as an ordinary five-item
// tuple. The EQ_ANY_TYPE flag lets equality with other types reach binary_op instead of being
// settled by the type difference.
VT_DEFINE_CONST_OBJ_TYPE(uname_result_type, VT_QSTR_uname_result, VT_TYPE_FLAG_EQ_ANY_TYPE,
    print, vt_namedtuple_print,
    unary_op, vt_namedtuple_unary_op,
    binary_op, vt_namedtuple_binary_op,
    attr, vt_namedtuple_attr,
    subscr, vt_namedtuple_subscr,
    iter, vt_obj_tuple_getiter,
    parent, static_cast<const void *>(&vt_type_tuple),
    locals_dict, VT_DICT_PTR(&uname_result_locals));

vt_obj_t os_uname() {
    // The order must match uname_fields, since names and values are paired by position.
    // VT_BUILD_DATE is joined by literal concatenation, so a build that overrides it must define a
    // quoted string.
    static const char *const fields[5] = {"rw612", "rw612", "10.3.0", "10.3.0 on " VT_BUILD_DATE,
                                          "FRDM-RW612 with rw612"};
    vt_obj_t items[5];
    for (size_t i = 0; i < 5; i++) {
        items[i] = vt_obj_new_str_from_cstr(fields[i]);
    }
    return vt_namedtuple_new(&uname_result_type, 5, items);
}
VT_DEFINE_CONST_FUN_OBJ_0(os_uname_obj, os_uname);

// remove and unlink share one function object, and sep is a plain string, not a function.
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
    {VT_ROM_QSTR(VT_QSTR_uname), VT_ROM_PTR(&os_uname_obj)},
    {VT_ROM_QSTR(VT_QSTR_unlink), VT_ROM_PTR(&vt_vfs_remove_obj)},
    {VT_ROM_QSTR(VT_QSTR_urandom), VT_ROM_PTR(&vt_os_urandom_obj)},
    {VT_ROM_QSTR(VT_QSTR_utime), VT_ROM_PTR(&vt_vfs_utime_obj)},
    {VT_ROM_QSTR(VT_QSTR_sep), VT_ROM_QSTR(VT_QSTR__slash_)},
};
VT_DEFINE_CONST_DICT(os_module_globals, os_module_globals_table);

}  // namespace

const vt_obj_module_t vt_module_os = {{&vt_type_module}, VT_DICT_PTR(&os_module_globals)};
