// The set of simulated devices attached to the virtual board, and the board file
// that describes it (TOML, see the README): [[i2c]], [[spi]], [[led]] and
// [[button]] arrays of tables and one [uart] table. The board's own LED (P0_12)
// and USER_SW2 button (P0_11) are always attached.
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ports/zephyr-fw/host/devices/sim_device.h"
#include "ports/zephyr-fw/host/devices/sim_trace.h"
#include "ports/zephyr-fw/host/devices/toml.h"

namespace {

// Guards the device list, builtins_attached and the device state that the setters and getters in
// the device files touch. It must be recursive: sim_board_load() holds it through sim_lock() while
// attach_builtins() takes it again on the same thread, which would deadlock with a plain mutex.
pthread_mutex_t sim_mutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
// The list owns its devices and keeps them in the order they were attached, so the built-in LED
// and button come before those of the board file.
sim_device_t *first_device;
sim_device_t *last_device;
bool builtins_attached;

// A device type can be named in a board file only if its kind is listed here. The order is also
// the order of the names in the "known:" part of an error message.
constexpr const sim_device_kind_t *kinds[] = {
    &sim_kind_i2c_registers, &sim_kind_eeprom_24c32, &sim_kind_sht3x, &sim_kind_spi_loopback,
    &sim_kind_spi_nor_flash, &sim_kind_uart_link,    &sim_kind_led,   &sim_kind_button,
};

// Board-file tables and the bus their devices sit on; led and button tables name no type.
struct section_t {
    const char *table;
    sim_bus_t bus;
    // Null when the table's "type" key has to choose the kind.
    const sim_device_kind_t *implied;
};
constexpr section_t sections[] = {
    {"i2c", SIM_BUS_I2C, nullptr},
    {"spi", SIM_BUS_SPI, nullptr},
    {"led", SIM_BUS_GPIO, &sim_kind_led},
    {"button", SIM_BUS_GPIO, &sim_kind_button},
};

// Called with the lock held. Every sim_device_t pointer handed out earlier is dangling afterwards,
// the built-in ones included.
void detach_all() {
    for (sim_device_t *d = first_device; d != nullptr;) {
        // Read before the free, since the link lives inside the device.
        sim_device_t *next = d->next;
        if (d->ops != nullptr && d->ops->destroy != nullptr) {
            d->ops->destroy(d);
        }
        std::free(d);
        d = next;
    }
    first_device = last_device = nullptr;
    // Lets the next attach_builtins() create the LED and button again.
    builtins_attached = false;
}

void append(sim_device_t *d) {
    d->next = nullptr;
    if (last_device) {
        last_device->next = d;
    } else {
        first_device = d;
    }
    last_device = d;
}

// Writes "path:line: message" and returns false, so that a caller can report and fail in one
// return statement. If the prefix alone fills the buffer, the message is left out and the cut
// prefix stays.
bool config_error(sim_config_t *c, int line, const char *fmt, va_list ap) {
    int n = std::snprintf(c->error, c->error_len, "%s:%d: ", c->path, line);
    if (n >= 0 && static_cast<size_t>(n) < c->error_len) {
        std::vsnprintf(c->error + n, c->error_len - static_cast<size_t>(n), fmt, ap);
    }
    return false;
}

bool config_error_at(sim_config_t *c, int line, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
bool config_error_at(sim_config_t *c, int line, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    config_error(c, line, fmt, ap);
    va_end(ap);
    return false;
}

// The value under key with the wanted kind; false with a message otherwise.
bool typed(sim_config_t *c, const char *key, toml_kind_t kind, bool required, const toml_value_t **out) {
    const toml_value_t *v = toml_get(c->table, key);
    if (v == nullptr) {
        *out = nullptr;
        // An absent optional key is a success with a null value: callers then leave their output
        // alone, which is how defaults set before the call survive.
        return required ? config_error_at(c, c->table->line, "missing key '%s'", key) : true;
    }
    // An integer is accepted where a float is wanted, so "temperature = 21" works. The value keeps
    // its TOML_INT kind, and sim_config_float() converts it.
    if (v->kind != kind && !(kind == TOML_FLOAT && v->kind == TOML_INT)) {
        return config_error_at(c, v->line, "'%s' must be %s, not %s", key, toml_kind_name(kind), toml_kind_name(v->kind));
    }
    *out = v;
    return true;
}

// Runs the same create() as a board file device, but with line and polarity filled in beforehand.
// The LED and button kinds then skip their "pin" and "active_low" keys, and the empty table leaves
// the button at its default, released.
bool attach_builtin(const sim_device_kind_t *kind, const char *name, int line, bool active_low) {
    auto *d = static_cast<sim_device_t *>(std::calloc(1, sizeof(sim_device_t)));
    if (d == nullptr) {
        std::abort();
    }
    toml_table_t empty = {};
    // Only there because create() needs somewhere to write; the text is not passed on.
    char error[16];
    sim_config_t c = {&empty, "", error, sizeof(error)};
    d->kind = kind->type;
    d->bus = kind->bus;
    d->line = line;
    d->line_active_low = active_low;
    std::snprintf(d->name, sizeof(d->name), "%s", name);
    if (!kind->create(d, &c)) {
        std::free(d);
        return false;
    }
    append(d);
    return true;
}

// Can be called any number of times, so the lookups call it first and the built-in devices exist
// even when no board file was loaded.
void attach_builtins() {
    pthread_mutex_lock(&sim_mutex);
    if (!builtins_attached) {
        // Set before the devices are made, so that a nested call on this thread, which the
        // recursive mutex lets in, does not attach them twice.
        builtins_attached = true;
        // Both active low, as wired on the board (the button has a pull-up).
        attach_builtin(&sim_kind_led, "LED", 12, true);
        attach_builtin(&sim_kind_button, "USER_SW2", 11, true);
    }
    pthread_mutex_unlock(&sim_mutex);
}

// Bus and type must both match: "sht3x" under [[spi]] is reported as unknown.
const sim_device_kind_t *find_kind(const char *type, sim_bus_t bus) {
    for (const sim_device_kind_t *k : kinds) {
        if (k->bus == bus && std::strcmp(k->type, type) == 0) {
            return k;
        }
    }
    return nullptr;
}

// Appends each name at the end of what is already there, with a comma before all but the first;
// for I2C the list starts "registers", "eeprom_24c32". A full buffer cuts the list short, still
// terminated.
void list_types(sim_bus_t bus, char *out, size_t len) {
    out[0] = '\0';
    for (const sim_device_kind_t *k : kinds) {
        if (k->bus == bus) {
            size_t at = std::strlen(out);
            std::snprintf(out + at, len - at, "%s\"%s\"", at ? ", " : "", k->type);
        }
    }
}

// Devices that can't share: two on one I2C address, two drivers on one line.
bool check_clash(sim_config_t *c, const sim_device_t *d) {
    // The new device is not in the list yet, so it can't clash with itself. The built-in ones are,
    // so an [[led]] on P0_12 is refused. Names must differ across all buses, which also catches
    // two unnamed devices that fall back to the same default name.
    for (const sim_device_t *o = first_device; o != nullptr; o = o->next) {
        if (std::strcmp(o->name, d->name) == 0) {
            return config_error_at(c, c->table->line, "a device named '%s' is already attached", d->name);
        }
        if (d->bus == SIM_BUS_I2C && o->bus == SIM_BUS_I2C && o->address == d->address) {
            return config_error_at(c, c->table->line, "address 0x%02x already has a device ('%s')", d->address,
                                   o->name);
        }
        if (d->bus == SIM_BUS_GPIO && o->bus == SIM_BUS_GPIO && o->line == d->line) {
            char pin[8];
            sim_line_name(d->line, pin, sizeof(pin));
            return config_error_at(c, c->table->line, "pin %s already has a device ('%s')", pin, o->name);
        }
    }
    return true;
}

// Expects c->table to be the table of this one device. Until append() at the end the device
// belongs to this function, and each failure before that has to free it.
bool attach_table(sim_config_t *c, const section_t &s) {
    const sim_device_kind_t *kind = s.implied;
    if (kind == nullptr) {
        const toml_value_t *type;
        if (!typed(c, "type", TOML_STRING, true, &type)) {
            return false;
        }
        kind = find_kind(type->string, s.bus);
        if (kind == nullptr) {
            char names[160];
            list_types(s.bus, names, sizeof(names));
            return config_error_at(c, type->line, "unknown [[%s]] device type \"%s\" (known: %s)", s.table,
                                   type->string, names);
        }
    }
    auto *d = static_cast<sim_device_t *>(std::calloc(1, sizeof(sim_device_t)));
    if (d == nullptr) {
        std::abort();
    }
    d->kind = kind->type;
    d->bus = kind->bus;
    // Tells create() to read the pin from the table. The zero left by calloc would mean P0_00.
    d->line = SIM_NO_LINE;
    const toml_value_t *name;
    bool ok = typed(c, "name", TOML_STRING, false, &name);
    // The limit leaves room for the terminator, so the copy below never shortens a name.
    if (ok && name != nullptr && (name->string[0] == '\0' || std::strlen(name->string) >= sizeof(d->name))) {
        ok = config_error_at(c, name->line, "'name' must be 1 to %zu characters", sizeof(d->name) - 1);
    }
    // Has to come before the default name is made, because it fills in the address or line that
    // the name is built from.
    ok = ok && kind->create(d, c);
    if (!ok) {
        std::free(d);  // create() released what it took before failing
        return false;
    }
    // name can be read here only because a failed typed(), which may leave it unset, has already
    // returned above.
    if (name != nullptr) {
        std::snprintf(d->name, sizeof(d->name), "%s", name->string);
    } else if (d->bus == SIM_BUS_I2C) {
        std::snprintf(d->name, sizeof(d->name), "%s@0x%02x", kind->type, d->address);
    } else if (d->line != SIM_NO_LINE) {
        char pin[16];
        sim_line_name(d->line, pin, sizeof(pin));
        std::snprintf(d->name, sizeof(d->name), "%s@%s", kind->type, pin);
    } else {
        std::snprintf(d->name, sizeof(d->name), "%s", kind->type);
    }
    // Checked after create(), which is what looks up the keys its kind knows; a misspelt optional
    // key is thus an error instead of a silently used default.
    const toml_entry_t *unused = toml_first_unused(c->table);
    if (unused != nullptr) {
        ok = config_error_at(c, unused->value->line, "unknown key '%s' for a \"%s\" device", unused->key, kind->type);
    }
    ok = ok && check_clash(c, d);
    if (!ok) {
        // Unlike the failure above, create() has succeeded here, so destroy() must release what it
        // took, such as the EEPROM's open file.
        if (d->ops != nullptr && d->ops->destroy != nullptr) {
            d->ops->destroy(d);
        }
        std::free(d);
        return false;
    }
    append(d);
    return true;
}

// Stops at the first error and leaves the devices attached so far in the list; sim_board_load()
// clears them. The caller holds the lock.
bool attach_document(const toml_table_t *doc, const char *path, char *error, size_t error_len) {
    sim_config_t c = {doc, path, error, error_len};
    for (const toml_entry_t *e = doc->first; e != nullptr; e = e->next) {
        const section_t *s = nullptr;
        for (const section_t &candidate : sections) {
            if (std::strcmp(candidate.table, e->key) == 0) {
                s = &candidate;
            }
        }
        if (std::strcmp(e->key, "uart") == 0) {
            if (e->value->kind != TOML_TABLE) {
                return config_error_at(&c, e->value->line, "use one [uart] table for the UART's connection");
            }
            // From here errors and key lookups refer to this table and no longer to the whole
            // document.
            c.table = e->value->table;
            // The UART has a single plain table, not an array, so it is kept out of sections and
            // gets its entry here.
            section_t uart = {"uart", SIM_BUS_UART, &sim_kind_uart_link};
            if (!attach_table(&c, uart)) {
                return false;
            }
            continue;
        }
        if (s == nullptr) {
            return config_error_at(&c, e->value->line,
                                   "unknown table or key '%s' (expected [[i2c]], [[spi]], [[led]], [[button]] or [uart])",
                                   e->key);
        }
        if (e->value->kind != TOML_TABLE_ARRAY) {
            return config_error_at(&c, e->value->line, "write [[%s]] (one per device), not [%s]", e->key, e->key);
        }
        for (size_t i = 0; i < e->value->count; i++) {
            c.table = e->value->items[i]->table;
            if (!attach_table(&c, *s)) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

void sim_lock() { pthread_mutex_lock(&sim_mutex); }
void sim_unlock() { pthread_mutex_unlock(&sim_mutex); }

void sim_line_name(int line, char *out, size_t out_len) {
    std::snprintf(out, out_len, "P%d_%02d", (line / 32) & 1, line % 32);
}

// Replaces the whole board. The old devices go first, so after any failure, even a file that can't
// be opened, just the built-in LED and button remain. Reading and parsing run without the lock, so
// a slow file does not hold up the simulation.
bool sim_board_load(const char *path, char *error, size_t error_len) {
    sim_lock();
    detach_all();
    attach_builtins();
    sim_unlock();
    FILE *f = std::fopen(path, "rb");
    if (f == nullptr) {
        std::snprintf(error, error_len, "can't open board file %s: %s", path, std::strerror(errno));
        return false;
    }
    size_t cap = 4096, len = 0;
    char *text = static_cast<char *>(std::malloc(cap));
    size_t n;
    while (text != nullptr && (n = std::fread(text + len, 1, cap - len, f)) > 0) {
        len += n;
        // The buffer doubles from 4096 bytes up to 1 MiB. It also has to grow when the file fills
        // it exactly, so the largest file accepted is 1048575 bytes.
        if (len == cap) {
            cap *= 2;
            char *g = cap <= (1u << 20) ? static_cast<char *>(std::realloc(text, cap)) : nullptr;
            if (g == nullptr) {
                // A failed realloc leaves the old block allocated, so it is freed here; the null
                // then ends the loop and reports the error.
                std::free(text);
                text = nullptr;
            }
            text = g;
        }
    }
    std::fclose(f);
    if (text == nullptr) {
        std::snprintf(error, error_len, "%s: board file too large", path);
        return false;
    }
    char parse_error[200];
    toml_table_t *doc = toml_parse(text, len, parse_error, sizeof(parse_error));
    std::free(text);
    if (doc == nullptr) {
        std::snprintf(error, error_len, "%s:%s", path, parse_error);
        return false;
    }
    sim_lock();
    bool ok = attach_document(doc, path, error, error_len);
    if (!ok) {
        // Some tables may have been attached before the one that failed; a board is loaded whole
        // or not at all.
        detach_all();
        attach_builtins();
    }
    sim_unlock();
    toml_free(doc);
    return ok;
}

// Either file may be null. The trace is opened first and closed again if the board fails, so a
// false return leaves no trace open.
bool sim_board_start(const char *board_file, const char *trace_file, char *error, size_t error_len) {
    if (trace_file != nullptr && !sim_trace_open(trace_file, error, error_len)) {
        return false;
    }
    if (board_file != nullptr && !sim_board_load(board_file, error, error_len)) {
        sim_trace_close();
        return false;
    }
    return true;
}

void sim_board_stop() {
    // The devices are destroyed while the trace is still open.
    sim_board_reset();
    sim_trace_close();
}

void sim_board_reset() {
    sim_lock();
    detach_all();
    attach_builtins();
    sim_unlock();
}

// Takes the lock only to attach the built-in devices, not for the walk. A caller that shares the
// board with other threads holds sim_lock() while it walks and uses the result.
sim_device_t *sim_board_first(sim_bus_t bus) {
    attach_builtins();
    for (sim_device_t *d = first_device; d != nullptr; d = d->next) {
        if (d->bus == bus) {
            return d;
        }
    }
    return nullptr;
}

// dev must still be attached: a load or reset between two steps frees it.
sim_device_t *sim_board_next(sim_device_t *dev) {
    for (sim_device_t *d = dev->next; d != nullptr; d = d->next) {
        if (d->bus == dev->bus) {
            return d;
        }
    }
    return nullptr;
}

// check_clash() keeps names unique, so the first match is the only one.
sim_device_t *sim_board_find(const char *name) {
    attach_builtins();
    for (sim_device_t *d = first_device; d != nullptr; d = d->next) {
        if (std::strcmp(d->name, name) == 0) {
            return d;
        }
    }
    return nullptr;
}

sim_device_t *sim_board_find_i2c(uint16_t address) {
    for (sim_device_t *d = sim_board_first(SIM_BUS_I2C); d != nullptr; d = sim_board_next(d)) {
        if (d->address == address) {
            return d;
        }
    }
    return nullptr;
}

void sim_board_gpio_edge(int line, bool level) {
    sim_lock();
    attach_builtins();
    for (sim_device_t *d = first_device; d != nullptr; d = d->next) {
        // Matches on the line alone, whatever the bus, so any device that set a line and has a
        // handler hears the edge. ops is used without a null check: a create() that returns true
        // must have set it.
        if (d->line == line && d->ops->gpio_edge != nullptr) {
            d->ops->gpio_edge(d, line, level);
        }
    }
    sim_unlock();
}

// ---- Reading a device's table ----

bool sim_config_fail(sim_config_t *c, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    // Reports the line of the device's table, as no single value is at hand. The text is a printf
    // format, so a literal percent sign is written twice.
    config_error(c, c->table->line, fmt, ap);
    va_end(ap);
    return false;
}

// Both bounds are allowed values. They apply to a value from the file, not to the default the
// caller put in *out, which stays when the key is absent.
bool sim_config_int(sim_config_t *c, const char *key, int64_t min, int64_t max, bool required, int64_t *out) {
    const toml_value_t *v;
    if (!typed(c, key, TOML_INT, required, &v)) {
        return false;
    }
    if (v == nullptr) {
        return true;
    }
    if (v->integer < min || v->integer > max) {
        return config_error_at(c, v->line, "'%s' must be %lld to %lld", key, static_cast<long long>(min),
                               static_cast<long long>(max));
    }
    *out = v->integer;
    return true;
}

bool sim_config_float(sim_config_t *c, const char *key, bool required, double *out) {
    const toml_value_t *v;
    if (!typed(c, key, TOML_FLOAT, required, &v)) {
        return false;
    }
    if (v != nullptr) {
        *out = v->kind == TOML_INT ? static_cast<double>(v->integer) : v->number;
    }
    return true;
}

bool sim_config_bool(sim_config_t *c, const char *key, bool required, bool *out) {
    const toml_value_t *v;
    if (!typed(c, key, TOML_BOOL, required, &v)) {
        return false;
    }
    if (v != nullptr) {
        *out = v->boolean;
    }
    return true;
}

// The string belongs to the parsed document, which sim_board_load() frees after attaching. A
// device that needs it longer must copy it.
bool sim_config_string(sim_config_t *c, const char *key, bool required, const char **out) {
    const toml_value_t *v;
    if (!typed(c, key, TOML_STRING, required, &v)) {
        return false;
    }
    if (v != nullptr) {
        *out = v->string;
    }
    return true;
}

bool sim_config_pin(sim_config_t *c, const char *key, bool required, int *out_line) {
    const toml_value_t *v;
    if (!typed(c, key, TOML_STRING, required, &v)) {
        return false;
    }
    if (v == nullptr) {
        return true;
    }
    const char *s = v->string;
    // Each test runs only if the one before it passed, so a short string ends the check at its
    // terminator and is not read beyond it.
    if (s[0] == 'P' && (s[1] == '0' || s[1] == '1') && s[2] == '_' && s[3] >= '0' && s[3] <= '3' && s[4] >= '0' &&
        s[4] <= '9' && s[5] == '\0') {
        int n = (s[3] - '0') * 10 + (s[4] - '0');
        // The character tests let "P0_32" to "P0_39" through; they fail here and reach the error
        // below. "P1_11" gives 1 * 32 + 11 = 43.
        if (n < 32) {
            *out_line = (s[1] - '0') * 32 + n;
            return true;
        }
    }
    return config_error_at(c, v->line, "'%s' must be a chip pin name P0_00 to P1_31, not \"%s\"", key, s);
}

// out needs room for max_count values. On failure it may be partly written, but *out_count is
// still 0. The register device passes its size as max_count, so the values can't run past its
// registers.
bool sim_config_int_array(sim_config_t *c, const char *key, int64_t min, int64_t max, size_t max_count,
                          int64_t *out, size_t *out_count) {
    const toml_value_t *v = nullptr;
    *out_count = 0;
    if (!typed(c, key, TOML_ARRAY, false, &v)) {
        return false;
    }
    if (v == nullptr) {
        return true;
    }
    if (v->count > max_count) {
        return config_error_at(c, v->line, "'%s' holds at most %zu values", key, max_count);
    }
    for (size_t i = 0; i < v->count; i++) {
        const toml_value_t *item = v->items[i];
        if (item->kind != TOML_INT || item->integer < min || item->integer > max) {
            return config_error_at(c, item->line, "'%s' must hold integers %lld to %lld", key,
                                   static_cast<long long>(min), static_cast<long long>(max));
        }
        out[i] = item->integer;
    }
    *out_count = v->count;
    return true;
}

// A relative name is taken from the board file's directory, not the working directory:
// "eeprom.bin" in "boards/a.toml" gives "boards/eeprom.bin". A board path without a slash leaves
// the name as it is.
void sim_config_resolve_path(sim_config_t *c, const char *name, char *out, size_t out_len) {
    const char *slash = std::strrchr(c->path, '/');
    if (name[0] == '/' || slash == nullptr) {
        std::snprintf(out, out_len, "%s", name);
    } else {
        std::snprintf(out, out_len, "%.*s/%s", static_cast<int>(slash - c->path), c->path, name);
    }
}

// The caller fills mem with the device's blank content first; the file's bytes then overwrite the
// start of it. On success the caller owns the descriptor and closes it, as the EEPROM's destroy()
// does.
int sim_config_backing_file(sim_config_t *c, const char *name, const char *what, uint8_t *mem, size_t size) {
    char path[512];
    sim_config_resolve_path(c, name, path, sizeof(path));
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ssize_t n = fd < 0 ? -1 : pread(fd, mem, size, 0);
    // A new or short file is extended with what mem still holds. For the 4096-byte EEPROM, a new
    // file gets 4096 bytes of 0xFF, and one of 100 bytes keeps them and gets 3996 more. Bytes past
    // size in a longer file are left alone.
    if (n >= 0 && static_cast<size_t>(n) < size) {
        size_t rest = size - static_cast<size_t>(n);
        if (pwrite(fd, mem + n, rest, n) != static_cast<ssize_t>(rest)) {
            n = -1;
        }
    }
    if (n < 0) {
        // Saved because close() may change errno before the message is made.
        int e = errno;
        if (fd >= 0) {
            close(fd);
        }
        sim_config_fail(c, "can't use the %s file %s: %s", what, path, std::strerror(e));
        return -1;
    }
    return fd;
}
