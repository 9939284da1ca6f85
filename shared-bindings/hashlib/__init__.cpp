// hashlib: new(name, data=b''), sha1(data=b''), sha256(data=b''); hash objects with
// update, digest, hexdigest, copy, name, digest_size and block_size.
#include "shared-bindings/hashlib/__init__.h"

#include "py/runtime.h"

namespace {

// Wraps the SHA-1 and SHA-256 contexts as Python hash objects. The module functions new, sha1 and
// sha256 all end in hash_new, which allocates an object, initialises it for the chosen kind and
// feeds it the optional first data. Later update calls go through the same hash_update_from, so
// they apply the same input checks. Reading a digest does not end the hash, so a program may mix
// update, digest and copy in any order.
hashlib_hash_obj_t *hash_of(vt_obj_t o) { return VT_OBJ_TO_PTR<hashlib_hash_obj_t>(o); }

// Text is refused before a buffer is requested, so the caller has to choose an encoding. Other
// objects must offer a readable buffer, or vt_get_buffer_raise raises.
void hash_update_from(hashlib_hash_obj_t *self, vt_obj_t data) {
    if (vt_obj_is_str(data)) {
        vt_raise_TypeError(VT_ERROR_TEXT("Strings must be encoded before hashing"));
    }
    vt_buffer_info_t info;
    vt_get_buffer_raise(data, &info, VT_BUFFER_READ);
    common_hal_hashlib_hash_update(self, static_cast<const uint8_t *>(info.buf), info.len);
}

vt_obj_t hash_new(vt_hash_kind_t kind, vt_obj_t data) {
    hashlib_hash_obj_t *self = vt_obj_malloc(hashlib_hash_obj_t, &hashlib_hash_type);
    // The context has to be initialised before any data reaches it. Null data means the argument
    // was omitted, which leaves the object in the state for empty input.
    common_hal_hashlib_hash_init(self, kind);
    if (data != VT_OBJ_NULL) {
        hash_update_from(self, data);
    }
    return VT_OBJ_FROM_PTR(self);
}

// Names as CPython accepts them: any case, with or without the dash.
bool name_is(const char *name, const char *a, const char *b) {
    size_t n = std::strlen(name);
    const char *const names[2] = {a, b};
    for (const char *want : names) {
        // Equal lengths keep the index within both strings. "SHA-256" has 7 characters, so it
        // skips "sha256" with 6 and is compared with "sha-256"; only the input is folded, because
        // the wanted names are already lower case.
        if (std::strlen(want) != n) {
            continue;
        }
        size_t i = 0;
        while (i < n && static_cast<char>(unichar_tolower(static_cast<byte>(name[i]))) == want[i]) {
            i++;
        }
        if (i == n) {
            return true;
        }
    }
    return false;
}

vt_obj_t hashlib_new(size_t n_args, const vt_obj_t *args) {
    const char *name = vt_obj_str_get_str(args[0]);
    vt_obj_t data = n_args > 1 ? args[1] : VT_OBJ_NULL;
    if (name_is(name, "sha1", "sha-1")) {
        return hash_new(VT_HASH_SHA1, data);
    }
    if (name_is(name, "sha256", "sha-256")) {
        return hash_new(VT_HASH_SHA256, data);
    }
    vt_raise_ValueError_varg(VT_ERROR_TEXT("unsupported hash type %s"), name);
}
VT_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(hashlib_new_obj, 1, 2, hashlib_new);

vt_obj_t hashlib_sha1(size_t n_args, const vt_obj_t *args) {
    return hash_new(VT_HASH_SHA1, n_args > 0 ? args[0] : VT_OBJ_NULL);
}
VT_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(hashlib_sha1_obj, 0, 1, hashlib_sha1);

vt_obj_t hashlib_sha256(size_t n_args, const vt_obj_t *args) {
    return hash_new(VT_HASH_SHA256, n_args > 0 ? args[0] : VT_OBJ_NULL);
}
VT_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(hashlib_sha256_obj, 0, 1, hashlib_sha256);

vt_obj_t hash_update(vt_obj_t self_in, vt_obj_t data) {
    hash_update_from(hash_of(self_in), data);
    return vt_const_none;
}
VT_DEFINE_CONST_FUN_OBJ_2(hash_update_obj, hash_update);

vt_obj_t hash_digest(vt_obj_t self_in) {
    // Sized for SHA-256, the longer digest. SHA-1 fills only 20 bytes, and the digest size decides
    // how many are returned.
    uint8_t out[32];
    common_hal_hashlib_hash_digest(hash_of(self_in), out);
    return vt_obj_new_bytes(out, common_hal_hashlib_hash_digest_size(hash_of(self_in)));
}
VT_DEFINE_CONST_FUN_OBJ_1(hash_digest_obj, hash_digest);

vt_obj_t hash_hexdigest(vt_obj_t self_in) {
    uint8_t out[32];
    // Two digits for each of at most 32 bytes; no terminator is needed because the length is
    // passed along.
    char hex[64];
    static const char digits[] = "0123456789abcdef";
    common_hal_hashlib_hash_digest(hash_of(self_in), out);
    size_t n = common_hal_hashlib_hash_digest_size(hash_of(self_in));
    for (size_t i = 0; i < n; i++) {
        // The high half goes first: a byte of 0xa3 gives 'a' and then '3'.
        hex[2 * i] = digits[out[i] >> 4];
        hex[2 * i + 1] = digits[out[i] & 15];
    }
    return vt_obj_new_str(hex, 2 * n);
}
VT_DEFINE_CONST_FUN_OBJ_1(hash_hexdigest_obj, hash_hexdigest);

vt_obj_t hash_copy(vt_obj_t self_in) {
    // Allocation supplies only the type here, so the copy call has to provide the kind and the
    // context.
    hashlib_hash_obj_t *copy = vt_obj_malloc(hashlib_hash_obj_t, &hashlib_hash_type);
    common_hal_hashlib_hash_copy(copy, hash_of(self_in));
    return VT_OBJ_FROM_PTR(copy);
}
VT_DEFINE_CONST_FUN_OBJ_1(hash_copy_obj, hash_copy);

void hash_attr(vt_obj_t self_in, qstr attr, vt_obj_t *dest) {
    // A dest[0] that is already set means this is not a load, so dest is left untouched and the
    // attributes stay read-only.
    if (dest[0] != VT_OBJ_NULL) {
        return;
    }
    hashlib_hash_obj_t *self = hash_of(self_in);
    if (attr == VT_QSTR_digest_size) {
        dest[0] = VT_OBJ_NEW_SMALL_INT(static_cast<vt_int_t>(common_hal_hashlib_hash_digest_size(self)));
    } else if (attr == VT_QSTR_block_size) {
        // SHA-1 and SHA-256 both work on 64-byte blocks, so the kind need not be checked.
        dest[0] = VT_OBJ_NEW_SMALL_INT(64);
    } else if (attr == VT_QSTR_name) {
        dest[0] = VT_OBJ_NEW_QSTR(self->kind == VT_HASH_SHA1 ? VT_QSTR_sha1 : VT_QSTR_sha256);
    } else {
        // Tells the runtime to go on to the locals table, where update, digest and the other
        // methods are found.
        dest[1] = VT_OBJ_SENTINEL;
    }
}

const vt_rom_map_elem_t hash_locals_table[] = {
    {VT_ROM_QSTR(VT_QSTR_copy), VT_ROM_PTR(&hash_copy_obj)},
    {VT_ROM_QSTR(VT_QSTR_digest), VT_ROM_PTR(&hash_digest_obj)},
    {VT_ROM_QSTR(VT_QSTR_hexdigest), VT_ROM_PTR(&hash_hexdigest_obj)},
    {VT_ROM_QSTR(VT_QSTR_update), VT_ROM_PTR(&hash_update_obj)},
};
VT_DEFINE_CONST_DICT(hash_locals, hash_locals_table);

}  // namespace

// Defined outside the unnamed namespace because the header declares it extern; inside, the name
// would denote a separate, private object.
VT_DEFINE_CONST_OBJ_TYPE(hashlib_hash_type, VT_QSTR_Hash, VT_TYPE_FLAG_NONE,
    attr, hash_attr,
    locals_dict, VT_DICT_PTR(&hash_locals));

namespace {

const vt_rom_map_elem_t hashlib_module_globals_table[] = {
    {VT_ROM_QSTR(VT_QSTR___name__), VT_ROM_QSTR(VT_QSTR_hashlib)},
    {VT_ROM_QSTR(VT_QSTR_new), VT_ROM_PTR(&hashlib_new_obj)},
    {VT_ROM_QSTR(VT_QSTR_sha1), VT_ROM_PTR(&hashlib_sha1_obj)},
    {VT_ROM_QSTR(VT_QSTR_sha256), VT_ROM_PTR(&hashlib_sha256_obj)},
};
VT_DEFINE_CONST_DICT(hashlib_module_globals, hashlib_module_globals_table);

}  // namespace

const vt_obj_module_t vt_module_hashlib = {{&vt_type_module}, VT_DICT_PTR(&hashlib_module_globals)};
