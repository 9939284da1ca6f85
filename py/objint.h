// The int type: small integers in the word, everything else a multi-precision object.
#pragma once

#include "py/mpz.h"
#include "py/obj.h"

struct vt_obj_int_t {
    vt_obj_base_t base;
    mpz_t mpz;
};

// A new int object holding zero (may raise MemoryError).
vt_obj_int_t *vt_obj_int_new_mpz();
// The normal form of a value: a small integer when it fits, else a new object (copies z).
vt_obj_t vt_obj_int_from_mpz(const mpz_t *z);

vt_obj_t vt_obj_int_make_new(const vt_obj_type_t *type, size_t n_args, size_t n_kw, const vt_obj_t *args);
void vt_obj_int_print(const vt_print_t *print, vt_obj_t self_in, vt_print_kind_t kind);

// Characters a formatted integer of num_bits bits may need, including sign and NUL.
size_t vt_int_format_size(size_t num_bits, int base, const char *prefix, char comma);

// Integer from unsigned bytes (big- or little-endian).
vt_obj_t vt_obj_int_from_bytes_impl(bool big_endian, size_t len, const byte *buf);
// Two's-complement bytes of an integer, padded to len; raises OverflowError
// "value must fit in %d byte(s)" when it does not fit (signed or unsigned range).
void vt_obj_int_to_bytes_impl(vt_obj_t self_in, bool big_endian, bool is_signed, size_t len, byte *buf);
