// The host-directory filesystem: POSIX files under one root, never outside it.
#include "extmod/vfs_hostdir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "py/runtime.h"
#include "py/stream.h"

// Serves a directory of the host as a filesystem for Python, with POSIX calls doing the work. An
// operation first turns its path into a host path: normalise works out the name inside the
// filesystem against cwd, then vt_vfs_hostdir_resolve puts the root in front and uses realpath to
// see where symbolic links lead. A path found to lead outside the root is refused. Open files are
// objects around a descriptor, driven by the generic stream methods. The root is fixed when the
// filesystem is created, while cwd changes with chdir.
extern const vt_obj_type_t vt_type_vfs_hostdir_fileio;
extern const vt_obj_type_t vt_type_vfs_hostdir_textio;

namespace {

struct hostdir_t {
    vt_obj_base_t base;
    char *root;  // absolute, without symbolic links, no trailing "/"
    size_t root_len;
    char *cwd;   // inside the filesystem, starts with "/"
};

struct hostdir_file_t {
    vt_obj_base_t base;
    int fd;  // -1 once closed
};

hostdir_t *hostdir_self(vt_obj_t fs) { return VT_OBJ_TO_PTR<hostdir_t>(fs); }

// Normalise path (relative to cwd unless absolute) into out as "/a/b": "." and empty
// components vanish, ".." removes the last component and stops at the root.
void normalise(const char *cwd, const char *path, char *out, size_t out_size) {
    size_t len = 0;
    out[0] = '\0';
    // An absolute path ignores cwd, so its first part is empty. With cwd "/a/b", the path "../c"
    // first builds "/a/b", drops "b" and ends as "/a/c".
    const char *parts[2] = {path[0] == '/' ? "" : cwd, path};
    for (const char *s : parts) {
        while (*s) {
            while (*s == '/') {
                s++;
            }
            const char *start = s;
            while (*s && *s != '/') {
                s++;
            }
            size_t n = static_cast<size_t>(s - start);
            if (n == 0 || (n == 1 && start[0] == '.')) {
                continue;
            }
            if (n == 2 && start[0] == '.' && start[1] == '.') {
                // Step back to the last slash and then drop it too: "/a/b" has len 4, goes to 3
                // and ends at 2 as "/a". At the root len is already 0, so nothing is removed.
                while (len > 0 && out[len - 1] != '/') {
                    len--;
                }
                if (len > 0) {
                    len--;
                }
                out[len] = '\0';
                continue;
            }
            if (len + 1 + n + 1 > out_size) {
                vt_raise_OSError(ENAMETOOLONG);
            }
            out[len++] = '/';
            std::memcpy(out + len, start, n);
            len += n;
            out[len] = '\0';
        }
    }
    if (len == 0) {
        out[0] = '/';
        out[1] = '\0';
    }
}

// The character after the prefix matters: with root "/srv/data", the path "/srv/data2/x" matches
// all nine characters but goes on with '2' and is rejected.
bool inside_root(const hostdir_t *self, const char *real) {
    return std::strncmp(real, self->root, self->root_len) == 0 &&
           (real[self->root_len] == '\0' || real[self->root_len] == '/');
}

}  // namespace

// out must have room for PATH_MAX bytes. It receives the host path with its links unresolved, even
// when the result is false. A name that is too long raises from normalise instead of returning.
bool vt_vfs_hostdir_resolve(vt_obj_t fs, const char *path, char *out, bool must_exist) {
    hostdir_t *self = hostdir_self(fs);
    char norm[PATH_MAX];
    // The limit leaves room for the root in front, so the two copies below fit into PATH_MAX.
    normalise(self->cwd, path, norm, sizeof(norm) - self->root_len - 1);
    std::memcpy(out, self->root, self->root_len);
    std::strcpy(out + self->root_len, norm[1] == '\0' ? "" : norm);
    // Symbolic links are followed only where they stay inside the root; for a path
    // that does not exist yet, its directory is checked.
    char real[PATH_MAX];
    if (realpath(out, real) != nullptr) {
        return inside_root(self, real);
    }
    // A link whose target does not exist could still lead outside (open would create there).
    struct stat st;
    if (lstat(out, &st) == 0 && S_ISLNK(st.st_mode)) {
        return false;
    }
    if (must_exist) {
        return true;  // the operation reports that it does not exist
    }
    // Cutting out at its last slash lets realpath see just the directory, and the slash is put
    // back because the caller goes on to use out. The early return covers a path whose last slash
    // belongs to the root itself, with no directory below the root to check.
    char *slash = std::strrchr(out, '/');
    if (slash == nullptr || slash <= out + self->root_len - 1) {
        return true;
    }
    *slash = '\0';
    bool ok = realpath(out, real) == nullptr || inside_root(self, real);
    *slash = '/';
    return ok;
}

namespace {

void resolve_or_raise(vt_obj_t fs, vt_obj_t path, char *out, bool must_exist) {
    if (!vt_vfs_hostdir_resolve(fs, vt_obj_str_get_path(path), out, must_exist)) {
        vt_raise_OSError(EACCES);
    }
}

// Takes the result of a POSIX call directly, so that errno still belongs to that call.
void check(int r) {
    if (r < 0) {
        vt_raise_OSError(errno);
    }
}

// ---- Files ----

hostdir_file_t *file_self(vt_obj_t o) { return VT_OBJ_TO_PTR<hostdir_file_t>(o); }

vt_uint_t file_read(vt_obj_t o, void *buf, vt_uint_t size, int *errcode) {
    hostdir_file_t *f = file_self(o);
    if (f->fd < 0) {
        *errcode = EBADF;
        return VT_STREAM_ERROR;
    }
    ssize_t n = ::read(f->fd, buf, size);
    if (n < 0) {
        *errcode = errno;
        return VT_STREAM_ERROR;
    }
    return static_cast<vt_uint_t>(n);
}

vt_uint_t file_write(vt_obj_t o, const void *buf, vt_uint_t size, int *errcode) {
    hostdir_file_t *f = file_self(o);
    if (f->fd < 0) {
        *errcode = EBADF;
        return VT_STREAM_ERROR;
    }
    ssize_t n = ::write(f->fd, buf, size);
    if (n < 0) {
        *errcode = errno;
        return VT_STREAM_ERROR;
    }
    return static_cast<vt_uint_t>(n);
}

vt_uint_t file_ioctl(vt_obj_t o, vt_uint_t request, uintptr_t arg, int *errcode) {
    hostdir_file_t *f = file_self(o);
    switch (request) {
        // Writes go straight to the descriptor without a buffer in this layer, so there is nothing
        // to flush.
        case VT_STREAM_FLUSH:
            return 0;
        case VT_STREAM_CLOSE:
            if (f->fd >= 0) {
                ::close(f->fd);
                // The -1 turns a second close, or the later __del__, into a no-op. By then the
                // system may have given the same number to another file.
                f->fd = -1;
            }
            return 0;
        case VT_STREAM_SEEK: {
            if (f->fd < 0) {
                *errcode = EBADF;
                return VT_STREAM_ERROR;
            }
            auto *s = reinterpret_cast<vt_stream_seek_t *>(arg);
            off_t r = ::lseek(f->fd, s->offset, s->whence);
            if (r < 0) {
                *errcode = errno;
                return VT_STREAM_ERROR;
            }
            s->offset = static_cast<int32_t>(r);
            return 0;
        }
        default:
            *errcode = EINVAL;
            return VT_STREAM_ERROR;
    }
}

void file_print(const vt_print_t *print, vt_obj_t self_in, vt_print_kind_t kind) {
    vt_printf(print, "<io.%q %d>", static_cast<qstr>(vt_obj_get_type(self_in)->name), file_self(self_in)->fd);
}

const vt_rom_map_elem_t file_locals_table[] = {
    {VT_ROM_QSTR(VT_QSTR_read), VT_ROM_PTR(&vt_stream_read_obj)},
    {VT_ROM_QSTR(VT_QSTR_readinto), VT_ROM_PTR(&vt_stream_readinto_obj)},
    {VT_ROM_QSTR(VT_QSTR_readline), VT_ROM_PTR(&vt_stream_unbuffered_readline_obj)},
    {VT_ROM_QSTR(VT_QSTR_readlines), VT_ROM_PTR(&vt_stream_unbuffered_readlines_obj)},
    {VT_ROM_QSTR(VT_QSTR_write), VT_ROM_PTR(&vt_stream_write_obj)},
    {VT_ROM_QSTR(VT_QSTR_seek), VT_ROM_PTR(&vt_stream_seek_obj)},
    {VT_ROM_QSTR(VT_QSTR_tell), VT_ROM_PTR(&vt_stream_tell_obj)},
    {VT_ROM_QSTR(VT_QSTR_flush), VT_ROM_PTR(&vt_stream_flush_obj)},
    {VT_ROM_QSTR(VT_QSTR_close), VT_ROM_PTR(&vt_stream_close_obj)},
    {VT_ROM_QSTR(VT_QSTR___enter__), VT_ROM_PTR(&vt_identity_obj)},
    {VT_ROM_QSTR(VT_QSTR___exit__), VT_ROM_PTR(&vt_stream___exit___obj)},
    {VT_ROM_QSTR(VT_QSTR___del__), VT_ROM_PTR(&vt_stream_close_obj)},
};
VT_DEFINE_CONST_DICT(file_locals, file_locals_table);

const vt_stream_p_t fileio_stream = {VT_QSTR_protocol_stream, file_read, file_write, file_ioctl, false};
const vt_stream_p_t textio_stream = {VT_QSTR_protocol_stream, file_read, file_write, file_ioctl, true};

}  // namespace

VT_DEFINE_CONST_OBJ_TYPE(vt_type_vfs_hostdir_fileio, VT_QSTR_FileIO, VT_TYPE_FLAG_ITER_STREAM,
    print, file_print,
    iter, vt_stream_unbuffered_iter,
    protocol, &fileio_stream,
    locals_dict, VT_DICT_PTR(&file_locals));

VT_DEFINE_CONST_OBJ_TYPE(vt_type_vfs_hostdir_textio, VT_QSTR_TextIOWrapper, VT_TYPE_FLAG_ITER_STREAM,
    print, file_print,
    iter, vt_stream_unbuffered_iter,
    protocol, &textio_stream,
    locals_dict, VT_DICT_PTR(&file_locals));

namespace {

vt_obj_t open_host_file(const char *host_path, const char *mode) {
    int flags = 0;
    bool binary = false;
    int kinds = 0;
    bool plus = false;
    for (const char *m = mode; *m; m++) {
        switch (*m) {
            case 'r': flags = O_RDONLY; kinds++; break;
            case 'w': flags = O_WRONLY | O_CREAT | O_TRUNC; kinds++; break;
            case 'a': flags = O_WRONLY | O_CREAT | O_APPEND; kinds++; break;
            case 'x': flags = O_WRONLY | O_CREAT | O_EXCL; kinds++; break;
            case '+': plus = true; break;
            case 'b': binary = true; break;
            case 't': break;
            default: vt_raise_ValueError(VT_ERROR_TEXT("invalid mode"));
        }
    }
    if (kinds != 1) {
        vt_raise_ValueError(VT_ERROR_TEXT("invalid mode"));
    }
    // The access mode is a value and not a set of independent bits, so the old one is removed
    // before O_RDWR goes in. "w+" keeps O_CREAT and O_TRUNC, while "r+" neither creates nor
    // truncates.
    if (plus) {
        flags = (flags & ~(O_RDONLY | O_WRONLY)) | O_RDWR;
    }
    // Allocated before the open, so running out of memory here cannot leak a descriptor. The -1
    // keeps the finaliser from closing anything if the open fails.
    hostdir_file_t *f = vt_obj_malloc_with_finaliser(hostdir_file_t, binary ? &vt_type_vfs_hostdir_fileio : &vt_type_vfs_hostdir_textio);
    f->fd = -1;
    int fd = ::open(host_path, flags | O_CLOEXEC, 0644);
    if (fd < 0) {
        vt_raise_OSError(errno);
    }
    struct stat st;
    // A directory can be opened read-only without an error, so it has to be caught here. f->fd is
    // still -1, so the finaliser would not close this descriptor and it is closed by hand.
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        vt_raise_OSError(EISDIR);
    }
    f->fd = fd;
    return VT_OBJ_FROM_PTR(f);
}

// ---- Filesystem operations ----

vt_import_stat_t hostdir_import_stat(vt_obj_t fs, const char *path) {
    char host[PATH_MAX];
    nlr_buf_t nlr;
    // Resolving can raise, for example on a name that is too long, and here that counts as not
    // existing. ok is volatile because it is changed between nlr_push and a possible jump back.
    volatile bool ok = false;
    if (nlr_push(&nlr) == 0) {
        ok = vt_vfs_hostdir_resolve(fs, path, host, true);
        nlr_pop();
    }
    struct stat st;
    if (!ok || ::stat(host, &st) != 0) {
        return VT_IMPORT_STAT_NO_EXIST;
    }
    return S_ISDIR(st.st_mode) ? VT_IMPORT_STAT_DIR : VT_IMPORT_STAT_FILE;
}

vt_obj_t hostdir_open(vt_obj_t fs, vt_obj_t path, vt_obj_t mode) {
    char host[PATH_MAX];
    const char *m = vt_obj_str_get_str(mode);
    // Plain reading needs the file to be there. Other modes may create it, so for a missing file
    // its directory is checked as well; "r+" takes that path too, although it creates nothing.
    resolve_or_raise(fs, path, host, std::strchr(m, 'r') != nullptr && std::strchr(m, '+') == nullptr);
    return open_host_file(host, m);
}

vt_obj_t hostdir_ilistdir(vt_obj_t fs, vt_obj_t path) {
    char host[PATH_MAX];
    resolve_or_raise(fs, path, host, true);
    DIR *d = opendir(host);
    if (d == nullptr) {
        vt_raise_OSError(errno);
    }
    // The names come back in the type of the path: str for a str path, otherwise bytes.
    bool is_bytes = !vt_obj_is_str(path);
    vt_obj_t list = VT_OBJ_NULL;
    nlr_buf_t nlr;
    // Building the objects can raise, and the jump would skip closedir. The handler closes the
    // directory and then passes the same exception on.
    if (nlr_push(&nlr) == 0) {
        list = vt_obj_new_list(0, nullptr);
        while (dirent *e = readdir(d)) {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) {
                continue;
            }
            size_t n = std::strlen(e->d_name);
            vt_obj_t t[3] = {
                is_bytes ? vt_obj_new_bytes(reinterpret_cast<const byte *>(e->d_name), n) : vt_obj_new_str(e->d_name, n),
                VT_OBJ_NEW_SMALL_INT(e->d_type == DT_DIR ? 0x4000 : 0x8000), VT_OBJ_NEW_SMALL_INT(0)};
            vt_obj_list_append(list, vt_obj_new_tuple(3, t));
        }
        nlr_pop();
    } else {
        closedir(d);
        nlr_jump(nlr.ret_val);
    }
    closedir(d);
    // The directory has been read in full by now, so its handle is not held open while Python
    // iterates.
    return vt_getiter(list, nullptr);
}

void hostdir_mkdir(vt_obj_t fs, vt_obj_t path) {
    char host[PATH_MAX];
    resolve_or_raise(fs, path, host, false);
    check(::mkdir(host, 0755));
}

void hostdir_rmdir(vt_obj_t fs, vt_obj_t path) {
    char host[PATH_MAX];
    resolve_or_raise(fs, path, host, true);
    check(::rmdir(host));
}

void hostdir_remove(vt_obj_t fs, vt_obj_t path) {
    char host[PATH_MAX];
    resolve_or_raise(fs, path, host, true);
    check(::unlink(host));
}

void hostdir_rename(vt_obj_t fs, vt_obj_t old_path, vt_obj_t new_path) {
    char from[PATH_MAX];
    char to[PATH_MAX];
    resolve_or_raise(fs, old_path, from, true);
    // The target may not exist yet, so it is resolved with must_exist false, which brings in the
    // check of its directory.
    resolve_or_raise(fs, new_path, to, false);
    check(std::rename(from, to));
}

void hostdir_chdir(vt_obj_t fs, vt_obj_t path) {
    hostdir_t *self = hostdir_self(fs);
    char host[PATH_MAX];
    resolve_or_raise(fs, path, host, true);
    struct stat st;
    check(::stat(host, &st));
    if (!S_ISDIR(st.st_mode)) {
        vt_raise_OSError(ENOTDIR);
    }
    // cwd keeps the path inside the filesystem, not the host path. The pointer changes only after
    // the checks and the allocation have succeeded, so a failing chdir leaves the old directory in
    // place.
    char norm[PATH_MAX];
    normalise(self->cwd, vt_obj_str_get_path(path), norm, sizeof(norm));
    size_t n = std::strlen(norm);
    char *cwd = m_new(char, n + 1);
    std::memcpy(cwd, norm, n + 1);
    self->cwd = cwd;
}

vt_obj_t hostdir_getcwd(vt_obj_t fs) { return vt_obj_new_str_from_cstr(hostdir_self(fs)->cwd); }

vt_obj_t hostdir_stat(vt_obj_t fs, vt_obj_t path) {
    char host[PATH_MAX];
    resolve_or_raise(fs, path, host, true);
    struct stat st;
    check(::stat(host, &st));
    // Ten fields in the order of os.stat: mode, five zeros, size, then access, modification and
    // change time. The mode just tells a directory from a file and carries no permission bits.
    vt_obj_t t[10] = {
        VT_OBJ_NEW_SMALL_INT(S_ISDIR(st.st_mode) ? 0x4000 : 0x8000), VT_OBJ_NEW_SMALL_INT(0),
        VT_OBJ_NEW_SMALL_INT(0), VT_OBJ_NEW_SMALL_INT(0), VT_OBJ_NEW_SMALL_INT(0), VT_OBJ_NEW_SMALL_INT(0),
        vt_obj_new_int_from_ll(st.st_size), vt_obj_new_int_from_ll(st.st_atime), vt_obj_new_int_from_ll(st.st_mtime),
        vt_obj_new_int_from_ll(st.st_ctime)};
    return vt_obj_new_tuple(10, t);
}

vt_obj_t hostdir_statvfs(vt_obj_t fs, vt_obj_t path) { vt_raise_OSError(EOPNOTSUPP); }

void hostdir_utime(vt_obj_t fs, vt_obj_t path, vt_obj_t times) { vt_raise_OSError(EOPNOTSUPP); }

void hostdir_mount(vt_obj_t fs, bool readonly, bool mkfs) {}

void hostdir_umount(vt_obj_t fs) {}

const vt_vfs_proto_t hostdir_proto = {
    hostdir_import_stat, hostdir_open,   hostdir_ilistdir, hostdir_mkdir,   hostdir_rmdir,
    hostdir_remove,      hostdir_rename, hostdir_chdir,    hostdir_getcwd,  hostdir_stat,
    hostdir_statvfs,     hostdir_utime,  hostdir_mount,    hostdir_umount,  nullptr,
};

void hostdir_print(const vt_print_t *print, vt_obj_t self_in, vt_print_kind_t kind) {
    vt_printf(print, "<VfsHostDir '%s'>", hostdir_self(self_in)->root);
}

}  // namespace

VT_DEFINE_CONST_OBJ_TYPE(vt_type_vfs_hostdir, VT_QSTR_VfsHostDir, VT_TYPE_FLAG_NONE,
    print, hostdir_print,
    protocol, &hostdir_proto);

vt_obj_t vt_vfs_hostdir_new(const char *root) {
    char real[PATH_MAX];
    if (realpath(root, real) == nullptr) {
        vt_raise_OSError(errno);
    }
    size_t n = std::strlen(real);
    while (n > 1 && real[n - 1] == '/') {
        n--;
    }
    // With root_len 0 the prefix test in inside_root matches any absolute path, and joined host
    // paths start with one slash instead of two.
    if (n == 1) {
        n = 0;  // the host's own root: paths are "/..."
    }
    hostdir_t *self = vt_obj_malloc(hostdir_t, &vt_type_vfs_hostdir);
    // Null until the strings exist, so the allocations below do not run with stray pointers in the
    // object.
    self->root = nullptr;
    self->cwd = nullptr;
    char *r = m_new(char, n + 1);
    std::memcpy(r, real, n);
    r[n] = '\0';
    self->root = r;
    self->root_len = n;
    char *cwd = m_new(char, 2);
    cwd[0] = '/';
    cwd[1] = '\0';
    self->cwd = cwd;
    return VT_OBJ_FROM_PTR(self);
}

// Replaces the whole mount table with this one entry and makes it the current filesystem. Earlier
// mounts drop out of the table, so others have to be added after this call.
void vt_vfs_hostdir_mount_root(vt_obj_t fs) {
    vt_vfs_mount_t *m = m_new(vt_vfs_mount_t, 1);
    m->str = "/";
    m->len = 1;
    m->obj = fs;
    m->next = nullptr;
    VT_STATE_VM(vfs_mount_table) = m;
    VT_STATE_VM(vfs_cur) = m;
}
