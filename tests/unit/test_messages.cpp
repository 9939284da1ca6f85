// Compressed message texts: every message expands to its source text, qstr
// escapes, overflow of a bad text, and no plain message text in the firmware.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "py/runtime.h"
#include "supervisor/shared/translate/compressed_string.h"
#include "tests/unit/test_env.h"

namespace tables {
// The code tables, as a private copy for building texts by hand.
#include "genhdr/compressed_data.generated.h"
}  // namespace tables

namespace {

const compressed_string_t *text_at(uint16_t offset) {
    // Offsets count bytes from the start of vt_compressed_blob, so the result points into the blob
    // and nothing is copied.
    return reinterpret_cast<const compressed_string_t *>(vt_compressed_blob + offset);
}

TEST(Messages, EveryMessageExpandsToItsSourceText) {
    qstr_init();
    size_t n = 0;
    for (const auto &entry : vt_msg_index) {
        const compressed_string_t *text = text_at(entry.offset);
        size_t len = std::strlen(entry.text);
        // The length from decompress_length includes the terminating zero byte, which strlen
        // leaves out.
        EXPECT_EQ(decompress_length(text), len + 1) << entry.text;
        EXPECT_EQ(vt_test_message(text), entry.text);
        ++n;
    }
    // With an empty index the loop would check nothing and still pass.
    EXPECT_GT(n, 10u);
    // The compile-time lookup finds the same record.
    EXPECT_EQ(vt_test_message(VT_ERROR_TEXT("name too long")), "name too long");
}

TEST(Messages, CharactersAboveAsciiGoOutAsUtf8) {
    // Code points 227-255 are symbols of their own, appended as two UTF-8 bytes.
    const compressed_string_t *text = VT_ERROR_TEXT("smörgåsbord, café, jalapeño ÿ");
    // strlen counts bytes, not characters: 29 characters, five of them two bytes long, give 34,
    // and the terminator makes 35.
    EXPECT_EQ(decompress_length(text), std::strlen("smörgåsbord, café, jalapeño ÿ") + 1);
    EXPECT_EQ(vt_test_message(text), "smörgåsbord, café, jalapeño ÿ");
}

TEST(Messages, GeneratorRefusesCharactersItCannotExpress) {
    // U+00B0 (a word symbol's number) and U+2192 have no symbol: the build must stop, not mangle them.
    std::string dir = ::testing::TempDir() + "msg_gen_check_" + std::to_string(getpid());
    std::string src = dir + ".cpp";
    std::string log = dir + ".log";
    // The loop expects success for index 0 alone, so the accepted body must stay first: é is 233,
    // inside 227-255.
    const char *bodies[] = {"caf\xc3\xa9", "90\xc2\xb0 turn", "a \xe2\x86\x92 b"};
    for (size_t i = 0; i < 3; ++i) {
        {
            // The inner block closes the stream, which flushes the source to disk before the
            // command reads it.
            std::ofstream out(src);
            out << "VT_ERROR_TEXT(\"ok\")\nVT_ERROR_TEXT(\"" << bodies[i] << "\")\n";
        }
        std::string cmd = "python3 " VT_SOURCE_DIR "/tools/makecompressed.py --outdir " + dir + " " + src +
                          " >" + log + " 2>&1";
        int status = std::system(cmd.c_str());
        std::ifstream in(log);
        std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The accepted text is the control: it shows that the refusals come from the characters
        // and not from a command that cannot run.
        if (i == 0) {
            EXPECT_EQ(status, 0) << "the generator failed: " << said;
        } else {
            EXPECT_NE(status, 0) << bodies[i];
            EXPECT_NE(said.find("cannot be expressed"), std::string::npos) << said;
        }
    }
    std::remove(src.c_str());
    std::remove(log.c_str());
    std::system(("rm -rf " + dir).c_str());
}

TEST(Messages, TablesHaveTheirFormat) {
    // No 1-bit codes; the code is canonical, so the counts never overfill a length.
    EXPECT_EQ(tables::vt_msg_lengths[0], 0);
    // Counts the codes still free at each length, starting with the two of 1 bit. Every unused
    // code gives two that are one bit longer. With three 2-bit codes, 4 - 3 leaves 1, so two 3-bit
    // codes are free.
    uint32_t available = 2;
    size_t symbols = 0;
    for (size_t k = 1; k < VT_MSG_LENGTHS_LEN; ++k) {
        available *= 2;
        // This has to stop the test: available is unsigned, so subtracting a larger count would
        // wrap to a huge number and the later lengths would pass.
        ASSERT_LE(tables::vt_msg_lengths[k], available);
        available -= tables::vt_msg_lengths[k];
        symbols += tables::vt_msg_lengths[k];
    }
    EXPECT_EQ(symbols, static_cast<size_t>(VT_MSG_VALUES_LEN));
    size_t word_bytes = 0;
    size_t words = 0;
    for (size_t i = 0; i < VT_MSG_WLENCOUNT_LEN; ++i) {
        // Entry i counts the words of i + 2 bytes. Counts of 3 and 1 would need 3 * 2 + 1 * 3 = 9
        // bytes.
        word_bytes += tables::vt_msg_wlencount[i] * (i + 2);
        words += tables::vt_msg_wlencount[i];
    }
    EXPECT_EQ(word_bytes, static_cast<size_t>(VT_MSG_WORDS_LEN));
    EXPECT_LE(words, 99u);
}

// Builds a text bit by bit with the shared code tables.
struct text_builder_t {
    std::vector<uint8_t> bytes;
    // Counts from the start of bytes, so a length byte pushed directly must be added here as 8
    // bits.
    size_t nbits = 0;

    void put_bits(uint32_t value, unsigned n) {
        // Highest bit first, filling each byte from its top: put_bits(5, 3) on an empty builder
        // leaves 0xA0. New bytes start at zero, so the unused tail of the last byte is zero bits.
        for (unsigned i = n; i-- > 0;) {
            if (nbits % 8 == 0) {
                bytes.push_back(0);
            }
            if ((value >> i) & 1) {
                bytes.back() |= static_cast<uint8_t>(0x80 >> (nbits % 8));
            }
            ++nbits;
        }
    }
    // The canonical code of a symbol; false when the tables lack it.
    bool put_symbol(uint8_t sym) {
        // first is the lowest code of n bits, and index is where the symbols of that length begin
        // in vt_msg_values.
        uint32_t first = 0;
        size_t index = 0;
        for (unsigned n = 1; n <= VT_MSG_LENGTHS_LEN; ++n) {
            unsigned count = n == 1 ? 0 : tables::vt_msg_lengths[n - 1];
            for (unsigned i = 0; i < count; ++i) {
                if (tables::vt_msg_values[index + i] == sym) {
                    put_bits(first + i, n);
                    return true;
                }
            }
            index += count;
            // Steps past the codes of this length and appends a zero bit. With three 2-bit codes
            // 00, 01 and 10, first becomes 2 * (0 + 3) = 6, so the 3-bit codes start at 110.
            first = 2 * (first + count);
        }
        return false;
    }
};

TEST(Messages, QstrEscapeExpandsToTheName) {
    qstr_init();
    // Symbol 1 is the qstr escape. It has a code only if the tables list it, and without one
    // put_symbol would fail.
    bool has_escape = std::find(std::begin(tables::vt_msg_values), std::end(tables::vt_msg_values), 1) !=
                      std::end(tables::vt_msg_values);
    if (!has_escape) {
        GTEST_SKIP() << "no message uses a qstr escape in this build";
    }
    const qstr names[] = {VT_QSTR_KeyboardInterrupt, VT_QSTR___xor__, VT_QSTR_utf_dash_8,
                          static_cast<qstr>(VT_QSTRnumber_of - 1)};
    for (qstr q : names) {
        // The escape stores q - 1 in 11 bits, which hold 0 to 2047, so 2048 is the last qstr it
        // can name.
        if (q > 2048) {
            continue;
        }
        text_builder_t b;
        // The first byte is the length of the expanded text without its terminator; the coded bits
        // follow it.
        b.bytes.push_back(static_cast<uint8_t>(qstr_len(q)));
        b.nbits = 8;
        ASSERT_TRUE(b.put_symbol(1));
        b.put_bits(static_cast<uint32_t>(q - 1), 11);
        // Points into the builder's own vector, so b must outlive the text and take no more bits
        // while it is in use.
        auto *text = reinterpret_cast<const compressed_string_t *>(b.bytes.data());
        EXPECT_EQ(vt_test_message(text), qstr_str(q));
    }
}

class MessagesHeap : public VtTest {};

TEST_F(MessagesHeap, TextLongerThanItsLengthRaises) {
    bool has_escape = std::find(std::begin(tables::vt_msg_values), std::end(tables::vt_msg_values), 1) !=
                      std::end(tables::vt_msg_values);
    if (!has_escape) {
        GTEST_SKIP() << "no message uses a qstr escape in this build";
    }
    // Claims 3 bytes, but the first symbol appends 17.
    text_builder_t b;
    b.bytes.push_back(3);
    b.nbits = 8;
    ASSERT_TRUE(b.put_symbol(1));
    // The name has 17 letters against the 3 claimed, so the escape alone already exceeds the
    // length.
    b.put_bits(VT_QSTR_KeyboardInterrupt - 1, 11);
    // Bits read beyond the escape still come from the vector.
    b.put_bits(0, 16);
    auto *text = reinterpret_cast<const compressed_string_t *>(b.bytes.data());
    EXPECT_RAISES(
        [&] {
            // Room for the 3 claimed bytes and the terminator. The whole name would not fit, so
            // the error has to come before it is copied in.
            char buf[4];
            decompress(text, buf);
        },
        vt_type_RuntimeError, "RuntimeError: ");
}

TEST(Messages, NoPlainTextInTheFirmware) {
    std::ifstream in(VT_BINARY_DIR "/ferrowick", std::ios::binary);
    ASSERT_TRUE(in.good()) << "cannot read " VT_BINARY_DIR "/ferrowick";
    std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // No text can be found in an empty or cut-off image, so the searches below would pass without
    // proving anything.
    ASSERT_GT(image.size(), 1000u);
    std::vector<std::string> longest;
    for (const auto &entry : vt_msg_index) {
        longest.emplace_back(entry.text);
    }
    std::sort(longest.begin(), longest.end(),
              [](const std::string &a, const std::string &b) { return a.size() > b.size(); });
    // The min keeps resize from growing a short list, which would add empty strings.
    longest.resize(std::min<size_t>(longest.size(), 12));
    for (const auto &text : longest) {
        // A short text may also occur inside an unrelated string of the program, so finding it
        // would prove nothing.
        if (text.size() < 16) {
            continue;
        }
        EXPECT_EQ(image.find(text), std::string::npos) << "plain in ferrowick: " << text;
    }
}

}  // namespace
