// The USB drive's host view on a FUSE mount: plain file operations in the directory
// reach the drive through the disk callbacks, writes hold auto-reload off until the
// host synchronises, a drive not writable by USB refuses changes, and the mount goes
// away at stop and when the process dies.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <zephyr/storage/disk_access.h>
#include <zephyr/storage/flash_map.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "ports/zephyr-fw/host/usb_mount/usb_mount.h"
#include "ports/zephyr-fw/supervisor/usb_disk.h"
#include "py/vtstate.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/flash.h"
#include "supervisor/shared/reload.h"
#include "tests/unit/test_env.h"

namespace {

// The mount table says, without asking the file system (which may be dying).
bool is_mounted(const std::string &dir) {
    FILE *f = std::fopen("/proc/self/mountinfo", "r");
    if (f == nullptr) {
        return false;
    }
    char line[4096];
    bool found = false;
    while (!found && std::fgets(line, sizeof(line), f)) {
        char point[4096];
        // id parent major:minor root mount-point ...
        if (std::sscanf(line, "%*s %*s %*s %*s %4095s", point) == 1 && dir == point) {
            found = true;
        }
    }
    std::fclose(f);
    return found;
}

bool write_file(const std::string &path, const std::string &text) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        return false;
    }
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return close(fd) == 0 && ok;
}

std::string read_file(const std::string &path) {
    std::string out;
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        return "<" + std::string(std::strerror(errno)) + ">";
    }
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof(buf))) > 0) {
        out.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return out;
}

// What the firmware's own FAT layer reads (as Python would).
std::string firmware_read(const char *path) {
    FIL fp;
    FRESULT res = f_open(&filesystem_ferrowick()->fatfs, &fp, path, FA_READ);
    if (res != FR_OK) {
        return std::string("<") + fresult_name(res) + ">";
    }
    std::string out(f_size(&fp), '\0');
    UINT got = 0;
    f_read(&fp, out.data(), static_cast<UINT>(out.size()), &got);
    f_close(&fp);
    out.resize(got);
    return out;
}

std::set<std::string> firmware_names(const char *path) {
    std::set<std::string> names;
    DIR dir;
    FILINFO fno;
    if (f_opendir(&filesystem_ferrowick()->fatfs, &dir, path) != FR_OK) {
        return names;
    }
    while (f_readdir(&dir, &fno) == FR_OK && fno.fname[0] != '\0') {
        names.insert(fno.fname);
    }
    f_closedir(&dir);
    return names;
}

class UsbMount : public VtTest {
protected:
    std::string dir;

    void SetUp() override {
        if (access("/dev/fuse", R_OK | W_OK) != 0) {
            GTEST_SKIP() << "/dev/fuse is absent or not usable here: the USB mount cannot be tested";
        }
        VtTest::SetUp();
        ASSERT_EQ(host_flash_attach(nullptr, HOST_FLASH_DEFAULT_PARTITION_SIZE), 0);
        supervisor_flash_reset_for_test();
        usb_disk_reset_for_test();
        ASSERT_TRUE(filesystem_init(true, false));  // formats the blank drive
        // As at start-up: the USB host may write, Python may not.
        filesystem_set_internal_concurrent_write_protection(true);
        filesystem_set_internal_writable_by_usb(true);
        ASSERT_EQ(usb_disk_register(), 0);
        autoreload_enable();
        char tmpl[] = "/tmp/ferrowick-usb-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        char error[256];
        ASSERT_TRUE(usb_mount_start(dir.c_str(), error, sizeof(error))) << error;
        ASSERT_TRUE(is_mounted(dir));
    }

    void TearDown() override {
        if (dir.empty()) {
            return;
        }
        usb_mount_stop();
        EXPECT_FALSE(is_mounted(dir));
        rmdir(dir.c_str());
        autoreload_disable();
        autoreload_reset();
        autoreload_resume(AUTORELOAD_SUSPEND_USB);
        VT_STATE_THREAD(vt_pending_exception) = VT_OBJ_NULL;
        disk_access_unregister(host_disk_access_find("FERROWICK"));
        usb_disk_reset_for_test();
        supervisor_flash_reset_for_test();
        host_flash_detach();
        VT_STATE_VM(vfs_mount_table) = nullptr;
        VT_STATE_VM(vfs_cur) = nullptr;
        VtTest::TearDown();
    }
};

}  // namespace

TEST_F(UsbMount, FileOperationsInTheDirectoryReachTheDrive) {
    // The fresh drive as the host lists it.
    std::set<std::string> listed;
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
        listed.insert(entry.path().filename().string());
    }
    EXPECT_TRUE(listed.count("code.py") && listed.count("lib") && listed.count("settings.toml"));
    EXPECT_EQ(read_file(dir + "/code.py"), firmware_read("/code.py"));

    // Write, read back, grow a file past one cluster, replace one, rename, delete.
    std::string big(70000, '\0');
    for (size_t i = 0; i < big.size(); i++) {
        big[i] = static_cast<char>('a' + i % 23);
    }
    ASSERT_TRUE(write_file(dir + "/code.py", "print('from the host')\n"));
    ASSERT_EQ(mkdir((dir + "/lib/pkg").c_str(), 0755), 0);
    ASSERT_TRUE(write_file(dir + "/lib/pkg/big.bin", big));
    EXPECT_EQ(read_file(dir + "/lib/pkg/big.bin"), big);
    EXPECT_EQ(firmware_read("/code.py"), "print('from the host')\n");
    EXPECT_EQ(firmware_read("/lib/pkg/big.bin"), big);

    int fd = open((dir + "/code.py").c_str(), O_WRONLY | O_APPEND);  // a log line appended
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "# more\n", 7), 7);
    ASSERT_EQ(close(fd), 0);
    EXPECT_EQ(firmware_read("/code.py"), "print('from the host')\n# more\n");

    ASSERT_TRUE(write_file(dir + "/new.py", "x = 1\n"));
    ASSERT_EQ(rename((dir + "/new.py").c_str(), (dir + "/code.py").c_str()), 0);  // onto an existing file
    EXPECT_EQ(firmware_read("/code.py"), "x = 1\n");
    EXPECT_EQ(firmware_read("/new.py"), "<FR_NO_FILE>");
    ASSERT_EQ(truncate((dir + "/lib/pkg/big.bin").c_str(), 10), 0);
    EXPECT_EQ(firmware_read("/lib/pkg/big.bin"), big.substr(0, 10));

    EXPECT_EQ(rmdir((dir + "/lib/pkg").c_str()), -1);
    EXPECT_EQ(errno, ENOTEMPTY);
    EXPECT_EQ(unlink((dir + "/lib/pkg").c_str()), -1);
    EXPECT_EQ(errno, EISDIR);
    ASSERT_EQ(unlink((dir + "/lib/pkg/big.bin").c_str()), 0);
    ASSERT_EQ(rmdir((dir + "/lib/pkg").c_str()), 0);
    EXPECT_EQ(firmware_names("/lib"), std::set<std::string>{});
    struct stat st;
    EXPECT_EQ(stat((dir + "/lib/pkg").c_str(), &st), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(UsbMount, WritesHoldAutoReloadOffUntilTheHostSynchronises) {
    for (bool by_fsync : {false, true}) {
        SCOPED_TRACE(by_fsync ? "fsync" : "close");
        int fd = open((dir + "/code.py").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        autoreload_reset();  // the open's own truncation has synchronised already
        ASSERT_EQ(write(fd, "print(1)\n", 9), 9);
        EXPECT_TRUE(usb_disk_content_written());
        EXPECT_FALSE(autoreload_pending());  // suspended while the host writes
        if (by_fsync) {
            ASSERT_EQ(fsync(fd), 0);
            EXPECT_TRUE(autoreload_pending());
            autoreload_reset();
        }
        ASSERT_EQ(close(fd), 0);
        EXPECT_EQ(autoreload_pending(), !by_fsync);  // close after fsync has nothing left to sync
        EXPECT_EQ(supervisor_get_run_reason(), RUN_REASON_AUTO_RELOAD);
        EXPECT_FALSE(usb_disk_content_written());
        EXPECT_FALSE(filesystem_dirty);  // the synchronise flushed the store
    }
    // Reading is no change: no reload.
    autoreload_reset();
    EXPECT_EQ(read_file(dir + "/code.py"), "print(1)\n");
    EXPECT_FALSE(autoreload_pending());
}

TEST_F(UsbMount, ADriveNotWritableByUsbRefusesChangesWithEROFS) {
    ASSERT_TRUE(write_file(dir + "/keep.txt", "kept\n"));
    // storage.remount("/", readonly=False) gives the drive to Python; then a web-workflow
    // style lock holder on a drive the USB side has not locked yet.
    for (bool by_lock : {false, true}) {
        SCOPED_TRACE(by_lock ? "locked" : "read-only");
        if (by_lock) {
            filesystem_set_internal_writable_by_usb(true);
            blockdev_unlock(filesystem_ferrowick());
            usb_disk_reset_for_test();
            ASSERT_TRUE(filesystem_lock(filesystem_ferrowick()));
        } else {
            filesystem_set_internal_writable_by_usb(false);
        }
        errno = 0;
        EXPECT_FALSE(write_file(dir + "/new.txt", "x"));
        EXPECT_EQ(errno, EROFS);
        int fd = open((dir + "/keep.txt").c_str(), O_WRONLY);
        EXPECT_EQ(fd, -1);
        EXPECT_EQ(errno, EROFS);
        EXPECT_EQ(mkdir((dir + "/d").c_str(), 0755), -1);
        EXPECT_EQ(errno, EROFS);
        EXPECT_EQ(unlink((dir + "/keep.txt").c_str()), -1);
        EXPECT_EQ(errno, EROFS);
        EXPECT_EQ(rename((dir + "/keep.txt").c_str(), (dir + "/moved.txt").c_str()), -1);
        EXPECT_EQ(errno, EROFS);
        EXPECT_EQ(truncate((dir + "/keep.txt").c_str(), 0), -1);
        EXPECT_EQ(errno, EROFS);
        EXPECT_EQ(read_file(dir + "/keep.txt"), "kept\n");  // reading still works
        if (by_lock) {
            filesystem_unlock(filesystem_ferrowick());
        }
    }
    EXPECT_EQ(firmware_read("/keep.txt"), "kept\n");
    EXPECT_EQ(firmware_read("/new.txt"), "<FR_NO_FILE>");
    // Python owns the drive now: what it writes, the host reads at its next look.
    filesystem_set_internal_writable_by_usb(false);
    struct statvfs before, after;
    ASSERT_EQ(statvfs(dir.c_str(), &before), 0);  // the host counts the free clusters
    std::string text(20000, 'p');
    FIL fp;
    UINT put = 0;
    ASSERT_EQ(f_open(&filesystem_ferrowick()->fatfs, &fp, "/py.txt", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    ASSERT_EQ(f_write(&fp, text.data(), static_cast<UINT>(text.size()), &put), FR_OK);
    ASSERT_EQ(f_close(&fp), FR_OK);
    EXPECT_EQ(read_file(dir + "/py.txt"), text);
    ASSERT_EQ(statvfs(dir.c_str(), &after), 0);
    EXPECT_EQ(before.f_bfree - after.f_bfree, (text.size() + before.f_bsize - 1) / before.f_bsize);
    // Writable again (the lock is free): the host's next change goes through.
    filesystem_set_internal_writable_by_usb(true);
    EXPECT_TRUE(write_file(dir + "/new.txt", "x"));
    EXPECT_EQ(firmware_read("/new.txt"), "x");
}

TEST_F(UsbMount, StopSynchronisesFilesStillOpenAndUnmounts) {
    int fd = open((dir + "/open.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "unsynced", 8), 8);
    autoreload_reset();
    usb_mount_stop();
    close(fd);  // the mount is gone: nothing reaches the server any more
    EXPECT_FALSE(is_mounted(dir));
    EXPECT_FALSE(usb_mount_active());
    EXPECT_EQ(firmware_read("/open.txt"), "unsynced");
    EXPECT_TRUE(autoreload_pending());
    usb_mount_stop();  // twice is harmless
}

TEST_F(UsbMount, StartRefusesABadDirectoryAndASecondMount) {
    char error[256];
    EXPECT_FALSE(usb_mount_start(dir.c_str(), error, sizeof(error)));
    EXPECT_STREQ(error, (dir + ": the USB drive is already mounted").c_str());
    usb_mount_stop();
    EXPECT_FALSE(usb_mount_start("/nonexistent/drive", error, sizeof(error)));
    EXPECT_STREQ(error, "/nonexistent/drive: No such file or directory");
    EXPECT_FALSE(usb_mount_start("/etc/hostname", error, sizeof(error)));
    EXPECT_STREQ(error, "/etc/hostname: Not a directory");
    EXPECT_FALSE(usb_mount_active());
}

TEST_F(UsbMount, TheMountGoesAwayWhenTheProcessIsKilled) {
    usb_mount_stop();
    // A board process of its own (a fork of this threaded one could inherit a held lock).
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        execl(VT_USB_MOUNT_HELPER, VT_USB_MOUNT_HELPER, dir.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    close(out[1]);
    char said[16] = {};
    ssize_t n = read(out[0], said, sizeof(said) - 1);
    close(out[0]);
    ASSERT_GT(n, 0);
    ASSERT_STREQ(said, "mounted\n");
    EXPECT_TRUE(is_mounted(dir));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    // The watchdog unmounts as soon as it sees the end of the process.
    for (int i = 0; i < 200 && is_mounted(dir); i++) {
        usleep(10000);
    }
    EXPECT_FALSE(is_mounted(dir));
}
