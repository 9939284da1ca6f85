// The mount table and path lookup.
#include "extmod/vfs.h"

#include <cerrno>
#include <cstring>

#include "py/runtime.h"
#include "py/vtstate.h"

// Turns a path into the mount that owns it and the remainder to hand to that filesystem.
// vt_vfs_lookup_path searches the mount list; the object form builds on it and raises OSError when
// no filesystem is found, while the import check reports absence instead. A filesystem's
// operations come from the protocol slot of its type, and are null for a value that is not an
// object or a type without that slot.
const vt_vfs_proto_t *vt_vfs_proto_of(vt_obj_t fs) {
    if (!vt_obj_is_obj(fs)) {
        return nullptr;
    }
    const vt_obj_type_t *type = VT_OBJ_TO_PTR<vt_obj_base_t>(fs)->type;
    if (!VT_OBJ_TYPE_HAS_SLOT(type, protocol)) {
        return nullptr;
    }
    return static_cast<const vt_vfs_proto_t *>(VT_OBJ_TYPE_GET_SLOT(type, protocol));
}

vt_vfs_mount_t *vt_vfs_lookup_path(const char *path, const char **path_out) {
    vt_vfs_mount_t *cur = VT_STATE_VM(vfs_cur);
    // With no current mount, or the VFS root as the current one, a relative path is looked up as
    // if it began with "/".
    if (*path != '/' && cur != VT_VFS_NONE && cur != VT_VFS_ROOT) {
        *path_out = path;  // relative: the whole path goes to the current mount
        return cur;
    }
    const char *full = path;
    if (*path == '/') {
        path++;
    }
    if (*path == '\0') {
        return VT_VFS_ROOT;
    }
    automount_sd_card();
    for (vt_vfs_mount_t *m = VT_STATE_VM(vfs_mount_table); m != nullptr; m = m->next) {
        if (m->len == 0) {
            continue;  // an entry that is not in use (the drive when it is absent)
        }
        size_t len = m->len - 1;
        // This mount matches every path, so entries after it in the list are never reached.
        if (len == 0) {
            *path_out = full;  // the "/" mount: the rest keeps its leading "/"
            return m;
        }
        // For a mount at "/sd", len is 2: "sd/a" leaves "/a" and "sd" leaves "/", while "sdcard"
        // passes neither test below and the search goes on.
        if (std::strncmp(path, m->str + 1, len) == 0) {
            if (path[len] == '/') {
                *path_out = path + len;
                return m;
            }
            if (path[len] == '\0') {
                *path_out = "/";
                return m;
            }
        }
    }
    return VT_VFS_NONE;
}

vt_vfs_mount_t *vt_vfs_lookup_path_obj(vt_obj_t path, vt_obj_t *path_out) {
    const char *p = vt_obj_str_get_path(path);
    const char *rest;
    vt_vfs_mount_t *m = vt_vfs_lookup_path(p, &rest);
    // rest is not set for either special result, so both checks must come before it is read.
    if (m == VT_VFS_NONE) {
        vt_raise_OSError(ENODEV);
    }
    if (m == VT_VFS_ROOT) {
        vt_raise_OSError(EPERM);
    }
    if (rest == p) {
        *path_out = path;
    } else if (vt_obj_is_str(path)) {
        *path_out = vt_obj_new_str(rest, std::strlen(rest));
    } else {
        *path_out = vt_obj_new_bytes(reinterpret_cast<const byte *>(rest), std::strlen(rest));
    }
    return m;
}

vt_import_stat_t vt_vfs_import_stat(const char *path) {
    const char *rest;
    vt_vfs_mount_t *m = vt_vfs_lookup_path(path, &rest);
    if (m == VT_VFS_NONE || m == VT_VFS_ROOT) {
        return VT_IMPORT_STAT_NO_EXIST;
    }
    const vt_vfs_proto_t *proto = vt_vfs_proto_of(m->obj);
    if (proto == nullptr || proto->import_stat == nullptr) {
        return VT_IMPORT_STAT_NO_EXIST;
    }
    return proto->import_stat(m->obj, rest);
}
