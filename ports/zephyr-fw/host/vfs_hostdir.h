// A host directory as a filesystem of the VFS (host programs only). Every path is
// confined to the root directory: ".." stops at the root and symbolic links that
// lead outside it are refused.
#pragma once

#include "extmod/vfs.h"
#include "py/reader.h"

extern const vt_obj_type_t vt_type_vfs_hostdir;

// A filesystem object over the host directory root (made absolute). May raise.
vt_obj_t vt_vfs_hostdir_new(const char *root);
// Mount fs at "/" as the only mount, and make "/" the current directory. May raise.
void vt_vfs_hostdir_mount_root(vt_obj_t fs);
// The host path for a path inside fs, confined to its root; false when the path
// would leave the root. out must hold PATH_MAX bytes.
bool vt_vfs_hostdir_resolve(vt_obj_t fs, const char *path, char *out, bool must_exist);

