// The USB host's view of the drive on a FUSE mount (see usb_mount.h).
#define FUSE_USE_VERSION 35
#include "ports/zephyr-fw/host/usb_mount/usb_mount.h"

#include <fuse3/fuse.h>

#include <zephyr/kernel.h>
#include <zephyr/storage/disk_access.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "extmod/vfs_fat.h"
#include "lib/fatfs/ff.h"

namespace {

constexpr const char *DISK_NAME = "FERROWICK";

// ---- The host's FAT driver over the mass-storage disk calls ----

fs_user_mount_t host_vfs;      // the host's own mount record; only the USB thread uses it
const disk_info *initialised;  // the disk instance the host has initialised (a reset registers anew)

struct host_file_t {
    FIL fp;
    bool written;  // changed since the last synchronise
    host_file_t *next;
};

host_file_t *open_files;  // closed at unmount if the kernel has not released them

vt_uint_t host_read_blocks(vt_obj_t self, uint8_t *buf, uint32_t block, uint32_t count) {
    return disk_access_read(DISK_NAME, buf, block, count) == 0 ? 0 : 1;
}

vt_uint_t host_write_blocks(vt_obj_t self, const uint8_t *buf, uint32_t block, uint32_t count) {
    return disk_access_write(DISK_NAME, buf, block, count) == 0 ? 0 : 1;
}

bool host_ioctl(vt_obj_t self, uint32_t op, uint32_t arg, vt_int_t *out) {
    uint32_t value = 0;
    switch (op) {
        case VT_BLOCKDEV_IOCTL_INIT: {
            const disk_info *disk = host_disk_access_find(DISK_NAME);
            if (disk != nullptr && disk != initialised) {
                initialised = disk_access_init(DISK_NAME) == 0 ? disk : nullptr;
            }
            *out = disk != nullptr && disk == initialised ? 0 : 1;  // >0: not ready
            return true;
        }
        case VT_BLOCKDEV_IOCTL_DEINIT:
            *out = 0;
            return true;
        case VT_BLOCKDEV_IOCTL_SYNC:  // SYNCHRONIZE CACHE: the disk resumes and triggers auto-reload
            *out = disk_access_ioctl(DISK_NAME, DISK_IOCTL_CTRL_SYNC, nullptr);
            return true;
        case VT_BLOCKDEV_IOCTL_BLOCK_COUNT:
            if (disk_access_ioctl(DISK_NAME, DISK_IOCTL_GET_SECTOR_COUNT, &value) != 0) {
                return false;
            }
            *out = static_cast<vt_int_t>(value);
            return true;
        case VT_BLOCKDEV_IOCTL_BLOCK_SIZE:
            if (disk_access_ioctl(DISK_NAME, DISK_IOCTL_GET_SECTOR_SIZE, &value) != 0) {
                return false;
            }
            *out = static_cast<vt_int_t>(value);
            return true;
        default:
            return false;
    }
}

FATFS *host_fs() { return &host_vfs.fatfs; }

// The medium as the host last asked: the record's protection bits read as "not
// writable by this record's owner" (0x30), which the FAT layer reports as write protection.
void set_host_write_protected(bool protect) {
    uint16_t bits = VT_BLOCKDEV_FLAG_USB_WRITABLE | VT_BLOCKDEV_FLAG_CONCURRENT_WRITE_PROTECTED;
    host_vfs.blockdev.flags = protect ? (host_vfs.blockdev.flags | bits) : (host_vfs.blockdev.flags & ~bits);
}

// Before each request: without open files the host reads the volume afresh, so what
// the firmware changed (Python's writes, a new format after a reset) is seen.
int volume_ready() {
    if (host_disk_access_find(DISK_NAME) == nullptr) {
        host_fs()->fs_type = 0;
        initialised = nullptr;
        return -ENOMEDIUM;
    }
    if (open_files == nullptr || host_fs()->fs_type == 0) {
        FRESULT res = f_mount(host_fs());
        if (res != FR_OK) {
            return -fresult_to_errno(res);
        }
    }
    return 0;
}

// Before a change: the disk's status answer decides (and takes the drive's lock the
// first time, as the mass-storage class's status query does).
int volume_writable() {
    int err = volume_ready();
    if (err != 0) {
        return err == -ENOMEDIUM ? -EROFS : err;
    }
    int status = disk_access_status(DISK_NAME);
    set_host_write_protected(status != DISK_STATUS_OK);
    return status == DISK_STATUS_OK ? 0 : -EROFS;
}

int errno_of(FRESULT res) { return -fresult_to_errno(res); }

// ---- Requests ----

host_file_t *file_of(fuse_file_info *fi) { return reinterpret_cast<host_file_t *>(static_cast<uintptr_t>(fi->fh)); }

bool is_root(const char *path) { return path[0] == '/' && path[1] == '\0'; }

void fill_stat(struct stat *st, const FILINFO &fno) {
    std::memset(st, 0, sizeof(*st));
    bool dir = (fno.fattrib & AM_DIR) != 0;
    st->st_mode = dir ? (S_IFDIR | 0755) : (S_IFREG | ((fno.fattrib & AM_RDO) ? 0444 : 0644));
    st->st_nlink = dir ? 2 : 1;
    st->st_size = fno.fsize;
    st->st_blocks = (static_cast<off_t>(fno.fsize) + 511) / 512;
    st->st_uid = getuid();
    st->st_gid = getgid();
    time_t t = static_cast<time_t>(vfs_fat_time_to_seconds(fno.fdate, fno.ftime));
    st->st_mtime = st->st_ctime = st->st_atime = t;
}

void fill_root(struct stat *st) {
    std::memset(st, 0, sizeof(*st));
    st->st_mode = S_IFDIR | 0755;
    st->st_nlink = 2;
    st->st_uid = getuid();
    st->st_gid = getgid();
}

void *op_init(fuse_conn_info *conn, fuse_config *cfg) {
    // No kernel caching: the firmware changes the volume behind the host's back.
    cfg->attr_timeout = 0;
    cfg->entry_timeout = 0;
    cfg->negative_timeout = 0;
    cfg->kernel_cache = 0;
    return nullptr;
}

int op_getattr(const char *path, struct stat *st, fuse_file_info *fi) {
    int err = volume_ready();
    if (is_root(path)) {
        fill_root(st);
        return 0;
    }
    if (err != 0) {
        return err == -ENOMEDIUM ? -ENOENT : err;
    }
    FILINFO fno;
    FRESULT res = f_stat(host_fs(), path, &fno);
    if (res != FR_OK) {
        return errno_of(res);
    }
    fill_stat(st, fno);
    return 0;
}

int op_readdir(const char *path, void *buf, fuse_fill_dir_t filler, off_t offset, fuse_file_info *fi,
               fuse_readdir_flags flags) {
    int err = volume_ready();
    filler(buf, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    filler(buf, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    if (err != 0) {
        return is_root(path) && err == -ENOMEDIUM ? 0 : err;
    }
    DIR dir;
    FRESULT res = f_opendir(host_fs(), &dir, path);
    if (res != FR_OK) {
        return errno_of(res);
    }
    FILINFO fno;
    while ((res = f_readdir(&dir, &fno)) == FR_OK && fno.fname[0] != '\0') {
        struct stat st;
        fill_stat(&st, fno);
        filler(buf, fno.fname, &st, 0, static_cast<fuse_fill_dir_flags>(0));
    }
    f_closedir(&dir);
    return res == FR_OK ? 0 : errno_of(res);
}

int open_file(const char *path, BYTE mode, bool writes, fuse_file_info *fi) {
    auto *f = static_cast<host_file_t *>(std::calloc(1, sizeof(host_file_t)));
    if (f == nullptr) {
        return -ENOMEM;
    }
    FRESULT res = f_open(host_fs(), &f->fp, path, mode);
    if (res != FR_OK) {
        std::free(f);
        return errno_of(res);
    }
    f->written = (mode & (FA_CREATE_ALWAYS | FA_CREATE_NEW)) != 0;
    fi->fh = reinterpret_cast<uintptr_t>(f);
    f->next = open_files;
    open_files = f;
    return 0;
}

int op_open(const char *path, fuse_file_info *fi) {
    int access = fi->flags & O_ACCMODE;
    bool writes = access != O_RDONLY || (fi->flags & O_TRUNC);
    int err = writes ? volume_writable() : volume_ready();
    if (err != 0) {
        return err == -ENOMEDIUM ? -ENOENT : err;
    }
    BYTE mode = FA_READ | (writes ? FA_WRITE : 0);
    err = open_file(path, mode, writes, fi);
    if (err == 0 && (fi->flags & O_TRUNC)) {
        host_file_t *f = file_of(fi);
        FRESULT res = f_truncate(&f->fp);
        f->written = true;
        if (res != FR_OK) {
            return errno_of(res);
        }
    }
    return err;
}

int op_create(const char *path, mode_t mode, fuse_file_info *fi) {
    int err = volume_writable();
    if (err != 0) {
        return err;
    }
    BYTE fmode = FA_READ | FA_WRITE | ((fi->flags & O_EXCL) ? FA_CREATE_NEW : FA_CREATE_ALWAYS);
    return open_file(path, fmode, true, fi);
}

int op_read(const char *path, char *buf, size_t size, off_t offset, fuse_file_info *fi) {
    host_file_t *f = file_of(fi);
    if (offset >= static_cast<off_t>(f_size(&f->fp))) {
        return 0;
    }
    FRESULT res = f_lseek(&f->fp, static_cast<FSIZE_t>(offset));
    UINT got = 0;
    if (res == FR_OK) {
        res = f_read(&f->fp, buf, static_cast<UINT>(size), &got);
    }
    return res == FR_OK ? static_cast<int>(got) : errno_of(res);
}

int op_write(const char *path, const char *buf, size_t size, off_t offset, fuse_file_info *fi) {
    int err = volume_writable();
    if (err != 0) {
        return err;
    }
    if (offset < 0 || offset > static_cast<off_t>(0xFFFFFFFFu) - static_cast<off_t>(size)) {
        return -EFBIG;
    }
    host_file_t *f = file_of(fi);
    f->written = true;
    FRESULT res = f_lseek(&f->fp, static_cast<FSIZE_t>(offset));  // past the end: the file grows
    UINT put = 0;
    if (res == FR_OK) {
        res = f_write(&f->fp, buf, static_cast<UINT>(size), &put);
    }
    if (res != FR_OK) {
        return errno_of(res);
    }
    return put < size && put == 0 ? -ENOSPC : static_cast<int>(put);
}

// The host's synchronise for one file: its entry, then the disk's cache (the FAT layer's
// sync issues the synchronise control call).
int sync_file(host_file_t *f) {
    if (!f->written) {
        return 0;
    }
    f->written = false;
    FRESULT res = f_sync(&f->fp);
    return res == FR_OK ? 0 : errno_of(res);
}

int op_flush(const char *path, fuse_file_info *fi) { return sync_file(file_of(fi)); }

int op_fsync(const char *path, int datasync, fuse_file_info *fi) { return sync_file(file_of(fi)); }

void close_file(host_file_t *f) {
    for (host_file_t **link = &open_files; *link != nullptr; link = &(*link)->next) {
        if (*link == f) {
            *link = f->next;
            break;
        }
    }
    sync_file(f);
    f_close(&f->fp);
    std::free(f);
}

int op_release(const char *path, fuse_file_info *fi) {
    close_file(file_of(fi));
    return 0;
}

int truncate_open(FIL *fp, off_t size) {
    if (size < 0 || size > static_cast<off_t>(0xFFFFFFFFu)) {
        return -EFBIG;
    }
    FSIZE_t target = static_cast<FSIZE_t>(size);
    FRESULT res = f_lseek(fp, target);  // grows a shorter file
    if (res == FR_OK && f_size(fp) > target) {
        res = f_truncate(fp);
    }
    return res == FR_OK ? 0 : errno_of(res);
}

int op_truncate(const char *path, off_t size, fuse_file_info *fi) {
    int err = volume_writable();
    if (err != 0) {
        return err;
    }
    if (fi != nullptr) {
        host_file_t *f = file_of(fi);
        f->written = true;
        return truncate_open(&f->fp, size);
    }
    FIL fp;
    FRESULT res = f_open(host_fs(), &fp, path, FA_READ | FA_WRITE);
    if (res != FR_OK) {
        return errno_of(res);
    }
    err = truncate_open(&fp, size);
    res = f_close(&fp);
    return err != 0 ? err : (res == FR_OK ? 0 : errno_of(res));
}

// Directory changes end with the FAT layer's sync, so each is a synchronise of its own.
int op_mkdir(const char *path, mode_t mode) {
    int err = volume_writable();
    return err != 0 ? err : errno_of(f_mkdir(host_fs(), path));
}

int remove_entry(const char *path, bool dir_wanted) {
    int err = volume_writable();
    if (err != 0) {
        return err;
    }
    FILINFO fno;
    FRESULT res = f_stat(host_fs(), path, &fno);
    if (res != FR_OK) {
        return errno_of(res);
    }
    bool is_dir = (fno.fattrib & AM_DIR) != 0;
    if (is_dir != dir_wanted) {
        return is_dir ? -EISDIR : -ENOTDIR;
    }
    res = f_unlink(host_fs(), path);
    if (res == FR_DENIED && is_dir) {
        return -ENOTEMPTY;
    }
    return errno_of(res);
}

int op_unlink(const char *path) { return remove_entry(path, false); }
int op_rmdir(const char *path) { return remove_entry(path, true); }

int op_rename(const char *from, const char *to, unsigned int flags) {
    if (flags & ~RENAME_NOREPLACE) {
        return -EINVAL;  // no exchange on FAT
    }
    int err = volume_writable();
    if (err != 0) {
        return err;
    }
    FRESULT res = f_rename(host_fs(), from, to);
    if (res == FR_EXIST && !(flags & RENAME_NOREPLACE)) {
        // Replace the target, as a rename does on the host.
        FILINFO src, dst;
        if (f_stat(host_fs(), from, &src) != FR_OK || f_stat(host_fs(), to, &dst) != FR_OK) {
            return -EIO;
        }
        if ((src.fattrib & AM_DIR) != (dst.fattrib & AM_DIR)) {
            return (dst.fattrib & AM_DIR) ? -EISDIR : -ENOTDIR;
        }
        res = f_unlink(host_fs(), to);
        if (res == FR_DENIED) {
            return -ENOTEMPTY;
        }
        if (res == FR_OK) {
            res = f_rename(host_fs(), from, to);
        }
    }
    return errno_of(res);
}

int op_utimens(const char *path, const struct timespec tv[2], fuse_file_info *fi) {
    int err = volume_writable();
    if (err != 0) {
        return err;
    }
    if (tv[1].tv_nsec == UTIME_OMIT) {
        return 0;
    }
    time_t t = tv[1].tv_nsec == UTIME_NOW ? time(nullptr) : tv[1].tv_sec;
    FILINFO fno = {};
    vfs_fat_seconds_to_time(t < 0 ? 0 : static_cast<uint64_t>(t), &fno.fdate, &fno.ftime);
    return errno_of(f_utime(host_fs(), path, &fno));
}

// FAT has no owners or permission bits: accepted and ignored, as a desktop's FAT driver does.
int op_chmod(const char *path, mode_t mode, fuse_file_info *fi) { return 0; }
int op_chown(const char *path, uid_t uid, gid_t gid, fuse_file_info *fi) { return 0; }

int op_statfs(const char *path, struct statvfs *st) {
    std::memset(st, 0, sizeof(*st));
    st->f_namemax = 255;
    int err = volume_ready();
    if (err != 0) {
        return err == -ENOMEDIUM ? 0 : err;
    }
    DWORD free_clusters = 0;
    FRESULT res = f_getfree(host_fs(), &free_clusters);
    if (res != FR_OK) {
        return errno_of(res);
    }
    st->f_bsize = st->f_frsize = host_fs()->csize * 512u;
    st->f_blocks = host_fs()->n_fatent - 2;
    st->f_bfree = st->f_bavail = free_clusters;
    return 0;
}

fuse_operations make_operations() {
    fuse_operations ops = {};
    ops.init = op_init;
    ops.getattr = op_getattr;
    ops.readdir = op_readdir;
    ops.open = op_open;
    ops.create = op_create;
    ops.read = op_read;
    ops.write = op_write;
    ops.flush = op_flush;
    ops.fsync = op_fsync;
    ops.release = op_release;
    ops.truncate = op_truncate;
    ops.mkdir = op_mkdir;
    ops.unlink = op_unlink;
    ops.rmdir = op_rmdir;
    ops.rename = op_rename;
    ops.utimens = op_utimens;
    ops.chmod = op_chmod;
    ops.chown = op_chown;
    ops.statfs = op_statfs;
    return ops;
}

const fuse_operations operations = make_operations();

// ---- The mount, its thread and its watchdog ----

struct mount_state_t {
    fuse *session;
    k_thread thread;
    char dir[4096];
    pid_t watchdog;
    int watchdog_pipe;  // write end; 'q' then close: unmounted cleanly
};

mount_state_t mount_state = {nullptr, {}, "", -1, -1};

// Interrupts the USB thread's wait for the next request when the mount stops.
constexpr int USB_THREAD_WAKE_SIGNAL = SIGUSR2;

void usb_thread(void *p1, void *p2, void *p3) {
    sigset_t wake;
    sigemptyset(&wake);
    sigaddset(&wake, USB_THREAD_WAKE_SIGNAL);
    pthread_sigmask(SIG_UNBLOCK, &wake, nullptr);  // whatever the starting thread blocks
    fuse_loop(mount_state.session);
    // Unmounting: files still open are closed, and a last synchronise of the volume
    // puts everything the host wrote on the drive.
    while (open_files != nullptr) {
        close_file(open_files);
    }
    if (host_fs()->fs_type != 0) {
        f_umount(host_fs());
    }
}

// A child that waits for this process to end; unless told the mount is gone, it
// removes it (root: a lazy unmount; otherwise through fusermount3).
pid_t start_watchdog(const char *dir, int *write_end) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return -1;
    }
    pid_t pid = fork();
    if (pid != 0) {
        close(fds[0]);
        if (pid < 0) {
            close(fds[1]);
            return -1;
        }
        *write_end = fds[1];
        return pid;
    }
    // The child holds nothing of the parent's but the pipe: a held FUSE descriptor
    // would keep the dead mount's connection alive.
    signal(SIGINT, SIG_IGN);
    signal(SIGTERM, SIG_IGN);
    signal(SIGHUP, SIG_IGN);
    signal(SIGQUIT, SIG_IGN);
    int in = fds[0];
    for (int fd = 0; fd < 1024; fd++) {
        if (fd != in && fd != 2) {
            close(fd);
        }
    }
    char c = 0;
    ssize_t n;
    while ((n = read(in, &c, 1)) < 0 && errno == EINTR) {
    }
    if (n == 1 && c == 'q') {
        _exit(0);
    }
    if (umount2(dir, MNT_DETACH) == 0) {
        _exit(0);
    }
    int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd >= 0) {
        dup2(null_fd, 2);
    }
    execlp("fusermount3", "fusermount3", "-u", "-q", "-z", "--", dir, static_cast<char *>(nullptr));
    _exit(1);
}

void stop_watchdog() {
    if (mount_state.watchdog > 0) {
        ssize_t put = write(mount_state.watchdog_pipe, "q", 1);
        (void)put;
        close(mount_state.watchdog_pipe);
        while (waitpid(mount_state.watchdog, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    mount_state.watchdog = -1;
    mount_state.watchdog_pipe = -1;
}

void fail(char *error, size_t error_len, const char *dir, const char *why) {
    std::snprintf(error, error_len, "%s: %s", dir, why);
}

}  // namespace

bool usb_mount_start(const char *dir, char *error, size_t error_len) {
    if (mount_state.session != nullptr) {
        fail(error, error_len, dir, "the USB drive is already mounted");
        return false;
    }
    struct stat st;
    if (stat(dir, &st) != 0) {
        fail(error, error_len, dir, std::strerror(errno));
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        fail(error, error_len, dir, std::strerror(ENOTDIR));
        return false;
    }
    if (realpath(dir, mount_state.dir) == nullptr) {
        fail(error, error_len, dir, std::strerror(errno));
        return false;
    }
    if (access("/dev/fuse", R_OK | W_OK) != 0) {
        fail(error, error_len, dir, "can't mount the USB drive: /dev/fuse is not usable");
        return false;
    }
    std::memset(&host_vfs, 0, sizeof(host_vfs));
    vfs_fat_init_native(&host_vfs, VT_OBJ_NULL, host_read_blocks, host_write_blocks, host_ioctl, 0);
    initialised = nullptr;
    open_files = nullptr;

    const char *argv[] = {"ferrowick", "-o", "fsname=FERROWICK,subtype=ferrowick"};
    fuse_args args = FUSE_ARGS_INIT(3, const_cast<char **>(argv));
    fuse *session = fuse_new(&args, &operations, sizeof(operations), nullptr);
    fuse_opt_free_args(&args);
    if (session == nullptr) {
        fail(error, error_len, dir, "can't start the USB drive's file system");
        return false;
    }
    if (fuse_mount(session, mount_state.dir) != 0) {
        fuse_destroy(session);
        fail(error, error_len, dir, "can't mount the USB drive there");
        return false;
    }
    mount_state.session = session;
    mount_state.watchdog = start_watchdog(mount_state.dir, &mount_state.watchdog_pipe);
    k_thread_create(&mount_state.thread, nullptr, 0, usb_thread, nullptr, nullptr, nullptr, 0, 0, K_NO_WAIT);
    k_thread_name_set(&mount_state.thread, "usb_mount");
    return true;
}

void usb_mount_stop() {
    if (mount_state.session == nullptr) {
        return;
    }
    // The loop ends at its next request or interrupted read; a signal that lands just
    // before the read is repeated. Only then is the mount removed: closing the FUSE
    // descriptor fails whatever other processes still ask of the lazily unmounted DIR.
    fuse_exit(mount_state.session);
    struct sigaction wake = {};
    wake.sa_handler = [](int) {};
    sigaction(USB_THREAD_WAKE_SIGNAL, &wake, nullptr);  // no SA_RESTART: the read returns EINTR
    while (k_thread_join(&mount_state.thread, K_MSEC(20)) != 0) {
        pthread_kill(mount_state.thread.handle, USB_THREAD_WAKE_SIGNAL);
    }
    fuse_unmount(mount_state.session);
    fuse_destroy(mount_state.session);
    mount_state.session = nullptr;
    stop_watchdog();
}

bool usb_mount_active() { return mount_state.session != nullptr; }
