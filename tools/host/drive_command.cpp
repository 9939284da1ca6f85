// `ferrowick drive IMAGE COMMAND ...`: work on a drive image through the firmware's
// own flash store and FAT layer, without the interpreter.
#include <zephyr/storage/flash_map.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "extmod/vfs_fat.h"
#include "py/gc.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/flash.h"
#include "tools/host/host_commands.h"

namespace {

struct errno_name_t {
    int err;
    const char *name;
};

constexpr errno_name_t errno_names[] = {
    {EPERM, "EPERM"},   {ENOENT, "ENOENT"}, {EIO, "EIO"},       {EBUSY, "EBUSY"},   {EACCES, "EACCES"},
    {EEXIST, "EEXIST"}, {ENODEV, "ENODEV"}, {ENOTDIR, "ENOTDIR"}, {EISDIR, "EISDIR"}, {EINVAL, "EINVAL"},
    {ENOSPC, "ENOSPC"}, {EROFS, "EROFS"},   {ENOMEM, "ENOMEM"}, {EMFILE, "EMFILE"}, {ENOTEMPTY, "ENOTEMPTY"},
};

int report_errno(const char *what, int err) {
    const char *name = "E?";
    for (const errno_name_t &e : errno_names) {
        if (e.err == err) {
            name = e.name;
        }
    }
    std::fprintf(stderr, "ferrowick drive: %s: [Errno %d] %s: %s\n", what, err, name, std::strerror(err));
    return 1;
}

int report(const char *what, FRESULT res) { return report_errno(what, fresult_to_errno(res)); }

int usage() {
    std::fprintf(stderr,
                 "usage: ferrowick drive IMAGE [--size BYTES] COMMAND [ARGS]\n"
                 "  format              make a fresh drive (as a blank partition gets at first start)\n"
                 "  ls [PATH]           list a directory\n"
                 "  cat PATH            write a file to standard output\n"
                 "  put HOSTFILE PATH   copy a host file onto the drive\n"
                 "  get PATH HOSTFILE   copy a file from the drive\n"
                 "  rm PATH             remove a file or an empty directory\n"
                 "  mkdir PATH          make a directory\n"
                 "  label [TEXT]        show or set the volume label\n");
    return 2;
}

FATFS *drive_fatfs() { return &filesystem_ferrowick()->fatfs; }

int cmd_ls(const char *path) {
    DIR dir;
    FRESULT res = f_opendir(drive_fatfs(), &dir, path);
    if (res != FR_OK) {
        return report(path, res);
    }
    FILINFO fno;
    for (;;) {
        res = f_readdir(&dir, &fno);
        if (res != FR_OK) {
            f_closedir(&dir);
            return report(path, res);
        }
        if (fno.fname[0] == 0) {
            break;
        }
        if (fno.fattrib & AM_DIR) {
            std::printf("%s/\n", fno.fname);
        } else {
            std::printf("%s %u\n", fno.fname, static_cast<unsigned>(fno.fsize));
        }
    }
    f_closedir(&dir);
    return 0;
}

int cmd_cat(const char *path, FILE *out, const char *out_name) {
    FILINFO fno;
    FRESULT res = f_stat(drive_fatfs(), path, &fno);
    if (res == FR_OK && (fno.fattrib & AM_DIR)) {
        return report_errno(path, EISDIR);
    }
    FIL fp;
    res = f_open(drive_fatfs(), &fp, path, FA_READ);
    if (res != FR_OK) {
        return report(path, res);
    }
    static uint8_t buf[4096];
    for (;;) {
        UINT n;
        res = f_read(&fp, buf, sizeof(buf), &n);
        if (res != FR_OK) {
            f_close(&fp);
            return report(path, res);
        }
        if (n == 0) {
            break;
        }
        if (std::fwrite(buf, 1, n, out) != n) {
            f_close(&fp);
            return report_errno(out_name, errno ? errno : EIO);
        }
    }
    f_close(&fp);
    return 0;
}

int cmd_put(const char *host_path, const char *path) {
    FILE *in = std::fopen(host_path, "rb");
    if (in == nullptr) {
        return report_errno(host_path, errno);
    }
    FATFS *fs = drive_fatfs();
    FILINFO fno;
    if (f_stat(fs, path, &fno) == FR_OK && (fno.fattrib & AM_DIR)) {
        std::fclose(in);
        return report_errno(path, EISDIR);
    }
    FIL fp;
    FRESULT res = f_open(fs, &fp, path, FA_WRITE | FA_CREATE_ALWAYS);
    if (res != FR_OK) {
        std::fclose(in);
        return report(path, res);
    }
    static uint8_t buf[4096];
    int status = 0;
    for (;;) {
        size_t n = std::fread(buf, 1, sizeof(buf), in);
        if (n == 0) {
            if (std::ferror(in)) {
                status = report_errno(host_path, EIO);
            }
            break;
        }
        UINT written;
        res = f_write(&fp, buf, static_cast<UINT>(n), &written);
        if (res != FR_OK) {
            status = report(path, res);
            break;
        }
        if (written < n) {
            status = report_errno(path, ENOSPC);
            break;
        }
    }
    std::fclose(in);
    res = f_close(&fp);
    if (status == 0 && res != FR_OK) {
        status = report(path, res);
    }
    if (status != 0) {
        f_unlink(fs, path);  // no partial file is left behind
    }
    return status;
}

int cmd_get(const char *path, const char *host_path) {
    FILINFO fno;
    FRESULT res = f_stat(drive_fatfs(), path, &fno);
    if (res != FR_OK) {
        return report(path, res);
    }
    if (fno.fattrib & AM_DIR) {
        return report_errno(path, EISDIR);
    }
    FILE *out = std::fopen(host_path, "wb");
    if (out == nullptr) {
        return report_errno(host_path, errno);
    }
    int status = cmd_cat(path, out, host_path);
    if (std::fclose(out) != 0 && status == 0) {
        status = report_errno(host_path, errno);
    }
    return status;
}

int cmd_rm(const char *path) {
    FILINFO fno;
    FRESULT res = f_stat(drive_fatfs(), path, &fno);
    if (res == FR_OK && (fno.fattrib & AM_DIR)) {
        DIR dir;
        if (f_opendir(drive_fatfs(), &dir, path) == FR_OK) {
            bool empty = f_readdir(&dir, &fno) == FR_OK && fno.fname[0] == 0;
            f_closedir(&dir);
            if (!empty) {
                return report_errno(path, ENOTEMPTY);
            }
        }
    }
    res = f_unlink(drive_fatfs(), path);
    return res == FR_OK ? 0 : report(path, res);
}

int cmd_mkdir(const char *path) {
    FRESULT res = f_mkdir(drive_fatfs(), path);
    return res == FR_OK ? 0 : report(path, res);
}

int cmd_label(const char *text) {
    if (text != nullptr) {
        FRESULT res = f_setlabel(drive_fatfs(), text);
        return res == FR_OK ? 0 : report(text, res);
    }
    char label[12];
    DWORD vsn;
    FRESULT res = f_getlabel(drive_fatfs(), label, &vsn);
    if (res != FR_OK) {
        return report("label", res);
    }
    std::printf("%s\n", label);
    return 0;
}

bool parse_size(const char *text, size_t *out) {
    char *end;
    unsigned long long v = std::strtoull(text, &end, 0);
    if (end == text) {
        return false;
    }
    if (*end == 'k' || *end == 'K') {
        v *= 1024;
        end++;
    } else if (*end == 'm' || *end == 'M') {
        v *= 1024 * 1024;
        end++;
    }
    if (*end != 0 || v < 64 * 1024 || v > 256u * 1024 * 1024) {
        return false;
    }
    *out = static_cast<size_t>(v);
    return true;
}

}  // namespace

int ferrowick_drive_main(int argc, char **argv) {
    if (argc < 2) {
        return usage();
    }
    const char *image = argv[0];
    int i = 1;
    size_t size = 0;
    if (std::strcmp(argv[i], "--size") == 0) {
        if (i + 1 >= argc || !parse_size(argv[i + 1], &size)) {
            std::fprintf(stderr, "ferrowick drive: --size needs a size from 64K to 256M\n");
            return 2;
        }
        i += 2;
    }
    if (i >= argc) {
        return usage();
    }
    const char *cmd = argv[i++];
    int nargs = argc - i;
    char **args = argv + i;

    bool format = std::strcmp(cmd, "format") == 0;
    if (format && size == 0) {
        size = HOST_FLASH_DEFAULT_PARTITION_SIZE;
    }
    // Check the command before touching the image.
    struct command_t {
        const char *name;
        int min_args, max_args;
    };
    static const command_t commands[] = {{"format", 0, 0}, {"ls", 0, 1},    {"cat", 1, 1},   {"put", 2, 2},
                                         {"get", 2, 2},    {"rm", 1, 1},    {"mkdir", 1, 1}, {"label", 0, 1}};
    const command_t *found = nullptr;
    for (const command_t &c : commands) {
        if (std::strcmp(c.name, cmd) == 0) {
            found = &c;
        }
    }
    if (found == nullptr || nargs < found->min_args || nargs > found->max_args) {
        return usage();
    }
    if (!format) {
        FILE *probe = std::fopen(image, "rb");
        if (probe == nullptr) {
            return report_errno(image, errno);
        }
        std::fclose(probe);
    } else {
        std::remove(image);
    }
    int err = host_flash_attach(image, size);
    if (err != 0) {
        return report_errno(image, -err);
    }
    port_heap_init();
    supervisor_flash_init();
    if (supervisor_flash_get_block_count() == 0) {
        host_flash_detach();
        return report_errno(image, ENODEV);
    }
    int status;
    if (!filesystem_init(format, format)) {
        status = report_errno(image, ENODEV);
    } else {
        // The command line owns the drive, as Python does after storage.remount("/", readonly=False).
        filesystem_set_internal_concurrent_write_protection(false);
        if (format) {
            status = 0;
        } else if (std::strcmp(cmd, "ls") == 0) {
            status = cmd_ls(nargs ? args[0] : "/");
        } else if (std::strcmp(cmd, "cat") == 0) {
            status = cmd_cat(args[0], stdout, "stdout");
        } else if (std::strcmp(cmd, "put") == 0) {
            status = cmd_put(args[0], args[1]);
        } else if (std::strcmp(cmd, "get") == 0) {
            status = cmd_get(args[0], args[1]);
        } else if (std::strcmp(cmd, "rm") == 0) {
            status = cmd_rm(args[0]);
        } else if (std::strcmp(cmd, "mkdir") == 0) {
            status = cmd_mkdir(args[0]);
        } else {
            status = cmd_label(nargs ? args[0] : nullptr);
        }
        filesystem_flush();
    }
    std::fflush(stdout);
    host_flash_detach();
    return status;
}
