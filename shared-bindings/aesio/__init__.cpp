// aesio: AES(key, mode=MODE_ECB, IV=None) with encrypt_into, decrypt_into, rekey and mode.
#include "shared-bindings/aesio/__init__.h"

#include "py/runtime.h"

namespace {

aesio_aes_obj_t *aes_of(vt_obj_t o) { return VT_OBJ_TO_PTR<aesio_aes_obj_t>(o); }

// Shared by the constructor and the mode setter. The test runs on the full integer before
// narrowing: 257 would become 1 (ECB) as a uint8_t, but here it raises.
uint8_t mode_arg(vt_int_t mode) {
    if (mode != AES_MODE_ECB && mode != AES_MODE_CBC && mode != AES_MODE_CTR) {
        vt_raise_NotImplementedError(VT_ERROR_TEXT("Requested AES mode is unsupported"));
    }
    return static_cast<uint8_t>(mode);
}

// Both lengths are checked before common_hal_aesio_aes_rekey is called, so a bad key or IV raises
// while an existing object still has its old key and chaining state.
void rekey(aesio_aes_obj_t *self, vt_obj_t key_in, vt_obj_t iv_in) {
    vt_buffer_info_t key;
    vt_get_buffer_raise(key_in, &key, VT_BUFFER_READ);
    if (key.len != 16 && key.len != 24 && key.len != 32) {
        vt_raise_ValueError(VT_ERROR_TEXT("Key must be 16, 24, or 32 bytes long"));
    }
    // A null iv stands for None, which the common-hal layer takes as 16 zero bytes; rekeying
    // without an IV therefore does not carry on the earlier chain.
    const uint8_t *iv = nullptr;
    if (iv_in != vt_const_none) {
        vt_buffer_info_t info;
        vt_get_buffer_raise(iv_in, &info, VT_BUFFER_READ);
        if (info.len != 16) {
            vt_raise_ValueError(VT_ERROR_TEXT("IV must be 16 bytes long"));
        }
        // The pointer refers to the caller's buffer, not to info, so it stays valid after this
        // block ends.
        iv = static_cast<const uint8_t *>(info.buf);
    }
    common_hal_aesio_aes_rekey(self, static_cast<const uint8_t *>(key.buf), key.len, iv);
}

vt_obj_t aes_make_new(const vt_obj_type_t *type, size_t n_args, size_t n_kw, const vt_obj_t *args) {
    // These index vals, so their order must match the rows of allowed.
    enum { ARG_key, ARG_mode, ARG_IV, ARG_segment_size };
    static const vt_arg_t allowed[] = {
        {VT_QSTR_key, VT_ARG_OBJ | VT_ARG_REQUIRED, {.u_rom_obj = VT_ROM_NONE}},
        {VT_QSTR_mode, VT_ARG_INT, {.u_int = AES_MODE_ECB}},
        {VT_QSTR_IV, VT_ARG_OBJ, {.u_rom_obj = VT_ROM_NONE}},
        {VT_QSTR_segment_size, VT_ARG_INT, {.u_int = 8}},
    };
    vt_arg_val_t vals[VT_ARRAY_SIZE(allowed)];
    vt_arg_parse_all_kw_array(n_args, n_kw, args, VT_ARRAY_SIZE(allowed), allowed, vals);
    aesio_aes_obj_t *self = vt_obj_malloc(aesio_aes_obj_t, type);
    // The mode is checked before the key: a call with both wrong raises NotImplementedError, not
    // ValueError.
    self->mode = mode_arg(vals[ARG_mode].u_int);
    rekey(self, vals[ARG_key].u_obj, vals[ARG_IV].u_obj);
    return VT_OBJ_FROM_PTR(self);
}

// Replaces the key and IV of a live object and leaves its mode alone. args[0] is the object
// itself, so an IV was given only when n_args is 3.
vt_obj_t aes_rekey(size_t n_args, const vt_obj_t *args) {
    rekey(aes_of(args[0]), args[1], n_args > 2 ? args[2] : vt_const_none);
    return vt_const_none;
}
VT_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(aes_rekey_obj, 2, 3, aes_rekey);

// Common body of encrypt_into and decrypt_into. Source and destination may be the same buffer,
// which gives in-place operation.
void crypt_into(vt_obj_t self_in, vt_obj_t src_in, vt_obj_t dest_in, bool encrypt) {
    aesio_aes_obj_t *self = aes_of(self_in);
    vt_buffer_info_t src, dest;
    vt_get_buffer_raise(src_in, &src, VT_BUFFER_READ);
    vt_get_buffer_raise(dest_in, &dest, VT_BUFFER_WRITE);
    // Only one length is passed down, so it has to hold for both buffers.
    if (src.len != dest.len) {
        vt_raise_ValueError(VT_ERROR_TEXT("Source and destination buffers must be the same length"));
    }
    // ECB and CBC work on whole 16-byte blocks; CTR can stop inside a key-stream block. With 20
    // bytes, 20 % 16 is 4, so ECB and CBC raise while CTR goes on. An empty buffer passes in each
    // mode.
    if (self->mode != AES_MODE_CTR && src.len % 16 != 0) {
        vt_raise_ValueError(VT_ERROR_TEXT("Data length must be a multiple of 16 bytes"));
    }
    const uint8_t *s = static_cast<const uint8_t *>(src.buf);
    uint8_t *d = static_cast<uint8_t *>(dest.buf);
    if (encrypt) {
        common_hal_aesio_aes_encrypt(self, s, d, src.len);
    } else {
        common_hal_aesio_aes_decrypt(self, s, d, src.len);
    }
}

vt_obj_t aes_encrypt_into(vt_obj_t self_in, vt_obj_t src, vt_obj_t dest) {
    crypt_into(self_in, src, dest, true);
    return vt_const_none;
}
VT_DEFINE_CONST_FUN_OBJ_3(aes_encrypt_into_obj, aes_encrypt_into);

vt_obj_t aes_decrypt_into(vt_obj_t self_in, vt_obj_t src, vt_obj_t dest) {
    crypt_into(self_in, src, dest, false);
    return vt_const_none;
}
VT_DEFINE_CONST_FUN_OBJ_3(aes_decrypt_into_obj, aes_decrypt_into);

// Serves loads and stores of mode. Any other name gets the sentinel in dest[1], which sends the
// lookup on to the locals dict, where the methods are.
void aes_attr(vt_obj_t self_in, qstr attr, vt_obj_t *dest) {
    if (attr != VT_QSTR_mode) {
        dest[1] = VT_OBJ_SENTINEL;
        return;
    }
    aesio_aes_obj_t *self = aes_of(self_in);
    // A null dest[0] means a load; otherwise a non-null dest[1] is the value to store. A delete
    // matches neither branch and leaves dest as it came.
    if (dest[0] == VT_OBJ_NULL) {
        dest[0] = VT_OBJ_NEW_SMALL_INT(self->mode);
    } else if (dest[1] != VT_OBJ_NULL) {
        common_hal_aesio_aes_set_mode(self, mode_arg(vt_obj_get_int(dest[1])));
        // Clearing dest[0] reports the store as done; it comes last because mode_arg may raise.
        dest[0] = VT_OBJ_NULL;
    }
}

// mode has no row here because aes_attr answers for it.
const vt_rom_map_elem_t aes_locals_table[] = {
    {VT_ROM_QSTR(VT_QSTR_decrypt_into), VT_ROM_PTR(&aes_decrypt_into_obj)},
    {VT_ROM_QSTR(VT_QSTR_encrypt_into), VT_ROM_PTR(&aes_encrypt_into_obj)},
    {VT_ROM_QSTR(VT_QSTR_rekey), VT_ROM_PTR(&aes_rekey_obj)},
};
VT_DEFINE_CONST_DICT(aes_locals, aes_locals_table);

}  // namespace

VT_DEFINE_CONST_OBJ_TYPE(aesio_aes_type, VT_QSTR_AES, VT_TYPE_FLAG_NONE,
    make_new, aes_make_new,
    attr, aes_attr,
    locals_dict, VT_DICT_PTR(&aes_locals));

namespace {

const vt_rom_map_elem_t aesio_module_globals_table[] = {
    {VT_ROM_QSTR(VT_QSTR___name__), VT_ROM_QSTR(VT_QSTR_aesio)},
    {VT_ROM_QSTR(VT_QSTR_AES), VT_ROM_PTR(&aesio_aes_type)},
    {VT_ROM_QSTR(VT_QSTR_MODE_CBC), VT_ROM_INT(AES_MODE_CBC)},
    {VT_ROM_QSTR(VT_QSTR_MODE_CTR), VT_ROM_INT(AES_MODE_CTR)},
    {VT_ROM_QSTR(VT_QSTR_MODE_ECB), VT_ROM_INT(AES_MODE_ECB)},
};
VT_DEFINE_CONST_DICT(aesio_module_globals, aesio_module_globals_table);

}  // namespace

const vt_obj_module_t vt_module_aesio = {{&vt_type_module}, VT_DICT_PTR(&aesio_module_globals)};
