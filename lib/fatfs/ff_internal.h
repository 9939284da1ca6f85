// Internals shared by the FAT layer's sources.
#pragma once

#include <cstring>

#include "lib/fatfs/diskio.h"
#include "lib/fatfs/ff.h"

namespace ff {

constexpr UINT SS = 512;
constexpr UINT SZDIRE = 32;
constexpr DWORD MAX_FAT12 = 0xFF5;     // clusters below this: FAT12
constexpr DWORD MAX_FAT16 = 0xFFF5;
constexpr DWORD MAX_FAT32 = 0x0FFFFFF5;
constexpr LBA_t NO_SECTOR = 0xFFFFFFFF;
constexpr BYTE FA_MODIFIED = 0x40;
constexpr BYTE DDEM = 0xE5;            // deleted entry mark
constexpr BYTE LLEF = 0x40;            // last long entry flag

// Boot sector fields.
enum : UINT {
    BS_JmpBoot = 0, BS_OEMName = 3, BPB_BytsPerSec = 11, BPB_SecPerClus = 13, BPB_RsvdSecCnt = 14,
    BPB_NumFATs = 16, BPB_RootEntCnt = 17, BPB_TotSec16 = 19, BPB_Media = 21, BPB_FATSz16 = 22,
    BPB_SecPerTrk = 24, BPB_NumHeads = 26, BPB_HiddSec = 28, BPB_TotSec32 = 32,
    BS_DrvNum = 36, BS_BootSig = 38, BS_VolID = 39, BS_VolLab = 43, BS_FilSysType = 54,
    BPB_FATSz32 = 36, BPB_ExtFlags32 = 40, BPB_FSVer32 = 42, BPB_RootClus32 = 44, BPB_FSInfo32 = 48,
    BPB_BkBootSec32 = 50, BS_DrvNum32 = 64, BS_BootSig32 = 66, BS_VolID32 = 67, BS_VolLab32 = 71,
    BS_FilSysType32 = 82, BS_55AA = 510,
    MBR_Table = 446, SZ_PTE = 16,
    FSI_LeadSig = 0, FSI_StrucSig = 484, FSI_Free_Count = 488, FSI_Nxt_Free = 492,
};

// Directory entry fields.
enum : UINT {
    DIR_Name = 0, DIR_Attr = 11, DIR_NTres = 12, DIR_CrtTime10 = 13, DIR_CrtTime = 14, DIR_CrtDate = 16,
    DIR_LstAccDate = 18, DIR_FstClusHI = 20, DIR_ModTime = 22, DIR_ModDate = 24, DIR_FstClusLO = 26,
    DIR_FileSize = 28,
    LDIR_Ord = 0, LDIR_Attr = 11, LDIR_Type = 12, LDIR_Chksum = 13, LDIR_FstClusLO = 26,
};

// DIR::fn[11] name status.
enum : BYTE { NS_LOSS = 0x01, NS_LFN = 0x02, NS_LAST = 0x04, NS_BODY = 0x08, NS_EXT = 0x10, NS_DOT = 0x20, NS_NOLFN = 0x40, NS_NONAME = 0x80 };

inline WORD ld_word(const BYTE *p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }
inline DWORD ld_dword(const BYTE *p) {
    return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
           (static_cast<DWORD>(p[3]) << 24);
}
inline void st_word(BYTE *p, WORD v) { p[0] = static_cast<BYTE>(v); p[1] = static_cast<BYTE>(v >> 8); }
inline void st_dword(BYTE *p, DWORD v) {
    p[0] = static_cast<BYTE>(v); p[1] = static_cast<BYTE>(v >> 8);
    p[2] = static_cast<BYTE>(v >> 16); p[3] = static_cast<BYTE>(v >> 24);
}

// ---- ff_fat.cpp: sector window, FAT entries, cluster chains, volume ----
FRESULT sync_window(FATFS *fs);
FRESULT move_window(FATFS *fs, LBA_t sect);
FRESULT sync_fs(FATFS *fs);
LBA_t clst2sect(const FATFS *fs, DWORD clst);   // 0 for an invalid cluster
DWORD get_fat(FFOBJID *obj, DWORD clst);        // 1: internal error, 0xFFFFFFFF: disk error
FRESULT put_fat(FATFS *fs, DWORD clst, DWORD val);
FRESULT remove_chain(FFOBJID *obj, DWORD clst, DWORD pclst);
// The chain from clst (0: none) is whole: in range, ended, without a loop. Operations
// check a chain before they change anything that names it, so that a broken chain
// fails them with nothing written.
FRESULT check_chain(FFOBJID *obj, DWORD clst);
DWORD create_chain(FFOBJID *obj, DWORD clst);   // 0: full, 1: internal error, 0xFFFFFFFF: disk error
inline bool is_eoc(const FATFS *fs, DWORD val) { return val >= fs->n_fatent; }
FRESULT validate(FFOBJID *obj, FATFS **rfs);
FRESULT mount_volume(FATFS *fs, bool for_write);  // check the volume is usable (and writable)
// Read or write sectors directly, keeping the window coherent.
FRESULT disk_read_through(FATFS *fs, BYTE *buf, LBA_t sect, UINT count);
FRESULT disk_write_through(FATFS *fs, const BYTE *buf, LBA_t sect, UINT count);

// ---- ff_dir.cpp: directory entries ----
DWORD ld_clust(const FATFS *fs, const BYTE *dir);
void st_clust(const FATFS *fs, BYTE *dir, DWORD cl);
FRESULT dir_sdi(DIR *dp, DWORD ofs);
FRESULT dir_next(DIR *dp, bool stretch, bool *grew = nullptr);  // *grew: a cluster was added
inline BYTE *dir_ptr(DIR *dp) { return dp->obj.fs->win + dp->dptr % SS; }
FRESULT follow_path(DIR *dp, const TCHAR *path, WCHAR *lfn);  // lfn: buffer of FF_MAX_LFN + 1
FRESULT dir_register(DIR *dp, const WCHAR *lfn);
FRESULT dir_remove(DIR *dp);
FRESULT dir_clear(FATFS *fs, DWORD clst);

}  // namespace ff
