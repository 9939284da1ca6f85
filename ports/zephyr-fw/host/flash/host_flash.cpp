// The virtual board's flash: one device holding partition 3, NOR semantics,
// backed by a drive image file written through on every operation, or, while writes
// are held, written at the commit through a journal file beside the image.
#include <zephyr/storage/flash_map.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr uint8_t ERASE_VALUE = 0xFF;

// One held write or erase, in the order the flash saw it.
struct held_op_t {
    off_t off;
    size_t len;
    size_t data_pos;  // into held_bytes; SIZE_MAX for an erase
};

// All state of the one flash device. data holds the complete contents and serves every read; the
// file behind fd only follows it. size is a whole number of erase pages.
struct host_flash_t {
    char journal_path[4096];  // "" when the image has no commit journal
    uint8_t *data;
    size_t size;
    int fd;  // -1: memory only
    // False only after host_flash_remove_partition, which keeps ensure_attached from creating a
    // flash on first use.
    bool present;
    bool holding;  // writes wait in the log below until host_flash_commit
    bool cut_commits;  // tests: a commit stops once its journal is written
    // Operations left before the flash stops answering; at 0 each further one fails.
    long fail_after;  // < 0: off
    host_flash_counts_t counts;
    std::vector<held_op_t> held_ops;
    std::vector<uint8_t> held_bytes;
    // Empty until the first erase sizes it.
    std::vector<uint32_t> page_erases;  // per erase page, since attach or the last count reset
};

host_flash_t flash_dev = {"", nullptr, 0, -1, true, false, false, -1, {}, {}, {}, {}};
const flash_parameters flash_params = {1, ERASE_VALUE};
flash_area storage_area;

// The address serves only as an identity for the driver calls to compare; it does not point to a
// real device record.
const device *host_device() { return reinterpret_cast<const device *>(&flash_dev); }

// The first access without an image attaches a blank, memory-only flash of the default size.
bool ensure_attached() {
    if (flash_dev.data == nullptr && flash_dev.present) {
        return host_flash_attach(nullptr, 0) == 0;
    }
    return flash_dev.data != nullptr;
}

// Counts one operation against the fault budget; false when the flash has "lost power".
bool take_operation() {
    // With a budget of 2, two operations pass and the third and all later ones fail, until the
    // budget is set again or the flash is detached.
    if (flash_dev.fail_after == 0) {
        return false;
    }
    if (flash_dev.fail_after > 0) {
        flash_dev.fail_after--;
    }
    return true;
}

// Subtracts instead of adding offset and length, so a huge len cannot wrap around and pass. An
// empty range right at the end is accepted.
bool range_ok(off_t off, size_t len) {
    return off >= 0 && static_cast<size_t>(off) <= flash_dev.size && len <= flash_dev.size - static_cast<size_t>(off);
}

// Continues after short writes and signals until all bytes are written.
int pwrite_all(const uint8_t *p, off_t off, size_t len) {
    while (len > 0) {
        ssize_t n = pwrite(flash_dev.fd, p, len, off);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -EIO;
        }
        p += n;
        off += n;
        len -= static_cast<size_t>(n);
    }
    return 0;
}

// The file follows the flash operation by operation, so that a process killed at any
// point leaves the image as a power cut at that point would leave the flash.
int write_through(off_t off, size_t len, bool erase) {
    if (flash_dev.fd < 0) {
        return 0;
    }
    // Takes the bytes from the flash contents after the change and copies them now, since a later
    // operation may alter the same range. Replaying the log in order then gives the same final
    // contents.
    if (flash_dev.holding) {
        size_t pos = SIZE_MAX;
        if (!erase) {
            pos = flash_dev.held_bytes.size();
            flash_dev.held_bytes.insert(flash_dev.held_bytes.end(), flash_dev.data + off, flash_dev.data + off + len);
        }
        flash_dev.held_ops.push_back({off, len, pos});
        return 0;
    }
    return pwrite_all(flash_dev.data + off, off, len);
}

// ---- The commit journal: the held operations, written and synced before the image is
// touched, so that a commit cut short is completed at the next open ----
constexpr uint32_t JOURNAL_MAGIC = 0x314A5746;  // "FWJ1"
// The 32-bit counterpart of the SIZE_MAX mark in held_op_t.
constexpr uint32_t ERASE_OP = 0xFFFFFFFF;

// Starts the journal file; n_ops records and then n_bytes of data follow directly. One erase and
// one 16-byte write take 16 + 2 * 12 + 16 = 56 bytes.
struct journal_header_t {
    uint32_t magic;
    uint32_t n_ops;
    uint32_t n_bytes;
    uint32_t checksum;  // of the op records and the bytes
};

struct journal_op_t {
    uint32_t off, len, data_pos;  // data_pos ERASE_OP for an erase
};

// FNV-1a hash. Passing the last result back in as h continues it, so the records and the data can
// be hashed in two calls by the writer and in one by the reader.
uint32_t journal_checksum(const uint8_t *p, size_t n, uint32_t h) {
    for (size_t i = 0; i < n; i++) {
        h = (h ^ p[i]) * 16777619u;
    }
    return h;
}

// Treats a write of 0 bytes as an error, so the loop cannot spin without progress.
int write_all(int fd, const void *buf, size_t len) {
    const uint8_t *p = static_cast<const uint8_t *>(buf);
    while (len > 0) {
        ssize_t n = write(fd, p, len);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return -EIO;
        }
        p += n;
        len -= static_cast<size_t>(n);
    }
    return 0;
}

int journal_write(const std::vector<journal_op_t> &ops, const std::vector<uint8_t> &bytes) {
    int fd = open(flash_dev.journal_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        return -errno;
    }
    journal_header_t h{JOURNAL_MAGIC, static_cast<uint32_t>(ops.size()), static_cast<uint32_t>(bytes.size()), 2166136261u};
    h.checksum = journal_checksum(reinterpret_cast<const uint8_t *>(ops.data()), ops.size() * sizeof(journal_op_t), h.checksum);
    h.checksum = journal_checksum(bytes.data(), bytes.size(), h.checksum);
    int err = write_all(fd, &h, sizeof(h));
    if (err == 0) {
        err = write_all(fd, ops.data(), ops.size() * sizeof(journal_op_t));
    }
    if (err == 0) {
        err = write_all(fd, bytes.data(), bytes.size());
    }
    // The journal must be on disk before the caller touches the image; otherwise a cut during the
    // commit could leave a half-changed image and no whole journal to complete it.
    if (err == 0 && fsync(fd) != 0) {
        err = -EIO;
    }
    close(fd);
    return err;
}

// Plays the operations into the image's memory and, when `to_file`, into the file.
int journal_apply(const std::vector<journal_op_t> &ops, const uint8_t *bytes, bool to_file) {
    std::vector<uint8_t> erased;
    for (const journal_op_t &op : ops) {
        const uint8_t *src;
        if (op.data_pos == ERASE_OP) {
            // Resizing fills only the added bytes, which is enough because the buffer never holds
            // anything but the erase value.
            erased.resize(op.len, ERASE_VALUE);
            src = erased.data();
        } else {
            src = bytes + op.data_pos;
        }
        // Copies rather than clearing bits, as the bytes were recorded as final contents. Applying
        // the same journal again therefore gives the same image, even after a commit that stopped
        // halfway.
        std::memcpy(flash_dev.data + op.off, src, op.len);
        if (to_file && pwrite_all(src, static_cast<off_t>(op.off), op.len) != 0) {
            return -EIO;
        }
    }
    // Synced here so that the callers delete the journal only once the image no longer needs it.
    return to_file && fsync(flash_dev.fd) != 0 ? -EIO : 0;
}

// A journal left by a commit that was cut short: complete it (in memory only when the
// image cannot be written). A journal that is not whole never reached the image.
int journal_recover(const char *path, bool writable) {
    int fd = open(flash_dev.journal_path, O_RDONLY);
    if (fd < 0) {
        return 0;
    }
    // Completing the journal needs a writable file, so an image opened read-only is reopened if
    // its permissions allow, and the new descriptor replaces the old one.
    if (!writable) {
        int wfd = open(path, O_RDWR);
        if (wfd >= 0) {
            close(flash_dev.fd);
            flash_dev.fd = wfd;
            writable = true;
        }
    }
    struct stat st;
    std::vector<uint8_t> file;
    if (fstat(fd, &st) == 0 && st.st_size >= static_cast<off_t>(sizeof(journal_header_t))) {
        file.resize(static_cast<size_t>(st.st_size));
        size_t got = 0;
        while (got < file.size()) {
            ssize_t n = pread(fd, file.data() + got, file.size() - got, static_cast<off_t>(got));
            if (n <= 0) {
                break;
            }
            got += static_cast<size_t>(n);
        }
        file.resize(got);
    }
    close(fd);
    journal_header_t h{};
    if (file.size() >= sizeof(h)) {
        std::memcpy(&h, file.data(), sizeof(h));
    }
    // The minimum keeps the subtraction from wrapping for a file shorter than the header: 10 bytes
    // give a body of 0.
    size_t body = file.size() - std::min(file.size(), sizeof(h));
    // Bounds n_ops by the real file size before it sizes a vector, then requires an exact fit:
    // with a body of 40 bytes, 2 records take 24 and n_bytes must be 16.
    bool whole = h.magic == JOURNAL_MAGIC && h.n_ops <= body / sizeof(journal_op_t) &&
                 static_cast<size_t>(h.n_ops) * sizeof(journal_op_t) + h.n_bytes == body;
    std::vector<journal_op_t> ops;
    if (whole) {
        ops.resize(h.n_ops);
        std::memcpy(ops.data(), file.data() + sizeof(h), ops.size() * sizeof(journal_op_t));
        whole = journal_checksum(file.data() + sizeof(h), body, 2166136261u) == h.checksum;
        // Every record must stay inside both the image and the journal's data, because
        // journal_apply copies without checking.
        for (const journal_op_t &op : ops) {
            whole &= op.off <= flash_dev.size && op.len <= flash_dev.size - op.off &&
                     (op.data_pos == ERASE_OP || (op.data_pos <= h.n_bytes && op.len <= h.n_bytes - op.data_pos));
        }
    }
    int err = 0;
    if (whole) {
        err = journal_apply(ops, file.data() + sizeof(h) + ops.size() * sizeof(journal_op_t), writable);
    }
    // Also removes a journal that was not whole. One applied only in memory stays, so that a later
    // writable open can complete it in the file.
    if (err == 0 && writable) {
        unlink(flash_dev.journal_path);
    }
    return err;
}

// Forgets the log only. The operations have already changed the contents in memory, and those
// changes are not undone.
void drop_held_writes() {
    flash_dev.holding = false;
    flash_dev.held_ops = {};
    flash_dev.held_bytes = {};
}

}  // namespace

bool host_flash_image_size_ok(size_t size) {
    return size % HOST_FLASH_PAGE_SIZE == 0 && size >= HOST_FLASH_MIN_IMAGE_SIZE && size <= HOST_FLASH_MAX_IMAGE_SIZE;
}

// Opens an existing image, never creating or resizing it, and finishes an interrupted commit
// before returning. On failure no flash is attached.
int host_flash_open_image(const char *path, bool writable) {
    host_flash_detach();
    flash_dev.present = true;
    int fd = open(path, writable ? O_RDWR : O_RDONLY);
    if (fd < 0) {
        return -errno;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        int e = errno;
        close(fd);
        return -e;
    }
    if (!S_ISREG(st.st_mode) || !host_flash_image_size_ok(static_cast<size_t>(st.st_size))) {
        close(fd);
        return S_ISDIR(st.st_mode) ? -EISDIR : -EINVAL;
    }
    size_t size = static_cast<size_t>(st.st_size);
    uint8_t *data = static_cast<uint8_t *>(std::malloc(size));
    if (data == nullptr) {
        close(fd);
        return -ENOMEM;
    }
    size_t got = 0;
    while (got < size) {
        ssize_t n = pread(fd, data + got, size - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // Reaching the end early means the file shrank after its size was taken.
            int e = n < 0 ? errno : EIO;
            std::free(data);
            close(fd);
            return -e;
        }
        got += static_cast<size_t>(n);
    }
    flash_dev.data = data;
    flash_dev.size = size;
    flash_dev.fd = fd;
    // A result as large as the buffer means the name was cut off, and a cut name could refer to
    // some other file.
    if (std::snprintf(flash_dev.journal_path, sizeof(flash_dev.journal_path), "%s.commit", path) >=
        static_cast<int>(sizeof(flash_dev.journal_path))) {
        host_flash_detach();
        return -ENAMETOOLONG;
    }
    // Needs data, size and fd in place, because it plays the journal into them.
    int err = journal_recover(path, writable);
    if (err != 0) {
        host_flash_detach();
    }
    return err;
}

// Builds the name by the same rule as host_flash_open_image; a path too long for it cannot have
// been opened there, so there is nothing to remove.
void host_flash_remove_journal(const char *path) {
    char journal[sizeof(flash_dev.journal_path)];
    if (std::snprintf(journal, sizeof(journal), "%s.commit", path) < static_cast<int>(sizeof(journal))) {
        unlink(journal);
    }
}

// Starts with an empty log, so operations of an earlier hold that were not committed no longer
// reach the file.
void host_flash_hold_writes() {
    drop_held_writes();
    flash_dev.holding = true;
}

// Writes the held operations to the file in order: journal, image, then removal of the journal.
// Returns 0 when nothing was held; holding is over afterwards, whether or not the commit
// succeeded.
int host_flash_commit() {
    if (!flash_dev.holding) {
        return 0;
    }
    flash_dev.holding = false;
    std::vector<journal_op_t> ops;
    ops.reserve(flash_dev.held_ops.size());
    for (const held_op_t &op : flash_dev.held_ops) {
        ops.push_back({static_cast<uint32_t>(op.off), static_cast<uint32_t>(op.len),
                       op.data_pos == SIZE_MAX ? ERASE_OP : static_cast<uint32_t>(op.data_pos)});
    }
    int err = 0;
    if (!ops.empty()) {
        // Only host_flash_open_image sets a journal path; for a file from host_flash_attach the
        // operations go straight to the image.
        bool journaled = flash_dev.journal_path[0] != 0;
        err = journaled ? journal_write(ops, flash_dev.held_bytes) : 0;
        if (err == 0 && journaled && flash_dev.cut_commits) {
            err = -EINTR;  // as if killed right after the journal was synced
        }
        if (err == 0) {
            // A file is open here, because write_through logs nothing for a memory-only flash.
            err = journal_apply(ops, flash_dev.held_bytes.data(), true);
        }
        if (err == 0 && journaled) {
            // Reached only after the image is synced. After a failed apply the journal stays for
            // the next open to complete.
            unlink(flash_dev.journal_path);
        }
    }
    drop_held_writes();
    return err;
}

// Unlike host_flash_open_image, creates a missing file and enlarges a short one; a null path gives
// a flash in memory only. A size of 0 means the file's size, or the default for an empty file.
int host_flash_attach(const char *path, size_t size) {
    host_flash_detach();
    flash_dev.present = true;
    int fd = -1;
    size_t existing = 0;
    if (path != nullptr) {
        fd = open(path, O_RDWR | O_CREAT, 0644);
        if (fd < 0) {
            return -errno;
        }
        struct stat st;
        if (fstat(fd, &st) != 0) {
            int e = errno;
            close(fd);
            return -e;
        }
        existing = static_cast<size_t>(st.st_size);
    }
    if (size == 0) {
        size = existing ? existing : HOST_FLASH_DEFAULT_PARTITION_SIZE;
    }
    // An existing file is never cut down to a smaller requested size.
    if (size < existing) {
        size = existing;
    }
    // Rounds up to whole pages: one page plus one byte becomes two pages.
    size = (size + HOST_FLASH_PAGE_SIZE - 1) / HOST_FLASH_PAGE_SIZE * HOST_FLASH_PAGE_SIZE;
    uint8_t *data = static_cast<uint8_t *>(std::malloc(size));
    if (data == nullptr) {
        if (fd >= 0) {
            close(fd);
        }
        return -ENOMEM;
    }
    // Space beyond the end of the file reads as erased flash.
    std::memset(data, ERASE_VALUE, size);
    size_t got = 0;
    while (fd >= 0 && got < existing) {
        ssize_t n = pread(fd, data + got, existing - got, static_cast<off_t>(got));
        if (n <= 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    flash_dev.data = data;
    flash_dev.size = size;
    flash_dev.fd = fd;
    // Writes the erased padding out too, so the file gets the same length as the flash.
    if (fd >= 0 && size > existing && pwrite_all(data + existing, static_cast<off_t>(existing), size - existing) != 0) {
        host_flash_detach();
        return -EIO;
    }
    return 0;
}

// Loses writes still held, and also switches off the fault budget, so host_flash_fail_after has to
// come after an attach or open. The operation counts carry over.
void host_flash_detach() {
    drop_held_writes();
    flash_dev.journal_path[0] = 0;
    if (flash_dev.fd >= 0) {
        fsync(flash_dev.fd);
        close(flash_dev.fd);
    }
    std::free(flash_dev.data);
    flash_dev.data = nullptr;
    flash_dev.size = 0;
    flash_dev.page_erases.clear();
    flash_dev.fd = -1;
    flash_dev.fail_after = -1;
}

// From here on every access fails, until an attach or open makes the partition present again.
void host_flash_remove_partition() {
    host_flash_detach();
    flash_dev.present = false;
}

void host_flash_cut_commits_for_test(bool cut) { flash_dev.cut_commits = cut; }

host_flash_counts_t host_flash_counts() { return flash_dev.counts; }
void host_flash_reset_counts() {
    flash_dev.counts = {};
    // Keeps the length and zeroes the entries.
    flash_dev.page_erases.assign(flash_dev.page_erases.size(), 0);
}

// A page outside the table, or any page before the first erase, reports 0.
uint32_t host_flash_page_erases(uint32_t page) {
    return page < flash_dev.page_erases.size() ? flash_dev.page_erases[page] : 0;
}

uint32_t host_flash_page_count() { return static_cast<uint32_t>(flash_dev.size / HOST_FLASH_PAGE_SIZE); }
void host_flash_fail_after(long ops) { flash_dev.fail_after = ops; }
// Null while nothing is attached; the pointer is good only until the next detach, which attach and
// open also perform.
const uint8_t *host_flash_data() { return flash_dev.data; }

// ---- Flash driver ----

int flash_read(const device *dev, off_t offset, void *data, size_t len) {
    if (dev != host_device() || !ensure_attached() || !range_ok(offset, len)) {
        return -EINVAL;
    }
    if (!take_operation()) {
        return -EIO;
    }
    flash_dev.counts.reads++;
    std::memcpy(data, flash_dev.data + offset, len);
    return 0;
}

int flash_write(const device *dev, off_t offset, const void *data, size_t len) {
    if (dev != host_device() || !ensure_attached() || !range_ok(offset, len)) {
        return -EINVAL;
    }
    const uint8_t *src = static_cast<const uint8_t *>(data);
    uint8_t *dst = flash_dev.data + offset;
    for (size_t i = 0; i < len; i++) {
        // Checked over the whole range before any byte changes. Over 0xF0, writing 0x0F needs
        // cleared bits set and is refused, while 0x30 only clears bits and is accepted.
        if ((src[i] & ~dst[i]) != 0) {
            return -EINVAL;  // NOR flash cannot set a cleared bit without an erase
        }
    }
    // Taken after validation, so a refused call does not use up the budget. A failure here leaves
    // the contents as they were.
    if (!take_operation()) {
        return -EIO;
    }
    flash_dev.counts.writes++;
    for (size_t i = 0; i < len; i++) {
        dst[i] &= src[i];
    }
    // An error at this point concerns the file alone; the contents in memory have already changed.
    return write_through(offset, len, false);
}

int flash_erase(const device *dev, off_t offset, size_t size) {
    // Only whole pages can be erased, so both offset and size must be multiples of the page size.
    if (dev != host_device() || !ensure_attached() || !range_ok(offset, size) ||
        offset % HOST_FLASH_PAGE_SIZE != 0 || size % HOST_FLASH_PAGE_SIZE != 0) {
        return -EINVAL;
    }
    if (!take_operation()) {
        return -EIO;
    }
    flash_dev.counts.erases++;
    // Makes the table cover all pages at the first erase; counts already in it are kept.
    flash_dev.page_erases.resize(flash_dev.size / HOST_FLASH_PAGE_SIZE);
    for (size_t p = static_cast<size_t>(offset) / HOST_FLASH_PAGE_SIZE; p < (offset + size) / HOST_FLASH_PAGE_SIZE;
         p++) {
        flash_dev.page_erases[p]++;
    }
    std::memset(flash_dev.data + offset, ERASE_VALUE, size);
    return write_through(offset, size, true);
}

const flash_parameters *flash_get_parameters(const device *dev) { return &flash_params; }

int flash_get_page_info_by_offs(const device *dev, off_t offset, flash_pages_info *info) {
    if (dev != host_device() || !ensure_attached() || offset < 0 || static_cast<size_t>(offset) >= flash_dev.size) {
        return -EINVAL;
    }
    info->index = static_cast<uint32_t>(offset / HOST_FLASH_PAGE_SIZE);
    // Rounds down to the start of the page: an offset one byte into page 3 gives 3 times the page
    // size.
    info->start_offset = static_cast<off_t>(info->index) * HOST_FLASH_PAGE_SIZE;
    info->size = HOST_FLASH_PAGE_SIZE;
    return 0;
}

size_t flash_get_page_count(const device *dev) { return flash_dev.size / HOST_FLASH_PAGE_SIZE; }

// ---- Flash map ----

int flash_area_open(uint8_t id, const flash_area **fa) {
    if (id != FIXED_PARTITION_ID(storage_partition) || !ensure_attached()) {
        return -ENOENT;
    }
    // All callers share this one record, refilled at each open so that its size follows the
    // attached image. The partition starts at offset 0 of the device.
    storage_area.fa_id = id;
    storage_area.fa_device_id = 0;
    storage_area.fa_off = 0;
    storage_area.fa_size = flash_dev.size;
    storage_area.fa_dev = host_device();
    *fa = &storage_area;
    return 0;
}

// The record is static, so there is nothing to release.
void flash_area_close(const flash_area *fa) {}

int flash_area_read(const flash_area *fa, off_t off, void *dst, size_t len) {
    // Limits the access to the area as it was when opened; flash_read then checks against the
    // device's current size.
    if (off < 0 || static_cast<size_t>(off) > fa->fa_size || len > fa->fa_size - static_cast<size_t>(off)) {
        return -EINVAL;
    }
    return flash_read(fa->fa_dev, fa->fa_off + off, dst, len);
}

int flash_area_write(const flash_area *fa, off_t off, const void *src, size_t len) {
    if (off < 0 || static_cast<size_t>(off) > fa->fa_size || len > fa->fa_size - static_cast<size_t>(off)) {
        return -EINVAL;
    }
    return flash_write(fa->fa_dev, fa->fa_off + off, src, len);
}

int flash_area_erase(const flash_area *fa, off_t off, size_t len) {
    if (off < 0 || static_cast<size_t>(off) > fa->fa_size || len > fa->fa_size - static_cast<size_t>(off)) {
        return -EINVAL;
    }
    return flash_erase(fa->fa_dev, fa->fa_off + off, len);
}

uint8_t flash_area_erased_val(const flash_area *fa) { return flash_get_parameters(fa->fa_dev)->erase_value; }

const device *flash_area_get_device(const flash_area *fa) { return fa->fa_dev; }
