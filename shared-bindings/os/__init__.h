// The os module's functions beyond the filesystem ones.
#pragma once

#include "py/obj.h"

// The settings-file value of key as a str, or default_val on any failure (no file, no
// key, a bad value, a value that is not UTF-8). May raise MemoryError.
vt_obj_t common_hal_os_getenv(const char *key, size_t key_len, vt_obj_t default_val);

extern const vt_obj_module_t vt_module_os;
