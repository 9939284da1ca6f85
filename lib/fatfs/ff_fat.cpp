// FAT layer: the one-sector window, FAT entries, cluster chains and mounting.
#include "lib/fatfs/ff_internal.h"

namespace ff {

// Writes the window back to its own sector if wflag marks it as changed, else returns at once.
// Code that alters win directly has to set wflag, or move_window drops the change when it loads
// another sector.
FRESULT sync_window(FATFS *fs) {
    if (!fs->wflag) {
        return FR_OK;
    }
    if (disk_write(fs->drv, fs->win, fs->winsect, 1) != RES_OK) {
        return FR_DISK_ERR;
    }
    fs->wflag = 0;
    // A sector of the first FAT is mirrored into the other FATs.
    if (fs->winsect - fs->fatbase < fs->fsize) {
        for (UINT n = 1; n < fs->n_fats; n++) {
            if (disk_write(fs->drv, fs->win, fs->winsect + n * fs->fsize, 1) != RES_OK) {
                return FR_DISK_ERR;
            }
        }
    }
    return FR_OK;
}

// Makes win hold the given sector. A changed window is written out first, since the read
// overwrites the buffer; if that write fails, the old sector stays loaded. Pointers into win taken
// before this call may afterwards point at another sector's bytes.
FRESULT move_window(FATFS *fs, LBA_t sect) {
    if (sect == fs->winsect) {
        return FR_OK;
    }
    FRESULT res = sync_window(fs);
    if (res != FR_OK) {
        return res;
    }
    if (disk_read(fs->drv, fs->win, sect, 1) != RES_OK) {
        // The failed read may have left partial data in win, so its sector number is invalidated.
        // Otherwise a later request for the old sector would be answered from a damaged buffer.
        fs->winsect = NO_SECTOR;
        return FR_DISK_ERR;
    }
    fs->winsect = sect;
    return FR_OK;
}

// Brings the device up to date in three steps: the changed window, then the FAT32 free-cluster
// record, then the driver's own flush. The window goes first because the second step reuses win as
// its scratch buffer.
FRESULT sync_fs(FATFS *fs) {
    FRESULT res = sync_window(fs);
    if (res != FR_OK) {
        return res;
    }
    // Bit 0 of fsi_flag says the counters changed, and 0x80 says the volume has no usable FSInfo
    // sector. A value of 0x01 therefore writes, while 0x81 and 0x00 skip the write.
    if (fs->fs_type == FS_FAT32 && (fs->fsi_flag & 0x81) == 0x01) {
        std::memset(fs->win, 0, SS);
        st_dword(fs->win + FSI_LeadSig, 0x41615252);
        st_dword(fs->win + FSI_StrucSig, 0x61417272);
        st_dword(fs->win + FSI_Free_Count, fs->free_clst);
        st_dword(fs->win + FSI_Nxt_Free, fs->last_clst);
        st_word(fs->win + BS_55AA, 0xAA55);
        // The window now holds FSInfo content, so winsect has to follow it; otherwise move_window
        // would serve these bytes as the previous sector.
        fs->winsect = fs->fsibase;
        if (disk_write(fs->drv, fs->win, fs->winsect, 1) != RES_OK) {
            return FR_DISK_ERR;
        }
        fs->fsi_flag = 0;
    }
    if (disk_ioctl(fs->drv, CTRL_SYNC, nullptr) != RES_OK) {
        return FR_DISK_ERR;
    }
    return FR_OK;
}

// Turns a cluster number into its first sector, or 0 if the number is out of range. Data clusters
// start at 2, so with csize 4 cluster 5 lies at database + 12. Clusters 0 and 1 wrap to huge
// unsigned values in the subtraction and fail the same range check.
LBA_t clst2sect(const FATFS *fs, DWORD clst) {
    clst -= 2;
    if (clst >= fs->n_fatent - 2) {
        return 0;
    }
    return fs->database + fs->csize * clst;
}

// Reads one FAT entry through the window. Besides real entry values it returns 1 for a bad cluster
// number or type and 0xFFFFFFFF for a disk error, so callers test for both before following the
// result.
DWORD get_fat(FFOBJID *obj, DWORD clst) {
    FATFS *fs = obj->fs;
    if (clst < 2 || clst >= fs->n_fatent) {
        return 1;
    }
    switch (fs->fs_type) {
        case FS_FAT12: {
            // FAT12 entries take one and a half bytes. Cluster 3 starts at byte 4 and uses its
            // high nibble plus all of byte 5; cluster 2 uses byte 3 and the low nibble of byte 4.
            UINT bc = clst + clst / 2;
            if (move_window(fs, fs->fatbase + bc / SS) != FR_OK) {
                return 0xFFFFFFFF;
            }
            UINT wc = fs->win[bc % SS];
            bc++;
            // The second byte can lie in the next sector: with SS = 512, cluster 341 starts at
            // byte 511 and ends at byte 512. Hence the first byte is saved in wc before the window
            // may move.
            if (move_window(fs, fs->fatbase + bc / SS) != FR_OK) {
                return 0xFFFFFFFF;
            }
            wc |= fs->win[bc % SS] << 8;
            return (clst & 1) ? (wc >> 4) : (wc & 0xFFF);
        }
        case FS_FAT16:
            if (move_window(fs, fs->fatbase + clst / (SS / 2)) != FR_OK) {
                return 0xFFFFFFFF;
            }
            return ld_word(fs->win + clst * 2 % SS);
        case FS_FAT32:
            if (move_window(fs, fs->fatbase + clst / (SS / 4)) != FR_OK) {
                return 0xFFFFFFFF;
            }
            // The top four bits aren't part of the cluster number. Masking them also keeps a
            // stored entry from looking like the 0xFFFFFFFF disk error.
            return ld_dword(fs->win + clst * 4 % SS) & 0x0FFFFFFF;
        default:
            return 1;
    }
}

// Stores one FAT entry in the window and marks it changed; the device sees it when the window
// moves or is synced. Entries 0 and 1 are refused, as no data cluster has those numbers.
FRESULT put_fat(FATFS *fs, DWORD clst, DWORD val) {
    if (clst < 2 || clst >= fs->n_fatent) {
        return FR_INT_ERR;
    }
    FRESULT res;
    switch (fs->fs_type) {
        case FS_FAT12: {
            UINT bc = clst + clst / 2;
            res = move_window(fs, fs->fatbase + bc / SS);
            if (res != FR_OK) {
                return res;
            }
            BYTE *p = fs->win + bc % SS;
            *p = (clst & 1) ? static_cast<BYTE>((*p & 0x0F) | ((val << 4) & 0xF0)) : static_cast<BYTE>(val);
            // Has to be set before the next move_window, which may replace this sector and writes
            // it out only if it's marked. For cluster 3 and value 0xABC, byte 4 gets 0xC in its
            // high nibble here and byte 5 then gets 0xAB.
            fs->wflag = 1;
            bc++;
            res = move_window(fs, fs->fatbase + bc / SS);
            if (res != FR_OK) {
                return res;
            }
            p = fs->win + bc % SS;
            *p = (clst & 1) ? static_cast<BYTE>(val >> 4) : static_cast<BYTE>((*p & 0xF0) | ((val >> 8) & 0x0F));
            fs->wflag = 1;
            return FR_OK;
        }
        case FS_FAT16:
            res = move_window(fs, fs->fatbase + clst / (SS / 2));
            if (res != FR_OK) {
                return res;
            }
            st_word(fs->win + clst * 2 % SS, static_cast<WORD>(val));
            fs->wflag = 1;
            return FR_OK;
        case FS_FAT32: {
            res = move_window(fs, fs->fatbase + clst / (SS / 4));
            if (res != FR_OK) {
                return res;
            }
            BYTE *p = fs->win + clst * 4 % SS;
            // Keeps the four reserved top bits as they are on disk and replaces the lower 28.
            st_dword(p, (val & 0x0FFFFFFF) | (ld_dword(p) & 0xF0000000));
            fs->wflag = 1;
            return FR_OK;
        }
        default:
            return FR_INT_ERR;
    }
}

static DWORD eoc_value(const FATFS *fs) {
    return fs->fs_type == FS_FAT12 ? 0xFFF : fs->fs_type == FS_FAT16 ? 0xFFFF : 0x0FFFFFFF;
}

// Walks a chain to its end without changing it and reports whether each link is usable. Cluster 0
// stands for an empty chain and passes. The guard starts at n_fatent, more steps than there are
// clusters, so a chain that loops ends in FR_INT_ERR.
FRESULT check_chain(FFOBJID *obj, DWORD clst) {
    FATFS *fs = obj->fs;
    for (DWORD guard = fs->n_fatent; clst != 0; guard--) {
        if (clst < 2 || clst >= fs->n_fatent || guard == 0) {
            return FR_INT_ERR;
        }
        DWORD nxt = get_fat(obj, clst);
        if (nxt == 0xFFFFFFFF) {
            return FR_DISK_ERR;
        }
        // The eight highest values of each FAT type mark the end of a chain, so on FAT16 0xFFF8 to
        // 0xFFFF pass, while 0xFFF7 or a number beyond the last cluster is rejected.
        if (nxt < 2 || (nxt >= fs->n_fatent && nxt < eoc_value(fs) - 7)) {
            return FR_INT_ERR;  // a free, reserved, bad or absent cluster inside the chain
        }
        clst = is_eoc(fs, nxt) ? 0 : nxt;
    }
    return FR_OK;
}

// Frees a chain from clst onward. A nonzero pclst is the cluster before it and becomes the new end
// of the part that is kept; pass 0 to free a whole chain.
FRESULT remove_chain(FFOBJID *obj, DWORD clst, DWORD pclst) {
    FATFS *fs = obj->fs;
    if (clst < 2 || clst >= fs->n_fatent) {
        return FR_INT_ERR;
    }
    if (pclst != 0) {
        // The kept part is closed before anything is freed, so it doesn't point at clusters that
        // are already free.
        FRESULT res = put_fat(fs, pclst, eoc_value(fs));
        if (res != FR_OK) {
            return res;
        }
    }
    DWORD guard = fs->n_fatent;
    do {
        // The link has to be read before put_fat clears the entry, or the rest of the chain would
        // be lost.
        DWORD nxt = get_fat(obj, clst);
        if (nxt == 0) {
            break;  // already free: a broken chain ends here
        }
        if (nxt == 1) {
            return FR_INT_ERR;
        }
        if (nxt == 0xFFFFFFFF) {
            return FR_DISK_ERR;
        }
        FRESULT res = put_fat(fs, clst, 0);
        if (res != FR_OK) {
            return res;
        }
        // An unknown count is 0xFFFFFFFF and fails this test, so it stays unknown instead of
        // wrapping to 0. A count already at the total isn't raised either.
        if (fs->free_clst < fs->n_fatent - 2) {
            fs->free_clst++;
            fs->fsi_flag |= 1;
        }
        clst = nxt;
        if (--guard == 0) {
            return FR_INT_ERR;  // a loop in the chain
        }
    } while (clst < fs->n_fatent);
    return FR_OK;
}

// Allocates a cluster, starting a new chain if clst is 0 and otherwise extending the chain at
// clst. Returns the cluster, 0 if the volume is full, 1 for an inconsistent FAT, or 0xFFFFFFFF for
// a disk error. If clst already has a successor, that one is returned and nothing is allocated.
DWORD create_chain(FFOBJID *obj, DWORD clst) {
    FATFS *fs = obj->fs;
    DWORD scl;
    if (clst == 0) {
        scl = fs->last_clst;
        if (scl == 0 || scl >= fs->n_fatent) {
            // Without a usable hint the search starts from 1, so the first cluster tried is 2.
            scl = 1;
        }
    } else {
        DWORD cs = get_fat(obj, clst);
        if (cs < 2) {
            return 1;
        }
        if (cs == 0xFFFFFFFF || cs < fs->n_fatent) {
            return cs;  // disk error, or the chain already continues
        }
        scl = clst;
    }
    if (fs->free_clst == 0) {
        return 0;
    }
    DWORD ncl = scl;
    // Searches upward from scl + 1, wraps to 2 and tests scl itself last. With n_fatent 10 and scl
    // 6 the order is 7, 8, 9, 2, 3, 4, 5, 6. With scl 1, reaching the wrap means all clusters were
    // tried.
    for (;;) {
        ncl++;
        if (ncl >= fs->n_fatent) {
            ncl = 2;
            if (ncl > scl) {
                return 0;
            }
        }
        DWORD cs = get_fat(obj, ncl);
        if (cs == 0) {
            break;
        }
        if (cs == 1 || cs == 0xFFFFFFFF) {
            return cs;
        }
        if (ncl == scl) {
            return 0;
        }
    }
    // The new cluster is marked as a chain end before clst is linked to it, so the chain doesn't
    // lead to an entry still marked free.
    FRESULT res = put_fat(fs, ncl, eoc_value(fs));
    if (res == FR_OK && clst != 0) {
        res = put_fat(fs, clst, ncl);
    }
    if (res != FR_OK) {
        return res == FR_DISK_ERR ? 0xFFFFFFFF : 1;
    }
    fs->last_clst = ncl;
    if (fs->free_clst > 0 && fs->free_clst <= fs->n_fatent - 2) {
        fs->free_clst--;
    }
    fs->fsi_flag |= 1;
    return ncl;
}

// Checks that an object still belongs to the current mount: f_mount gives the volume a new id, so
// objects opened earlier no longer match. Use *rfs only after FR_OK, because FR_NOT_READY leaves
// it unset.
FRESULT validate(FFOBJID *obj, FATFS **rfs) {
    if (obj == nullptr || obj->fs == nullptr || obj->fs->fs_type == 0 || obj->id != obj->fs->id) {
        if (rfs) {
            *rfs = nullptr;
        }
        return FR_INVALID_OBJECT;
    }
    if (disk_status(obj->fs->drv) & STA_NOINIT) {
        return FR_NOT_READY;
    }
    if (rfs) {
        *rfs = obj->fs;
    }
    return FR_OK;
}

// Readies a volume for calls that take the FATFS itself. As f_umount clears fs_type, the next call
// through here mounts the volume again.
FRESULT mount_volume(FATFS *fs, bool for_write) {
    if (fs == nullptr) {
        return FR_INVALID_OBJECT;
    }
    if (fs->fs_type == 0) {
        FRESULT res = f_mount(fs);  // mounted lazily, e.g. after f_mkfs
        if (res != FR_OK) {
            return res;
        }
    }
    DSTATUS st = disk_status(fs->drv);
    if (st & STA_NOINIT) {
        return FR_NOT_READY;
    }
    if (for_write && (st & STA_PROTECT)) {
        return FR_WRITE_PROTECTED;
    }
    return FR_OK;
}

// Reads sectors straight into the caller's buffer, then overlays the window if it holds an
// unwritten change. For sect 100, count 4 and winsect 102, the window replaces the third sector. A
// winsect below sect wraps to a large unsigned value and fails the test.
FRESULT disk_read_through(FATFS *fs, BYTE *buf, LBA_t sect, UINT count) {
    if (disk_read(fs->drv, buf, sect, count) != RES_OK) {
        return FR_DISK_ERR;
    }
    // The window may hold newer data than the device.
    if (fs->wflag && fs->winsect - sect < count) {
        std::memcpy(buf + (fs->winsect - sect) * SS, fs->win, SS);
    }
    return FR_OK;
}

FRESULT disk_write_through(FATFS *fs, const BYTE *buf, LBA_t sect, UINT count) {
    if (disk_write(fs->drv, buf, sect, count) != RES_OK) {
        return FR_DISK_ERR;
    }
    // Even an unchanged window would now be stale, so wflag isn't part of this test. The caller's
    // data replaces the window's, and clearing wflag stops the older content from being written
    // over it later.
    if (fs->winsect - sect < count) {
        std::memcpy(fs->win, buf + (fs->winsect - sect) * SS, SS);
        fs->wflag = 0;
    }
    return FR_OK;
}

// Is the sector in the window a FAT boot sector? 0: yes, 1: not FAT but 55AA (maybe a
// partition record), 2: no signature, 3: disk error.
static int check_fs(FATFS *fs, LBA_t sect) {
    // Discards the window and any pending change to force a fresh read, so this is for use while
    // mounting.
    fs->wflag = 0;
    fs->winsect = NO_SECTOR;
    if (move_window(fs, sect) != FR_OK) {
        return 3;
    }
    const BYTE *b = fs->win;
    bool sig = ld_word(b + BS_55AA) == 0xAA55;
    if ((b[BS_JmpBoot] == 0xEB || b[BS_JmpBoot] == 0xE9 || b[BS_JmpBoot] == 0xE8) &&
        ld_word(b + BPB_BytsPerSec) == SS) {
        BYTE spc = b[BPB_SecPerClus];
        // A power of two shares no bits with the number below it: 8 & 7 is 0, but 12 & 11 is 8.
        if (spc != 0 && (spc & (spc - 1)) == 0 && ld_word(b + BPB_RsvdSecCnt) != 0 &&
            (b[BPB_NumFATs] == 1 || b[BPB_NumFATs] == 2) &&
            (ld_word(b + BPB_TotSec16) >= 64 || ld_dword(b + BPB_TotSec32) >= 64) &&
            (ld_word(b + BPB_FATSz16) != 0 || ld_dword(b + BPB_FATSz32) != 0)) {
            return 0;
        }
    }
    return sig ? 1 : 2;
}

// Find the volume's first sector: 0xFFFFFFFF none, 0xFFFFFFFE disk error.
static LBA_t find_volume_base(FATFS *fs) {
    // With part 0 the volume may begin at sector 0 or in any of the four partitions, tried in
    // order. Values 1 to 4 select that one partition and need a partition table in sector 0.
    if (fs->part == 0) {
        int fmt = check_fs(fs, 0);
        if (fmt == 0) {
            return 0;
        }
        if (fmt == 3) {
            return 0xFFFFFFFE;
        }
        if (fmt == 2) {
            return NO_SECTOR;
        }
    } else if (fs->part > 4) {
        return NO_SECTOR;
    }
    int fmt = check_fs(fs, 0);
    if (fmt == 3) {
        return 0xFFFFFFFE;
    }
    if (fmt == 2 || (fmt == 0 && fs->part != 0)) {
        return NO_SECTOR;
    }
    UINT first = fs->part ? fs->part - 1u : 0u, last = fs->part ? fs->part - 1u : 3u;
    LBA_t bases[4];
    // All four start sectors are copied out first, because check_fs below loads other sectors over
    // the table.
    for (UINT i = 0; i < 4; i++) {
        const BYTE *pte = fs->win + MBR_Table + i * SZ_PTE;
        bases[i] = pte[4] ? ld_dword(pte + 8) : 0;
    }
    for (UINT i = first; i <= last; i++) {
        if (bases[i] == 0) {
            continue;
        }
        fmt = check_fs(fs, bases[i]);
        if (fmt == 3) {
            return 0xFFFFFFFE;
        }
        if (fmt == 0) {
            return bases[i];
        }
    }
    return NO_SECTOR;
}

}  // namespace ff

using namespace ff;

// Mounts the volume by reading its layout from the boot sector. fs_type stays 0 until every check
// has passed, so a failed mount leaves the volume unmounted. Pending window changes are dropped,
// so call f_umount first to keep them.
FRESULT f_mount(FATFS *fs) {
    static WORD mount_generation;
    if (fs == nullptr) {
        return FR_INVALID_OBJECT;
    }
    fs->fs_type = 0;
    fs->wflag = 0;
    fs->winsect = NO_SECTOR;
    DSTATUS st = disk_initialize(fs->drv);
    if (st & STA_NOINIT) {
        return FR_NOT_READY;
    }
    LBA_t bsect = find_volume_base(fs);
    if (bsect == 0xFFFFFFFE) {
        return FR_DISK_ERR;
    }
    if (bsect == NO_SECTOR) {
        return FR_NO_FILESYSTEM;
    }
    // find_volume_base leaves the boot sector in the window, so b is valid until the next
    // move_window; all layout fields are read before that.
    const BYTE *b = fs->win;
    DWORD fasize = ld_word(b + BPB_FATSz16);
    if (fasize == 0) {
        fasize = ld_dword(b + BPB_FATSz32);
    }
    fs->fsize = fasize;
    fs->n_fats = b[BPB_NumFATs];
    fs->csize = b[BPB_SecPerClus];
    fs->n_rootdir = ld_word(b + BPB_RootEntCnt);
    // The root directory has to fill whole sectors: with 512-byte sectors and 32-byte entries, the
    // count is a multiple of 16.
    if (fs->n_rootdir % (SS / SZDIRE)) {
        return FR_NO_FILESYSTEM;
    }
    DWORD tsect = ld_word(b + BPB_TotSec16);
    if (tsect == 0) {
        tsect = ld_dword(b + BPB_TotSec32);
    }
    WORD nrsv = ld_word(b + BPB_RsvdSecCnt);
    DWORD sysect = nrsv + fasize * fs->n_fats + fs->n_rootdir / (SS / SZDIRE);
    // Guards the unsigned subtraction below, which would otherwise wrap to a huge cluster count.
    if (tsect < sysect) {
        return FR_NO_FILESYSTEM;
    }
    DWORD nclst = (tsect - sysect) / fs->csize;
    if (nclst == 0) {
        return FR_NO_FILESYSTEM;
    }
    // The FAT type follows from the cluster count alone. The limits are tested from largest to
    // smallest, so the last match is the narrowest type that fits.
    BYTE fmt = nclst <= MAX_FAT32 ? FS_FAT32 : 0;
    if (nclst <= MAX_FAT16) {
        fmt = FS_FAT16;
    }
    if (nclst <= MAX_FAT12) {
        fmt = FS_FAT12;
    }
    if (fmt == 0) {
        return FR_NO_FILESYSTEM;
    }
    // Cluster numbers start at 2, so n_fatent is one past the highest valid number.
    fs->n_fatent = nclst + 2;
    fs->volbase = bsect;
    fs->n_sectors = tsect;
    fs->fatbase = bsect + nrsv;
    fs->database = bsect + sysect;
    DWORD szbfat;
    if (fmt == FS_FAT32) {
        if (ld_word(b + BPB_FSVer32) != 0 || fs->n_rootdir != 0) {
            return FR_NO_FILESYSTEM;
        }
        // On FAT32 dirbase is a cluster number, as the root is an ordinary chain; on FAT12 and
        // FAT16 it's the sector right after the FATs.
        fs->dirbase = ld_dword(b + BPB_RootClus32);
        szbfat = fs->n_fatent * 4;
    } else {
        if (fs->n_rootdir == 0) {
            return FR_NO_FILESYSTEM;
        }
        fs->dirbase = fs->fatbase + fasize * fs->n_fats;
        // FAT12 rounds half bytes up: 5 entries need 7.5 bytes, computed as 7 + 1 = 8.
        szbfat = fmt == FS_FAT16 ? fs->n_fatent * 2 : fs->n_fatent * 3 / 2 + (fs->n_fatent & 1);
    }
    if (fs->fsize < (szbfat + SS - 1) / SS) {
        return FR_NO_FILESYSTEM;
    }
    // All ones means unknown: f_getfree then counts the FAT, and create_chain ignores the hint.
    fs->last_clst = fs->free_clst = 0xFFFFFFFF;
    fs->fsi_flag = 0x80;
    if (fmt == FS_FAT32 && ld_word(b + BPB_FSInfo32) == 1) {
        fs->fsibase = bsect + 1;
        fs->fsi_flag = 0;
        // An unreadable or unsigned FSInfo sector doesn't fail the mount; the counters simply stay
        // unknown.
        if (move_window(fs, fs->fsibase) == FR_OK && ld_word(fs->win + BS_55AA) == 0xAA55 &&
            ld_dword(fs->win + FSI_LeadSig) == 0x41615252 && ld_dword(fs->win + FSI_StrucSig) == 0x61417272) {
            fs->free_clst = ld_dword(fs->win + FSI_Free_Count);
            fs->last_clst = ld_dword(fs->win + FSI_Nxt_Free);
            if (fs->free_clst > nclst) {
                fs->free_clst = 0xFFFFFFFF;
            }
        }
    }
    fs->fs_type = fmt;
    fs->id = ++mount_generation;
    fs->cdir = 0;
    return FR_OK;
}

// Writes out pending changes and unmounts. fs_type is cleared even if the sync fails, so validate
// rejects open objects either way.
FRESULT f_umount(FATFS *fs) {
    if (fs == nullptr) {
        return FR_INVALID_OBJECT;
    }
    FRESULT res = FR_OK;
    if (fs->fs_type != 0) {
        res = sync_fs(fs);
    }
    fs->fs_type = 0;
    return res;
}

FRESULT f_getfree(FATFS *fs, DWORD *nclst) {
    FRESULT res = mount_volume(fs, false);
    if (res != FR_OK) {
        return res;
    }
    // A count above the number of clusters means unknown, so every FAT entry is read once. The
    // result is cached for later calls and flagged for sync_fs to store on FAT32.
    if (fs->free_clst > fs->n_fatent - 2) {
        DWORD nfree = 0;
        FFOBJID obj{};
        obj.fs = fs;
        for (DWORD clst = 2; clst < fs->n_fatent; clst++) {
            DWORD stat = get_fat(&obj, clst);
            if (stat == 0xFFFFFFFF) {
                return FR_DISK_ERR;
            }
            if (stat == 1) {
                return FR_INT_ERR;
            }
            if (stat == 0) {
                nfree++;
            }
        }
        fs->free_clst = nfree;
        fs->fsi_flag |= 1;
    }
    *nclst = fs->free_clst;
    return FR_OK;
}
