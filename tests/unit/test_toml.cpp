// The board-file TOML reader: what it accepts, and a message with the right line
// for what it refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ports/zephyr-fw/host/devices/toml.h"

namespace {

// Feeds text to the TOML reader and checks the document tree or the error message it gives back.
// This wrapper owns one parse: it copies the message out of a local buffer on failure and frees
// the document when it goes out of scope. Lookups walk from table to value by key, and a value
// carries its line as well as its contents. The tests cover accepted syntax, keys that were never
// looked up, refused input with its exact message, and randomly damaged text.
struct parsed_t {
    toml_table_t *doc;
    std::string error;
    explicit parsed_t(const char *text) {
        char e[200];
        doc = toml_parse(text, std::strlen(text), e, sizeof(e));
        error = doc ? "" : e;
    }
    ~parsed_t() { toml_free(doc); }
};

TEST(Toml, TablesArraysAndValues) {
    parsed_t p(
        "# comment\n"
        "top = \"a \\\"q\\\" \\n\" # trailing\n"
        "lit = 'C:\\dir'\n"
        "[[i2c]]\n"
        "address = 0x50\n"
        "big = 1_000_000\n"
        "neg = -42\n"
        "bits = 0b101\n"
        "[[i2c]]\n"
        "t = 21.5\n"
        "e = -1e3\n"
        "on = true\n"
        "values = [1, 0x2,\n  3, ]\n"
        "[uart]\r\n"
        "connect = \"pty\"\r\n"
        "[a.b]\n"
        "c.d = false\n");
    ASSERT_NE(p.doc, nullptr) << p.error;
    // In the text itself the quotes and the newline are still written with a backslash, and the
    // reader decodes them; the single-quoted value below keeps its backslash as it is.
    EXPECT_STREQ(toml_get(p.doc, "top")->string, "a \"q\" \n");
    EXPECT_STREQ(toml_get(p.doc, "lit")->string, "C:\\dir");
    const toml_value_t *i2c = toml_get(p.doc, "i2c");
    ASSERT_EQ(i2c->kind, TOML_TABLE_ARRAY);
    ASSERT_EQ(i2c->count, 2u);
    const toml_table_t *first = i2c->items[0]->table;
    EXPECT_EQ(toml_get(first, "address")->integer, 0x50);
    EXPECT_EQ(toml_get(first, "big")->integer, 1000000);
    EXPECT_EQ(toml_get(first, "neg")->integer, -42);
    EXPECT_EQ(toml_get(first, "bits")->integer, 5);
    // Lines count from 1 and include comments: the comment, top, lit and the first [[i2c]] come
    // before it.
    EXPECT_EQ(toml_get(first, "address")->line, 5);
    const toml_table_t *second = i2c->items[1]->table;
    EXPECT_EQ(toml_get(second, "t")->number, 21.5);
    EXPECT_EQ(toml_get(second, "e")->number, -1000.0);
    EXPECT_TRUE(toml_get(second, "on")->boolean);
    const toml_value_t *values = toml_get(second, "values");
    // The array runs over a line break and ends in a comma, which must not add a fourth item.
    ASSERT_EQ(values->count, 3u);
    EXPECT_EQ(values->items[2]->integer, 3);
    EXPECT_STREQ(toml_get(toml_get(p.doc, "uart")->table, "connect")->string, "pty");
    const toml_table_t *b = toml_get(toml_get(p.doc, "a")->table, "b")->table;
    // The header [a.b] and the key c.d both nest, so the value is reached through the tables a, b
    // and c.
    EXPECT_FALSE(toml_get(toml_get(b, "c")->table, "d")->boolean);
    // Looking a key up marks it as used, and t, e, on and values have each been fetched by now.
    EXPECT_EQ(toml_first_unused(second), nullptr);
    EXPECT_EQ(toml_get(p.doc, "missing"), nullptr);
}

TEST(Toml, UnusedKeysAreReported) {
    parsed_t p("[[i2c]]\naddress = 1\nadress = 2\n");
    ASSERT_NE(p.doc, nullptr);
    const toml_table_t *t = toml_get(p.doc, "i2c")->items[0]->table;
    // Called only for its mark; the misspelled key stays unmarked and is the one reported.
    toml_get(t, "address");
    const toml_entry_t *e = toml_first_unused(t);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->key, "adress");
    EXPECT_EQ(e->value->line, 3);
}

TEST(Toml, RefusedWithLineNumbers) {
    struct bad_t {
        const char *text;
        const char *error;
    } cases[] = {
        {"a = 1\nb = \n", "2: expected a value after '='"},
        {"a = 1\na = 2\n", "2: key 'a' is defined twice (first on line 1)"},
        {"[t]\n[t]\n", "2: table 't' is defined twice (first on line 1)"},
        {"a = 1\n[[a]]\n", "2: 'a' is already defined (line 1), not as an array of tables"},
        {"[[a]]\n[a]\n", "2: table 'a' is defined twice (first on line 1)"},
        {"a = 1\n[a.b]\n", "2: 'a' is already a value (line 1), not a table"},
        {"x = \"open\n", "1: unterminated string"},
        {"x = \"\\q\"\n", "1: unsupported escape '\\q' in string"},
        {"x = {a = 1}\n", "1: inline tables are not supported: use a [table] header"},
        {"x = [1, [2]]\n", "1: nested arrays are not supported"},
        {"x = [1, 2\n", "2: unterminated array"},
        {"x = [1 2]\n", "1: expected ',' or ']' in array"},
        {"\n\nx = 1 2\n", "3: unexpected '2' after the value (one key = value per line)"},
        {"x = 0x\n", "1: expected a value, found '0x'"},
        {"x = 08\n", "1: leading zeros are not allowed in '08'"},
        {"x = 1__0\n", "1: misplaced '_' in number"},
        {"x = 99999999999999999999\n", "1: integer '99999999999999999999' is out of range"},
        {"x = 1.2.3\n", "1: invalid number '1.2.3'"},
        {"x = yes\n", "1: invalid number 'yes'"},
        {"x = -0x10\n", "1: a sign is not allowed on a hexadecimal, octal or binary number"},
        {"[a\n", "1: expected ']' to close the table header"},
        {"[[a]\n", "1: expected ']]' to close the table header"},
        {"= 3\n", "1: unexpected '=' where a key belongs"},
        {"a b = 3\n", "1: expected '=' after the key"},
        {"x = \"\"\"long\"\"\"\n", "1: multi-line strings are not supported"},
        {"x = @\n", "1: unexpected '@' where a value belongs"},
    };
    for (const bad_t &c : cases) {
        parsed_t p(c.text);
        EXPECT_EQ(p.doc, nullptr) << c.text;
        EXPECT_EQ(p.error, c.error) << c.text;
    }
    char error[64];
    const char nul[] = "a = 1\0b = 2\n";
    // The length is passed because strlen would stop at the zero byte: the text has 12 bytes, and
    // the -1 leaves out the literal's own terminator.
    EXPECT_EQ(toml_parse(nul, sizeof(nul) - 1, error, sizeof(error)), nullptr);
    EXPECT_STREQ(error, "1: the file holds a NUL byte");
}

// Every byte-level mutation of a good file is read or refused with a message, never
// a crash (the sanitizer build checks the memory).
TEST(Toml, MutatedFilesNeverCrash) {
    const std::string good =
        "# board\n[[i2c]]\ntype = \"sht3x\"\naddress = 0x44\ntemperature = 21.5\n"
        "[[spi]]\ntype = 'loopback'\ncs = \"P1_05\"\nvalues = [1, 2, 3]\n[a.b]\nc.d = true\n";
    const char alphabet[] = "[]=\"'#.,\n\\ 0x1_e-+tf{}a";
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (int round = 0; round < 3000; round++) {
        std::string text = good;
        for (int k = 0, n = 1 + static_cast<int>(next() % 4); k < n; k++) {
            // The generator starts from a constant, so a failure repeats. Its low bits cycle
            // quickly, and the shift keeps them out of the choice of position.
            size_t at = (next() >> 8) % text.size();
            switch (next() % 3) {
                case 0: text[at] = alphabet[(next() >> 8) % (sizeof(alphabet) - 1)]; break;
                case 1: text.erase(at, 1 + (next() >> 8) % 8); break;
                default: text.insert(at, 1, alphabet[(next() >> 8) % (sizeof(alphabet) - 1)]); break;
            }
            // An erase can take the last bytes, and the next position is a remainder by the text's
            // length, so the text must not stay empty.
            if (text.empty()) {
                text = "x";
            }
        }
        char error[200];
        toml_table_t *doc = toml_parse(text.data(), text.size(), error, sizeof(error));
        if (doc == nullptr) {
            EXPECT_NE(error[0], '\0') << text;
        }
        toml_free(doc);
    }
}

}  // namespace
