// Test helpers for the FAT layer: a sparse RAM disk as a native block device, and
// fsck.fat over a volume image.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "extmod/vfs_fat.h"

// Backs a FAT volume with sectors held in a map, so a large disk costs memory only for what was
// written. The constructor hands the static callbacks and this object's address to the FAT layer,
// and each callback gets the object back through of(), so the disk must stay at one address while
// in use. A test can then save() the sectors to a path from temp_image_path() and give that file
// to fsck_image().
struct fat_test_disk_t {
    fs_user_mount_t vfs{};
    uint32_t sectors = 0;
    std::map<uint32_t, std::array<uint8_t, 512>> data;  // unwritten sectors read as zero
    bool fail_writes = false;

    static fat_test_disk_t *of(vt_obj_t self) { return VT_OBJ_TO_PTR<fat_test_disk_t>(self); }

    static vt_uint_t read(vt_obj_t self, uint8_t *buf, uint32_t block, uint32_t count) {
        fat_test_disk_t *d = of(self);
        // Nonzero reports failure; a transfer that runs past the last sector is refused whole,
        // before buf is touched.
        if (block + count > d->sectors) {
            return 1;
        }
        for (uint32_t i = 0; i < count; i++) {
            auto it = d->data.find(block + i);
            if (it == d->data.end()) {
                std::memset(buf + i * 512, 0, 512);
            } else {
                std::memcpy(buf + i * 512, it->second.data(), 512);
            }
        }
        return 0;
    }
    static vt_uint_t write(vt_obj_t self, const uint8_t *buf, uint32_t block, uint32_t count) {
        fat_test_disk_t *d = of(self);
        if (block + count > d->sectors || d->fail_writes) {
            return 1;
        }
        for (uint32_t i = 0; i < count; i++) {
            // Indexing the map creates a missing sector, which the copy then fills completely.
            std::memcpy(d->data[block + i].data(), buf + i * 512, 512);
        }
        return 0;
    }
    static bool ioctl(vt_obj_t self, uint32_t op, uint32_t arg, vt_int_t *out) {
        fat_test_disk_t *d = of(self);
        switch (op) {
            case VT_BLOCKDEV_IOCTL_INIT:
            case VT_BLOCKDEV_IOCTL_SYNC:
                *out = 0;
                return true;
            case VT_BLOCKDEV_IOCTL_BLOCK_COUNT:
                *out = d->sectors;
                return true;
            case VT_BLOCKDEV_IOCTL_BLOCK_SIZE:
                *out = 512;
                return true;
            default:
                return false;
        }
    }

    explicit fat_test_disk_t(uint32_t n_sectors, BYTE partition = 0) : sectors(n_sectors) {
        vfs_fat_init_native(&vfs, VT_OBJ_FROM_PTR(this), read, write, ioctl, partition);
    }
    FATFS *fs() { return &vfs.fatfs; }
    void set_read_only(bool ro) {
        // Both bits of 0x30 change together and the other flags keep their values.
        uint16_t f = vfs.blockdev.flags & ~0x30;
        vfs.blockdev.flags = ro ? (f | 0x30) : f;
    }
    // The disk as a (sparse) file.
    std::string save(const std::string &path) {
        FILE *f = std::fopen(path.c_str(), "wb");
        for (auto &[n, s] : data) {
            // Seeking to each stored sector leaves holes that read back as zeros, just as read()
            // treats missing sectors.
            std::fseek(f, static_cast<long>(n) * 512, SEEK_SET);
            std::fwrite(s.data(), 1, 512, f);
        }
        std::fclose(f);
        // Extends the file to the full disk size, since the last stored sector may lie well before
        // the end.
        truncate(path.c_str(), static_cast<off_t>(sectors) * 512);
        return path;
    }
};

// Runs `fsck.fat -n` on an image (at a byte offset) and returns its complaints: every
// output line but the version banner and the summary. ok is its exit status == 0.
struct fsck_result_t {
    bool ok;
    std::string complaints;
};
// The offset is in bytes and should be a multiple of 512: 1048576 becomes skip=2048, and the rest
// of the image is copied to a ".part" file that stays on disk.
inline fsck_result_t fsck_image(const std::string &path, long offset = 0) {
    std::string img = path;
    if (offset != 0) {
        img = path + ".part";
        std::string cmd = "dd if='" + path + "' of='" + img + "' bs=512 skip=" + std::to_string(offset / 512) +
                          " status=none";
        if (std::system(cmd.c_str()) != 0) {
            return {false, "dd failed"};
        }
    }
    std::string cmd = "fsck.fat -n '" + img + "' 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    std::string out, complaints;
    char line[512];
    while (std::fgets(line, sizeof(line), p)) {
        std::string l(line);
        // The first test matches only at the start of a line, the second anywhere in it.
        if (l.rfind("fsck.fat ", 0) == 0 || l.find(" files, ") != std::string::npos) {
            continue;
        }
        complaints += l;
    }
    int status = pclose(p);
    return {status == 0, complaints};
}

// The process id keeps test processes running at once apart; within one process, equal tags give
// the same path.
inline std::string temp_image_path(const char *tag) {
    return std::string(::testing::TempDir()) + "ferrowick_" + tag + "_" + std::to_string(getpid()) + ".img";
}
