// The FAT layer on a RAM disk: layouts, open modes, names, seeks, directories,
// write protection, a full volume, and long randomised runs checked by fsck.fat.
#include <cerrno>
#include <random>
#include <set>

#include "lib/fatfs/ff.h"
#include "lib/fatfs/ff_internal.h"
#include "supervisor/shared/filesystem.h"
#include "tests/unit/fat_test_disk.h"

namespace {

// The generator's sequence is fixed by its seed, so equal arguments give equal bytes. Tests can
// therefore rebuild the expected content from (n, seed) instead of keeping a copy.
std::vector<uint8_t> pattern(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    std::mt19937 rng(seed);
    for (auto &b : v) {
        b = static_cast<uint8_t>(rng());
    }
    return v;
}

// Formats the disk and leaves it mounted. An au of 0 lets f_mkfs choose the cluster size. A
// failing ASSERT returns only from this helper, so the caller goes on unless it checks for fatal
// failures.
void format(fat_test_disk_t &d, BYTE opt = FM_FAT | FM_SFD, DWORD au = 0) {
    uint8_t work[512];
    ASSERT_EQ(f_mkfs(d.fs(), opt, au, work, sizeof(work)), FR_OK);
    ASSERT_EQ(f_mount(d.fs()), FR_OK);
}

// Creates the file or replaces its whole content.
void put_file(FATFS *fs, const char *path, const std::vector<uint8_t> &data) {
    FIL fp;
    ASSERT_EQ(f_open(fs, &fp, path, FA_WRITE | FA_CREATE_ALWAYS), FR_OK) << path;
    UINT bw;
    ASSERT_EQ(f_write(&fp, data.data(), data.size(), &bw), FR_OK);
    // A full volume gives FR_OK with a short count, so the count needs its own check.
    ASSERT_EQ(bw, data.size());
    ASSERT_EQ(f_close(&fp), FR_OK);
}

// Reads the whole file, sized by its directory entry. The checks are EXPECT because ASSERT can
// only be used in functions that return void.
std::vector<uint8_t> get_file(FATFS *fs, const char *path) {
    FIL fp;
    std::vector<uint8_t> out;
    EXPECT_EQ(f_open(fs, &fp, path, FA_READ), FR_OK) << path;
    out.resize(f_size(&fp));
    UINT br = 0;
    EXPECT_EQ(f_read(&fp, out.data(), out.size(), &br), FR_OK);
    EXPECT_EQ(br, out.size());
    f_close(&fp);
    return out;
}

std::vector<std::string> list_dir(FATFS *fs, const char *path) {
    DIR dir;
    std::vector<std::string> names;
    EXPECT_EQ(f_opendir(fs, &dir, path), FR_OK) << path;
    FILINFO fno;
    // The end of the directory is reported as FR_OK with an empty name, so both conditions are
    // needed.
    while (f_readdir(&dir, &fno) == FR_OK && fno.fname[0]) {
        names.push_back(fno.fname);
    }
    f_closedir(&dir);
    return names;
}

// Saves the disk as an image and requires both a good result and an empty list of complaints. The
// image is removed whether or not the checks hold.
void expect_fsck_clean(fat_test_disk_t &d, const char *tag) {
    std::string path = d.save(temp_image_path(tag));
    fsck_result_t r = fsck_image(path);
    EXPECT_TRUE(r.ok) << r.complaints;
    EXPECT_EQ(r.complaints, "");
    std::remove(path.c_str());
}

}  // namespace

// The layouts desktop formatters choose for these sizes (checked against mkfs.fat).
TEST(FatMkfs, LayoutFollowsVolumeSize) {
    // The sizes lie on both sides of the points where the FAT type or cluster size changes. In the
    // first row 1010 clusters of 4 sectors cover 4040 of the 4080 sectors, and the other 40 hold
    // the boot sector, the FATs and the root directory. In the last row FAT32 needs at least 65525
    // clusters, so 67584 sectors with one-sector clusters leave 2059 for everything else.
    struct layout_case_t {
        uint32_t sectors;
        BYTE opt;
        BYTE fs_type;
        WORD csize;
        DWORD clusters;  // 0: not checked
    } cases[] = {
        {4080, FM_FAT | FM_SFD, FS_FAT12, 4, 1010},
        {8192, FM_FAT | FM_SFD, FS_FAT12, 4, 2036},
        {32768, FM_ANY | FM_SFD, FS_FAT16, 4, 8167},
        {524288, FM_ANY | FM_SFD, FS_FAT16, 8, 0},
        {1048576, FM_ANY | FM_SFD, FS_FAT32, 8, 0},
        {65536 + 2048, FM_FAT32 | FM_SFD, FS_FAT32, 1, 0},
    };
    for (const layout_case_t &c : cases) {
        SCOPED_TRACE(c.sectors);
        fat_test_disk_t d(c.sectors);
        format(d, c.opt);
        EXPECT_EQ(d.fs()->fs_type, c.fs_type);
        EXPECT_EQ(d.fs()->csize, c.csize);
        if (c.clusters) {
            // The FAT begins with two reserved entries that stand for no cluster, so they are
            // subtracted.
            EXPECT_EQ(d.fs()->n_fatent - 2, c.clusters);
        }
        // Gives fsck a real chain to follow: 5000 bytes fill more than one cluster when clusters
        // are 512, 2048 or 4096 bytes.
        put_file(d.fs(), "/hello.txt", pattern(5000, 1));
        expect_fsck_clean(d, "layout");
    }
}

TEST(FatMkfs, FatOnlyRefusesAVolumeTooLargeForFat16) {
    fat_test_disk_t d(12u * 1024 * 1024);  // 6 GiB
    uint8_t work[512];
    // FAT16 has at most 65524 clusters, which even at 64 KiB each cover just under 4 GiB, so 6 GiB
    // cannot be formatted without FAT32.
    EXPECT_EQ(f_mkfs(d.fs(), FM_FAT | FM_SFD, 0, work, sizeof(work)), FR_INVALID_PARAMETER);
    EXPECT_EQ(f_mkfs(d.fs(), FM_FAT32, 0, work, sizeof(work)), FR_OK);  // the retry
    EXPECT_EQ(f_mount(d.fs()), FR_OK);
    EXPECT_EQ(d.fs()->fs_type, FS_FAT32);
}

TEST(FatMkfs, PartitionedDeviceFormatsInsideItsPartition) {
    // A partition record at sector 0 (partition 1: sectors 1 .. 4088), as the drive has.
    fat_test_disk_t d(4089, 1);
    // The first partition record starts at byte 446, with the type at +4, the first sector at +8
    // and the sector count at +12. Numbers are stored low byte first: 4088 is 0x0FF8, so byte 458
    // gets 0xF8 and byte 459 gets 0x0F. The last two bytes are the boot signature.
    std::array<uint8_t, 512> mbr{};
    mbr[446 + 4] = 0x06;
    mbr[446 + 8] = 1;
    mbr[446 + 12] = 4088 & 0xFF;
    mbr[446 + 13] = 4088 >> 8;
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
    d.data[0] = mbr;
    // The partition table is valid, but the partition it describes is still blank.
    EXPECT_EQ(f_mount(d.fs()), FR_NO_FILESYSTEM);
    // FM_SFD is left out here, unlike in the default of format(), because with it the volume would
    // start at sector 0 and replace the partition table.
    format(d, FM_ANY);
    EXPECT_EQ(d.data[0], mbr);  // the partition table is left as it is
    EXPECT_EQ(d.fs()->volbase, 1u);
    EXPECT_EQ(d.fs()->fs_type, FS_FAT12);
    // The volume starts at sector 1, which is byte 512 of the image.
    fsck_result_t r = fsck_image(d.save(temp_image_path("part")), 512);
    EXPECT_TRUE(r.ok) << r.complaints;
}

// Runs each open mode against an existing five-byte file and against a missing one. For a
// successful open it checks size, position and which transfers the handle permits.
TEST(FatFiles, OpenModes) {
    fat_test_disk_t d(4080);
    format(d);
    FATFS *fs = d.fs();
    ASSERT_EQ(f_mkdir(fs, "/dir"), FR_OK);
    struct mode_case_t {
        BYTE mode;
        bool exists;
        FRESULT res;
        FSIZE_t size;  // after the open
        FSIZE_t pos;
    } cases[] = {
        {FA_READ, true, FR_OK, 5, 0},
        {FA_READ, false, FR_NO_FILE, 0, 0},
        {FA_WRITE, true, FR_OK, 5, 0},
        {FA_WRITE, false, FR_NO_FILE, 0, 0},
        {FA_WRITE | FA_CREATE_ALWAYS, true, FR_OK, 0, 0},
        {FA_WRITE | FA_CREATE_ALWAYS, false, FR_OK, 0, 0},
        {FA_WRITE | FA_CREATE_NEW, true, FR_EXIST, 0, 0},
        {FA_WRITE | FA_CREATE_NEW, false, FR_OK, 0, 0},
        {FA_READ | FA_WRITE | FA_OPEN_ALWAYS, true, FR_OK, 5, 0},
        {FA_READ | FA_WRITE | FA_OPEN_ALWAYS, false, FR_OK, 0, 0},
        {FA_WRITE | FA_OPEN_APPEND, true, FR_OK, 5, 5},
        {FA_WRITE | FA_OPEN_APPEND, false, FR_OK, 0, 0},
    };
    for (const mode_case_t &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << (c.exists ? " existing" : " missing"));
        // Whatever the case before left behind is removed. The result is ignored because the file
        // may not exist.
        f_unlink(fs, "/f.txt");
        if (c.exists) {
            put_file(fs, "/f.txt", {'h', 'e', 'l', 'l', 'o'});
        }
        FIL fp;
        ASSERT_EQ(f_open(fs, &fp, "/f.txt", c.mode), c.res);
        // A failed open gives no handle that could be read, written or closed.
        if (c.res != FR_OK) {
            continue;
        }
        EXPECT_EQ(f_size(&fp), c.size);
        EXPECT_EQ(f_tell(&fp), c.pos);
        UINT n;
        char buf[4];
        // The access flags of the open decide, not the file: a handle without FA_READ refuses to
        // read. At the end of a file a read is still FR_OK and just returns no bytes.
        EXPECT_EQ(f_read(&fp, buf, 1, &n), (c.mode & FA_READ) ? FR_OK : FR_DENIED);
        EXPECT_EQ(f_write(&fp, "x", 1, &n), (c.mode & FA_WRITE) ? FR_OK : FR_DENIED);
        EXPECT_EQ(f_close(&fp), FR_OK);
        // The first close invalidates the handle, so a second one is refused.
        EXPECT_EQ(f_close(&fp), FR_INVALID_OBJECT);
    }
    FIL fp;
    // A directory is not found as a file, and creating a file over it is denied. /f.txt exists
    // here, since the last row of the table created it, so /f.txt/x has a file where a directory
    // is needed and fails like a missing path.
    EXPECT_EQ(f_open(fs, &fp, "/dir", FA_READ), FR_NO_FILE);
    EXPECT_EQ(f_open(fs, &fp, "/dir", FA_WRITE | FA_CREATE_ALWAYS), FR_DENIED);
    EXPECT_EQ(f_open(fs, &fp, "/no/such.txt", FA_READ), FR_NO_PATH);
    EXPECT_EQ(f_open(fs, &fp, "/f.txt/x", FA_READ), FR_NO_PATH);
    expect_fsck_clean(d, "modes");
}

TEST(FatFiles, SeekPastTheEndFillsWithZerosAndTruncateFrees) {
    fat_test_disk_t d(4080);
    format(d);
    FATFS *fs = d.fs();
    // Old data in the clusters a file will reuse must not show through.
    put_file(fs, "/old.bin", std::vector<uint8_t>(20000, 0xAB));
    ASSERT_EQ(f_unlink(fs, "/old.bin"), FR_OK);
    FIL fp;
    ASSERT_EQ(f_open(fs, &fp, "/gap.bin", FA_READ | FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    UINT n;
    ASSERT_EQ(f_write(&fp, "abc", 3, &n), FR_OK);
    // Seeking past the end of a writable file extends it to that position, and the one byte
    // written next makes the size 9001. Bytes 3 to 8999 were never written and must read as zeros.
    ASSERT_EQ(f_lseek(&fp, 9000), FR_OK);
    ASSERT_EQ(f_write(&fp, "z", 1, &n), FR_OK);
    EXPECT_EQ(f_size(&fp), 9001u);
    ASSERT_EQ(f_close(&fp), FR_OK);
    std::vector<uint8_t> want(9001, 0);
    want[0] = 'a', want[1] = 'b', want[2] = 'c', want[9000] = 'z';
    EXPECT_EQ(get_file(fs, "/gap.bin"), want);

    DWORD free_before;
    ASSERT_EQ(f_getfree(fs, &free_before), FR_OK);
    ASSERT_EQ(f_open(fs, &fp, "/gap.bin", FA_WRITE), FR_OK);
    // A cut exactly on a cluster boundary is the edge case: the first cluster must stay, and no
    // empty second one may be kept.
    ASSERT_EQ(f_lseek(&fp, 2048), FR_OK);  // exactly one cluster
    ASSERT_EQ(f_truncate(&fp), FR_OK);
    ASSERT_EQ(f_close(&fp), FR_OK);
    DWORD free_after;
    ASSERT_EQ(f_getfree(fs, &free_after), FR_OK);
    // 9001 bytes occupy 5 clusters of 2048 bytes, as four hold only 8192. One remains, so 4 come
    // back.
    EXPECT_EQ(free_after, free_before + 4);
    want.resize(2048);
    EXPECT_EQ(get_file(fs, "/gap.bin"), want);
    // A read-only open cannot seek past the end.
    ASSERT_EQ(f_open(fs, &fp, "/gap.bin", FA_READ), FR_OK);
    // The seek succeeds but stops at the file size.
    ASSERT_EQ(f_lseek(&fp, 100000), FR_OK);
    EXPECT_EQ(f_tell(&fp), 2048u);
    f_close(&fp);
    expect_fsck_clean(d, "seek");
}

TEST(FatFiles, ClusterLinkMapSeeksAFragmentedFile) {
    fat_test_disk_t d(4080);
    format(d);
    FATFS *fs = d.fs();
    // Interleave two files one cluster at a time, so each chain has many fragments.
    FIL a, b;
    ASSERT_EQ(f_open(fs, &a, "/a.bin", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    ASSERT_EQ(f_open(fs, &b, "/b.bin", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    // The first file needs 13 clusters (12 full ones and 100 bytes) and the second 12, so a
    // cluster of the second file follows each of the first file's clusters but the last.
    std::vector<uint8_t> da = pattern(2048 * 12 + 100, 7), db = pattern(2048 * 12, 8);
    UINT n;
    for (size_t off = 0; off < da.size(); off += 2048) {
        UINT len = static_cast<UINT>(std::min<size_t>(2048, da.size() - off));
        ASSERT_EQ(f_write(&a, da.data() + off, len, &n), FR_OK);
        if (off < db.size()) {
            ASSERT_EQ(f_write(&b, db.data() + off, 2048, &n), FR_OK);
        }
    }
    f_close(&a);
    f_close(&b);

    ASSERT_EQ(f_open(fs, &a, "/a.bin", FA_READ), FR_OK);
    // Element 0 tells f_lseek how many elements the table has. Four are too few, and the call then
    // stores the number required in the same element.
    DWORD small[4] = {4};
    a.cltbl = small;
    EXPECT_EQ(f_lseek(&a, CREATE_LINKMAP), FR_NOT_ENOUGH_CORE);
    DWORD needed = small[0];
    EXPECT_EQ(needed, 2u + 2 * 13);  // 13 fragments, each a (length, start) pair, and the end mark
    // The handle keeps only a pointer, so the table has to stay in place for as long as the handle
    // seeks with it.
    std::vector<DWORD> table(needed);
    table[0] = needed;
    a.cltbl = table.data();
    ASSERT_EQ(f_lseek(&a, CREATE_LINKMAP), FR_OK);
    std::mt19937 rng(3);
    for (int i = 0; i < 200; i++) {
        // Positions reach up to 9 bytes past the end, so some seeks are clipped to the file size.
        FSIZE_t pos = rng() % (da.size() + 10);
        // Up to 4999 bytes, which can touch four clusters of 2048 and so cross several fragments.
        UINT len = rng() % 5000;
        ASSERT_EQ(f_lseek(&a, pos), FR_OK);
        FSIZE_t expect_pos = std::min<FSIZE_t>(pos, da.size());
        ASSERT_EQ(f_tell(&a), expect_pos);
        std::vector<uint8_t> buf(len);
        ASSERT_EQ(f_read(&a, buf.data(), len, &n), FR_OK);
        // Near the end the read is short, and at the end it returns nothing.
        size_t want = std::min<size_t>(len, da.size() - expect_pos);
        ASSERT_EQ(n, want);
        ASSERT_TRUE(std::equal(buf.begin(), buf.begin() + n, da.begin() + expect_pos)) << "at " << pos;
    }
    f_close(&a);
}

TEST(FatNames, LongNamesCaseAndAliases) {
    fat_test_disk_t d(4080);
    format(d);
    FATFS *fs = d.fs();
    // A mix of plain 8.3 names, names that need long entries only for their case, spaces, several
    // dots, a leading dot and text outside ASCII. The snake lies beyond U+FFFF, so it takes a
    // surrogate pair in the UTF-16 of the long name entries.
    const char *names[] = {"code.py", "README", "Mixed.Case.Name.txt", "with space.txt", "ünïcödé ✓.dat",
                           "a.b.c.d", ".hidden", "UPPER.TXT", "lower.TXT", "emoji 🐍.py"};
    for (const char *name : names) {
        std::string path = std::string("/") + name;
        put_file(fs, path.c_str(), pattern(10, 1));
    }
    auto listed = list_dir(fs, "/");
    // Compared as sets, because only the spelling matters here and not the order of the entries.
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), std::set<std::string>(std::begin(names), std::end(names)));
    FILINFO fno;
    ASSERT_EQ(f_stat(fs, "/CODE.PY", &fno), FR_OK);  // case-insensitive lookup, stored spelling kept
    EXPECT_STREQ(fno.fname, "code.py");
    EXPECT_STREQ(fno.altname, "CODE.PY");
    ASSERT_EQ(f_stat(fs, "/MIXED.case.NAME.TXT", &fno), FR_OK);
    EXPECT_STREQ(fno.fname, "Mixed.Case.Name.txt");
    EXPECT_EQ(fno.fdate, 0x4921);  // 2016-09-01 16:43:34 without a time override
    // The time packs hours, minutes and halved seconds: 0x8571 is 16, 43 and 17, which is
    // 16:43:34. The date above packs years since 1980, month and day: 36, 9 and 1.
    EXPECT_EQ(fno.ftime, 0x8571);

    // Many names with the same 8.3 base get distinct numbered aliases.
    std::set<std::string> aliases;
    // Twelve names exceed what a one-digit suffix can number.
    for (int i = 0; i < 12; i++) {
        std::string path = "/long file name number " + std::to_string(i) + ".text";
        put_file(fs, path.c_str(), {});
        ASSERT_EQ(f_stat(fs, path.c_str(), &fno), FR_OK);
        aliases.insert(fno.altname);
    }
    EXPECT_EQ(aliases.size(), 12u);
    // The first alias takes six characters of the name without its spaces, then ~1, and the first
    // three letters of the extension.
    EXPECT_TRUE(aliases.count("LONGFI~1.TEX"));

    // A long name may have at most 255 characters, so the two strings lie on either side of the
    // limit.
    std::string longest(255, 'n'), too_long(256, 'n');
    put_file(fs, ("/" + longest).c_str(), {1});
    FIL fp;
    EXPECT_EQ(f_open(fs, &fp, ("/" + too_long).c_str(), FA_WRITE | FA_CREATE_ALWAYS), FR_INVALID_NAME);
    for (const char *bad : {"/a*b", "/a?b", "/a:b", "/a<b", "/a>b", "/a|b", "/a\"b", "/a\x01"}) {
        EXPECT_EQ(f_open(fs, &fp, bad, FA_WRITE | FA_CREATE_ALWAYS), FR_INVALID_NAME) << bad;
    }
    // The byte 0xFF cannot occur in UTF-8.
    EXPECT_EQ(f_open(fs, &fp, "/bad\xff.txt", FA_WRITE | FA_CREATE_ALWAYS), FR_INVALID_NAME);
    expect_fsck_clean(d, "names");
}

TEST(FatDirs, RenameChdirAndRemove) {
    fat_test_disk_t d(4080);
    format(d);
    FATFS *fs = d.fs();
    ASSERT_EQ(f_mkdir(fs, "/Long Directory"), FR_OK);
    ASSERT_EQ(f_mkdir(fs, "/Long Directory/sub"), FR_OK);
    EXPECT_EQ(f_mkdir(fs, "/Long Directory"), FR_EXIST);
    put_file(fs, "/Long Directory/sub/f.txt", pattern(3000, 2));
    put_file(fs, "/other.txt", {1, 2});
    // A rename refuses an existing target instead of replacing it.
    EXPECT_EQ(f_rename(fs, "/other.txt", "/Long Directory/sub/f.txt"), FR_EXIST);
    EXPECT_EQ(f_rename(fs, "/missing", "/x"), FR_NO_FILE);
    // The lookup ignores case and so finds the file itself under the new name, which must not
    // count as a clash.
    EXPECT_EQ(f_rename(fs, "/other.txt", "/OTHER.TXT"), FR_OK);  // a change of case only
    EXPECT_EQ(list_dir(fs, "/").back(), "OTHER.TXT");
    // Moving a directory below itself would cut the whole subtree off from the root.
    EXPECT_EQ(f_rename(fs, "/Long Directory", "/Long Directory/sub/inside"), FR_INVALID_NAME);

    ASSERT_EQ(f_chdir(fs, "/Long Directory/sub"), FR_OK);
    char cwd[97];
    ASSERT_EQ(f_getcwd(fs, cwd, sizeof(cwd)), FR_OK);
    EXPECT_STREQ(cwd, "/Long Directory/sub");
    char tiny[8];
    // The path has 19 characters and a terminator, which do not fit in 8 bytes.
    EXPECT_EQ(f_getcwd(fs, tiny, sizeof(tiny)), FR_NOT_ENOUGH_CORE);
    EXPECT_EQ(f_unlink(fs, "/Long Directory/sub"), FR_DENIED);  // the current directory
    EXPECT_EQ(get_file(fs, "f.txt"), pattern(3000, 2));        // relative to it
    ASSERT_EQ(f_chdir(fs, ".."), FR_OK);
    ASSERT_EQ(f_getcwd(fs, cwd, sizeof(cwd)), FR_OK);
    EXPECT_STREQ(cwd, "/Long Directory");
    ASSERT_EQ(f_chdir(fs, "/"), FR_OK);
    ASSERT_EQ(f_getcwd(fs, cwd, sizeof(cwd)), FR_OK);
    EXPECT_STREQ(cwd, "/");

    // Moving a directory updates its parent link.
    ASSERT_EQ(f_rename(fs, "/Long Directory/sub", "/moved"), FR_OK);
    // Leaving the moved directory through .. must lead to the root, its new parent, and not to the
    // old one.
    ASSERT_EQ(f_chdir(fs, "/moved"), FR_OK);
    ASSERT_EQ(f_chdir(fs, ".."), FR_OK);
    ASSERT_EQ(f_getcwd(fs, cwd, sizeof(cwd)), FR_OK);
    EXPECT_STREQ(cwd, "/");
    EXPECT_EQ(get_file(fs, "/moved/f.txt"), pattern(3000, 2));
    EXPECT_EQ(f_unlink(fs, "/moved"), FR_DENIED);  // not empty
    ASSERT_EQ(f_unlink(fs, "/moved/f.txt"), FR_OK);
    ASSERT_EQ(f_unlink(fs, "/moved"), FR_OK);
    FILINFO fno;
    // The result depends on what is missing: the last component gives FR_NO_FILE, a directory on
    // the way gives FR_NO_PATH.
    EXPECT_EQ(f_stat(fs, "/moved", &fno), FR_NO_FILE);
    EXPECT_EQ(f_stat(fs, "/moved/f.txt", &fno), FR_NO_PATH);

    FILINFO when{};
    when.fdate = (20 << 9) | (3 << 5) | 4;  // 2000-03-04
    // Seconds are stored halved, so this is 05:06:14.
    when.ftime = (5 << 11) | (6 << 5) | 7;
    ASSERT_EQ(f_utime(fs, "/OTHER.TXT", &when), FR_OK);
    ASSERT_EQ(f_stat(fs, "/OTHER.TXT", &fno), FR_OK);
    EXPECT_EQ(fno.fdate, when.fdate);
    EXPECT_EQ(fno.ftime, when.ftime);
    expect_fsck_clean(d, "dirs");
}

TEST(FatVolume, LabelsAndWriteProtection) {
    fat_test_disk_t d(4080);
    format(d);
    FATFS *fs = d.fs();
    // Eleven characters and a terminator.
    char label[12];
    DWORD vsn;
    ASSERT_EQ(f_getlabel(fs, label, &vsn), FR_OK);
    EXPECT_STREQ(label, "");
    ASSERT_EQ(f_setlabel(fs, "ferrowick"), FR_OK);
    ASSERT_EQ(f_getlabel(fs, label, nullptr), FR_OK);
    // The label is stored in upper case.
    EXPECT_STREQ(label, "FERROWICK");
    // The boot sector's label field is 11 bytes at offset 43, so a name of 9 letters is followed
    // by two spaces.
    EXPECT_EQ(std::memcmp(d.data[0].data() + 43, "FERROWICK  ", 11), 0);  // the boot sector's copy
    EXPECT_EQ(f_setlabel(fs, "TOO LONG LABEL"), FR_INVALID_NAME);
    EXPECT_EQ(f_setlabel(fs, "A*B"), FR_INVALID_NAME);
    put_file(fs, "/keep.txt", {1, 2, 3});
    ASSERT_EQ(f_mkdir(fs, "/dir"), FR_OK);

    FIL open_before;
    // Opened while writing is still allowed, to show that protection also stops a handle that was
    // writable when opened.
    ASSERT_EQ(f_open(fs, &open_before, "/keep.txt", FA_WRITE), FR_OK);
    d.set_read_only(true);
    FIL fp;
    FILINFO fno{};
    UINT n;
    // FA_READ with FA_OPEN_APPEND is refused as well, because that mode may create the file and so
    // counts as writing.
    for (BYTE mode : {BYTE(FA_WRITE), BYTE(FA_WRITE | FA_CREATE_ALWAYS), BYTE(FA_READ | FA_OPEN_APPEND),
                      BYTE(FA_WRITE | FA_CREATE_NEW)}) {
        EXPECT_EQ(f_open(fs, &fp, "/keep.txt", mode), FR_WRITE_PROTECTED) << int(mode);
    }
    EXPECT_EQ(f_write(&open_before, "x", 1, &n), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_mkdir(fs, "/new"), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_unlink(fs, "/keep.txt"), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_unlink(fs, "/dir"), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_rename(fs, "/keep.txt", "/k.txt"), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_setlabel(fs, "X"), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_utime(fs, "/keep.txt", &fno), FR_WRITE_PROTECTED);
    // Reading goes on working, and none of the refused calls has changed the file.
    EXPECT_EQ(get_file(fs, "/keep.txt"), (std::vector<uint8_t>{1, 2, 3}));
    d.set_read_only(false);
    f_close(&open_before);
    expect_fsck_clean(d, "label");
}

TEST(FatVolume, FullVolumeWritesShortAndRecovers) {
    fat_test_disk_t d(400);
    format(d);
    FATFS *fs = d.fs();
    DWORD free_start;
    ASSERT_EQ(f_getfree(fs, &free_start), FR_OK);
    FIL fp;
    ASSERT_EQ(f_open(fs, &fp, "/fill.bin", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    std::vector<uint8_t> chunk = pattern(3000, 9);
    UINT n = 0;
    size_t total = 0;
    do {
        // Running out of space is no error for f_write. It returns FR_OK with fewer bytes than
        // asked, and that ends the loop.
        ASSERT_EQ(f_write(&fp, chunk.data(), chunk.size(), &n), FR_OK);
        total += n;
    } while (n == chunk.size());
    // Each free cluster of 2048 bytes ends up holding data. The directory entry costs none,
    // because the root directory of this volume has its own fixed area.
    EXPECT_EQ(total, static_cast<size_t>(free_start) * 2048);
    ASSERT_EQ(f_close(&fp), FR_OK);
    DWORD free_now;
    ASSERT_EQ(f_getfree(fs, &free_now), FR_OK);
    EXPECT_EQ(free_now, 0u);
    // A new directory needs a cluster for its own entries.
    EXPECT_EQ(f_mkdir(fs, "/nodir"), FR_DENIED);
    expect_fsck_clean(d, "full");
    ASSERT_EQ(f_unlink(fs, "/fill.bin"), FR_OK);
    ASSERT_EQ(f_getfree(fs, &free_now), FR_OK);
    EXPECT_EQ(free_now, free_start);
}

// Free clusters as counted from the FAT on the device (a fresh mount forgets the count).
DWORD free_on_device(FATFS *fs) {
    DWORD n = 0;
    // Mounting again drops the cached count, so the number comes from the FAT itself.
    EXPECT_EQ(f_mount(fs), FR_OK);
    EXPECT_EQ(f_getfree(fs, &n), FR_OK);
    return n;
}

// Fill the volume with /fill.bin, leaving `spare` clusters free.
void fill_volume(FATFS *fs, DWORD spare) {
    FIL fp;
    ASSERT_EQ(f_open(fs, &fp, "/fill.bin", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    std::vector<uint8_t> chunk(4096, 0x5A);
    UINT n;
    // Writes until the volume is full, so the file ends exactly on a cluster boundary.
    do {
        ASSERT_EQ(f_write(&fp, chunk.data(), chunk.size(), &n), FR_OK);
    } while (n == chunk.size());
    DWORD csz = fs->csize * 512u;
    // (size - 1) / csz * csz is the start of the last cluster, and each further spare cluster
    // moves the cut back by one more. For a file of 90 clusters, spare = 1 cuts at 89 and frees
    // one, while spare = 2 cuts at 88 and frees two.
    ASSERT_EQ(f_lseek(&fp, (f_size(&fp) - 1) / csz * csz - (spare - 1) * csz), FR_OK);
    ASSERT_EQ(f_truncate(&fp), FR_OK);
    ASSERT_EQ(f_close(&fp), FR_OK);
    DWORD nfree;
    ASSERT_EQ(f_getfree(fs, &nfree), FR_OK);
    ASSERT_EQ(nfree, spare);
}

// Fill directory `dir` (a sub-directory) up to the end of its last cluster with 8.3 names.
void fill_directory(FATFS *fs, const char *dir) {
    // A directory entry takes 32 bytes. The count starts at 2 because . and .. use the first two
    // entries. A cluster of 2048 bytes has 64 entries and so takes 62 files, one of 512 bytes
    // takes 14. The upper-case 8.3 names need a single entry each, and empty files use no
    // clusters, so only the directory fills up.
    UINT per_cluster = fs->csize * 512u / 32;
    for (UINT i = 2; i < per_cluster; i++) {
        put_file(fs, (std::string(dir) + "/F" + std::to_string(i) + ".TXT").c_str(), {});
    }
}

// A failed operation gives back every cluster it took: nothing leaks, the listing and
// the volume stay as they were and fsck.fat finds nothing.
TEST(FatVolume, FailedOperationsLeakNothing) {
    // setup brings the volume to the point where fail cannot finish, and fail must report
    // FR_DENIED. A cluster_bytes of 0 leaves the cluster size to f_mkfs.
    struct leak_case_t {
        const char *name;
        DWORD cluster_bytes;
        void (*setup)(FATFS *);
        FRESULT (*fail)(FATFS *);
    } cases[] = {
        {"mkdir in a full root directory", 0,
         [](FATFS *fs) {
             // The root directory has a fixed number of entries here, so creating empty files
             // until one is denied fills it without using clusters. The mkdir that follows has
             // space for its own cluster but no entry to point to it.
             for (int i = 0;; i++) {
                 FIL fp;
                 FRESULT res = f_open(fs, &fp, ("/R" + std::to_string(i) + ".TXT").c_str(), FA_WRITE | FA_CREATE_NEW);
                 if (res == FR_DENIED) {
                     break;
                 }
                 ASSERT_EQ(res, FR_OK);
                 f_close(&fp);
             }
         },
         [](FATFS *fs) { return f_mkdir(fs, "/newdir"); }},
        {"mkdir whose parent cannot grow", 0,
         [](FATFS *fs) {
             ASSERT_EQ(f_mkdir(fs, "/sub"), FR_OK);
             fill_directory(fs, "/sub");
             // One cluster is enough for the new directory but not for the extension of /sub that
             // its entry needs. A cluster taken before the failure has to be returned.
             fill_volume(fs, 1);
         },
         [](FATFS *fs) { return f_mkdir(fs, "/sub/newdir"); }},
        {"long name that needs two new directory clusters", 512,
         [](FATFS *fs) {
             ASSERT_EQ(f_mkdir(fs, "/sub"), FR_OK);
             fill_directory(fs, "/sub");
             fill_volume(fs, 1);
         },
         [](FATFS *fs) {
             FIL fp;
             // A long entry holds 13 characters, so 200 need 16 entries, and the short entry makes
             // 17. A 512-byte cluster holds 16 entries, so /sub must grow by two clusters while
             // only one is free.
             return f_open(fs, &fp, ("/sub/" + std::string(200, 'n')).c_str(), FA_WRITE | FA_CREATE_ALWAYS);
         }},
        {"replacement larger than the free space", 0,
         [](FATFS *fs) {
             put_file(fs, "/keep.bin", pattern(5000, 3));
             fill_volume(fs, 2);
         },
         [](FATFS *fs) {
             FIL fp;
             EXPECT_EQ(f_open(fs, &fp, "/keep.bin", FA_WRITE | FA_CREATE_ALWAYS | FA_REPLACE), FR_OK);
             // Three clusters of data against two free ones. The old content still occupies its
             // own clusters, as a replacement does not release them until it is committed.
             std::vector<uint8_t> data = pattern(3 * fs->csize * 512, 4);
             UINT bw;
             EXPECT_EQ(f_write(&fp, data.data(), data.size(), &bw), FR_OK);
             EXPECT_LT(bw, data.size());
             // Drops the replacement and returns its clusters, leaving the entry with the old
             // content.
             EXPECT_EQ(f_discard(&fp), FR_OK);
             // A short write is not an error code, so the case itself supplies the result that the
             // common check expects.
             return FR_DENIED;
         }},
    };
    for (const leak_case_t &c : cases) {
        SCOPED_TRACE(c.name);
        fat_test_disk_t d(400);
        format(d, FM_FAT | FM_SFD, c.cluster_bytes);
        FATFS *fs = d.fs();
        c.setup(fs);
        // An ASSERT inside setup or its helpers returns only from that function, so the failure
        // has to be noticed here.
        if (testing::Test::HasFatalFailure()) {
            return;
        }
        // Counted from the device before and after the failure, so a cluster lost in the FAT shows
        // up even if the cached count looks right.
        DWORD free_before = free_on_device(fs);
        std::vector<std::string> root = list_dir(fs, "/");
        // Only the replacement case has this file. For the others keep stays empty and the
        // comparison below is skipped.
        std::vector<uint8_t> keep = f_stat(fs, "/keep.bin", nullptr) == FR_OK ? get_file(fs, "/keep.bin") : std::vector<uint8_t>{};
        EXPECT_EQ(c.fail(fs), FR_DENIED);
        EXPECT_EQ(free_on_device(fs), free_before);
        EXPECT_EQ(list_dir(fs, "/"), root);
        if (!keep.empty()) {
            EXPECT_EQ(get_file(fs, "/keep.bin"), keep);
        }
        expect_fsck_clean(d, "leak");
    }
}

// A replacement reaches the entry only when it is complete; then the old chain is freed.
TEST(FatFiles, ReplaceSwitchesTheEntryOnlyOnCommit) {
    fat_test_disk_t d(4080);
    format(d);
    FATFS *fs = d.fs();
    std::vector<uint8_t> old_data = pattern(9000, 1), new_data = pattern(5000, 2);
    put_file(fs, "/f.bin", old_data);
    DWORD free_start = free_on_device(fs);
    FIL fp;
    ASSERT_EQ(f_open(fs, &fp, "/f.bin", FA_WRITE | FA_CREATE_ALWAYS | FA_REPLACE), FR_OK);
    UINT bw;
    ASSERT_EQ(f_write(&fp, new_data.data(), new_data.size(), &bw), FR_OK);
    // The path is opened a second time while the replacement is still being written.
    EXPECT_EQ(get_file(fs, "/f.bin"), old_data);  // other readers still see the old content
    ASSERT_EQ(f_close(&fp), FR_OK);
    EXPECT_EQ(get_file(fs, "/f.bin"), new_data);
    EXPECT_EQ(free_on_device(fs), free_start + 2);  // 9000 bytes took 5 clusters of 2048, 5000 take 3
    // A file that did not exist gets its entry at open and its data at commit.
    ASSERT_EQ(f_open(fs, &fp, "/new.bin", FA_WRITE | FA_CREATE_ALWAYS | FA_REPLACE), FR_OK);
    ASSERT_EQ(f_write(&fp, new_data.data(), new_data.size(), &bw), FR_OK);
    // Discarding leaves the entry made at open, with size 0, and returns the clusters already
    // written.
    ASSERT_EQ(f_discard(&fp), FR_OK);
    EXPECT_EQ(get_file(fs, "/new.bin"), std::vector<uint8_t>{});
    EXPECT_EQ(free_on_device(fs), free_start + 2);
    expect_fsck_clean(d, "replace");
}

// An operation that meets a broken chain fails before it writes anything.
TEST(FatFiles, BrokenChainsFailWithNothingWritten) {
    struct break_case_t {
        const char *name;
        // 1 is a marker that is replaced by the file's real first cluster when the link is
        // written. 0xFF0 is 4080, beyond the volume's 1010 clusters but below the values from
        // 0xFF8 that end a FAT12 chain, so it must be recognised as out of range.
        DWORD link;  // what the file's second cluster is made to point to (first: its own first cluster)
    } breaks[] = {{"free cluster inside the chain", 0}, {"loop back to the start", 1}, {"beyond the volume", 0xFF0}};
    struct op_case_t {
        const char *name;
        FRESULT (*run)(FATFS *);
    } ops[] = {
        {"unlink", [](FATFS *fs) { return f_unlink(fs, "/broken.bin"); }},
        {"truncating open", [](FATFS *fs) {
             FIL fp;
             return f_open(fs, &fp, "/broken.bin", FA_WRITE | FA_CREATE_ALWAYS);
         }},
        {"replacing open", [](FATFS *fs) {
             FIL fp;
             return f_open(fs, &fp, "/broken.bin", FA_WRITE | FA_CREATE_ALWAYS | FA_REPLACE);
         }},
    };
    for (const break_case_t &b : breaks) {
        for (const op_case_t &op : ops) {
            SCOPED_TRACE(std::string(b.name) + ", " + op.name);
            fat_test_disk_t d(4080);
            format(d);
            FATFS *fs = d.fs();
            // Three clusters, so the second one has a link in the middle of the chain that can be
            // damaged.
            put_file(fs, "/broken.bin", pattern(3 * 2048, 5));
            FIL fp;
            ASSERT_EQ(f_open(fs, &fp, "/broken.bin", FA_READ), FR_OK);
            DWORD first = fp.obj.sclust;
            f_close(&fp);
            // get_fat takes an object, but only the volume is needed to read a link.
            FFOBJID obj{};
            obj.fs = fs;
            DWORD second = ff::get_fat(&obj, first);
            ASSERT_EQ(ff::put_fat(fs, second, b.link == 1 ? first : b.link), FR_OK);
            // Writes the damaged link out first, so that it is part of the snapshot taken next.
            ASSERT_EQ(ff::sync_fs(fs), FR_OK);
            auto before = d.data;
            EXPECT_EQ(op.run(fs), FR_INT_ERR);
            // Flushes whatever the failed operation may have left in the sector buffer. Without
            // it, a change not yet written would escape the comparison.
            ff::sync_fs(fs);
            // Compares the whole disk, sector by sector. EXPECT_TRUE keeps a mismatch from
            // printing all of it.
            EXPECT_TRUE(d.data == before);
        }
    }
}

TEST(FatVolume, ResultsMapToErrorNumbers) {
    // Several results share one error number, so the failure text names the result to show which
    // row is wrong.
    const std::pair<FRESULT, int> table[] = {
        {FR_OK, 0}, {FR_DISK_ERR, EIO}, {FR_INT_ERR, EIO}, {FR_NOT_READY, EBUSY}, {FR_NO_FILE, ENOENT},
        {FR_NO_PATH, ENOENT}, {FR_INVALID_NAME, EINVAL}, {FR_DENIED, EACCES}, {FR_EXIST, EEXIST},
        {FR_INVALID_OBJECT, EINVAL}, {FR_WRITE_PROTECTED, EROFS}, {FR_INVALID_DRIVE, ENODEV},
        {FR_NOT_ENABLED, ENODEV}, {FR_NO_FILESYSTEM, ENODEV}, {FR_MKFS_ABORTED, EIO}, {FR_TIMEOUT, EIO},
        {FR_LOCKED, EIO}, {FR_NOT_ENOUGH_CORE, ENOMEM}, {FR_TOO_MANY_OPEN_FILES, EMFILE},
        {FR_INVALID_PARAMETER, EINVAL},
    };
    for (auto [res, err] : table) {
        EXPECT_EQ(fresult_to_errno(res), err) << fresult_name(res);
    }
}

TEST(FatVolume, DiskErrorsAreReported) {
    fat_test_disk_t d(4080);
    format(d);
    // Set only after formatting, which has to write. Both calls below must change the disk and so
    // have to pass the error on.
    d.fail_writes = true;
    FIL fp;
    EXPECT_EQ(f_open(d.fs(), &fp, "/x.txt", FA_WRITE | FA_CREATE_ALWAYS), FR_DISK_ERR);
    EXPECT_EQ(f_mkdir(d.fs(), "/d"), FR_DISK_ERR);
}

// ---- Randomised runs against an in-memory model ----

namespace {

// What the volume should contain. Paths have no leading slash, and directories are kept in lower
// case like the files. The root is present from the start, so picking a random directory cannot
// fail.
struct fat_model_t {
    std::map<std::string, std::vector<uint8_t>> files;  // lower-case path -> content
    std::set<std::string> dirs{""};                     // "" is the root
};

// "d1/b" gives "d1" and "b" gives the root. The root is its own parent, which is why the listing
// code below has to leave out the empty path.
std::string parent_of(const std::string &p) {
    size_t s = p.rfind('/');
    return s == std::string::npos ? "" : p.substr(0, s);
}

// Applies random operations to the volume and to the model alike, predicts each result from the
// model, and compares the two completely at the end. The seed fixes the sequence, and the trace
// names seed and step, so a failure can be repeated.
void run_random(fat_test_disk_t &d, uint32_t seed, int steps) {
    FATFS *fs = d.fs();
    std::mt19937 rng(seed);
    fat_model_t m;
    const char *leaf_names[] = {"a.txt", "b", "long name number one.text", "Zeta.py", "x y z", "data.bin",
                                "ümlaut.txt", "q"};
    const char *dir_names[] = {"d1", "Directory Two", "sub"};
    auto pick_dir = [&]() {
        auto it = m.dirs.begin();
        std::advance(it, rng() % m.dirs.size());
        return *it;
    };
    auto join = [](const std::string &dir, const std::string &leaf) { return dir.empty() ? leaf : dir + "/" + leaf; };
    // Only ASCII letters need folding, as the one name with another letter is already in lower
    // case.
    auto lower = [](std::string s) {
        for (char &c : s) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        return s;
    };
    auto exists = [&](const std::string &p) { return m.files.count(lower(p)) || m.dirs.count(lower(p)); };
    for (int step = 0; step < steps; step++) {
        std::string dir = pick_dir();
        std::string path = join(dir, leaf_names[rng() % VT_ARRAY_SIZE(leaf_names)]);
        // key addresses the model and abs the volume. The directory part comes from the model in
        // lower case, so the volume's lookup that ignores case is exercised all the time.
        std::string key = lower(path), abs = "/" + path;
        // Four of the ten values write, and the other six operations get one each, so files appear
        // faster than they vanish.
        int op = rng() % 10;
        SCOPED_TRACE(testing::Message() << "seed " << seed << " step " << step << " op " << op << " " << abs);
        if (op <= 3) {  // write at a position (create, overwrite, append or extend)
            if (m.dirs.count(key)) {
                continue;
            }
            FIL fp;
            BYTE mode = FA_READ | FA_WRITE | (rng() % 4 == 0 ? FA_CREATE_ALWAYS : FA_OPEN_ALWAYS);
            ASSERT_EQ(f_open(fs, &fp, abs.c_str(), mode), FR_OK);
            // Creates the model's entry if it is missing, just as both open modes create the file.
            auto &content = m.files[key];
            if (mode & FA_CREATE_ALWAYS) {
                content.clear();
            }
            // About a third of the writes append. The rest start anywhere up to 2999 bytes past
            // the end, which also leaves gaps.
            size_t pos = rng() % 3 == 0 ? content.size() : rng() % (content.size() + 3000);
            size_t len = rng() % 3 == 0 ? rng() % 9000 : rng() % 600;
            std::vector<uint8_t> data = pattern(len, rng());
            ASSERT_EQ(f_lseek(&fp, pos), FR_OK);
            UINT bw;
            ASSERT_EQ(f_write(&fp, data.data(), len, &bw), FR_OK);
            ASSERT_EQ(bw, len);
            // The gap before pos becomes zeros. This also holds for len = 0, because the seek
            // alone has already extended the file to pos.
            if (content.size() < pos + len) {
                content.resize(pos + len, 0);
            }
            std::copy(data.begin(), data.end(), content.begin() + pos);
            ASSERT_EQ(f_close(&fp), FR_OK);
        } else if (op == 4) {  // truncate
            if (!m.files.count(key)) {
                continue;
            }
            auto &content = m.files[key];
            // The end itself is included, where truncating changes nothing.
            size_t at = rng() % (content.size() + 1);
            FIL fp;
            ASSERT_EQ(f_open(fs, &fp, abs.c_str(), FA_WRITE), FR_OK);
            ASSERT_EQ(f_lseek(&fp, at), FR_OK);
            ASSERT_EQ(f_truncate(&fp), FR_OK);
            ASSERT_EQ(f_close(&fp), FR_OK);
            content.resize(at);
        } else if (op == 5) {  // rename a file
            if (!m.files.count(key)) {
                continue;
            }
            // The target directory is drawn separately, so a rename can also move the file.
            std::string to = join(pick_dir(), leaf_names[rng() % VT_ARRAY_SIZE(leaf_names)]);
            FRESULT res = f_rename(fs, abs.c_str(), ("/" + to).c_str());
            if (lower(to) == key) {
                ASSERT_EQ(res, FR_OK);
            } else if (exists(to)) {
                ASSERT_EQ(res, FR_EXIST);
            } else {
                ASSERT_EQ(res, FR_OK);
                // Copied before the old key is erased, which would destroy the content.
                auto content = m.files[key];
                m.files.erase(key);
                m.files[lower(to)] = content;
            }
        } else if (op == 6) {  // delete a file
            FRESULT res = f_unlink(fs, abs.c_str());
            if (m.files.count(key)) {
                ASSERT_EQ(res, FR_OK);
                m.files.erase(key);
            } else if (!m.dirs.count(key)) {
                ASSERT_EQ(res, FR_NO_FILE);
            }
        } else if (op == 7) {  // mkdir
            std::string nd = join(dir, dir_names[rng() % VT_ARRAY_SIZE(dir_names)]);
            FRESULT res = f_mkdir(fs, ("/" + nd).c_str());
            if (exists(nd)) {
                ASSERT_EQ(res, FR_EXIST);
            } else if (std::count(nd.begin(), nd.end(), '/') < 3) {
                ASSERT_EQ(res, FR_OK);
                m.dirs.insert(lower(nd));
            } else {
                ASSERT_EQ(res, FR_OK);
                ASSERT_EQ(f_unlink(fs, ("/" + nd).c_str()), FR_OK);  // keep the tree shallow
            }
        } else if (op == 8) {  // rmdir
            if (dir.empty()) {
                continue;
            }
            // The model decides whether the directory is empty: no file and no directory may have
            // it as parent.
            bool empty = true;
            for (auto &[p, c] : m.files) {
                empty &= parent_of(p) != dir;
            }
            for (auto &p : m.dirs) {
                empty &= p.empty() || parent_of(p) != dir;
            }
            FRESULT res = f_unlink(fs, ("/" + dir).c_str());
            // A directory that still has entries must be refused, and then the model stays as it
            // is.
            ASSERT_EQ(res, empty ? FR_OK : FR_DENIED);
            if (empty) {
                m.dirs.erase(dir);
            }
        } else {  // read back a file
            if (!m.files.count(key)) {
                continue;
            }
            ASSERT_EQ(get_file(fs, abs.c_str()), m.files[key]);
        }
    }
    // Every file reads back, and every directory lists exactly the model's entries.
    for (auto &[p, c] : m.files) {
        ASSERT_EQ(get_file(fs, ("/" + p).c_str()), c) << p;
    }
    for (auto &dir : m.dirs) {
        std::set<std::string> want;
        for (auto &[p, c] : m.files) {
            if (parent_of(p) == dir && !p.empty()) {
                // Leaves only the last component: for the directory "d1" the path "d1/b" is cut
                // after 3 characters. Below the root there is no prefix to remove.
                want.insert(p.substr(dir.empty() ? 0 : dir.size() + 1));
            }
        }
        for (auto &p : m.dirs) {
            if (!p.empty() && parent_of(p) == dir) {
                want.insert(p.substr(dir.empty() ? 0 : dir.size() + 1));
            }
        }
        std::set<std::string> got;
        for (auto &name : list_dir(fs, ("/" + dir).c_str())) {
            // The volume lists names as they were first spelled, so they are folded before the
            // comparison.
            got.insert(lower(name));
        }
        ASSERT_EQ(got, want) << "directory /" << dir;
    }
}

}  // namespace

TEST(FatRandom, LongSequencesMatchTheModelAndPassFsck) {
    // The three volumes cover the three FAT types. 40000 sectors with one-sector clusters give
    // more than FAT12 can count and fewer than the 65525 from which FAT32 starts.
    struct volume_case_t {
        uint32_t sectors;
        BYTE opt;
        DWORD au;
    } volumes[] = {
        {4080, FM_FAT | FM_SFD, 0},             // FAT12, 2 KiB clusters
        {40000, FM_FAT | FM_SFD, 1},            // FAT16, 512-byte clusters
        {65536 + 4096, FM_FAT32 | FM_SFD, 1},   // FAT32, 512-byte clusters
    };
    for (const volume_case_t &v : volumes) {
        for (uint32_t seed : {11u, 22u, 33u}) {
            SCOPED_TRACE(testing::Message() << v.sectors << " sectors, seed " << seed);
            fat_test_disk_t d(v.sectors);
            format(d, v.opt, v.au);
            // run_random treats a short write as a failure, so a much smaller volume or many more
            // steps could fail simply because the disk is full.
            run_random(d, seed, 400);
            // An ASSERT in run_random ends only that function, and checking the image after it
            // would add nothing useful.
            if (HasFatalFailure()) {
                return;
            }
            // Remount from the device and check again.
            ASSERT_EQ(f_mount(d.fs()), FR_OK);
            expect_fsck_clean(d, "random");
        }
    }
}
