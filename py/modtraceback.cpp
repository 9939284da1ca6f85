// The traceback module: print_exception and format_exception.
#include "py/nlr.h"
#include "py/obj.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "py/vtprint.h"

namespace {

// Prints an exception, or returns the printed text, with an optional substitute traceback and with
// chaining on or off. Both entry points bring their arguments into one array indexed by this enum,
// whose order must match print_exception_args, and hand it to traceback_print_common with a
// printer: the console, a stream's write method or a growing string. That common step edits the
// exception in place for the length of the print and then restores it.
enum { ARG_exc, ARG_value, ARG_tb, ARG_limit, ARG_file, ARG_chain };

// Writes to a stream object through its write method: dest = {method, self}.
void stream_print_strn(void *data, const char *str, size_t len) {
    // data is the pair filled by vt_load_method, and the new string is the one positional
    // argument. Each chunk of output is its own call to write, which may raise in the middle of a
    // print.
    const vt_obj_t *dest = static_cast<const vt_obj_t *>(data);
    vt_obj_t args[3] = {dest[0], dest[1], vt_obj_new_str(str, len)};
    vt_call_method_n_kw(1, 0, args);
}

// Prints with the requested traceback and chain hidden or replaced, and puts
// the exception's own back afterwards, also when printing raises.
void traceback_print_common(const vt_print_t *print, const vt_arg_val_t *vals) {
    // A value that is not None wins over exc, so print_exception(e) and print_exception(type, e,
    // tb) both work; in the second form exc is not checked.
    vt_obj_t exc = vals[ARG_value].u_obj != vt_const_none ? vals[ARG_value].u_obj : vals[ARG_exc].u_obj;
    if (!vt_obj_is_exception_instance(exc)) {
        vt_raise_TypeError(VT_ERROR_TEXT("invalid exception"));
    }
    vt_int_t limit = vals[ARG_limit].u_obj == vt_const_none ? 0 : vt_obj_get_int(vals[ARG_limit].u_obj);
    vt_obj_t tb = vals[ARG_tb].u_obj;
    vt_obj_traceback_t *new_tb = nullptr;
    // Null is the table's default for tb and means it was not passed, so the exception keeps its
    // own traceback; an explicit None hides it.
    bool replace_tb = tb != VT_OBJ_NULL;
    if (replace_tb) {
        if (tb == vt_const_none || limit == 0) {
            new_tb = const_cast<vt_obj_traceback_t *>(&vt_const_empty_traceback_obj);
        } else {
            vt_arg_validate_type(tb, &vt_type_traceback, VT_QSTR_tb);
            new_tb = VT_OBJ_TO_PTR<vt_obj_traceback_t>(tb);
        }
    }

    vt_obj_exception_t *native = vt_obj_exception_get_native(exc);
    vt_obj_traceback_t *saved_tb = native->traceback;
    vt_obj_exception_t *saved_cause = native->cause;
    vt_obj_exception_t *saved_context = native->context;
    if (replace_tb) {
        native->traceback = new_tb;
    }
    if (!vals[ARG_chain].u_bool) {
        native->cause = nullptr;
        native->context = nullptr;
    }
    nlr_buf_t nlr;
    // nlr_push returns 0 when it arms the buffer and non-zero when a raise lands here. The saved
    // pointers are set before it and not changed later, so they still hold after the jump.
    bool raised = nlr_push(&nlr) != 0;
    if (!raised) {
        vt_obj_print_exception_with_limit(print, exc, limit);
        nlr_pop();
    }
    native->traceback = saved_tb;
    native->cause = saved_cause;
    native->context = saved_context;
    // Raised again only once the three fields are back, or a later print of this exception would
    // show the changed ones.
    if (raised) {
        nlr_jump(nlr.ret_val);
    }
}

const vt_arg_t print_exception_args[] = {
    {VT_QSTR_exc, VT_ARG_OBJ | VT_ARG_REQUIRED, {.u_obj = VT_OBJ_NULL}},
    {VT_QSTR_value, VT_ARG_OBJ, {.u_rom_obj = VT_ROM_NONE}},
    {VT_QSTR_tb, VT_ARG_OBJ, {.u_obj = VT_OBJ_NULL}},
    {VT_QSTR_limit, VT_ARG_OBJ, {.u_rom_obj = VT_ROM_NONE}},
    {VT_QSTR_file, VT_ARG_OBJ, {.u_rom_obj = VT_ROM_NONE}},
    {VT_QSTR_chain, VT_ARG_BOOL, {.u_bool = true}},
};

// Same as above without `file`, so passing it is an unexpected keyword.
const vt_arg_t format_exception_args[] = {
    {VT_QSTR_exc, VT_ARG_OBJ | VT_ARG_REQUIRED, {.u_obj = VT_OBJ_NULL}},
    {VT_QSTR_value, VT_ARG_OBJ, {.u_rom_obj = VT_ROM_NONE}},
    {VT_QSTR_tb, VT_ARG_OBJ, {.u_obj = VT_OBJ_NULL}},
    {VT_QSTR_limit, VT_ARG_OBJ, {.u_rom_obj = VT_ROM_NONE}},
    {VT_QSTR_chain, VT_ARG_BOOL, {.u_bool = true}},
};

vt_obj_t traceback_print_exception(size_t n_args, const vt_obj_t *pos_args, vt_map_t *kw_args) {
    vt_arg_val_t vals[VT_ARRAY_SIZE(print_exception_args)];
    vt_arg_parse_all(n_args, pos_args, kw_args, VT_ARRAY_SIZE(print_exception_args), print_exception_args, vals);
    vt_obj_t file = vals[ARG_file].u_obj;
    if (file == vt_const_none) {
        traceback_print_common(&vt_plat_print, vals);
    } else {
        vt_obj_t dest[2];
        vt_load_method(file, VT_QSTR_write, dest);
        vt_print_t print{dest, stream_print_strn};
        traceback_print_common(&print, vals);
    }
    return vt_const_none;
}
VT_DEFINE_CONST_FUN_OBJ_KW(traceback_print_exception_obj, 1, traceback_print_exception);

vt_obj_t traceback_format_exception(size_t n_args, const vt_obj_t *pos_args, vt_map_t *kw_args) {
    vt_arg_val_t parsed[VT_ARRAY_SIZE(format_exception_args)];
    vt_arg_parse_all(n_args, pos_args, kw_args, VT_ARRAY_SIZE(format_exception_args), format_exception_args,
                     parsed);
    // format_exception has no file, so its five values move into the six-slot order: chain goes
    // from index 4 to 5, and file is None.
    vt_arg_val_t vals[VT_ARRAY_SIZE(print_exception_args)] = {
        parsed[0], parsed[1], parsed[2], parsed[3], {.u_obj = vt_const_none}, parsed[4]};
    vt_print_t print;
    vstr_t vstr;
    vstr_init_print(&vstr, 64, &print);
    traceback_print_common(&print, vals);
    // The whole text, all lines together, becomes the single item of the list.
    vt_obj_t text = vt_obj_new_str_from_vstr(&vstr);
    return vt_obj_new_list(1, &text);
}
VT_DEFINE_CONST_FUN_OBJ_KW(traceback_format_exception_obj, 1, traceback_format_exception);

const vt_rom_map_elem_t traceback_module_globals_table[] = {
    {VT_ROM_QSTR(VT_QSTR___name__), VT_ROM_QSTR(VT_QSTR_traceback)},
    {VT_ROM_QSTR(VT_QSTR_format_exception), VT_ROM_PTR(&traceback_format_exception_obj)},
    {VT_ROM_QSTR(VT_QSTR_print_exception), VT_ROM_PTR(&traceback_print_exception_obj)},
};
VT_DEFINE_CONST_DICT(traceback_module_globals, traceback_module_globals_table);

}  // namespace

const vt_obj_module_t vt_module_traceback = {{&vt_type_module}, VT_DICT_PTR(&traceback_module_globals)};
