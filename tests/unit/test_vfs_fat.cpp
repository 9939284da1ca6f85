// VfsFat's C side under a fresh interpreter: open modes, write protection (EROFS),
// error numbers, stat times and the VFS mount table.
#include <cerrno>
#include <functional>

#include "extmod/vfs_fat.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "py/vtstate.h"
#include "tests/unit/fat_test_disk.h"
#include "tests/unit/test_env.h"

namespace {

// Runs the FAT driver's operations on a test disk that is formatted and mounted afresh for each
// test. Calls go through the protocol table taken from the filesystem object, while FatFs itself
// prepares files and confirms results. Operations fail by raising, so they run inside a catch, and
// this helper turns what was caught into its errno, or -1 when it was nothing, another type, or an
// OSError without a small int first. Mode parsing, time conversion and mount lookup are called
// directly, the last on mount state that teardown clears.
int oserror_errno(vt_obj_t exc) {
    if (exc == VT_OBJ_NULL || vt_obj_get_type(exc) != &vt_type_OSError) {
        return -1;
    }
    vt_obj_tuple_t *args = VT_OBJ_TO_PTR<vt_obj_exception_t>(exc)->args;
    return args->len > 0 && vt_obj_is_small_int(args->items[0]) ? VT_OBJ_SMALL_INT_VALUE(args->items[0]) : -1;
}

vt_obj_t str(const char *s) { return vt_obj_new_str(s, std::strlen(s)); }

class VfsFat : public VtTest {
protected:
    fat_test_disk_t disk{4080};
    vt_obj_t fs = VT_OBJ_NULL;
    const vt_vfs_proto_t *proto = nullptr;
    void SetUp() override {
        VtTest::SetUp();
        uint8_t work[512];
        // Formatting has to come before mounting, which reads the volume. FM_SFD puts the
        // filesystem straight on the disk without a partition table, and the work buffer is needed
        // only during the format.
        ASSERT_EQ(f_mkfs(disk.fs(), FM_FAT | FM_SFD, 0, work, sizeof(work)), FR_OK);
        ASSERT_EQ(f_mount(disk.fs()), FR_OK);
        fs = VT_OBJ_FROM_PTR(&disk.vfs);
        proto = vt_vfs_proto_of(fs);
        ASSERT_NE(proto, nullptr);
    }
    void TearDown() override {
        // The table may still point at mounts whose object is this fixture's disk, which is about
        // to go away, so it is emptied before the interpreter is torn down.
        VT_STATE_VM(vfs_mount_table) = nullptr;
        VT_STATE_VM(vfs_cur) = nullptr;
        VtTest::TearDown();
    }
    // Writes through FatFs directly, so a test can prepare files without the code it is testing.
    // The close matters: it records the file's size in its directory entry.
    void make_file(const char *path, const char *text) {
        FIL fp;
        ASSERT_EQ(f_open(disk.fs(), &fp, path, FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
        UINT n;
        f_write(&fp, text, std::strlen(text), &n);
        f_close(&fp);
    }
};

}  // namespace

// A valid mode has exactly one of r, w, x and a, at most one +, and at most one of b and t; the +
// and b may come in either order. Text is the default, so r and rt give the same result.
TEST_F(VfsFat, ModeStrings) {
    struct mode_case_t {
        const char *mode;
        int bits;  // -1: ValueError
        bool binary;
    } cases[] = {
        {"r", FA_READ, false},
        {"rb", FA_READ, true},
        {"rt", FA_READ, false},
        {"w", FA_WRITE | FA_CREATE_ALWAYS, false},
        {"wb", FA_WRITE | FA_CREATE_ALWAYS, true},
        {"w+", FA_READ | FA_WRITE | FA_CREATE_ALWAYS, false},
        {"r+b", FA_READ | FA_WRITE, true},
        {"x", FA_WRITE | FA_CREATE_NEW, false},
        {"a", FA_WRITE | FA_OPEN_APPEND, false},
        {"ab+", FA_READ | FA_WRITE | FA_OPEN_APPEND, true},
        {"", -1, false},
        {"rw", -1, false},
        {"wa", -1, false},
        {"rr", -1, false},
        {"r++", -1, false},
        {"rbt", -1, false},
        {"rbb", -1, false},
        {"b", -1, false},
        {"+", -1, false},
        {"rU", -1, false},
    };
    for (const mode_case_t &c : cases) {
        SCOPED_TRACE(c.mode);
        BYTE bits = 0;
        bool binary = false;
        vt_obj_t exc = vt_test_catch([&] { bits = vfs_fat_parse_mode(c.mode, &binary); });
        if (c.bits < 0) {
            ASSERT_NE(exc, VT_OBJ_NULL);
            EXPECT_EQ(vt_obj_get_type(exc), &vt_type_ValueError);
        } else {
            ASSERT_EQ(exc, VT_OBJ_NULL) << vt_test_exception_text(exc);
            EXPECT_EQ(bits, c.bits);
            EXPECT_EQ(binary, c.binary);
        }
    }
}

TEST_F(VfsFat, OpenGivesFileObjectsAndErrors) {
    make_file("/a.txt", "hello");
    vt_obj_t f = VT_OBJ_NULL;
    ASSERT_EQ(vt_test_catch([&] { f = proto->open(fs, str("/a.txt"), str("r+b")); }), VT_OBJ_NULL);
    EXPECT_EQ(vt_obj_get_type(f), &vt_type_vfs_fat_fileio);
    auto *file = VT_OBJ_TO_PTR<vt_obj_vfs_fat_file_t>(f);
    EXPECT_EQ(file->cltbl, nullptr);  // only read-only opens get a cluster link map
    f_close(&file->fp);
    ASSERT_EQ(vt_test_catch([&] { f = proto->open(fs, str("/a.txt"), str("r")); }), VT_OBJ_NULL);
    file = VT_OBJ_TO_PTR<vt_obj_vfs_fat_file_t>(f);
    EXPECT_EQ(vt_obj_get_type(f), &vt_type_vfs_fat_textio);
    EXPECT_NE(file->cltbl, nullptr);
    char buf[8] = {};
    UINT n;
    ASSERT_EQ(f_read(&file->fp, buf, sizeof(buf), &n), FR_OK);
    EXPECT_STREQ(buf, "hello");
    f_close(&file->fp);

    struct error_case_t {
        const char *path, *mode;
        int err;
    } errors[] = {
        {"/missing.txt", "r", ENOENT},
        {"/no/such/dir.txt", "w", ENOENT},
        {"/a.txt", "x", EEXIST},
        {"/bad*name", "w", EINVAL},
    };
    for (const error_case_t &e : errors) {
        EXPECT_EQ(oserror_errno(vt_test_catch([&] { proto->open(fs, str(e.path), str(e.mode)); })), e.err) << e.path;
    }
}

TEST_F(VfsFat, ReadOnlyForPythonRaisesErofs) {
    // The file and the directory exist before the flags change, so a refusal must come from the
    // write protection and not from a missing path.
    make_file("/a.txt", "hello");
    ASSERT_EQ(f_mkdir(disk.fs(), "/d"), FR_OK);
    disk.vfs.blockdev.flags = disk.vfs.blockdev.flags | 0x30;  // the USB host owns the drive
    for (const char *mode : {"w", "a", "x", "r+", "w+b"}) {
        EXPECT_EQ(oserror_errno(vt_test_catch([&] { proto->open(fs, str("/a.txt"), str(mode)); })), EROFS) << mode;
    }
    EXPECT_EQ(vt_test_catch([&] { proto->open(fs, str("/a.txt"), str("r")); }), VT_OBJ_NULL);
    EXPECT_EQ(oserror_errno(vt_test_catch([&] { proto->mkdir(fs, str("/new")); })), EROFS);
    EXPECT_EQ(oserror_errno(vt_test_catch([&] { proto->remove(fs, str("/a.txt")); })), EROFS);
    EXPECT_EQ(oserror_errno(vt_test_catch([&] { proto->rmdir(fs, str("/d")); })), EROFS);
    EXPECT_EQ(oserror_errno(vt_test_catch([&] { proto->rename(fs, str("/a.txt"), str("/b.txt")); })), EROFS);
    vt_obj_t times[2] = {VT_OBJ_NEW_SMALL_INT(1000000000), VT_OBJ_NEW_SMALL_INT(0)};
    vt_obj_t t = vt_obj_new_tuple(2, times);
    EXPECT_EQ(oserror_errno(vt_test_catch([&] { proto->utime(fs, str("/a.txt"), t); })), EROFS);
    disk.vfs.blockdev.flags = disk.vfs.blockdev.flags | 0x80;  // ignore write protection
    // The read-only flags are still set; only the added one lets the same call through.
    EXPECT_EQ(vt_test_catch([&] { proto->utime(fs, str("/a.txt"), t); }), VT_OBJ_NULL);
}

TEST_F(VfsFat, RemoveRenameAndStat) {
    make_file("/a.txt", "hello");
    make_file("/b.txt", "other");
    ASSERT_EQ(f_mkdir(disk.fs(), "/d"), FR_OK);
    // FatFs unlinks files and empty directories with one call, so remove and rmdir each have to
    // check what kind of entry they were given.
    EXPECT_EQ(oserror_errno(vt_test_catch([&] { proto->remove(fs, str("/d")); })), EISDIR);
    EXPECT_EQ(oserror_errno(vt_test_catch([&] { proto->rmdir(fs, str("/a.txt")); })), ENOTDIR);
    EXPECT_EQ(oserror_errno(vt_test_catch([&] { proto->remove(fs, str("/zzz")); })), ENOENT);
    // Renaming onto an existing file replaces it.
    ASSERT_EQ(vt_test_catch([&] { proto->rename(fs, str("/a.txt"), str("/b.txt")); }), VT_OBJ_NULL);
    FILINFO fno;
    EXPECT_EQ(f_stat(disk.fs(), "/a.txt", &fno), FR_NO_FILE);
    ASSERT_EQ(f_stat(disk.fs(), "/b.txt", &fno), FR_OK);
    EXPECT_EQ(fno.fsize, 5u);
    EXPECT_EQ(oserror_errno(vt_test_catch([&] { proto->rename(fs, str("/b.txt"), str("/d")); })), EEXIST);

    vt_obj_t st = VT_OBJ_NULL;
    ASSERT_EQ(vt_test_catch([&] { st = proto->stat(fs, str("/")); }), VT_OBJ_NULL);
    size_t len;
    vt_obj_t *items;
    vt_obj_tuple_get(st, &len, &items);
    ASSERT_EQ(len, 10u);
    // Fields follow Python's os.stat order: 0 is the mode, 6 the size and 8 the modification time.
    // 0x4000 marks a directory and 0x8000 a regular file.
    EXPECT_EQ(items[0], VT_OBJ_NEW_SMALL_INT(0x4000));
    EXPECT_EQ(vt_obj_get_int(items[8]), 946684800);  // 2000-01-01
    ASSERT_EQ(vt_test_catch([&] { st = proto->stat(fs, str("/b.txt")); }), VT_OBJ_NULL);
    vt_obj_tuple_get(st, &len, &items);
    EXPECT_EQ(items[0], VT_OBJ_NEW_SMALL_INT(0x8000));
    EXPECT_EQ(items[6], VT_OBJ_NEW_SMALL_INT(5));
    EXPECT_EQ(vt_obj_get_int(items[8]), 1472748214);  // 2016-09-01 16:43:34, the default file time
    EXPECT_EQ(oserror_errno(vt_test_catch([&] { proto->stat(fs, str("/nothing")); })), ENOENT);

    vt_obj_t sv = VT_OBJ_NULL;
    ASSERT_EQ(vt_test_catch([&] { sv = proto->statvfs(fs, str("/")); }), VT_OBJ_NULL);
    vt_obj_tuple_get(sv, &len, &items);
    // Fields follow os.statvfs: block size, total blocks and, at index 9, the longest name. 1010
    // blocks of 2048 bytes make 2068480 bytes for files.
    EXPECT_EQ(items[0], VT_OBJ_NEW_SMALL_INT(2048));
    EXPECT_EQ(items[2], VT_OBJ_NEW_SMALL_INT(1010));
    EXPECT_EQ(items[9], VT_OBJ_NEW_SMALL_INT(255));
}

// The helper str() measures with strlen and could not build such a path, so the length is given:
// six characters, the NUL and the x make 8.
TEST_F(VfsFat, PathsWithANulAreRefused) {
    make_file("/a.txt", "hello");
    // "/a.txt\0x" would reach the filesystem as "/a.txt".
    vt_obj_t nul = vt_obj_new_str("/a.txt\0x", 8);
    vt_obj_t mode = str("r");
    const std::function<void()> calls[] = {
        [&] { proto->open(fs, nul, mode); },
        [&] { proto->remove(fs, nul); },
        [&] { proto->rename(fs, nul, str("/c.txt")); },
        [&] { proto->rename(fs, str("/a.txt"), nul); },
        [&] { proto->stat(fs, nul); },
        [&] { proto->mkdir(fs, nul); },
        [&] { proto->rmdir(fs, nul); },
    };
    for (const auto &call : calls) {
        EXPECT_RAISES(call, vt_type_ValueError, "ValueError: embedded null character");
    }
    FILINFO fno;
    // Shows that no remove or rename reached the file under the shortened name.
    EXPECT_EQ(f_stat(disk.fs(), "/a.txt", &fno), FR_OK);
    EXPECT_EQ(f_stat(disk.fs(), "/c.txt", &fno), FR_NO_FILE);
}

TEST_F(VfsFat, FatTimesConvert) {
    // 0x4921 packs 36 years after 1980, month 9 and day 1; 0x8571 packs hour 16, minute 43 and 17
    // two-second units. The seconds are even, so the way back is exact.
    EXPECT_EQ(vfs_fat_time_to_seconds(0x4921, 0x8571), 1472748214u);
    WORD d, t;
    vfs_fat_seconds_to_time(1472748214, &d, &t);
    EXPECT_EQ(d, 0x4921);
    EXPECT_EQ(t, 0x8571);
    vfs_fat_seconds_to_time(0, &d, &t);  // before 1980
    // Second 0 is in 1970, which FAT cannot hold, so the date is clamped to the first one it can,
    // 1980-01-01 or 0x21.
    EXPECT_EQ(d, (0 << 9) | (1 << 5) | 1);
}

TEST_F(VfsFat, PathLookupWalksTheMountTable) {
    // The nodes are static but fs belongs to the fixture, so obj is set on each run. The 1 and 3
    // are the path lengths, and sd links on to root.
    static vt_vfs_mount_t root = {"/", 1, VT_OBJ_NULL, nullptr};
    static vt_vfs_mount_t sd = {"/sd", 3, VT_OBJ_NULL, &root};
    root.obj = sd.obj = fs;
    VT_STATE_VM(vfs_mount_table) = &sd;
    VT_STATE_VM(vfs_cur) = &root;
    // A mount matches only on a whole path component, so /sdcard belongs to the root mount.
    // Relative paths go unchanged to the current mount, and a match on /sd itself leaves / as the
    // rest.
    struct lookup_case_t {
        const char *path;
        vt_vfs_mount_t *mount;
        const char *rest;
    } cases[] = {
        {"/", VT_VFS_ROOT, nullptr},  {"", &root, ""},          {"/sd", &sd, "/"},
        {"/sd/x.py", &sd, "/x.py"},   {"/sdcard", &root, "/sdcard"}, {"/lib/a.py", &root, "/lib/a.py"},
        {"code.py", &root, "code.py"},
    };
    for (const lookup_case_t &c : cases) {
        const char *rest = nullptr;
        EXPECT_EQ(vt_vfs_lookup_path(c.path, &rest), c.mount) << c.path;
        if (c.rest) {
            EXPECT_STREQ(rest, c.rest) << c.path;
        }
    }
    VT_STATE_VM(vfs_mount_table) = &sd;
    sd.next = nullptr;  // no "/" mount
    const char *rest;
    EXPECT_EQ(vt_vfs_lookup_path("/lib", &rest), VT_VFS_NONE);
    make_file("/x.py", "1");
    ASSERT_EQ(f_mkdir(disk.fs(), "/pkg"), FR_OK);
    EXPECT_EQ(vt_vfs_import_stat("/sd/x.py"), VT_IMPORT_STAT_FILE);
    EXPECT_EQ(vt_vfs_import_stat("/sd/pkg"), VT_IMPORT_STAT_DIR);
    EXPECT_EQ(vt_vfs_import_stat("/sd/none.py"), VT_IMPORT_STAT_NO_EXIST);
    EXPECT_EQ(vt_vfs_import_stat("/lib/none.py"), VT_IMPORT_STAT_NO_EXIST);
    // A static is initialised once, so the link is put back for a repeated run in the same
    // process.
    sd.next = &root;
}

TEST_F(VfsFat, FileObjectsAreStreams) {
    vt_obj_t f = VT_OBJ_NULL;
    ASSERT_EQ(vt_test_catch([&] { f = proto->open(fs, str("/s.bin"), str("w+b")); }), VT_OBJ_NULL);
    const vt_stream_p_t *stream = vt_get_stream(f);
    ASSERT_NE(stream, nullptr);
    EXPECT_FALSE(stream->is_text);
    int err = 0;
    EXPECT_EQ(stream->write(f, "abcdef", 6, &err), 6u);
    // Four back from the end of six bytes; the ioctl writes the resulting position, 2, back into
    // the struct.
    vt_stream_seek_t seek = {-4, 2};
    EXPECT_EQ(stream->ioctl(f, VT_STREAM_SEEK, reinterpret_cast<uintptr_t>(&seek), &err), 0u);
    EXPECT_EQ(seek.offset, 2);
    char buf[8] = {};
    EXPECT_EQ(stream->read(f, buf, sizeof(buf), &err), 4u);
    EXPECT_STREQ(buf, "cdef");
    EXPECT_EQ(stream->ioctl(f, VT_STREAM_CLOSE, 0, &err), 0u);
    EXPECT_EQ(stream->ioctl(f, VT_STREAM_CLOSE, 0, &err), 0u);  // closing twice is fine
    // After the close a read returns the error value and puts the reason in err, rather than
    // raising.
    EXPECT_EQ(stream->read(f, buf, 1, &err), VT_STREAM_ERROR);
    EXPECT_EQ(err, EBADF);
    FILINFO fno;
    ASSERT_EQ(f_stat(disk.fs(), "/s.bin", &fno), FR_OK);
    EXPECT_EQ(fno.fsize, 6u);
    ASSERT_EQ(vt_test_catch([&] { f = proto->open(fs, str("/s.bin"), str("r")); }), VT_OBJ_NULL);
    EXPECT_TRUE(vt_get_stream(f)->is_text);
}
