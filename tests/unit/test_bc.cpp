/*
 * Pins down the byte-level encodings of compiled code: variable-length integers, the signature and
 * size headers, opcode properties, jump labels and the line table. Fixed byte sequences check the
 * exact format, while round trips check that a decoder returns the values and stops right where
 * the encoder did.
 */
#include <gtest/gtest.h>

#include <vector>

#include "py/bc.h"

namespace {

// Encodes twice: with a null buffer the encoder just returns the length, which sizes the vector
// for the second call.
std::vector<byte> uint_bytes(vt_uint_t v) {
    std::vector<byte> b(vt_encode_uint(nullptr, v));
    vt_encode_uint(b.data(), v);
    return b;
}

std::vector<byte> sint_bytes(vt_int_t v) {
    std::vector<byte> b(vt_encode_sint(nullptr, v));
    vt_encode_sint(b.data(), v);
    return b;
}

}  // namespace

TEST(CodeFormat, VariableLengthIntegers) {
    EXPECT_EQ(uint_bytes(0), (std::vector<byte>{0x00}));
    // Seven bits per byte, high group first, with 0x80 set on all but the last: 300 = 2 * 128 + 44
    // gives 0x82, 0x2C.
    EXPECT_EQ(uint_bytes(300), (std::vector<byte>{0x82, 0x2C}));
    // Bit 0x40 of the first byte is the sign, so 64 needs a leading zero group; a lone 0x40 would
    // read as -64.
    EXPECT_EQ(sint_bytes(64), (std::vector<byte>{0x80, 0x40}));
    EXPECT_EQ(sint_bytes(-65), (std::vector<byte>{0xFF, 0x3F}));
    EXPECT_EQ(sint_bytes(-17), (std::vector<byte>{0x6F}));
    EXPECT_EQ(sint_bytes(48), (std::vector<byte>{0x30}));
    // 63 and -64 are the limits of one byte, 8191 and -8192 those of two.
    for (vt_int_t v : {0, 1, -1, 63, -64, 8191, -8192, 1 << 29, -(1 << 30), (1 << 30) - 1}) {
        auto b = sint_bytes(v);
        const byte *p = b.data();
        EXPECT_EQ(vt_decode_sint(&p), v);
        EXPECT_EQ(p, b.data() + b.size());
    }
    for (vt_uint_t v : {0u, 127u, 128u, 16383u, 16384u, 0xffffffffu}) {
        auto b = uint_bytes(v);
        EXPECT_EQ(vt_decode_uint_value(b.data()), v);
        EXPECT_EQ(vt_decode_uint_skip(b.data()), b.data() + b.size());
    }
}

TEST(CodeFormat, SignatureAndSizeRoundTrip) {
    byte buf[16];
    ASSERT_EQ(vt_bc_encode_signature(buf, 3, 0, 0, 1, 0, 0), 1u);
    EXPECT_EQ(buf[0], 0x11);
    struct case_t {
        size_t n_state, n_exc, flags, n_pos, n_kw, n_def;
    } cases[] = {{1, 0, 0, 0, 0, 0}, {40, 3, 0x1f, 9, 5, 4}, {300, 1, 0x04, 2, 0, 1}, {17, 0, 0x02, 0, 3, 0}};
    for (const auto &c : cases) {
        size_t n = vt_bc_encode_signature(buf, c.n_state, c.n_exc, c.flags, c.n_pos, c.n_kw, c.n_def);
        const byte *p = buf;
        size_t s, e, f, a, k, d;
        vt_bc_decode_signature(&p, &s, &e, &f, &a, &k, &d);
        // The size header follows the signature directly in a code block, so the decoder must
        // consume exactly n bytes.
        EXPECT_EQ(p, buf + n);
        EXPECT_EQ(s, c.n_state);
        EXPECT_EQ(e, c.n_exc);
        EXPECT_EQ(f, c.flags);
        EXPECT_EQ(a, c.n_pos);
        EXPECT_EQ(k, c.n_kw);
        EXPECT_EQ(d, c.n_def);
    }
    for (auto [info, cell] : {std::pair<size_t, size_t>{0, 0}, {63, 1}, {64, 0}, {5000, 9}}) {
        size_t n = vt_bc_encode_size(buf, info, cell);
        const byte *p = buf;
        size_t i, c;
        vt_bc_decode_size(&p, &i, &c);
        EXPECT_EQ(p, buf + n);
        EXPECT_EQ(i, info);
        EXPECT_EQ(c, cell);
    }
}

TEST(CodeFormat, OpcodeTable) {
    EXPECT_STREQ(vt_bc_opcode_info(VT_BC_LOAD_CONST_STRING).name, "LOAD_CONST_STRING");
    EXPECT_EQ(vt_bc_opcode_info(0xAF).form, VT_BC_FORM_NONE);
    // A null name marks a byte value that is no opcode.
    EXPECT_EQ(vt_bc_opcode_info(0x00).name, nullptr);
    EXPECT_EQ(vt_bc_opcode_info(0x41).name, nullptr);
    EXPECT_EQ(vt_bc_opcode_info(0xD5).name, nullptr);
    EXPECT_EQ(vt_bc_opcode_info(0xFA).name, nullptr);
    // The high bit of 0x81 announces a second label byte, so the size is 1 + 2.
    const byte jump2[] = {VT_BC_JUMP, 0x81, 0x80};
    EXPECT_EQ(vt_bc_instruction_size(jump2), 3u);
    // Here the label is one byte, followed by the count byte.
    const byte unwind[] = {VT_BC_UNWIND_JUMP, 0x10, 0x02};
    EXPECT_EQ(vt_bc_instruction_size(unwind), 3u);
    const byte *p = jump2 + 1;
    // The low seven bits of the first byte and the second shifted by 7 give 1 + 0x4000; taking off
    // the bias leaves a jump of 1.
    EXPECT_EQ(vt_decode_slabel(&p), (0x01 | (0x80 << 7)) - 0x4000);
}

TEST(CodeFormat, LineTable) {
    // 2 bytes, 100 lines as one two-byte step; then 40 bytes and one line as 31 + (9 bytes, 1 line).
    const byte table[] = {static_cast<byte>(0x80 | (0 << 4) | 2), 100, 31, static_cast<byte>((1 << 5) | 9)};
    EXPECT_EQ(vt_bc_get_line(table, table + sizeof(table), 0), 1u);
    EXPECT_EQ(vt_bc_get_line(table, table + sizeof(table), 2), 101u);
    // Offset 41 is the last byte of the 40 that start at 2. The entry 31 advances no line, so the
    // step to 102 comes at 2 + 31 + 9 = 42.
    EXPECT_EQ(vt_bc_get_line(table, table + sizeof(table), 41), 101u);
    EXPECT_EQ(vt_bc_get_line(table, table + sizeof(table), 42), 102u);
}
