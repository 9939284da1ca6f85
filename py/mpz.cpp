// Multi-precision integer arithmetic on 16-bit digits.
#include "py/mpz.h"

#include <cstring>

#include "py/runtime.h"

namespace {

// Implements signed integers of any length as a sign flag plus an array of 16-bit digits, lowest
// first. The mpn_ helpers work on bare digit arrays and ignore signs; the mpz_ functions pick a
// helper, size the destination with mpz_need_dig and settle the sign afterwards. Two rules hold
// for finished values: the top digit is not zero, so len 0 means zero, and zero is not flagged
// negative. In the _inpl functions a destination may also be an operand, so they copy it or order
// their work to suit. Carries and products run in a type twice as wide as a digit.
constexpr mpz_dbl_dig_t DIG_BASE = mpz_dbl_dig_t(1) << MPZ_DIG_SIZE;

// The quadratic loops (multiply, divide, conversion to and from text) count the digit
// steps they do and poll for ctrl-C and background work once per POLL_STEPS of them: a few
// microseconds of work, so a huge operation stops at once while a small one never polls.
// A raise from the poll leaves the destination half-written and every other operand as it
// was; int objects are never destinations (each operation fills a fresh one), so no value
// that Python code can see is ever left half-written.
constexpr size_t POLL_STEPS = 4096;

VT_ALWAYSINLINE void poll_after(size_t *steps, size_t done) {
    *steps += done;
    if (VT_UNLIKELY(*steps >= POLL_STEPS)) {
        *steps = 0;
        vt_poll_pending();
    }
}

// ---- Magnitudes as digit arrays ----

size_t mpn_normalise(const mpz_dig_t *d, size_t len) {
    while (len > 0 && d[len - 1] == 0) {
        len--;
    }
    return len;
}

// Lengths decide first, which is right only for normalised input: a leading zero digit would make
// a smaller number compare as larger.
int mpn_cmp(const mpz_dig_t *a, size_t alen, const mpz_dig_t *b, size_t blen) {
    if (alen != blen) {
        return alen < blen ? -1 : 1;
    }
    while (alen-- > 0) {
        if (a[alen] != b[alen]) {
            return a[alen] < b[alen] ? -1 : 1;
        }
    }
    return 0;
}

// dst = a + b with alen >= blen; dst holds alen + 1 digits and may alias a or b.
size_t mpn_add(mpz_dig_t *dst, const mpz_dig_t *a, size_t alen, const mpz_dig_t *b, size_t blen) {
    mpz_dbl_dig_t carry = 0;
    size_t i = 0;
    for (; i < blen; i++) {
        // The low half of carry is the digit and the rest goes on: 0xffff + 0x0001 = 0x10000
        // stores 0 and passes on 1. Both digits are read before dst[i] is written, which is what
        // makes aliasing work.
        carry += mpz_dbl_dig_t(a[i]) + b[i];
        dst[i] = mpz_dig_t(carry);
        carry >>= MPZ_DIG_SIZE;
    }
    for (; i < alen; i++) {
        carry += a[i];
        dst[i] = mpz_dig_t(carry);
        carry >>= MPZ_DIG_SIZE;
    }
    if (carry != 0) {
        dst[i++] = mpz_dig_t(carry);
    }
    return i;
}

// dst = a - b with a >= b; dst holds alen digits and may alias a or b.
size_t mpn_sub(mpz_dig_t *dst, const mpz_dig_t *a, size_t alen, const mpz_dig_t *b, size_t blen) {
    mpz_dbl_dig_signed_t borrow = 0;
    size_t i = 0;
    for (; i < blen; i++) {
        // A negative difference stores its low 16 bits and leaves -1 for the next digit: 0x0000 -
        // 0x0001 stores 0xffff. As a >= b, no borrow remains at the end, but top digits can become
        // zero, so the length is worked out anew.
        borrow += mpz_dbl_dig_signed_t(a[i]) - mpz_dbl_dig_signed_t(b[i]);
        dst[i] = mpz_dig_t(borrow);
        borrow >>= MPZ_DIG_SIZE;  // arithmetic: 0 or -1
    }
    for (; i < alen; i++) {
        borrow += a[i];
        dst[i] = mpz_dig_t(borrow);
        borrow >>= MPZ_DIG_SIZE;
    }
    return mpn_normalise(dst, alen);
}

// ---- Digit storage ----

void mpz_need_dig(mpz_t *z, size_t need) {
    // Makes room for need digits, at least one, so dig is not null afterwards even for zero. New
    // digits are not cleared and len is unchanged. The store may move, so a pointer taken from
    // z->dig earlier must be fetched again.
    if (need == 0) {
        need = 1;
    }
    if (z->alloc >= need && z->dig != nullptr) {
        return;
    }
    if (z->fixed_dig || z->dig == nullptr) {
        // A fixed buffer that is too small moves to the heap.
        mpz_dig_t *d = static_cast<mpz_dig_t *>(m_malloc_without_collect(need * sizeof(mpz_dig_t)));
        if (z->len > 0) {
            // Digits exist whenever len > 0; the analyser does not know that invariant.
            std::memcpy(d, z->dig, z->len * sizeof(mpz_dig_t));  // NOLINT(clang-analyzer-core.NonNullParamChecker)
        }
        z->dig = d;
        z->fixed_dig = 0;
    } else {
        z->dig = static_cast<mpz_dig_t *>(m_realloc(z->dig, need * sizeof(mpz_dig_t)));
    }
    z->alloc = need;
}

void mpz_set_mag_uint(mpz_t *z, unsigned long long v) {
    mpz_need_dig(z, MPZ_NUM_DIG_FOR_LL);
    size_t n = 0;
    while (v != 0) {
        z->dig[n++] = mpz_dig_t(v & MPZ_DIG_MASK);
        v >>= MPZ_DIG_SIZE;
    }
    z->len = n;
}

// A value that may be both operand and destination is copied first.
struct mpz_temp_t {
    mpz_t z;
    bool used;
};

// Returns the operand itself, or a private copy when it is also the destination, so that writing
// dest cannot spoil digits still to be read. Each call needs its mpz_temp_release, which frees
// only a copy that was made.
const mpz_t *mpz_protect(mpz_temp_t *t, const mpz_t *operand, const mpz_t *dest) {
    t->used = false;
    if (operand == dest) {
        mpz_init_zero(&t->z);
        mpz_set(&t->z, operand);
        t->used = true;
        return &t->z;
    }
    return operand;
}

void mpz_temp_release(mpz_temp_t *t) {
    if (t->used) {
        mpz_deinit(&t->z);
    }
}

// Magnitude of dest = |lhs| * |rhs|, dest distinct from both.
void mpz_mul_mag(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    if (lhs->len > rhs->len) {
        // One row per digit of the shorter operand: a big value times a small one is one row.
        const mpz_t *t = lhs;
        lhs = rhs;
        rhs = t;
    }
    size_t n = lhs->len + rhs->len;
    mpz_need_dig(dest, n);
    const mpz_dig_t *b = rhs->dig;
    const size_t blen = rhs->len;
    // The first row is written, the later ones added in.
    mpz_dbl_dig_t carry = 0;
    // Both operands must be non-zero, since digit 0 is read at once; mpz_mul_inpl deals with zero
    // before it calls.
    mpz_dbl_dig_t a = lhs->dig[0];
    for (size_t j = 0; j < blen; j++) {
        carry += a * b[j];
        dest->dig[j] = mpz_dig_t(carry);
        carry >>= MPZ_DIG_SIZE;
    }
    dest->dig[blen] = mpz_dig_t(carry);
    if (lhs->len > 1) {
        std::memset(dest->dig + blen + 1, 0, (lhs->len - 1) * sizeof(mpz_dig_t));
    }
    size_t steps = blen;
    for (size_t i = 1; i < lhs->len; i++) {
        carry = 0;
        a = lhs->dig[i];
        mpz_dig_t *row = dest->dig + i;
        for (size_t j = 0; j < blen; j++) {
            // The largest case just fits 32 bits: 0xffff * 0xffff + 0xffff + 0xffff = 0xffffffff.
            carry += a * b[j] + row[j];
            row[j] = mpz_dig_t(carry);
            carry >>= MPZ_DIG_SIZE;
        }
        row[blen] = mpz_dig_t(carry);
        poll_after(&steps, blen);
    }
    dest->len = mpn_normalise(dest->dig, n);
}

// Truncating division of magnitudes: quo = |num| / |den|, rem = |num| % |den|.
// quo and rem are distinct from the operands and each other (either may be null).
void mpz_divmod_mag(mpz_t *quo, mpz_t *rem, const mpz_t *num, const mpz_t *den) {
    // Easy cases come first: a smaller number is its own remainder, equal ones give 1 and 0, and a
    // one-digit divisor needs no estimates. The divisor must be non-zero, and the caller sets the
    // final signs.
    int c = mpn_cmp(num->dig, num->len, den->dig, den->len);
    if (c < 0) {
        if (rem != nullptr) {
            mpz_set(rem, num);
            rem->neg = 0;
        }
        if (quo != nullptr) {
            quo->len = 0;
        }
        return;
    }
    if (c == 0) {
        if (quo != nullptr) {
            mpz_set_mag_uint(quo, 1);
        }
        if (rem != nullptr) {
            rem->len = 0;
        }
        return;
    }
    size_t n = den->len;
    size_t m = num->len - n;
    if (n == 1) {
        mpz_dbl_dig_t d = den->dig[0];
        mpz_dig_t *qd = nullptr;
        if (quo != nullptr) {
            mpz_need_dig(quo, num->len);
            qd = quo->dig;
        }
        mpz_dbl_dig_t r = 0;
        for (size_t i = num->len; i-- > 0;) {
            // r stays below d, so the shifted value fits 32 bits and r / d fits a digit. For 65541
            // / 10, with digits 1 and 5 from the top, r = 1 gives 0, then r = 65541 gives 6554 and
            // leaves 1.
            r = (r << MPZ_DIG_SIZE) | num->dig[i];
            if (qd != nullptr) {
                qd[i] = mpz_dig_t(r / d);
            }
            r %= d;
        }
        if (quo != nullptr) {
            quo->len = mpn_normalise(qd, num->len);
        }
        if (rem != nullptr) {
            mpz_set_mag_uint(rem, r);
        }
        return;
    }

    // Normalise so that the divisor's leading digit has its top bit set.
    unsigned s = static_cast<unsigned>(vt_clz(den->dig[n - 1])) - 16;
    mpz_dig_t *u = static_cast<mpz_dig_t *>(m_malloc_without_collect((num->len + 1 + n) * sizeof(mpz_dig_t)));
    mpz_dig_t *v = u + num->len + 1;
    for (size_t i = n - 1; i > 0; i--) {
        v[i] = mpz_dig_t((den->dig[i] << s) | (mpz_dbl_dig_t(den->dig[i - 1]) >> (MPZ_DIG_SIZE - s)));
    }
    v[0] = mpz_dig_t(den->dig[0] << s);
    u[num->len] = mpz_dig_t(mpz_dbl_dig_t(num->dig[num->len - 1]) >> (MPZ_DIG_SIZE - s));
    for (size_t i = num->len - 1; i > 0; i--) {
        u[i] = mpz_dig_t((num->dig[i] << s) | (mpz_dbl_dig_t(num->dig[i - 1]) >> (MPZ_DIG_SIZE - s)));
    }
    u[0] = mpz_dig_t(num->dig[0] << s);

    mpz_dig_t *qd = nullptr;
    if (quo != nullptr) {
        mpz_need_dig(quo, m + 1);
        qd = quo->dig;
    }
    size_t steps = 0;
    // Long division from the top: each round yields quotient digit j and leaves the remainder so
    // far in u. n is at least 2 here, so v[n - 2] and u[j + n - 2] exist.
    for (size_t j = m + 1; j-- > 0;) {
        poll_after(&steps, n);
        // Estimate from the top two remainder digits, then refine with the next divisor digit.
        mpz_dbl_dig_t top = (mpz_dbl_dig_t(u[j + n]) << MPZ_DIG_SIZE) | u[j + n - 1];
        mpz_dbl_dig_t qhat = top / v[n - 1];
        mpz_dbl_dig_t rhat = top % v[n - 1];
        // Testing qhat against DIG_BASE first keeps the product within 32 bits, and leaving once
        // rhat reaches DIG_BASE keeps the shift within them too.
        while (qhat >= DIG_BASE || qhat * v[n - 2] > ((rhat << MPZ_DIG_SIZE) | u[j + n - 2])) {
            qhat--;
            rhat += v[n - 1];
            if (rhat >= DIG_BASE) {
                break;
            }
        }
        // Subtract qhat times the divisor.
        mpz_dbl_dig_signed_t k = 0;
        mpz_dbl_dig_signed_t t;
        for (size_t i = 0; i < n; i++) {
            mpz_dbl_dig_t p = qhat * v[i];
            // k holds the high half of the last product plus the borrow: t >> MPZ_DIG_SIZE is
            // negative when a digit went below zero, and subtracting it makes k larger.
            t = mpz_dbl_dig_signed_t(u[i + j]) - k - mpz_dbl_dig_signed_t(p & MPZ_DIG_MASK);
            u[i + j] = mpz_dig_t(t);
            k = mpz_dbl_dig_signed_t(p >> MPZ_DIG_SIZE) - (t >> MPZ_DIG_SIZE);
        }
        t = mpz_dbl_dig_signed_t(u[j + n]) - k;
        u[j + n] = mpz_dig_t(t);
        // Negative: the estimate was one too large; add the divisor back.
        if (t < 0) {
            qhat--;
            mpz_dbl_dig_t carry = 0;
            for (size_t i = 0; i < n; i++) {
                carry += mpz_dbl_dig_t(u[i + j]) + v[i];
                u[i + j] = mpz_dig_t(carry);
                carry >>= MPZ_DIG_SIZE;
            }
            u[j + n] = mpz_dig_t(u[j + n] + carry);
        }
        if (qd != nullptr) {
            qd[j] = mpz_dig_t(qhat);
        }
    }
    if (quo != nullptr) {
        quo->len = mpn_normalise(qd, m + 1);
    }
    if (rem != nullptr) {
        // Shift the remainder back.
        mpz_need_dig(rem, n);
        for (size_t i = 0; i < n - 1; i++) {
            rem->dig[i] = mpz_dig_t((u[i] >> s) | (mpz_dbl_dig_t(u[i + 1]) << (MPZ_DIG_SIZE - s)));
        }
        rem->dig[n - 1] = mpz_dig_t((u[n - 1] >> s) | (mpz_dbl_dig_t(u[n]) << (MPZ_DIG_SIZE - s)));
        rem->len = mpn_normalise(rem->dig, n);
    }
    m_free(u);
}

// Bitwise operation in two's complement over sign-magnitude operands.
enum class bitop_t { AND, OR, XOR };

// A negative number is treated as if its sign bits went on for ever, so the sign of the result
// follows from op and the two signs alone.
void mpz_bitop(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs, bitop_t op) {
    bool ln = mpz_is_neg(lhs), rn = mpz_is_neg(rhs);
    bool res_neg;
    switch (op) {
        case bitop_t::AND: res_neg = ln && rn; break;
        case bitop_t::OR: res_neg = ln || rn; break;
        default: res_neg = ln != rn; break;
    }
    // One digit more than the longer operand, because a negative result can grow: -65535 & -2 =
    // -65536, which takes two digits.
    size_t n = (lhs->len > rhs->len ? lhs->len : rhs->len) + 1;
    mpz_temp_t tl, tr;
    const mpz_t *a = mpz_protect(&tl, lhs, dest);
    const mpz_t *b = mpz_protect(&tr, rhs, dest);
    mpz_need_dig(dest, n);
    // Negative operands become ~(|x| - 1) digit by digit; a negative result is turned back the same way.
    mpz_dbl_dig_t ca = 1, cb = 1, cr = 1;
    for (size_t i = 0; i < n; i++) {
        mpz_dbl_dig_t da = i < a->len ? a->dig[i] : 0;
        mpz_dbl_dig_t db = i < b->len ? b->dig[i] : 0;
        // Inverts and adds one, the one entering as the first carry. For -6 the lowest digit
        // becomes 0xfff9 + 1 = 0xfffa, so -6 & 3 gives 0xfffa & 3 = 2.
        if (ln) {
            ca += (~da) & MPZ_DIG_MASK;
            da = ca & MPZ_DIG_MASK;
            ca >>= MPZ_DIG_SIZE;
        }
        if (rn) {
            cb += (~db) & MPZ_DIG_MASK;
            db = cb & MPZ_DIG_MASK;
            cb >>= MPZ_DIG_SIZE;
        }
        mpz_dbl_dig_t r;
        switch (op) {
            case bitop_t::AND: r = da & db; break;
            case bitop_t::OR: r = da | db; break;
            default: r = da ^ db; break;
        }
        if (res_neg) {
            cr += (~r) & MPZ_DIG_MASK;
            r = cr & MPZ_DIG_MASK;
            cr >>= MPZ_DIG_SIZE;
        }
        dest->dig[i] = mpz_dig_t(r);
    }
    dest->len = mpn_normalise(dest->dig, n);
    dest->neg = res_neg && dest->len != 0;
    mpz_temp_release(&tl);
    mpz_temp_release(&tr);
}

int digit_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    // Setting bit 0x20 turns capitals into small letters. What is neither digit nor letter ends as
    // 99, above every base up to 36, so the scan in mpz_set_from_str stops there.
    c = static_cast<char>(c | 0x20);
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 10;
    }
    return 99;
}

}  // namespace

// ---- Life cycle ----

void mpz_init_zero(mpz_t *z) {
    // No store is allocated until something is written, so dig may be null while len is 0, and
    // code that reads digits has to look at len first.
    z->neg = 0;
    z->fixed_dig = 0;
    z->alloc = 0;
    z->len = 0;
    z->dig = nullptr;
}

void mpz_init_from_int(mpz_t *z, vt_int_t val) {
    mpz_init_zero(z);
    mpz_set_from_int(z, val);
}

// Uses the caller's buffer, which must live as long as z uses it. Growing past dig_alloc makes
// mpz_need_dig switch to the heap, so mpz_deinit is needed all the same.
void mpz_init_fixed_from_int(mpz_t *z, mpz_dig_t *dig, size_t dig_alloc, vt_int_t val) {
    z->neg = 0;
    z->fixed_dig = 1;
    z->alloc = dig_alloc;
    z->len = 0;
    z->dig = dig;
    mpz_set_from_int(z, val);
}

void mpz_deinit(mpz_t *z) {
    if (z != nullptr && !z->fixed_dig && z->dig != nullptr) {
        m_free(z->dig);
    }
    if (z != nullptr) {
        z->dig = nullptr;
        z->alloc = 0;
        z->len = 0;
        z->fixed_dig = 0;
    }
}

mpz_t *mpz_clone(const mpz_t *src) {
    mpz_t *z = static_cast<mpz_t *>(m_malloc(sizeof(mpz_t)));
    mpz_init_zero(z);
    mpz_set(z, src);
    return z;
}

void mpz_free(mpz_t *z) {
    if (z != nullptr) {
        mpz_deinit(z);
        m_free(z);
    }
}

// ---- Setting ----

void mpz_set(mpz_t *dest, const mpz_t *src) {
    if (dest == src) {
        return;
    }
    mpz_need_dig(dest, src->len);
    if (src->len > 0) {
        std::memmove(dest->dig, src->dig, src->len * sizeof(mpz_dig_t));
    }
    dest->len = src->len;
    dest->neg = src->len != 0 && src->neg;
}

void mpz_set_from_int(mpz_t *z, vt_int_t val) {
    mpz_set_from_ll(z, val, true);
}

void mpz_set_from_ll(mpz_t *z, long long val, bool is_signed) {
    unsigned long long mag;
    bool neg = false;
    if (is_signed && val < 0) {
        neg = true;
        // Negated as unsigned, because the most negative value has no positive counterpart: -2^63
        // becomes 2^63.
        mag = 0ull - static_cast<unsigned long long>(val);
    } else {
        mag = static_cast<unsigned long long>(val);
    }
    size_t need = 0;
    for (unsigned long long t = mag; t != 0; t >>= MPZ_DIG_SIZE) {
        need++;
    }
    mpz_need_dig(z, need);
    for (size_t i = 0; i < need; i++) {
        z->dig[i] = mpz_dig_t(mag & MPZ_DIG_MASK);
        mag >>= MPZ_DIG_SIZE;
    }
    z->len = need;
    z->neg = neg;
}

void mpz_set_from_float(mpz_t *z, vt_float_t src) {
    uint32_t b = __builtin_bit_cast(uint32_t, src);
    bool neg = (b >> 31) != 0;
    int exp = static_cast<int>((b >> 23) & 0xff);
    uint32_t mant = (b & 0x7fffff) | 0x800000;
    z->len = 0;
    z->neg = 0;
    if (exp == 0 || exp == 0xff) {
        return;  // zero, subnormal (below 1), or not finite
    }
    // The value is mant * 2^shift, so a negative shift drops the fraction and rounds toward zero.
    // 6.5 has exponent field 129 and mantissa 0xd00000: shift is -21 and 0xd00000 >> 21 = 6. From
    // 24 places on nothing is left, and shifting by 32 or more would be undefined.
    int shift = exp - 127 - 23;
    if (shift < 0) {
        mant = -shift >= 24 ? 0 : mant >> -shift;
        mpz_set_from_ll(z, mant, false);
    } else {
        mpz_set_from_ll(z, mant, false);
        mpz_shl_inpl(z, z, static_cast<size_t>(shift));
    }
    z->neg = neg && z->len != 0;
}

size_t mpz_set_from_str(mpz_t *z, const char *str, size_t len, bool neg, unsigned int base) {
    z->len = 0;
    z->neg = 0;
    size_t used = 0;
    while (used < len && digit_value(str[used]) < static_cast<int>(base)) {
        used++;
    }
    // Room for every digit at once: at most 6 bits per character (base 36).
    unsigned bits_per_char = 1;
    while ((1u << bits_per_char) < base) {
        bits_per_char++;
    }
    mpz_need_dig(z, used * bits_per_char / MPZ_DIG_SIZE + 1);
    // z = z * base + v for each digit, taken several digits at a time (base^k fits a digit).
    size_t steps = 0;
    for (size_t i = 0; i < used;) {
        poll_after(&steps, z->len);
        mpz_dbl_dig_t mul = 1;
        mpz_dbl_dig_t add = 0;
        // In base 10 a round takes up to four characters, as 10^5 exceeds 65535. "123456" goes in
        // as 1234, then as 56 with mul 100: 1234 * 100 + 56.
        for (; i < used && mul * base <= MPZ_DIG_MASK; i++) {
            mul *= base;
            add = add * base + static_cast<mpz_dbl_dig_t>(digit_value(str[i]));
        }
        mpz_dbl_dig_t carry = add;
        for (size_t j = 0; j < z->len; j++) {
            carry += mpz_dbl_dig_t(z->dig[j]) * mul;
            z->dig[j] = mpz_dig_t(carry);
            carry >>= MPZ_DIG_SIZE;
        }
        if (carry != 0) {
            mpz_need_dig(z, z->len + 1);
            z->dig[z->len++] = mpz_dig_t(carry);
        }
    }
    z->neg = neg && z->len != 0;
    return used;
}

void mpz_set_from_bytes(mpz_t *z, bool big_endian, size_t len, const byte *buf) {
    // Two bytes make a digit, and an odd length leaves the top one half filled. Big-endian 01 02
    // 03 gives digits 0x0203 and 0x0001. The bytes count as unsigned.
    size_t n = (len + 1) / 2;
    mpz_need_dig(z, n);
    std::memset(z->dig, 0, n * sizeof(mpz_dig_t));
    for (size_t i = 0; i < len; i++) {
        byte b = big_endian ? buf[len - 1 - i] : buf[i];
        z->dig[i / 2] |= mpz_dig_t(b << (8 * (i & 1)));
    }
    z->len = mpn_normalise(z->dig, n);
    z->neg = 0;
}

// ---- Queries ----

size_t mpz_bit_length(const mpz_t *z) {
    if (z->len == 0) {
        return 0;
    }
    // Relies on a non-zero top digit. 65536 has digits 0 and 1: 1 * 16 + (32 - 31) = 17 bits.
    return (z->len - 1) * MPZ_DIG_SIZE + (32 - static_cast<size_t>(vt_clz(z->dig[z->len - 1])));
}

int mpz_cmp_mag(const mpz_t *lhs, const mpz_t *rhs) {
    return mpn_cmp(lhs->dig, lhs->len, rhs->dig, rhs->len);
}

int mpz_cmp(const mpz_t *lhs, const mpz_t *rhs) {
    bool ln = mpz_is_neg(lhs), rn = mpz_is_neg(rhs);
    if (ln != rn) {
        return ln ? -1 : 1;
    }
    int c = mpz_cmp_mag(lhs, rhs);
    return ln ? -c : c;
}

vt_int_t mpz_hash(const mpz_t *z) {
    vt_uint_t v = 0;
    for (size_t i = z->len; i-- > 0;) {
        // Higher digits are shifted out, so only the low word counts, and a negative value is
        // folded to two's complement: -1 hashes to -1.
        v = (v << MPZ_DIG_SIZE) | z->dig[i];
    }
    if (z->neg) {
        v = 0u - v;
    }
    return static_cast<vt_int_t>(v);
}

bool mpz_as_int_checked(const mpz_t *z, vt_int_t *value) {
    if (z->len > MPZ_NUM_DIG_FOR_INT) {
        return false;
    }
    vt_uint_t v = 0;
    for (size_t i = z->len; i-- > 0;) {
        v = (v << MPZ_DIG_SIZE) | z->dig[i];
    }
    // Accepts only magnitudes below 2^31; *value is not written when the answer is false.
    if (v >= 0x80000000u) {
        return false;
    }
    *value = z->neg ? -static_cast<vt_int_t>(v) : static_cast<vt_int_t>(v);
    return true;
}

bool mpz_as_uint_checked(const mpz_t *z, vt_uint_t *value) {
    if (z->neg || z->len > MPZ_NUM_DIG_FOR_INT) {
        return false;
    }
    vt_uint_t v = 0;
    for (size_t i = z->len; i-- > 0;) {
        v = (v << MPZ_DIG_SIZE) | z->dig[i];
    }
    *value = v;
    return true;
}

bool mpz_as_ll_checked(const mpz_t *z, long long *value) {
    if (z->len > MPZ_NUM_DIG_FOR_LL) {
        return false;
    }
    unsigned long long v = 0;
    for (size_t i = z->len; i-- > 0;) {
        v = (v << MPZ_DIG_SIZE) | z->dig[i];
    }
    if (z->neg) {
        if (v > (1ull << 63)) {
            return false;
        }
        *value = static_cast<long long>(0ull - v);
    } else {
        if (v >= (1ull << 63)) {
            return false;
        }
        *value = static_cast<long long>(v);
    }
    return true;
}

void mpz_as_bytes(const mpz_t *z, bool big_endian, size_t len, byte *buf) {
    bool neg = mpz_is_neg(z);
    mpz_dbl_dig_t carry = 1;
    size_t bi = 0;
    for (size_t i = 0; bi < len; i++) {
        // Digits beyond the number count as 0, which the inversion turns into 0xffff, so a
        // negative value is sign-extended: -2 in four little-endian bytes is fe ff ff ff. A value
        // too wide for len keeps only its low bytes.
        mpz_dbl_dig_t d = i < z->len ? z->dig[i] : 0;
        if (neg) {
            carry += (~d) & MPZ_DIG_MASK;
            d = carry & MPZ_DIG_MASK;
            carry >>= MPZ_DIG_SIZE;
        }
        for (int k = 0; k < 2 && bi < len; k++, bi++) {
            byte b = byte(d >> (8 * k));
            buf[big_endian ? len - 1 - bi : bi] = b;
        }
    }
}

vt_float_t mpz_as_float(const mpz_t *z) {
    vt_float_t v = 0;
    for (size_t i = z->len; i-- > 0;) {
        v = v * 65536.0f + z->dig[i];
    }
    return z->neg ? -v : v;
}

// ---- Arithmetic ----

void mpz_abs_inpl(mpz_t *dest, const mpz_t *z) {
    mpz_set(dest, z);
    dest->neg = 0;
}

void mpz_neg_inpl(mpz_t *dest, const mpz_t *z) {
    mpz_set(dest, z);
    dest->neg = dest->len != 0 && !z->neg;
}

void mpz_not_inpl(mpz_t *dest, const mpz_t *z) {
    // ~x = -x - 1 = -(x + 1)
    mpz_dig_t one_dig[1] = {1};
    // The constant uses a stack digit and is marked fixed, so it is not freed. With it 5 becomes 6
    // and then -6, while -1 becomes 0 and stays unsigned.
    mpz_t one = {0, 1, 1, 1, one_dig};
    mpz_add_inpl(dest, z, &one);
    dest->neg = dest->len != 0 && !dest->neg;
}

void mpz_shl_inpl(mpz_t *dest, const mpz_t *lhs, size_t rhs) {
    if (lhs->len == 0) {
        dest->len = 0;
        dest->neg = 0;
        return;
    }
    size_t dshift = rhs / MPZ_DIG_SIZE;
    unsigned bshift = rhs % MPZ_DIG_SIZE;
    size_t old_len = lhs->len;
    bool neg = lhs->neg;
    mpz_set(dest, lhs);
    mpz_need_dig(dest, old_len + dshift + 1);
    mpz_dig_t *d = dest->dig;
    d[old_len + dshift] = 0;
    // Goes from the top down so that an in-place shift does not overwrite digits it still needs.
    // 0x8001 << 17 has dshift 1 and bshift 1: v = 0x10002 puts 1 in digit 2 and 2 in digit 1.
    for (size_t i = old_len; i-- > 0;) {
        mpz_dbl_dig_t v = mpz_dbl_dig_t(d[i]) << bshift;
        d[i + dshift + 1] = mpz_dig_t(d[i + dshift + 1] | (v >> MPZ_DIG_SIZE));
        d[i + dshift] = mpz_dig_t(v);
    }
    for (size_t i = 0; i < dshift; i++) {
        d[i] = 0;
    }
    dest->len = mpn_normalise(d, old_len + dshift + 1);
    dest->neg = neg;
}

void mpz_shr_inpl(mpz_t *dest, const mpz_t *lhs, size_t rhs) {
    bool neg = mpz_is_neg(lhs);
    size_t dshift = rhs / MPZ_DIG_SIZE;
    unsigned bshift = rhs % MPZ_DIG_SIZE;
    if (dshift >= lhs->len) {
        // Everything shifted out: 0, or -1 for a negative value.
        mpz_set_from_int(dest, neg ? -1 : 0);
        return;
    }
    // Dropped bits must be looked at before the shift, which may overwrite lhs. They matter only
    // for a negative value.
    bool lost = false;
    for (size_t i = 0; i < dshift && !lost; i++) {
        lost = lhs->dig[i] != 0;
    }
    if (bshift != 0 && (lhs->dig[dshift] & ((1u << bshift) - 1)) != 0) {
        lost = true;
    }
    size_t n = lhs->len - dshift;
    mpz_set(dest, lhs);
    mpz_dig_t *d = dest->dig;
    for (size_t i = 0; i < n; i++) {
        mpz_dbl_dig_t v = d[i + dshift];
        if (i + dshift + 1 < lhs->len) {
            v |= mpz_dbl_dig_t(d[i + dshift + 1]) << MPZ_DIG_SIZE;
        }
        d[i] = mpz_dig_t(v >> bshift);
    }
    dest->len = mpn_normalise(d, n);
    dest->neg = 0;
    if (neg) {
        // Round toward minus infinity: the magnitude grows by one when bits were lost.
        if (lost) {
            // For -5 >> 1, 5 becomes 2 with a bit lost, so the magnitude is 3 and the result -3.
            // For -1 >> 1 no digits are left, but the shift has just stored 0 in digit 0, so the
            // add still yields 1.
            mpz_need_dig(dest, dest->len + 1);
            mpz_dig_t one = 1;
            dest->len = mpn_add(dest->dig, dest->dig, dest->len, &one, 1);
        }
        dest->neg = dest->len != 0;
    }
}

void mpz_add_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    if (mpz_cmp_mag(lhs, rhs) < 0) {
        const mpz_t *t = lhs;
        lhs = rhs;
        rhs = t;
    }
    // |lhs| >= |rhs| now; the result takes lhs's sign.
    bool lneg = mpz_is_neg(lhs);
    // Opposite signs turn the sum into a subtraction, which needs the larger magnitude first: 3 +
    // -5 becomes -(5 - 3) = -2.
    bool same = lneg == mpz_is_neg(rhs);
    mpz_temp_t tl, tr;
    const mpz_t *a = mpz_protect(&tl, lhs, dest);
    const mpz_t *b = mpz_protect(&tr, rhs, dest);
    mpz_need_dig(dest, a->len + 1);
    if (same) {
        dest->len = mpn_add(dest->dig, a->dig, a->len, b->dig, b->len);
    } else {
        dest->len = mpn_sub(dest->dig, a->dig, a->len, b->dig, b->len);
    }
    dest->neg = lneg && dest->len != 0;
    mpz_temp_release(&tl);
    mpz_temp_release(&tr);
}

void mpz_sub_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    // lhs - rhs = lhs + (-rhs), with a negated view of rhs that shares its digits.
    mpz_t nr = *rhs;
    // Marked fixed because the digits belong to rhs. If rhs is also dest, writing dest would
    // change the view, so a real copy is negated instead.
    nr.fixed_dig = 1;
    nr.neg = rhs->len != 0 && !rhs->neg;
    mpz_temp_t tr;
    const mpz_t *r = &nr;
    if (rhs == dest) {
        r = mpz_protect(&tr, rhs, dest);
        mpz_t *w = &tr.z;
        w->neg = w->len != 0 && !w->neg;
    } else {
        tr.used = false;
    }
    mpz_add_inpl(dest, lhs, r);
    mpz_temp_release(&tr);
}

void mpz_and_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) { mpz_bitop(dest, lhs, rhs, bitop_t::AND); }
void mpz_or_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) { mpz_bitop(dest, lhs, rhs, bitop_t::OR); }
void mpz_xor_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) { mpz_bitop(dest, lhs, rhs, bitop_t::XOR); }

void mpz_mul_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    if (lhs->len == 0 || rhs->len == 0) {
        dest->len = 0;
        dest->neg = 0;
        return;
    }
    bool neg = mpz_is_neg(lhs) != mpz_is_neg(rhs);
    mpz_temp_t tl, tr;
    const mpz_t *a = mpz_protect(&tl, lhs, dest);
    // Squaring shares one operand; tr is then marked unused so that the release does not touch its
    // unset z.
    const mpz_t *b = rhs == lhs ? a : mpz_protect(&tr, rhs, dest);
    if (rhs == lhs) {
        tr.used = false;
    }
    mpz_mul_mag(dest, a, b);
    dest->neg = neg && dest->len != 0;
    mpz_temp_release(&tl);
    mpz_temp_release(&tr);
}

// With |lhs| >= 2 the power has at least (bits(lhs) - 1) * rhs + 1 bits. A result too big
// for the heap fails at once instead of after the long work of squaring towards it: the
// digit store of that size is tried (and given back) before any work.
static void pow_check_room(const mpz_t *lhs, const mpz_t *rhs) {
    size_t lhs_bits = mpz_bit_length(lhs);
    if (lhs_bits < 2 || rhs->len == 0) {
        return;
    }
    vt_int_t e;
    uint64_t bits = UINT64_MAX;
    // An exponent beyond vt_int_t leaves bits at its maximum, far more than a heap can give.
    // 2^100000 needs 1 * 100000 + 1 bits, so 12501 bytes are tried; 10^1000 needs at least 3001
    // bits, which is below the limit and not tried.
    if (mpz_as_int_checked(rhs, &e)) {
        bits = static_cast<uint64_t>(lhs_bits - 1) * static_cast<uint64_t>(e) + 1;
    }
    constexpr uint64_t CHECK_FROM_BYTES = 1024;
    uint64_t bytes = bits / 8 + 1;
    if (bytes < CHECK_FROM_BYTES) {
        return;
    }
    size_t n = bytes > SIZE_MAX ? SIZE_MAX : static_cast<size_t>(bytes);
    void *room = m_malloc_maybe_without_collect(n);
    if (room == nullptr) {
        m_malloc_fail(n);
    }
    m_free(room);
}

// Square and multiply over the bits of the exponent, lowest first. For 3^5 (binary 101) acc
// becomes 3, base goes to 9 and 81, and acc ends as 3 * 81 = 243. rhs must not be negative:
// shifting it right settles at -1, so the loop would not end. Work is done on local copies, so
// dest may be an operand.
void mpz_pow_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    pow_check_room(lhs, rhs);
    mpz_t base, exp, acc;
    mpz_init_zero(&base);
    mpz_init_zero(&exp);
    mpz_init_zero(&acc);
    mpz_set(&base, lhs);
    mpz_set(&exp, rhs);
    mpz_set_from_int(&acc, 1);
    if (lhs->len == 0 && rhs->len != 0) {
        acc.len = 0;
    } else {
        while (exp.len != 0) {
            if (mpz_is_odd(&exp)) {
                mpz_mul_inpl(&acc, &acc, &base);
            }
            mpz_shr_inpl(&exp, &exp, 1);
            // The square after the last bit would not be used, and it would be the longest of all.
            if (exp.len != 0) {
                mpz_mul_inpl(&base, &base, &base);
            }
            vt_poll_pending();  // many medium squarings add up to a long power too
        }
    }
    mpz_set(dest, &acc);
    mpz_deinit(&base);
    mpz_deinit(&exp);
    mpz_deinit(&acc);
}

// Reducing after each product keeps the numbers within about twice the length of mod, which must
// be non-zero. For 3^5 mod 7, acc is 3, base goes to 2 and 4, and acc ends as 12 mod 7 = 5.
void mpz_pow3_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs, const mpz_t *mod) {
    mpz_t base, exp, acc;
    mpz_init_zero(&base);
    mpz_init_zero(&exp);
    mpz_init_zero(&acc);
    mpz_divmod_inpl(nullptr, &base, lhs, mod);
    mpz_set(&exp, rhs);
    mpz_set_from_int(&acc, 1);
    // Needed for mod 1, where the answer is 0 even if the loop does not run.
    mpz_divmod_inpl(nullptr, &acc, &acc, mod);
    while (exp.len != 0) {
        if (mpz_is_odd(&exp)) {
            mpz_mul_inpl(&acc, &acc, &base);
            mpz_divmod_inpl(nullptr, &acc, &acc, mod);
        }
        mpz_shr_inpl(&exp, &exp, 1);
        if (exp.len != 0) {
            mpz_mul_inpl(&base, &base, &base);
            mpz_divmod_inpl(nullptr, &base, &base, mod);
        }
        vt_poll_pending();
    }
    mpz_set(dest, &acc);
    mpz_deinit(&base);
    mpz_deinit(&exp);
    mpz_deinit(&acc);
}

// Floor division built on the truncating one. When the signs differ and something is left over,
// the quotient's magnitude grows by one and the remainder becomes |rhs| - |r|: -7 by 2 goes from 3
// and 1 to -4 and 1, and 7 by -2 gives -4 and -1. rhs must be non-zero.
void mpz_divmod_inpl(mpz_t *dest_quo, mpz_t *dest_rem, const mpz_t *lhs, const mpz_t *rhs) {
    bool lneg = mpz_is_neg(lhs), rneg = mpz_is_neg(rhs);
    bool floor_adjust = lneg != rneg;
    // Results go straight into the destinations unless one of them is also an operand.
    mpz_t tq, tr;
    mpz_init_zero(&tq);
    mpz_init_zero(&tr);
    mpz_t *q = dest_quo;
    mpz_t *r = dest_rem;
    if (q == lhs || q == rhs) {
        q = &tq;
    }
    if (r == lhs || r == rhs || (r == nullptr && floor_adjust)) {
        r = &tr;  // the floor adjustment needs to know whether the remainder is zero
    }
    mpz_divmod_mag(q, r, lhs, rhs);
    if (floor_adjust && r->len != 0) {
        // Floor: one less in the quotient (a larger magnitude), and the divisor added to the
        // remainder (|rhs| - |r|, with the divisor's sign).
        if (q != nullptr) {
            mpz_need_dig(q, q->len + 1);
            // With len 0 the lowest digit in the store is not set, and mpn_add would read it.
            if (q->len == 0) {
                q->dig[0] = 1;
                q->len = 1;
            } else {
                mpz_dig_t one = 1;
                q->len = mpn_add(q->dig, q->dig, q->len, &one, 1);
            }
        }
        mpz_need_dig(r, rhs->len);
        r->len = mpn_sub(r->dig, rhs->dig, rhs->len, r->dig, r->len);
        r->neg = rneg && r->len != 0;
    } else if (r != nullptr) {
        r->neg = lneg && r->len != 0;
    }
    if (q != nullptr) {
        q->neg = floor_adjust && q->len != 0;
    }
    if (dest_quo != nullptr && q != dest_quo) {
        mpz_set(dest_quo, q);
    }
    if (dest_rem != nullptr && r != dest_rem) {
        mpz_set(dest_rem, r);
    }
    mpz_deinit(&tq);
    mpz_deinit(&tr);
}

// ---- Text ----

size_t mpz_format_size(const mpz_t *z, unsigned int base, const char *prefix, char comma) {
    size_t bits = mpz_max_num_bits(z);
    // Rounding the bits per digit down makes this an upper bound; base 10 counts 3. For 32 bits
    // with a comma that is 11 digits, 4 separators and 2 more: 17 without a prefix.
    size_t per_digit = base >= 32 ? 5 : base >= 16 ? 4 : base >= 8 ? 3 : base >= 4 ? 2 : 1;
    size_t digits = bits / per_digit + 1;
    size_t groups = comma ? digits / (base == 10 ? 3 : 4) + 1 : 0;
    size_t prefix_len = prefix != nullptr ? std::strlen(prefix) : 0;
    return digits + groups + prefix_len + 2;  // sign and NUL
}

// Produces the text backwards, lowest digit first, then turns it round at the end. str must have
// the room that mpz_format_size gives; the returned length leaves out the NUL.
size_t mpz_as_str_inpl(const mpz_t *z, unsigned int base, const char *prefix, char base_char, char comma, char *str) {
    char *s = str;
    size_t n = z->len;
    mpz_dig_t *work = nullptr;
    if (n > 0) {
        work = static_cast<mpz_dig_t *>(m_malloc_without_collect(n * sizeof(mpz_dig_t)));
        std::memcpy(work, z->dig, n * sizeof(mpz_dig_t));
    }
    unsigned group = base == 10 ? 3 : 4;
    unsigned in_group = 0;
    if (n == 0) {
        *s++ = '0';
    }
    // Divide by the largest power of the base that fits a digit: several output digits per pass.
    mpz_dbl_dig_t chunk = base;
    unsigned chunk_digits = 1;
    // Base 10 ends with 10000 and four digits, base 16 with 4096 and three, since 16^4 is just too
    // large for a digit.
    while (chunk * base <= MPZ_DIG_MASK) {
        chunk *= base;
        chunk_digits++;
    }
    size_t steps = 0;
    while (n > 0) {
        poll_after(&steps, n);
        mpz_dbl_dig_t r = 0;
        for (size_t i = n; i-- > 0;) {
            r = (r << MPZ_DIG_SIZE) | work[i];
            work[i] = mpz_dig_t(r / chunk);
            r %= chunk;
        }
        n = mpn_normalise(work, n);
        // The last pass writes no leading zeros.
        for (unsigned k = 0; k < chunk_digits && (n > 0 || r != 0); k++) {
            // While digits remain in work, zeros are written too, as they lie inside the number:
            // 10005 gives r = 5, written as 5 0 0 0, and the next pass adds the 1.
            mpz_dbl_dig_t d = r % base;
            r /= base;
            if (comma && in_group == group) {
                *s++ = comma;
                in_group = 0;
            }
            *s++ = static_cast<char>(d < 10 ? '0' + d : base_char + d - 10);
            in_group++;
        }
    }
    if (work != nullptr) {
        m_free(work);
    }
    if (prefix != nullptr) {
        size_t pl = std::strlen(prefix);
        // The prefix goes in backwards, and the sign after it, so that the reversal gives -0x1f
        // and not 0x-1f.
        while (pl > 0) {
            *s++ = prefix[--pl];
        }
    }
    if (mpz_is_neg(z)) {
        *s++ = '-';
    }
    size_t len = static_cast<size_t>(s - str);
    for (size_t i = 0, j = len - 1; i < j; i++, j--) {
        char t = str[i];
        str[i] = str[j];
        str[j] = t;
    }
    str[len] = '\0';
    return len;
}
