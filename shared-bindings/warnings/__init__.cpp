// warnings: warn(message, category=UserWarning, stacklevel=1), simplefilter(action,
// category=Warning), resetwarnings(), and UserWarning, DeprecationWarning and
// RuntimeWarning (the builtins hold only Warning and FutureWarning).
// A shown warning prints "Category: message" on the console: the caller's file and
// line, which CPython's format starts with, are not known to a native function.
// "default", "once" and "module" show a message of a category once per run.
#include "py/objexcept_derived.h"
#include "py/runtime.h"

// Turns a message into a warning object, picks an action for its category and then drops, raises
// or prints it. The filters and the record of shown messages live in one interpreter slot, filled
// on first use and reached through state(). simplefilter adds rules, action_of takes the first
// that matches, and warn acts on the answer. Clearing the filters leaves the record in place, so a
// message already shown stays quiet under the default action.
VT_DEFINE_DERIVED_EXCEPTION(vt_type_UserWarning, VT_QSTR_UserWarning, &vt_type_Warning);
VT_DEFINE_DERIVED_EXCEPTION(vt_type_DeprecationWarning, VT_QSTR_DeprecationWarning, &vt_type_Warning);
VT_DEFINE_DERIVED_EXCEPTION(vt_type_RuntimeWarning, VT_QSTR_RuntimeWarning, &vt_type_Warning);

namespace {

// The state, in the interpreter's warnings slot: [filters, shown]. filters holds
// (action, category) pairs, newest first; shown the (category, text) pairs already shown.
vt_obj_t state() {
    // A null slot means nothing has used the module yet. The pair is stored only once both
    // containers exist, so a failed allocation leaves the slot null and the next call tries again.
    vt_obj_t s = VT_STATE_THREAD(warnings_action);
    if (s == VT_OBJ_NULL) {
        vt_obj_t items[2] = {vt_obj_new_list(0, nullptr), vt_obj_new_set(0, nullptr)};
        s = vt_obj_new_list(2, items);
        VT_STATE_THREAD(warnings_action) = s;
    }
    return s;
}

// i must be 0 for the filters or 1 for the shown set; it is not checked. The result is the live
// container, so what callers add or remove persists.
vt_obj_t state_item(size_t i) {
    size_t n;
    vt_obj_t *items;
    vt_obj_list_get(state(), &n, &items);
    return items[i];
}

qstr action_of(vt_obj_t category) {
    size_t n;
    vt_obj_t *filters;
    vt_obj_list_get(state_item(0), &n, &filters);
    for (size_t i = 0; i < n; i++) {
        vt_obj_t *pair;
        vt_obj_get_array_fixed_n(filters[i], 2, &pair);
        // The first match wins, and a filter also covers subclasses. After simplefilter("ignore")
        // and then simplefilter("error", DeprecationWarning), a DeprecationWarning meets the newer
        // rule and is raised, while a UserWarning passes it by and is ignored by the older one.
        if (vt_obj_is_subclass_fast(category, pair[1])) {
            return VT_OBJ_QSTR_VALUE(pair[0]);
        }
    }
    // Reached with no filters or none that fits, so an unfiltered warning is shown once.
    return VT_QSTR_default;
}

vt_obj_t warnings_warn(size_t n_args, const vt_obj_t *args, vt_map_t *kw_args) {
    enum { ARG_message, ARG_category, ARG_stacklevel };
    static const vt_arg_t allowed[] = {
        {VT_QSTR_message, VT_ARG_OBJ | VT_ARG_REQUIRED, {.u_rom_obj = VT_ROM_NONE}},
        {VT_QSTR_category, VT_ARG_OBJ, {.u_rom_obj = VT_ROM_NONE}},
        {VT_QSTR_stacklevel, VT_ARG_INT, {.u_int = 1}},
    };
    vt_arg_val_t vals[VT_ARRAY_SIZE(allowed)];
    vt_arg_parse_all(n_args, args, kw_args, VT_ARRAY_SIZE(allowed), allowed, vals);
    vt_obj_t message = vals[ARG_message].u_obj;
    vt_obj_t category = vals[ARG_category].u_obj;
    vt_obj_t warning;
    // A ready-made warning instance brings its own category, and the category argument is then
    // neither used nor checked.
    if (vt_obj_is_exception_instance(message) &&
        vt_obj_is_subclass_fast(VT_OBJ_FROM_PTR(vt_obj_get_type(message)), VT_OBJ_FROM_PTR(&vt_type_Warning))) {
        warning = message;
        category = VT_OBJ_FROM_PTR(vt_obj_get_type(message));
    } else {
        if (category == vt_const_none) {
            category = VT_OBJ_FROM_PTR(&vt_type_UserWarning);
        }
        // The test for being a class comes first, so the subclass test sees only type objects.
        if (!vt_obj_is_type(category, &vt_type_type) ||
            !vt_obj_is_subclass_fast(category, VT_OBJ_FROM_PTR(&vt_type_Warning))) {
            vt_raise_TypeError_varg(VT_ERROR_TEXT("category must be a Warning subclass, not '%s'"),
                                    vt_obj_get_type_str(category));
        }
        // The instance is built before the filters are consulted, so a bad category or a failing
        // constructor raises even when the warning would be ignored.
        warning = vt_call_function_1(category, message);
    }
    qstr action = action_of(category);
    if (action == VT_QSTR_ignore) {
        return vt_const_none;
    }
    if (action == VT_QSTR_error) {
        // Does not return: the exception surfaces at the call to warn, and nothing is printed or
        // recorded.
        nlr_raise(warning);
    }
    vstr_t text;
    vt_print_t print;
    vstr_init_print(&text, 32, &print);
    vt_obj_print_helper(&print, warning, PRINT_STR);
    vt_obj_t text_obj = vt_obj_new_str_from_vstr(&text);
    // "always" skips both the lookup and the record. For the other actions left here the key is
    // category plus text: warn("x") twice prints once, but warn("x", RuntimeWarning) afterwards
    // prints again.
    if (action != VT_QSTR_always) {
        vt_obj_t key_items[2] = {category, text_obj};
        vt_obj_t key = vt_obj_new_tuple(2, key_items);
        vt_obj_t shown = state_item(1);
        if (vt_binary_op(VT_BINARY_OP_CONTAINS, shown, key) == vt_const_true) {
            return vt_const_none;
        }
        vt_obj_set_store(shown, key);
    }
    vt_printf(&vt_sys_stdout_print, "%q: %s\n", static_cast<qstr>(VT_OBJ_TO_PTR<vt_obj_type_t>(category)->name),
              vt_obj_str_get_str(text_obj));
    return vt_const_none;
}
VT_DEFINE_CONST_FUN_OBJ_KW(warnings_warn_obj, 1, warnings_warn);

vt_obj_t warnings_simplefilter(size_t n_args, const vt_obj_t *args, vt_map_t *kw_args) {
    enum { ARG_action, ARG_category, ARG_lineno, ARG_append };
    static const vt_arg_t allowed[] = {
        {VT_QSTR_action, VT_ARG_OBJ | VT_ARG_REQUIRED, {.u_rom_obj = VT_ROM_NONE}},
        {VT_QSTR_category, VT_ARG_OBJ, {.u_rom_obj = VT_ROM_PTR(&vt_type_Warning)}},
        {VT_QSTR_lineno, VT_ARG_INT, {.u_int = 0}},
        {VT_QSTR_append, VT_ARG_BOOL, {.u_bool = false}},
    };
    vt_arg_val_t vals[VT_ARRAY_SIZE(allowed)];
    vt_arg_parse_all(n_args, args, kw_args, VT_ARRAY_SIZE(allowed), allowed, vals);
    qstr action = vt_obj_str_get_qstr(vals[ARG_action].u_obj);
    // Unknown words are refused here, so warn can treat whatever is not ignore, error or always as
    // show once.
    if (action != VT_QSTR_error && action != VT_QSTR_ignore && action != VT_QSTR_always && action != VT_QSTR_default &&
        action != VT_QSTR_module && action != VT_QSTR_once) {
        vt_raise_ValueError_varg(VT_ERROR_TEXT("invalid action: '%q'"), action);
    }
    vt_obj_t category = vals[ARG_category].u_obj;
    if (!vt_obj_is_type(category, &vt_type_type)) {
        vt_raise_TypeError(VT_ERROR_TEXT("category must be a class"));
    }
    vt_obj_t pair_items[2] = {VT_OBJ_NEW_QSTR(action), category};
    vt_obj_t pair = vt_obj_new_tuple(2, pair_items);
    vt_obj_t filters = state_item(0);
    // Appending first makes room for one more entry, and with append=True the new filter simply
    // stays last, behind the older rules.
    vt_obj_list_append(filters, pair);
    if (!vals[ARG_append].u_bool) {
        size_t n;
        vt_obj_t *items;
        // The item pointer is fetched after the append, because growing the list may move its
        // storage.
        vt_obj_list_get(filters, &n, &items);
        // The n - 1 older entries move up one place over the appended copy: [A, B, P] becomes [A,
        // A, B], and then P goes in front. The ranges overlap, hence memmove.
        std::memmove(items + 1, items, (n - 1) * sizeof(vt_obj_t));
        items[0] = pair;  // newest first
    }
    return vt_const_none;
}
VT_DEFINE_CONST_FUN_OBJ_KW(warnings_simplefilter_obj, 1, warnings_simplefilter);

vt_obj_t warnings_resetwarnings() {
    vt_obj_list_set_len(state_item(0), 0);
    return vt_const_none;
}
VT_DEFINE_CONST_FUN_OBJ_0(warnings_resetwarnings_obj, warnings_resetwarnings);

const vt_rom_map_elem_t warnings_module_globals_table[] = {
    {VT_ROM_QSTR(VT_QSTR___name__), VT_ROM_QSTR(VT_QSTR_warnings)},
    {VT_ROM_QSTR(VT_QSTR_DeprecationWarning), VT_ROM_PTR(&vt_type_DeprecationWarning)},
    {VT_ROM_QSTR(VT_QSTR_RuntimeWarning), VT_ROM_PTR(&vt_type_RuntimeWarning)},
    {VT_ROM_QSTR(VT_QSTR_UserWarning), VT_ROM_PTR(&vt_type_UserWarning)},
    {VT_ROM_QSTR(VT_QSTR_resetwarnings), VT_ROM_PTR(&warnings_resetwarnings_obj)},
    {VT_ROM_QSTR(VT_QSTR_simplefilter), VT_ROM_PTR(&warnings_simplefilter_obj)},
    {VT_ROM_QSTR(VT_QSTR_warn), VT_ROM_PTR(&warnings_warn_obj)},
};
VT_DEFINE_CONST_DICT(warnings_module_globals, warnings_module_globals_table);

}  // namespace

// A const object at namespace scope is private to its source file in C++; this earlier extern
// declaration makes the module visible to the rest of the program.
extern const vt_obj_module_t vt_module_warnings;
const vt_obj_module_t vt_module_warnings = {{&vt_type_module}, VT_DICT_PTR(&warnings_module_globals)};
