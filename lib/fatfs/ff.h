// FAT12/16/32 filesystem: volumes, files and directories on a 512-byte-sector
// block device reached through diskio.h. Written from the published FAT format.
//
// One FATFS record per volume; its `drv` is the block device's handle and `part`
// selects the partition (0: the whole device or its first partition, 1-4: that
// entry of the partition record). Names are UTF-8 with long file names.
// No call allocates memory; none is re-entrant for the same volume.
#pragma once

#include <cstddef>
#include <cstdint>

typedef unsigned int UINT;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef uint64_t QWORD;
typedef uint16_t WCHAR;
typedef char TCHAR;
typedef DWORD LBA_t;
typedef DWORD FSIZE_t;

#define FF_MAX_LFN 255                      // UTF-16 units in a long name
#define FF_LFN_BUF (FF_MAX_LFN * 3)          // UTF-8 bytes of a name in FILINFO
#define FF_SFN_BUF 12
#define FF_MIN_SS 512
#define FF_MAX_SS 512

typedef enum {
    FR_OK = 0,
    FR_DISK_ERR,             // the device reported an error
    FR_INT_ERR,              // inconsistent volume structure
    FR_NOT_READY,
    FR_NO_FILE,
    FR_NO_PATH,
    FR_INVALID_NAME,
    FR_DENIED,               // no room, read-only entry, non-empty directory, wrong open mode
    FR_EXIST,
    FR_INVALID_OBJECT,
    FR_WRITE_PROTECTED,
    FR_INVALID_DRIVE,
    FR_NOT_ENABLED,
    FR_NO_FILESYSTEM,
    FR_MKFS_ABORTED,
    FR_TIMEOUT,
    FR_LOCKED,
    FR_NOT_ENOUGH_CORE,
    FR_TOO_MANY_OPEN_FILES,
    FR_INVALID_PARAMETER,
} FRESULT;

// FAT types in FATFS::fs_type.
enum : BYTE { FS_FAT12 = 1, FS_FAT16 = 2, FS_FAT32 = 3 };

struct FATFS {
    void *drv;          // block-device handle given to disk_*
    BYTE part;          // partition number, see above
    BYTE fs_type;       // 0: not mounted
    BYTE n_fats;
    BYTE wflag;         // win[] is dirty
    BYTE fsi_flag;      // bit 0: FSInfo needs writing; bit 7: no FSInfo
    WORD id;            // mount generation, invalidates open objects
    WORD n_rootdir;     // FAT12/16 root entries
    WORD csize;         // sectors per cluster
    DWORD last_clst;    // last allocated cluster
    DWORD free_clst;    // free clusters, 0xFFFFFFFF unknown
    DWORD cdir;         // current directory start cluster (0 = root)
    DWORD n_fatent;     // clusters + 2
    DWORD fsize;        // sectors per FAT
    LBA_t volbase;      // volume start
    LBA_t fatbase;
    LBA_t dirbase;      // root directory sector (FAT12/16) or cluster (FAT32)
    LBA_t database;
    LBA_t fsibase;      // FSInfo sector (FAT32)
    LBA_t n_sectors;    // volume size
    LBA_t winsect;      // sector held in win[], 0xFFFFFFFF none
    BYTE win[FF_MAX_SS];
};

struct FFOBJID {
    FATFS *fs;
    WORD id;
    BYTE attr;
    BYTE stat;
    DWORD sclust;
    FSIZE_t objsize;
};

struct FIL {
    FFOBJID obj;
    BYTE flag;          // FA_* mode bits and FA_MODIFIED
    BYTE err;           // a hard error stopped the file
    FSIZE_t fptr;
    DWORD clust;        // cluster of fptr (valid when fptr is not on a cluster start)
    LBA_t sect;         // sector of fptr
    LBA_t dir_sect;     // sector of the directory entry
    UINT dir_ofs;       // byte offset of the entry in that sector
    DWORD *cltbl;       // cluster link map, or null
    DWORD old_sclust;   // FA_REPLACE: the content the entry keeps until the commit
};

struct DIR {
    FFOBJID obj;
    DWORD dptr;         // byte offset of the current entry in the directory
    DWORD clust;
    LBA_t sect;         // 0: end of directory
    BYTE fn[12];        // 8.3 name being looked up, byte 11 = name status flags
    DWORD blk_ofs;      // offset of the entry block's first entry (long-name part), 0xFFFFFFFF none
};

struct FILINFO {
    FSIZE_t fsize;
    WORD fdate;
    WORD ftime;
    BYTE fattrib;
    TCHAR altname[FF_SFN_BUF + 1];
    TCHAR fname[FF_LFN_BUF + 1];
};

// Open modes.
enum : BYTE {
    FA_READ = 0x01,
    FA_WRITE = 0x02,
    FA_OPEN_EXISTING = 0x00,
    FA_CREATE_NEW = 0x04,
    FA_CREATE_ALWAYS = 0x08,
    FA_OPEN_ALWAYS = 0x10,
    FA_OPEN_APPEND = 0x30,
    // With FA_CREATE_ALWAYS: the data goes to a new chain and takes the old content's
    // place only when f_sync or f_close commits it; until then (and after f_discard)
    // the entry still names the old content.
    FA_REPLACE = 0x80,
};

// f_mkfs options.
enum : BYTE { FM_FAT = 0x01, FM_FAT32 = 0x02, FM_EXFAT = 0x04, FM_ANY = 0x07, FM_SFD = 0x08 };

// Attributes.
enum : BYTE {
    AM_RDO = 0x01,
    AM_HID = 0x02,
    AM_SYS = 0x04,
    AM_VOL = 0x08,
    AM_LFN = 0x0F,
    AM_DIR = 0x10,
    AM_ARC = 0x20,
};

// f_lseek to this position builds the cluster link map in fp->cltbl:
// cltbl[0] = table size in words; on return the words used (FR_NOT_ENOUGH_CORE if it did not fit).
constexpr FSIZE_t CREATE_LINKMAP = static_cast<FSIZE_t>(0) - 1;

FRESULT f_mount(FATFS *fs);
FRESULT f_umount(FATFS *fs);
FRESULT f_mkfs(FATFS *fs, BYTE opt, DWORD au, void *work, UINT len);
FRESULT f_setlabel(FATFS *fs, const TCHAR *label);
FRESULT f_getlabel(FATFS *fs, TCHAR *label, DWORD *vsn);   // label: 12 bytes

FRESULT f_open(FATFS *fs, FIL *fp, const TCHAR *path, BYTE mode);
FRESULT f_close(FIL *fp);
// Close without committing: an FA_REPLACE file frees its new chain and leaves the
// entry as it was; any other file is closed as by f_close.
FRESULT f_discard(FIL *fp);
FRESULT f_read(FIL *fp, void *buff, UINT btr, UINT *br);
FRESULT f_write(FIL *fp, const void *buff, UINT btw, UINT *bw);
FRESULT f_lseek(FIL *fp, FSIZE_t ofs);
FRESULT f_truncate(FIL *fp);
FRESULT f_sync(FIL *fp);
inline FSIZE_t f_tell(const FIL *fp) { return fp->fptr; }
inline FSIZE_t f_size(const FIL *fp) { return fp->obj.objsize; }
inline bool f_eof(const FIL *fp) { return fp->fptr == fp->obj.objsize; }

FRESULT f_opendir(FATFS *fs, DIR *dp, const TCHAR *path);
FRESULT f_closedir(DIR *dp);
FRESULT f_readdir(DIR *dp, FILINFO *fno);   // fno->fname[0] == 0 at the end
FRESULT f_stat(FATFS *fs, const TCHAR *path, FILINFO *fno);
FRESULT f_mkdir(FATFS *fs, const TCHAR *path);
FRESULT f_unlink(FATFS *fs, const TCHAR *path);
FRESULT f_rename(FATFS *fs, const TCHAR *path_old, const TCHAR *path_new);
FRESULT f_chdir(FATFS *fs, const TCHAR *path);
FRESULT f_getcwd(FATFS *fs, TCHAR *buff, UINT len);
FRESULT f_getfree(FATFS *fs, DWORD *nclst);
FRESULT f_utime(FATFS *fs, const TCHAR *path, const FILINFO *fno);

// Time hooks supplied by the firmware.
DWORD get_fattime();   // packed: year-1980 <<25 | month <<21 | day <<16 | hour <<11 | min <<5 | sec/2
DWORD make_volid();    // volume serial number for f_mkfs
