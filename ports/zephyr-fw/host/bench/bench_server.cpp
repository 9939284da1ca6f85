// The bench socket: connections, requests and their answers (see bench_server.h).
#include "ports/zephyr-fw/host/bench/bench_server.h"

#include <zephyr/storage/flash_map.h>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "ports/zephyr-fw/host/bench/bench_json.h"
#include "ports/zephyr-fw/host/devices/sim_device.h"
#include "ports/zephyr-fw/host/drivers/host_gpio.h"

namespace {

// Size of each client's answer buffer. An answer that outgrows it isn't sent cut off:
// bench_handle_line replaces it with an error.
constexpr size_t ANSWER_CAP = 8192;
// Upper limit for a request's timeout_ms, 600000 ms. A larger value is refused, not clamped.
constexpr int64_t MAX_WAIT_MS = 10 * 60 * 1000;
constexpr int WAIT_SLICE_MS = 50;  // how soon a wait notices the server stopping

// One slot of the connection table. The accept thread fills it before starting the client thread,
// which reads fd and sets finished as its last act. Closing fd and clearing the slot are left to
// reap_clients, after the join.
struct client_t {
    bool used;
    volatile bool finished;
    int fd;
    pthread_t thread;
};

// State of the single bench. The threads poll stopping to know when to leave. dev and ino identify
// the socket file made at start, so that stop can tell it from another file at the same path. No
// lock covers running, so start and stop need one caller at a time.
struct server_t {
    bool running;
    volatile bool stopping;
    char path[sizeof(sockaddr_un::sun_path)];
    dev_t dev;
    ino_t ino;
    int listen_fd;
    int wake[2];  // the accept thread's stop signal
    pthread_t accept_thread;
    bench_hooks_t hooks;
    pthread_mutex_t mutex;  // the client table
    client_t clients[BENCH_MAX_CLIENTS];
};

// The initializer is positional and must follow the field order of server_t. The -1 descriptors
// stand for "not open", the state bench_server_stop restores.
server_t server = {false, false, "", 0, 0, -1, {-1, -1}, {}, {nullptr, nullptr}, PTHREAD_MUTEX_INITIALIZER, {}};

// ---- Requests ----

struct request_t {
    // The members point into bench_handle_line's parsed object, writer and error buffer, so a
    // request_t is valid only during that call.
    const bench_json_object_t *obj;
    bench_json_writer_t *w;
    char *error;
    size_t error_len;
};

// Returning false lets a handler write "return fail(...)" to set the message and stop in one step.
// A message longer than the buffer is cut. The attribute has the compiler check the arguments
// against the format, so a literal percent sign must be written %%.
bool fail(request_t *r, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
bool fail(request_t *r, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(r->error, r->error_len, fmt, ap);
    va_end(ap);
    return false;
}

// Milliseconds on the monotonic clock, so setting the wall clock can't stretch or shorten a wait.
// Only differences mean anything: 5 s and 250000000 ns give 5250.
int64_t now_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// An integer member in [min, max]; absent: *out keeps its default unless required.
bool get_int(request_t *r, const char *key, int64_t min, int64_t max, bool required, int64_t *out) {
    const bench_json_value_t *v = bench_json_get(r->obj, key);
    if (v == nullptr) {
        return required ? fail(r, "'%s' is missing", key) : true;
    }
    // A 0..1 range also takes true and false, so "level": true means the same as "level": 1. With
    // a wider range a boolean falls through to the refusal below.
    if (v->kind == BENCH_JSON_BOOL && min == 0 && max == 1) {
        *out = v->boolean ? 1 : 0;
        return true;
    }
    // A number with a fraction or exponent isn't integral, so 1.0 is refused even where 1 is in
    // range. *out is left untouched on failure.
    if (v->kind != BENCH_JSON_NUMBER || !v->integral || v->integer < min || v->integer > max) {
        return fail(r, "'%s' must be an integer from %lld to %lld", key, static_cast<long long>(min),
                    static_cast<long long>(max));
    }
    *out = v->integer;
    return true;
}

// A line: its chip name ("P0_12"), its number (0..63) or the name of a device on it ("LED").
bool get_line(request_t *r, int *line) {
    const bench_json_value_t *v = bench_json_get(r->obj, "line");
    if (v == nullptr) {
        return fail(r, "'line' is missing");
    }
    // A numeric line goes through get_int for its range check, so 64 or 3.5 fails there with the
    // range in the message.
    if (v->kind == BENCH_JSON_NUMBER) {
        int64_t n = 0;
        if (!get_int(r, "line", 0, HOST_GPIO_LINES - 1, true, &n)) {
            return false;
        }
        *line = static_cast<int>(n);
        return true;
    }
    if (v->kind != BENCH_JSON_STRING) {
        return fail(r, "'line' must be a pin name such as \"P0_12\" or a line number");
    }
    int port = -1, pin = -1, used = 0;
    // %n stores how many characters were read and isn't counted in the result, hence the 2. The
    // '\0' test then refuses trailing text: "P0_12x" isn't a pin and is looked up as a device name
    // instead. %2d can read "-5", which the pin >= 0 test catches. "P1_12" gives 1 * 32 + 12 = 44.
    if (std::sscanf(v->string, "P%1d_%2d%n", &port, &pin, &used) == 2 && v->string[used] == '\0' && port >= 0 &&
        port <= 1 && pin >= 0 && pin < 32) {
        *line = port * 32 + pin;
        return true;
    }
    // gpio and drive get here with the simulation lock already held by bench_handle_line, wait
    // without it. Taking it again therefore relies on the lock being re-entrant. The line is
    // copied out before unlocking because the device may go away afterwards.
    sim_lock();
    sim_device_t *dev = sim_board_find(v->string);
    int found = dev != nullptr ? dev->line : SIM_NO_LINE;
    sim_unlock();
    // An unknown name and a device that sits on no line end in the same error.
    if (found == SIM_NO_LINE) {
        return fail(r, "no line '%s' (pins are P0_00 to P1_31)", v->string);
    }
    *line = found;
    return true;
}

// Finds the device named in the request, or sets the error and returns null. The pointer is good
// only while the simulation lock is held, so an operation that calls this needs devices set to
// true in the ops table.
sim_device_t *get_device(request_t *r) {
    const bench_json_value_t *v = bench_json_get(r->obj, "device");
    if (v == nullptr || v->kind != BENCH_JSON_STRING) {
        fail(r, "'device' must be a device name (see \"devices\")");
        return nullptr;
    }
    sim_device_t *dev = sim_board_find(v->string);
    if (dev == nullptr) {
        fail(r, "no device '%s'", v->string);
    }
    return dev;
}

// Adds the members describing one line to an answer that is already open; gpio and drive share it.
// The pin state is read in one go under the lock, so level, flags and change count belong to the
// same moment.
void write_line_state(bench_json_writer_t *w, int line) {
    char name[8];
    sim_line_name(line, name, sizeof(name));
    sim_lock();
    gpio_flags_t flags = host_gpio_flags(line);
    int level = host_gpio_level(line);
    int external = host_gpio_external(line);
    uint32_t changes = host_gpio_changes(line);
    sim_unlock();
    bench_json_key(w, "line");
    bench_json_string(w, name);
    bench_json_key(w, "level");
    bench_json_int(w, level);
    bench_json_key(w, "direction");
    // Output is tested first, so a line configured as both input and output is reported as
    // "output".
    bench_json_string(w, (flags & GPIO_OUTPUT) ? "output" : (flags & GPIO_INPUT) ? "input" : "disconnected");
    bench_json_key(w, "pull");
    bench_json_string(w, (flags & GPIO_PULL_UP) ? "up" : (flags & GPIO_PULL_DOWN) ? "down" : "none");
    bench_json_key(w, "open_drain");
    // GPIO_OPEN_DRAIN is made of two bits, one of which open source shares. Comparing with the
    // whole mask keeps an open-source line from being reported as open drain.
    bench_json_bool(w, (flags & GPIO_OPEN_DRAIN) == GPIO_OPEN_DRAIN);
    bench_json_key(w, "active_low");
    bench_json_bool(w, (flags & GPIO_ACTIVE_LOW) != 0);
    bench_json_key(w, "driven");
    // A negative value means nothing outside drives the line. It is written as null, the same
    // value a drive request uses to release it.
    if (external < 0) {
        bench_json_null(w);
    } else {
        bench_json_int(w, external);
    }
    bench_json_key(w, "changes");
    bench_json_int(w, changes);
}

bool op_gpio(request_t *r) {
    int line = 0;
    if (!get_line(r, &line)) {
        return false;
    }
    write_line_state(r->w, line);
    return true;
}

bool op_drive(request_t *r) {
    int line = 0;
    if (!get_line(r, &line)) {
        return false;
    }
    const bench_json_value_t *v = bench_json_get(r->obj, "level");
    // -1 stays in place when the request says null, and is passed on to host_gpio_drive as the
    // release. The null test has to come before get_int, which refuses null.
    int64_t level = -1;
    if (v == nullptr) {
        return fail(r, "'level' is missing (0, 1, or null to release the line)");
    }
    if (v->kind != BENCH_JSON_NULL && !get_int(r, "level", 0, 1, true, &level)) {
        return false;
    }
    host_gpio_drive(line, static_cast<int>(level));
    write_line_state(r->w, line);
    return true;
}

// Each change flips a line, so the count since the request says where it went first.
bool op_wait(request_t *r) {
    int line = 0;
    // A target of -1 means no level was asked for. It equals neither 0 nor 1, so the loop below
    // runs and the first change of either kind ends it.
    int64_t timeout_ms = 1000, target = -1;
    if (!get_line(r, &line) || !get_int(r, "timeout_ms", 0, MAX_WAIT_MS, false, &timeout_ms) ||
        !get_int(r, "level", 0, 1, false, &target)) {
        return false;
    }
    // Count and level are read under one lock so that they match. A change slipping in between
    // would make the level worked out from the count wrong.
    sim_lock();
    uint32_t seen = host_gpio_changes(line);
    int start_level = host_gpio_level(line);
    sim_unlock();
    int64_t start = now_ms();
    uint32_t changes = 0;
    // A line already at the wanted level answers at once, with no changes and timed_out false.
    if (target != start_level) {
        while (!server.stopping) {
            int64_t left = start + timeout_ms - now_ms();
            if (left <= 0) {
                break;
            }
            // Waits in slices so that server.stopping is looked at between them: a timeout of 120
            // ms runs as about 50, 50 and 20. Without slices, stopping the bench could block for
            // the whole timeout while joining this client.
            if (host_gpio_wait_changes(line, seen, static_cast<int>(left < WAIT_SLICE_MS ? left : WAIT_SLICE_MS))) {
                break;
            }
        }
        // Read again after the loop, so a change that came just as the time ran out still counts.
        // The unsigned difference stays right when the counter wraps: from 4294967295 to 1 is 2.
        changes = host_gpio_changes(line) - seen;
    }
    // With a target different from the start level, the first change must have led to it, so one
    // change is enough even if the line has moved on since. Example: start 0, target 1, and a
    // short pulse gives changes 2, level 1, now 0 and timed_out false.
    bool reached = target == start_level || changes > 0;
    bench_json_writer_t *w = r->w;
    bench_json_key(w, "timed_out");
    bench_json_bool(w, !reached);
    bench_json_key(w, "level");
    bench_json_int(w, changes > 0 ? 1 - start_level : start_level);
    bench_json_key(w, "changes");
    bench_json_int(w, changes);
    bench_json_key(w, "now");
    bench_json_int(w, host_gpio_level(line));
    bench_json_key(w, "elapsed_ms");
    bench_json_int(w, now_ms() - start);
    return true;
}

// Hands the press to the hook given at start, with its context. It runs on the client's thread and
// without this file taking the simulation lock.
bool op_reset(request_t *r) {
    if (server.hooks.press_reset == nullptr) {
        return fail(r, "this board has no reset button to press");
    }
    server.hooks.press_reset(server.hooks.context);
    return true;
}

bool op_flash(request_t *r) {
    uint32_t pages = host_flash_page_count();
    int64_t page = -1;
    // The page is optional and stays -1 when absent, which leaves page_erases out of the answer.
    // The test for 0 pages keeps the unsigned pages - 1 from wrapping to 4294967295.
    if (!get_int(r, "page", 0, pages == 0 ? 0 : pages - 1, false, &page)) {
        return false;
    }
    host_flash_counts_t counts = host_flash_counts();
    uint32_t most = 0, busiest = 0;
    for (uint32_t p = 0; p < pages; p++) {
        // The strict comparison lets the lowest page win a tie. With no erases at all, both
        // most_page_erases and busiest_page are 0.
        if (host_flash_page_erases(p) > most) {
            most = host_flash_page_erases(p);
            busiest = p;
        }
    }
    bench_json_writer_t *w = r->w;
    bench_json_key(w, "reads");
    bench_json_int(w, counts.reads);
    bench_json_key(w, "writes");
    bench_json_int(w, counts.writes);
    bench_json_key(w, "erases");
    bench_json_int(w, counts.erases);
    bench_json_key(w, "pages");
    bench_json_int(w, pages);
    bench_json_key(w, "most_page_erases");
    bench_json_int(w, most);
    bench_json_key(w, "busiest_page");
    bench_json_int(w, busiest);
    if (page >= 0) {
        bench_json_key(w, "page_erases");
        bench_json_int(w, host_flash_page_erases(static_cast<uint32_t>(page)));
    }
    return true;
}

// Reads an optional number. An absent key is a success with *given false and *out unchanged, so
// the caller can tell it from a value of 0.
bool get_double(request_t *r, const char *key, double *out, bool *given) {
    const bench_json_value_t *v = bench_json_get(r->obj, key);
    *given = v != nullptr;
    if (v == nullptr) {
        return true;
    }
    if (v->kind != BENCH_JSON_NUMBER) {
        return fail(r, "'%s' must be a number", key);
    }
    *out = v->number;
    return true;
}

// Changes a device's simulated inputs. Each group of keys is tried against the device itself: the
// sim_ call returns false when the device is of another kind, and that becomes the error. At least
// one of temperature, humidity, pressed or register must be present.
bool op_set(request_t *r) {
    sim_device_t *dev = get_device(r);
    if (dev == nullptr) {
        return false;
    }
    double temperature = 0, humidity = 0;
    bool has_t, has_h;
    if (!get_double(r, "temperature", &temperature, &has_t) || !get_double(r, "humidity", &humidity, &has_h)) {
        return false;
    }
    const bench_json_value_t *pressed = bench_json_get(r->obj, "pressed");
    const bench_json_value_t *reg = bench_json_get(r->obj, "register");
    if (!has_t && !has_h && pressed == nullptr && reg == nullptr) {
        return fail(r, "nothing to set on '%s'", dev->name);
    }
    if (has_t || has_h) {
        double t, h;
        // Does two jobs: it shows whether the device has these readings, and it fetches the
        // current pair. sim_sht3x_set takes both values, so a request with only one of them passes
        // the other back unchanged.
        if (!sim_sht3x_get(dev, &t, &h)) {
            return fail(r, "'%s' (%s) has no temperature or humidity", dev->name, dev->kind);
        }
        if ((has_h && (humidity < 0 || humidity > 100)) || (has_t && (temperature < -45 || temperature > 130))) {
            return fail(r, "out of the sensor's range (-45 to 130 C, 0 to 100 %%RH)");
        }
        sim_sht3x_set(dev, has_t ? temperature : t, has_h ? humidity : h);
    }
    if (pressed != nullptr) {
        if (pressed->kind != BENCH_JSON_BOOL) {
            return fail(r, "'pressed' must be true or false");
        }
        if (!sim_button_set(dev, pressed->boolean)) {
            return fail(r, "'%s' (%s) is not a button", dev->name, dev->kind);
        }
    }
    if (reg != nullptr) {
        int64_t index = 0, value = 0;
        // A register write needs both keys, so "value" is required as soon as "register" is given.
        // Registers hold one byte, hence 0 to 255.
        if (!get_int(r, "register", 0, 65535, true, &index) || !get_int(r, "value", 0, 255, true, &value)) {
            return false;
        }
        if (!sim_registers_set(dev, static_cast<unsigned>(index), static_cast<uint8_t>(value))) {
            return fail(r, "'%s' (%s) has no register %lld", dev->name, dev->kind, static_cast<long long>(index));
        }
    }
    return true;
}

// The enum value is the index, so the names must stay in the order of sim_bus_t. A value past
// SIM_BUS_GPIO gives "?" and doesn't read beyond the array.
const char *bus_name(sim_bus_t bus) {
    static constexpr const char *names[] = {"i2c", "spi", "uart", "gpio"};
    return bus <= SIM_BUS_GPIO ? names[bus] : "?";
}

// Writes a device's identity as members of the object currently open: the answer itself for get,
// an array element for devices. The address appears only on I2C and the line only when the device
// has one. The caller holds the simulation lock.
void write_device(bench_json_writer_t *w, const sim_device_t *dev) {
    bench_json_key(w, "name");
    bench_json_string(w, dev->name);
    bench_json_key(w, "kind");
    bench_json_string(w, dev->kind);
    bench_json_key(w, "bus");
    bench_json_string(w, bus_name(dev->bus));
    if (dev->bus == SIM_BUS_I2C) {
        bench_json_key(w, "address");
        bench_json_int(w, dev->address);
    }
    if (dev->line != SIM_NO_LINE) {
        char name[8];
        sim_line_name(dev->line, name, sizeof(name));
        bench_json_key(w, "line");
        bench_json_string(w, name);
    }
}

// Reports whatever the device offers: the sim_ getters return false for a device of another kind,
// and its members are then left out. An explicitly requested register is different, as its absence
// is an error. Failing after members have been written is fine, since bench_handle_line then
// builds the error answer from the start of the buffer.
bool op_get(request_t *r) {
    sim_device_t *dev = get_device(r);
    if (dev == nullptr) {
        return false;
    }
    bench_json_writer_t *w = r->w;
    write_device(w, dev);
    double t, h;
    bool lit;
    if (sim_sht3x_get(dev, &t, &h)) {
        bench_json_key(w, "temperature");
        bench_json_double(w, t);
        bench_json_key(w, "humidity");
        bench_json_double(w, h);
    }
    if (sim_led_lit(dev, &lit)) {
        bench_json_key(w, "lit");
        bench_json_bool(w, lit);
    }
    if (bench_json_get(r->obj, "register") != nullptr) {
        int64_t index = 0;
        uint8_t value;
        if (!get_int(r, "register", 0, 65535, true, &index)) {
            return false;
        }
        if (!sim_registers_get(dev, static_cast<unsigned>(index), &value)) {
            return fail(r, "'%s' (%s) has no register %lld", dev->name, dev->kind, static_cast<long long>(index));
        }
        bench_json_key(w, "value");
        bench_json_int(w, value);
    }
    return true;
}

// Lists the devices bus by bus as an array of objects. The lock is held for the whole walk,
// because a device removed midway would break the chain that sim_board_next follows.
bool op_devices(request_t *r) {
    bench_json_writer_t *w = r->w;
    bench_json_key(w, "devices");
    bench_json_open(w, '[');
    sim_lock();
    for (int bus = SIM_BUS_I2C; bus <= SIM_BUS_GPIO; bus++) {
        for (sim_device_t *d = sim_board_first(static_cast<sim_bus_t>(bus)); d != nullptr; d = sim_board_next(d)) {
            bench_json_open(w, '{');
            write_device(w, d);
            bench_json_close(w, '}');
        }
    }
    sim_unlock();
    bench_json_close(w, ']');
    return true;
}

// Declared ahead because the ops table points to it while its body walks that table.
bool op_help(request_t *r);

// One operation. run adds its members to an answer that already holds "ok": true, or returns false
// after setting the error through fail.
struct bench_op_t {
    const char *name;
    const char *keys;  // the keys a request may have besides "op", space-separated
    bool (*run)(request_t *r);
    bool devices;  // runs under the simulation lock, so no device goes away meanwhile
};

// A new operation needs only its handler and a row here; lookup, key checking, locking and help
// all work from this table.
constexpr bench_op_t ops[] = {
    {"gpio", "line", op_gpio, true},
    {"drive", "line level", op_drive, true},
    {"wait", "line level timeout_ms", op_wait, false},  // must not hold the lock while it waits
    {"reset", "", op_reset, false},
    {"flash", "page", op_flash, false},
    {"set", "device temperature humidity pressed register value", op_set, true},
    {"get", "device register", op_get, true},
    {"devices", "", op_devices, true},
    {"help", "", op_help, false},
};

bool op_help(request_t *r) {
    bench_json_key(r->w, "ops");
    bench_json_open(r->w, '[');
    for (const bench_op_t &op : ops) {
        bench_json_string(r->w, op.name);
    }
    bench_json_close(r->w, ']');
    return true;
}

// Looks for key as a whole word in the space-separated list. For "level" in "line level", the
// first word has length 4 against 5 and is skipped with its space, then the second matches.
// Comparing lengths first keeps a prefix such as "lin" from passing. An empty list allows nothing.
bool key_allowed(const char *keys, const char *key) {
    size_t n = std::strlen(key);
    for (const char *p = keys; *p;) {
        const char *end = std::strchr(p, ' ');
        size_t len = end ? static_cast<size_t>(end - p) : std::strlen(p);
        if (len == n && std::strncmp(p, key, n) == 0) {
            return true;
        }
        p += len + (end ? 1 : 0);
    }
    return false;
}

// Builds a complete {"ok": false, "error": ...} line from the start of the buffer, overwriting any
// partial answer there. error must therefore not point into answer. Returns 0 if even this doesn't
// fit.
size_t error_answer(char *answer, size_t cap, const char *error) {
    bench_json_writer_t w;
    bench_json_begin(&w, answer, cap);
    bench_json_key(&w, "ok");
    bench_json_bool(&w, false);
    bench_json_key(&w, "error");
    bench_json_string(&w, error);
    return bench_json_end(&w);
}

}  // namespace

// Turns one request line, without its newline, into one answer line and returns the answer's
// length. The checks run in order: valid JSON, a known op, only keys that op takes, then the
// operation itself. A misspelt key is thus reported before anything is changed.
size_t bench_handle_line(const char *line, size_t len, char *answer, size_t answer_cap) {
    // The object holds over 4 KB of text, so it is kept off the stack. Being thread_local, it
    // gives each client thread its own copy, which the next request on that thread overwrites.
    static thread_local bench_json_object_t obj;
    char error[256];
    if (!bench_json_parse(line, len, &obj, error, sizeof(error))) {
        char message[300];
        std::snprintf(message, sizeof(message), "bad request: %s", error);
        return error_answer(answer, answer_cap, message);
    }
    const bench_json_value_t *name = bench_json_get(&obj, "op");
    if (name == nullptr || name->kind != BENCH_JSON_STRING) {
        return error_answer(answer, answer_cap, "'op' is missing (\"help\" lists the operations)");
    }
    const bench_op_t *op = nullptr;
    for (const bench_op_t &o : ops) {
        if (std::strcmp(o.name, name->string) == 0) {
            op = &o;
        }
    }
    if (op == nullptr) {
        std::snprintf(error, sizeof(error), "unknown op '%s' (\"help\" lists the operations)", name->string);
        return error_answer(answer, answer_cap, error);
    }
    for (size_t i = 0; i < obj.count; i++) {
        if (std::strcmp(obj.members[i].key, "op") != 0 && !key_allowed(op->keys, obj.members[i].key)) {
            std::snprintf(error, sizeof(error), "'%s' takes no '%s'", op->name, obj.members[i].key);
            return error_answer(answer, answer_cap, error);
        }
    }
    bench_json_writer_t w;
    bench_json_begin(&w, answer, answer_cap);
    bench_json_key(&w, "ok");
    bench_json_bool(&w, true);
    request_t r = {&obj, &w, error, sizeof(error)};
    // None of the checks passed so far wrote to error, so it is emptied here to be a valid string
    // whatever the operation does.
    error[0] = '\0';
    // The lock spans the whole operation, so a device pointer from get_device stays usable until
    // the answer is written. wait goes without it because the line couldn't change while it slept.
    if (op->devices) {
        sim_lock();
    }
    bool ok = op->run(&r);
    if (op->devices) {
        sim_unlock();
    }
    // The answer already begins with "ok": true and perhaps some members; error_answer starts over
    // in the same buffer.
    if (!ok) {
        return error_answer(answer, answer_cap, error);
    }
    size_t n = bench_json_end(&w);
    // A length of 0 means the writer overflowed. The short error replaces the answer so that the
    // client still gets one line per request.
    return n != 0 ? n : error_answer(answer, answer_cap, "the answer is too long");
}

// ---- Connections ----

namespace {

// Sends all n bytes, going on after partial sends and interrupted calls. MSG_NOSIGNAL turns a peer
// that has hung up into a plain error; otherwise SIGPIPE could end the whole process. False means
// the connection is no longer usable.
bool send_all(int fd, const char *p, size_t n) {
    while (n > 0) {
        ssize_t put = send(fd, p, n, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        p += put;
        n -= static_cast<size_t>(put);
    }
    return true;
}

// Thread of one connection. It collects bytes into lines, however recv splits them, and answers
// each line before looking at the next, so answers come in request order. Bytes left without a
// final newline when the peer closes are dropped.
void *client_main(void *arg) {
    auto *c = static_cast<client_t *>(arg);
    static constexpr size_t LINE_CAP = BENCH_JSON_MAX_TEXT;
    char line[LINE_CAP];
    size_t used = 0;
    bool discarding = false;  // inside a line that was too long
    char answer[ANSWER_CAP];
    char buf[1024];
    bool open = true;
    while (open && !server.stopping) {
        ssize_t got = recv(c->fd, buf, sizeof(buf), 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        for (ssize_t i = 0; i < got && open; i++) {
            char ch = buf[i];
            if (ch != '\n') {
                if (discarding) {
                    continue;
                }
                // Reached by byte 4097 of a line. The error is sent once, here; the rest of the
                // line is then skipped up to its newline, after which the connection works
                // normally again.
                if (used == LINE_CAP) {
                    discarding = true;
                    size_t n = error_answer(answer, sizeof(answer), "bad request: longer than 4096 bytes");
                    open = send_all(c->fd, answer, n);
                    continue;
                }
                line[used++] = ch;
                continue;
            }
            if (!discarding) {
                // Drops a '\r' before the newline, so lines ending in CRLF work too. Empty lines
                // get no answer.
                size_t len = used > 0 && line[used - 1] == '\r' ? used - 1 : used;
                if (len > 0) {
                    size_t n = bench_handle_line(line, len, answer, sizeof(answer));
                    open = send_all(c->fd, answer, n);
                }
            }
            used = 0;
            discarding = false;
        }
    }
    // Must stay the last use of the slot: from here on the accept thread may join this thread and
    // clear it. The descriptor is left open for reap_clients to close.
    c->finished = true;
    return nullptr;
}

// Joins the threads of connections that have ended, freeing their slots.
void reap_clients(bool all) {
    // Only one thread may reap at a time, since the mutex is released in mid-loop. That holds
    // because the accept thread calls this while it runs, and bench_server_stop only after joining
    // it.
    pthread_mutex_lock(&server.mutex);
    for (client_t &c : server.clients) {
        if (c.used && (all || c.finished)) {
            if (all) {
                // Wakes a client thread blocked in recv, which then returns 0 or an error. Without
                // it the join below could wait forever on an idle connection.
                shutdown(c.fd, SHUT_RDWR);
            }
            pthread_mutex_unlock(&server.mutex);
            pthread_join(c.thread, nullptr);
            pthread_mutex_lock(&server.mutex);
            // Closed only after the join, so the descriptor number can't be reused for something
            // else while the client thread still works with it.
            close(c.fd);
            c = {};
        }
    }
    pthread_mutex_unlock(&server.mutex);
}

// Accepts connections until told to stop. It is also the one that cleans up: the poll timeout of
// 1000 ms brings it round to reap ended connections even when nobody connects.
void *accept_main(void *) {
    while (!server.stopping) {
        pollfd fds[2] = {{server.listen_fd, POLLIN, 0}, {server.wake[0], POLLIN, 0}};
        if (poll(fds, 2, 1000) < 0 && errno != EINTR) {
            break;
        }
        // Reaping comes before accepting, so a connection that has just ended frees its slot for
        // the one now waiting.
        reap_clients(false);
        if (server.stopping || fds[1].revents != 0) {
            break;
        }
        if (!(fds[0].revents & POLLIN)) {
            continue;
        }
        int fd = accept4(server.listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        pthread_mutex_lock(&server.mutex);
        client_t *slot = nullptr;
        for (client_t &c : server.clients) {
            if (!c.used) {
                slot = &c;
                break;
            }
        }
        bool started = false;
        if (slot != nullptr) {
            *slot = {true, false, fd, {}};
            // The slot is filled before the thread starts, because client_main reads fd from it
            // straight away. If no thread can be created the slot is cleared again.
            started = pthread_create(&slot->thread, nullptr, client_main, slot) == 0;
            if (!started) {
                *slot = {};
            }
        }
        pthread_mutex_unlock(&server.mutex);
        // Covers both a full table and a failed thread start. The peer gets one error line and the
        // descriptor is closed here, as no slot owns it.
        if (!started) {
            char answer[256];
            size_t n = error_answer(answer, sizeof(answer), "too many bench connections");
            send_all(fd, answer, n);
            close(fd);
        }
    }
    return nullptr;
}

bool start_fail(char *error, size_t error_len, const char *path, const char *why) {
    std::snprintf(error, error_len, "%s: %s", path, why);
    return false;
}

}  // namespace

// Creates the socket, then the stop pipe, then the accept thread. False comes with a message that
// starts with the path. hooks is copied and may be null, in which case reset reports that there is
// no button.
bool bench_server_start(const char *path, const bench_hooks_t *hooks, char *error, size_t error_len) {
    if (server.running) {
        return start_fail(error, error_len, path, "the bench is already running");
    }
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    if (std::strlen(path) == 0 || std::strlen(path) >= sizeof(addr.sun_path)) {
        return start_fail(error, error_len, path, "a socket path must have 1 to 107 bytes");
    }
    struct stat st;
    // lstat doesn't follow links, so even a dangling symbolic link counts as existing. An existing
    // file is never removed here, as it may belong to a running board.
    if (lstat(path, &st) == 0) {
        return start_fail(error, error_len, path, "already exists (a board may be using it; remove it if none is)");
    }
    std::strcpy(addr.sun_path, path);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return start_fail(error, error_len, path, std::strerror(errno));
    }
    if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0 || listen(fd, BENCH_MAX_CLIENTS) != 0 ||
        stat(path, &st) != 0) {
        // errno is saved first because close and unlink may overwrite it before the message is
        // built.
        int e = errno;
        close(fd);
        return start_fail(error, error_len, path, std::strerror(e));
    }
    if (pipe2(server.wake, O_CLOEXEC) != 0) {
        int e = errno;
        close(fd);
        unlink(path);
        return start_fail(error, error_len, path, std::strerror(e));
    }
    std::strcpy(server.path, path);
    server.dev = st.st_dev;
    server.ino = st.st_ino;
    server.listen_fd = fd;
    server.hooks = hooks != nullptr ? *hooks : bench_hooks_t{nullptr, nullptr};
    // Has to be cleared before the thread starts: after an earlier stop it is still true, and
    // accept_main would return at once.
    server.stopping = false;
    if (pthread_create(&server.accept_thread, nullptr, accept_main, nullptr) != 0) {
        close(fd);
        close(server.wake[0]);
        close(server.wake[1]);
        unlink(path);
        return start_fail(error, error_len, path, "can't start the bench thread");
    }
    server.running = true;
    return true;
}

// Does nothing when the bench isn't running. The order matters: the accept thread ends first so no
// new clients appear, then the clients are joined, and only then are the descriptors they all use
// closed.
void bench_server_stop() {
    if (!server.running) {
        return;
    }
    server.stopping = true;
    // Makes the pipe readable so that poll returns immediately. If the write failed, the accept
    // thread would still see stopping after its poll timeout.
    ssize_t put = write(server.wake[1], "q", 1);
    (void)put;
    pthread_join(server.accept_thread, nullptr);
    reap_clients(true);
    close(server.listen_fd);
    close(server.wake[0]);
    close(server.wake[1]);
    // Only our own socket: someone may have replaced the path meanwhile.
    struct stat st;
    // Device and inode together identify a file, so a different file now at this path doesn't
    // match and is left alone.
    if (lstat(server.path, &st) == 0 && st.st_dev == server.dev && st.st_ino == server.ino) {
        unlink(server.path);
    }
    server.listen_fd = -1;
    server.wake[0] = server.wake[1] = -1;
    server.running = false;
}
