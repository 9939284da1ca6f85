// The internal drive's flash store, block device and filesystem start-up on the
// virtual board's NOR flash, including power loss through the flash fault hook.
#include <zephyr/storage/flash_map.h>
#include <zephyr/sys/printk.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <sstream>

#include "lib/fatfs/ff.h"
#include "py/gc.h"
#include "py/vtstate.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/flash.h"
#include "supervisor/shared/tick.h"
#include "tests/unit/fat_test_disk.h"
#include "tests/unit/test_env.h"
#include "tests/unit/vm_source_env.h"

namespace {

// 2 MiB holds 4096 blocks of 512 bytes. Two 4096-byte pages of 8 blocks each are taken off: 4096 -
// 16 = 4080, so valid block numbers run from 0 to 4079.
constexpr uint32_t BLOCKS = 4080;  // 2 MiB partition less the journal and scratch pages

// The string is sized first so the log can be copied straight into it, then cut to the length the
// call returns. Tests compare the result exactly, which works because SetUp() clears the log.
std::string os_log() {
    std::string s(16384, '\0');
    s.resize(host_os_log_text(s.data(), s.size()));
    return s;
}

// The same seed gives the same 512 bytes, so a test need only remember a number to know what a
// block should hold. Giving a rewrite a new seed, such as 1009 after 9, makes old and new contents
// distinguishable.
std::vector<uint8_t> block_pattern(uint32_t seed) {
    std::vector<uint8_t> v(512);
    std::mt19937 rng(seed);
    for (auto &b : v) {
        b = static_cast<uint8_t>(rng());
    }
    return v;
}

// Each test starts on a newly attached, blank partition with an empty log. The store, the dirty
// flag and the VM's mount pointers are globals that outlive a test, so TearDown() puts them back
// by hand.
class FlashStore : public VtTest {
protected:
    void SetUp() override {
        VtTest::SetUp();
        ASSERT_EQ(host_flash_attach(nullptr, HOST_FLASH_DEFAULT_PARTITION_SIZE), 0);
        host_os_log_clear();
    }
    void TearDown() override {
        // Cleared here as well as in the tests, because a failed ASSERT leaves a test before its
        // own clean-up runs. The store is then reset while its flash is still attached.
        supervisor_flash_fail_cache_allocation_for_test(false);
        supervisor_flash_reset_for_test();
        host_flash_detach();
        filesystem_dirty = false;
        // filesystem_init() enters the drive in this table, so both pointers are cleared to keep
        // one test's mount from showing up in the next.
        VT_STATE_VM(vfs_mount_table) = nullptr;
        VT_STATE_VM(vfs_cur) = nullptr;
        VtTest::TearDown();
    }
    // The store returns 0 for success. An ASSERT in a helper leaves just the helper: the failure
    // is recorded, but the calling test carries on.
    void write_block(uint32_t block, uint32_t seed) {
        ASSERT_EQ(supervisor_flash_write_blocks(block_pattern(seed).data(), block, 1), 0u);
    }
    // Reads through the store, so it sees data still waiting in the cache. Paired with
    // expect_flash_block(), which looks at the raw flash, it shows whether a write has been
    // flushed yet.
    void expect_block(uint32_t block, uint32_t seed) {
        std::vector<uint8_t> buf(512);
        ASSERT_EQ(supervisor_flash_read_blocks(buf.data(), block, 1), 0u);
        EXPECT_EQ(buf, block_pattern(seed)) << "block " << block;
    }
    void expect_flash_block(uint32_t block, uint32_t seed) {
        // Block n lies at byte n * 512 of the partition, with nothing in front of it; block 9
        // starts at 4608.
        const uint8_t *p = host_flash_data() + block * 512;
        EXPECT_EQ(std::vector<uint8_t>(p, p + 512), block_pattern(seed)) << "flash block " << block;
    }
    // Copies the raw flash, not the store's view of it, so callers flush first or cached writes
    // will be absent from the image. The file holds the whole partition, including the pages
    // beyond the last block.
    std::string save_partition(const char *tag) {
        std::string path = temp_image_path(tag);
        FILE *f = std::fopen(path.c_str(), "wb");
        std::fwrite(host_flash_data(), 1, HOST_FLASH_DEFAULT_PARTITION_SIZE, f);
        std::fclose(f);
        return path;
    }
};

}  // namespace

TEST(HostFlash, BehavesLikeNorFlash) {
    ASSERT_EQ(host_flash_attach(nullptr, 64 * 1024), 0);
    const flash_area *fa;
    ASSERT_EQ(flash_area_open(3, &fa), 0);
    // The failed open must leave fa alone, since the lines below go on using the area opened just
    // before.
    EXPECT_EQ(flash_area_open(2, &fa), -ENOENT);
    EXPECT_EQ(flash_area_erased_val(fa), 0xFF);
    uint8_t b = 0x0F;
    EXPECT_EQ(flash_area_write(fa, 10, &b, 1), 0);
    b = 0xF0;
    EXPECT_EQ(flash_area_write(fa, 10, &b, 1), -EINVAL);  // would set cleared bits
    // Still 0x0F: the refused write changed nothing. Had the two values been ANDed together, as
    // raw NOR cells would do, this would read 0x00.
    EXPECT_EQ(flash_area_read(fa, 10, &b, 1), 0);
    EXPECT_EQ(b, 0x0F);
    // 0x05 has no bit set that 0x0F lacks, so the write needs no erase.
    b = 0x05;
    EXPECT_EQ(flash_area_write(fa, 10, &b, 1), 0);  // clearing more bits is fine
    // Offset 100 is not on a 4096-byte page boundary, so the erase is refused even though its
    // length is a whole page.
    EXPECT_EQ(flash_area_erase(fa, 100, 4096), -EINVAL);
    EXPECT_EQ(flash_area_erase(fa, 0, 4096), 0);
    EXPECT_EQ(flash_area_read(fa, 10, &b, 1), 0);
    EXPECT_EQ(b, 0xFF);
    // Reads and erases both use up the allowance: the next two operations succeed, and those after
    // them return -EIO until the hook is changed.
    host_flash_fail_after(2);
    EXPECT_EQ(flash_area_read(fa, 0, &b, 1), 0);
    EXPECT_EQ(flash_area_erase(fa, 0, 4096), 0);
    EXPECT_EQ(flash_area_read(fa, 0, &b, 1), -EIO);
    EXPECT_EQ(flash_area_erase(fa, 0, 4096), -EIO);
    host_flash_detach();
}

// A file that cannot be opened gives an empty vector, the same as an empty file, so a caller that
// needs the file to exist has to check for that itself.
std::vector<uint8_t> file_bytes(const std::string &path) {
    std::vector<uint8_t> v;
    FILE *f = std::fopen(path.c_str(), "rb");
    // c is an int so that the byte 0xFF, which fills erased flash, is not mistaken for EOF.
    for (int c; f && (c = std::fgetc(f)) != EOF;) {
        v.push_back(static_cast<uint8_t>(c));
    }
    if (f) {
        std::fclose(f);
    }
    return v;
}

void write_file(const std::string &path, const std::vector<uint8_t> &data) {
    FILE *f = std::fopen(path.c_str(), "wb");
    // An empty vector may have a null data pointer, so nothing is written; opening with "wb" has
    // already left a zero-length file.
    if (!data.empty()) {
        std::fwrite(data.data(), 1, data.size(), f);
    }
    std::fclose(f);
}

// An existing image is opened as it is; held writes reach it only on commit, in order.
TEST(HostFlash, ImagesOpenUnchangedAndTakeHeldWritesOnCommit) {
    std::string path = temp_image_path("held");
    // These sizes must all be refused. 4097 is one byte over a page, and the last is one page over
    // the maximum. 60 KiB is a whole number of pages and still fails, while the 64 KiB image
    // further down is accepted.
    for (size_t size : {size_t{0}, size_t{5}, size_t{4097}, size_t{60 * 1024}, HOST_FLASH_MAX_IMAGE_SIZE + 4096}) {
        // At most 8192 bytes are really written; truncate() then extends the larger files, which
        // avoids building the biggest one in memory.
        write_file(path, std::vector<uint8_t>(std::min<size_t>(size, 8192), 0xAB));
        if (size > 8192) {
            ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(size)), 0);
        }
        EXPECT_EQ(host_flash_open_image(path.c_str(), true), -EINVAL) << size;
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        // A refused image must not have been padded or shortened on the way.
        EXPECT_EQ(static_cast<size_t>(st.st_size), size);
    }
    std::vector<uint8_t> image(64 * 1024, 0xFF);
    // A programmed byte in the second page makes the held erase visible: it has to turn back into
    // 0xFF on commit.
    image[4096 + 7] = 0x12;
    write_file(path, image);
    ASSERT_EQ(host_flash_open_image(path.c_str(), true), 0);
    const flash_area *fa;
    ASSERT_EQ(flash_area_open(3, &fa), 0);
    host_flash_hold_writes();
    uint8_t b = 0x0F;
    EXPECT_EQ(flash_area_write(fa, 10, &b, 1), 0);
    EXPECT_EQ(flash_area_erase(fa, 4096, 4096), 0);
    // This byte is in the page just erased, so order matters: if the commit applied the erase
    // last, the byte would end as 0xFF instead of 0x00.
    b = 0x00;
    EXPECT_EQ(flash_area_write(fa, 4096 + 20, &b, 1), 0);
    EXPECT_EQ(file_bytes(path), image);  // nothing yet
    EXPECT_EQ(host_flash_commit(), 0);
    image[10] = 0x0F;
    image[4096 + 7] = 0xFF;
    image[4096 + 20] = 0x00;
    EXPECT_EQ(file_bytes(path), image);
    host_flash_hold_writes();
    // Byte 10 now holds 0x0F in the file. If this erase reached the file despite the detach, it
    // would read 0xFF and the comparison below would fail.
    EXPECT_EQ(flash_area_erase(fa, 0, 4096), 0);
    host_flash_detach();  // held writes are dropped
    EXPECT_EQ(file_bytes(path), image);
    std::remove(path.c_str());
}

// A commit cut short after its journal was synced is completed by the next open, even a
// read-only one; a journal that is not whole is dropped and the image stays as it was.
TEST(HostFlash, CutShortCommitsCompleteAtTheNextOpen) {
    std::string path = temp_image_path("cut");
    // The commit journal is a file beside the image, named after it, so the test can inspect and
    // damage it directly.
    std::string journal = path + ".commit";
    for (bool torn : {false, true}) {
        SCOPED_TRACE(torn ? "torn journal" : "whole journal");
        std::vector<uint8_t> image(64 * 1024, 0xFF);
        write_file(path, image);
        ASSERT_EQ(host_flash_open_image(path.c_str(), true), 0);
        const flash_area *fa;
        ASSERT_EQ(flash_area_open(3, &fa), 0);
        host_flash_hold_writes();
        uint8_t b = 0x42;
        EXPECT_EQ(flash_area_write(fa, 8192 + 3, &b, 1), 0);
        // The commit stops with its journal written but the image untouched. The two checks after
        // the detach confirm that state before the next open is tried.
        host_flash_cut_commits_for_test(true);
        EXPECT_EQ(host_flash_commit(), -EINTR);
        host_flash_cut_commits_for_test(false);
        host_flash_detach();
        EXPECT_EQ(file_bytes(path), image);
        std::vector<uint8_t> j = file_bytes(journal);
        ASSERT_FALSE(j.empty());
        if (torn) {
            // One missing byte at the end is enough to make the journal count as not whole.
            ASSERT_EQ(truncate(journal.c_str(), static_cast<off_t>(j.size() - 1)), 0);
        } else {
            // The new byte is expected just in the whole-journal run; in the torn run the expected
            // image keeps 0xFF there.
            image[8192 + 3] = 0x42;
        }
        // Opened without write access, yet the file itself must be brought up to date and the
        // journal removed, as the checks after the detach show.
        ASSERT_EQ(host_flash_open_image(path.c_str(), false), 0);
        EXPECT_EQ(host_flash_data()[8192 + 3], image[8192 + 3]);
        host_flash_detach();
        EXPECT_EQ(file_bytes(path), image);
        EXPECT_EQ(access(journal.c_str(), F_OK), -1);
    }
    std::remove(path.c_str());
}

TEST_F(FlashStore, GeometryAndItsLog) {
    supervisor_flash_init();
    EXPECT_EQ(supervisor_flash_get_block_size(), 512u);
    EXPECT_EQ(supervisor_flash_get_block_count(), BLOCKS);
    // Compared with the whole log, so any extra line printed during start-up fails the test. The
    // figures agree with each other: 4096 / 512 = 8.
    EXPECT_EQ(os_log(), "  erase page size 4096\n  blocks per page 8\n");
}

TEST_F(FlashStore, MissingPartitionLeavesTheStoreAbsent) {
    // The partition has to go before supervisor_flash_init(), which is where the store looks for
    // it. Afterwards the store reports 0 blocks, transfers return 1, and filesystem_init() fails
    // even when it may create a drive.
    host_flash_remove_partition();
    supervisor_flash_init();
    EXPECT_EQ(supervisor_flash_get_block_count(), 0u);
    EXPECT_EQ(os_log(), "Unable to open FERROWICK flash area: -2\nno flash found for filesystem\n");
    uint8_t buf[512];
    EXPECT_EQ(supervisor_flash_read_blocks(buf, 0, 1), 1u);
    EXPECT_EQ(supervisor_flash_write_blocks(buf, 0, 1), 1u);
    EXPECT_FALSE(filesystem_init(true, false));
    EXPECT_FALSE(filesystem_present());
}

TEST_F(FlashStore, VirtualDiskHasAGeneratedPartitionRecord) {
    supervisor_flash_init();
    uint8_t sector[512];
    ASSERT_EQ(flash_read_blocks(VT_OBJ_NULL, sector, 0, 1), 0u);
    uint8_t want[512] = {};
    // One 16-byte entry of a master boot record, placed at offset 446. Bytes 8 to 11 are the first
    // sector, 1, and bytes 12 to 15 the length, low byte first: 4080 is 0x0FF0, stored as F0 0F.
    const uint8_t entry[16] = {0x00, 0xFF, 0xFF, 0xFF, 0x06, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, BLOCKS & 0xFF, BLOCKS >> 8, 0, 0};
    std::memcpy(want + 446, entry, 16);
    want[510] = 0x55;
    want[511] = 0xAA;
    EXPECT_EQ(std::memcmp(sector, want, 512), 0);
    uint8_t empty[512];
    // With a length of 0 the bytes at 447 and 451, entry bytes 1 and 5, become 0 instead of 0xFF,
    // while the type byte at 450 stays.
    supervisor_flash_partition_record(empty, 0);
    EXPECT_EQ(empty[447], 0);
    EXPECT_EQ(empty[451], 0);
    EXPECT_EQ(empty[450], 0x06);

    // A one-sector write to sector 0 is dropped; a longer one fails.
    uint8_t two[1024];
    std::memset(two, 0x11, sizeof(two));
    EXPECT_EQ(flash_write_blocks(VT_OBJ_NULL, two, 0, 1), 0u);
    EXPECT_EQ(flash_write_blocks(VT_OBJ_NULL, two, 0, 2), 1u);
    ASSERT_EQ(flash_read_blocks(VT_OBJ_NULL, sector, 0, 1), 0u);
    EXPECT_EQ(std::memcmp(sector, want, 512), 0);
    // Sector n + 1 is flash block n.
    ASSERT_EQ(flash_write_blocks(VT_OBJ_NULL, two, 1, 1), 0u);
    // Seen in the flash with no flush in between: the block was still erased, so the data went
    // straight in.
    EXPECT_EQ(host_flash_data()[0], 0x11);
    // Sector 4081 maps to block 4080, one past the last, which is why the log names 4080.
    EXPECT_EQ(flash_read_blocks(VT_OBJ_NULL, two, BLOCKS + 1, 1), 1u);
    EXPECT_NE(os_log().find("error reading block 4080\n"), std::string::npos);
    EXPECT_EQ(flash_write_blocks(VT_OBJ_NULL, two, BLOCKS + 1, 1), 1u);
    EXPECT_NE(os_log().find("error writing block 4080\n"), std::string::npos);
    vt_int_t out;
    // Request 4 gives the sector count, one more than BLOCKS because of the generated sector 0.
    // Request 5 gives the sector size, and the unknown request 9 is refused.
    EXPECT_TRUE(flash_ioctl(VT_OBJ_NULL, 4, 0, &out));
    EXPECT_EQ(out, static_cast<vt_int_t>(BLOCKS + 1));
    EXPECT_TRUE(flash_ioctl(VT_OBJ_NULL, 5, 0, &out));
    EXPECT_EQ(out, 512);
    EXPECT_FALSE(flash_ioctl(VT_OBJ_NULL, 9, 0, &out));
    supervisor_flash_flush();
}

TEST_F(FlashStore, FreshBlocksNeedNoEraseAndRewritesEraseOncePerFlush) {
    supervisor_flash_init();
    // Start-up may have touched the flash, so counting begins here.
    host_flash_reset_counts();
    for (uint32_t b = 0; b < BLOCKS; b++) {
        write_block(b, b);
    }
    supervisor_flash_release_cache();
    EXPECT_EQ(host_flash_counts().erases, 0u);
    expect_flash_block(100, 100);

    // Rewrite blocks of page 1 (blocks 8-15) several times: one erase per flush.
    write_block(9, 1009);
    write_block(10, 1010);
    write_block(9, 2009);
    expect_block(9, 2009);  // read back from the cache before any flush
    expect_flash_block(9, 9);
    EXPECT_EQ(host_flash_counts().erases, 0u);
    port_internal_flash_flush();
    // The page is erased once; the scratch page that journals it once more.
    EXPECT_EQ(supervisor_flash_get_stats().page_flushes, 1u);
    EXPECT_EQ(host_flash_counts().erases, 2u);
    EXPECT_TRUE(supervisor_flash_has_ram_cache());  // kept until released
    expect_flash_block(9, 2009);
    expect_flash_block(10, 1010);
    // Blocks 8 and 15 were not rewritten, but erasing the page wipes them too. The flush has to
    // carry them over from the old contents.
    expect_flash_block(8, 8);
    expect_flash_block(15, 15);
    port_internal_flash_flush();  // nothing dirty: no erase
    EXPECT_EQ(host_flash_counts().erases, 2u);

    // Moving to another page flushes the cached one first.
    write_block(12, 3012);
    // Block 12 is in page 1 (12 / 8) and block 17 in page 2, so this write pushes page 1 out,
    // making two flushes. Releasing the cache flushes page 2 as the third, and at two erases per
    // flush the count reaches 6.
    write_block(17, 3017);
    EXPECT_EQ(supervisor_flash_get_stats().page_flushes, 2u);
    supervisor_flash_release_cache();
    EXPECT_EQ(supervisor_flash_get_stats().page_flushes, 3u);
    EXPECT_EQ(host_flash_counts().erases, 6u);
    EXPECT_FALSE(supervisor_flash_has_ram_cache());
    expect_flash_block(12, 3012);
    expect_flash_block(17, 3017);
    expect_flash_block(16, 16);
}

TEST_F(FlashStore, ScratchPageStandsInWhenRamIsShort) {
    supervisor_flash_init();
    // Fills pages 1 and 2, so the later writes hit programmed blocks and cannot simply go into
    // erased flash.
    for (uint32_t b = 8; b < 24; b++) {
        write_block(b, b);
    }
    supervisor_flash_fail_cache_allocation_for_test(true);
    write_block(9, 109);
    write_block(10, 110);
    write_block(9, 209);  // the same block twice
    expect_block(9, 209);
    expect_block(11, 11);
    write_block(20, 120);  // another page
    EXPECT_FALSE(supervisor_flash_has_ram_cache());
    supervisor_flash_release_cache();
    EXPECT_NE(os_log().find("Unable to allocate ram cache table\n"), std::string::npos);
    // Two is the least possible: one flush on moving from page 1 to block 20 in page 2, and one on
    // release. The bound is left open so that a further flush for the repeated block 9 is also
    // accepted.
    EXPECT_GE(supervisor_flash_get_stats().scratch_flushes, 2u);
    expect_flash_block(9, 209);
    expect_flash_block(10, 110);
    expect_flash_block(11, 11);
    expect_flash_block(20, 120);
    expect_flash_block(21, 21);
    supervisor_flash_fail_cache_allocation_for_test(false);
}

TEST_F(FlashStore, FailedReadDuringFlushKeepsTheCache) {
    supervisor_flash_init();
    for (uint32_t b = 8; b < 16; b++) {
        write_block(b, b);
    }
    write_block(9, 900);       // caches page 1 with only block 9
    host_flash_fail_after(0);  // the read-back of the other blocks fails
    // The page holds seven blocks that are not cached, and they must be read before the erase. The
    // flush returns nothing, so the failure shows just in the log and in what the flash and cache
    // still hold.
    port_internal_flash_flush();
    host_flash_fail_after(-1);
    expect_flash_block(9, 9);  // nothing was erased
    expect_block(9, 900);      // still cached
    // Now that reads work again, the same cached block is written out, which proves the failed
    // flush left it marked as dirty.
    supervisor_flash_release_cache();
    expect_flash_block(9, 900);
    expect_flash_block(8, 8);
    EXPECT_NE(os_log().find("flash read failed: -5\n  address "), std::string::npos);
}

TEST_F(FlashStore, FreshDriveHoldsTheStarterFiles) {
    EXPECT_FALSE(filesystem_init(false, false));  // blank, not allowed to create
    // The refused start must not have changed a single byte, so a blank drive stays blank until
    // creation is allowed.
    for (size_t i = 0; i < HOST_FLASH_DEFAULT_PARTITION_SIZE; i++) {
        ASSERT_EQ(host_flash_data()[i], 0xFF) << "written at " << i;
    }
    ASSERT_TRUE(filesystem_init(true, false));
    ASSERT_TRUE(filesystem_present());
    fs_user_mount_t *vfs = filesystem_ferrowick();
    ASSERT_NE(vfs, nullptr);
    EXPECT_EQ(VT_STATE_VM(vfs_mount_table)->len, 1u);
    EXPECT_STREQ(VT_STATE_VM(vfs_mount_table)->str, "/");
    FATFS *fs = &vfs->fatfs;
    char label[12];
    ASSERT_EQ(f_getlabel(fs, label, nullptr), FR_OK);
    EXPECT_STREQ(label, "FERROWICK");
    struct entry_t {
        const char *path;
        bool dir;
        const char *content;
    } entries[] = {
        {"/.fseventsd", true, nullptr},     {"/.fseventsd/no_log", false, ""}, {"/.metadata_never_index", false, ""},
        {"/.Trashes", false, ""},          {"/.Trash-1000", false, ""},       {"/sd", true, nullptr},
        {"/sd/placeholder.txt", false, "SD cards mounted at /sd will hide this file from Python.\n"},
        {"/settings.toml", false, ""},     {"/code.py", false, "print(\"Hello World!\")\n"}, {"/lib", true, nullptr},
    };
    for (const entry_t &e : entries) {
        FILINFO fno;
        ASSERT_EQ(f_stat(fs, e.path, &fno), FR_OK) << e.path;
        EXPECT_EQ((fno.fattrib & AM_DIR) != 0, e.dir) << e.path;
        // Date and time are the two halves of the default value from get_fattime(), 0x49218571,
        // which makes a new drive the same on each run.
        EXPECT_EQ(fno.fdate, 0x4921);
        EXPECT_EQ(fno.ftime, 0x8571);
        if (!e.dir) {
            FIL fp;
            ASSERT_EQ(f_open(fs, &fp, e.path, FA_READ), FR_OK);
            // Sized from the directory entry, so the comparison catches a wrong length as well as
            // wrong bytes.
            std::string got(fno.fsize, '\0');
            UINT n;
            f_read(&fp, got.data(), fno.fsize, &n);
            f_close(&fp);
            EXPECT_EQ(got, e.content) << e.path;
        }
    }
    // Exactly those entries in the root.
    DIR dir;
    ASSERT_EQ(f_opendir(fs, &dir, "/"), FR_OK);
    FILINFO fno;
    int n = 0;
    while (f_readdir(&dir, &fno) == FR_OK && fno.fname[0]) {
        n++;
    }
    // The table lists ten entries, and two of them, no_log and placeholder.txt, are inside
    // directories: 10 - 2 = 8. FatFs signals the end of a directory with an empty name.
    EXPECT_EQ(n, 8);
    filesystem_flush();
    fsck_result_t r = fsck_image(save_partition("fresh"));
    EXPECT_TRUE(r.ok) << r.complaints;
    EXPECT_EQ(r.complaints, "");

    // A second start mounts what is there.
    FIL fp;
    ASSERT_EQ(f_open(fs, &fp, "/mark.txt", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    f_close(&fp);
    // The reset below stands for a restart, so mark.txt must be in flash first. The file then
    // tells a drive that was mounted from one that was made anew.
    filesystem_flush();
    supervisor_flash_reset_for_test();
    ASSERT_TRUE(filesystem_init(false, false));
    EXPECT_EQ(f_stat(&filesystem_ferrowick()->fatfs, "/mark.txt", &fno), FR_OK);
    ASSERT_TRUE(filesystem_init(false, true));  // forced: a fresh drive again
    EXPECT_EQ(f_stat(&filesystem_ferrowick()->fatfs, "/mark.txt", &fno), FR_NO_FILE);
}

TEST_F(FlashStore, PeriodicFlushReachesFlashWithinASecond) {
    ASSERT_TRUE(filesystem_init(true, false));
    filesystem_flush();
    filesystem_set_internal_concurrent_write_protection(false);
    EXPECT_FALSE(filesystem_dirty);
    FATFS *fs = &filesystem_ferrowick()->fatfs;
    FIL fp;
    // Whole sectors over the old text go to the device at once (a sync would flush them).
    ASSERT_EQ(f_open(fs, &fp, "/code.py", FA_WRITE), FR_OK);
    // 1024 bytes are exactly two sectors, so no part of the text stays behind in the file's own
    // sector buffer.
    std::string text(1024, '#');
    text.replace(0, 9, "print(2)\n");
    UINT n;
    ASSERT_EQ(f_write(&fp, text.data(), text.size(), &n), FR_OK);
    EXPECT_TRUE(filesystem_dirty);
    supervisor_disable_tick();  // the test drives the ticks itself
    host_flash_reset_counts();
    uint32_t flushes = supervisor_flash_get_stats().page_flushes;
    // 999 ticks, one short of the limit. filesystem_tick() just raises the request and
    // filesystem_background() does the flush, so both are called in each round and the flag is
    // checked between them on the 1000th.
    for (int ms = 1; ms < 1000; ms++) {
        filesystem_tick();
        filesystem_background();
    }
    EXPECT_FALSE(filesystem_flush_requested);
    EXPECT_EQ(host_flash_counts().erases, 0u);
    filesystem_tick();
    EXPECT_TRUE(filesystem_flush_requested);
    filesystem_background();
    EXPECT_FALSE(filesystem_flush_requested);
    EXPECT_FALSE(filesystem_dirty);
    EXPECT_EQ(supervisor_flash_get_stats().page_flushes, flushes + 1);
    // There is no filesystem_flush() between this close and the reset, so the new length of 1024
    // can reach the flash just through the sync that f_close() performs.
    ASSERT_EQ(f_close(&fp), FR_OK);
    // The flash alone now holds the new text.
    supervisor_flash_reset_for_test();
    ASSERT_TRUE(filesystem_init(false, false));
    ASSERT_EQ(f_open(&filesystem_ferrowick()->fatfs, &fp, "/code.py", FA_READ), FR_OK);
    char buf[16] = {};
    f_read(&fp, buf, 9, &n);
    EXPECT_EQ(f_size(&fp), 1024u);
    f_close(&fp);
    EXPECT_STREQ(buf, "print(2)\n");
}

TEST_F(FlashStore, WriteProtectionRulesAndLocks) {
    // Taken as bits, 0x20 alone shuts out USB, 0x20 with 0x10 shuts out Python instead, and 0x10
    // alone changes nothing. Adding 0x80 lets both write whatever the other two say.
    struct rule_t {
        uint16_t flags;
        bool python, usb;
    } rules[] = {
        {0x00, true, true}, {0x10, true, true}, {0x20, true, false}, {0x30, false, true},
        {0xB0, true, true}, {0xA0, true, true},
    };
    ASSERT_TRUE(filesystem_init(true, false));
    fs_user_mount_t *vfs = filesystem_ferrowick();
    // The low four bits are kept and put back after the loop, since the drive is used normally
    // from there on.
    uint16_t base = vfs->blockdev.flags & 0x0F;
    for (const rule_t &r : rules) {
        vfs->blockdev.flags = base | r.flags;
        EXPECT_EQ(filesystem_is_writable_by_python(vfs), r.python) << r.flags;
        EXPECT_EQ(filesystem_is_writable_by_usb(vfs), r.usb) << r.flags;
    }
    vfs->blockdev.flags = base;
    // As at start-up: the USB host may write, Python sees a read-only drive.
    filesystem_set_internal_writable_by_usb(true);
    filesystem_set_internal_concurrent_write_protection(true);
    FIL fp;
    FATFS *fs = &vfs->fatfs;
    EXPECT_EQ(f_open(fs, &fp, "/x.txt", FA_WRITE | FA_CREATE_ALWAYS), FR_WRITE_PROTECTED);
    // 30 is EROFS, the error a Python program gets for a read-only filesystem.
    EXPECT_EQ(fresult_to_errno(FR_WRITE_PROTECTED), 30);
    EXPECT_EQ(f_open(fs, &fp, "/code.py", FA_READ), FR_OK);
    f_close(&fp);
    filesystem_set_internal_ignore_write_protection(true);  // the boot phase writing boot_out.txt
    EXPECT_EQ(f_open(fs, &fp, "/boot_out.txt", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    f_close(&fp);
    filesystem_set_internal_ignore_write_protection(false);
    filesystem_set_internal_writable_by_usb(false);  // storage.remount("/", readonly=False)
    EXPECT_TRUE(filesystem_is_writable_by_python(vfs));
    EXPECT_FALSE(filesystem_is_writable_by_usb(vfs));

    // The filesystem lock is counted: two locks need two unlocks before blockdev_lock() succeeds.
    // In the other direction, a held block device lock makes filesystem_lock() fail, so the two
    // sides never hold the drive together.
    EXPECT_TRUE(filesystem_lock(vfs));
    EXPECT_TRUE(filesystem_lock(vfs));  // nested
    EXPECT_FALSE(blockdev_lock(vfs));
    filesystem_unlock(vfs);
    EXPECT_FALSE(blockdev_lock(vfs));
    filesystem_unlock(vfs);
    EXPECT_TRUE(blockdev_lock(vfs));  // the USB side takes it
    EXPECT_FALSE(filesystem_lock(vfs));
    blockdev_unlock(vfs);
    EXPECT_TRUE(filesystem_lock(vfs));
    filesystem_unlock(vfs);

    const char *rest;
    EXPECT_EQ(filesystem_for_path("/", &rest), vfs);
    EXPECT_EQ(filesystem_for_path("/lib/a.py", &rest), vfs);
    // The drive is mounted at "/", so the remaining path keeps its leading slash and is the same
    // as the one passed in.
    EXPECT_STREQ(rest, "/lib/a.py");
    EXPECT_TRUE(filesystem_native_fatfs(vfs));
    override_fattime(0x12345678);
    EXPECT_EQ(get_fattime(), 0x12345678u);
    // Zero is not a time here: it removes the override and brings back the fixed default.
    override_fattime(0);
    EXPECT_EQ(get_fattime(), 0x49218571u);
}

// Power loss: the flash stops taking operations at a random point of a burst of
// writes. After a restart the drive mounts, fsck finds at most lost clusters, and
// every file synced before the cut reads back.
TEST_F(FlashStore, PowerLossAtRandomPoints) {
    // The seed decides the file sizes, the operations and the cut point, and the trace names it,
    // so a failing round can be picked out and run alone.
    for (uint32_t seed = 1; seed <= 60; seed++) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        ASSERT_EQ(host_flash_attach(nullptr, HOST_FLASH_DEFAULT_PARTITION_SIZE), 0);
        supervisor_flash_reset_for_test();
        ASSERT_TRUE(filesystem_init(true, false));
        filesystem_set_internal_concurrent_write_protection(false);
        FATFS *fs = &filesystem_ferrowick()->fatfs;
        std::mt19937 rng(seed);
        std::map<std::string, std::vector<uint8_t>> synced;
        // Hides the file-level function of the same name and writes through FatFs instead. Errors
        // return quietly because operations are expected to fail after the cut; a file enters
        // synced just when that was asked for and both write and close succeeded.
        auto write_file = [&](const std::string &path, size_t len, uint32_t fill, bool sync) {
            FIL fp;
            if (f_open(fs, &fp, path.c_str(), FA_WRITE | FA_CREATE_ALWAYS) != FR_OK) {
                return;
            }
            std::vector<uint8_t> data(len);
            for (size_t i = 0; i < len; i++) {
                data[i] = static_cast<uint8_t>(fill + i * 7);
            }
            UINT n;
            FRESULT res = f_write(&fp, data.data(), data.size(), &n);
            if (f_close(&fp) == FR_OK && res == FR_OK && sync) {
                synced[path] = data;
            }
        };
        // Four files of 500 to 6499 bytes are flushed before the fault is armed, so no cut point
        // excuses their loss. Files from the burst pass false and are not checked for content.
        for (int i = 0; i < 4; i++) {
            write_file("/kept" + std::to_string(i) + ".bin", 500 + rng() % 6000, rng(), true);
        }
        f_mkdir(fs, "/work");
        filesystem_flush();
        // Every other run without RAM for the cache: the scratch page stands in.
        supervisor_flash_fail_cache_allocation_for_test(seed % 2 == 0);
        // The burst, cut after a random number of flash operations.
        host_flash_fail_after(static_cast<long>(rng() % 400));
        for (int i = 0; i < 12; i++) {
            // Five names for twelve steps make the operations collide, so files get overwritten,
            // deleted and renamed. Results are ignored, since a name may not exist or the flash
            // may already be dead.
            std::string path = "/work/file " + std::to_string(rng() % 5) + ".dat";
            switch (rng() % 3) {
                case 0:
                    write_file(path, rng() % 9000, rng(), false);
                    break;
                case 1:
                    f_unlink(fs, path.c_str());
                    break;
                default:
                    f_rename(fs, path.c_str(), ("/work/renamed " + std::to_string(i) + ".dat").c_str());
                    break;
            }
            // Flushing after about one step in four lets the cut fall inside a flush in some
            // rounds and between flushes in others.
            if (rng() % 4 == 0) {
                filesystem_flush();
            }
        }
        filesystem_flush();
        // Power comes back: a fresh store over what the flash holds.
        host_flash_fail_after(-1);
        supervisor_flash_fail_cache_allocation_for_test(false);
        supervisor_flash_reset_for_test();
        // Creation is not allowed, so a damaged drive fails here instead of being replaced by a
        // fresh one that would pass fsck.
        ASSERT_TRUE(filesystem_init(false, false));
        fs = &filesystem_ferrowick()->fatfs;
        std::string image = save_partition("powerloss");
        fsck_result_t r = fsck_image(image);
        std::string other;
        std::istringstream lines(r.complaints);
        for (std::string line; std::getline(lines, line);) {
            // Sorts fsck's output: reports of lost or unused clusters, and its summary lines, are
            // accepted after a power cut. Anything else is gathered in other and fails the round.
            bool lost = line.find("lost") != std::string::npos || line.find("Reclaimed") != std::string::npos ||
                        line.find("unused clusters") != std::string::npos || line.empty() ||
                        line.find("Leaving filesystem unchanged") != std::string::npos ||
                        line.find("Free cluster summary") != std::string::npos;
            if (!lost) {
                other += line + "\n";
            }
        }
        EXPECT_EQ(other, "") << r.complaints;
        std::remove(image.c_str());
        for (auto &[path, data] : synced) {
            FIL fp;
            ASSERT_EQ(f_open(fs, &fp, path.c_str(), FA_READ), FR_OK) << path;
            std::vector<uint8_t> got(f_size(&fp));
            UINT n;
            f_read(&fp, got.data(), got.size(), &n);
            f_close(&fp);
            EXPECT_EQ(got, data) << path;
        }
        host_flash_detach();
    }
}

// A program writing files on the drive while one allocation after another fails: it ends
// normally or with a MemoryError, and the drive it leaves mounts and passes fsck.
TEST_F(FlashStore, AllocationFailureLeavesTheDriveSound) {
    // The printed length is that of data1.txt: ten lines of 17 characters and ten of 18, where j
    // has two digits, give 170 + 180 = 350.
    const char *program =
        "for i in range(3):\n"
        "    with open('/data%d.txt' % i, 'w') as f:\n"
        "        for j in range(20):\n"
        "            f.write('line %d of file %d\\n' % (j, i))\n"
        "f = open('/data1.txt')\n"
        "text = f.read()\n"
        "f.close()\n"
        "with open('/copy.txt', 'w') as g:\n"
        "    g.write(text)\n"
        "print(len(text))\n";
    uint32_t count = 0;
    // Round 0 arms no failure and counts the allocations of a normal run. Rounds 1 to count then
    // fail one each; the n == 0 test is needed because count is still 0 when the loop starts.
    for (uint32_t n = 0; n == 0 || n <= count; n++) {
        SCOPED_TRACE(testing::Message() << "allocation " << n << " fails");
        ASSERT_EQ(host_flash_attach(nullptr, HOST_FLASH_DEFAULT_PARTITION_SIZE), 0);
        supervisor_flash_reset_for_test();
        ASSERT_TRUE(filesystem_init(true, false));
        filesystem_set_internal_concurrent_write_protection(false);
        // Armed after the drive is made, so the numbering covers the program's run and not the
        // set-up.
        vt_alloc_fail_arm(n);
        std::string out = vm_source::run(program);
        if (n == 0) {
            count = vt_alloc_fail.count;
            ASSERT_EQ(out, "350\n");
        }
        // Disarmed before the collection and flush below, so that a pending failure cannot strike
        // the clean-up. The count was read first, while it still belonged to the program's run.
        vt_alloc_fail_arm(0);
        EXPECT_TRUE(out == "350\n" || out.rfind("!MemoryError", 0) == 0) << out;
        gc_collect();  // finalisers close what the program left open
        // Has to come after the collection, which may still write when it closes files, and before
        // the reset, after which the drive is judged from the flash alone.
        filesystem_flush();
        supervisor_flash_reset_for_test();
        ASSERT_TRUE(filesystem_init(false, false));
        std::string image = save_partition("allocfail");
        fsck_result_t r = fsck_image(image);
        std::remove(image.c_str());
        EXPECT_TRUE(r.ok) << r.complaints;
        // Stricter than after a power cut: here even lost clusters fail the test, because the
        // files were closed in an orderly way.
        EXPECT_EQ(r.complaints, "");
        host_flash_detach();
    }
    // Guards against an empty sweep: if the counter stopped working, the loop would end early and
    // pass without having tested much.
    EXPECT_GT(count, 20u);
}
