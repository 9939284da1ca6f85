// hashlib: SHA-1 and SHA-256 on mbedTLS.
#pragma once

#include <mbedtls/sha1.h>
#include <mbedtls/sha256.h>

#include "py/obj.h"

enum vt_hash_kind_t : uint8_t {
    VT_HASH_SHA1,
    VT_HASH_SHA256,
};

struct hashlib_hash_obj_t {
    vt_obj_base_t base;
    vt_hash_kind_t kind;
    union {
        mbedtls_sha1_context sha1;
        mbedtls_sha256_context sha256;
    } ctx;
};

void common_hal_hashlib_hash_init(hashlib_hash_obj_t *self, vt_hash_kind_t kind);
void common_hal_hashlib_hash_update(hashlib_hash_obj_t *self, const uint8_t *data, size_t len);
// The digest so far, into out (digest_size bytes); the object keeps hashing afterwards.
void common_hal_hashlib_hash_digest(const hashlib_hash_obj_t *self, uint8_t *out);
size_t common_hal_hashlib_hash_digest_size(const hashlib_hash_obj_t *self);
void common_hal_hashlib_hash_copy(hashlib_hash_obj_t *dest, const hashlib_hash_obj_t *src);

extern const vt_obj_type_t hashlib_hash_type;
extern const vt_obj_module_t vt_module_hashlib;
