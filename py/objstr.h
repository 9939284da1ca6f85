// The str and bytes types: one record layout (vt_obj_str_t, py/obj.h) for both,
// interned strings as immediate words, and the helpers other types share
// (bytearray reuses the method table's functions).
#pragma once

#include "py/obj.h"

// ---- Reading a string value ----

// True for interned strings and records whose binary operator is the string one
// (str and bytes).
bool vt_obj_str_is_record(vt_obj_t o);

// Data, length and hash of a value known to be an interned string or a string
// record. Cannot raise.
const byte *vt_obj_str_data_len(vt_obj_t o, size_t *len);
size_t vt_obj_str_get_hash(vt_obj_t o);
// Length in code points (str) or bytes (bytes).
size_t vt_obj_str_get_len(vt_obj_t o);

// Raises TypeError "can't convert '%q' object to %q implicitly" for the object.
VT_NORETURN void vt_obj_str_bad_implicit_conversion(vt_obj_t self_in);

// ---- Creation (all may raise MemoryError) ----

// Record of the given type. With data, copies it and computes the hash; with null
// data only len is set and a zeroed buffer of len + 1 bytes is attached, which the
// caller fills (the hash stays 0).
vt_obj_t vt_obj_new_str_copy(const vt_obj_type_t *type, const byte *data, size_t len);
// Takes over the buffer (see py/objstr.cpp). No UTF-8 check.
vt_obj_t vt_obj_new_str_type_from_vstr(const vt_obj_type_t *type, vstr_t *vstr);
vt_obj_t vt_obj_new_str_from_utf8_vstr(vstr_t *vstr);
// str (UTF-8 checked), bytes or bytearray.
vt_obj_t vt_obj_new_str_of_type(const vt_obj_type_t *type, const byte *data, size_t len);
vt_obj_t vt_obj_new_bytes_of_zeros(size_t len);
// A str from text known to be valid UTF-8: the interned word when one exists.
vt_obj_t vt_obj_new_str_utf8(const byte *data, size_t len);

// ---- Operations ----

vt_obj_t vt_obj_str_binary_op(vt_binary_op_t op, vt_obj_t lhs_in, vt_obj_t rhs_in);
// str.format: args[0] is the format, kwargs may be null.
vt_obj_t vt_obj_str_format(size_t n_args, const vt_obj_t *args, vt_map_t *kwargs);
// The % operator: the result has the type of the format.
vt_obj_t vt_str_modulo_format(vt_obj_t pattern, vt_obj_t rhs);

// The slots shared with the type records (py/objstrunicode.cpp).
vt_obj_t vt_obj_str_subscr(vt_obj_t self_in, vt_obj_t index, vt_obj_t value);
vt_obj_t vt_obj_str_unary_op(vt_unary_op_t op, vt_obj_t self_in);
vt_obj_t vt_obj_str_getiter(vt_obj_t o_in, vt_obj_iter_buf_t *iter_buf);
vt_obj_t vt_obj_bytes_getiter(vt_obj_t o_in, vt_obj_iter_buf_t *iter_buf);

// Byte position of a code-point (str) or byte (bytes, bytearray) index. For
// slices the position is clamped; otherwise out of range raises IndexError.
const byte *str_index_to_ptr(const vt_obj_type_t *type, const byte *self_data, size_t self_len, vt_obj_t index,
                             bool is_slice);
// First (direction 1) or last (direction -1) occurrence of needle, or null.
const byte *find_subbytes(const byte *haystack, size_t hlen, const byte *needle, size_t nlen, int direction);

// Printing with the repr rules of str (code points) or bytes.
void vt_str_print_repr_utf8(const vt_print_t *print, const byte *str_data, size_t str_len);

// ---- Shared method objects (bytearray reuses them) ----
VT_DECLARE_CONST_FUN_OBJ_VAR(str_find_obj);
VT_DECLARE_CONST_FUN_OBJ_VAR(str_rfind_obj);
VT_DECLARE_CONST_FUN_OBJ_VAR(str_index_obj);
VT_DECLARE_CONST_FUN_OBJ_VAR(str_rindex_obj);
VT_DECLARE_CONST_FUN_OBJ_2(str_join_obj);
VT_DECLARE_CONST_FUN_OBJ_VAR(str_split_obj);
VT_DECLARE_CONST_FUN_OBJ_VAR(str_rsplit_obj);
VT_DECLARE_CONST_FUN_OBJ_KW(str_splitlines_obj);
VT_DECLARE_CONST_FUN_OBJ_VAR(str_startswith_obj);
VT_DECLARE_CONST_FUN_OBJ_VAR(str_endswith_obj);
VT_DECLARE_CONST_FUN_OBJ_VAR(str_strip_obj);
VT_DECLARE_CONST_FUN_OBJ_VAR(str_lstrip_obj);
VT_DECLARE_CONST_FUN_OBJ_VAR(str_rstrip_obj);
VT_DECLARE_CONST_FUN_OBJ_KW(str_format_obj);
VT_DECLARE_CONST_FUN_OBJ_VAR(str_replace_obj);
VT_DECLARE_CONST_FUN_OBJ_VAR(str_count_obj);
VT_DECLARE_CONST_FUN_OBJ_2(str_partition_obj);
VT_DECLARE_CONST_FUN_OBJ_2(str_rpartition_obj);
VT_DECLARE_CONST_FUN_OBJ_2(str_center_obj);
VT_DECLARE_CONST_FUN_OBJ_1(str_lower_obj);
VT_DECLARE_CONST_FUN_OBJ_1(str_upper_obj);
VT_DECLARE_CONST_FUN_OBJ_1(str_isspace_obj);
VT_DECLARE_CONST_FUN_OBJ_1(str_isalpha_obj);
VT_DECLARE_CONST_FUN_OBJ_1(str_isdigit_obj);
VT_DECLARE_CONST_FUN_OBJ_1(str_isupper_obj);
VT_DECLARE_CONST_FUN_OBJ_1(str_islower_obj);
VT_DECLARE_CONST_FUN_OBJ_VAR(str_encode_obj);
VT_DECLARE_CONST_FUN_OBJ_VAR(bytes_decode_obj);
VT_DECLARE_CONST_FUN_OBJ_VAR(bytes_hex_obj);
extern const vt_rom_obj_static_class_method_t bytes_fromhex_obj;

// The methods str, bytes and bytearray share (one implementation; results keep self's type).
#define VT_STR_SHARED_METHODS                                                  \
    {VT_ROM_QSTR(VT_QSTR_center), VT_ROM_PTR(&str_center_obj)},                \
    {VT_ROM_QSTR(VT_QSTR_count), VT_ROM_PTR(&str_count_obj)},                  \
    {VT_ROM_QSTR(VT_QSTR_endswith), VT_ROM_PTR(&str_endswith_obj)},            \
    {VT_ROM_QSTR(VT_QSTR_find), VT_ROM_PTR(&str_find_obj)},                    \
    {VT_ROM_QSTR(VT_QSTR_index), VT_ROM_PTR(&str_index_obj)},                  \
    {VT_ROM_QSTR(VT_QSTR_isalpha), VT_ROM_PTR(&str_isalpha_obj)},              \
    {VT_ROM_QSTR(VT_QSTR_isdigit), VT_ROM_PTR(&str_isdigit_obj)},              \
    {VT_ROM_QSTR(VT_QSTR_islower), VT_ROM_PTR(&str_islower_obj)},              \
    {VT_ROM_QSTR(VT_QSTR_isspace), VT_ROM_PTR(&str_isspace_obj)},              \
    {VT_ROM_QSTR(VT_QSTR_isupper), VT_ROM_PTR(&str_isupper_obj)},              \
    {VT_ROM_QSTR(VT_QSTR_join), VT_ROM_PTR(&str_join_obj)},                    \
    {VT_ROM_QSTR(VT_QSTR_lower), VT_ROM_PTR(&str_lower_obj)},                  \
    {VT_ROM_QSTR(VT_QSTR_lstrip), VT_ROM_PTR(&str_lstrip_obj)},                \
    {VT_ROM_QSTR(VT_QSTR_partition), VT_ROM_PTR(&str_partition_obj)},          \
    {VT_ROM_QSTR(VT_QSTR_replace), VT_ROM_PTR(&str_replace_obj)},              \
    {VT_ROM_QSTR(VT_QSTR_rfind), VT_ROM_PTR(&str_rfind_obj)},                  \
    {VT_ROM_QSTR(VT_QSTR_rindex), VT_ROM_PTR(&str_rindex_obj)},                \
    {VT_ROM_QSTR(VT_QSTR_rpartition), VT_ROM_PTR(&str_rpartition_obj)},        \
    {VT_ROM_QSTR(VT_QSTR_rsplit), VT_ROM_PTR(&str_rsplit_obj)},                \
    {VT_ROM_QSTR(VT_QSTR_rstrip), VT_ROM_PTR(&str_rstrip_obj)},                \
    {VT_ROM_QSTR(VT_QSTR_split), VT_ROM_PTR(&str_split_obj)},                  \
    {VT_ROM_QSTR(VT_QSTR_splitlines), VT_ROM_PTR(&str_splitlines_obj)},        \
    {VT_ROM_QSTR(VT_QSTR_startswith), VT_ROM_PTR(&str_startswith_obj)},        \
    {VT_ROM_QSTR(VT_QSTR_strip), VT_ROM_PTR(&str_strip_obj)},                  \
    {VT_ROM_QSTR(VT_QSTR_upper), VT_ROM_PTR(&str_upper_obj)},
