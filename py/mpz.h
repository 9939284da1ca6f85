// Multi-precision integers: sign and magnitude, 16-bit digits, least significant first.
//
// Every _inpl function writes its result into its first argument, which may also be
// one of the operands. Functions that can grow a destination may allocate (and so
// raise MemoryError); a destination with a fixed digit buffer that is too small is
// moved to the heap instead of overflowing it. The long operations (multiply, divide,
// power, conversion to and from text) poll: they may run background work and raise the
// pending exception (ctrl-C), which leaves their destination undefined.
#pragma once

#include "py/misc.h"

typedef uint16_t mpz_dig_t;
typedef uint32_t mpz_dbl_dig_t;
typedef int32_t mpz_dbl_dig_signed_t;

constexpr unsigned MPZ_DIG_SIZE = 16;
constexpr mpz_dbl_dig_t MPZ_DIG_MASK = 0xffff;
// Digits of a machine word and of a 64-bit integer.
constexpr size_t MPZ_NUM_DIG_FOR_INT = 2;
constexpr size_t MPZ_NUM_DIG_FOR_LL = 4;

struct mpz_t {
    size_t neg : 1;
    size_t fixed_dig : 1;
    size_t alloc : 30;
    size_t len;  // 0 for zero; the top digit in use is never 0
    mpz_dig_t *dig;
};

void mpz_init_zero(mpz_t *z);
void mpz_init_from_int(mpz_t *z, vt_int_t val);  // may allocate
void mpz_init_fixed_from_int(mpz_t *z, mpz_dig_t *dig, size_t dig_alloc, vt_int_t val);
void mpz_deinit(mpz_t *z);

void mpz_set(mpz_t *dest, const mpz_t *src);
void mpz_set_from_int(mpz_t *z, vt_int_t val);
void mpz_set_from_ll(mpz_t *z, long long val, bool is_signed);
void mpz_set_from_float(mpz_t *z, vt_float_t src);  // truncates toward zero; src must be finite
// Reads digits of the base (2..36) until the first character that is not one; returns how many were used.
size_t mpz_set_from_str(mpz_t *z, const char *str, size_t len, bool neg, unsigned int base);
void mpz_set_from_bytes(mpz_t *z, bool big_endian, size_t len, const byte *buf);  // unsigned

mpz_t *mpz_clone(const mpz_t *src);  // a heap copy
void mpz_free(mpz_t *z);             // frees a clone and its digits

static inline bool mpz_is_zero(const mpz_t *z) { return z->len == 0; }
static inline bool mpz_is_neg(const mpz_t *z) { return z->len != 0 && z->neg; }
static inline bool mpz_is_odd(const mpz_t *z) { return z->len != 0 && (z->dig[0] & 1); }
static inline bool mpz_is_even(const mpz_t *z) { return !mpz_is_odd(z); }
static inline size_t mpz_max_num_bits(const mpz_t *z) { return z->len * MPZ_DIG_SIZE; }
size_t mpz_bit_length(const mpz_t *z);  // of the magnitude

int mpz_cmp(const mpz_t *lhs, const mpz_t *rhs);
int mpz_cmp_mag(const mpz_t *lhs, const mpz_t *rhs);

void mpz_abs_inpl(mpz_t *dest, const mpz_t *z);
void mpz_neg_inpl(mpz_t *dest, const mpz_t *z);
void mpz_not_inpl(mpz_t *dest, const mpz_t *z);
void mpz_shl_inpl(mpz_t *dest, const mpz_t *lhs, size_t rhs);
void mpz_shr_inpl(mpz_t *dest, const mpz_t *lhs, size_t rhs);  // rounds toward minus infinity
void mpz_add_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_sub_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_and_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);  // two's-complement semantics
void mpz_or_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_xor_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_mul_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_pow_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);  // rhs >= 0
// (lhs ** rhs) mod `mod`, rhs >= 0, mod != 0; the result takes the sign of mod.
void mpz_pow3_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs, const mpz_t *mod);
// Floor division: quo = lhs // rhs, rem = lhs % rhs (sign of rhs); rhs != 0. Either destination may be null.
void mpz_divmod_inpl(mpz_t *dest_quo, mpz_t *dest_rem, const mpz_t *lhs, const mpz_t *rhs);

vt_int_t mpz_hash(const mpz_t *z);  // low 32 bits of the magnitude, negated for negative values
bool mpz_as_int_checked(const mpz_t *z, vt_int_t *value);    // magnitude below 2^31
bool mpz_as_uint_checked(const mpz_t *z, vt_uint_t *value);  // 0 <= z < 2^32
bool mpz_as_ll_checked(const mpz_t *z, long long *value);
// Two's-complement bytes of z, truncated or padded to len bytes.
void mpz_as_bytes(const mpz_t *z, bool big_endian, size_t len, byte *buf);
vt_float_t mpz_as_float(const mpz_t *z);

// Characters needed by mpz_as_str_inpl, including the NUL.
size_t mpz_format_size(const mpz_t *z, unsigned int base, const char *prefix, char comma);
// Writes "[-]prefix digits" and a NUL into str; returns the length without the NUL. May allocate.
size_t mpz_as_str_inpl(const mpz_t *z, unsigned int base, const char *prefix, char base_char, char comma, char *str);
