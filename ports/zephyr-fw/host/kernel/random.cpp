// Random numbers of the virtual board (see zephyr/random/random.h).
#include <zephyr/random/random.h>

#include <sys/random.h>

#include <cerrno>

// Fills buffers from the operating system's random source. getrandom may deliver fewer bytes than
// asked, so the loop advances until len reaches zero, retrying when a signal interrupts; other
// errors end it with -EIO.
extern "C" int sys_csrand_get(void *dst, size_t len) {
    auto *p = static_cast<uint8_t *>(dst);
    while (len > 0) {
        ssize_t n = getrandom(p, len, 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -EIO;
        }
        p += n;
        len -= static_cast<size_t>(n);
    }
    return 0;
}

extern "C" void sys_rand_get(void *dst, size_t len) { sys_csrand_get(dst, len); }

extern "C" uint32_t sys_rand32_get(void) {
    uint32_t v = 0;
    sys_csrand_get(&v, sizeof(v));
    return v;
}
