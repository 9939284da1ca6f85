// Random numbers of the virtual board, from the host's entropy source.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {
uint32_t sys_rand32_get(void);
void sys_rand_get(void *dst, size_t len);
int sys_csrand_get(void *dst, size_t len);  // 0, or a negative error number
}
