// property: a getter, a setter and a deleter, each a callable or None.
#include "py/obj.h"
#include "py/runtime.h"

// Builds property objects, which keep their functions in `proxy` in the fixed order getter,
// setter, deleter. The constructor fills the three entries from its arguments, and the methods
// `getter`, `setter` and `deleter` each return a changed copy, so a chain of decorators makes a
// new property at each step. Nothing here calls the functions; vt_obj_property_get hands the
// entries out.
enum { PROP_ARG_fget, PROP_ARG_fset, PROP_ARG_fdel, PROP_ARG_doc };

// The order must match the PROP_ARG_ constants, which index the parsed values. An argument left
// out becomes None.
static const vt_arg_t property_make_new_args[] = {
    {VT_QSTR_fget, VT_ARG_OBJ, {.u_rom_obj = VT_ROM_NONE}},
    {VT_QSTR_fset, VT_ARG_OBJ, {.u_rom_obj = VT_ROM_NONE}},
    {VT_QSTR_fdel, VT_ARG_OBJ, {.u_rom_obj = VT_ROM_NONE}},
    {VT_QSTR_doc, VT_ARG_OBJ, {.u_rom_obj = VT_ROM_NONE}},
};

static vt_obj_t property_make_new(const vt_obj_type_t *type, size_t n_args, size_t n_kw, const vt_obj_t *args) {
    vt_arg_val_t vals[VT_ARRAY_SIZE(property_make_new_args)];
    vt_arg_parse_all_kw_array(n_args, n_kw, args, VT_ARRAY_SIZE(property_make_new_args), property_make_new_args,
                              vals);
    // `doc` is accepted as an argument but not stored.
    vt_obj_property_t *o = vt_obj_malloc(vt_obj_property_t, type);
    o->proxy[0] = vals[PROP_ARG_fget].u_obj;
    o->proxy[1] = vals[PROP_ARG_fset].u_obj;
    o->proxy[2] = vals[PROP_ARG_fdel].u_obj;
    return VT_OBJ_FROM_PTR(o);
}

// A copy of the property with one of its three functions replaced.
static vt_obj_t property_with(vt_obj_t self_in, size_t which, vt_obj_t fun) {
    // The original stays as it was: property(f).setter(g) yields a second object whose proxy is
    // {f, g, None}.
    vt_obj_property_t *p2 = vt_obj_malloc(vt_obj_property_t, &vt_type_property);
    *p2 = *VT_OBJ_TO_PTR<vt_obj_property_t>(self_in);
    // This must follow the whole-object copy, which would overwrite it. `which` is an index into
    // proxy, 0 to 2.
    p2->proxy[which] = fun;
    return VT_OBJ_FROM_PTR(p2);
}

static vt_obj_t property_getter(vt_obj_t self_in, vt_obj_t getter) { return property_with(self_in, 0, getter); }
static VT_DEFINE_CONST_FUN_OBJ_2(property_getter_obj, property_getter);
static vt_obj_t property_setter(vt_obj_t self_in, vt_obj_t setter) { return property_with(self_in, 1, setter); }
static VT_DEFINE_CONST_FUN_OBJ_2(property_setter_obj, property_setter);
static vt_obj_t property_deleter(vt_obj_t self_in, vt_obj_t deleter) { return property_with(self_in, 2, deleter); }
static VT_DEFINE_CONST_FUN_OBJ_2(property_deleter_obj, property_deleter);

static const vt_rom_map_elem_t property_locals_dict_table[] = {
    {VT_ROM_QSTR(VT_QSTR_getter), VT_ROM_PTR(&property_getter_obj)},
    {VT_ROM_QSTR(VT_QSTR_setter), VT_ROM_PTR(&property_setter_obj)},
    {VT_ROM_QSTR(VT_QSTR_deleter), VT_ROM_PTR(&property_deleter_obj)},
};
static VT_DEFINE_CONST_DICT(property_locals_dict, property_locals_dict_table);

VT_DEFINE_CONST_OBJ_TYPE(vt_type_property, VT_QSTR_property, VT_TYPE_FLAG_NONE,
    make_new, property_make_new,
    locals_dict, VT_DICT_PTR(&property_locals_dict));

// The pointer leads into the object itself, so it is of use only while the property exists. An
// entry that was not set holds None.
const vt_obj_t *vt_obj_property_get(vt_obj_t self_in, size_t *n_proxy) {
    *n_proxy = 3;
    return VT_OBJ_TO_PTR<vt_obj_property_t>(self_in)->proxy;
}
