// The hash state is an mbedTLS context held inside the Python object.
#include "shared-bindings/hashlib/__init__.h"

// Computes SHA-1 or SHA-256 over data that arrives in pieces. The kind stored at initialisation
// decides which context each later call uses, so initialisation or a copy must come first. Taking
// a digest works on a copy, so more data can be added afterwards and the digest taken again.
void common_hal_hashlib_hash_init(hashlib_hash_obj_t *self, vt_hash_kind_t kind) {
    self->kind = kind;
    if (kind == VT_HASH_SHA1) {
        mbedtls_sha1_init(&self->ctx.sha1);
        mbedtls_sha1_starts_ret(&self->ctx.sha1);
    } else {
        mbedtls_sha256_init(&self->ctx.sha256);
        // The 0 selects SHA-256; 1 would select SHA-224.
        mbedtls_sha256_starts_ret(&self->ctx.sha256, 0);
    }
}

void common_hal_hashlib_hash_update(hashlib_hash_obj_t *self, const uint8_t *data, size_t len) {
    if (self->kind == VT_HASH_SHA1) {
        mbedtls_sha1_update_ret(&self->ctx.sha1, data, len);
    } else {
        mbedtls_sha256_update_ret(&self->ctx.sha256, data, len);
    }
}

void common_hal_hashlib_hash_digest(const hashlib_hash_obj_t *self, uint8_t *out) {
    // Finishing consumes a context: finish a copy.
    hashlib_hash_obj_t tmp;
    common_hal_hashlib_hash_copy(&tmp, self);
    if (self->kind == VT_HASH_SHA1) {
        mbedtls_sha1_finish_ret(&tmp.ctx.sha1, out);
        // Releases the temporary context; the caller's own is untouched.
        mbedtls_sha1_free(&tmp.ctx.sha1);
    } else {
        mbedtls_sha256_finish_ret(&tmp.ctx.sha256, out);
        mbedtls_sha256_free(&tmp.ctx.sha256);
    }
}

size_t common_hal_hashlib_hash_digest_size(const hashlib_hash_obj_t *self) {
    // The digest's out buffer must hold this many bytes.
    return self->kind == VT_HASH_SHA1 ? 20 : 32;
}

void common_hal_hashlib_hash_copy(hashlib_hash_obj_t *dest, const hashlib_hash_obj_t *src) {
    dest->kind = src->kind;
    if (src->kind == VT_HASH_SHA1) {
        // mbedTLS expects an initialised destination before a clone.
        mbedtls_sha1_init(&dest->ctx.sha1);
        mbedtls_sha1_clone(&dest->ctx.sha1, &src->ctx.sha1);
    } else {
        mbedtls_sha256_init(&dest->ctx.sha256);
        mbedtls_sha256_clone(&dest->ctx.sha256, &src->ctx.sha256);
    }
}
