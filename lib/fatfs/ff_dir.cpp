// FAT layer: directory entries, long file names and path lookup.
#include "lib/fatfs/ff_internal.h"

namespace ff {

// The high half is used on FAT32 only. A result of 0 means no cluster: an empty file, or the root
// directory when it comes from a ".." entry.
DWORD ld_clust(const FATFS *fs, const BYTE *dir) {
    DWORD cl = ld_word(dir + DIR_FstClusLO);
    if (fs->fs_type == FS_FAT32) {
        cl |= static_cast<DWORD>(ld_word(dir + DIR_FstClusHI)) << 16;
    }
    return cl;
}

// Changes only the bytes in memory. A caller that passes an entry inside the window must also set
// fs->wflag, or the change is lost when the window moves.
void st_clust(const FATFS *fs, BYTE *dir, DWORD cl) {
    st_word(dir + DIR_FstClusLO, static_cast<WORD>(cl));
    if (fs->fs_type == FS_FAT32) {
        st_word(dir + DIR_FstClusHI, static_cast<WORD>(cl >> 16));
    }
}

// Start cluster of a directory as stored in entries (0 = root) to the cluster to walk.
static DWORD dir_start_cluster(const FATFS *fs, DWORD sclust) {
    // On FAT12/16 the 0 is kept and means the fixed root area, which has no cluster chain.
    return (sclust == 0 && fs->fs_type == FS_FAT32) ? fs->dirbase : sclust;
}

// Places dp on byte offset ofs by walking the chain from the directory's first cluster. With 4
// sectors of 512 bytes per cluster, offset 4128 follows two links and leaves 32, which is the
// second entry in the first sector of the third cluster.
FRESULT dir_sdi(DIR *dp, DWORD ofs) {
    FATFS *fs = dp->obj.fs;
    // 0x200000 bytes is 65536 entries of 32 bytes, the size limit of a FAT directory.
    if (ofs >= 0x200000 || ofs % SZDIRE) {
        return FR_INT_ERR;
    }
    dp->dptr = ofs;
    DWORD clst = dir_start_cluster(fs, dp->obj.sclust);
    if (clst == 0) {
        // The fixed root is one run of sectors, so no FAT lookup is needed, but its length is
        // bounded by n_rootdir. dp->clust then becomes 0, which tells dir_next to apply the same
        // bound.
        if (ofs / SZDIRE >= fs->n_rootdir) {
            return FR_INT_ERR;
        }
        dp->sect = fs->dirbase + ofs / SS;
    } else {
        DWORD csz = static_cast<DWORD>(fs->csize) * SS;
        while (ofs >= csz) {
            clst = get_fat(&dp->obj, clst);
            if (clst == 0xFFFFFFFF) {
                return FR_DISK_ERR;
            }
            // A free, reserved, out-of-range or end mark here means the chain is shorter than the
            // offset asked for.
            if (clst < 2 || clst >= fs->n_fatent) {
                return FR_INT_ERR;
            }
            ofs -= csz;
        }
        dp->sect = clst2sect(fs, clst) + ofs / SS;
    }
    dp->clust = clst;
    return dp->sect ? FR_OK : FR_INT_ERR;
}

FRESULT dir_clear(FATFS *fs, DWORD clst) {
    // The window is about to serve as the zero buffer, so pending changes in it must be written
    // first.
    FRESULT res = sync_window(fs);
    if (res != FR_OK) {
        return res;
    }
    LBA_t sect = clst2sect(fs, clst);
    std::memset(fs->win, 0, SS);
    // The window now stands for the cluster's first sector, so f_mkdir can fill in the first
    // entries without a read.
    fs->winsect = sect;
    for (UINT n = 0; n < fs->csize; n++) {
        if (disk_write(fs->drv, fs->win, sect + n, 1) != RES_OK) {
            return FR_DISK_ERR;
        }
    }
    return FR_OK;
}

// Steps to the next entry. At the end it sets dp->sect to 0, and later calls then keep returning
// FR_NO_FILE. With stretch, a chained directory gets another cluster instead. dptr moves only on
// success.
FRESULT dir_next(DIR *dp, bool stretch, bool *grew) {
    FATFS *fs = dp->obj.fs;
    DWORD ofs = dp->dptr + SZDIRE;
    if (dp->sect == 0) {
        return FR_NO_FILE;
    }
    if (ofs >= 0x200000) {
        dp->sect = 0;
        return FR_NO_FILE;
    }
    if (ofs % SS == 0) {
        dp->sect++;
        if (dp->clust == 0) {
            if (ofs / SZDIRE >= fs->n_rootdir) {
                dp->sect = 0;
                return FR_NO_FILE;
            }
        } else if ((ofs / SS) % fs->csize == 0) {
            // The step crossed into a new cluster. With 4 sectors per cluster this happens at
            // offsets 2048, 4096 and so on; in between, raising the sector number is enough.
            DWORD clst = get_fat(&dp->obj, dp->clust);
            if (clst <= 1) {
                return FR_INT_ERR;
            }
            if (clst == 0xFFFFFFFF) {
                return FR_DISK_ERR;
            }
            if (is_eoc(fs, clst)) {
                if (!stretch) {
                    dp->sect = 0;
                    return FR_NO_FILE;
                }
                clst = create_chain(&dp->obj, dp->clust);
                // create_chain reports through its value: 0 is a full volume, 1 a damaged
                // structure, 0xFFFFFFFF a device error.
                if (clst == 0) {
                    return FR_DENIED;
                }
                if (clst == 1) {
                    return FR_INT_ERR;
                }
                if (clst == 0xFFFFFFFF) {
                    return FR_DISK_ERR;
                }
                if (grew != nullptr) {
                    *grew = true;
                }
                // A zero name byte marks the end of a directory, so stale data in the new cluster
                // would be read as entries. *grew is set before this step, so the caller can take
                // the cluster back even if the clearing fails.
                FRESULT res = dir_clear(fs, clst);
                if (res != FR_OK) {
                    return res;
                }
            }
            dp->clust = clst;
            dp->sect = clst2sect(fs, clst);
        }
    }
    dp->dptr = ofs;
    return FR_OK;
}

// Find n consecutive free entries; dp ends on the last of them. A directory that had to
// grow and still found no room gives its new clusters back.
static FRESULT dir_alloc(DIR *dp, UINT n_ent) {
    FATFS *fs = dp->obj.fs;
    FRESULT res = dir_sdi(dp, 0);
    UINT n = 0;
    DWORD old_end = 0;  // the directory's last cluster before it grew, 0 while it has not
    while (res == FR_OK) {
        res = move_window(fs, dp->sect);
        if (res != FR_OK) {
            break;
        }
        BYTE c = dir_ptr(dp)[DIR_Name];
        if (c == DDEM || c == 0) {
            if (++n == n_ent) {
                return FR_OK;
            }
        } else {
            // The run must be unbroken, because long-name entries have to stand directly before
            // their 8.3 entry.
            n = 0;
        }
        // Taken before dir_next, which moves dp->clust to the new cluster. Only the first growth
        // is remembered, since freeing from there on takes every later cluster too.
        DWORD clust = dp->clust;
        bool grew = false;
        res = dir_next(dp, true, &grew);
        if (grew && old_end == 0) {
            old_end = clust;
        }
    }
    if (old_end != 0) {
        // Frees everything after the old last cluster and writes the FAT change out. If this undo
        // fails, its error replaces the one that caused it.
        DWORD first_new = get_fat(&dp->obj, old_end);
        if (first_new >= 2 && first_new < fs->n_fatent) {
            FRESULT undo = remove_chain(&dp->obj, first_new, old_end);
            if (undo == FR_OK) {
                undo = sync_window(fs);
            }
            if (undo != FR_OK) {
                res = undo;
            }
        }
    }
    return res == FR_NO_FILE ? FR_DENIED : res;
}

// ---- Long file names ----

constexpr BYTE LFN_OFS[] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

// Rotates the sum right by one bit and adds the next byte, over the 11 name bytes. Every long-name
// entry stores this value, so a long name left over from another 8.3 entry can be told apart from
// one that belongs.
static BYTE sum_sfn(const BYTE *dir) {
    BYTE sum = 0;
    for (UINT n = 0; n < 11; n++) {
        sum = static_cast<BYTE>(((sum & 1) << 7) + (sum >> 1) + dir[n]);
    }
    return sum;
}

// Folds ASCII and Latin-1 letters only; 0xF7 is the division sign and has no upper case. In other
// scripts, names that differ in case are different names.
static WCHAR wtoupper(WCHAR c) {
    if (c >= 'a' && c <= 'z') {
        return static_cast<WCHAR>(c - 0x20);
    }
    if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) {
        return static_cast<WCHAR>(c - 0x20);  // Latin-1 letters
    }
    return c;
}

// Compares one long-name entry with its 13-unit slice of lfn, ignoring case. Once the stored name
// has ended, the remaining units must be 0xFFFF padding.
static bool cmp_lfn(const WCHAR *lfn, const BYTE *dir) {
    if (ld_word(dir + LDIR_FstClusLO) != 0) {
        return false;
    }
    // Ordinals count from 1, so ordinal 2 covers units 13 to 25.
    UINT i = ((dir[LDIR_Ord] & 0x3F) - 1) * 13;
    WCHAR wc = 1;
    for (BYTE off : LFN_OFS) {
        WCHAR uc = ld_word(dir + off);
        if (wc != 0) {
            // Ordinal 20 starts at unit 247 and would run to 259, past the 256 units of lfn, so
            // the index is tested before each read.
            if (i >= FF_MAX_LFN + 1 || wtoupper(uc) != wtoupper(lfn[i])) {
                return false;
            }
            i++;
            wc = uc;
        } else if (uc != 0xFFFF) {
            return false;
        }
    }
    // A final entry with all 13 units used holds no terminator. The sought name must end here as
    // well, or a stored 13-unit name would match a longer one that starts the same way.
    if ((dir[LDIR_Ord] & LLEF) && wc && lfn[i]) {
        return false;
    }
    return true;
}

// Copies one entry's 13 units to their place in lfn. Entries are stored last part first, so the
// name is complete only after ordinal 1 has been read.
static bool pick_lfn(WCHAR *lfn, const BYTE *dir) {
    if (ld_word(dir + LDIR_FstClusLO) != 0) {
        return false;
    }
    UINT i = ((dir[LDIR_Ord] & ~LLEF) - 1) * 13;
    WCHAR wc = 1;
    for (BYTE off : LFN_OFS) {
        WCHAR uc = ld_word(dir + off);
        if (wc != 0) {
            if (i >= FF_MAX_LFN + 1) {
                return false;
            }
            lfn[i++] = wc = uc;
        } else if (uc != 0xFFFF) {
            return false;
        }
    }
    // Without a stored terminator, the end of the name must be added here. A shorter last part has
    // already copied its own 0.
    if (dir[LDIR_Ord] & LLEF && wc) {
        if (i >= FF_MAX_LFN + 1) {
            return false;
        }
        lfn[i] = 0;
    }
    return true;
}

// Writes one 13-unit slice. A 5-unit name is stored as its 5 units, one 0 and seven 0xFFFF. The
// caller must mark the window as changed.
static void put_lfn(const WCHAR *lfn, BYTE *dir, BYTE ord, BYTE sum) {
    dir[LDIR_Chksum] = sum;
    dir[LDIR_Attr] = AM_LFN;
    dir[LDIR_Type] = 0;
    st_word(dir + LDIR_FstClusLO, 0);
    UINT i = (ord - 1) * 13;
    WCHAR wc = 0;
    for (BYTE off : LFN_OFS) {
        if (wc != 0xFFFF) {
            wc = lfn[i++];
        }
        st_word(dir + off, wc);
        if (wc == 0) {
            wc = 0xFFFF;
        }
    }
    // This is the last part if the terminator was written, or if the name ends exactly at the
    // slice. A 13-unit name stores no terminator and gets the flag from lfn[13] being 0.
    if (wc == 0xFFFF || !lfn[i]) {
        ord |= LLEF;
    }
    dir[LDIR_Ord] = ord;
}

// The numbered 8.3 alias NAME~N of a name that does not fit 8.3.
static void gen_numname(BYTE *dst, const BYTE *src, const WCHAR *lfn, UINT seq) {
    std::memcpy(dst, src, 11);
    // The first five tries use plain numbers. After that the number is mixed with the long name,
    // so that many names with the same start spread out instead of trying each number in turn.
    if (seq > 5) {
        DWORD sreg = seq;
        while (*lfn) {
            WCHAR wc = *lfn++;
            for (int i = 0; i < 16; i++) {
                sreg = (sreg << 1) + (wc & 1);
                wc >>= 1;
                if (sreg & 0x10000) {
                    sreg ^= 0x11021;
                }
            }
        }
        seq = sreg & 0xFFFF;
    }
    BYTE ns[8];
    // Hex digits are filled in from the right, and i ends on the "~". For LONGNAME, number 1 gives
    // LONGNA~1 and number 0x1A gives LONGN~1A. A short body keeps all its letters: AB becomes AB~1
    // padded with spaces.
    UINT i = 7;
    do {
        BYTE c = static_cast<BYTE>((seq % 16) + '0');
        seq /= 16;
        if (c > '9') {
            c += 7;
        }
        ns[i--] = c;
    } while (i && seq);
    ns[i] = '~';
    UINT j = 0;
    while (j < i && dst[j] != ' ') {
        j++;
    }
    do {
        dst[j++] = (i < 8) ? ns[i++] : ' ';
    } while (j < 8);
}

// ---- Name parsing ----

// Decode one UTF-8 character; 0xFFFFFFFF when malformed.
static DWORD utf8_decode(const TCHAR **pp) {
    const BYTE *p = reinterpret_cast<const BYTE *>(*pp);
    DWORD c = *p++;
    int extra = 0;
    if (c >= 0x80) {
        if ((c & 0xE0) == 0xC0) {
            c &= 0x1F;
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            c &= 0x0F;
            extra = 2;
        } else if ((c & 0xF8) == 0xF0) {
            c &= 0x07;
            extra = 3;
        } else {
            return 0xFFFFFFFF;
        }
        for (int i = 0; i < extra; i++) {
            // The string's closing 0 fails this test too, so a sequence cut off at the end is
            // never read past it.
            if ((*p & 0xC0) != 0x80) {
                return 0xFFFFFFFF;
            }
            c = (c << 6) | (*p++ & 0x3F);
        }
        if (c < 0x80 || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
            return 0xFFFFFFFF;
        }
    }
    *pp = reinterpret_cast<const TCHAR *>(p);
    return c;
}

static bool is_separator(TCHAR c) { return c == '/' || c == '\\'; }

// Parse one path segment into lfn and dp->fn (the 8.3 form and its status flags).
static FRESULT create_name(DIR *dp, const TCHAR **path, WCHAR *lfn) {
    const TCHAR *p = *path;
    UINT di = 0;
    for (;;) {
        TCHAR ch = *p;
        if (ch == 0 || is_separator(ch)) {
            break;
        }
        DWORD uc = utf8_decode(&p);
        if (uc == 0xFFFFFFFF) {
            return FR_INVALID_NAME;
        }
        // strchr narrows its argument to char, so U+013A would look like ":". Characters beyond
        // ASCII are passed as 1, which is not in the list.
        if (uc < 0x20 || uc == 0x7F || std::strchr("*:<>|\"?", static_cast<int>(uc < 0x80 ? uc : 1)) != nullptr) {
            return FR_INVALID_NAME;
        }
        if (uc >= 0x10000) {
            if (di + 2 > FF_MAX_LFN) {
                return FR_INVALID_NAME;
            }
            // Splits the character into a UTF-16 pair: U+1F600 leaves 0xF600 and becomes 0xD83D,
            // 0xDE00. It takes two units, hence the earlier test for di + 2.
            uc -= 0x10000;
            lfn[di++] = static_cast<WCHAR>(0xD800 | (uc >> 10));
            lfn[di++] = static_cast<WCHAR>(0xDC00 | (uc & 0x3FF));
        } else {
            if (di >= FF_MAX_LFN) {
                return FR_INVALID_NAME;
            }
            lfn[di++] = static_cast<WCHAR>(uc);
        }
    }
    BYTE cf = 0;
    // Runs of separators count as one, and a trailing one is ignored: "a//b" is "a/b", and in "a/"
    // the segment "a" is still flagged NS_LAST.
    while (is_separator(*p)) {
        p++;
    }
    if (*p == 0) {
        cf = NS_LAST;
    }
    *path = p;

    // "." and ".." are handled before the trimming below, which would leave nothing of them.
    if ((di == 1 && lfn[0] == '.') || (di == 2 && lfn[0] == '.' && lfn[1] == '.')) {
        lfn[di] = 0;
        std::memset(dp->fn, ' ', 11);
        for (UINT i = 0; i < di; i++) {
            dp->fn[i] = '.';
        }
        dp->fn[11] = cf | NS_DOT;
        return FR_OK;
    }
    // Trailing spaces and dots are dropped, so "name." and "name" are the same. A segment made
    // only of them, such as "...", becomes empty and is refused.
    while (di > 0 && (lfn[di - 1] == ' ' || lfn[di - 1] == '.')) {
        di--;
    }
    lfn[di] = 0;
    if (di == 0) {
        return FR_INVALID_NAME;
    }

    std::memset(dp->fn, ' ', 11);
    UINT si = 0;
    while (lfn[si] == ' ') {
        si++;
    }
    // An 8.3 name cannot begin with a dot or a space. ".profile" therefore keeps its long name,
    // and its short form is built from "profile".
    if (si > 0 || lfn[si] == '.') {
        cf |= NS_LOSS | NS_LFN;
    }
    while (lfn[si] == '.') {
        si++;
    }
    UINT dot = di;  // the last dot after the leading ones, or the end
    for (UINT k = di; k-- > si;) {
        if (lfn[k] == '.') {
            dot = k;
            break;
        }
    }
    BYTE b = 0;  // bit 0/1: lower/upper case in the body, bit 2/3: in the extension
    // Copies one part of the name in upper case, flagging anything dropped, replaced or cut as
    // loss. "my.notes.text" gives the body MYNOTES and the extension TEX, so dir_register must
    // make a numbered alias for it.
    auto put_part = [&](UINT from, UINT to, UINT base, UINT limit, BYTE shift) {
        UINT n = 0;
        for (UINT k = from; k < to; k++) {
            WCHAR wc = lfn[k];
            if (wc == ' ' || wc == '.') {
                cf |= NS_LOSS | NS_LFN;
                continue;
            }
            if (n >= limit) {
                cf |= NS_LOSS | NS_LFN;
                break;
            }
            if (wc >= 0x80 || std::strchr("+,;=[]", wc) != nullptr) {
                wc = '_';
                cf |= NS_LOSS | NS_LFN;
            } else if (wc >= 'A' && wc <= 'Z') {
                b |= static_cast<BYTE>(2 << shift);
            } else if (wc >= 'a' && wc <= 'z') {
                b |= static_cast<BYTE>(1 << shift);
                wc = static_cast<WCHAR>(wc - 0x20);
            }
            dp->fn[base + n++] = static_cast<BYTE>(wc);
        }
    };
    put_part(si, dot, 0, 8, 0);
    if (dot < di) {
        put_part(dot + 1, di, 8, 3, 2);
    }
    if (dp->fn[0] == DDEM) {
        // DDEM as first byte would mark the entry as deleted, so 0x05 stands in for it; sfn_text
        // turns it back.
        dp->fn[0] = 0x05;
    }
    if (dp->fn[0] == ' ') {
        return FR_INVALID_NAME;
    }
    if ((b & 0x0C) == 0x0C || (b & 0x03) == 0x03) {
        cf |= NS_LFN;  // mixed case needs the long name
    }
    // A part in one case needs no long name. "readme.TXT" sets b to 1 and 8, so NS_BODY alone
    // records the lower-case body, while "ReadMe.txt" sets both body bits and needs long-name
    // entries.
    if (!(cf & NS_LFN)) {
        if (b & 0x01) {
            cf |= NS_BODY;
        }
        if (b & 0x04) {
            cf |= NS_EXT;
        }
    }
    dp->fn[11] = cf;
    return FR_OK;
}

// ---- Searching and reading ----

// Look up dp->fn (and lfn) in the directory dp->obj.sclust; dp ends on the 8.3 entry.
static FRESULT dir_find(DIR *dp, const WCHAR *lfn) {
    FATFS *fs = dp->obj.fs;
    FRESULT res = dir_sdi(dp, 0);
    if (res != FR_OK) {
        return res;
    }
    // ord is the ordinal expected next. 0xFF means no long name is being followed, and 0 means all
    // its parts matched and the 8.3 entry should come now.
    BYTE ord = 0xFF, sum = 0xFF;
    dp->blk_ofs = 0xFFFFFFFF;
    do {
        res = move_window(fs, dp->sect);
        if (res != FR_OK) {
            break;
        }
        const BYTE *dir = dir_ptr(dp);
        BYTE c = dir[DIR_Name];
        if (c == 0) {
            res = FR_NO_FILE;
            break;
        }
        BYTE a = dir[DIR_Attr] & 0x3F;
        // A deleted entry or a volume label breaks any long name in progress.
        if (c == DDEM || ((a & AM_VOL) && a != AM_LFN)) {
            ord = 0xFF;
            dp->blk_ofs = 0xFFFFFFFF;
        } else if (a == AM_LFN) {
            if (!(dp->fn[11] & (NS_NONAME | NS_NOLFN))) {
                // The entry flagged LLEF comes first on disk, so it sets the checksum and the
                // starting ordinal, and its offset becomes the start of the block. A name of 30
                // units runs through ordinals 3, 2, 1.
                if (c & LLEF) {
                    sum = dir[LDIR_Chksum];
                    c &= static_cast<BYTE>(~LLEF);
                    ord = c;
                    dp->blk_ofs = dp->dptr;
                }
                ord = (c == ord && sum == dir[LDIR_Chksum] && cmp_lfn(lfn, dir)) ? ord - 1 : 0xFF;
            }
        } else {
            // All parts matched, and the checksum shows that they belong to this 8.3 entry.
            if (ord == 0 && sum == sum_sfn(dir)) {
                break;
            }
            // A lookup by short name also counts. It is skipped when the 8.3 form lost
            // information, since the shortened form could equal the name of some other file.
            if (!(dp->fn[11] & NS_LOSS) && std::memcmp(dir, dp->fn, 11) == 0) {
                break;
            }
            ord = 0xFF;
            dp->blk_ofs = 0xFFFFFFFF;
        }
        res = dir_next(dp, false);
    } while (res == FR_OK);
    return res;
}

// The next entry (vol: the volume label instead of files); collects its long name.
static FRESULT dir_read(DIR *dp, WCHAR *lfn, bool vol) {
    FATFS *fs = dp->obj.fs;
    FRESULT res = FR_NO_FILE;
    BYTE ord = 0xFF, sum = 0xFF;
    // Starts at the current entry, not at the beginning, so a caller must step on with dir_next
    // between two reads.
    while (dp->sect) {
        res = move_window(fs, dp->sect);
        if (res != FR_OK) {
            break;
        }
        const BYTE *dir = dir_ptr(dp);
        BYTE c = dir[DIR_Name];
        if (c == 0) {
            res = FR_NO_FILE;
            break;
        }
        BYTE a = dir[DIR_Attr] & 0x3F;
        // "." and ".." are passed over, which is why f_unlink can treat a directory with nothing
        // else in it as empty.
        if (c == DDEM || c == '.') {
            ord = 0xFF;
        } else if (a == AM_LFN) {
            if (c & LLEF) {
                sum = dir[LDIR_Chksum];
                c &= static_cast<BYTE>(~LLEF);
                ord = c;
                dp->blk_ofs = dp->dptr;
            }
            ord = (c == ord && sum == dir[LDIR_Chksum] && pick_lfn(lfn, dir)) ? ord - 1 : 0xFF;
        } else if (((a & ~AM_ARC) == AM_VOL) == vol) {
            // The entry is still returned when its long name is incomplete or belongs to another
            // entry. Clearing blk_ofs makes get_fileinfo fall back to the 8.3 name.
            if (ord != 0 || sum != sum_sfn(dir)) {
                dp->blk_ofs = 0xFFFFFFFF;
            }
            res = FR_OK;
            break;
        } else {
            ord = 0xFF;
        }
        res = dir_next(dp, false);
        if (res != FR_OK) {
            break;
        }
    }
    if (res != FR_OK) {
        // Marks the end, so that further reads return FR_NO_FILE at once.
        dp->sect = 0;
    }
    return res;
}

// Returns the number of bytes written, or 0 with buf untouched when the whole character does not
// fit.
static UINT put_utf8(DWORD c, TCHAR *buf, UINT room) {
    if (c < 0x80) {
        if (room < 1) {
            return 0;
        }
        buf[0] = static_cast<TCHAR>(c);
        return 1;
    }
    if (c < 0x800) {
        if (room < 2) {
            return 0;
        }
        buf[0] = static_cast<TCHAR>(0xC0 | (c >> 6));
        buf[1] = static_cast<TCHAR>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        if (room < 3) {
            return 0;
        }
        buf[0] = static_cast<TCHAR>(0xE0 | (c >> 12));
        buf[1] = static_cast<TCHAR>(0x80 | ((c >> 6) & 0x3F));
        buf[2] = static_cast<TCHAR>(0x80 | (c & 0x3F));
        return 3;
    }
    if (room < 4) {
        return 0;
    }
    buf[0] = static_cast<TCHAR>(0xF0 | (c >> 18));
    buf[1] = static_cast<TCHAR>(0x80 | ((c >> 12) & 0x3F));
    buf[2] = static_cast<TCHAR>(0x80 | ((c >> 6) & 0x3F));
    buf[3] = static_cast<TCHAR>(0x80 | (c & 0x3F));
    return 4;
}

// The 8.3 name as text; lower-case parts as the entry's case flags say.
static void sfn_text(const BYTE *dir, TCHAR *out, UINT room, bool apply_case) {
    UINT j = 0;
    BYTE nt = apply_case ? dir[DIR_NTres] : 0;
    for (UINT i = 0; i < 11; i++) {
        BYTE c = dir[i];
        if (c == ' ') {
            continue;
        }
        // The dot is added only when the extension begins with something other than a space, so
        // README without one stays "README".
        if (i == 8) {
            j += put_utf8('.', out + j, room - j);
        }
        if (i == 0 && c == 0x05) {
            c = DDEM;
        }
        if (c >= 'A' && c <= 'Z' && (nt & (i >= 8 ? NS_EXT : NS_BODY))) {
            c += 0x20;
        }
        j += put_utf8(c, out + j, room - j);  // bytes >= 0x80 are read as Latin-1
    }
    out[j] = 0;
}

static void get_fileinfo(DIR *dp, const WCHAR *lfn, FILINFO *fno) {
    const BYTE *dir = dir_ptr(dp);
    fno->fname[0] = 0;
    if (dp->blk_ofs != 0xFFFFFFFF) {
        UINT j = 0;
        for (UINT i = 0; lfn[i]; i++) {
            DWORD c = lfn[i];
            // Joins a UTF-16 pair back into one character, the reverse of the split in
            // create_name.
            if (c >= 0xD800 && c <= 0xDBFF && lfn[i + 1] >= 0xDC00 && lfn[i + 1] <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (lfn[i + 1] - 0xDC00);
                i++;
            }
            UINT n = put_utf8(c, fno->fname + j, FF_LFN_BUF - j);
            // A name that does not fit is dropped whole, and the 8.3 name takes its place below.
            if (n == 0) {
                j = 0;
                break;
            }
            j += n;
        }
        fno->fname[j] = 0;
    }
    sfn_text(dir, fno->altname, FF_SFN_BUF, false);
    if (fno->fname[0] == 0) {
        sfn_text(dir, fno->fname, FF_LFN_BUF, true);
    }
    fno->fattrib = dir[DIR_Attr] & 0x3F;
    fno->fsize = ld_dword(dir + DIR_FileSize);
    fno->ftime = ld_word(dir + DIR_ModTime);
    fno->fdate = ld_word(dir + DIR_ModDate);
}

// Parent directory cluster of a sub-directory, from its ".." entry.
static FRESULT parent_cluster(FATFS *fs, DWORD clst, DWORD *parent) {
    LBA_t sect = clst2sect(fs, clst);
    if (sect == 0) {
        return FR_INT_ERR;
    }
    FRESULT res = move_window(fs, sect);
    if (res != FR_OK) {
        return res;
    }
    // The second entry of a sub-directory's first sector must be "..". The root has no such entry,
    // so callers must not pass cluster 0.
    const BYTE *dot2 = fs->win + SZDIRE;
    if (dot2[0] != '.' || dot2[1] != '.') {
        return FR_INT_ERR;
    }
    DWORD p = ld_clust(fs, dot2);
    // The root is always 0 in this code, even if the entry holds the real FAT32 root cluster.
    // Callers that stop at 0 depend on it.
    if (fs->fs_type == FS_FAT32 && p == fs->dirbase) {
        p = 0;
    }
    *parent = p;
    return FR_OK;
}

// Walks path from the root or the current directory. On success dp is on the last segment's entry
// with its sector in the window. If the path names the starting directory, or ends in "." or "..",
// there is no entry and fn[11] is NS_NONAME. When only the last segment is absent the result is
// FR_NO_FILE, and dp->obj.sclust is the directory where it can be created.
FRESULT follow_path(DIR *dp, const TCHAR *path, WCHAR *lfn) {
    FATFS *fs = dp->obj.fs;
    if (is_separator(*path)) {
        while (is_separator(*path)) {
            path++;
        }
        dp->obj.sclust = 0;
    } else {
        dp->obj.sclust = fs->cdir;
    }
    dp->obj.attr = AM_DIR;
    if (*path == 0) {
        dp->fn[11] = NS_NONAME;
        return dir_sdi(dp, 0);
    }
    for (;;) {
        FRESULT res = create_name(dp, &path, lfn);
        if (res != FR_OK) {
            return res;
        }
        BYTE ns = dp->fn[11];
        if (ns & NS_DOT) {
            // ".." in the root has no parent to go to and stays in the root.
            if (dp->fn[1] == '.' && dp->obj.sclust != 0) {
                DWORD parent;
                res = parent_cluster(fs, dp->obj.sclust, &parent);
                if (res != FR_OK) {
                    return res;
                }
                dp->obj.sclust = parent;
            }
            if (ns & NS_LAST) {
                dp->fn[11] = NS_NONAME;
                return dir_sdi(dp, 0);
            }
            continue;
        }
        res = dir_find(dp, lfn);
        if (res != FR_OK) {
            // A missing segment in the middle is a missing path, so callers that create entries
            // cannot mistake it for a free name.
            if (res == FR_NO_FILE && !(ns & NS_LAST)) {
                res = FR_NO_PATH;
            }
            return res;
        }
        if (ns & NS_LAST) {
            return FR_OK;
        }
        const BYTE *dir = dir_ptr(dp);
        if (!(dir[DIR_Attr] & AM_DIR)) {
            return FR_NO_PATH;
        }
        // Overwrites the directory being searched, so it must happen only when more segments
        // follow.
        dp->obj.sclust = ld_clust(fs, dir);
        if (fs->fs_type == FS_FAT32 && dp->obj.sclust == fs->dirbase) {
            dp->obj.sclust = 0;
        }
    }
}

// Creates the entry for the name that follow_path just failed to find, using dp->obj.sclust,
// dp->fn and lfn as it left them. Attributes, start cluster and size are left 0. dp ends on the
// new entry with the window loaded, so the caller can fill them in.
FRESULT dir_register(DIR *dp, const WCHAR *lfn) {
    FATFS *fs = dp->obj.fs;
    if (dp->fn[11] & (NS_DOT | NS_NONAME)) {
        return FR_INVALID_NAME;
    }
    UINT len = 0;
    while (lfn[len]) {
        len++;
    }
    BYTE sn[12];
    std::memcpy(sn, dp->fn, 12);
    FRESULT res;
    if (sn[11] & NS_LOSS) {
        // The long name is already known to be absent; this search only looks for an alias that is
        // not taken. It ends on FR_NO_FILE, and after 99 taken numbers gives up with FR_DENIED.
        dp->fn[11] = NS_NOLFN;  // search 8.3 names only
        UINT n;
        for (n = 1; n < 100; n++) {
            gen_numname(dp->fn, sn, lfn, n);
            res = dir_find(dp, lfn);
            if (res != FR_OK) {
                break;
            }
        }
        if (n == 100) {
            return FR_DENIED;
        }
        if (res != FR_NO_FILE) {
            return res;
        }
        // gen_numname changed only the 11 name bytes; the original flags are put back because the
        // case bits are stored below.
        dp->fn[11] = sn[11];
    }
    // One entry per 13 units, rounded up, plus the 8.3 entry: 13 units take 2 entries, 14 take 3.
    UINT n_ent = (sn[11] & NS_LFN) ? (len + 12) / 13 + 1 : 1;
    res = dir_alloc(dp, n_ent);
    if (res != FR_OK) {
        return res;
    }
    // dir_alloc stopped on the last entry of the run. With 3 entries ending at offset 160, the
    // block starts at 96.
    dp->blk_ofs = dp->dptr - (n_ent - 1) * SZDIRE;
    if (n_ent > 1) {
        DWORD last = dp->dptr;
        res = dir_sdi(dp, dp->blk_ofs);
        if (res != FR_OK) {
            return res;
        }
        // Must be taken from the final alias, after any numbering, or lookups would not accept the
        // long name.
        BYTE sum = sum_sfn(dp->fn);
        for (BYTE ord = static_cast<BYTE>(n_ent - 1); ord > 0; ord--) {
            res = move_window(fs, dp->sect);
            if (res != FR_OK) {
                return res;
            }
            put_lfn(lfn, dir_ptr(dp), ord, sum);
            fs->wflag = 1;
            res = dir_next(dp, false);
            if (res != FR_OK) {
                return res == FR_NO_FILE ? FR_INT_ERR : res;
            }
        }
        // After the long-name entries dp must be back on the slot reserved for the 8.3 entry.
        if (dp->dptr != last) {
            return FR_INT_ERR;
        }
    }
    res = move_window(fs, dp->sect);
    if (res != FR_OK) {
        return res;
    }
    BYTE *dir = dir_ptr(dp);
    std::memset(dir, 0, SZDIRE);
    std::memcpy(dir + DIR_Name, dp->fn, 11);
    // Stores the lower-case flags of the body and the extension, which sfn_text applies when there
    // is no long name.
    dir[DIR_NTres] = dp->fn[11] & (NS_BODY | NS_EXT);
    DWORD tm = get_fattime();
    st_dword(dir + DIR_CrtTime, tm);
    st_dword(dir + DIR_ModTime, tm);
    st_word(dir + DIR_LstAccDate, static_cast<WORD>(tm >> 16));
    fs->wflag = 1;
    return FR_OK;
}

// Marks the whole block as deleted, from the first long-name entry to the 8.3 entry. Without a
// long name blk_ofs is unset and only the current entry is marked. The clusters are not freed
// here.
FRESULT dir_remove(DIR *dp) {
    FATFS *fs = dp->obj.fs;
    DWORD last = dp->dptr;
    FRESULT res = FR_OK;
    if (dp->blk_ofs != 0xFFFFFFFF) {
        res = dir_sdi(dp, dp->blk_ofs);
    }
    while (res == FR_OK) {
        res = move_window(fs, dp->sect);
        if (res != FR_OK) {
            break;
        }
        // Only the first byte changes, so the slot can be reused by dir_alloc while the entries
        // after it are still found.
        dir_ptr(dp)[DIR_Name] = DDEM;
        fs->wflag = 1;
        if (dp->dptr >= last) {
            break;
        }
        res = dir_next(dp, false);
    }
    return res == FR_NO_FILE ? FR_INT_ERR : res;
}

}  // namespace ff

using namespace ff;

FRESULT f_opendir(FATFS *fs, DIR *dp, const TCHAR *path) {
    if (dp == nullptr) {
        return FR_INVALID_OBJECT;
    }
    // Cleared first and again on failure, so a DIR that did not open is not tied to a volume.
    dp->obj.fs = nullptr;
    FRESULT res = mount_volume(fs, false);
    if (res != FR_OK) {
        return res;
    }
    WCHAR lfn[FF_MAX_LFN + 1];
    dp->obj.fs = fs;
    res = follow_path(dp, path, lfn);
    if (res == FR_OK) {
        // With NS_NONAME there is no entry to read, and dp->obj.sclust is already the directory to
        // list.
        if (!(dp->fn[11] & NS_NONAME)) {
            const BYTE *dir = dir_ptr(dp);
            if (!(dir[DIR_Attr] & AM_DIR)) {
                res = FR_NO_PATH;
            } else {
                dp->obj.sclust = ld_clust(fs, dir);
                if (fs->fs_type == FS_FAT32 && dp->obj.sclust == fs->dirbase) {
                    dp->obj.sclust = 0;
                }
            }
        }
        if (res == FR_OK) {
            dp->obj.id = fs->id;
            res = dir_sdi(dp, 0);
        }
    }
    if (res == FR_NO_FILE) {
        res = FR_NO_PATH;
    }
    if (res != FR_OK) {
        dp->obj.fs = nullptr;
    }
    return res;
}

FRESULT f_closedir(DIR *dp) {
    FRESULT res = validate(&dp->obj, nullptr);
    if (res == FR_OK) {
        dp->obj.fs = nullptr;
    }
    return res;
}

FRESULT f_readdir(DIR *dp, FILINFO *fno) {
    FATFS *fs;
    FRESULT res = validate(&dp->obj, &fs);
    if (res != FR_OK) {
        return res;
    }
    // A null fno rewinds the listing to its first entry.
    if (fno == nullptr) {
        return dir_sdi(dp, 0);
    }
    WCHAR lfn[FF_MAX_LFN + 1];
    res = dir_read(dp, lfn, false);
    if (res == FR_NO_FILE) {
        fno->fname[0] = 0;
        return FR_OK;
    }
    if (res != FR_OK) {
        return res;
    }
    get_fileinfo(dp, lfn, fno);
    // Steps past the entry just returned. Running off the end is not an error yet: the next call
    // finds dp->sect at 0 and returns an empty name.
    res = dir_next(dp, false);
    return res == FR_NO_FILE ? FR_OK : res;
}

// Find path's entry and leave dp on it with the window loaded; FR_INVALID_NAME for a directory origin.
static FRESULT find_entry(FATFS *fs, DIR *dp, const TCHAR *path, WCHAR *lfn, bool for_write) {
    FRESULT res = mount_volume(fs, for_write);
    if (res != FR_OK) {
        return res;
    }
    dp->obj.fs = fs;
    res = follow_path(dp, path, lfn);
    if (res == FR_OK && (dp->fn[11] & (NS_NONAME | NS_DOT))) {
        res = FR_INVALID_NAME;
    }
    return res;
}

FRESULT f_stat(FATFS *fs, const TCHAR *path, FILINFO *fno) {
    DIR dj;
    WCHAR lfn[FF_MAX_LFN + 1];
    FRESULT res = find_entry(fs, &dj, path, lfn, false);
    if (res != FR_OK || fno == nullptr) {
        return res;
    }
    // Read the entry block again for the stored spelling of the name.
    DWORD at = dj.dptr;
    // lfn holds the caller's spelling, so a lookup of "readme" must read the block again to return
    // "ReadMe". Starting at blk_ofs gathers the long-name parts, and the read must end on the same
    // 8.3 entry.
    res = dir_sdi(&dj, dj.blk_ofs != 0xFFFFFFFF ? dj.blk_ofs : at);
    if (res == FR_OK) {
        res = dir_read(&dj, lfn, false);
    }
    if (res == FR_OK && dj.dptr != at) {
        res = FR_INT_ERR;
    }
    if (res == FR_OK) {
        get_fileinfo(&dj, lfn, fno);
    }
    return res;
}

// Builds the new directory before anything names it: allocate a cluster, clear it, write "." and
// "..", then register the entry and point it at the cluster. If a step up to the registration
// fails, the cluster is given back.
FRESULT f_mkdir(FATFS *fs, const TCHAR *path) {
    DIR dj;
    WCHAR lfn[FF_MAX_LFN + 1];
    FRESULT res = find_entry(fs, &dj, path, lfn, true);
    if (res == FR_OK) {
        return FR_EXIST;
    }
    if (res == FR_INVALID_NAME && (dj.fn[11] & (NS_NONAME | NS_DOT))) {
        return FR_EXIST;
    }
    if (res != FR_NO_FILE) {
        return res;
    }
    FFOBJID sobj{};
    sobj.fs = fs;
    DWORD dcl = create_chain(&sobj, 0);
    if (dcl == 0) {
        return FR_DENIED;
    }
    if (dcl == 1) {
        return FR_INT_ERR;
    }
    if (dcl == 0xFFFFFFFF) {
        return FR_DISK_ERR;
    }
    DWORD tm = get_fattime();
    res = sync_window(fs);  // the allocation reaches the FAT before any entry names it
    if (res == FR_OK) {
        res = dir_clear(fs, dcl);
    }
    if (res == FR_OK) {
        BYTE *d = fs->win;
        std::memset(d, ' ', 11);
        d[DIR_Name] = '.';
        d[DIR_Attr] = AM_DIR;
        st_dword(d + DIR_CrtTime, tm);
        st_dword(d + DIR_ModTime, tm);
        st_word(d + DIR_LstAccDate, static_cast<WORD>(tm >> 16));
        st_clust(fs, d, dcl);
        // ".." starts as a copy of ".", then gets a second dot and the parent's cluster, which is
        // 0 when the parent is the root.
        std::memcpy(d + SZDIRE, d, SZDIRE);
        d[SZDIRE + 1] = '.';
        st_clust(fs, d + SZDIRE, dj.obj.sclust);
        fs->wflag = 1;
        // Moves the window to the parent directory, so wflag had to be set before it for the two
        // entries above to be written.
        res = dir_register(&dj, lfn);
    }
    if (res == FR_OK) {
        BYTE *dir = dir_ptr(&dj);
        dir[DIR_Attr] = AM_DIR;
        st_clust(fs, dir, dcl);
        fs->wflag = 1;
        res = sync_fs(fs);
    } else if (remove_chain(&sobj, dcl, 0) == FR_OK) {
        sync_fs(fs);  // the cluster is free on the volume again, not only in the window
    }
    return res;
}

FRESULT f_unlink(FATFS *fs, const TCHAR *path) {
    DIR dj;
    WCHAR lfn[FF_MAX_LFN + 1];
    FRESULT res = find_entry(fs, &dj, path, lfn, true);
    if (res != FR_OK) {
        return res;
    }
    const BYTE *dir = dir_ptr(&dj);
    if (dir[DIR_Attr] & AM_RDO) {
        return FR_DENIED;
    }
    DWORD dclst = ld_clust(fs, dir);
    if (dir[DIR_Attr] & AM_DIR) {
        // The current directory cannot be removed, since fs->cdir would be left pointing at freed
        // clusters. A directory entry with cluster 0 refers to the root.
        if (dclst == fs->cdir || dclst == 0) {
            return FR_DENIED;
        }
        // A separate DIR does the emptiness test, so dj stays on the entry that is to be removed.
        DIR sdj{};
        sdj.obj.fs = fs;
        sdj.obj.sclust = dclst;
        WCHAR slfn[FF_MAX_LFN + 1];
        res = dir_sdi(&sdj, 0);
        if (res == FR_OK) {
            res = dir_read(&sdj, slfn, false);
            if (res == FR_OK) {
                return FR_DENIED;  // not empty
            }
            if (res != FR_NO_FILE) {
                return res;
            }
        } else {
            return res;
        }
    }
    res = check_chain(&dj.obj, dclst);
    if (res == FR_OK) {
        res = dir_remove(&dj);
    }
    if (res == FR_OK) {
        res = sync_window(fs);  // the entry goes first: a cut leaves lost clusters, not a broken file
    }
    if (res == FR_OK && dclst != 0) {
        res = remove_chain(&dj.obj, dclst, 0);
    }
    if (res == FR_OK) {
        res = sync_fs(fs);
    }
    return res;
}

FRESULT f_rename(FATFS *fs, const TCHAR *path_old, const TCHAR *path_new) {
    DIR djo, djn;
    WCHAR lfn[FF_MAX_LFN + 1];
    FRESULT res = find_entry(fs, &djo, path_old, lfn, true);
    if (res != FR_OK) {
        return res;
    }
    BYTE buf[SZDIRE];
    // The entry is copied because the lookup of the new path moves the window and reuses lfn.
    std::memcpy(buf, dir_ptr(&djo), SZDIRE);
    bool is_dir = buf[DIR_Attr] & AM_DIR;
    DWORD moved = ld_clust(fs, buf);
    djn = djo;
    djn.obj.fs = fs;
    res = follow_path(&djn, path_new, lfn);
    if (res == FR_OK && (djn.fn[11] & (NS_NONAME | NS_DOT))) {
        return FR_INVALID_NAME;
    }
    bool same = false;
    if (res == FR_OK) {
        // The new path already exists. That is allowed only if it is the very entry being renamed.
        if (djn.obj.sclust != djo.obj.sclust || djn.dptr != djo.dptr) {
            return FR_EXIST;
        }
        same = true;  // a change of case only
        res = FR_NO_FILE;
    }
    if (res != FR_NO_FILE) {
        return res;
    }
    if (is_dir && djn.obj.sclust != djo.obj.sclust) {
        // A directory may not move into its own subtree.
        DWORD cl = djn.obj.sclust;
        // Climbs from the target directory to the root. Moving /a to /a/b/c would meet the cluster
        // of /a on the way and is refused. The guard ends the climb if damaged ".." entries form a
        // loop.
        for (DWORD guard = 0; cl != 0; guard++) {
            if (cl == moved || guard > fs->n_fatent) {
                return FR_INVALID_NAME;
            }
            res = parent_cluster(fs, cl, &cl);
            if (res != FR_OK) {
                return res;
            }
        }
    }
    if (same) {
        res = dir_remove(&djo);
        if (res != FR_OK) {
            return res;
        }
    }
    res = dir_register(&djn, lfn);
    if (res != FR_OK) {
        return res;
    }
    BYTE *dir = dir_ptr(&djn);
    // Copies times, cluster and size from byte 13 on. The bytes before that are the name, the
    // attributes and the case flags; name and case flags must stay those of the new name.
    std::memcpy(dir + 13, buf + 13, SZDIRE - 13);
    dir[DIR_Attr] = buf[DIR_Attr];
    if (!is_dir) {
        dir[DIR_Attr] |= AM_ARC;
    }
    fs->wflag = 1;
    // A directory that changed its parent needs its ".." entry redirected, or f_getcwd and ".."
    // would lead to the old place.
    if (is_dir && djn.obj.sclust != djo.obj.sclust && moved != 0) {
        LBA_t sect = clst2sect(fs, moved);
        res = sect ? move_window(fs, sect) : FR_INT_ERR;
        if (res == FR_OK) {
            BYTE *dot2 = fs->win + SZDIRE;
            if (dot2[1] == '.') {
                st_clust(fs, dot2, djn.obj.sclust);
                fs->wflag = 1;
            }
        }
    }
    // The old entry goes only after the new one is complete, so a failed registration leaves the
    // old name in place.
    if (res == FR_OK && !same) {
        res = dir_remove(&djo);
    }
    if (res == FR_OK) {
        res = sync_fs(fs);
    }
    return res;
}

FRESULT f_chdir(FATFS *fs, const TCHAR *path) {
    DIR dj;
    WCHAR lfn[FF_MAX_LFN + 1];
    FRESULT res = mount_volume(fs, false);
    if (res != FR_OK) {
        return res;
    }
    dj.obj.fs = fs;
    res = follow_path(&dj, path, lfn);
    if (res == FR_OK) {
        // NS_NONAME means the path led to a directory without an entry to read, such as the root,
        // and sclust already holds it.
        if (dj.fn[11] & NS_NONAME) {
            fs->cdir = dj.obj.sclust;
        } else {
            const BYTE *dir = dir_ptr(&dj);
            if (dir[DIR_Attr] & AM_DIR) {
                fs->cdir = ld_clust(fs, dir);
                if (fs->fs_type == FS_FAT32 && fs->cdir == fs->dirbase) {
                    fs->cdir = 0;
                }
            } else {
                res = FR_NO_PATH;
            }
        }
    }
    return res == FR_NO_FILE ? FR_NO_PATH : res;
}

// Climbs from the current directory to the root. Each level finds its parent through "..", then
// searches the parent for the entry with its own cluster to learn its name.
FRESULT f_getcwd(FATFS *fs, TCHAR *buff, UINT len) {
    FRESULT res = mount_volume(fs, false);
    if (res != FR_OK) {
        return res;
    }
    if (len < 2) {
        return FR_NOT_ENOUGH_CORE;
    }
    // Build the path backwards at the end of buff, then move it to the front.
    UINT i = len - 1;
    buff[i] = 0;
    DWORD ccl = fs->cdir;
    WCHAR lfn[FF_MAX_LFN + 1];
    FILINFO fno;
    for (DWORD guard = 0; ccl != 0; guard++) {
        if (guard > fs->n_fatent) {
            return FR_INT_ERR;
        }
        DWORD pcl;
        res = parent_cluster(fs, ccl, &pcl);
        if (res != FR_OK) {
            return res;
        }
        DIR dj{};
        dj.obj.fs = fs;
        dj.obj.sclust = pcl;
        res = dir_sdi(&dj, 0);
        bool found = false;
        while (res == FR_OK) {
            res = dir_read(&dj, lfn, false);
            if (res != FR_OK) {
                break;
            }
            if (ld_clust(fs, dir_ptr(&dj)) == ccl) {
                found = true;
                break;
            }
            res = dir_next(&dj, false);
        }
        if (res == FR_NO_FILE) {
            res = FR_INT_ERR;
        }
        if (!found) {
            return res;
        }
        get_fileinfo(&dj, lfn, &fno);
        UINT n = std::strlen(fno.fname);
        // Needs room for the name and the slash before it.
        if (i < n + 1) {
            return FR_NOT_ENOUGH_CORE;
        }
        i -= n;
        std::memcpy(buff + i, fno.fname, n);
        // For /a/b with len 10, "b" lands at 8 with its slash at 7, then "a" at 6 with its slash
        // at 5. The final move copies 5 bytes, including the closing 0.
        buff[--i] = '/';
        ccl = pcl;
    }
    // Nothing was added, so the current directory is the root itself.
    if (i == len - 1) {
        buff[--i] = '/';
    }
    std::memmove(buff, buff + i, len - i);
    return FR_OK;
}

FRESULT f_utime(FATFS *fs, const TCHAR *path, const FILINFO *fno) {
    DIR dj;
    WCHAR lfn[FF_MAX_LFN + 1];
    FRESULT res = find_entry(fs, &dj, path, lfn, true);
    if (res != FR_OK) {
        return res;
    }
    BYTE *dir = dir_ptr(&dj);
    st_word(dir + DIR_ModTime, fno->ftime);
    st_word(dir + DIR_ModDate, fno->fdate);
    // find_entry left the sector loaded, so the two stores above changed the window, and this flag
    // makes sync_fs write it.
    fs->wflag = 1;
    return sync_fs(fs);
}

// ---- Volume label ----

static FRESULT find_label(FATFS *fs, DIR *dj) {
    *dj = DIR{};
    dj->obj.fs = fs;
    // The label is an entry in the root directory, whatever the current directory is.
    dj->obj.sclust = 0;
    FRESULT res = dir_sdi(dj, 0);
    if (res == FR_OK) {
        WCHAR lfn[FF_MAX_LFN + 1];
        res = dir_read(dj, lfn, true);
    }
    return res;
}

static LBA_t boot_label_offset(const FATFS *fs) { return fs->fs_type == FS_FAT32 ? BS_VolLab32 : BS_VolLab; }

FRESULT f_getlabel(FATFS *fs, TCHAR *label, DWORD *vsn) {
    FRESULT res = mount_volume(fs, false);
    if (res != FR_OK) {
        return res;
    }
    if (label) {
        DIR dj;
        label[0] = 0;
        res = find_label(fs, &dj);
        if (res == FR_OK) {
            const BYTE *dir = dir_ptr(&dj);
            UINT n = 11;
            // The stored label is padded with spaces to 11 bytes. With the closing 0 the result
            // needs up to 12.
            while (n > 0 && dir[n - 1] == ' ') {
                n--;
            }
            std::memcpy(label, dir, n);
            label[n] = 0;
        } else if (res != FR_NO_FILE) {
            return res;
        }
        // A volume without a label entry is not an error; the caller gets an empty string.
        res = FR_OK;
    }
    if (vsn) {
        res = move_window(fs, fs->volbase);
        if (res == FR_OK) {
            *vsn = ld_dword(fs->win + (fs->fs_type == FS_FAT32 ? BS_VolID32 : BS_VolID));
        }
    }
    return res;
}

FRESULT f_setlabel(FATFS *fs, const TCHAR *label) {
    FRESULT res = mount_volume(fs, true);
    if (res != FR_OK) {
        return res;
    }
    BYTE name[11];
    std::memset(name, ' ', 11);
    UINT n = 0;
    for (const TCHAR *p = label; *p; p++) {
        BYTE c = static_cast<BYTE>(*p);
        // The length is tested before trailing spaces are trimmed, so 11 characters is the limit
        // with them included.
        if (c < 0x20 || c >= 0x7F || std::strchr("\"*+,./:;<=>?[\\]|", c) != nullptr || n >= 11) {
            return FR_INVALID_NAME;
        }
        if (c >= 'a' && c <= 'z') {
            c -= 0x20;
        }
        name[n++] = c;
    }
    while (n > 0 && name[n - 1] == ' ') {
        n--;
    }
    if (n > 0 && name[0] == ' ') {
        return FR_INVALID_NAME;
    }
    DIR dj;
    res = find_label(fs, &dj);
    if (res == FR_OK) {
        BYTE *dir = dir_ptr(&dj);
        if (n == 0) {
            // An empty label deletes the entry. If there was none, nothing is added to the
            // directory.
            dir[DIR_Name] = DDEM;
        } else {
            std::memcpy(dir, name, 11);
            st_dword(dir + DIR_ModTime, get_fattime());
        }
        fs->wflag = 1;
    } else if (res == FR_NO_FILE) {
        res = FR_OK;
        if (n > 0) {
            // dir_alloc starts again from the first entry, so it does not matter that the failed
            // search left dj at its end.
            res = dir_alloc(&dj, 1);
            if (res == FR_OK) {
                res = move_window(fs, dj.sect);
            }
            if (res == FR_OK) {
                BYTE *dir = dir_ptr(&dj);
                std::memset(dir, 0, SZDIRE);
                std::memcpy(dir, name, 11);
                dir[DIR_Attr] = AM_VOL;
                st_dword(dir + DIR_ModTime, get_fattime());
                fs->wflag = 1;
            }
        }
    }
    if (res == FR_OK) {
        // Keep the boot sector's copy in step, as desktop systems do.
        res = move_window(fs, fs->volbase);
        if (res == FR_OK) {
            BYTE *b = fs->win;
            // The label field in the boot sector exists only when this signature is present;
            // otherwise those bytes must not be touched.
            if (b[fs->fs_type == FS_FAT32 ? BS_BootSig32 : BS_BootSig] == 0x29) {
                if (n == 0) {
                    std::memcpy(b + boot_label_offset(fs), "NO NAME    ", 11);
                } else {
                    std::memcpy(b + boot_label_offset(fs), name, 11);
                }
                fs->wflag = 1;
            }
            res = sync_fs(fs);
        }
    }
    return res;
}
