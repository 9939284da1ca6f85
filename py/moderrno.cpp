// The errno module: error-number names, the errorcode dictionary, and the
// texts exceptions print for common error numbers.
#include <cstring>

#include "py/obj.h"
#include "py/objmodule.h"
#include "py/runtime.h"

// Serves error numbers from one macro list, so that a number and its name are written down once.
// The list is expanded twice, first into the number-to-name table behind errorcode and then into
// the module's globals as name-to-number constants. The two lookup functions at the end work on
// the first table: one yields the name, the other a readable text with the name as its fallback. A
// new entry in the list therefore reaches the dictionary, the module and both lookups together.
#define VT_ERRNO_LIST(X)                                                                                  \
    X(EPERM, 1, VT_QSTR_EPERM)                                                                            \
    X(ENOENT, 2, VT_QSTR_ENOENT) X(EIO, 5, VT_QSTR_EIO) X(EBADF, 9, VT_QSTR_EBADF)                        \
    X(EAGAIN, 11, VT_QSTR_EAGAIN) X(ENOMEM, 12, VT_QSTR_ENOMEM) X(EACCES, 13, VT_QSTR_EACCES)             \
    X(EEXIST, 17, VT_QSTR_EEXIST) X(ENODEV, 19, VT_QSTR_ENODEV) X(EISDIR, 21, VT_QSTR_EISDIR)             \
    X(EINVAL, 22, VT_QSTR_EINVAL) X(ENOSPC, 28, VT_QSTR_ENOSPC) X(EROFS, 30, VT_QSTR_EROFS)               \
    X(EOPNOTSUPP, 95, VT_QSTR_EOPNOTSUPP) X(ECONNRESET, 104, VT_QSTR_ECONNRESET)                           \
    X(ENOBUFS, 105, VT_QSTR_ENOBUFS) X(ECONNREFUSED, 111, VT_QSTR_ECONNREFUSED)                           \
    X(EADDRINUSE, 112, VT_QSTR_EADDRINUSE) X(ECONNABORTED, 113, VT_QSTR_ECONNABORTED)                     \
    X(ETIMEDOUT, 116, VT_QSTR_ETIMEDOUT) X(EHOSTUNREACH, 118, VT_QSTR_EHOSTUNREACH)                       \
    X(EINPROGRESS, 119, VT_QSTR_EINPROGRESS) X(EALREADY, 120, VT_QSTR_EALREADY)                           \
    X(ENOTCONN, 128, VT_QSTR_ENOTCONN)

// errorcode: number -> name. Its keys are integers, so the map is not all-qstr.
static const vt_rom_map_elem_t errorcode_table[] = {
#define X(name, num, q) {VT_ROM_INT(num), VT_ROM_QSTR(q)},
    VT_ERRNO_LIST(X)
#undef X
};

// Built by hand because the keys are integers. The cast removes const from the type alone: the
// entries stay constant data and must not be written through this dict. Both counts equal the
// array size.
static const vt_obj_dict_t errorcode_dict = {
    {&vt_type_dict},
    {0, 1, 1, VT_ARRAY_SIZE(errorcode_table), VT_ARRAY_SIZE(errorcode_table), (vt_map_elem_t *)errorcode_table}};

static const vt_rom_map_elem_t errno_module_globals_table[] = {
    {VT_ROM_QSTR(VT_QSTR___name__), VT_ROM_QSTR(VT_QSTR_errno)},
    {VT_ROM_QSTR(VT_QSTR_errorcode), VT_ROM_PTR(&errorcode_dict)},
#define X(name, num, q) {VT_ROM_QSTR(q), VT_ROM_INT(num)},
    VT_ERRNO_LIST(X)
#undef X
};
static VT_DEFINE_CONST_DICT(vt_module_errno_globals, errno_module_globals_table);

const vt_obj_module_t vt_module_errno = {{&vt_type_module}, VT_DICT_PTR(&vt_module_errno_globals)};

// A linear scan that compares object words, which is enough because the keys are small integers
// held in the word itself. The object for 2 gives the qstr of ENOENT; an unlisted number gives 0.
qstr vt_errno_to_str(vt_obj_t errno_val) {
    for (const vt_rom_map_elem_t &e : errorcode_table) {
        if (vt_rom_word(e.key) == errno_val) {
            return VT_OBJ_QSTR_VALUE(vt_rom_word(e.value));
        }
    }
    return 0;
}

const char *vt_common_errno_to_str(vt_obj_t errno_val, char *buf, size_t len) {
    const compressed_string_t *text = nullptr;
    // Anything that is not a small int becomes -1, which has no case and so leaves text null.
    switch (vt_obj_is_small_int(errno_val) ? VT_OBJ_SMALL_INT_VALUE(errno_val) : -1) {
        case 1: text = VT_ERROR_TEXT("Operation not permitted"); break;
        case 2: text = VT_ERROR_TEXT("No such file/directory"); break;
        case 5: text = VT_ERROR_TEXT("Input/output error"); break;
        case 13: text = VT_ERROR_TEXT("Permission denied"); break;
        case 17: text = VT_ERROR_TEXT("File exists"); break;
        case 19: text = VT_ERROR_TEXT("No such device"); break;
        case 22: text = VT_ERROR_TEXT("Invalid argument"); break;
        case 28: text = VT_ERROR_TEXT("No space left on device"); break;
        case 30: text = VT_ERROR_TEXT("Read-only filesystem"); break;
        default: break;
    }
    // The text is used only when it fits the caller's buffer; otherwise the short name below
    // stands in for it. Number 11 has no text here and comes back as "EAGAIN". The result may thus
    // lie in buf or in the qstr's own data, and is null for an unknown number.
    if (text != nullptr && decompress_length(text) <= len) {
        return decompress(text, buf);
    }
    qstr name = vt_errno_to_str(errno_val);
    if (name == 0) {
        return nullptr;
    }
    return qstr_str(name);
}
