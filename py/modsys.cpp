// The sys module.
#include <climits>

#include "py/objmodule.h"
#include "py/runtime.h"
#include "py/vtprint.h"
#include "supervisor/shared/serial.h"

#ifndef VT_BUILD_DATE
// Builds the sys module from constant tables and answers the lookups that those tables cannot
// hold. Fixed names such as version and implementation come from sys_globals_table, whose entries
// point to objects laid out at compile time; argv and modules point into the VM state, so what
// they hold can change under a constant table. vt_module_sys_attr serves path, maxsize and the
// streams, and accepts assignment to path. sys.implementation is a tuple object with its own type,
// whose handlers match items to names by position.
#define VT_BUILD_DATE __DATE__
#endif

namespace {

// sys.implementation: a tuple whose items are also named attributes.
const qstr implementation_fields[] = {VT_QSTR_name, VT_QSTR_version, VT_QSTR__machine, VT_QSTR__vty};

// Items and names are paired by index, so the tuple may not hold more items than
// implementation_fields has names. The last item prints as _vty=774.
void implementation_print(const vt_print_t *print, vt_obj_t self_in, vt_print_kind_t kind) {
    vt_obj_tuple_t *self = VT_OBJ_TO_PTR<vt_obj_tuple_t>(self_in);
    vt_print_str(print, "(");
    for (size_t i = 0; i < self->len; i++) {
        if (i > 0) {
            vt_print_str(print, ", ");
        }
        vt_printf(print, "%q=", implementation_fields[i]);
        vt_obj_print_helper(print, self->items[i], PRINT_REPR);
    }
    vt_print_str(print, ")");
}

// A name that matches no field leaves dest[0] null, which reports the miss.
void implementation_attr(vt_obj_t self_in, qstr attr, vt_obj_t *dest) {
    if (dest[0] != VT_OBJ_NULL) {
        return;  // read-only
    }
    vt_obj_tuple_t *self = VT_OBJ_TO_PTR<vt_obj_tuple_t>(self_in);
    for (size_t i = 0; i < self->len; i++) {
        if (implementation_fields[i] == attr) {
            dest[0] = self->items[i];
            return;
        }
    }
}

// Only VT_OBJ_SENTINEL as value asks for a read; a store or a delete gets VT_OBJ_NULL back and
// changes nothing.
vt_obj_t implementation_subscr(vt_obj_t self_in, vt_obj_t index, vt_obj_t value) {
    if (value != VT_OBJ_SENTINEL) {
        return VT_OBJ_NULL;
    }
    vt_obj_tuple_t *self = VT_OBJ_TO_PTR<vt_obj_tuple_t>(self_in);
    return self->items[vt_get_index(&vt_type_tuple, self->len, index, false)];
}

vt_obj_t implementation_unary_op(vt_unary_op_t op, vt_obj_t self_in) {
    if (op == VT_UNARY_OP_LEN) {
        return VT_OBJ_NEW_SMALL_INT(VT_OBJ_TO_PTR<vt_obj_tuple_t>(self_in)->len);
    }
    if (op == VT_UNARY_OP_BOOL) {
        return vt_const_true;
    }
    return VT_OBJ_NULL;
}

VT_DEFINE_CONST_OBJ_TYPE(sys_implementation_type, VT_QSTR_implementation, VT_TYPE_FLAG_NONE,
    print, implementation_print,
    unary_op, implementation_unary_op,
    attr, implementation_attr,
    subscr, implementation_subscr,
    iter, vt_obj_tuple_getiter);

struct rom_str_t {
    vt_obj_base_t base;
    size_t hash;
    size_t len;
    const char *data;
};
// text must be a string literal: sizeof counts its characters and the NUL, so "Zephyr" gives 7 - 1
// = 6. A char pointer would give the pointer's own size.
#define ROM_STR(name, text) \
    const rom_str_t name = {{&vt_type_str}, 0, sizeof(text) - 1, text}

ROM_STR(version_str, "3.4.0; Ferrowick 10.3.0 on " VT_BUILD_DATE);
ROM_STR(machine_str, "FRDM-RW612 with rw612");
ROM_STR(empty_str, "");
ROM_STR(platform_str, "Zephyr");

// These numbers also stand as text in version_str, so both must change together.
const vt_rom_obj_tuple_t<3> version_info_tuple = {
    {&vt_type_tuple}, 3, {VT_ROM_INT(3), VT_ROM_INT(4), VT_ROM_INT(0)}};
const vt_rom_obj_tuple_t<4> impl_version_tuple = {
    {&vt_type_tuple}, 4, {VT_ROM_INT(10), VT_ROM_INT(3), VT_ROM_INT(0), VT_ROM_PTR(&empty_str)}};
// _vty: format version 6 and sub-version 3 as 6 + 3 * 256.
const vt_rom_obj_tuple_t<4> implementation_obj = {
    {&sys_implementation_type},
    4,
    {VT_ROM_QSTR(VT_QSTR_ferrowick), VT_ROM_PTR(&impl_version_tuple), VT_ROM_PTR(&machine_str),
     VT_ROM_INT(6 + 3 * 256)}};

// Both calls leave by raising, which is why no return follows. With no argument, args[0] must not
// be read.
vt_obj_t sys_exit(size_t n_args, const vt_obj_t *args) {
    if (n_args == 0) {
        nlr_raise(vt_obj_new_exception(&vt_type_SystemExit));
    }
    vt_raise_type_arg(&vt_type_SystemExit, args[0]);
}
VT_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(sys_exit_obj, 0, 1, sys_exit);

const vt_rom_map_elem_t sys_globals_table[] = {
    {VT_ROM_QSTR(VT_QSTR___name__), VT_ROM_QSTR(VT_QSTR_sys)},
    {VT_ROM_QSTR(VT_QSTR_argv), VT_ROM_PTR(&vt_state_ctx.vm.vt_sys_argv_obj)},
    {VT_ROM_QSTR(VT_QSTR_version), VT_ROM_PTR(&version_str)},
    {VT_ROM_QSTR(VT_QSTR_version_info), VT_ROM_PTR(&version_info_tuple)},
    {VT_ROM_QSTR(VT_QSTR_implementation), VT_ROM_PTR(&implementation_obj)},
    {VT_ROM_QSTR(VT_QSTR_platform), VT_ROM_PTR(&platform_str)},
    {VT_ROM_QSTR(VT_QSTR_byteorder), VT_ROM_QSTR(VT_QSTR_little)},
    {VT_ROM_QSTR(VT_QSTR_exit), VT_ROM_PTR(&sys_exit_obj)},
    {VT_ROM_QSTR(VT_QSTR_modules), VT_ROM_PTR(&vt_state_ctx.vm.vt_loaded_modules_dict)},
};
VT_DEFINE_CONST_DICT(sys_globals, sys_globals_table);

}  // namespace

const vt_obj_module_t vt_module_sys = {{&vt_type_module}, VT_DICT_PTR(&sys_globals)};

// Attributes that are not in the read-only table: the mutable path, maxsize (a big
// integer, made on demand) and the console streams.
void vt_module_sys_attr(qstr attr, vt_obj_t *dest) {
    // A null dest[0] means a read. A name that matches none of these leaves it null, so it counts
    // as not found.
    if (dest[0] == VT_OBJ_NULL) {
        if (attr == VT_QSTR_path) {
            dest[0] = VT_STATE_VM(sys_mutable)[VT_SYS_MUTABLE_PATH];
        } else if (attr == VT_QSTR_maxsize) {
            dest[0] = vt_obj_new_int_from_ll(INT32_MAX);
        } else if (attr == VT_QSTR_stdin) {
            dest[0] = VT_OBJ_FROM_PTR(&vt_sys_stdin_obj);
        } else if (attr == VT_QSTR_stdout) {
            dest[0] = VT_OBJ_FROM_PTR(&vt_sys_stdout_obj);
        } else if (attr == VT_QSTR_stderr) {
            dest[0] = VT_OBJ_FROM_PTR(&vt_sys_stderr_obj);
        }
        return;
    }
    // On a store dest[1] holds the new value; a null dest[1] is a delete, which is left unhandled
    // like a store to another name. Clearing dest[0] marks the store as done.
    if (attr == VT_QSTR_path && dest[1] != VT_OBJ_NULL) {
        VT_STATE_VM(sys_mutable)[VT_SYS_MUTABLE_PATH] = dest[1];
        dest[0] = VT_OBJ_NULL;
    }
}
