// AES on mbedTLS: CBC chains and CTR counts across calls, as one long stream.
#include "shared-bindings/aesio/__init__.h"

#include <cstring>

// Encrypts or decrypts buffers in ECB, CBC or CTR mode with key schedules prepared in advance.
// Rekeying must come before any data, and it restarts the stream; encrypt and decrypt then share
// one routine that branches on the stored mode. The IV, key-stream block and offset in the object
// carry CBC and CTR from one call to the next.
void common_hal_aesio_aes_rekey(aesio_aes_obj_t *self, const uint8_t *key, size_t key_len, const uint8_t *iv) {
    std::memcpy(self->key, key, key_len);
    self->key_len = static_cast<uint8_t>(key_len);
    if (iv != nullptr) {
        std::memcpy(self->iv, iv, 16);
    } else {
        std::memset(self->iv, 0, 16);
    }
    self->stream_offset = 0;  // a new key-stream block comes first
    mbedtls_aes_init(&self->enc);
    mbedtls_aes_init(&self->dec);
    mbedtls_aes_setkey_enc(&self->enc, key, static_cast<unsigned>(key_len * 8));
    mbedtls_aes_setkey_dec(&self->dec, key, static_cast<unsigned>(key_len * 8));
}

void common_hal_aesio_aes_set_mode(aesio_aes_obj_t *self, uint8_t mode) { self->mode = mode; }

namespace {

void crypt(aesio_aes_obj_t *self, const uint8_t *src, uint8_t *dest, size_t len, bool encrypt) {
    switch (self->mode) {
        case AES_MODE_ECB:
            // len must be a multiple of 16, or the last step would run past both buffers.
            for (size_t i = 0; i < len; i += 16) {
                mbedtls_aes_crypt_ecb(encrypt ? &self->enc : &self->dec, encrypt ? MBEDTLS_AES_ENCRYPT : MBEDTLS_AES_DECRYPT,
                                      src + i, dest + i);
            }
            break;
        case AES_MODE_CBC:
            // mbedTLS updates self->iv in place, which chains the next call to this one.
            mbedtls_aes_crypt_cbc(encrypt ? &self->enc : &self->dec, encrypt ? MBEDTLS_AES_ENCRYPT : MBEDTLS_AES_DECRYPT,
                                  len, self->iv, src, dest);
            break;
        default: {
            size_t off = self->stream_offset;
            // CTR uses the encryption key in both directions. The offset stays within 0 to 15: 20
            // bytes from offset 0 leave it at 4.
            mbedtls_aes_crypt_ctr(&self->enc, len, &off, self->iv, self->stream, src, dest);
            self->stream_offset = static_cast<uint8_t>(off);
            break;
        }
    }
}

}  // namespace

void common_hal_aesio_aes_encrypt(aesio_aes_obj_t *self, const uint8_t *src, uint8_t *dest, size_t len) {
    crypt(self, src, dest, len, true);
}

void common_hal_aesio_aes_decrypt(aesio_aes_obj_t *self, const uint8_t *src, uint8_t *dest, size_t len) {
    crypt(self, src, dest, len, false);
}
