// os.getenv over the settings file.
#include "py/runtime.h"
#include "shared-bindings/os/__init__.h"
#include "supervisor/shared/settings.h"

// Looks a key up in the settings into a growable string and returns it as a str; a failed lookup
// or a value that is not valid UTF-8 gives default_val instead.
vt_obj_t common_hal_os_getenv(const char *key, size_t key_len, vt_obj_t default_val) {
    vstr_t vstr;
    vstr_init(&vstr, 32);
    settings_dest_t dest = {&vstr, nullptr, 0, 0};
    bool quoted;
    settings_err_t err = settings_get_vstr(key, key_len, &dest, &quoted);
    if (err != SETTINGS_OK || !utf8_check(reinterpret_cast<const byte *>(vstr.buf), vstr.len)) {
        vstr_clear(&vstr);
        return default_val;
    }
    return vt_obj_new_str_from_vstr(&vstr);
}
