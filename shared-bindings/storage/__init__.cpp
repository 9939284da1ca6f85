// storage: mount, umount, remount, getmount, erase_filesystem and the USB drive switches.
#include "shared-bindings/storage/__init__.h"

#include "extmod/vfs_fat.h"
#include "py/runtime.h"

namespace {

// Builds the Python storage module, a thin layer over the common_hal storage functions. Each
// wrapper parses its arguments, converts paths with vt_obj_str_get_path and passes the work on;
// the mount table and the USB state aren't kept here. Failures surface as Python exceptions: mount
// checks the filesystem's type itself, and the USB switches turn a false result into a
// RuntimeError.
vt_obj_t storage_mount(size_t n_args, const vt_obj_t *args, vt_map_t *kw_args) {
    enum { ARG_filesystem, ARG_mount_path, ARG_readonly };
    static const vt_arg_t allowed[] = {
        {VT_QSTR_filesystem, VT_ARG_OBJ | VT_ARG_REQUIRED, {.u_rom_obj = VT_ROM_NONE}},
        {VT_QSTR_mount_path, VT_ARG_OBJ | VT_ARG_REQUIRED, {.u_rom_obj = VT_ROM_NONE}},
        {VT_QSTR_readonly, VT_ARG_BOOL | VT_ARG_KW_ONLY, {.u_bool = false}},
    };
    vt_arg_val_t vals[VT_ARRAY_SIZE(allowed)];
    vt_arg_parse_all(n_args, args, kw_args, VT_ARRAY_SIZE(allowed), allowed, vals);
    vt_obj_t fs = vals[ARG_filesystem].u_obj;
    // Only VfsFat objects may be mounted, and the check runs before the path is converted. The
    // message names the argument, the expected type and the type received.
    if (!vt_obj_is_type(fs, &vt_fat_vfs_type)) {
        vt_raise_TypeError_varg(VT_ERROR_TEXT("%q must be of type %q, not %q"), VT_QSTR_filesystem, VT_QSTR_VfsFat,
                                static_cast<qstr>(vt_obj_get_type(fs)->name));
    }
    common_hal_storage_mount(fs, vt_obj_str_get_path(vals[ARG_mount_path].u_obj), vals[ARG_readonly].u_bool);
    return vt_const_none;
}
// The minimum of 0 positional arguments lets both required ones be given by keyword; the parser
// still raises if either is absent.
VT_DEFINE_CONST_FUN_OBJ_KW(storage_mount_obj, 0, storage_mount);

vt_obj_t storage_umount(vt_obj_t mnt_in) {
    // A str is taken as a mount path; anything else is treated as the mounted filesystem object
    // itself.
    if (vt_obj_is_str(mnt_in)) {
        common_hal_storage_umount_path(vt_obj_str_get_path(mnt_in));
    } else {
        common_hal_storage_umount_object(mnt_in);
    }
    return vt_const_none;
}
VT_DEFINE_CONST_FUN_OBJ_1(storage_umount_obj, storage_umount);

vt_obj_t storage_remount(size_t n_args, const vt_obj_t *args, vt_map_t *kw_args) {
    enum { ARG_mount_path, ARG_readonly, ARG_disable_concurrent_write_protection };
    // Unlike in mount, readonly may be given by position here. It defaults to false, so remount
    // with just a path asks for a writable mount.
    static const vt_arg_t allowed[] = {
        {VT_QSTR_mount_path, VT_ARG_OBJ | VT_ARG_REQUIRED, {.u_rom_obj = VT_ROM_NONE}},
        {VT_QSTR_readonly, VT_ARG_BOOL, {.u_bool = false}},
        {VT_QSTR_disable_concurrent_write_protection, VT_ARG_BOOL | VT_ARG_KW_ONLY, {.u_bool = false}},
    };
    vt_arg_val_t vals[VT_ARRAY_SIZE(allowed)];
    vt_arg_parse_all(n_args, args, kw_args, VT_ARRAY_SIZE(allowed), allowed, vals);
    // The concurrent-write switch is keyword-only, so it can't be turned on by a stray positional
    // argument.
    common_hal_storage_remount(vt_obj_str_get_path(vals[ARG_mount_path].u_obj), vals[ARG_readonly].u_bool,
                               vals[ARG_disable_concurrent_write_protection].u_bool);
    return vt_const_none;
}
VT_DEFINE_CONST_FUN_OBJ_KW(storage_remount_obj, 0, storage_remount);

// Hands back the object that the common_hal lookup returns for the path.
vt_obj_t storage_getmount(vt_obj_t path) { return common_hal_storage_getmount(vt_obj_str_get_path(path)); }
VT_DEFINE_CONST_FUN_OBJ_1(storage_getmount_obj, storage_getmount);

vt_obj_t storage_erase_filesystem(size_t n_args, const vt_obj_t *args, vt_map_t *kw_args) {
    enum { ARG_extended };
    static const vt_arg_t allowed[] = {
        {VT_QSTR_extended, VT_ARG_OBJ | VT_ARG_KW_ONLY, {.u_rom_obj = VT_ROM_NONE}},
    };
    vt_arg_val_t vals[VT_ARRAY_SIZE(allowed)];
    vt_arg_parse_all(n_args, args, kw_args, VT_ARRAY_SIZE(allowed), allowed, vals);
    vt_obj_t extended = vals[ARG_extended].u_obj;
    // None counts as false, and other values go by their Python truth. The function ends here
    // without a return value, so it depends on this call not coming back; if that ever changes, a
    // return must be added.
    common_hal_storage_erase_filesystem(extended != vt_const_none && vt_obj_is_true(extended));
}
VT_DEFINE_CONST_FUN_OBJ_KW(storage_erase_filesystem_obj, 0, storage_erase_filesystem);

vt_obj_t storage_disable_usb_drive() {
    // A false result means that the change was refused, and it is raised so that a script doesn't
    // carry on as if the drive were hidden.
    if (!common_hal_storage_disable_usb_drive()) {
        vt_raise_RuntimeError(VT_ERROR_TEXT("Cannot change USB devices now"));
    }
    return vt_const_none;
}
VT_DEFINE_CONST_FUN_OBJ_0(storage_disable_usb_drive_obj, storage_disable_usb_drive);

vt_obj_t storage_enable_usb_drive() {
    // Reports refusal in the same way and with the same text as the disable call.
    if (!common_hal_storage_enable_usb_drive()) {
        vt_raise_RuntimeError(VT_ERROR_TEXT("Cannot change USB devices now"));
    }
    return vt_const_none;
}
VT_DEFINE_CONST_FUN_OBJ_0(storage_enable_usb_drive_obj, storage_enable_usb_drive);

// VfsFat is exported as the type itself, so scripts can build the kind of object that mount
// accepts.
const vt_rom_map_elem_t storage_module_globals_table[] = {
    {VT_ROM_QSTR(VT_QSTR___name__), VT_ROM_QSTR(VT_QSTR_storage)},
    {VT_ROM_QSTR(VT_QSTR_mount), VT_ROM_PTR(&storage_mount_obj)},
    {VT_ROM_QSTR(VT_QSTR_umount), VT_ROM_PTR(&storage_umount_obj)},
    {VT_ROM_QSTR(VT_QSTR_remount), VT_ROM_PTR(&storage_remount_obj)},
    {VT_ROM_QSTR(VT_QSTR_getmount), VT_ROM_PTR(&storage_getmount_obj)},
    {VT_ROM_QSTR(VT_QSTR_erase_filesystem), VT_ROM_PTR(&storage_erase_filesystem_obj)},
    {VT_ROM_QSTR(VT_QSTR_disable_usb_drive), VT_ROM_PTR(&storage_disable_usb_drive_obj)},
    {VT_ROM_QSTR(VT_QSTR_enable_usb_drive), VT_ROM_PTR(&storage_enable_usb_drive_obj)},
    {VT_ROM_QSTR(VT_QSTR_VfsFat), VT_ROM_PTR(&vt_fat_vfs_type)},
};
VT_DEFINE_CONST_DICT(storage_module_globals, storage_module_globals_table);

}  // namespace

const vt_obj_module_t vt_module_storage = {{&vt_type_module}, VT_DICT_PTR(&storage_module_globals)};
