// The virtual board's simulated peripherals through the stand-in drivers, and the
// board file that attaches them.
#include <gtest/gtest.h>

#include <zephyr/devicetree.h>
#include <zephyr/drivers/gpio.h>
#include <zephyr/drivers/i2c.h>
#include <zephyr/drivers/spi.h>
#include <zephyr/kernel.h>
#include <zephyr/sys/os_errno.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ports/zephyr-fw/host/devices/sim_device.h"
#include "ports/zephyr-fw/host/drivers/host_gpio.h"

namespace {

// The tests reach the simulated devices through these controllers, as a driver would: flexcomm2 is
// the I2C bus, flexcomm1 the SPI bus and hsgpio0 the port of the P0 pins.
const device *i2c_bus() { return DEVICE_DT_GET(DT_NODELABEL(flexcomm2)); }
const device *spi_bus() { return DEVICE_DT_GET(DT_NODELABEL(flexcomm1)); }
const device *gpio0() { return DEVICE_DT_GET(DT_NODELABEL(hsgpio0)); }

// A board file in a fresh folder; the board is detached again at the end.
struct board_fixture_t : ::testing::Test {
    char dir[64];
    std::string error;
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the template has to be copied into a
        // writable array.
        std::strcpy(dir, "/tmp/vt_sim_XXXXXX");
        ASSERT_NE(mkdtemp(dir), nullptr);
    }
    void TearDown() override {
        // The devices are detached before the folder goes, because some of them keep their
        // contents in files there.
        sim_board_reset();
        host_gpio_reset();
        std::string cmd = std::string("rm -rf ") + dir;
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    std::string path(const char *name) { return std::string(dir) + "/" + name; }
    // Writes the text to board.toml and loads it. A test may call this again: the new file
    // replaces the devices of the previous one, and their backing files stay in the folder.
    bool load(const char *text) {
        std::string p = path("board.toml");
        FILE *f = std::fopen(p.c_str(), "w");
        std::fputs(text, f);
        std::fclose(f);
        char e[300];
        bool ok = sim_board_load(p.c_str(), e, sizeof(e));
        // A message starts with the path and a colon, so "<path>:3: unknown key" is kept as "3:
        // unknown key", which lets the tables expect fixed text although the folder name is
        // random.
        error = ok ? "" : e + p.size() + 1;  // without the path and its colon
        return ok;
    }
};

// Sends one complete write. With a length of 0 only the address goes out, which the tests use to
// ask whether a device acknowledges.
int i2c_write(uint16_t addr, const void *data, size_t len) {
    i2c_msg m = {static_cast<uint8_t *>(const_cast<void *>(data)), static_cast<uint32_t>(len), I2C_MSG_WRITE | I2C_MSG_STOP};
    return i2c_transfer(i2c_bus(), &m, 1, addr);
}

// Joins a write and a read with a repeated start. The first message has no stop, so the register
// or memory address just sent still applies when the read begins.
int i2c_write_read(uint16_t addr, const void *out, size_t out_len, void *in, size_t in_len) {
    i2c_msg m[2] = {{static_cast<uint8_t *>(const_cast<void *>(out)), static_cast<uint32_t>(out_len), I2C_MSG_WRITE},
                    {static_cast<uint8_t *>(in), static_cast<uint32_t>(in_len),
                     I2C_MSG_READ | I2C_MSG_RESTART | I2C_MSG_STOP}};
    return i2c_transfer(i2c_bus(), m, 2, addr);
}

using BoardFile = board_fixture_t;

TEST_F(BoardFile, ErrorsNameTheLine) {
    struct bad_t {
        const char *text;
        const char *error;
    } cases[] = {
        {"[[i2c]]\ntype = \"eeprom\"\naddress = 0x50\n",
         "2: unknown [[i2c]] device type \"eeprom\" (known: \"registers\", \"eeprom_24c32\", \"sht3x\")"},
        {"[[i2c]]\ntype = \"sht3x\"\nadress = 0x45\n", "3: unknown key 'adress' for a \"sht3x\" device"},
        {"[[i2c]]\naddress = 0x50\n", "1: missing key 'type'"},
        {"[[i2c]]\ntype = \"registers\"\n", "1: missing key 'address'"},
        {"[[i2c]]\ntype = \"registers\"\naddress = \"0x50\"\n", "3: 'address' must be an integer, not a string"},
        {"[[i2c]]\ntype = \"registers\"\naddress = 0x78\n", "3: 'address' must be 8 to 119"},
        {"[[i2c]]\ntype = \"registers\"\naddress = 0x50\n[[i2c]]\ntype = \"eeprom_24c32\"\naddress = 0x50\n",
         "4: address 0x50 already has a device ('registers@0x50')"},
        {"[[i2c]]\ntype = \"registers\"\naddress = 0x50\nvalues = [1, 256]\n", "4: 'values' must hold integers 0 to 255"},
        {"[[i2c]]\ntype = \"registers\"\naddress = 0x50\nsize = 2\nvalues = [1, 2, 3]\n",
         "5: 'values' holds at most 2 values"},
        {"[[i2c]]\ntype = \"sht3x\"\nhumidity = 120\n", "1: the sensor measures -45 to 130 degrees and 0 to 100 % humidity"},
        {"[[spi]]\ntype = \"nor_flash\"\ncs = \"P2_00\"\n", "3: 'cs' must be a chip pin name P0_00 to P1_31, not \"P2_00\""},
        {"[[spi]]\ntype = \"nor_flash\"\ncs = \"P0_10\"\nsize = 100000\n", "1: 'size' must be a power of two"},
        {"[[led]]\npin = \"P0_12\"\n", "1: pin P0_12 already has a device ('LED')"},
        {"[[button]]\npin = \"P1_01\"\nname = \"USER_SW2\"\n", "1: a device named 'USER_SW2' is already attached"},
        {"[i2c]\ntype = \"sht3x\"\n", "1: write [[i2c]] (one per device), not [i2c]"},
        {"[[uart]]\nconnect = \"loopback\"\n", "1: use one [uart] table for the UART's connection"},
        {"[uart]\nconnect = \"serial\"\n", "1: 'connect' must be \"loopback\", \"pty\" or \"tcp\", not \"serial\""},
        {"[uart]\nconnect = \"tcp\"\n", "1: connect = \"tcp\" needs a 'port'"},
        {"[[can]]\n", "1: unknown table or key 'can' (expected [[i2c]], [[spi]], [[led]], [[button]] or [uart])"},
        {"[[i2c]]\ntype = 5\n", "2: 'type' must be a string, not an integer"},
        {"[[i2c]]\ntype = \"sht3x\"\nx = [1\n", "4: unterminated array"},
    };
    // In the case with two devices at 0x50 the first one is valid, so an empty I2C bus afterwards
    // shows that it was removed again.
    for (const bad_t &c : cases) {
        EXPECT_FALSE(load(c.text)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
        // Nothing of a refused file stays attached; the board's own devices do.
        EXPECT_EQ(sim_board_first(SIM_BUS_I2C), nullptr);
        EXPECT_NE(sim_board_find("LED"), nullptr);
        EXPECT_NE(sim_board_find("USER_SW2"), nullptr);
    }
    char e[200];
    // Called directly because load would create the file first.
    EXPECT_FALSE(sim_board_load(path("absent.toml").c_str(), e, sizeof(e)));
    EXPECT_NE(std::strstr(e, "can't open board file"), nullptr);
}

// Mutated board files attach or are refused with a message; a refused file leaves
// only the board's own devices (the sanitizer build checks the memory).
TEST_F(BoardFile, MutatedFilesAttachOrAreRefused) {
    const std::string good =
        "[[i2c]]\ntype = \"registers\"\naddress = 0x20\nvalues = [1, 2]\n"
        "[[i2c]]\ntype = \"eeprom_24c32\"\naddress = 0x50\nwrite_cycle_ms = 0\n"
        "[[i2c]]\ntype = \"sht3x\"\ntemperature = 20\n"
        "[[spi]]\ntype = \"nor_flash\"\ncs = \"P0_10\"\nsize = 65536\n"
        "[[spi]]\ntype = \"loopback\"\n[[led]]\npin = \"P1_10\"\n[[button]]\npin = \"P1_11\"\n";
    // Mostly characters that mean something to the parser, so that a single replacement is likely
    // to disturb the structure and not just a value.
    const char alphabet[] = "[]=\"#.,\n 0x15_-ntPe";
    // A fixed seed makes the rounds the same on each run, so a failure can be repeated.
    uint32_t seed = 777;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (int round = 0; round < 300; round++) {
        std::string text = good;
        // The low bits of such a generator repeat after short periods, so the position is taken
        // from the higher ones.
        size_t at = (next() >> 8) % text.size();
        // Multiplier and increment are odd, so the lowest bit flips on each call. A round makes
        // three calls, hence the two kinds of mutation alternate: round 0 replaces a character,
        // round 1 erases some, and so on.
        if (next() % 2) {
            // The subtraction leaves out the terminating NUL, which would cut the text short.
            text[at] = alphabet[(next() >> 8) % (sizeof(alphabet) - 1)];
        } else {
            // Removes 1 to 6 characters; erase stops at the end of the string if fewer are left.
            text.erase(at, 1 + (next() >> 8) % 6);
        }
        if (!load(text.c_str())) {
            EXPECT_FALSE(error.empty());
            EXPECT_EQ(sim_board_first(SIM_BUS_I2C), nullptr) << text;
            EXPECT_EQ(sim_board_first(SIM_BUS_SPI), nullptr) << text;
        }
    }
}

TEST_F(BoardFile, I2CMessagesAndErrors) {
    ASSERT_TRUE(load("[[i2c]]\ntype = \"registers\"\naddress = 0x20\nsize = 4\nvalues = [10, 11, 12, 13]\n")) << error;
    uint8_t in[3];
    // Reading starts at register 1 and advances by itself, so values 11, 12 and 13 arrive as 0b 0c
    // 0d.
    EXPECT_EQ(i2c_write_read(0x20, "\x01", 1, in, 3), 0);
    EXPECT_EQ(std::memcmp(in, "\x0b\x0c\x0d", 3), 0);
    EXPECT_EQ(i2c_write(0x21, "\x00", 1), -Z_EIO);  // nobody there
    EXPECT_EQ(i2c_write(0x20, "\x07", 1), -Z_EIO);  // a register byte beyond the map: not acknowledged
    // 0x80 doesn't fit in seven bits, so the call is refused as a bad argument and not reported as
    // a missing device.
    EXPECT_EQ(i2c_write(0x80, "", 0), -Z_EINVAL);
    i2c_msg ten = {in, 1, I2C_MSG_WRITE | I2C_MSG_STOP | I2C_MSG_ADDR_10_BITS};
    EXPECT_EQ(i2c_transfer(i2c_bus(), &ten, 1, 0x20), -Z_ENOTSUP);
    EXPECT_EQ(i2c_transfer(i2c_bus(), nullptr, 0, 0x20), 0);
    // The register map is reachable for the bench.
    sim_device_t *regs = sim_board_find("registers@0x20");
    ASSERT_NE(regs, nullptr);
    EXPECT_TRUE(sim_registers_set(regs, 3, 0x99));
    uint8_t v = 0;
    EXPECT_TRUE(sim_registers_get(regs, 3, &v));
    EXPECT_EQ(v, 0x99);
    // A size of 4 gives registers 0 to 3, so 4 is out of range. The next call fails for another
    // reason: the device is no sht3x.
    EXPECT_FALSE(sim_registers_set(regs, 4, 0));
    EXPECT_FALSE(sim_sht3x_set(regs, 20, 50));
}

TEST_F(BoardFile, EepromWriteCycleAndFile) {
    ASSERT_TRUE(load("[[i2c]]\ntype = \"eeprom_24c32\"\naddress = 0x50\nfile = \"rom.bin\"\nwrite_cycle_ms = 20\n"))
        << error;
    // The literal is split because "a" would otherwise be read as another digit of the \xfe
    // escape. The six bytes are a two-byte address and four data bytes.
    EXPECT_EQ(i2c_write(0x50, "\x0f\xfe" "abcd", 6), 0);  // 0xffe: the top bits are ignored
    EXPECT_EQ(i2c_write(0x50, "", 0), -Z_EIO);           // busy writing
    k_msleep(25);
    EXPECT_EQ(i2c_write(0x50, "", 0), 0);
    uint8_t in[4];
    // Writing wraps inside the 32-byte page from 0xfe0 to 0xfff, but reading wraps at the end of
    // the whole memory. After "ab" at 0xffe and 0xfff the read goes on at address 0, which is
    // still erased.
    EXPECT_EQ(i2c_write_read(0x50, "\x0f\xfe", 2, in, 4), 0);
    EXPECT_EQ(std::memcmp(in, "ab\xff\xff", 4), 0);  // the page wrapped: "cd" went to 0xfe0
    EXPECT_EQ(i2c_write_read(0x50, "\x0f\xe0", 2, in, 2), 0);
    EXPECT_EQ(std::memcmp(in, "cd", 2), 0);
    // An address-only write starts no write cycle.
    EXPECT_EQ(i2c_write(0x50, "\x00\x00", 2), 0);
    EXPECT_EQ(i2c_write(0x50, "", 0), 0);
    // Reloading the board reads the same contents from the file.
    ASSERT_TRUE(load("[[i2c]]\ntype = \"eeprom_24c32\"\naddress = 0x50\nfile = \"rom.bin\"\n")) << error;
    EXPECT_EQ(i2c_write_read(0x50, "\x0f\xfe", 2, in, 2), 0);
    EXPECT_EQ(std::memcmp(in, "ab", 2), 0);
    FILE *f = std::fopen(path("rom.bin").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::fseek(f, 0, SEEK_END);
    // The file holds the complete 4096 bytes, not just the part that was written.
    EXPECT_EQ(std::ftell(f), 4096);
    std::fclose(f);
}

TEST_F(BoardFile, Sht3xValuesFromTheBench) {
    ASSERT_TRUE(load("[[i2c]]\ntype = \"sht3x\"\nname = \"air\"\n")) << error;  // address 0x44 by default
    sim_device_t *air = sim_board_find("air");
    ASSERT_TRUE(sim_sht3x_set(air, -10.0, 90.0));
    // The refused call changes nothing: the temperature read back below is still -10.
    EXPECT_FALSE(sim_sht3x_set(air, 200.0, 50.0));
    double t, rh;
    ASSERT_TRUE(sim_sht3x_get(air, &t, &rh));
    EXPECT_EQ(t, -10.0);
    EXPECT_EQ(i2c_write(0x44, "\x24\x16", 2), 0);  // low repeatability, no clock stretching
    uint8_t raw[6];
    i2c_msg rd = {raw, 6, I2C_MSG_READ | I2C_MSG_STOP};
    EXPECT_EQ(i2c_transfer(i2c_bus(), &rd, 1, 0x44), -Z_EIO);  // still measuring
    EXPECT_EQ(i2c_write(0x44, "\x30\xa2", 2), -Z_EIO);          // and taking no command
    k_msleep(5);
    EXPECT_EQ(i2c_transfer(i2c_bus(), &rd, 1, 0x44), 0);
    // Each value is sent high byte first and followed by a checksum, so bytes 2 and 5 are skipped.
    // Humidity is scaled by 65535 / 100: 90 % gives 58981.5, rounded to 58982.
    unsigned st = raw[0] << 8 | raw[1], srh = raw[3] << 8 | raw[4];
    EXPECT_EQ(st, 13107u);  // (-10 + 45) / 175 * 65535
    EXPECT_EQ(srh, 58982u);
}

TEST_F(BoardFile, SpiChipSelectAndBufferSets) {
    ASSERT_TRUE(load("[[spi]]\ntype = \"loopback\"\ncs = \"P0_05\"\n")) << error;
    EXPECT_EQ(host_gpio_level(5), 1);  // idles deselected
    spi_config config = {};
    config.frequency = 1000000;
    config.operation = SPI_WORD_SET(8);
    // Five bytes go out and six come in, split at different places, so the transfer has to run for
    // the longer side and carry data across the buffer borders: 1 to 4 fill in1 and 5 starts in2.
    uint8_t a[2] = {1, 2}, b[3] = {3, 4, 5}, in1[4], in2[2];
    spi_buf tx[2] = {{a, 2}, {b, 3}};
    spi_buf rx[2] = {{in1, 4}, {in2, 2}};
    spi_buf_set txs = {tx, 2}, rxs = {rx, 2};
    // Deselected: MISO reads high.
    ASSERT_EQ(spi_transceive(spi_bus(), &config, &txs, &rxs), 0);
    EXPECT_EQ(std::memcmp(in1, "\xff\xff\xff\xff", 4), 0);
    // The driver drives the chip select of the configuration for the transfer.
    config.cs.gpio = {gpio0(), 5, GPIO_ACTIVE_LOW};
    gpio_pin_configure(gpio0(), 5, GPIO_OUTPUT);
    // The pin is set high before the transfer, so that the device is selected only while the
    // driver pulls the line low.
    gpio_pin_set_raw(gpio0(), 5, 1);
    ASSERT_EQ(spi_transceive(spi_bus(), &config, &txs, &rxs), 0);
    EXPECT_EQ(std::memcmp(in1, "\x01\x02\x03\x04", 4), 0);
    EXPECT_EQ(in2[0], 5);
    EXPECT_EQ(in2[1], 0);  // past the transmit set: zeros go out
    EXPECT_EQ(host_gpio_level(5), 1);  // released after
    // With the hold flag the line stays low after the transfer, until spi_release lets it go.
    config.operation |= SPI_HOLD_ON_CS;
    ASSERT_EQ(spi_transceive(spi_bus(), &config, &txs, nullptr), 0);
    EXPECT_EQ(host_gpio_level(5), 0);
    spi_release(spi_bus(), &config);
    EXPECT_EQ(host_gpio_level(5), 1);
    // A null buffer sends zeros, and so does the transfer past the end of the transmit set.
    spi_buf nul = {nullptr, 2};
    spi_buf_set nuls = {&nul, 1};
    spi_buf_set rx1 = {rx, 1};
    // The flag is removed so that the next transfer releases the line again; the cast brings the
    // inverted int back to the width of the field.
    config.operation &= static_cast<uint16_t>(~SPI_HOLD_ON_CS);
    ASSERT_EQ(spi_transceive(spi_bus(), &config, &nuls, &rx1), 0);
    EXPECT_EQ(std::memcmp(in1, "\x00\x00\x00\x00", 4), 0);  // the loopback echoes the zeros
    config.operation = SPI_WORD_SET(0);
    EXPECT_EQ(spi_transceive(spi_bus(), &config, &txs, &rxs), -Z_EINVAL);
    config.operation = SPI_WORD_SET(8) | SPI_OP_MODE_SLAVE;
    EXPECT_EQ(spi_transceive(spi_bus(), &config, &txs, &rxs), -Z_ENOTSUP);
}

// One command with chip select around it, as a driver frames it.
void flash_command(const void *out, size_t n_out, uint8_t *in, size_t n_in) {
    spi_config config = {};
    config.frequency = 1000000;
    config.operation = SPI_WORD_SET(8);
    config.cs.gpio = {gpio0(), 10, GPIO_ACTIVE_LOW};
    spi_buf tx = {const_cast<void *>(out), n_out};
    // SPI receives while it sends, so the first n_out bytes carry no answer. The null buffer
    // discards them, and in starts with the first byte after the command. With n_in of 0 nothing
    // is stored in it.
    spi_buf rx[2] = {{nullptr, n_out}, {in, n_in}};
    spi_buf_set txs = {&tx, 1}, rxs = {rx, 2};
    // The pin becomes an output that is already high, so configuring it doesn't select the flash
    // by accident.
    gpio_pin_configure(gpio0(), 10, GPIO_OUTPUT | GPIO_OUTPUT_INIT_HIGH);
    ASSERT_EQ(spi_transceive(spi_bus(), &config, &txs, &rxs), 0);
}

TEST_F(BoardFile, NorFlashProgramEraseAndFile) {
    ASSERT_TRUE(load("[[spi]]\ntype = \"nor_flash\"\ncs = \"P0_10\"\nsize = 65536\njedec_id = 0xC22016\n"
                     "file = \"flash.bin\"\npage_program_us = 2000\nsector_erase_us = 0\n"))
        << error;
    uint8_t in[4];
    flash_command("\x9f", 1, in, 3);
    // The identifier 0xC22016 is sent with its highest byte first.
    EXPECT_EQ(std::memcmp(in, "\xc2\x20\x16", 3), 0);
    // Programming and erasing need this write enable each time, since the flag clears when a
    // program starts. In the status byte, bit 1 is the write enable and bit 0 is busy, hence 2
    // here and 1 during the program.
    flash_command("\x06", 1, in, 0);
    flash_command("\x05", 1, in, 1);
    EXPECT_EQ(in[0], 2);  // write enabled
    // The page ends at 0xff, so "wx" goes to 0xfe and 0xff, and "yz" continues at 0x00 and 0x01,
    // not at 0x100.
    flash_command("\x02\x00\x00\xfe" "wxyz", 8, in, 0);  // wraps inside the page
    flash_command("\x05", 1, in, 1);
    EXPECT_EQ(in[0], 1);  // busy, write enable cleared
    // Address 0 is where "yz" belongs, so an answer of ff ff shows that the read was not carried
    // out.
    flash_command("\x03\x00\x00\x00", 4, in, 2);  // ignored while busy
    EXPECT_EQ(std::memcmp(in, "\xff\xff", 2), 0);
    k_msleep(3);
    flash_command("\x03\x00\x00\xfe", 4, in, 4);
    EXPECT_EQ(std::memcmp(in, "wx\xff\xff", 4), 0);  // 0x100 untouched
    flash_command("\x0b\x00\x00\x00\x00", 5, in, 2);  // fast read: one dummy byte
    EXPECT_EQ(std::memcmp(in, "yz", 2), 0);
    // Loads a new flash on the same file, now with the default times, to show that the contents
    // outlast the device.
    ASSERT_TRUE(load("[[spi]]\ntype = \"nor_flash\"\ncs = \"P0_10\"\nsize = 65536\nfile = \"flash.bin\"\n")) << error;
    flash_command("\x03\x00\x00\x00", 4, in, 2);
    EXPECT_EQ(std::memcmp(in, "yz", 2), 0);
    flash_command("\x06", 1, in, 0);
    // The erase clears the whole sector that holds address 0x10, so "yz" at address 0 disappears
    // as well.
    flash_command("\x20\x00\x00\x10", 4, in, 0);
    k_msleep(50);  // the default erase time
    flash_command("\x03\x00\x00\x00", 4, in, 2);
    EXPECT_EQ(std::memcmp(in, "\xff\xff", 2), 0);
}

TEST_F(BoardFile, ButtonsAndLeds) {
    ASSERT_TRUE(load("[[button]]\npin = \"P1_02\"\nactive_low = false\nname = \"B\"\n"
                     "[[led]]\npin = \"P1_03\"\nactive_low = true\nname = \"L\"\n"))
        << error;
    // Levels are addressed by one number across both ports, 32 per port: P1_02 is 32 + 2 = 34. A
    // released active-high button holds the line low.
    EXPECT_EQ(host_gpio_level(34), 0);
    EXPECT_TRUE(sim_button_set(sim_board_find("B"), true));
    EXPECT_EQ(host_gpio_level(34), 1);
    // The board's own button is active low, so pressing it pulls pin 11 to 0.
    EXPECT_TRUE(sim_button_set(sim_board_find("USER_SW2"), true));
    EXPECT_EQ(host_gpio_level(11), 0);
    // Starts as true so that a false result must have come from the call.
    bool lit = true;
    ASSERT_TRUE(sim_led_lit(sim_board_find("L"), &lit));
    EXPECT_FALSE(lit);
    const device *port1 = DEVICE_DT_GET(DT_NODELABEL(hsgpio1));
    gpio_pin_configure(port1, 3, GPIO_OUTPUT);
    gpio_pin_set_raw(port1, 3, 0);
    ASSERT_TRUE(sim_led_lit(sim_board_find("L"), &lit));
    EXPECT_FALSE(lit);  // the latch was already low: no edge, but the LED was off before
    // Going high first produces a falling edge on the next line, and that edge lights the
    // active-low LED.
    gpio_pin_set_raw(port1, 3, 1);
    gpio_pin_set_raw(port1, 3, 0);
    ASSERT_TRUE(sim_led_lit(sim_board_find("L"), &lit));
    EXPECT_TRUE(lit);
    // B is a button, so the LED query reports failure in place of a state.
    EXPECT_FALSE(sim_led_lit(sim_board_find("B"), &lit));
}

}  // namespace
