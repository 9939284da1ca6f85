// The os file functions and open(): each path goes to the filesystem mounted
// over it, through the filesystem type's table of operations.
#include <cerrno>
#include <cstring>

#include "extmod/vfs.h"
#include "py/runtime.h"
#include "py/vtstate.h"

#include <zephyr/random/random.h>

namespace {

// Relies on a mount path of length 1 being "/" itself. Returns null when nothing is mounted there,
// which vt_vfs_resolve turns into EPERM.
vt_vfs_mount_t *root_mount() {
    for (vt_vfs_mount_t *m = VT_STATE_VM(vfs_mount_table); m != nullptr; m = m->next) {
        if (m->len == 1) {
            return m;
        }
    }
    return nullptr;
}

// Raising does not return, so the result is never null and callers can use it directly.
const vt_vfs_proto_t *proto_of(vt_vfs_mount_t *m) {
    const vt_vfs_proto_t *proto = vt_vfs_proto_of(m->obj);
    if (proto == nullptr) {
        vt_raise_OSError(ENODEV);
    }
    return proto;
}

vt_obj_t default_path(size_t n_args, const vt_obj_t *args) {
    return n_args > 0 ? args[0] : vt_obj_new_str("", 0);
}

}  // namespace

// Finds the mount that owns path and sets *rest to the path as that filesystem sees it. The two
// special lookup results never reach the caller: the root marker is swapped for the mount at "/",
// and no match raises ENODEV. The operations below can therefore use m->obj without a test.
vt_vfs_mount_t *vt_vfs_resolve(vt_obj_t path, vt_obj_t *rest) {
    const char *p = vt_obj_str_get_path(path);
    const char *r;
    vt_vfs_mount_t *m = vt_vfs_lookup_path(p, &r);
    if (m == VT_VFS_ROOT) {
        // The VFS root itself: the filesystem mounted at "/", if any.
        m = root_mount();
        if (m == nullptr) {
            vt_raise_OSError(EPERM);
        }
        r = "/";
    }
    if (m == VT_VFS_NONE) {
        vt_raise_OSError(ENODEV);
    }
    // When the lookup stripped nothing, the caller's own object is reused without an allocation.
    // Otherwise the tail is copied into an object of the same kind, so a bytes path stays bytes.
    if (r == p) {
        *rest = path;
    } else if (vt_obj_is_str(path)) {
        *rest = vt_obj_new_str(r, std::strlen(r));
    } else {
        *rest = vt_obj_new_bytes(reinterpret_cast<const byte *>(r), std::strlen(r));
    }
    return m;
}

void vt_vfs_umount_all_but(vt_vfs_mount_t *keep) {
    // link is the address of the pointer that leads to the current entry, so the head of the list
    // needs no special case. With mounts A, B, C and keep B, the table ends as B alone.
    vt_vfs_mount_t **link = &VT_STATE_VM(vfs_mount_table);
    while (*link != nullptr) {
        vt_vfs_mount_t *m = *link;
        if (m == keep) {
            link = &m->next;
            continue;
        }
        *link = m->next;
        // The current mount must not stay on an entry that has left the table.
        if (VT_STATE_VM(vfs_cur) == m) {
            VT_STATE_VM(vfs_cur) = keep;
        }
    }
}

static vt_obj_t vfs_open(size_t n_args, const vt_obj_t *args, vt_map_t *kw_args) {
    enum { ARG_file, ARG_mode };
    static const vt_arg_t allowed[] = {
        {VT_QSTR_file, VT_ARG_OBJ | VT_ARG_REQUIRED, {.u_rom_obj = VT_ROM_NONE}},
        {VT_QSTR_mode, VT_ARG_OBJ, {.u_rom_obj = VT_ROM_QSTR(VT_QSTR_r)}},
    };
    vt_arg_val_t vals[VT_ARRAY_SIZE(allowed)];
    vt_arg_parse_all(n_args, args, kw_args, VT_ARRAY_SIZE(allowed), allowed, vals);
    vt_obj_t rest;
    vt_vfs_mount_t *m = vt_vfs_resolve(vals[ARG_file].u_obj, &rest);
    return proto_of(m)->open(m->obj, rest, vals[ARG_mode].u_obj);
}
VT_DEFINE_CONST_FUN_OBJ_KW(vt_vfs_open_obj, 1, vfs_open);

static vt_obj_t vfs_ilistdir(size_t n_args, const vt_obj_t *args) {
    vt_obj_t rest;
    vt_vfs_mount_t *m = vt_vfs_resolve(default_path(n_args, args), &rest);
    return proto_of(m)->ilistdir(m->obj, rest);
}
VT_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(vt_vfs_ilistdir_obj, 0, 1, vfs_ilistdir);

static vt_obj_t vfs_listdir(size_t n_args, const vt_obj_t *args) {
    vt_obj_t iter = vfs_ilistdir(n_args, args);
    vt_obj_t list = vt_obj_new_list(0, nullptr);
    for (vt_obj_t entry; (entry = vt_iternext(iter)) != VT_OBJ_NULL;) {
        size_t len;
        vt_obj_t *items;
        vt_obj_tuple_get(entry, &len, &items);
        // Each entry must be a tuple; only its first item goes into the list, and the rest is
        // dropped.
        vt_obj_list_append(list, items[0]);
    }
    return list;
}
VT_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(vt_vfs_listdir_obj, 0, 1, vfs_listdir);

// With `return` as the second argument the operation's value goes back to the caller and the None
// line is not reached. With it empty, the operation's value is dropped and None is returned.
#define VFS_PATH_OP(name, returns)                                     \
    static vt_obj_t vfs_##name(vt_obj_t path) {                         \
        vt_obj_t rest;                                                  \
        vt_vfs_mount_t *m = vt_vfs_resolve(path, &rest);                \
        returns proto_of(m)->name(m->obj, rest);                        \
        return vt_const_none;                                           \
    }                                                                   \
    VT_DEFINE_CONST_FUN_OBJ_1(vt_vfs_##name##_obj, vfs_##name);
VFS_PATH_OP(stat, return)
VFS_PATH_OP(statvfs, return)
VFS_PATH_OP(mkdir, )
VFS_PATH_OP(rmdir, )
VFS_PATH_OP(remove, )

static vt_obj_t vfs_rename(vt_obj_t old_path, vt_obj_t new_path) {
    vt_obj_t old_rest, new_rest;
    vt_vfs_mount_t *m_old = vt_vfs_resolve(old_path, &old_rest);
    vt_vfs_mount_t *m_new = vt_vfs_resolve(new_path, &new_rest);
    // A rename works inside one filesystem, so two different mounts raise EXDEV before either one
    // is asked to do anything.
    if (m_old != m_new) {
        vt_raise_OSError(EXDEV);
    }
    proto_of(m_old)->rename(m_old->obj, old_rest, new_rest);
    return vt_const_none;
}
VT_DEFINE_CONST_FUN_OBJ_2(vt_vfs_rename_obj, vfs_rename);

static vt_obj_t vfs_chdir(vt_obj_t path) {
    vt_obj_t rest;
    vt_vfs_mount_t *m = vt_vfs_resolve(path, &rest);
    proto_of(m)->chdir(m->obj, rest);
    // Set only after the filesystem has accepted the path, so if its chdir raises, the current
    // mount stays as it was.
    VT_STATE_VM(vfs_cur) = m;
    return vt_const_none;
}
VT_DEFINE_CONST_FUN_OBJ_1(vt_vfs_chdir_obj, vfs_chdir);

static vt_obj_t vfs_getcwd() {
    vt_vfs_mount_t *m = VT_STATE_VM(vfs_cur);
    if (m == VT_VFS_NONE || m == VT_VFS_ROOT) {
        return vt_obj_new_str("/", 1);
    }
    vt_obj_t cwd = proto_of(m)->getcwd(m->obj);
    if (m->len == 1) {
        return cwd;
    }
    size_t len;
    const char *inner = vt_obj_str_get_data(cwd, &len);
    vstr_t vstr;
    vstr_init(&vstr, m->len + len);
    vstr_add_strn(&vstr, m->str, m->len);
    // The filesystem reports its directory relative to its own root. For a mount at "/sd", "/lib"
    // gives "/sd/lib", while "/" is left off so that the result is "/sd" and not "/sd/".
    if (!(len == 1 && inner[0] == '/')) {
        vstr_add_strn(&vstr, inner, len);
    }
    return vt_obj_new_str_from_vstr(&vstr);
}
VT_DEFINE_CONST_FUN_OBJ_0(vt_vfs_getcwd_obj, vfs_getcwd);

static vt_obj_t vfs_sync() {
    for (vt_vfs_mount_t *m = VT_STATE_VM(vfs_mount_table); m != nullptr; m = m->next) {
        const vt_vfs_proto_t *proto = vt_vfs_proto_of(m->obj);
        // sync is optional in the table of operations, so filesystems without it are passed over,
        // not reported as an error.
        if (m->len > 0 && proto != nullptr && proto->sync != nullptr) {
            proto->sync(m->obj);
        }
    }
    return vt_const_none;
}
VT_DEFINE_CONST_FUN_OBJ_0(vt_vfs_sync_obj, vfs_sync);

static vt_obj_t vfs_utime(vt_obj_t path, vt_obj_t times) {
    vt_obj_t rest;
    vt_vfs_mount_t *m = vt_vfs_resolve(path, &rest);
    proto_of(m)->utime(m->obj, rest, times);
    return vt_const_none;
}
VT_DEFINE_CONST_FUN_OBJ_2(vt_vfs_utime_obj, vfs_utime);

static vt_obj_t os_urandom(vt_obj_t n_in) {
    vt_int_t n = vt_arg_validate_int_min(vt_obj_get_int(n_in), 0, VT_QSTR_size);
    vstr_t vstr;
    vstr_init_len(&vstr, n);
    // A request for 0 bytes skips the generator and gives empty bytes. On failure the buffer is
    // released first, because the raise does not come back here.
    if (n > 0 && sys_csrand_get(vstr.buf, n) != 0) {
        vstr_clear(&vstr);
        vt_raise_OSError(EIO);
    }
    return vt_obj_new_bytes_from_vstr(&vstr);
}
VT_DEFINE_CONST_FUN_OBJ_1(vt_os_urandom_obj, os_urandom);
