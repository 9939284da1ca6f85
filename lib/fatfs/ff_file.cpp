// FAT layer: file objects (open, read, write, seek, truncate, sync, close).
#include "lib/fatfs/ff_internal.h"

using namespace ff;

namespace {

// Makes a hard error stick to the file. Only f_open clears fp->err, so after one failure
// validate_file turns away f_read, f_write, f_lseek and f_truncate with the same code, while
// f_sync, f_close and f_discard call validate alone and can still run.
FRESULT abort_file(FIL *fp, FRESULT res) {
    fp->err = static_cast<BYTE>(res);
    return res;
}

// validate() for a file, then the hard error abort_file left on it, if any.
FRESULT validate_file(FIL *fp, FATFS **rfs) {
    FRESULT res = validate(&fp->obj, rfs);
    if (res != FR_OK) {
        return res;
    }
    return static_cast<FRESULT>(fp->err);
}

// Cluster that holds byte ofs of the file, from the cluster link map.
DWORD clmt_clust(FIL *fp, FSIZE_t ofs) {
    // After its first word the table holds pairs of run length and first cluster, ended by a zero
    // length. For clusters 5, 6, 7, 20 it is {6, 3, 5, 1, 20, 0}: cluster index 3 passes the run
    // of 3, becomes 0, and gives 0 + 20. An offset past the last run gives 0.
    const DWORD *tbl = fp->cltbl + 1;
    DWORD cl = ofs / SS / fp->obj.fs->csize;
    for (;;) {
        DWORD ncl = *tbl++;
        if (ncl == 0) {
            return 0;
        }
        if (cl < ncl) {
            return cl + *tbl;
        }
        cl -= ncl;
        tbl++;
    }
}

// Cluster for position fp->fptr at a cluster boundary (allocating if asked).
DWORD next_cluster(FIL *fp, bool allocate) {
    // At the start of the file there is no previous cluster in fp->clust to follow, so the chain's
    // head comes from obj.sclust. An empty file yields 0 here unless the caller allows allocation.
    if (fp->fptr == 0) {
        DWORD clst = fp->obj.sclust;
        if (clst == 0 && allocate) {
            clst = create_chain(&fp->obj, 0);
        }
        return clst;
    }
    // With a map the FAT is not consulted. A position past the map gives 0, which f_write treats
    // like a full volume and f_read as an internal error.
    if (fp->cltbl) {
        return clmt_clust(fp, fp->fptr);
    }
    return allocate ? create_chain(&fp->obj, fp->clust) : get_fat(&fp->obj, fp->clust);
}

// Does f_lseek's work when the file has a cluster link map: CREATE_LINKMAP fills the caller's
// table from the FAT chain, any other offset moves the position without walking the chain. Offsets
// past the end are clamped even in write mode, so this path does not extend a file.
FRESULT lseek_linkmap(FIL *fp, FSIZE_t ofs) {
    FATFS *fs = fp->obj.fs;
    if (ofs == CREATE_LINKMAP) {
        DWORD *tbl = fp->cltbl;
        // The caller puts the table's capacity, in words, in its first element. ulen starts at 2
        // for that element and the closing zero, then grows by 2 for each run.
        DWORD tlen = *tbl++, ulen = 2;
        DWORD cl = fp->obj.sclust;
        if (cl != 0) {
            do {
                DWORD tcl = cl, ncl = 0, pcl;
                ulen += 2;
                // Follows the chain while the clusters are consecutive. tcl keeps the first
                // cluster of the run, ncl its length, and the step that breaks the sequence leaves
                // cl at the next run or at an end mark.
                do {
                    pcl = cl;
                    ncl++;
                    cl = get_fat(&fp->obj, cl);
                    if (cl <= 1) {
                        return abort_file(fp, FR_INT_ERR);
                    }
                    if (cl == 0xFFFFFFFF) {
                        return abort_file(fp, FR_DISK_ERR);
                    }
                } while (cl == pcl + 1);
                // Runs that no longer fit are counted but not stored, so on FR_NOT_ENOUGH_CORE the
                // first element tells the caller how large the table has to be.
                if (ulen <= tlen) {
                    *tbl++ = ncl;
                    *tbl++ = tcl;
                }
            } while (cl < fs->n_fatent);
        }
        *fp->cltbl = ulen;
        if (ulen > tlen) {
            return FR_NOT_ENOUGH_CORE;
        }
        *tbl = 0;
        return FR_OK;
    }
    if (ofs > fp->obj.objsize) {
        ofs = fp->obj.objsize;
    }
    fp->fptr = ofs;
    if (ofs > 0) {
        // Looks up the byte before the position, because fp->clust must be the cluster behind a
        // position that lies on a cluster boundary. An offset of 2048 with 2048-byte clusters
        // therefore selects the first cluster, not the second.
        fp->clust = clmt_clust(fp, ofs - 1);
        LBA_t dsc = clst2sect(fs, fp->clust);
        if (dsc == 0) {
            return abort_file(fp, FR_INT_ERR);
        }
        fp->sect = dsc + (((ofs - 1) / SS) & (fs->csize - 1u));
    }
    return FR_OK;
}

// Source of the padding that f_lseek writes when it extends a file.
const BYTE zero_sector[SS] = {};

}  // namespace

// Finds or creates the entry, applies the create flags to it, and only then fills in fp. Every
// step that moves the sector window away from the entry must bring it back, since dir_ptr points
// into the window and the fields of fp are read from there.
FRESULT f_open(FATFS *fs, FIL *fp, const TCHAR *path, BYTE mode) {
    if (fp == nullptr) {
        return FR_INVALID_OBJECT;
    }
    // Cleared first, so that a failed open leaves an object that is not tied to a volume.
    fp->obj.fs = nullptr;
    // Drops bits a caller must not set, among them FA_MODIFIED, which is internal state.
    // FA_REPLACE has a meaning only together with FA_CREATE_ALWAYS.
    mode &= FA_READ | FA_WRITE | FA_CREATE_ALWAYS | FA_CREATE_NEW | FA_OPEN_ALWAYS | FA_OPEN_APPEND | FA_REPLACE;
    if (!(mode & FA_CREATE_ALWAYS)) {
        mode &= static_cast<BYTE>(~FA_REPLACE);
    }
    bool writes = mode & (FA_WRITE | FA_CREATE_ALWAYS | FA_OPEN_ALWAYS | FA_CREATE_NEW);
    FRESULT res = mount_volume(fs, writes);
    if (res != FR_OK) {
        return res;
    }
    DIR dj;
    WCHAR lfn[FF_MAX_LFN + 1];
    dj.obj.fs = fs;
    res = follow_path(&dj, path, lfn);
    // The path names no entry of its own, as with the root directory, so there is nothing to open
    // as a file.
    if (res == FR_OK && (dj.fn[11] & NS_NONAME)) {
        res = FR_INVALID_NAME;
    }
    bool created = false;
    if (mode & (FA_CREATE_ALWAYS | FA_OPEN_ALWAYS | FA_CREATE_NEW)) {
        if (res != FR_OK) {
            if (res == FR_NO_FILE) {
                res = dir_register(&dj, lfn);
                created = true;
            }
        } else {
            const BYTE *dir = dir_ptr(&dj);
            if (dir[DIR_Attr] & (AM_RDO | AM_DIR)) {
                res = FR_DENIED;
            } else if (mode & FA_CREATE_NEW) {
                res = FR_EXIST;
            }
        }
        if (res == FR_OK && (mode & FA_CREATE_ALWAYS) && !created) {
            // Checking the chain reads the FAT through the same single window, so the entry's
            // sector is remembered and loaded again before dir_ptr is used. The check comes before
            // the entry changes, for both plain overwriting and FA_REPLACE.
            LBA_t dsect = fs->winsect;
            res = check_chain(&dj.obj, ld_clust(fs, dir_ptr(&dj)));
            if (res == FR_OK) {
                res = move_window(fs, dsect);
            }
        }
        if (res == FR_OK && (mode & FA_CREATE_ALWAYS) && !created && !(mode & FA_REPLACE)) {
            BYTE *dir = dir_ptr(&dj);
            DWORD cl = ld_clust(fs, dir);
            DWORD tm = get_fattime();
            // One 32-bit store fills the time field and the date field right after it; the date is
            // the high half.
            st_dword(dir + DIR_CrtTime, tm);
            st_dword(dir + DIR_ModTime, tm);
            dir[DIR_Attr] = AM_ARC;
            st_clust(fs, dir, 0);
            st_dword(dir + DIR_FileSize, 0);
            fs->wflag = 1;
            if (cl != 0) {
                LBA_t dsect = fs->winsect;
                res = sync_window(fs);  // the entry lets go of the chain before it is freed
                if (res == FR_OK) {
                    res = remove_chain(&dj.obj, cl, 0);
                }
                if (res == FR_OK) {
                    // FatFs resumes its search for free clusters after last_clst, so the next
                    // allocation begins at the cluster just released.
                    fs->last_clst = cl - 1;
                    res = move_window(fs, dsect);
                }
            }
        }
        if (res == FR_OK && created) {
            mode |= FA_MODIFIED;
        }
    } else if (res == FR_OK) {
        const BYTE *dir = dir_ptr(&dj);
        if (dir[DIR_Attr] & AM_DIR) {
            res = FR_NO_FILE;
        } else if ((mode & FA_WRITE) && (dir[DIR_Attr] & AM_RDO)) {
            res = FR_DENIED;
        }
    }
    if (res != FR_OK) {
        return res;
    }
    // An emptied or replaced file has to reach its directory entry even if nothing is written to
    // it; without this flag f_sync would return early.
    if (mode & FA_CREATE_ALWAYS) {
        mode |= FA_MODIFIED;
    }
    const BYTE *dir = dir_ptr(&dj);
    // The window holds the entry's sector at this point in all branches. f_sync uses this pair to
    // find the entry again without searching the path.
    fp->dir_sect = fs->winsect;
    fp->dir_ofs = dj.dptr % SS;
    fp->obj.sclust = ld_clust(fs, dir);
    fp->obj.objsize = ld_dword(dir + DIR_FileSize);
    fp->obj.attr = dir[DIR_Attr];
    fp->obj.stat = 0;
    fp->obj.fs = fs;
    fp->obj.id = fs->id;
    fp->cltbl = nullptr;
    fp->flag = mode & static_cast<BYTE>(FA_READ | FA_WRITE | FA_MODIFIED | FA_REPLACE);
    fp->old_sclust = 0;
    // The entry on the device still names the old chain. The file starts out empty in memory and
    // the old head is kept aside until f_sync has written the new entry, or f_discard drops the
    // new content.
    if (mode & FA_REPLACE) {
        fp->old_sclust = fp->obj.sclust;
        fp->obj.sclust = 0;
        fp->obj.objsize = 0;
    }
    fp->err = 0;
    fp->fptr = 0;
    fp->sect = 0;
    fp->clust = 0;
    if (created) {
        // The new entry reaches the device now, so a cut leaves at most lost clusters.
        res = sync_fs(fs);
    }
    // Append is a combination of bits that shares one with FA_OPEN_ALWAYS, hence the comparison
    // with the whole mask.
    if (res == FR_OK && (mode & FA_OPEN_APPEND) == FA_OPEN_APPEND && fp->obj.objsize > 0) {
        res = f_lseek(fp, fp->obj.objsize);
    }
    if (res != FR_OK) {
        fp->obj.fs = nullptr;
    }
    return res;
}

// Copies partial sectors through the shared window and moves whole sectors straight into the
// caller's buffer. On failure *br still counts the bytes delivered before it.
FRESULT f_read(FIL *fp, void *buff, UINT btr, UINT *br) {
    *br = 0;
    FATFS *fs;
    FRESULT res = validate_file(fp, &fs);
    if (res != FR_OK) {
        return res;
    }
    if (!(fp->flag & FA_READ)) {
        return FR_DENIED;
    }
    BYTE *rbuff = static_cast<BYTE *>(buff);
    // The position does not go beyond the file size, so the subtraction cannot wrap, and a request
    // past the end is shortened instead of failing.
    FSIZE_t remain = fp->obj.objsize - fp->fptr;
    if (btr > remain) {
        btr = remain;
    }
    while (btr > 0) {
        UINT rcnt;
        if (fp->fptr % SS == 0) {
            // Sector index within the cluster; the mask works because the cluster size is a power
            // of two. Index 0 means a new cluster has to be found first.
            UINT csect = (fp->fptr / SS) & (fs->csize - 1u);
            if (csect == 0) {
                DWORD clst = next_cluster(fp, false);
                // The size promises more data, so a free entry or an end mark here means that the
                // chain is shorter than the file and is reported as FR_INT_ERR.
                if (clst < 2 || clst >= fs->n_fatent) {
                    return abort_file(fp, clst == 0xFFFFFFFF ? FR_DISK_ERR : FR_INT_ERR);
                }
                fp->clust = clst;
            }
            LBA_t sect = clst2sect(fs, fp->clust);
            if (sect == 0) {
                return abort_file(fp, FR_INT_ERR);
            }
            sect += csect;
            UINT cc = btr / SS;
            if (cc > 0) {
                // A direct transfer stops at the end of the cluster, since the next one may lie
                // elsewhere. With 4 sectors per cluster, index 3 and 5 sectors wanted, this pass
                // moves 1.
                if (csect + cc > fs->csize) {
                    cc = fs->csize - csect;
                }
                res = disk_read_through(fs, rbuff, sect, cc);
                if (res != FR_OK) {
                    return abort_file(fp, res);
                }
                rcnt = SS * cc;
                fp->fptr += rcnt;
                rbuff += rcnt;
                btr -= rcnt;
                *br += rcnt;
                continue;
            }
            fp->sect = sect;
        }
        res = move_window(fs, fp->sect);
        if (res != FR_OK) {
            return abort_file(fp, res);
        }
        rcnt = SS - fp->fptr % SS;
        if (rcnt > btr) {
            rcnt = btr;
        }
        std::memcpy(rbuff, fs->win + fp->fptr % SS, rcnt);
        fp->fptr += rcnt;
        rbuff += rcnt;
        btr -= rcnt;
        *br += rcnt;
    }
    return FR_OK;
}

// Mirrors f_read, but takes new clusters as it goes. A full volume is no error code: the call
// returns FR_OK with *bw below btw, so callers must compare the two.
FRESULT f_write(FIL *fp, const void *buff, UINT btw, UINT *bw) {
    *bw = 0;
    FATFS *fs;
    FRESULT res = validate_file(fp, &fs);
    if (res != FR_OK) {
        return res;
    }
    if (!(fp->flag & FA_WRITE)) {
        return FR_DENIED;
    }
    if ((disk_status(fs->drv) & STA_PROTECT)) {
        return FR_WRITE_PROTECTED;
    }
    // Keeps the 32-bit position from wrapping. At 0xFFFFFF00 a request of 512 bytes is cut to 255,
    // which ends the file at 0xFFFFFFFF.
    if (static_cast<FSIZE_t>(fp->fptr + btw) < fp->fptr) {
        btw = static_cast<UINT>(0xFFFFFFFF - fp->fptr);
    }
    const BYTE *wbuff = static_cast<const BYTE *>(buff);
    while (btw > 0) {
        UINT wcnt;
        if (fp->fptr % SS == 0) {
            UINT csect = (fp->fptr / SS) & (fs->csize - 1u);
            if (csect == 0) {
                DWORD clst = next_cluster(fp, true);
                if (clst == 0) {
                    break;  // the volume is full
                }
                if (clst == 1) {
                    return abort_file(fp, FR_INT_ERR);
                }
                if (clst == 0xFFFFFFFF) {
                    return abort_file(fp, FR_DISK_ERR);
                }
                fp->clust = clst;
                // The first cluster of an empty file becomes its head; f_sync later stores it in
                // the entry.
                if (fp->obj.sclust == 0) {
                    fp->obj.sclust = clst;
                }
            }
            LBA_t sect = clst2sect(fs, fp->clust);
            if (sect == 0) {
                return abort_file(fp, FR_INT_ERR);
            }
            sect += csect;
            UINT cc = btw / SS;
            if (cc > 0) {
                if (csect + cc > fs->csize) {
                    cc = fs->csize - csect;
                }
                res = disk_write_through(fs, wbuff, sect, cc);
                if (res != FR_OK) {
                    return abort_file(fp, res);
                }
                wcnt = SS * cc;
                fp->fptr += wcnt;
                wbuff += wcnt;
                btw -= wcnt;
                *bw += wcnt;
                if (fp->fptr > fp->obj.objsize) {
                    fp->obj.objsize = fp->fptr;
                }
                // Set on each pass rather than at the end, so that a later error or a full volume
                // still leaves f_sync to record what was written.
                fp->flag |= FA_MODIFIED;
                continue;
            }
            if (fp->fptr >= fp->obj.objsize) {
                // A sector past the end: nothing to read back.
                res = sync_window(fs);
                if (res != FR_OK) {
                    return abort_file(fp, res);
                }
                std::memset(fs->win, 0, SS);
                // The window now claims this sector with zeroed content, so the move_window below
                // finds it in place. The flush above must come first, or another sector's pending
                // changes would be lost.
                fs->winsect = sect;
            }
            fp->sect = sect;
        }
        res = move_window(fs, fp->sect);
        if (res != FR_OK) {
            return abort_file(fp, res);
        }
        wcnt = SS - fp->fptr % SS;
        if (wcnt > btw) {
            wcnt = btw;
        }
        std::memcpy(fs->win + fp->fptr % SS, wbuff, wcnt);
        fs->wflag = 1;
        fp->fptr += wcnt;
        wbuff += wcnt;
        btw -= wcnt;
        *bw += wcnt;
        if (fp->fptr > fp->obj.objsize) {
            fp->obj.objsize = fp->fptr;
        }
        fp->flag |= FA_MODIFIED;
    }
    return FR_OK;
}

// Leaves fp->clust at the cluster that holds the byte before the new position, which is what
// next_cluster and f_truncate expect on a cluster boundary.
FRESULT f_lseek(FIL *fp, FSIZE_t ofs) {
    FATFS *fs;
    FRESULT res = validate_file(fp, &fs);
    if (res != FR_OK) {
        return res;
    }
    if (fp->cltbl) {
        return lseek_linkmap(fp, ofs);
    }
    if (ofs == CREATE_LINKMAP) {
        return FR_INVALID_PARAMETER;
    }
    if (ofs > fp->obj.objsize) {
        if (!(fp->flag & FA_WRITE)) {
            ofs = fp->obj.objsize;
        } else {
            // Extend with zeros, so that no old data of the volume shows through.
            res = f_lseek(fp, fp->obj.objsize);
            while (res == FR_OK && fp->fptr < ofs) {
                FSIZE_t gap = ofs - fp->fptr;
                // The first piece fills up the current sector, so later ones are whole sectors.
                // Going from size 500 to 1100 writes 12, 512 and 76 bytes.
                UINT chunk = gap < SS - fp->fptr % SS ? static_cast<UINT>(gap) : SS - fp->fptr % SS;
                UINT bw;
                res = f_write(fp, zero_sector, chunk, &bw);
                if (res == FR_OK && bw < chunk) {
                    break;  // full: the position stays at the end
                }
            }
            return res;
        }
    }
    FSIZE_t ifptr = fp->fptr;
    DWORD bcs = static_cast<DWORD>(fs->csize) * SS;
    fp->fptr = 0;
    if (ofs == 0) {
        return FR_OK;
    }
    DWORD clst;
    // A target in the same or a later cluster is reached from the current one; going further back
    // restarts at the head. With 2048-byte clusters, a move from 3000 to 5000 starts at 2048 with
    // 2952 left, follows one link and ends 904 bytes into the next cluster.
    if (ifptr > 0 && (ofs - 1) / bcs >= (ifptr - 1) / bcs) {
        fp->fptr = (ifptr - 1) & ~static_cast<FSIZE_t>(bcs - 1);
        ofs -= fp->fptr;
        clst = fp->clust;
    } else {
        clst = fp->obj.sclust;
    }
    if (clst < 2) {
        return abort_file(fp, FR_INT_ERR);
    }
    fp->clust = clst;
    // Uses > and not >=, so a target on a cluster boundary stops in the cluster before it and
    // needs no successor, which may not exist at the end of the file.
    while (ofs > bcs) {
        ofs -= bcs;
        fp->fptr += bcs;
        clst = get_fat(&fp->obj, clst);
        if (clst == 0xFFFFFFFF) {
            return abort_file(fp, FR_DISK_ERR);
        }
        if (clst <= 1 || clst >= fs->n_fatent) {
            return abort_file(fp, FR_INT_ERR);
        }
        fp->clust = clst;
    }
    fp->fptr += ofs;
    // On a sector boundary fp->sect can stay stale, because f_read and f_write work it out again
    // there.
    if (ofs % SS) {
        LBA_t nsect = clst2sect(fs, clst);
        if (nsect == 0) {
            return abort_file(fp, FR_INT_ERR);
        }
        fp->sect = nsect + ofs / SS;
    }
    return FR_OK;
}

// Writes data first, then the entry that describes it. FA_MODIFIED is cleared only after sync_fs
// succeeds, so a failed call can be repeated.
FRESULT f_sync(FIL *fp) {
    FATFS *fs;
    FRESULT res = validate(&fp->obj, &fs);
    if (res != FR_OK) {
        return res;
    }
    if (!(fp->flag & FA_MODIFIED)) {
        return FR_OK;
    }
    res = move_window(fs, fp->dir_sect);  // writes the file's last data sector first
    if (res != FR_OK) {
        return res;
    }
    BYTE *dir = fs->win + fp->dir_ofs;
    dir[DIR_Attr] |= AM_ARC;
    st_clust(fs, dir, fp->obj.sclust);
    st_dword(dir + DIR_FileSize, fp->obj.objsize);
    DWORD tm = get_fattime();
    st_dword(dir + DIR_ModTime, tm);
    st_word(dir + DIR_LstAccDate, static_cast<WORD>(tm >> 16));
    fs->wflag = 1;
    res = sync_fs(fs);
    if (res != FR_OK) {
        return res;
    }
    fp->flag &= static_cast<BYTE>(~FA_MODIFIED);
    if (fp->flag & FA_REPLACE) {
        // The entry names the new content now; the old chain is free to go.
        fp->flag &= static_cast<BYTE>(~FA_REPLACE);
        // The flag and old_sclust are cleared before the chain is freed, so another f_sync cannot
        // free it twice.
        DWORD old = fp->old_sclust;
        fp->old_sclust = 0;
        if (old != 0) {
            res = remove_chain(&fp->obj, old, 0);
            if (res == FR_OK) {
                res = sync_fs(fs);
            }
        }
    }
    return res;
}

// Cuts the file at the current position; at or past the end it does nothing.
FRESULT f_truncate(FIL *fp) {
    FATFS *fs;
    FRESULT res = validate_file(fp, &fs);
    if (res != FR_OK) {
        return res;
    }
    if (!(fp->flag & FA_WRITE)) {
        return FR_DENIED;
    }
    if (fp->fptr >= fp->obj.objsize) {
        return FR_OK;
    }
    DWORD cut;    // first cluster to free
    DWORD keep;   // last cluster kept, 0 when the file becomes empty
    if (fp->fptr == 0) {
        cut = fp->obj.sclust;
        keep = 0;
        fp->obj.sclust = 0;
    } else {
        // fp->clust holds the last byte that stays, even on a cluster boundary, so everything
        // after it in the chain can go.
        keep = fp->clust;
        cut = get_fat(&fp->obj, keep);
        if (cut == 0xFFFFFFFF) {
            return abort_file(fp, FR_DISK_ERR);
        }
        if (cut == 1) {
            return abort_file(fp, FR_INT_ERR);
        }
    }
    fp->obj.objsize = fp->fptr;
    fp->flag |= FA_MODIFIED;
    // End the chain, then record the size, then free the rest: a cut leaves lost clusters.
    if (keep != 0 && cut < fs->n_fatent) {
        // The end mark has the width of the volume's FAT entries; FAT32 uses 28 bits.
        res = put_fat(fs, keep, fs->fs_type == FS_FAT12 ? 0xFFF : fs->fs_type == FS_FAT16 ? 0xFFFF : 0x0FFFFFFF);
        if (res != FR_OK) {
            return abort_file(fp, res);
        }
    }
    res = f_sync(fp);
    // An end mark in cut means that the kept cluster was already the last one, so there is nothing
    // to free.
    if (res == FR_OK && cut >= 2 && cut < fs->n_fatent) {
        res = remove_chain(&fp->obj, cut, 0);
        if (res == FR_OK) {
            res = sync_fs(fs);
        }
    }
    return res == FR_OK ? FR_OK : abort_file(fp, res);
}

FRESULT f_close(FIL *fp) {
    FRESULT res = f_sync(fp);
    // A disk or internal error still releases the object, so the caller cannot retry the close.
    // Other failures leave it attached.
    if (res == FR_OK || res == FR_DISK_ERR || res == FR_INT_ERR) {
        FRESULT vres = validate(&fp->obj, nullptr);
        if (vres == FR_OK || vres == FR_NOT_READY) {
            fp->obj.fs = nullptr;
        }
    }
    return res;
}

// Drops the new content of a file opened with FA_REPLACE. Until the first successful f_sync the
// entry names the old chain, so freeing the new one is enough; after that, or without FA_REPLACE,
// this is an ordinary close.
FRESULT f_discard(FIL *fp) {
    FATFS *fs;
    FRESULT res = validate(&fp->obj, &fs);
    if (res != FR_OK) {
        return res;
    }
    if (!(fp->flag & FA_REPLACE)) {
        return f_close(fp);
    }
    if (fp->obj.sclust != 0) {
        res = remove_chain(&fp->obj, fp->obj.sclust, 0);
    }
    if (res == FR_OK) {
        res = sync_fs(fs);
    }
    fp->obj.fs = nullptr;
    return res;
}
