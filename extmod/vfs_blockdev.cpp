// Block-device calls of the VFS: direct for native devices, method calls for Python ones.
#include <cerrno>

#include "extmod/vfs.h"
#include "py/runtime.h"

namespace {

// Carries block reads, writes and control requests to a device, choosing the route from the flags
// in its record. Native devices are called through function pointers stored as objects; Python
// devices through (method, self) pairs that vt_vfs_blockdev_init loads, so that must run before
// any Python call. Results are brought to one convention: None counts as success for a transfer,
// and an error number of either sign, 5 or -5, comes back as -5.
int python_rw(vt_obj_t *pair, uint32_t block, uint32_t count, size_t block_size, void *buf) {
    vt_obj_t args[4] = {pair[0], pair[1], VT_OBJ_NEW_SMALL_INT(block),
                        vt_obj_new_bytearray_by_ref(count * block_size, buf)};
    vt_obj_t ret = vt_call_method_n_kw(2, 0, args);
    if (ret == vt_const_none) {
        return 0;
    }
    vt_int_t r = vt_obj_get_int(ret);
    return r > 0 ? -static_cast<int>(r) : static_cast<int>(r);
}

}  // namespace

int vt_vfs_blockdev_read(vt_vfs_blockdev_t *bdev, uint32_t block, uint32_t count, uint8_t *buf) {
    if (bdev->flags & VT_BLOCKDEV_FLAG_NATIVE) {
        auto f = reinterpret_cast<vt_vfs_native_readblocks_t>(bdev->readblocks[0]);
        return f(bdev->readblocks[1], buf, block, count) == 0 ? 0 : -EIO;
    }
    return python_rw(bdev->readblocks, block, count, bdev->block_size, buf);
}

int vt_vfs_blockdev_write(vt_vfs_blockdev_t *bdev, uint32_t block, uint32_t count, const uint8_t *buf) {
    // Tested before the native flag, so a device of either kind without a write function gives
    // -EROFS.
    if (bdev->writeblocks[0] == VT_OBJ_NULL) {
        return -EROFS;
    }
    if (bdev->flags & VT_BLOCKDEV_FLAG_NATIVE) {
        auto f = reinterpret_cast<vt_vfs_native_writeblocks_t>(bdev->writeblocks[0]);
        return f(bdev->writeblocks[1], buf, block, count) == 0 ? 0 : -EIO;
    }
    return python_rw(bdev->writeblocks, block, count, bdev->block_size, const_cast<uint8_t *>(buf));
}

vt_int_t vt_vfs_blockdev_ioctl(vt_vfs_blockdev_t *bdev, uint32_t op, uint32_t arg) {
    if (bdev->flags & VT_BLOCKDEV_FLAG_NATIVE) {
        // For a native device the function pointer itself tells whether control exists; HAVE_IOCTL
        // is only consulted for Python devices.
        if (bdev->u.ioctl[0] == VT_OBJ_NULL) {
            return -1;
        }
        auto f = reinterpret_cast<vt_vfs_native_ioctl_t>(bdev->u.ioctl[0]);
        vt_int_t out = 0;
        return f(bdev->u.ioctl[1], op, arg, &out) ? out : -1;
    }
    if (bdev->flags & VT_BLOCKDEV_FLAG_HAVE_IOCTL) {
        vt_obj_t args[4] = {bdev->u.ioctl[0], bdev->u.ioctl[1], VT_OBJ_NEW_SMALL_INT(op), VT_OBJ_NEW_SMALL_INT(arg)};
        vt_obj_t ret = vt_call_method_n_kw(2, 0, args);
        if (ret == vt_const_none) {
            // None can stand for success of an action, but a size or count query needs a number,
            // so there it becomes -1.
            return op == VT_BLOCKDEV_IOCTL_BLOCK_COUNT || op == VT_BLOCKDEV_IOCTL_BLOCK_SIZE ? -1 : 0;
        }
        return vt_obj_get_int(ret);
    }
    // The older protocol: sync() and count().
    switch (op) {
        case VT_BLOCKDEV_IOCTL_SYNC:
            if (bdev->u.old.sync[0] != VT_OBJ_NULL) {
                // The loaded pair serves directly as the argument array, since sync() takes no
                // arguments beyond self.
                vt_call_method_n_kw(0, 0, bdev->u.old.sync);
            }
            return 0;
        case VT_BLOCKDEV_IOCTL_BLOCK_COUNT:
            return vt_obj_get_int(vt_call_method_n_kw(0, 0, bdev->u.old.count));
        case VT_BLOCKDEV_IOCTL_BLOCK_SIZE:
            return -1;
        default:
            return 0;
    }
}

void vt_vfs_blockdev_init(vt_vfs_blockdev_t *bdev, vt_obj_t bdev_obj) {
    // readblocks is required and raises when missing; writeblocks is optional, and its absence
    // leaves a null entry that marks the device read-only.
    vt_load_method(bdev_obj, VT_QSTR_readblocks, bdev->readblocks);
    vt_load_method_maybe(bdev_obj, VT_QSTR_writeblocks, bdev->writeblocks);
    vt_load_method_maybe(bdev_obj, VT_QSTR_ioctl, bdev->u.ioctl);
    // ioctl shares its union storage with the older sync pair, so it must be tested before sync is
    // loaded over it. Without ioctl, count() becomes mandatory while sync() stays optional.
    if (bdev->u.ioctl[0] != VT_OBJ_NULL) {
        bdev->flags = bdev->flags | VT_BLOCKDEV_FLAG_HAVE_IOCTL;
    } else {
        vt_load_method_maybe(bdev_obj, VT_QSTR_sync, bdev->u.old.sync);
        vt_load_method(bdev_obj, VT_QSTR_count, bdev->u.old.count);
    }
}
