// A Sensirion SHT3x temperature and humidity sensor (SHT30/31/35), as its
// datasheet describes the I2C interface: 16-bit commands, answers in 16-bit words
// each followed by a CRC-8 (polynomial 0x31, initial value 0xFF).
//
// Commands: single-shot measurement without clock stretching 0x2400 / 0x240B /
// 0x2416 (high, medium, low repeatability: 15, 6, 4 ms), with clock stretching
// 0x2C06 / 0x2C0D / 0x2C10; soft reset 0x30A2; heater on 0x306D, off 0x3066;
// read status 0xF32D; clear status 0x3041. A measurement is read as six bytes:
// temperature word, CRC, humidity word, CRC, where T = -45 + 175 * word / 65535 °C
// and RH = 100 * word / 65535 %. Without clock stretching the read header is not
// acknowledged until the measurement is done; with it the read waits. A read with
// nothing to report is not acknowledged. Unknown commands set status bit 1.
//   [[i2c]] type = "sht3x", address = 0x44, temperature = 21.5, humidity = 40.0
#include <zephyr/kernel.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ports/zephyr-fw/host/devices/sim_device.h"

namespace {

constexpr uint16_t STATUS_ALERT = 1u << 15;
constexpr uint16_t STATUS_HEATER = 1u << 13;
constexpr uint16_t STATUS_RH_ALERT = 1u << 11;
constexpr uint16_t STATUS_T_ALERT = 1u << 10;
constexpr uint16_t STATUS_RESET = 1u << 4;
constexpr uint16_t STATUS_COMMAND = 1u << 1;

enum answer_t : uint8_t { ANSWER_NONE, ANSWER_MEASUREMENT, ANSWER_STATUS };

struct sht3x_t {
    double temperature;
    double humidity;
    uint8_t command[2];
    unsigned command_len;
    uint16_t status;
    answer_t answer;
    bool measuring;
    bool stretch;
    int64_t ready_at;
    uint8_t out[6];
    unsigned out_len;
    unsigned out_pos;
};

uint8_t crc8(const uint8_t *data, size_t len) {
    uint8_t crc = 0xff;
    for (size_t i = 0; i < len; i++) {
        crc ^= data[i];
        for (int b = 0; b < 8; b++) {
            crc = (crc & 0x80) ? static_cast<uint8_t>((crc << 1) ^ 0x31) : static_cast<uint8_t>(crc << 1);
        }
    }
    return crc;
}

void put_word(uint8_t *out, uint16_t word) {
    out[0] = static_cast<uint8_t>(word >> 8);
    out[1] = static_cast<uint8_t>(word);
    out[2] = crc8(out, 2);
}

uint16_t to_word(double fraction) {
    double w = std::round(fraction * 65535.0);
    return static_cast<uint16_t>(w < 0 ? 0 : w > 65535 ? 65535 : w);
}

void finish_measurement(sht3x_t *s) {
    if (s->measuring && k_uptime_ticks() >= s->ready_at) {
        s->measuring = false;
        put_word(s->out, to_word((s->temperature + 45.0) / 175.0));
        put_word(s->out + 3, to_word(s->humidity / 100.0));
        s->out_len = 6;
        s->out_pos = 0;
        s->answer = ANSWER_MEASUREMENT;
    }
}

void start_measurement(sht3x_t *s, unsigned ms, bool stretch) {
    s->measuring = true;
    s->stretch = stretch;
    s->answer = ANSWER_NONE;
    s->ready_at = k_uptime_ticks() + ms * CONFIG_SYS_CLOCK_TICKS_PER_SEC / 1000;
}

void run_command(sht3x_t *s, uint16_t command) {
    if (command != 0xF32D) {
        s->status &= static_cast<uint16_t>(~STATUS_COMMAND);  // reading the status reports the command before
    }
    switch (command) {
        case 0x2400: start_measurement(s, 15, false); break;
        case 0x240B: start_measurement(s, 6, false); break;
        case 0x2416: start_measurement(s, 4, false); break;
        case 0x2C06: start_measurement(s, 15, true); break;
        case 0x2C0D: start_measurement(s, 6, true); break;
        case 0x2C10: start_measurement(s, 4, true); break;
        case 0x30A2:
            s->measuring = false;
            s->answer = ANSWER_NONE;
            s->status = STATUS_RESET;
            break;
        case 0x306D: s->status |= STATUS_HEATER; break;
        case 0x3066: s->status &= static_cast<uint16_t>(~STATUS_HEATER); break;
        case 0x3041:
            s->status &= static_cast<uint16_t>(~(STATUS_ALERT | STATUS_RH_ALERT | STATUS_T_ALERT | STATUS_RESET));
            break;
        case 0xF32D:
            put_word(s->out, s->status);
            s->out_len = 3;
            s->out_pos = 0;
            s->answer = ANSWER_STATUS;
            break;
        default: s->status |= STATUS_COMMAND; break;
    }
}

bool start(sim_device_t *dev, bool read) {
    auto *s = static_cast<sht3x_t *>(dev->state);
    s->command_len = 0;
    finish_measurement(s);
    if (!read) {
        return !s->measuring;  // busy measuring: no command is taken
    }
    if (s->measuring && s->stretch) {
        // Clock stretching: SCL is held low until the result is there.
        k_sleep(K_TIMEOUT_ABS_TICKS(s->ready_at));
        finish_measurement(s);
    }
    return s->answer != ANSWER_NONE;
}

size_t write(sim_device_t *dev, const uint8_t *data, size_t len) {
    auto *s = static_cast<sht3x_t *>(dev->state);
    for (size_t i = 0; i < len; i++) {
        if (s->command_len < 2) {
            s->command[s->command_len++] = data[i];
            if (s->command_len == 2) {
                run_command(s, static_cast<uint16_t>((s->command[0] << 8) | s->command[1]));
            }
        }
    }
    return len;
}

void read(sim_device_t *dev, uint8_t *data, size_t len) {
    auto *s = static_cast<sht3x_t *>(dev->state);
    for (size_t i = 0; i < len; i++) {
        data[i] = s->out_pos < s->out_len ? s->out[s->out_pos++] : 0xff;
    }
    if (s->answer == ANSWER_MEASUREMENT) {
        s->answer = ANSWER_NONE;  // a measurement is read once
    }
}

void destroy(sim_device_t *dev) { std::free(dev->state); }

const sim_device_ops_t ops = {start, write, read, nullptr, nullptr, nullptr, nullptr, destroy};

bool create(sim_device_t *dev, sim_config_t *c) {
    int64_t address = 0x44;
    double temperature = 21.0, humidity = 40.0;
    if (!sim_config_int(c, "address", 0x08, 0x77, false, &address) ||
        !sim_config_float(c, "temperature", false, &temperature) || !sim_config_float(c, "humidity", false, &humidity)) {
        return false;
    }
    if (temperature < -45.0 || temperature > 130.0 || humidity < 0.0 || humidity > 100.0) {
        return sim_config_fail(c, "the sensor measures -45 to 130 degrees and 0 to 100 %% humidity");
    }
    auto *s = static_cast<sht3x_t *>(std::calloc(1, sizeof(sht3x_t)));
    if (s == nullptr) {
        std::abort();
    }
    s->temperature = temperature;
    s->humidity = humidity;
    s->status = STATUS_RESET;  // as after power-up
    dev->address = static_cast<uint16_t>(address);
    dev->state = s;
    dev->ops = &ops;
    return true;
}

}  // namespace

const sim_device_kind_t sim_kind_sht3x = {"sht3x", SIM_BUS_I2C, create};

bool sim_sht3x_set(sim_device_t *dev, double temperature_c, double humidity_percent) {
    if (dev == nullptr || dev->ops != &ops || !(temperature_c >= -45.0 && temperature_c <= 130.0) ||
        !(humidity_percent >= 0.0 && humidity_percent <= 100.0)) {
        return false;
    }
    sim_lock();
    auto *s = static_cast<sht3x_t *>(dev->state);
    s->temperature = temperature_c;
    s->humidity = humidity_percent;
    sim_unlock();
    return true;
}

bool sim_sht3x_get(sim_device_t *dev, double *temperature_c, double *humidity_percent) {
    if (dev == nullptr || dev->ops != &ops) {
        return false;
    }
    sim_lock();
    auto *s = static_cast<sht3x_t *>(dev->state);
    *temperature_c = s->temperature;
    *humidity_percent = s->humidity;
    sim_unlock();
    return true;
}
