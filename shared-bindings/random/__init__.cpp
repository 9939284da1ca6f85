// random: seed, getrandbits, random, uniform, randrange, randint, choice, shuffle.
// The same seed gives CPython's integers; random() and uniform() are CPython's values
// rounded to single precision (never 1.0).
#include "shared-bindings/random/__init__.h"

#include <mbedtls/sha512.h>

#include "py/mpz.h"
#include "py/objint.h"
#include "py/runtime.h"

namespace {

// Implements Python's random functions on top of a shared generator that supplies 32-bit words and
// doubles. Seeding turns its argument into an integer and feeds that integer's magnitude to the
// generator as words. Integer results flow the other way: getrandbits joins words, randbelow
// rejects values that are too large, and randrange, randint, choice and shuffle build on
// randbelow. The number and order of words drawn is part of the behaviour, since a change there
// alters the sequence that a given seed produces.
size_t int_bit_length(vt_obj_t n) {
    if (vt_obj_is_small_int(n)) {
        vt_int_t v = VT_OBJ_SMALL_INT_VALUE(n);
        uint32_t m = static_cast<uint32_t>(v < 0 ? -v : v);
        // Zero is split off because __builtin_clz(0) is undefined. For 5 there are 29 leading
        // zeros, giving 3 bits.
        return m == 0 ? 0 : 32 - __builtin_clz(m);
    }
    return mpz_bit_length(&VT_OBJ_TO_PTR<vt_obj_int_t>(n)->mpz);
}

// Bools become the small ints 0 and 1 so that later arithmetic sees plain integers. Floats are
// refused, even whole ones such as 2.0.
vt_obj_t index_arg(vt_obj_t o) {
    if (vt_obj_is_bool(o)) {
        return VT_OBJ_NEW_SMALL_INT(o == vt_const_true);
    }
    if (!vt_obj_is_int(o)) {
        vt_raise_TypeError_varg(VT_ERROR_TEXT("'%s' object cannot be interpreted as an integer"),
                                vt_obj_get_type_str(o));
    }
    return o;
}

// Seed words of a non-negative integer's magnitude, least significant first.
void seed_from_int(vt_obj_t n) {
    // The sign is dropped, so seed(-5) and seed(5) start the same sequence.
    if (vt_obj_int_sign(n) < 0) {
        n = vt_binary_op(VT_BINARY_OP_SUBTRACT, VT_OBJ_NEW_SMALL_INT(0), n);
    }
    // Rounds up to whole words: 33 bits need 2. Zero has no bits and so goes on as an empty key.
    size_t words = (int_bit_length(n) + 31) / 32;
    if (words == 0) {
        shared_modules_random_seed_words(nullptr, 0);
        return;
    }
    uint32_t *key = m_new(uint32_t, words);
    // Little-endian bytes put the least significant word first on a little-endian core, the order
    // the generator expects. The buffer is padded to a whole number of words.
    vt_obj_int_to_bytes_impl(n, false, false, words * 4, reinterpret_cast<byte *>(key));
    shared_modules_random_seed_words(key, words);
    m_del(uint32_t, key, words);
}

// CPython's version-2 seeds of str and bytes: the bytes followed by their SHA-512, read big-endian.
void seed_from_bytes(const byte *data, size_t len) {
    size_t total = len + 64;
    byte *buf = m_new_bytes(total);
    std::memcpy(buf, data, len);
    // The final 0 selects SHA-512 rather than SHA-384, and its 64 bytes fill the tail of buf
    // exactly.
    mbedtls_sha512_ret(data, len, buf + len, 0);
    vt_obj_t n = vt_obj_int_from_bytes_impl(true, total, buf);
    m_del(byte, buf, total);
    seed_from_int(n);
}

vt_obj_t random_seed(size_t n_args, const vt_obj_t *args) {
    vt_obj_t a = n_args > 0 ? args[0] : vt_const_none;
    // No argument and an explicit None both take fresh randomness from the port.
    if (a == vt_const_none) {
        shared_modules_random_seed_from_port();
    } else if (vt_obj_is_int(a) || vt_obj_is_bool(a)) {
        seed_from_int(index_arg(a));
    } else if (vt_obj_is_str_or_bytes(a) || vt_obj_is_type(a, &vt_type_bytearray)) {
        vt_buffer_info_t info;
        if (vt_obj_is_str(a)) {
            size_t len;
            const char *s = vt_obj_str_get_data(a, &len);
            seed_from_bytes(reinterpret_cast<const byte *>(s), len);
        } else {
            vt_get_buffer_raise(a, &info, VT_BUFFER_READ);
            seed_from_bytes(static_cast<const byte *>(info.buf), info.len);
        }
    } else if (vt_obj_is_float(a)) {
        // A float is seeded through its hash, which is an integer and so follows the same path as
        // int seeds.
        seed_from_int(vt_unary_op(VT_UNARY_OP_HASH, a));
    } else {
        vt_raise_TypeError(
            VT_ERROR_TEXT("The only supported seed types are: None,\nint, float, str, bytes, and bytearray."));
    }
    return vt_const_none;
}
VT_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(random_seed_obj, 0, 1, random_seed);

// k random bits as an integer, assembled from 32-bit words as CPython does.
vt_obj_t getrandbits(size_t k) {
    if (k <= 30) {
        // Up to 30 bits fit a small int without allocating. Zero is handled apart because a shift
        // by 32 is undefined, and it draws no word. The top bits of the word are kept: k = 8
        // shifts right by 24.
        return k == 0 ? VT_OBJ_NEW_SMALL_INT(0)
                      : VT_OBJ_NEW_SMALL_INT(static_cast<vt_int_t>(shared_modules_random_next_word() >> (32 - k)));
    }
    if (k <= 32) {
        return vt_obj_new_int_from_uint(shared_modules_random_next_word() >> (32 - k));
    }
    size_t words = (k - 1) / 32 + 1;
    uint32_t *w = m_new(uint32_t, words);
    // Words are stored least significant first, and only the last is shortened. For k = 40 there
    // are 2 words: the first is kept whole, then k is 8 and the second is shifted right by 24. The
    // loop ends on i, so the unsigned wrap of k after the last word does no harm.
    for (size_t i = 0; i < words; i++, k -= 32) {
        uint32_t r = shared_modules_random_next_word();
        if (k < 32) {
            r >>= 32 - k;
        }
        w[i] = r;
    }
    vt_obj_t n = vt_obj_int_from_bytes_impl(false, words * 4, reinterpret_cast<byte *>(w));
    m_del(uint32_t, w, words);
    return n;
}

vt_obj_t random_getrandbits(vt_obj_t k_in) {
    vt_int_t k = vt_obj_get_int(index_arg(k_in));
    if (k < 0) {
        vt_raise_ValueError(VT_ERROR_TEXT("number of bits must be non-negative"));
    }
    return getrandbits(static_cast<size_t>(k));
}
VT_DEFINE_CONST_FUN_OBJ_1(random_getrandbits_obj, random_getrandbits);

// A uniform integer in [0, n) by rejection, as CPython's _randbelow.
vt_obj_t randbelow(vt_obj_t n) {
    size_t k = int_bit_length(n);
    if (k == 0) {
        return VT_OBJ_NEW_SMALL_INT(0);
    }
    // n has k bits, so at least half of the k-bit values lie below it and few retries are
    // expected. For n = 6, k is 3 and draws of 6 and 7 are thrown away; reducing them modulo n
    // would favour small results.
    for (;;) {
        vt_obj_t r = getrandbits(k);
        if (vt_obj_is_true(vt_binary_op(VT_BINARY_OP_LESS, r, n))) {
            return r;
        }
    }
}

vt_obj_t random_random() {
    float r = static_cast<float>(shared_modules_random_double());
    // A double just under 1 can round up to 1.0f, so it is replaced by the largest float below 1.
    return vt_obj_new_float(r < 1.0f ? r : 0x1.fffffep-1f);
}
VT_DEFINE_CONST_FUN_OBJ_0(random_random_obj, random_random);

vt_obj_t random_uniform(vt_obj_t a_in, vt_obj_t b_in) {
    vt_float_t a = vt_obj_get_float(a_in), b = vt_obj_get_float(b_in);
    // b may be smaller than a; the difference is then negative and the result moves down from a.
    // For uniform(2, 4), a draw of 0.25 gives 2.5.
    return vt_obj_new_float(a + (b - a) * static_cast<vt_float_t>(shared_modules_random_double()));
}
VT_DEFINE_CONST_FUN_OBJ_2(random_uniform_obj, random_uniform);

bool is_positive(vt_obj_t n) { return vt_obj_int_sign(n) > 0; }

vt_obj_t randrange(vt_obj_t start, vt_obj_t stop, vt_obj_t step) {
    // With a single bound, start is really the upper limit and the range begins at 0.
    if (stop == vt_const_none) {
        if (is_positive(start)) {
            return randbelow(start);
        }
        vt_raise_ValueError(VT_ERROR_TEXT("empty range for randrange()"));
    }
    vt_obj_t width = vt_binary_op(VT_BINARY_OP_SUBTRACT, stop, start);
    if (step == VT_OBJ_NEW_SMALL_INT(1)) {
        if (is_positive(width)) {
            return vt_binary_op(VT_BINARY_OP_ADD, start, randbelow(width));
        }
        // The detailed message formats its values with %d, so it is used only when all three are
        // small ints; big integers get the plain text.
        if (vt_obj_is_small_int(start) && vt_obj_is_small_int(stop) && vt_obj_is_small_int(width)) {
            vt_raise_ValueError_varg(VT_ERROR_TEXT("empty range for randrange() (%d, %d, %d)"),
                                     static_cast<int>(VT_OBJ_SMALL_INT_VALUE(start)),
                                     static_cast<int>(VT_OBJ_SMALL_INT_VALUE(stop)),
                                     static_cast<int>(VT_OBJ_SMALL_INT_VALUE(width)));
        }
        vt_raise_ValueError(VT_ERROR_TEXT("empty range for randrange()"));
    }
    int sign = vt_obj_int_sign(step);
    if (sign == 0) {
        vt_raise_ValueError(VT_ERROR_TEXT("zero step for randrange()"));
    }
    // Adjusting by one towards zero makes the floor division round up, so n counts the reachable
    // values. For (0, 10, 3), (10 + 2) // 3 = 4: 0, 3, 6, 9. For (10, 0, -3), (-10 - 2) // -3 = 4:
    // 10, 7, 4, 1.
    vt_obj_t adjust = vt_binary_op(VT_BINARY_OP_ADD, step, VT_OBJ_NEW_SMALL_INT(sign > 0 ? -1 : 1));
    vt_obj_t n = vt_binary_op(VT_BINARY_OP_FLOOR_DIVIDE, vt_binary_op(VT_BINARY_OP_ADD, width, adjust), step);
    if (!is_positive(n)) {
        vt_raise_ValueError(VT_ERROR_TEXT("empty range for randrange()"));
    }
    return vt_binary_op(VT_BINARY_OP_ADD, start, vt_binary_op(VT_BINARY_OP_MULTIPLY, step, randbelow(n)));
}

vt_obj_t random_randrange(size_t n_args, const vt_obj_t *args) {
    vt_obj_t start = index_arg(args[0]);
    vt_obj_t stop = n_args > 1 && args[1] != vt_const_none ? index_arg(args[1]) : vt_const_none;
    vt_obj_t step = n_args > 2 ? index_arg(args[2]) : VT_OBJ_NEW_SMALL_INT(1);
    return randrange(start, stop, step);
}
VT_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(random_randrange_obj, 1, 3, random_randrange);

vt_obj_t random_randint(vt_obj_t a, vt_obj_t b) {
    // randint includes b, so the exclusive stop is b + 1: randint(1, 6) has width 6. An
    // empty-range message therefore shows b + 1.
    return randrange(index_arg(a), vt_binary_op(VT_BINARY_OP_ADD, index_arg(b), VT_OBJ_NEW_SMALL_INT(1)),
                     VT_OBJ_NEW_SMALL_INT(1));
}
VT_DEFINE_CONST_FUN_OBJ_2(random_randint_obj, random_randint);

vt_obj_t random_choice(vt_obj_t seq) {
    vt_obj_t len = vt_obj_len(seq);
    // Checked first because randbelow(0) returns 0, which would index into an empty sequence.
    if (len == VT_OBJ_NEW_SMALL_INT(0)) {
        vt_raise_IndexError(VT_ERROR_TEXT("Cannot choose from an empty sequence"));
    }
    return vt_obj_subscr(seq, randbelow(len), VT_OBJ_SENTINEL);
}
VT_DEFINE_CONST_FUN_OBJ_1(random_choice_obj, random_choice);

vt_obj_t random_shuffle(vt_obj_t x) {
    vt_int_t n = vt_obj_get_int(vt_obj_len(x));
    // Fisher-Yates from the end: position i swaps with a j in 0..i, and j may equal i. Three items
    // draw from 3 and then 2 choices; zero or one item draws nothing. Both items are read before
    // either is written, and x must support item assignment.
    for (vt_int_t i = n - 1; i > 0; i--) {
        vt_obj_t j = randbelow(VT_OBJ_NEW_SMALL_INT(i + 1));
        vt_obj_t ii = VT_OBJ_NEW_SMALL_INT(i);
        vt_obj_t a = vt_obj_subscr(x, ii, VT_OBJ_SENTINEL);
        vt_obj_t b = vt_obj_subscr(x, j, VT_OBJ_SENTINEL);
        vt_obj_subscr(x, ii, b);
        vt_obj_subscr(x, j, a);
    }
    return vt_const_none;
}
VT_DEFINE_CONST_FUN_OBJ_1(random_shuffle_obj, random_shuffle);

const vt_rom_map_elem_t random_module_globals_table[] = {
    {VT_ROM_QSTR(VT_QSTR___name__), VT_ROM_QSTR(VT_QSTR_random)},
    {VT_ROM_QSTR(VT_QSTR_choice), VT_ROM_PTR(&random_choice_obj)},
    {VT_ROM_QSTR(VT_QSTR_getrandbits), VT_ROM_PTR(&random_getrandbits_obj)},
    {VT_ROM_QSTR(VT_QSTR_randint), VT_ROM_PTR(&random_randint_obj)},
    {VT_ROM_QSTR(VT_QSTR_random), VT_ROM_PTR(&random_random_obj)},
    {VT_ROM_QSTR(VT_QSTR_randrange), VT_ROM_PTR(&random_randrange_obj)},
    {VT_ROM_QSTR(VT_QSTR_seed), VT_ROM_PTR(&random_seed_obj)},
    {VT_ROM_QSTR(VT_QSTR_shuffle), VT_ROM_PTR(&random_shuffle_obj)},
    {VT_ROM_QSTR(VT_QSTR_uniform), VT_ROM_PTR(&random_uniform_obj)},
};
VT_DEFINE_CONST_DICT(random_module_globals, random_module_globals_table);

}  // namespace

// A namespace-scope const has internal linkage in C++, so this declaration is what makes the
// module visible to other code.
extern const vt_obj_module_t vt_module_random;
const vt_obj_module_t vt_module_random = {{&vt_type_module}, VT_DICT_PTR(&random_module_globals)};
