// Text of a single-precision float for %e %f %g and repr.
//
// Digits are searched from few to many: the shortest digit string (at most the
// requested count) that reads back as the same object word wins; positions
// beyond it are written as zeros. The object word drops the two lowest mantissa
// bits, so the read-back comparison ignores them too.
#include <cmath>
#include <cstdlib>

#include "py/vtprint.h"

namespace {

constexpr int SHORTEST_PREC = 99;   // repr's precision: the shortest text that reads back
constexpr int SHORTEST_MAX_DIGITS = 9;
constexpr int SHORTEST_EXP_FROM = 16;  // repr uses the exponent form from 1e16
constexpr int FIRST_TRY_DIGITS = 6;

// 10**n as a double; exact up to 10**22.
double pow10_of(int n) {
    static const double exact[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    bool neg = n < 0;
    if (neg) {
        n = -n;
    }
    double r = 1.0;
    while (n > 22) {
        r *= 1e22;
        n -= 22;
    }
    r *= exact[n];
    return neg ? 1.0 / r : r;
}

uint32_t masked_bits(float f) { return __builtin_bit_cast(uint32_t, f) & ~3u; }

// Decimal digits d (k of them) times 10**(e10 - k + 1): does it read back as f?
bool reads_back(uint64_t d, int k, int e10, float f) {
    char text[40];
    char *p = text + 20;
    *p = '\0';
    do {
        *--p = static_cast<char>('0' + d % 10);
        d /= 10;
    } while (d);
    int e = e10 - k + 1;
    char *q = text + 20;
    *q++ = 'e';
    if (e < 0) {
        *q++ = '-';
        e = -e;
    }
    char ebuf[8];
    int n = 0;
    do {
        ebuf[n++] = static_cast<char>('0' + e % 10);
        e /= 10;
    } while (e);
    while (n) {
        *q++ = ebuf[--n];
    }
    *q = '\0';
    float back = std::strtof(p, nullptr);
    return masked_bits(back) == masked_bits(std::fabs(f));  // the digits are of |f|
}

struct digits_t {
    char text[24];  // the significant digits, no trailing NUL needed
    int count;      // number of digits in text
    int e10;        // exponent of the first digit
};

// x (> 0, finite) rounded half up to k significant digits, first digit at 10***e10.
uint64_t round_to(double x, int k, int *e10) {
    // Dividing by an exact power keeps ties exact (10**-n is not a double).
    int scale = k - 1 - *e10;
    double m = scale >= 0 ? x * pow10_of(scale) : x / pow10_of(-scale);
    auto d = static_cast<uint64_t>(std::floor(m + 0.5));
    uint64_t top = 1;
    for (int i = 0; i < k; ++i) {
        top *= 10;
    }
    if (d >= top) {
        d /= 10;
        ++*e10;
    }
    return d;
}

void store_digits(digits_t *out, uint64_t d, int k, int e10) {
    for (int i = k - 1; i >= 0; --i) {
        out->text[i] = static_cast<char>('0' + d % 10);
        d /= 10;
    }
    out->count = k;
    out->e10 = e10;
}

// Significant digits of x = |f| (> 0, finite), at most max_sig of them.
void find_digits(float f, double x, int max_sig, digits_t *out) {
    int e2;
    std::frexp(x, &e2);
    int e10 = static_cast<int>(std::floor((e2 - 1) * 0.30103));
    while (x >= pow10_of(e10 + 1)) {
        ++e10;
    }
    while (x < pow10_of(e10)) {
        --e10;
    }
    int k = max_sig < FIRST_TRY_DIGITS ? max_sig : FIRST_TRY_DIGITS;
    for (;; ++k) {
        int e = e10;
        uint64_t d = round_to(x, k, &e);
        if (reads_back(d, k, e, f)) {
            store_digits(out, d, k, e);
            return;
        }
        if (k < max_sig) {
            // A neighbour of the rounded digits may still read back (the word keeps
            // fewer bits than the float): take the closer one, preferring a final 0.
            double scale = pow10_of(k - 1 - e);
            uint64_t best = 0;
            double best_dist = 0;
            bool found = false;
            for (int step = -1; step <= 1; step += 2) {
                uint64_t c = d + step;
                if (c == 0 || !reads_back(c, k, e, f)) {
                    continue;
                }
                double dist = std::fabs(static_cast<double>(c) - x * scale);
                if (!found || dist < best_dist || (dist == best_dist && c % 10 == 0)) {
                    best = c;
                    best_dist = dist;
                    found = true;
                }
            }
            if (found) {
                store_digits(out, best, k, e);
                return;
            }
        } else {
            store_digits(out, d, k, e);
            return;
        }
    }
}

struct out_buf_t {
    char *p;
    char *end;
    void put(char c) {
        if (p < end) {
            *p++ = c;
        }
    }
};

// The digit at position i (0 = first significant digit); zeros beyond the digits found.
char digit_at(const digits_t &d, int i) { return i >= 0 && i < d.count ? d.text[i] : '0'; }

void put_exponent(out_buf_t &o, char e_char, int e10) {
    o.put(e_char);
    if (e10 < 0) {
        o.put('-');
        e10 = -e10;
    } else {
        o.put('+');
    }
    if (e10 >= 100) {
        o.put(static_cast<char>('0' + e10 / 100));
        e10 %= 100;
    }
    o.put(static_cast<char>('0' + e10 / 10));
    o.put(static_cast<char>('0' + e10 % 10));
}

// d.d...d e+XX with `decimals` digits after the point.
void layout_exp(out_buf_t &o, const digits_t &d, int decimals, char e_char) {
    o.put(digit_at(d, 0));
    if (decimals > 0) {
        o.put('.');
        for (int i = 1; i <= decimals; ++i) {
            o.put(digit_at(d, i));
        }
    }
    put_exponent(o, e_char, d.e10);
}

// Fixed notation with `decimals` digits after the point.
void layout_fixed(out_buf_t &o, const digits_t &d, int decimals) {
    if (d.e10 < 0) {
        o.put('0');
    } else {
        for (int i = 0; i <= d.e10; ++i) {
            o.put(digit_at(d, i));
        }
    }
    if (decimals > 0) {
        o.put('.');
        for (int i = 1; i <= decimals; ++i) {
            o.put(digit_at(d, d.e10 + i));
        }
    }
}

// Remove trailing zeros after a decimal point, and a bare point, in [start, o.p).
void strip_fraction_zeros(out_buf_t &o, char *start) {
    char *dot = nullptr;
    for (char *s = start; s < o.p; ++s) {
        if (*s == '.') {
            dot = s;
        }
    }
    if (dot == nullptr) {
        return;
    }
    while (o.p > dot + 1 && o.p[-1] == '0') {
        --o.p;
    }
    if (o.p == dot + 1) {
        --o.p;
    }
}

}  // namespace

int vt_format_float(vt_float_t f, char *buf, size_t buf_size, char fmt, int prec, char sign) {
    if (buf_size == 0) {
        return 0;
    }
    out_buf_t o{buf, buf + buf_size - 1};
    bool upper = fmt >= 'A' && fmt <= 'Z';
    char lower_fmt = static_cast<char>(upper ? fmt + ('a' - 'A') : fmt);
    if (std::signbit(f) && !std::isnan(f)) {
        o.put('-');
    } else if (sign) {
        o.put(sign);
    }
    if (std::isinf(f) || std::isnan(f)) {
        const char *t = std::isinf(f) ? (upper ? "INF" : "inf") : (upper ? "NAN" : "nan");
        while (*t) {
            o.put(*t++);
        }
        *o.p = '\0';
        return static_cast<int>(o.p - buf);
    }
    if (prec < 0) {
        prec = 6;
    }
    bool shortest = prec == SHORTEST_PREC;
    char e_char = upper ? 'E' : 'e';
    char *num_start = o.p;
    double x = std::fabs(static_cast<double>(f));
    // Room for the number itself, after the sign.
    int room = static_cast<int>(o.end - o.p);

    digits_t d;
    if (lower_fmt == 'f' && !shortest) {
        if (x == 0.0) {
            store_digits(&d, 0, 1, 0);
        } else {
            find_digits(f, x, SHORTEST_MAX_DIGITS, &d);  // just for the exponent
            int nsig = d.e10 + 1 + prec;
            if (nsig <= 0) {
                // Rounds to zero or to one unit of the last place.
                double half = 0.5 * pow10_of(-prec);
                if (nsig == 0 && x >= half) {
                    store_digits(&d, 1, 1, -prec);
                } else {
                    store_digits(&d, 0, 1, 0);
                }
            } else {
                find_digits(f, x, nsig, &d);
            }
        }
        int int_digits = d.e10 < 0 ? 1 : d.e10 + 1;
        if (int_digits + (prec > 0 ? prec + 1 : 0) <= room) {
            layout_fixed(o, d, prec);
            *o.p = '\0';
            return static_cast<int>(o.p - buf);
        }
        // Too wide for the buffer: the g rules.
        lower_fmt = 'g';
        e_char = upper ? 'E' : 'e';
    }

    if (lower_fmt == 'e' && !shortest) {
        if (prec > room - 7) {
            prec = room - 7 > 0 ? room - 7 : 0;
        }
        if (x == 0.0) {
            store_digits(&d, 0, 1, 0);
        } else {
            find_digits(f, x, prec + 1, &d);
        }
        layout_exp(o, d, prec, e_char);
        *o.p = '\0';
        return static_cast<int>(o.p - buf);
    }

    // g (and repr's shortest mode for every format).
    int max_sig;
    int exp_from;
    if (shortest) {
        max_sig = SHORTEST_MAX_DIGITS;
        exp_from = SHORTEST_EXP_FROM;
    } else {
        max_sig = prec == 0 ? 1 : prec;
        if (max_sig > room - 7) {
            max_sig = room - 7 > 1 ? room - 7 : 1;
        }
        exp_from = max_sig;
    }
    if (x == 0.0) {
        store_digits(&d, 0, 1, 0);
    } else {
        find_digits(f, x, max_sig, &d);
    }
    int sig = shortest ? d.count : max_sig;
    if (d.e10 < -4 || d.e10 >= exp_from) {
        layout_exp(o, d, sig - 1, e_char);
        // Trailing zeros of the mantissa go; the exponent stays.
        char exp_text[8];
        char *e = o.p;
        while (e > num_start && *(e - 1) != e_char) {
            --e;
        }
        --e;  // at the exponent character
        size_t exp_len = static_cast<size_t>(o.p - e);
        std::memcpy(exp_text, e, exp_len);
        o.p = e;
        strip_fraction_zeros(o, num_start);
        for (size_t i = 0; i < exp_len; ++i) {
            o.put(exp_text[i]);
        }
    } else {
        int decimals = sig - 1 - d.e10;
        if (decimals < 0) {
            decimals = 0;
        }
        int int_digits = d.e10 < 0 ? 1 : d.e10 + 1;
        if (int_digits + decimals + 1 > room) {
            decimals = room - int_digits - 1 > 0 ? room - int_digits - 1 : 0;
        }
        layout_fixed(o, d, decimals);
        strip_fraction_zeros(o, num_start);
    }
    *o.p = '\0';
    return static_cast<int>(o.p - buf);
}
