// Interned strings: the read-only pools, interning at run time, limits.
#include <string>

#include "py/gc.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/vtstate.h"
#include "tests/unit/test_env.h"

namespace {

// Checks the table of interned strings, which maps each text to one number and back. Numbers begin
// in a fixed static pool, continue in a sorted read-only main pool, and run-time names take the
// next free ones in pools linked to the older ones. The cases that look up read-only names call
// qstr_init themselves, while those that intern names use the VtTest fixture. Run-time numbers are
// compared with qstr_total() taken beforehand, so the tests do not depend on the size of the
// read-only pools.
TEST(QstrPools, StaticPoolNumbersAreFixed) {
    qstr_init();
    struct {
        const char *text;
        qstr q;
    } cases[] = {
        {"__dir__", 2}, {"\n", 3}, {" ", 4}, {"<module>", 7}, {"ArithmeticError", 30},
        {"ZeroDivisionError", 56}, {"vantic", 115}, {"utf-8", 161}, {"<setcomp>", 170},
        {"__abs__", 171}, {"__xor__", 216},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(qstr_find_strn(c.text, std::strlen(c.text)), c.q) << c.text;
        EXPECT_STREQ(qstr_str(c.q), c.text);
    }
    // The compile-time constants must agree with the numbers found by lookup.
    EXPECT_EQ(VT_QSTR___xor__, 216);
    EXPECT_EQ(VT_QSTR_utf_dash_8, 161);
}

TEST(QstrPools, EmptyTextIsOneAndUnknownIsZero) {
    qstr_init();
    // With length 0 the text is not looked at. The empty text is number 1, which keeps it distinct
    // from 0, the answer for an unknown name.
    EXPECT_EQ(qstr_find_strn("ignored", 0), 1u);
    EXPECT_EQ(qstr_len(1), 0u);
    EXPECT_STREQ(qstr_str(1), "");
    EXPECT_EQ(qstr_find_strn("no such name here", 17), 0u);
    // A prefix of an interned name is not that name.
    EXPECT_EQ(qstr_find_strn("__dir", 5), 0u);
}

TEST(QstrPools, EveryReadOnlyEntryIsFoundWithItsHash) {
    qstr_init();
    ASSERT_EQ(qstr_total(), static_cast<size_t>(VT_QSTRnumber_of));
    // Starts at 2 because 0 means not found and 1 is the empty text.
    for (qstr q = 2; q < qstr_total(); ++q) {
        size_t len;
        const byte *data = qstr_data(q, &len);
        EXPECT_EQ(len, std::strlen(qstr_str(q)));
        EXPECT_EQ(qstr_hash(q), qstr_compute_hash(data, len)) << qstr_str(q);
        // Also fails if two entries hold the same text, since lookup can return only one of their
        // numbers.
        EXPECT_EQ(qstr_find_strn(reinterpret_cast<const char *>(data), len), q) << qstr_str(q);
    }
    // The main pool follows the static pool and is sorted by bytes.
    EXPECT_EQ(vt_qstr_const_pool.head.total_prev_len, 217u);
    EXPECT_TRUE(vt_qstr_const_pool.head.is_sorted);
    for (size_t i = 1; i < vt_qstr_const_pool.head.len; ++i) {
        // Strictly less, so duplicates are ruled out as well as disorder.
        EXPECT_LT(std::strcmp(vt_qstr_const_pool.qstrs[i - 1], vt_qstr_const_pool.qstrs[i]), 0);
    }
}

TEST(QstrPools, HashFunction) {
    EXPECT_EQ(qstr_compute_hash(reinterpret_cast<const byte *>(""), 0), 5381u);
    // (5381 * 33) ^ 'a' = 0x2B5C4: all 32 bits are kept.
    EXPECT_EQ(qstr_compute_hash(reinterpret_cast<const byte *>("a"), 1), 0x2B5C4u);
    for (int c = 0; c < 256; ++c) {
        byte two[2] = {'x', static_cast<byte>(c)};
        // Each step multiplies by 33 and then xors in the byte, wrapping at 32 bits. Bytes above
        // 127 must count as unsigned.
        uint32_t h = ((5381u * 33) ^ 'x') * 33 ^ static_cast<uint32_t>(c);
        EXPECT_EQ(qstr_compute_hash(two, 2), h);
    }
    // A text whose running value is 0 is stored with hash 1.
    EXPECT_EQ(qstr_compute_hash(reinterpret_cast<const byte *>("7bafhhw"), 7), 1u);
    EXPECT_EQ(qstr_compute_hash(reinterpret_cast<const byte *>("epjexga"), 7), 1u);
}

class QstrIntern : public VtTest {};

TEST_F(QstrIntern, SameTextSameNumber) {
    qstr a = qstr_from_str("a_name_made_at_run_time");
    EXPECT_GE(a, static_cast<size_t>(VT_QSTRnumber_of));
    EXPECT_EQ(qstr_from_str("a_name_made_at_run_time"), a);
    EXPECT_EQ(qstr_find_strn("a_name_made_at_run_time", 23), a);
    EXPECT_STREQ(qstr_str(a), "a_name_made_at_run_time");
    EXPECT_EQ(qstr_len(a), 23u);
    // Names of the read-only pools keep their numbers.
    EXPECT_EQ(qstr_from_str("__dir__"), 2u);
    EXPECT_EQ(qstr_from_str("print"), static_cast<size_t>(VT_QSTR_print));
    EXPECT_EQ(qstr_from_strn("", 0), 1u);
    // Texts with a NUL inside are names too.
    qstr nul = qstr_from_strn("a\0b", 3);
    // The length has to be stored with the text: a search for the NUL would give 1 and confuse
    // this name with "a".
    EXPECT_EQ(qstr_len(nul), 3u);
    EXPECT_NE(nul, qstr_from_strn("a", 1));
}

TEST_F(QstrIntern, PoolsDoubleAndChunksPackTexts) {
    size_t base = qstr_total();
    char name[16];
    qstr first = 0;
    for (int i = 0; i < 20; ++i) {
        std::snprintf(name, sizeof(name), "dyn%02d", i);
        qstr q = qstr_from_str(name);
        // New names are numbered without gaps in the order they are interned.
        EXPECT_EQ(q, base + i);
        if (i == 0) {
            first = q;
        }
    }
    const qstr_pool_t *pool = VT_STATE_VM(last_pool);
    // The 20 names exactly fill the first run-time pool, which links straight to the read-only
    // main pool.
    EXPECT_EQ(pool->alloc, 20u);
    EXPECT_EQ(pool->len, 20u);
    EXPECT_EQ(pool->prev, &vt_qstr_const_pool.head);
    // Short texts share a chunk, each followed by its NUL.
    EXPECT_EQ(qstr_str(first + 1), qstr_str(first) + 6);

    // The full pool has no room for a 21st name, so a new one of twice the size, 40, is linked in
    // front. Its first number follows the 20 before it.
    qstr q21 = qstr_from_str("dyn20");
    pool = VT_STATE_VM(last_pool);
    EXPECT_EQ(pool->alloc, 40u);
    EXPECT_EQ(pool->len, 1u);
    EXPECT_EQ(pool->total_prev_len, base + 20);
    EXPECT_EQ(q21, base + 20);
    EXPECT_EQ(qstr_total(), base + 21);
    // Older pools are still searched.
    EXPECT_EQ(qstr_find_strn("dyn03", 5), first + 3);
    EXPECT_STREQ(qstr_str(first + 19), "dyn19");
}

TEST_F(QstrIntern, ManyNamesSurviveCollections) {
    char name[24];
    size_t base = qstr_total();
    for (int i = 0; i < 300; ++i) {
        std::snprintf(name, sizeof(name), "survivor_%d", i);
        EXPECT_EQ(qstr_from_str(name), base + i);
        // Collects after names 0, 50 and so on up to 250. No variable here holds the texts, so
        // they survive only if the collector reaches them through the pools.
        if (i % 50 == 0) {
            gc_collect();
        }
    }
    gc_collect();
    for (int i = 0; i < 300; ++i) {
        std::snprintf(name, sizeof(name), "survivor_%d", i);
        EXPECT_STREQ(qstr_str(base + i), name);
        EXPECT_EQ(qstr_find_strn(name, std::strlen(name)), base + i);
    }
}

// 600 names of one length over 256 hash values: lookups pass entries with the
// same hash and length before the one whose text matches.
TEST_F(QstrIntern, EqualHashesAndLengthsAreToldApartByText) {
    char name[16];
    size_t base = qstr_total();
    for (int i = 0; i < 600; ++i) {
        std::snprintf(name, sizeof(name), "h%03d", i);
        ASSERT_EQ(qstr_from_str(name), base + i);
    }
    for (int i = 0; i < 600; ++i) {
        std::snprintf(name, sizeof(name), "h%03d", i);
        EXPECT_EQ(qstr_find_strn(name, 4), base + i) << name;
    }
    // These 400 names were never interned but have the same length as the stored ones, so a match
    // on hash and length alone would wrongly find them.
    for (int i = 600; i < 1000; ++i) {
        std::snprintf(name, sizeof(name), "h%03d", i);
        EXPECT_EQ(qstr_find_strn(name, 4), 0u) << name;
    }
}

TEST_F(QstrIntern, LengthLimit) {
    // 255 bytes is the longest name allowed; one more raises.
    std::string ok(255, 'n');
    qstr q = qstr_from_strn(ok.data(), ok.size());
    EXPECT_EQ(qstr_len(q), 255u);
    EXPECT_EQ(std::string(qstr_str(q)), ok);
    std::string too_long(256, 'n');
    EXPECT_RAISES([&] { qstr_from_strn(too_long.data(), too_long.size()); }, vt_type_RuntimeError,
                  "RuntimeError: name too long");
    // An interned text of 256 bytes cannot exist, so lookup just misses.
    EXPECT_EQ(qstr_find_strn(too_long.data(), too_long.size()), 0u);
}

TEST_F(QstrIntern, InitForgetsRunTimeNames) {
    qstr q = qstr_from_str("forgotten_after_reset");
    EXPECT_NE(q, 0u);
    // A second call drops the run-time pools, so the total falls back to the read-only entries and
    // numbers such as q no longer name anything.
    qstr_init();
    EXPECT_EQ(qstr_find_strn("forgotten_after_reset", 21), 0u);
    EXPECT_EQ(qstr_total(), static_cast<size_t>(VT_QSTRnumber_of));
}

}  // namespace
