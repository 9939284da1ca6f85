// Simulated peripherals of the virtual board: one small interface that every
// device implements (a table of operations), the kinds a board file can name, and
// the attached set the host drivers reach them through.
//
// All operations run with the simulation lock held (sim_lock), so a device never
// sees two callers at once: the interpreter's thread through a driver, the UART's
// receive thread, or the bench setting a sensor value.
#pragma once

#include <cstddef>
#include <cstdint>

struct toml_table_t;
struct sim_device_t;

enum sim_bus_t : uint8_t {
    SIM_BUS_I2C,
    SIM_BUS_SPI,
    SIM_BUS_UART,
    SIM_BUS_GPIO,
};

// Absent operations mean the device ignores that kind of traffic.
struct sim_device_ops_t {
    // I2C target. Address phase of a start or repeated start: false is a NAK.
    bool (*i2c_start)(sim_device_t *dev, bool read);
    // Data bytes after the address; returns how many were acknowledged.
    size_t (*i2c_write)(sim_device_t *dev, const uint8_t *data, size_t len);
    // Bytes the controller clocks in.
    void (*i2c_read)(sim_device_t *dev, uint8_t *data, size_t len);
    // Stop condition ending a transaction the device took part in.
    void (*i2c_stop)(sim_device_t *dev);
    // SPI: one full-duplex exchange while the device is selected.
    void (*spi_transfer)(sim_device_t *dev, const uint8_t *out, uint8_t *in, size_t len);
    // A watched line changed level (chip select, LED, button line driven by the board).
    void (*gpio_edge)(sim_device_t *dev, int line, bool level);
    // UART: bytes the board transmitted.
    void (*uart_bytes)(sim_device_t *dev, const uint8_t *data, size_t len);
    // Releases what the device holds (files, sockets, threads); the record is freed after.
    void (*destroy)(sim_device_t *dev);
};

constexpr int SIM_NO_LINE = -1;

struct sim_device_t {
    const sim_device_ops_t *ops;
    const char *kind;     // the board file's `type`
    char name[32];        // the board file's `name`, or kind and address
    sim_bus_t bus;
    uint16_t address;     // I2C: 7-bit address
    int line;             // GPIO line the device watches or drives (0..63), or SIM_NO_LINE
    bool line_active_low; // SPI chip select and LED: the line's active level is low
    void *state;          // the device's own record
    sim_device_t *next;
};

// Parsing helpers for a device's table; each sets *error (with the line number)
// and returns false on a missing required key or a value of the wrong type.
struct sim_config_t {
    const toml_table_t *table;
    const char *path;  // board file, for messages
    char *error;
    size_t error_len;
};
bool sim_config_int(sim_config_t *c, const char *key, int64_t min, int64_t max, bool required, int64_t *out);
bool sim_config_float(sim_config_t *c, const char *key, bool required, double *out);
bool sim_config_bool(sim_config_t *c, const char *key, bool required, bool *out);
bool sim_config_string(sim_config_t *c, const char *key, bool required, const char **out);
// A pin by chip name ("P0_10") or board name ("CS"); the line is 0..63.
bool sim_config_pin(sim_config_t *c, const char *key, bool required, int *out_line);
// An inline array of integers, each min..max, at most max_count of them.
bool sim_config_int_array(sim_config_t *c, const char *key, int64_t min, int64_t max, size_t max_count,
                          int64_t *out, size_t *out_count);
bool sim_config_fail(sim_config_t *c, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// Relative file names in a board file are relative to the board file's folder.
void sim_config_resolve_path(sim_config_t *c, const char *name, char *out, size_t out_len);
// A memory kept in the file `name`: its contents are read into mem; a new or short
// file is completed with mem's bytes past what it held (erased memory). The open
// descriptor, or -1 with the error set ("can't use the <what> file ...").
int sim_config_backing_file(sim_config_t *c, const char *name, const char *what, uint8_t *mem, size_t size);

// One kind of device a board file can attach. create() fills the device's ops,
// state and bus-specific fields (the registry sets name, kind and bus before).
struct sim_device_kind_t {
    const char *type;
    sim_bus_t bus;
    bool (*create)(sim_device_t *dev, sim_config_t *config);
};

// The kinds, one per file in this folder.
extern const sim_device_kind_t sim_kind_i2c_registers;
extern const sim_device_kind_t sim_kind_eeprom_24c32;
extern const sim_device_kind_t sim_kind_sht3x;
extern const sim_device_kind_t sim_kind_spi_loopback;
extern const sim_device_kind_t sim_kind_spi_nor_flash;
extern const sim_device_kind_t sim_kind_uart_link;
extern const sim_device_kind_t sim_kind_led;
extern const sim_device_kind_t sim_kind_button;

// ---- The attached devices ----
void sim_lock();
void sim_unlock();

// The virtual board's devices for one session: the board file (null: only the
// board's own LED and button) and the bus trace (null: none). False with a message
// in *error; nothing is attached then. sim_board_stop flushes the trace and detaches.
bool sim_board_start(const char *board_file, const char *trace_file, char *error, size_t error_len);
void sim_board_stop();

// Loads a board file, replacing what was attached. On failure nothing is attached
// but the board's own LED and USER_SW2, and *error says what and where.
bool sim_board_load(const char *path, char *error, size_t error_len);
// Detaches everything, then attaches the board's own LED and USER_SW2.
void sim_board_reset();
// The first device of the given bus (then ->next with the same bus), or by name.
sim_device_t *sim_board_first(sim_bus_t bus);
sim_device_t *sim_board_next(sim_device_t *dev);
sim_device_t *sim_board_find(const char *name);
sim_device_t *sim_board_find_i2c(uint16_t address);

// Host drivers call this when a line the board drives changes level.
void sim_board_gpio_edge(int line, bool level);
// The chip name of a line ("P0_10").
void sim_line_name(int line, char *out, size_t out_len);

// ---- Controls for the bench (each false when the device is not of that kind) ----
bool sim_sht3x_set(sim_device_t *dev, double temperature_c, double humidity_percent);
bool sim_sht3x_get(sim_device_t *dev, double *temperature_c, double *humidity_percent);
bool sim_registers_set(sim_device_t *dev, unsigned reg, uint8_t value);
bool sim_registers_get(sim_device_t *dev, unsigned reg, uint8_t *value);
bool sim_button_set(sim_device_t *dev, bool pressed);
bool sim_led_lit(sim_device_t *dev, bool *lit);
// The pseudo-terminal's path or the TCP port of the UART's connection.
bool sim_uart_link_describe(sim_device_t *dev, char *out, size_t out_len);
