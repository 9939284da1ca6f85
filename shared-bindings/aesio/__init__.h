// aesio: AES in ECB, CBC and CTR modes on mbedTLS.
#pragma once

#include <mbedtls/aes.h>

#include "py/obj.h"

enum : uint8_t {
    AES_MODE_ECB = 1,
    AES_MODE_CBC = 2,
    AES_MODE_CTR = 6,
};

// The key schedules point into themselves: the object never moves (the heap does not
// move objects) and is never copied.
struct aesio_aes_obj_t {
    vt_obj_base_t base;
    uint8_t mode;
    uint8_t key_len;
    uint8_t stream_offset;  // CTR: bytes of `stream` already used
    uint8_t key[32];
    uint8_t iv[16];         // CBC: the chaining block; CTR: the counter block
    uint8_t stream[16];     // CTR: the current key-stream block
    mbedtls_aes_context enc;
    mbedtls_aes_context dec;
};

// key_len 16, 24 or 32; iv null or 16 bytes (zeros when null).
void common_hal_aesio_aes_rekey(aesio_aes_obj_t *self, const uint8_t *key, size_t key_len, const uint8_t *iv);
void common_hal_aesio_aes_set_mode(aesio_aes_obj_t *self, uint8_t mode);
// len is a multiple of 16 for ECB and CBC; src and dest may be the same buffer.
void common_hal_aesio_aes_encrypt(aesio_aes_obj_t *self, const uint8_t *src, uint8_t *dest, size_t len);
void common_hal_aesio_aes_decrypt(aesio_aes_obj_t *self, const uint8_t *src, uint8_t *dest, size_t len);

extern const vt_obj_type_t aesio_aes_type;
extern const vt_obj_module_t vt_module_aesio;
