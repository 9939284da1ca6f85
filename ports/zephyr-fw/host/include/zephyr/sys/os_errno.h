// The operating system's error numbers. Its C library numbers some of them
// differently from the host's (ENOTSUP is 134 there, 95 here), and the drivers and
// Python see the operating system's, so driver code on the virtual board uses
// these names rather than the host's E* macros.
#pragma once

enum : int {
    Z_EPERM = 1,
    Z_EIO = 5,
    Z_EAGAIN = 11,
    Z_ENOMEM = 12,
    Z_EBUSY = 16,
    Z_ENODEV = 19,
    Z_EINVAL = 22,
    Z_ENOSYS = 88,
    Z_EALREADY = 120,
    Z_ETIMEDOUT = 116,
    Z_ENOTSUP = 134,
};
