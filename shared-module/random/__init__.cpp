// MT19937: 624 words of state (2.5 KiB of RAM).
#include "shared-bindings/random/__init__.h"

#include <zephyr/random/random.h>

namespace {

// Generates random words and doubles with the Mersenne Twister from one state array shared by
// every caller. index is both the read position and the status: below N words remain, at N the
// array must be regenerated, and above N nothing has been seeded. Seeding fills the array and sets
// index to N, so the next request regenerates first. A request without a seed takes one from the
// system's random source.
constexpr size_t N = 624;
constexpr size_t M = 397;

uint32_t state[N];
size_t index = N + 1;  // N + 1: not seeded yet

void init_genrand(uint32_t s) {
    state[0] = s;
    for (size_t i = 1; i < N; i++) {
        state[i] = 1812433253u * (state[i - 1] ^ (state[i - 1] >> 30)) + static_cast<uint32_t>(i);
    }
    index = N;
}

void regenerate() {
    // Works in place and in ascending order: from k = 227 on, (k + M) % N points at words already
    // renewed in this pass, as the algorithm requires.
    for (size_t k = 0; k < N; k++) {
        uint32_t y = (state[k] & 0x80000000u) | (state[(k + 1) % N] & 0x7fffffffu);
        state[k] = state[(k + M) % N] ^ (y >> 1) ^ ((y & 1) ? 0x9908b0dfu : 0);
    }
    index = 0;
}

}  // namespace

void shared_modules_random_seed_words(const uint32_t *key, size_t n) {
    init_genrand(19650218u);
    size_t i = 1, j = 0;
    size_t len = n == 0 ? 1 : n;
    uint32_t zero = 0;
    // An empty key acts as a single zero word, so key[j] is valid.
    if (n == 0) {
        key = &zero;
    }
    // Runs for the longer of state and key, so that every key word is mixed in; a shorter key
    // repeats.
    for (size_t k = N > len ? N : len; k > 0; k--) {
        state[i] = (state[i] ^ ((state[i - 1] ^ (state[i - 1] >> 30)) * 1664525u)) + key[j] + static_cast<uint32_t>(j);
        i++;
        j++;
        if (i >= N) {
            state[0] = state[N - 1];
            i = 1;
        }
        if (j >= len) {
            j = 0;
        }
    }
    for (size_t k = N - 1; k > 0; k--) {
        state[i] = (state[i] ^ ((state[i - 1] ^ (state[i - 1] >> 30)) * 1566083941u)) - static_cast<uint32_t>(i);
        i++;
        if (i >= N) {
            state[0] = state[N - 1];
            i = 1;
        }
    }
    // Guarantees a state that is not all zero, from which the generator could not escape.
    state[0] = 0x80000000u;
    index = N;
}

void shared_modules_random_seed_from_port() {
    uint32_t key[8];
    sys_rand_get(key, sizeof(key));
    shared_modules_random_seed_words(key, 8);
}

uint32_t shared_modules_random_next_word() {
    if (index > N) {
        shared_modules_random_seed_from_port();
    }
    if (index >= N) {
        regenerate();
    }
    // The shifts below scramble only the returned copy; the stored word stays as regenerate needs
    // it.
    uint32_t y = state[index++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9d2c5680u;
    y ^= (y << 15) & 0xefc60000u;
    y ^= y >> 18;
    return y;
}

double shared_modules_random_double() {
    uint32_t a = shared_modules_random_next_word() >> 5;
    uint32_t b = shared_modules_random_next_word() >> 6;
    // 27 and 26 bits join into a 53-bit integer (67108864 is 2^26), scaled by 2^-53. The largest
    // is 2^53 - 1, so the result stays below 1.
    return (a * 67108864.0 + b) * (1.0 / 9007199254740992.0);
}
