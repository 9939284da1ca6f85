// The random module's generator: the Mersenne Twister (MT19937) seeded as CPython
// seeds it, so random.seed(n) gives CPython's sequence of getrandbits() words.
#pragma once

#include <cstddef>
#include <cstdint>

// Seed from 32-bit key words (least significant first), as CPython's init_by_array.
void shared_modules_random_seed_words(const uint32_t *key, size_t n);
// Seed from the port's random source (sys_rand_get).
void shared_modules_random_seed_from_port();
// The next 32 bits; the first call seeds from the port when nothing seeded yet.
uint32_t shared_modules_random_next_word();
// A double in [0, 1) from 53 random bits, as CPython's random().
double shared_modules_random_double();
