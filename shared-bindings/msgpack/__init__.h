// msgpack: the MessagePack format on streams (and bytes), interoperable with the
// Python msgpack package. Floats are packed as float32, the board's float.
#pragma once

#include "py/obj.h"

// Where packed bytes go: a stream object, or a vstr when stream is null.
struct msgpack_sink_t {
    vt_obj_t stream;
    vstr_t *vstr;
};

// Packs obj; default_fn (or null) converts what msgpack cannot pack. May raise.
void shared_module_msgpack_pack(vt_obj_t obj, msgpack_sink_t *sink, vt_obj_t default_fn);

// Where packed bytes come from: a stream object, or a buffer when stream is null.
struct msgpack_source_t {
    vt_obj_t stream;
    const uint8_t *data;
    size_t len;
    size_t pos;
    vt_obj_t ext_hook;    // turns (code, data) into a value; none: ExtType
    bool use_list;        // arrays as lists, else tuples
    bool strict_map_key;  // map keys only str or bytes, as the Python package's default
};

// Unpacks one object. May raise.
vt_obj_t shared_module_msgpack_unpack(msgpack_source_t *source);

extern const vt_obj_type_t msgpack_exttype_type;
extern const vt_obj_module_t vt_module_msgpack;
