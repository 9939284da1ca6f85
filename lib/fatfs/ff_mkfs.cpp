// FAT layer: creating a volume (f_mkfs).
//
// Geometry follows what desktop formatters choose: 2 KiB clusters, one reserved
// sector and 512 root entries for FAT12/16, FAT12 below 4085 clusters, FAT32 from
// 512 MiB (or when asked for), 2 FATs.
#include "lib/fatfs/ff_internal.h"

using namespace ff;

namespace {

// Passed to solve_layout with fmt and spc set; the other fields are results. For FAT12/16 fmt is
// also an output, because the cluster count decides between the two.
struct fat_layout_t {
    BYTE fmt;
    DWORD spc;      // sectors per cluster
    DWORD nrsv;     // reserved sectors
    DWORD rootsec;  // root directory sectors (FAT12/16)
    DWORD fsize;    // sectors per FAT
    DWORD n_clst;
};

DWORD fat_bytes(BYTE fmt, DWORD entries) {
    // FAT12 packs two entries into three bytes, and an odd count rounds up: 3 entries take 5
    // bytes.
    return fmt == FS_FAT12 ? (entries * 3 + 1) / 2 : fmt == FS_FAT16 ? entries * 2 : entries * 4;
}

// Solve the layout for one FAT type and cluster size; false if the clusters do not fit the type.
bool solve_layout(fat_layout_t *l, LBA_t sz_vol) {
    l->nrsv = l->fmt == FS_FAT32 ? 32 : 1;
    l->rootsec = l->fmt == FS_FAT32 ? 0 : 512 * SZDIRE / SS;
    l->fsize = 1;
    // FAT size and cluster count depend on each other, so the FAT starts at one sector and grows
    // until it covers the clusters left over. For 2880 sectors with 4 per cluster, 711 clusters
    // need 3 FAT sectors; the second pass has 710 clusters, which still fit in 3.
    for (int iter = 0; iter < 64; iter++) {
        DWORD sys = l->nrsv + 2 * l->fsize + l->rootsec;
        if (sz_vol <= sys + l->spc) {
            return false;
        }
        l->n_clst = (sz_vol - sys) / l->spc;
        BYTE fmt = l->fmt == FS_FAT32 ? FS_FAT32 : (l->n_clst < MAX_FAT12 ? FS_FAT12 : FS_FAT16);
        // Two more entries than clusters, since entries 0 and 1 are reserved and data clusters
        // start at 2.
        DWORD need = (fat_bytes(fmt, l->n_clst + 2) + SS - 1) / SS;
        if (need <= l->fsize) {
            if (l->fmt != FS_FAT32) {
                l->fmt = fmt;
            }
            break;
        }
        l->fsize = need > l->fsize ? need : l->fsize + 1;
    }
    if (l->fmt == FS_FAT32) {
        // Readers tell the FAT type by cluster count, so a FAT32 layout with fewer than 65525
        // clusters has to be refused.
        return l->n_clst >= MAX_FAT16 && l->n_clst < MAX_FAT32;
    }
    if (l->fmt == FS_FAT12) {
        return l->n_clst < MAX_FAT12;
    }
    return l->n_clst >= MAX_FAT12 && l->n_clst < MAX_FAT16;
}

// The limits are in 512-byte sectors: up to 8 GiB gets 4 KiB clusters, 16 GiB gets 8 KiB, 32 GiB
// gets 16 KiB, and larger volumes get 32 KiB.
DWORD default_fat32_spc(LBA_t sz_vol) {
    if (sz_vol <= 16u * 1024 * 1024) {
        return 8;
    }
    if (sz_vol <= 32u * 1024 * 1024) {
        return 16;
    }
    if (sz_vol <= 64u * 1024 * 1024) {
        return 32;
    }
    return 64;
}

// Writes sector by sector, so buf needs room for only one. A count of 0 writes nothing, as happens
// for a FAT of a single sector.
FRESULT write_zeros(void *drv, BYTE *buf, LBA_t sect, DWORD count) {
    std::memset(buf, 0, SS);
    for (DWORD i = 0; i < count; i++) {
        if (disk_write(drv, buf, sect + i, 1) != RES_OK) {
            return FR_DISK_ERR;
        }
    }
    return FR_OK;
}

}  // namespace

// Settles the place and layout of the volume before the first write, so a refused request leaves
// the medium unchanged. A failure after that leaves a partly written volume. All sectors are built
// in the first 512 bytes of work.
FRESULT f_mkfs(FATFS *fs, BYTE opt, DWORD au, void *work, UINT len) {
    if (fs == nullptr || work == nullptr || len < SS) {
        return FR_INVALID_PARAMETER;
    }
    BYTE *buf = static_cast<BYTE *>(work);
    void *drv = fs->drv;
    // Unmounts the object and drops any pending window content, which belongs to the volume about
    // to be overwritten.
    fs->fs_type = 0;
    fs->wflag = 0;
    fs->winsect = NO_SECTOR;
    DSTATUS st = disk_initialize(drv);
    if (st & STA_NOINIT) {
        return FR_NOT_READY;
    }
    if (st & STA_PROTECT) {
        return FR_WRITE_PROTECTED;
    }
    if (opt == 0) {
        opt = FM_ANY;
    }
    if (!(opt & (FM_FAT | FM_FAT32))) {
        return FR_INVALID_PARAMETER;  // exFAT is not supported
    }
    DWORD spc_req = 0;
    if (au != 0) {
        // Values up to 128 are sectors, larger ones bytes: 64 means 64 sectors, 4096 means 8. The
        // result must be a power of two from 1 to 128.
        spc_req = au <= 128 ? au : au / SS;  // sectors or bytes
        if (spc_req == 0 || spc_req > 128 || (spc_req & (spc_req - 1))) {
            return FR_INVALID_PARAMETER;
        }
    }

    LBA_t b_vol, sz_vol;
    bool make_mbr = false;
    if (fs->part != 0) {
        if (fs->part > 4) {
            return FR_INVALID_DRIVE;
        }
        if (disk_read(drv, buf, 0, 1) != RES_OK) {
            return FR_DISK_ERR;
        }
        // A partition is formatted in the place its table entry gives; an entry of type 0 is
        // unused and has no extent to format.
        const BYTE *pte = buf + MBR_Table + (fs->part - 1) * SZ_PTE;
        if (ld_word(buf + BS_55AA) != 0xAA55 || pte[4] == 0) {
            return FR_MKFS_ABORTED;
        }
        b_vol = ld_dword(pte + 8);
        sz_vol = ld_dword(pte + 12);
    } else {
        LBA_t count;
        if (disk_ioctl(drv, GET_SECTOR_COUNT, &count) != RES_OK) {
            return FR_DISK_ERR;
        }
        b_vol = 0;
        sz_vol = count;
        // Without FM_SFD the medium gets a partition table in sector 0, and the volume starts at
        // sector 63 and loses that much space.
        if (!(opt & FM_SFD)) {
            make_mbr = true;
            b_vol = 63;
            if (sz_vol <= b_vol) {
                return FR_MKFS_ABORTED;
            }
            sz_vol -= b_vol;
        }
    }
    if (sz_vol < 64) {
        return FR_MKFS_ABORTED;
    }

    fat_layout_t l{};
    bool want32 = (opt & FM_FAT32) && (!(opt & FM_FAT) || sz_vol >= 1024u * 1024);
    bool ok = false;
    if (want32) {
        l.fmt = FS_FAT32;
        l.spc = spc_req ? spc_req : default_fat32_spc(sz_vol);
        ok = solve_layout(&l, sz_vol);
        // Smaller clusters raise the count towards the FAT32 minimum. With only FM_FAT32 set,
        // 200000 sectors fail at 8 and 4 sectors per cluster and fit at 2. A size the caller asked
        // for is not changed.
        while (!ok && !spc_req && l.spc > 1) {
            l.spc /= 2;
            l.fmt = FS_FAT32;
            ok = solve_layout(&l, sz_vol);
        }
        if (!ok && !(opt & FM_FAT)) {
            return FR_MKFS_ABORTED;
        }
    }
    if (!ok) {
        // Larger clusters bring the count down into FAT16 range. For 1000000 sectors, 4 and 8
        // sectors per cluster give too many clusters, and 16 gives about 62000.
        for (l.spc = spc_req ? spc_req : 4; l.spc <= 128; l.spc *= 2) {
            // Reset on each try, because solve_layout may have changed it to FS_FAT16.
            l.fmt = FS_FAT12;
            if (solve_layout(&l, sz_vol)) {
                ok = true;
                break;
            }
            if (spc_req) {
                break;
            }
        }
        if (!ok && !spc_req) {
            for (l.spc = 2; l.spc >= 1 && !ok; l.spc /= 2) {
                l.fmt = FS_FAT12;
                ok = solve_layout(&l, sz_vol);
                if (ok) {
                    break;
                }
            }
        }
        if (!ok) {
            return FR_INVALID_PARAMETER;  // too large (or too small) for FAT12/16
        }
    }

    // Boot sector.
    std::memset(buf, 0, SS);
    const bool f32 = l.fmt == FS_FAT32;
    std::memcpy(buf + BS_JmpBoot, f32 ? "\xEB\x58\x90" "MSWIN4.1" : "\xEB\x3C\x90" "MSWIN4.1", 11);
    st_word(buf + BPB_BytsPerSec, SS);
    buf[BPB_SecPerClus] = static_cast<BYTE>(l.spc);
    st_word(buf + BPB_RsvdSecCnt, static_cast<WORD>(l.nrsv));
    buf[BPB_NumFATs] = 2;
    st_word(buf + BPB_RootEntCnt, static_cast<WORD>(f32 ? 0 : l.rootsec * SS / SZDIRE));
    // Only one of the two size fields is filled; the 16-bit one stays 0 when the 32-bit one is in
    // use, which FAT32 always requires.
    if (sz_vol < 0x10000 && !f32) {
        st_word(buf + BPB_TotSec16, static_cast<WORD>(sz_vol));
    } else {
        st_dword(buf + BPB_TotSec32, sz_vol);
    }
    buf[BPB_Media] = 0xF8;
    st_word(buf + BPB_SecPerTrk, 63);
    st_word(buf + BPB_NumHeads, 255);
    st_dword(buf + BPB_HiddSec, b_vol);
    DWORD vsn = make_volid();
    UINT ext;  // start of the extended boot record fields
    if (f32) {
        st_dword(buf + BPB_FATSz32, l.fsize);
        st_dword(buf + BPB_RootClus32, 2);
        st_word(buf + BPB_FSInfo32, 1);
        st_word(buf + BPB_BkBootSec32, 6);
        // FAT32 puts its own fields at offset 36, so the drive number, volume ID, label and type
        // name move from there to offset 64.
        ext = BS_DrvNum32;
    } else {
        st_word(buf + BPB_FATSz16, static_cast<WORD>(l.fsize));
        ext = BS_DrvNum;
    }
    buf[ext] = 0x80;
    buf[ext + 2] = 0x29;
    st_dword(buf + ext + 3, vsn);
    std::memcpy(buf + ext + 7, "NO NAME    ", 11);
    std::memcpy(buf + ext + 18, l.fmt == FS_FAT12 ? "FAT12   " : l.fmt == FS_FAT16 ? "FAT16   " : "FAT32   ", 8);
    // Boot code: halt (the volume is not bootable).
    UINT code = ext + 26;
    // The jump counts from the end of its two bytes. Code at 62 gives 0x3C and at 90 gives 0x58,
    // the values already copied above.
    buf[1] = static_cast<BYTE>(code - 2);
    buf[code] = 0xF4;
    // Jumps back three bytes to the halt instruction, in case an interrupt wakes the processor.
    buf[code + 1] = 0xEB;
    buf[code + 2] = 0xFD;
    st_word(buf + BS_55AA, 0xAA55);
    if (disk_write(drv, buf, b_vol, 1) != RES_OK) {
        return FR_DISK_ERR;
    }
    if (f32) {
        // Sector 6 must match BPB_BkBootSec32; the FSInfo sector at 1 gets its copy right after
        // it, at 7.
        if (disk_write(drv, buf, b_vol + 6, 1) != RES_OK) {
            return FR_DISK_ERR;
        }
        std::memset(buf, 0, SS);
        st_dword(buf + FSI_LeadSig, 0x41615252);
        st_dword(buf + FSI_StrucSig, 0x61417272);
        // The root directory already occupies cluster 2, so one cluster fewer is free.
        st_dword(buf + FSI_Free_Count, l.n_clst - 1);
        st_dword(buf + FSI_Nxt_Free, 2);
        st_word(buf + BS_55AA, 0xAA55);
        if (disk_write(drv, buf, b_vol + 1, 1) != RES_OK || disk_write(drv, buf, b_vol + 7, 1) != RES_OK) {
            return FR_DISK_ERR;
        }
    }

    // FATs.
    LBA_t sect = b_vol + l.nrsv;
    for (int n = 0; n < 2; n++) {
        std::memset(buf, 0, SS);
        if (f32) {
            st_dword(buf + 0, 0x0FFFFFF8);
            st_dword(buf + 4, 0x0FFFFFFF);
            st_dword(buf + 8, 0x0FFFFFFF);  // the root directory's cluster
        } else {
            // Entries 0 and 1 are reserved: the first carries the media byte 0xF8, the second an
            // end mark. On FAT12 both fit in three bytes, so the fourth stays 0.
            st_dword(buf + 0, l.fmt == FS_FAT12 ? 0x00FFFFF8 : 0xFFFFFFF8);
        }
        if (disk_write(drv, buf, sect, 1) != RES_OK) {
            return FR_DISK_ERR;
        }
        FRESULT res = write_zeros(drv, buf, sect + 1, l.fsize - 1);
        if (res != FR_OK) {
            return res;
        }
        // After the second pass sect is just behind the FATs, where FAT12/16 keep the root
        // directory and FAT32 has cluster 2.
        sect += l.fsize;
    }
    // Root directory.
    FRESULT res = write_zeros(drv, buf, sect, f32 ? l.spc : l.rootsec);
    if (res != FR_OK) {
        return res;
    }

    // The partition table goes last, so an earlier failure leaves sector 0 as it was.
    if (make_mbr) {
        std::memset(buf, 0, SS);
        BYTE *pte = buf + MBR_Table;
        pte[0] = 0;
        pte[1] = pte[2] = pte[3] = 0xFF;
        // The type byte depends on size as well: FAT16 below 65536 sectors is 0x04, otherwise
        // 0x06.
        pte[4] = l.fmt == FS_FAT12 ? 0x01 : l.fmt == FS_FAT16 ? (sz_vol < 0x10000 ? 0x04 : 0x06) : 0x0C;
        pte[5] = pte[6] = pte[7] = 0xFF;
        st_dword(pte + 8, b_vol);
        st_dword(pte + 12, sz_vol);
        st_word(buf + BS_55AA, 0xAA55);
        if (disk_write(drv, buf, 0, 1) != RES_OK) {
            return FR_DISK_ERR;
        }
    }
    if (disk_ioctl(drv, CTRL_SYNC, nullptr) != RES_OK) {
        return FR_DISK_ERR;
    }
    return FR_OK;
}
