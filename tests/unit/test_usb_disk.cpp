// The drive's USB disk callbacks (not yet wired to a USB stack): media status and
// the lock, the generated sector 0, bounds, the FAT window copy and sync.
#include <zephyr/storage/flash_map.h>
#include <zephyr/sys/printk.h>

#include "lib/fatfs/diskio.h"
#include "ports/zephyr-fw/supervisor/usb_disk.h"
#include "py/vtstate.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/flash.h"
#include "tests/unit/test_env.h"

namespace {

std::string os_log() {
    std::string s(16384, '\0');
    s.resize(host_os_log_text(s.data(), s.size()));
    return s;
}

class UsbDisk : public VtTest {
protected:
    void SetUp() override {
        VtTest::SetUp();
        ASSERT_EQ(host_flash_attach(nullptr, HOST_FLASH_DEFAULT_PARTITION_SIZE), 0);
        supervisor_flash_reset_for_test();
        usb_disk_reset_for_test();
        ASSERT_TRUE(filesystem_init(true, false));
        // As at start-up: the USB host may write, Python may not.
        filesystem_set_internal_concurrent_write_protection(true);
        filesystem_set_internal_writable_by_usb(true);
        host_os_log_clear();
    }
    void TearDown() override {
        usb_disk_reset_for_test();
        supervisor_flash_reset_for_test();
        host_flash_detach();
        VT_STATE_VM(vfs_mount_table) = nullptr;
        VT_STATE_VM(vfs_cur) = nullptr;
        VtTest::TearDown();
    }
};

}  // namespace

TEST_F(UsbDisk, StatusTakesTheLockOrReportsWhyNot) {
    EXPECT_EQ(usb_disk_register(), 0);
    disk_info *disk = host_disk_access_find("FERROWICK");
    ASSERT_NE(disk, nullptr);
    EXPECT_EQ(disk->ops->init(disk), 0);
    fs_user_mount_t *vfs = filesystem_ferrowick();
    ASSERT_TRUE(filesystem_lock(vfs));  // a web-workflow file operation holds it
    EXPECT_EQ(usb_disk_status(disk), DISK_STATUS_WR_PROTECT);
    filesystem_unlock(vfs);
    EXPECT_EQ(usb_disk_status(disk), DISK_STATUS_OK);
    EXPECT_TRUE(usb_disk_holds_lock());
    EXPECT_EQ(usb_disk_status(disk), DISK_STATUS_OK);  // kept
    EXPECT_FALSE(filesystem_lock(vfs));
    // storage.remount("/", readonly=False): Python owns the drive, the host sees it read-only.
    filesystem_set_internal_writable_by_usb(false);
    blockdev_unlock(vfs);
    EXPECT_EQ(usb_disk_status(disk), DISK_STATUS_WR_PROTECT);
    EXPECT_EQ(os_log(), "Initializing disk\nStatus: Locked\nStatus: Read-only\n");
    disk_access_unregister(disk);
}

TEST_F(UsbDisk, NoDriveIsNoMedia) {
    host_flash_remove_partition();
    supervisor_flash_reset_for_test();
    EXPECT_FALSE(filesystem_init(true, false));
    host_os_log_clear();
    EXPECT_EQ(usb_disk_status(nullptr), DISK_STATUS_NOMEDIA);
    EXPECT_EQ(os_log(), "Status: No media\n");
    uint8_t buf[512];
    EXPECT_EQ(usb_disk_read(nullptr, buf, 0, 1), -EIO);
}

TEST_F(UsbDisk, SectorsReadsWritesAndControl) {
    uint32_t count = 0, size = 0;
    ASSERT_EQ(usb_disk_ioctl(nullptr, DISK_IOCTL_GET_SECTOR_COUNT, &count), 0);
    ASSERT_EQ(usb_disk_ioctl(nullptr, DISK_IOCTL_GET_SECTOR_SIZE, &size), 0);
    EXPECT_EQ(count, supervisor_flash_get_block_count() + 1);
    EXPECT_EQ(size, 512u);

    // Sector 0 is always the generated partition record.
    uint8_t junk[512], sector[512], record[512];
    std::memset(junk, 0x5A, sizeof(junk));
    EXPECT_EQ(usb_disk_write(nullptr, junk, 0, 1), 0);
    ASSERT_EQ(usb_disk_read(nullptr, sector, 0, 1), 0);
    supervisor_flash_partition_record(record, supervisor_flash_get_block_count());
    EXPECT_EQ(std::memcmp(sector, record, 512), 0);
    EXPECT_FALSE(usb_disk_content_written());
    EXPECT_EQ(usb_disk_read(nullptr, sector, count - 1, 2), -EIO);
    EXPECT_EQ(usb_disk_write(nullptr, junk, count, 1), -EIO);

    // A host write of the sector in the FAT layer's window updates the window.
    FATFS *fs = &filesystem_ferrowick()->fatfs;
    FILINFO fno;
    ASSERT_EQ(f_stat(fs, "/code.py", &fno), FR_OK);
    LBA_t win = fs->winsect;
    ASSERT_GE(win, fs->fatbase);
    uint8_t dir[512];
    std::memcpy(dir, fs->win, 512);
    dir[0] = 0xE5;  // the host deletes the first root entry
    EXPECT_EQ(usb_disk_write(nullptr, dir, win, 1), 0);
    EXPECT_EQ(std::memcmp(fs->win, dir, 512), 0);
    EXPECT_TRUE(usb_disk_content_written());
    ASSERT_EQ(usb_disk_read(nullptr, sector, win, 1), 0);
    EXPECT_EQ(std::memcmp(sector, dir, 512), 0);

    host_os_log_clear();
    EXPECT_EQ(usb_disk_ioctl(nullptr, DISK_IOCTL_CTRL_SYNC, nullptr), 0);
    EXPECT_FALSE(usb_disk_content_written());
    EXPECT_FALSE(filesystem_dirty);
    EXPECT_EQ(usb_disk_ioctl(nullptr, DISK_IOCTL_CTRL_DEINIT, nullptr), -134);
    EXPECT_EQ(os_log(), "Unsupported disk ioctl 07\n");
}
