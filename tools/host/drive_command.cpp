// `ferrowick drive IMAGE COMMAND ...`: work on a drive image through the firmware's
// own flash store and FAT layer, without the interpreter.
#include <zephyr/storage/flash_map.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "extmod/vfs_fat.h"
#include "py/gc.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/flash.h"
#include "tools/host/host_commands.h"

namespace {

// Runs one command on a FAT drive image: a table entry picks a small function that works through
// FatFs calls, and the entry point wraps it in a transaction. Flash writes are held from before
// the file system starts and are committed only if a writing command returns 0 with no stop signal
// noted. The signal handler sets one flag, which the copy loops poll and the entry point reads
// again with signals blocked. Host files, such as the target of get, are built under a temporary
// name and renamed at the end.
struct errno_name_t {
    int err;
    const char *name;
};

constexpr errno_name_t errno_names[] = {
    {EPERM, "EPERM"},   {ENOENT, "ENOENT"}, {EIO, "EIO"},       {EBUSY, "EBUSY"},   {EACCES, "EACCES"},
    {EEXIST, "EEXIST"}, {ENODEV, "ENODEV"}, {ENOTDIR, "ENOTDIR"}, {EISDIR, "EISDIR"}, {EINVAL, "EINVAL"},
    {ENOSPC, "ENOSPC"}, {EROFS, "EROFS"},   {ENOMEM, "ENOMEM"}, {EMFILE, "EMFILE"}, {ENOTEMPTY, "ENOTEMPTY"},
};

// Takes a positive errno, so callers holding a negative result negate it first. The return value
// is the exit status 1, which lets a caller report and fail in one return statement. A code that
// is not in the table prints as "E?", still with its number and the strerror text.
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

// ctrl-C, SIGTERM and SIGHUP stop a command between its steps; what it did is then
// dropped with the rest of the held writes, so the image stays as it was.
volatile sig_atomic_t drive_interrupted;

// Only stores the signal number, since little else is allowed in a signal handler. If several
// signals arrive, the last one stored decides the exit status.
void note_interrupt(int sig) { drive_interrupted = sig; }

constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

void catch_stop_signals() {
    // The flags stay zero, so SA_RESTART is off: a blocking read, say of a terminal in put, fails
    // with EINTR instead of resuming, and the command gets to end.
    struct sigaction sa {};
    sa.sa_handler = note_interrupt;
    sigemptyset(&sa.sa_mask);
    for (int sig : STOP_SIGNALS) {
        sigaction(sig, &sa, nullptr);
    }
}

// Blocked signals are not lost; they stay pending and reach the handler when they are unblocked.
void block_stop_signals(bool block) {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : STOP_SIGNALS) {
        sigaddset(&set, sig);
    }
    sigprocmask(block ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

// The command is complete on the image: a stop signal that came during the commit ends
// the process now, as it would have without the handler.
void act_on_stop_signal() {
    // Restoring the default action before raising the signal makes the process die by that signal,
    // so its parent sees the true cause. Output is flushed first because such a death skips the
    // stdio clean-up.
    int sig = drive_interrupted;
    if (sig != 0) {
        std::fflush(stdout);
        signal(sig, SIG_DFL);
        raise(sig);
    }
}

// A host file that is the image itself (by device and inode, whatever the name).
bool is_the_image(const struct stat &image_st, int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && st.st_dev == image_st.st_dev && st.st_ino == image_st.st_ino;
}

// Follows symbolic links, so a link to the image counts as the image. A path that can't be
// examined, such as a file yet to be created, gives false.
bool is_the_image(const struct stat &image_st, const char *path) {
    struct stat st;
    return stat(path, &st) == 0 && st.st_dev == image_st.st_dev && st.st_ino == image_st.st_ino;
}

// Identity of the image, filled in by ferrowick_drive_main before a command runs; get and cat
// compare their output with it.
struct stat image_stat;

// A host file that is written whole or not at all: the data goes to a new file beside
// it, which takes its name only when complete. Paths that are not regular files
// (a terminal, a pipe) are written directly.
struct host_output_t {
    char tmp[4096];  // empty: writing `path` itself
    const char *path;
};

// The file to write to (its name is out->tmp or path), or -1 with errno set.
int host_output_begin(host_output_t *out, const char *path) {
    out->path = path;
    out->tmp[0] = 0;
    struct stat st;
    if (stat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
        // No O_CREAT is needed, as stat has just found the path. With tmp left empty,
        // host_output_end has nothing to rename or remove.
        return open(path, O_WRONLY | O_TRUNC);
    }
    // The suffix adds 7 characters and the terminator one more, so a path of up to 4088 characters
    // fits in the 4096 bytes. The temporary file sits in the target's own directory because rename
    // can't cross file systems.
    if (std::snprintf(out->tmp, sizeof(out->tmp), "%s.XXXXXX", path) >= static_cast<int>(sizeof(out->tmp))) {
        errno = ENAMETOOLONG;
        return -1;
    }
    int fd = mkstemp(out->tmp);
    if (fd < 0) {
        out->tmp[0] = 0;
        return -1;
    }
    // mkstemp creates the file with mode 0600, so it is given the mode an ordinary new file would
    // have: with umask 022, 0666 becomes 0644. The umask can only be read by setting it, hence the
    // second call to put it back.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    return fd;
}

// Gives the finished file its name (ok) or drops it; 0 or an errno.
int host_output_end(host_output_t *out, bool ok) {
    if (out->tmp[0] == 0) {
        return 0;
    }
    int err = 0;
    // rename replaces an existing target in one step, so a reader finds either the old file or the
    // complete new one. The errno is saved before unlink can overwrite it.
    if (ok && std::rename(out->tmp, out->path) != 0) {
        err = errno;
    }
    if (!ok || err != 0) {
        unlink(out->tmp);
    }
    // Clearing the name turns a second call into a no-op.
    out->tmp[0] = 0;
    return err;
}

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
        // FatFs marks the end of a directory with an empty name and still returns FR_OK.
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
    // Only a directory is singled out here. When f_stat fails, the code goes on to f_open, whose
    // own error is then reported.
    if (res == FR_OK && (fno.fattrib & AM_DIR)) {
        return report_errno(path, EISDIR);
    }
    FIL fp;
    res = f_open(drive_fatfs(), &fp, path, FA_READ);
    if (res != FR_OK) {
        return report(path, res);
    }
    static uint8_t buf[4096];
    // A stop signal ends the loop with status 0 and partial output, so a caller has to look at
    // drive_interrupted as well as the result.
    while (!drive_interrupted) {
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
            // A short write may leave errno at 0; EIO then stands in, so that the message doesn't
            // show error 0.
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
    FRESULT res = f_stat(fs, path, &fno);
    // Remembered for the failure path: an entry that this call created is removed again, while one
    // that was there before must stay.
    bool existed = res == FR_OK;
    if (existed && (fno.fattrib & AM_DIR)) {
        std::fclose(in);
        return report_errno(path, EISDIR);
    }
    // The old content stays until the new one is complete.
    FIL fp;
    res = f_open(fs, &fp, path, FA_WRITE | FA_CREATE_ALWAYS | FA_REPLACE);
    if (res != FR_OK) {
        std::fclose(in);
        return report(path, res);
    }
    static uint8_t buf[4096];
    int status = 0;
    for (;;) {
        if (drive_interrupted) {
            status = 1;
            break;
        }
        // A count of 0 means either end of file or a read error; ferror tells them apart,
        // otherwise a failed read would pass as a complete copy.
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
        // FatFs reports a full volume as FR_OK with fewer bytes written than asked, so the count
        // has to be checked as well as the result.
        if (written < n) {
            status = report_errno(path, ENOSPC);
            break;
        }
    }
    std::fclose(in);
    if (status == 0) {
        // Closing completes the file, so an error here fails the whole command even though the
        // writes before it succeeded.
        res = f_close(&fp);
        if (res != FR_OK) {
            status = report(path, res);
        }
    } else {
        f_discard(&fp);
        if (!existed) {
            f_unlink(fs, path);
        }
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
    // Without this check the final rename would put the copied file in the place of the drive
    // image.
    if (is_the_image(image_stat, host_path)) {
        std::fprintf(stderr, "ferrowick drive: %s: is the drive image itself\n", host_path);
        return 1;
    }
    // An existing host file keeps its content unless the copy completes.
    host_output_t output;
    // From here on each way out goes through host_output_end, which renames or removes the
    // temporary file. Once fdopen succeeds the stream owns fd, so close is called only when fdopen
    // failed.
    int fd = host_output_begin(&output, host_path);
    FILE *out = fd < 0 ? nullptr : fdopen(fd, "wb");
    if (out == nullptr) {
        int err = errno;
        if (fd >= 0) {
            close(fd);
        }
        host_output_end(&output, false);
        return report_errno(host_path, err);
    }
    int status = cmd_cat(path, out, host_path);
    // The last buffered bytes are written by fclose, so a full host disk may show up only here. An
    // earlier error keeps its status and isn't reported twice.
    if (std::fclose(out) != 0 && status == 0) {
        status = report_errno(host_path, errno);
    }
    // cmd_cat returns 0 when interrupted; this makes host_output_end drop the partial copy.
    if (drive_interrupted) {
        status = 1;
    }
    int err = host_output_end(&output, status == 0);
    if (err != 0 && status == 0) {
        status = report_errno(host_path, err);
    }
    return status;
}

int cmd_rm(const char *path) {
    FILINFO fno;
    FRESULT res = f_stat(drive_fatfs(), path, &fno);
    // FatFs refuses to remove a non-empty directory with FR_DENIED, the same code it gives for a
    // read-only entry. Looking for a first entry beforehand allows the more exact ENOTEMPTY.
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
    // Holds 11 characters, the length of a FAT volume label, and the terminator.
    char label[12];
    DWORD vsn;
    FRESULT res = f_getlabel(drive_fatfs(), label, &vsn);
    if (res != FR_OK) {
        return report("label", res);
    }
    std::printf("%s\n", label);
    return 0;
}

int run_format(int, char **) { return 0; }  // filesystem_init did the work
int run_ls(int nargs, char **args) { return cmd_ls(nargs ? args[0] : "/"); }
int run_cat(int, char **args) {
    // Standard output may be redirected into the image, which would then be written to while it is
    // being read as a drive.
    if (is_the_image(image_stat, fileno(stdout))) {
        std::fprintf(stderr, "ferrowick drive: stdout: is the drive image itself\n");
        return 1;
    }
    return cmd_cat(args[0], stdout, "stdout");
}
int run_put(int, char **args) { return cmd_put(args[0], args[1]); }
int run_get(int, char **args) { return cmd_get(args[0], args[1]); }
int run_rm(int, char **args) { return cmd_rm(args[0]); }
int run_mkdir(int, char **args) { return cmd_mkdir(args[0]); }
int run_label(int nargs, char **args) { return cmd_label(nargs ? args[0] : nullptr); }

// The argument bounds are checked before run is called, so the run functions index args up to
// min_args without testing nargs. Optional arguments, as in ls and label, do need the test.
struct command_t {
    const char *name;
    int min_args, max_args;
    int writes_from;  // with this many arguments or more the command changes the image; -1 never
    int (*run)(int nargs, char **args);
};

// label has writes_from 1: without arguments it shows the label and commits nothing, with one it
// sets the label and is committed. get is -1 because it changes only the host.
constexpr command_t commands[] = {
    {"format", 0, 0, 0, run_format}, {"ls", 0, 1, -1, run_ls},       {"cat", 1, 1, -1, run_cat},
    {"put", 2, 2, 2, run_put},       {"get", 2, 2, -1, run_get},     {"rm", 1, 1, 1, run_rm},
    {"mkdir", 1, 1, 1, run_mkdir},   {"label", 0, 1, 1, run_label},
};

// Base 0 accepts decimal, 0x and octal numbers, and one k or m may follow: "64k" gives 65536. The
// text must end right after the suffix, so "64kB" is refused. *out is written only on success.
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
    if (*end != 0 || v < HOST_FLASH_MIN_IMAGE_SIZE || v > HOST_FLASH_MAX_IMAGE_SIZE) {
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
    // The option is recognised only directly after the image. For "IMAGE --size 1m format", argc
    // is 4 and i becomes 3, leaving format as the command with no arguments. The size is used only
    // by format.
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
    const command_t *found = nullptr;
    for (const command_t &c : commands) {
        if (std::strcmp(c.name, cmd) == 0) {
            found = &c;
        }
    }
    if (found == nullptr || nargs < found->min_args || nargs > found->max_args) {
        return usage();
    }
    // Only format makes or sizes an image; every other command opens it as it is and
    // holds its writes until the command has succeeded.
    bool writes = found->writes_from >= 0 && nargs >= found->writes_from;
    // Installed before the temporary image is created, so that a stop signal from then on leads
    // through the clean-up below instead of leaving that file behind.
    catch_stop_signals();
    int err;
    host_output_t formatted{};  // format builds the new image beside the old one
    if (format) {
        int fd = host_output_begin(&formatted, image);
        if (fd < 0) {
            return report_errno(image, errno);
        }
        // Only the new name is needed; the flash layer is given the path, not the descriptor.
        close(fd);
        err = host_flash_attach(formatted.tmp[0] ? formatted.tmp : image, size);
    } else {
        err = host_flash_open_image(image, writes);
    }
    if (err == -EINVAL && !format) {
        std::fprintf(stderr, "ferrowick drive: %s: not a drive image (its size must be a multiple of %u bytes from 64K to 256M)\n",
                     image, static_cast<unsigned>(HOST_FLASH_PAGE_SIZE));
        return 1;
    }
    if (err != 0) {
        // For commands other than format the structure is still zeroed, so this does nothing.
        host_output_end(&formatted, false);
        return report_errno(image, -err);
    }
    if (stat(image, &image_stat) != 0) {
        image_stat = {};
    }
    // Comes before filesystem_init, so what formatting writes is held in the same way as a
    // command's own changes.
    host_flash_hold_writes();
    port_heap_init();
    supervisor_flash_init();
    if (supervisor_flash_get_block_count() == 0) {
        host_flash_detach();
        host_output_end(&formatted, false);
        return report_errno(image, ENODEV);
    }
    int status;
    if (!filesystem_init(format, format)) {
        status = report_errno(image, ENODEV);
    } else {
        // The command line owns the drive, as Python does after storage.remount("/", readonly=False).
        filesystem_set_internal_concurrent_write_protection(false);
        status = found->run(nargs, args);
        // Must precede the commit, so that changes still waiting in the file system layer are part
        // of it.
        filesystem_flush();
    }
    std::fflush(stdout);
    // With the signals blocked, drive_interrupted can't change between the test and the end of the
    // commit. A signal either came earlier and the changes are dropped, or it waits until the
    // commit is done.
    block_stop_signals(true);
    if (drive_interrupted) {
        // Follows the shell convention: SIGINT is 2, so the status is 130.
        status = 128 + drive_interrupted;
        std::fprintf(stderr, "ferrowick drive: interrupted; %s is unchanged\n", image);
    } else if (status == 0 && writes) {
        err = host_flash_commit();
        if (err != 0) {
            status = report_errno(image, -err);
        }
    }
    host_flash_detach();
    // The image is detached first, so the new file is finished before it takes the image's name.
    // After a failure the old image is still in place.
    err = host_output_end(&formatted, status == 0);
    if (err != 0 && status == 0) {
        status = report_errno(image, err);
    }
    if (format && status == 0) {
        host_flash_remove_journal(image);  // a commit cut short belonged to the old image
    }
    // The interruption has already been reported and turned into a status. Going on would raise
    // the signal again in act_on_stop_signal.
    if (status > 128) {
        return status;
    }
    // A signal held back during the commit is delivered to the handler here, which sets the flag
    // that the next call acts on.
    block_stop_signals(false);
    act_on_stop_signal();
    return status;
}
