// The virtual filesystem: a table of mounts, path lookup, and the block-device
// record that filesystems sit on.
//
// A filesystem type is a table of operations (vt_vfs_proto_t) in the protocol slot
// of its Python type, so other filesystem types (for example a host directory) plug
// into the same mount table and os functions.
#pragma once

#include "py/obj.h"

// Block-device flags (vt_vfs_blockdev_t::flags).
enum : uint16_t {
    VT_BLOCKDEV_FLAG_NATIVE = 0x01,            // read, write and control are direct function calls
    VT_BLOCKDEV_FLAG_FREE_OBJ = 0x02,          // the filesystem object was created from Python
    VT_BLOCKDEV_FLAG_HAVE_IOCTL = 0x04,
    VT_BLOCKDEV_FLAG_NO_FILESYSTEM = 0x08,     // nothing mountable was found at creation
    VT_BLOCKDEV_FLAG_USB_WRITABLE = 0x10,      // the USB host may write (Python may not, under 0x20)
    VT_BLOCKDEV_FLAG_CONCURRENT_WRITE_PROTECTED = 0x20,
    VT_BLOCKDEV_FLAG_LOCKED = 0x40,            // held by the USB side or a web-workflow file operation
    VT_BLOCKDEV_FLAG_IGNORE_WRITE_PROTECTION = 0x80,
};

// Block-device control operations.
enum : uint32_t {
    VT_BLOCKDEV_IOCTL_INIT = 1,
    VT_BLOCKDEV_IOCTL_DEINIT = 2,
    VT_BLOCKDEV_IOCTL_SYNC = 3,
    VT_BLOCKDEV_IOCTL_BLOCK_COUNT = 4,
    VT_BLOCKDEV_IOCTL_BLOCK_SIZE = 5,
    VT_BLOCKDEV_IOCTL_BLOCK_ERASE = 6,
};

// Native device functions: 0 = ok for reads and writes; control returns false when unsupported.
typedef vt_uint_t (*vt_vfs_native_readblocks_t)(vt_obj_t self, uint8_t *buf, uint32_t block, uint32_t count);
typedef vt_uint_t (*vt_vfs_native_writeblocks_t)(vt_obj_t self, const uint8_t *buf, uint32_t block, uint32_t count);
typedef bool (*vt_vfs_native_ioctl_t)(vt_obj_t self, uint32_t op, uint32_t arg, vt_int_t *out);

// The block device under a filesystem. Each pair is (bound method's function, self) for
// a Python device, or (native function, its object) for a native one.
struct vt_vfs_blockdev_t {
    volatile uint16_t flags;  // changed by the main and the USB thread with single stores
    size_t block_size;
    vt_obj_t readblocks[2];
    vt_obj_t writeblocks[2];  // [0] null: read-only device
    union {
        vt_obj_t ioctl[2];
        struct {
            vt_obj_t sync[2];
            vt_obj_t count[2];
        } old;
    } u;
};

// Block calls: 0 ok, else a negative error number. May raise for a Python device.
int vt_vfs_blockdev_read(vt_vfs_blockdev_t *bdev, uint32_t block, uint32_t count, uint8_t *buf);
int vt_vfs_blockdev_write(vt_vfs_blockdev_t *bdev, uint32_t block, uint32_t count, const uint8_t *buf);
// Control: the result (an integer, or -1 when unsupported / none).
vt_int_t vt_vfs_blockdev_ioctl(vt_vfs_blockdev_t *bdev, uint32_t op, uint32_t arg);
// Fill the record from a Python block device's methods (may raise).
void vt_vfs_blockdev_init(vt_vfs_blockdev_t *bdev, vt_obj_t bdev_obj);

// ---- Filesystem types ----

enum vt_import_stat_t {
    VT_IMPORT_STAT_NO_EXIST = 0,
    VT_IMPORT_STAT_DIR = 1,
    VT_IMPORT_STAT_FILE = 2,
};

// Operations of a filesystem type. Paths are inside the filesystem (the mount's rest).
// Every operation but import_stat may raise OSError.
struct vt_vfs_proto_t {
    vt_import_stat_t (*import_stat)(vt_obj_t self, const char *path);
    vt_obj_t (*open)(vt_obj_t self, vt_obj_t path, vt_obj_t mode);
    vt_obj_t (*ilistdir)(vt_obj_t self, vt_obj_t path);  // path keeps its str/bytes type
    void (*mkdir)(vt_obj_t self, vt_obj_t path);
    void (*rmdir)(vt_obj_t self, vt_obj_t path);
    void (*remove)(vt_obj_t self, vt_obj_t path);
    void (*rename)(vt_obj_t self, vt_obj_t old_path, vt_obj_t new_path);
    void (*chdir)(vt_obj_t self, vt_obj_t path);
    vt_obj_t (*getcwd)(vt_obj_t self);
    vt_obj_t (*stat)(vt_obj_t self, vt_obj_t path);
    vt_obj_t (*statvfs)(vt_obj_t self, vt_obj_t path);
    void (*utime)(vt_obj_t self, vt_obj_t path, vt_obj_t times);
    void (*mount)(vt_obj_t self, bool readonly, bool mkfs);
    void (*umount)(vt_obj_t self);
    void (*sync)(vt_obj_t self);  // may be null
};

const vt_vfs_proto_t *vt_vfs_proto_of(vt_obj_t fs);  // null when fs is not a filesystem

// ---- The mount table ----

struct vt_vfs_mount_t {
    const char *str;  // absolute mount path
    size_t len;       // its length; 1 for "/", 0 for an entry that is not in use
    vt_obj_t obj;     // the filesystem object
    vt_vfs_mount_t *next;
};

// The VFS root itself, as opposed to no mount at all.
#define VT_VFS_ROOT (reinterpret_cast<vt_vfs_mount_t *>(-1))
#define VT_VFS_NONE (static_cast<vt_vfs_mount_t *>(nullptr))

// The mount that holds path and the path inside it: VT_VFS_ROOT for "/" itself when
// "/" is not mounted, VT_VFS_NONE when no mount matches.
vt_vfs_mount_t *vt_vfs_lookup_path(const char *path, const char **path_out);
// The same for a Python path object, for an operation that needs a filesystem: raises
// OSError ENODEV (no mount) or EPERM (the VFS root). The rest comes back as an object of
// path's type.
vt_vfs_mount_t *vt_vfs_lookup_path_obj(vt_obj_t path, vt_obj_t *path_out);
vt_import_stat_t vt_vfs_import_stat(const char *path);

// Host hook for SD cards (no effect on this board).
void automount_sd_card();

// ---- The os file functions and open(), routed through the mount table (extmod/vfs_os.cpp) ----
// All may raise OSError.
VT_DECLARE_CONST_FUN_OBJ_KW(vt_vfs_open_obj);          // open(file, mode="r")
VT_DECLARE_CONST_FUN_OBJ_VAR(vt_vfs_listdir_obj);      // listdir([path])
VT_DECLARE_CONST_FUN_OBJ_VAR(vt_vfs_ilistdir_obj);     // ilistdir([path])
VT_DECLARE_CONST_FUN_OBJ_1(vt_vfs_stat_obj);
VT_DECLARE_CONST_FUN_OBJ_1(vt_vfs_statvfs_obj);
VT_DECLARE_CONST_FUN_OBJ_1(vt_vfs_mkdir_obj);
VT_DECLARE_CONST_FUN_OBJ_1(vt_vfs_rmdir_obj);
VT_DECLARE_CONST_FUN_OBJ_1(vt_vfs_remove_obj);
VT_DECLARE_CONST_FUN_OBJ_2(vt_vfs_rename_obj);
VT_DECLARE_CONST_FUN_OBJ_1(vt_vfs_chdir_obj);
VT_DECLARE_CONST_FUN_OBJ_0(vt_vfs_getcwd_obj);
VT_DECLARE_CONST_FUN_OBJ_0(vt_vfs_sync_obj);
VT_DECLARE_CONST_FUN_OBJ_2(vt_vfs_utime_obj);
VT_DECLARE_CONST_FUN_OBJ_1(vt_os_urandom_obj);

// The mount that holds path (the "/" mount for the VFS root itself), for operations
// that need a filesystem: raises ENODEV / EPERM. *rest is the path inside it.
vt_vfs_mount_t *vt_vfs_resolve(vt_obj_t path, vt_obj_t *rest);
// Remove every mount made from Python (interpreter teardown); the static drive entry stays.
void vt_vfs_umount_all_but(vt_vfs_mount_t *keep);

// The write-protection rules on a block device's flags.
inline bool vt_vfs_blockdev_writable_by_python(uint16_t flags) {
    return (flags & 0x30) != 0x30 || (flags & VT_BLOCKDEV_FLAG_IGNORE_WRITE_PROTECTION);
}
inline bool vt_vfs_blockdev_writable_by_usb(uint16_t flags) {
    return (flags & 0x30) != 0x20 || (flags & VT_BLOCKDEV_FLAG_IGNORE_WRITE_PROTECTION);
}

// Make the lexer read source files through the mount table (the run cycle calls this
// once the drive is mounted; until then the host reader is used).
void vt_vfs_reader_install();
