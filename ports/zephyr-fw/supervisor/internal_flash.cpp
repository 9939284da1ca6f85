// The internal drive's flash store: 512-byte blocks over flash partition 3 with a
// one-page RAM write cache (or the scratch page when RAM is short).
//
// A write into erased flash goes straight to flash; any other write caches the
// whole erase page, which a flush erases and rewrites once.
//
// Power safety: erasing a page and writing it back is not atomic, and a cut in
// between would lose every block of the page (the boot sector and FATs share page
// 0). So a flush first copies the page's new content into the scratch page and
// records "scratch holds page P" in a journal page (the page before the scratch
// page), then rewrites P, then records "done". At start-up an unfinished record
// whose checksum matches the scratch page is completed. The journal page costs
// the drive 8 blocks.
#include <zephyr/drivers/flash.h>
#include <zephyr/storage/flash_map.h>
#include <zephyr/sys/printk.h>

#include <cstring>

#include "py/gc.h"
#include "supervisor/shared/flash.h"

#include <zephyr/kernel.h>

namespace {

constexpr uint32_t BLOCK_SIZE = 512;
constexpr uint32_t NO_PAGE = 0xFFFFFFFF;
constexpr uint8_t ROW_CACHED = 0x01;   // a copy of the block is in the cache
constexpr uint8_t ROW_DIRTY = 0x02;    // written since the last flush
constexpr uint8_t ROW_ERASED = 0x04;   // all erase value: need not be written back

const flash_area *_flash_area;
bool _init_done;
bool _present;
uint8_t _erase_value = 0xFF;
uint32_t _page_size;
uint32_t _blocks_per_page;
uint32_t _page_mask;
uint32_t _scratch_page_address;
uint32_t _journal_page_address;
uint32_t _block_count;
uint32_t _current_page_address = NO_PAGE;
uint8_t *_row_flags;
uint8_t **flash_cache_table;
supervisor_flash_stats_t _stats;
bool _fail_cache_allocation;  // host tests: act as if the outer heap were full

// Re-entrant for its owner: a write may flush from inside the lock.
K_MUTEX_DEFINE(_mutex);
void store_lock() { k_mutex_lock(&_mutex, K_FOREVER); }
void store_unlock() { k_mutex_unlock(&_mutex); }

bool flash_read_at(uint32_t address, void *dest, uint32_t len) {
    int err = flash_area_read(_flash_area, static_cast<off_t>(address), dest, len);
    if (err != 0) {
        printk("flash read failed: %d\n", err);
        printk("  address %x length %d\n", static_cast<unsigned>(address), static_cast<int>(len));
        return false;
    }
    return true;
}

bool flash_write_at(uint32_t address, const void *src, uint32_t len) {
    int err = flash_area_write(_flash_area, static_cast<off_t>(address), src, len);
    if (err != 0) {
        printk("flash write failed: %d\n", err);
        printk("  address %x length %d\n", static_cast<unsigned>(address), static_cast<int>(len));
        return false;
    }
    return true;
}

bool flash_erase_page(uint32_t address) {
    int err = flash_area_erase(_flash_area, static_cast<off_t>(address), _page_size);
    if (err != 0) {
        printk("Erase of %d failed: %d\n", static_cast<int>(address), err);
        return false;
    }
    return true;
}

bool block_is_erased(const uint8_t *data) {
    for (uint32_t i = 0; i < BLOCK_SIZE; i++) {
        if (data[i] != _erase_value) {
            return false;
        }
    }
    return true;
}

// The block in flash is all erase value (first 4 bytes first, as a cheap test).
bool flash_block_is_erased(uint32_t address) {
    uint8_t head[4];
    if (!flash_read_at(address, head, sizeof(head))) {
        return false;
    }
    for (uint8_t b : head) {
        if (b != _erase_value) {
            return false;
        }
    }
    uint8_t block[BLOCK_SIZE];
    return flash_read_at(address, block, BLOCK_SIZE) && block_is_erased(block);
}

// ---- The journal: 16-byte records appended in the journal page ----
constexpr uint32_t JOURNAL_MAGIC = 0x4C4E524A;
constexpr uint32_t JOURNAL_BEGIN = 1;  // the scratch page holds the new content of `page`
constexpr uint32_t JOURNAL_DONE = 2;   // the page was rewritten
constexpr uint32_t JOURNAL_RECORD_SIZE = 16;

struct journal_record_t {
    uint32_t magic;
    uint32_t kind_page;  // kind in the top byte, page offset / page size below
    uint32_t checksum;   // of the scratch page's 4096 bytes (begin records)
    uint32_t check;      // magic ^ kind_page ^ checksum: a torn record does not count
};

uint32_t checksum_update(uint32_t h, const uint8_t *data, uint32_t len) {
    for (uint32_t i = 0; i < len; i++) {
        h = (h ^ data[i]) * 16777619u;
    }
    return h;
}

bool record_is_erased(const journal_record_t &r) {
    const uint8_t *b = reinterpret_cast<const uint8_t *>(&r);
    for (uint32_t i = 0; i < sizeof(r); i++) {
        if (b[i] != _erase_value) {
            return false;
        }
    }
    return true;
}

// The last record and the first free slot (page size when full); false on a read error.
bool journal_scan(journal_record_t *last, uint32_t *free_slot) {
    std::memset(last, 0, sizeof(*last));
    uint32_t slot = 0;
    for (; slot < _page_size; slot += JOURNAL_RECORD_SIZE) {
        journal_record_t r;
        if (!flash_read_at(_journal_page_address + slot, &r, sizeof(r))) {
            return false;
        }
        if (record_is_erased(r)) {
            break;
        }
        *last = r;
    }
    *free_slot = slot;
    return true;
}

bool journal_append(uint32_t kind, uint32_t page, uint32_t checksum) {
    journal_record_t last;
    uint32_t slot;
    if (!journal_scan(&last, &slot)) {
        return false;
    }
    if (slot >= _page_size) {
        // Full: nothing is pending while a record is being added, so it may start again.
        if (!flash_erase_page(_journal_page_address)) {
            return false;
        }
        slot = 0;
    }
    journal_record_t r;
    r.magic = JOURNAL_MAGIC;
    r.kind_page = (kind << 24) | (page / _page_size);
    r.checksum = checksum;
    r.check = r.magic ^ r.kind_page ^ r.checksum;
    return flash_write_at(_journal_page_address + slot, &r, sizeof(r));
}

uint32_t scratch_checksum(bool *ok) {
    uint32_t h = 2166136261u;
    uint8_t block[BLOCK_SIZE];
    *ok = true;
    for (uint32_t i = 0; i < _blocks_per_page; i++) {
        if (!flash_read_at(_scratch_page_address + i * BLOCK_SIZE, block, BLOCK_SIZE)) {
            *ok = false;
            return 0;
        }
        h = checksum_update(h, block, BLOCK_SIZE);
    }
    return h;
}

// Rewrite page from the scratch page (erase, copy the blocks that are not erased).
bool copy_scratch_to(uint32_t page) {
    if (!flash_erase_page(page)) {
        return false;
    }
    uint8_t block[BLOCK_SIZE];
    for (uint32_t i = 0; i < _blocks_per_page; i++) {
        if (!flash_read_at(_scratch_page_address + i * BLOCK_SIZE, block, BLOCK_SIZE)) {
            return false;
        }
        if (!block_is_erased(block) && !flash_write_at(page + i * BLOCK_SIZE, block, BLOCK_SIZE)) {
            return false;
        }
    }
    return true;
}

// Start-up: finish a page rewrite that a power cut interrupted.
void journal_recover() {
    journal_record_t last;
    uint32_t slot;
    if (!journal_scan(&last, &slot) || last.magic != JOURNAL_MAGIC ||
        last.check != (last.magic ^ last.kind_page ^ last.checksum) || (last.kind_page >> 24) != JOURNAL_BEGIN) {
        return;
    }
    uint32_t page = (last.kind_page & 0xFFFFFF) * _page_size;
    bool ok;
    uint32_t sum = scratch_checksum(&ok);
    if (!ok || sum != last.checksum || page >= _journal_page_address) {
        return;  // the copy never completed: the page itself was not touched
    }
    printk("Completing interrupted flush of %x\n", static_cast<unsigned>(page));
    if (copy_scratch_to(page)) {
        journal_append(JOURNAL_DONE, page, 0);
    }
}

void release_ram_cache() {
    if (flash_cache_table != nullptr) {
        for (uint32_t i = 0; i < _blocks_per_page; i++) {
            port_free(flash_cache_table[i]);
        }
        port_free(flash_cache_table);
        flash_cache_table = nullptr;
    }
    _current_page_address = NO_PAGE;
    std::memset(_row_flags, 0, _blocks_per_page);
}

bool allocate_ram_cache() {
    if (_fail_cache_allocation) {
        printk("Unable to allocate ram cache table\n");
        return false;
    }
    flash_cache_table = static_cast<uint8_t **>(port_malloc(_blocks_per_page * sizeof(uint8_t *), false));
    if (flash_cache_table == nullptr) {
        printk("Unable to allocate ram cache table\n");
        return false;
    }
    std::memset(flash_cache_table, 0, _blocks_per_page * sizeof(uint8_t *));
    for (uint32_t i = 0; i < _blocks_per_page; i++) {
        flash_cache_table[i] = static_cast<uint8_t *>(port_malloc(BLOCK_SIZE, false));
        if (flash_cache_table[i] == nullptr) {
            printk("Unable to allocate ram cache pages\n");
            release_ram_cache();
            return false;
        }
    }
    return true;
}

void flush_ram_cache(bool keep_cache) {
    if (_current_page_address != NO_PAGE) {
        bool dirty = false;
        for (uint32_t i = 0; i < _blocks_per_page; i++) {
            dirty |= (_row_flags[i] & ROW_DIRTY) != 0;
        }
        if (dirty) {
            for (uint32_t i = 0; i < _blocks_per_page; i++) {
                if (!(_row_flags[i] & ROW_CACHED)) {
                    if (!flash_read_at(_current_page_address + i * BLOCK_SIZE, flash_cache_table[i], BLOCK_SIZE)) {
                        return;  // abandoned with the cache intact; the next flush retries
                    }
                    _row_flags[i] = ROW_CACHED | (block_is_erased(flash_cache_table[i]) ? ROW_ERASED : 0);
                }
            }
            // Journal the new content in the scratch page, then rewrite the page.
            if (!flash_erase_page(_scratch_page_address)) {
                return;
            }
            uint32_t sum = 2166136261u;
            for (uint32_t i = 0; i < _blocks_per_page; i++) {
                sum = checksum_update(sum, flash_cache_table[i], BLOCK_SIZE);
                if (!block_is_erased(flash_cache_table[i]) &&
                    !flash_write_at(_scratch_page_address + i * BLOCK_SIZE, flash_cache_table[i], BLOCK_SIZE)) {
                    return;
                }
            }
            if (!journal_append(JOURNAL_BEGIN, _current_page_address, sum)) {
                return;
            }
            if (!flash_erase_page(_current_page_address)) {
                return;  // the cache stays dirty: the next flush tries again
            }
            _stats.page_flushes++;
            bool written = true;
            for (uint32_t i = 0; i < _blocks_per_page; i++) {
                if (!(_row_flags[i] & ROW_ERASED) && !block_is_erased(flash_cache_table[i])) {
                    written &= flash_write_at(_current_page_address + i * BLOCK_SIZE, flash_cache_table[i], BLOCK_SIZE);
                }
            }
            if (!written || !journal_append(JOURNAL_DONE, _current_page_address, 0)) {
                return;
            }
            for (uint32_t i = 0; i < _blocks_per_page; i++) {
                _row_flags[i] &= static_cast<uint8_t>(~ROW_DIRTY);
            }
        }
    }
    if (!keep_cache) {
        release_ram_cache();
    }
}

void flush_scratch_page() {
    if (_current_page_address == NO_PAGE) {
        return;
    }
    uint8_t block[BLOCK_SIZE];
    bool copied = true;
    for (uint32_t i = 0; i < _blocks_per_page && copied; i++) {
        if (!(_row_flags[i] & ROW_DIRTY)) {
            copied = flash_read_at(_current_page_address + i * BLOCK_SIZE, block, BLOCK_SIZE) &&
                     (block_is_erased(block) || flash_write_at(_scratch_page_address + i * BLOCK_SIZE, block, BLOCK_SIZE));
        }
    }
    for (uint32_t i = 0; i < _blocks_per_page; i++) {
        _row_flags[i] |= ROW_CACHED;
    }
    if (copied) {
        bool ok;
        uint32_t sum = scratch_checksum(&ok);
        if (ok && journal_append(JOURNAL_BEGIN, _current_page_address, sum)) {
            _stats.scratch_flushes++;
            if (copy_scratch_to(_current_page_address)) {
                journal_append(JOURNAL_DONE, _current_page_address, 0);
            }
        }
    }
    _current_page_address = NO_PAGE;
    std::memset(_row_flags, 0, _blocks_per_page);
}

void flush_keep_cache(bool keep_cache) {
    if (!_present) {
        return;
    }
    store_lock();
    if (flash_cache_table != nullptr) {
        flush_ram_cache(keep_cache);
    } else {
        flush_scratch_page();
    }
    store_unlock();
}

// Make the block's page the cached one (the caller holds the lock).
bool cache_page_for(uint32_t page) {
    flush_keep_cache(true);  // keeps the dirty flag and tick of the block device untouched
    if (flash_cache_table == nullptr && !allocate_ram_cache()) {
        if (!flash_erase_page(_scratch_page_address)) {
            return false;
        }
    }
    _current_page_address = page;
    std::memset(_row_flags, 0, _blocks_per_page);
    return true;
}

}  // namespace

void supervisor_flash_init() {
    if (_init_done) {
        return;
    }
    _init_done = true;
    int err = flash_area_open(FIXED_PARTITION_ID(storage_partition), &_flash_area);
    if (err != 0) {
        printk("Unable to open FERROWICK flash area: %d\n", err);
        printk("no flash found for filesystem\n");
        _flash_area = nullptr;
        return;
    }
    const device *dev = flash_area_get_device(_flash_area);
    _erase_value = flash_get_parameters(dev)->erase_value;
    flash_pages_info info;
    if (flash_get_page_info_by_offs(dev, _flash_area->fa_off, &info) != 0) {
        printk("no flash found for filesystem\n");
        return;
    }
    _page_size = info.size < BLOCK_SIZE ? BLOCK_SIZE : static_cast<uint32_t>(info.size);
    _blocks_per_page = _page_size / BLOCK_SIZE;
    _page_mask = ~(_page_size - 1);
    printk("  erase page size %d\n", static_cast<int>(_page_size));
    printk("  blocks per page %d\n", static_cast<int>(_blocks_per_page));
    _row_flags = static_cast<uint8_t *>(port_malloc(_blocks_per_page, false));
    if (_row_flags == nullptr) {
        printk("Unable to allocate row flags (%d bytes)\n", static_cast<int>(_blocks_per_page));
        return;
    }
    std::memset(_row_flags, 0, _blocks_per_page);
    if (_flash_area->fa_size < 3 * _page_size) {
        printk("no flash found for filesystem\n");
        return;
    }
    _scratch_page_address = static_cast<uint32_t>((_flash_area->fa_size - BLOCK_SIZE) & _page_mask);
    if (_scratch_page_address < 2 * _page_size) {
        printk("no flash found for filesystem\n");
        return;
    }
    _journal_page_address = _scratch_page_address - _page_size;
    _block_count = _journal_page_address / BLOCK_SIZE;
    _current_page_address = NO_PAGE;
    _present = true;
    journal_recover();
}

uint32_t supervisor_flash_get_block_size() { return BLOCK_SIZE; }

uint32_t supervisor_flash_get_block_count() { return _present ? _block_count : 0; }

uint32_t supervisor_flash_read_blocks(uint8_t *dest, uint32_t block, uint32_t num_blocks) {
    if (!_present) {
        return 1;
    }
    store_lock();
    uint32_t result = 0;
    for (uint32_t n = 0; n < num_blocks; n++, block++, dest += BLOCK_SIZE) {
        uint32_t address = block * BLOCK_SIZE;
        if (block >= _block_count) {
            printk("error reading block %04d\n", static_cast<int>(block));
            result = 1;
            break;
        }
        uint32_t page = address & _page_mask;
        uint32_t index = (address - page) / BLOCK_SIZE;
        bool ok;
        if (page == _current_page_address && (_row_flags[index] & ROW_CACHED)) {
            if (flash_cache_table != nullptr) {
                std::memcpy(dest, flash_cache_table[index], BLOCK_SIZE);
                ok = true;
            } else {
                ok = flash_read_at(_scratch_page_address + index * BLOCK_SIZE, dest, BLOCK_SIZE);
            }
        } else {
            ok = flash_read_at(address, dest, BLOCK_SIZE);
        }
        if (!ok) {
            printk("error reading block %04d\n", static_cast<int>(block));
            result = 1;
            break;
        }
    }
    store_unlock();
    return result;
}

uint32_t supervisor_flash_write_blocks(const uint8_t *src, uint32_t block, uint32_t num_blocks) {
    if (!_present) {
        return 1;
    }
    store_lock();
    uint32_t result = 0;
    for (uint32_t n = 0; n < num_blocks; n++, block++, src += BLOCK_SIZE) {
        uint32_t address = block * BLOCK_SIZE;
        if (block >= _block_count) {
            printk("error writing block %04d\n", static_cast<int>(block));
            result = 1;
            break;
        }
        uint32_t page = address & _page_mask;
        uint32_t index = (address - page) / BLOCK_SIZE;
        // The scratch page can take each block once: a second write of a block flushes first.
        if (page == _current_page_address && flash_cache_table == nullptr && (_row_flags[index] & ROW_DIRTY)) {
            flush_keep_cache(true);
        }
        if (page != _current_page_address) {
            if (flash_block_is_erased(address)) {
                if (!flash_write_at(address, src, BLOCK_SIZE)) {
                    result = 1;
                    break;
                }
                _stats.direct_writes++;
                continue;
            }
            if (!cache_page_for(page)) {
                result = 1;
                break;
            }
        }
        _row_flags[index] = ROW_CACHED | ROW_DIRTY;
        if (flash_cache_table != nullptr) {
            std::memcpy(flash_cache_table[index], src, BLOCK_SIZE);
        } else if (!flash_write_at(_scratch_page_address + index * BLOCK_SIZE, src, BLOCK_SIZE)) {
            result = 1;
            break;
        }
    }
    store_unlock();
    return result;
}

void port_internal_flash_flush() { flush_keep_cache(true); }

void supervisor_flash_release_cache() { flush_keep_cache(false); }

supervisor_flash_stats_t supervisor_flash_get_stats() { return _stats; }

void supervisor_flash_fail_cache_allocation_for_test(bool fail) { _fail_cache_allocation = fail; }

bool supervisor_flash_has_ram_cache() { return flash_cache_table != nullptr; }

void supervisor_flash_reset_for_test() {
    store_lock();
    if (flash_cache_table != nullptr) {
        for (uint32_t i = 0; i < _blocks_per_page; i++) {
            port_free(flash_cache_table[i]);
        }
        port_free(flash_cache_table);
        flash_cache_table = nullptr;
    }
    port_free(_row_flags);
    _row_flags = nullptr;
    _flash_area = nullptr;
    _init_done = _present = false;
    _current_page_address = NO_PAGE;
    _stats = {};
    store_unlock();
}
