// msgpack: pack(obj, stream, *, default=None), unpack(stream, *, ext_hook=None,
// use_list=True), packb and unpackb on bytes, and ExtType(code, data).
#include "shared-bindings/msgpack/__init__.h"

#include "py/objnamedtuple.h"
#include "py/runtime.h"
#include "py/stream.h"

namespace {

// Connects the Python msgpack functions to the shared packer and unpacker. Each function parses
// its arguments and describes where the data goes or comes from: a sink or source holds either a
// stream object or memory, with the other left null. The stream forms check that the object
// supports the needed direction before any work starts, while packb collects its output in a
// growing buffer and unpackb reads from a copy. ExtType is a named tuple of code and data whose
// constructor checks both before building the value.
vt_obj_t exttype_make_new(const vt_obj_type_t *type, size_t n_args, size_t n_kw, const vt_obj_t *args) {
    vt_arg_check_num_sig(n_args, n_kw, VT_OBJ_FUN_MAKE_SIG(2, 2, false));
    if (!vt_obj_is_int(args[0])) {
        vt_raise_TypeError(VT_ERROR_TEXT("code must be int"));
    }
    if (!vt_obj_is_type(args[1], &vt_type_bytes)) {
        vt_raise_TypeError(VT_ERROR_TEXT("data must be bytes"));
    }
    // MessagePack keeps negative type codes for its own use, so -1, its timestamp, is refused,
    // while 0 and 127 both pass.
    vt_int_t code = vt_obj_get_int(args[0]);
    if (code < 0 || code > 127) {
        vt_raise_ValueError(VT_ERROR_TEXT("code must be 0~127"));
    }
    return vt_namedtuple_new(&msgpack_exttype_type, 2, args);
}

// The order must match the constructor's arguments, because the tuple stores them by position.
const vt_rom_obj_tuple_t<2> exttype_fields = {
    {&vt_type_tuple}, 2, {VT_ROM_QSTR(VT_QSTR_code), VT_ROM_QSTR(VT_QSTR_data)}};

const vt_rom_map_elem_t exttype_locals_table[] = {
    {VT_ROM_QSTR(VT_QSTR__fields), VT_ROM_PTR(&exttype_fields)},
};
VT_DEFINE_CONST_DICT(exttype_locals, exttype_locals_table);

}  // namespace

// With tuple as parent and the named tuple handlers, a value can be indexed, iterated and read by
// field name; only construction has code of its own.
VT_DEFINE_CONST_OBJ_TYPE(msgpack_exttype_type, VT_QSTR_ExtType, VT_TYPE_FLAG_EQ_ANY_TYPE,
    make_new, exttype_make_new,
    print, vt_namedtuple_print,
    unary_op, vt_namedtuple_unary_op,
    binary_op, vt_namedtuple_binary_op,
    attr, vt_namedtuple_attr,
    subscr, vt_namedtuple_subscr,
    iter, vt_obj_tuple_getiter,
    parent, static_cast<const void *>(&vt_type_tuple),
    locals_dict, VT_DICT_PTR(&exttype_locals));

namespace {

// use_single_float is accepted for programs written for the Python package: floats
// are single precision here, and always packed as float32.
const vt_arg_t pack_args[] = {
    {VT_QSTR_obj, VT_ARG_OBJ | VT_ARG_REQUIRED, {.u_rom_obj = VT_ROM_NONE}},
    {VT_QSTR_stream, VT_ARG_OBJ | VT_ARG_REQUIRED, {.u_rom_obj = VT_ROM_NONE}},
    {VT_QSTR_default, VT_ARG_OBJ | VT_ARG_KW_ONLY, {.u_rom_obj = VT_ROM_NONE}},
    {VT_QSTR_use_single_float, VT_ARG_BOOL | VT_ARG_KW_ONLY, {.u_bool = true}},
};

vt_obj_t msgpack_pack(size_t n_args, const vt_obj_t *args, vt_map_t *kw_args) {
    vt_arg_val_t vals[4];
    vt_arg_parse_all(n_args, args, kw_args, 4, pack_args, vals);
    // Checked up front, so an object that cannot be written to fails before anything is packed.
    vt_get_stream_raise(vals[1].u_obj, VT_STREAM_OP_WRITE);
    msgpack_sink_t sink = {vals[1].u_obj, nullptr};
    shared_module_msgpack_pack(vals[0].u_obj, &sink, vals[2].u_obj);
    return vt_const_none;
}
VT_DEFINE_CONST_FUN_OBJ_KW(msgpack_pack_obj, 2, msgpack_pack);

vt_obj_t msgpack_packb(size_t n_args, const vt_obj_t *args, vt_map_t *kw_args) {
    // Reuses the entries of pack_args without the stream, which shifts the indexes: default is
    // vals[2] in msgpack_pack but vals[1] here.
    static const vt_arg_t allowed[] = {pack_args[0], pack_args[2], pack_args[3]};
    vt_arg_val_t vals[3];
    vt_arg_parse_all(n_args, args, kw_args, 3, allowed, vals);
    vstr_t vstr;
    vstr_init(&vstr, 16);
    // The null stream object marks this sink as memory, so the packed bytes go to vstr.
    msgpack_sink_t sink = {VT_OBJ_NULL, &vstr};
    shared_module_msgpack_pack(vals[0].u_obj, &sink, vals[1].u_obj);
    return vt_obj_new_bytes_from_vstr(&vstr);
}
VT_DEFINE_CONST_FUN_OBJ_KW(msgpack_packb_obj, 1, msgpack_packb);

// Shared by unpack and unpackb, so the indexes into vals agree in both: 0 is the input, 1
// ext_hook, 2 use_list and 3 strict_map_key.
const vt_arg_t unpack_args[] = {
    {VT_QSTR_stream, VT_ARG_OBJ | VT_ARG_REQUIRED, {.u_rom_obj = VT_ROM_NONE}},
    {VT_QSTR_ext_hook, VT_ARG_OBJ | VT_ARG_KW_ONLY, {.u_rom_obj = VT_ROM_NONE}},
    {VT_QSTR_use_list, VT_ARG_BOOL | VT_ARG_KW_ONLY, {.u_bool = true}},
    {VT_QSTR_strict_map_key, VT_ARG_BOOL | VT_ARG_KW_ONLY, {.u_bool = true}},
};

vt_obj_t msgpack_unpack(size_t n_args, const vt_obj_t *args, vt_map_t *kw_args) {
    vt_arg_val_t vals[4];
    vt_arg_parse_all(n_args, args, kw_args, 4, unpack_args, vals);
    vt_get_stream_raise(vals[0].u_obj, VT_STREAM_OP_READ);
    // Data pointer, length and position are null and zero, because a stream source has no memory
    // block to read from.
    msgpack_source_t src = {vals[0].u_obj, nullptr, 0, 0, vals[1].u_obj, vals[2].u_bool, vals[3].u_bool};
    return shared_module_msgpack_unpack(&src);
}
VT_DEFINE_CONST_FUN_OBJ_KW(msgpack_unpack_obj, 1, msgpack_unpack);

vt_obj_t msgpack_unpackb(size_t n_args, const vt_obj_t *args, vt_map_t *kw_args) {
    vt_arg_val_t vals[4];
    vt_arg_parse_all(n_args, args, kw_args, 4, unpack_args, vals);
    vt_buffer_info_t info;
    vt_get_buffer_raise(vals[0].u_obj, &info, VT_BUFFER_READ);
    // Read from a copy: an ext_hook may change a bytearray it was given.
    vt_obj_t copy = vt_obj_new_bytes(static_cast<const byte *>(info.buf), info.len);
    size_t len;
    // The pointer leads into copy, so that object has to stay alive until the unpacker has
    // returned.
    const char *data = vt_obj_str_get_data(copy, &len);
    msgpack_source_t src = {VT_OBJ_NULL, reinterpret_cast<const uint8_t *>(data), len, 0,
                            vals[1].u_obj, vals[2].u_bool, vals[3].u_bool};
    vt_obj_t value = shared_module_msgpack_unpack(&src);
    // The position shows where the first value ended. For the bytes 01 02 that value takes one
    // byte, so pos is 1 and len is 2, and the call raises instead of silently dropping 02.
    // msgpack_unpack has no such check, so further values can stay in the stream for later calls.
    if (src.pos != src.len) {
        vt_raise_ValueError(VT_ERROR_TEXT("unpack(b) received extra data."));
    }
    return value;
}
VT_DEFINE_CONST_FUN_OBJ_KW(msgpack_unpackb_obj, 1, msgpack_unpackb);

const vt_rom_map_elem_t msgpack_module_globals_table[] = {
    {VT_ROM_QSTR(VT_QSTR___name__), VT_ROM_QSTR(VT_QSTR_msgpack)},
    {VT_ROM_QSTR(VT_QSTR_ExtType), VT_ROM_PTR(&msgpack_exttype_type)},
    {VT_ROM_QSTR(VT_QSTR_pack), VT_ROM_PTR(&msgpack_pack_obj)},
    {VT_ROM_QSTR(VT_QSTR_packb), VT_ROM_PTR(&msgpack_packb_obj)},
    {VT_ROM_QSTR(VT_QSTR_unpack), VT_ROM_PTR(&msgpack_unpack_obj)},
    {VT_ROM_QSTR(VT_QSTR_unpackb), VT_ROM_PTR(&msgpack_unpackb_obj)},
};
VT_DEFINE_CONST_DICT(msgpack_module_globals, msgpack_module_globals_table);

}  // namespace

const vt_obj_module_t vt_module_msgpack = {{&vt_type_module}, VT_DICT_PTR(&msgpack_module_globals)};
