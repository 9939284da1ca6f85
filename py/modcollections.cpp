// collections: OrderedDict (the ordered dictionary of the map layer), namedtuple and deque.
#include "py/objnamedtuple.h"
#include "py/runtime.h"

namespace {

// Publishes the collections module as a constant name table, a dict over it and a module object.
// The ordered dictionary and deque entries are type objects, while namedtuple is a function
// object, so calling it runs that function.
const vt_rom_map_elem_t collections_module_globals_table[] = {
    {VT_ROM_QSTR(VT_QSTR___name__), VT_ROM_QSTR(VT_QSTR_collections)},
    {VT_ROM_QSTR(VT_QSTR_OrderedDict), VT_ROM_PTR(&vt_type_ordereddict)},
    {VT_ROM_QSTR(VT_QSTR_deque), VT_ROM_PTR(&vt_type_deque)},
    {VT_ROM_QSTR(VT_QSTR_namedtuple), VT_ROM_PTR(&vt_collections_namedtuple_obj)},
};
VT_DEFINE_CONST_DICT(collections_module_globals, collections_module_globals_table);

}  // namespace

extern const vt_obj_module_t vt_module_collections;
const vt_obj_module_t vt_module_collections = {{&vt_type_module}, VT_DICT_PTR(&collections_module_globals)};
