// The line editor driven by scripted keys: every key and escape sequence, UTF-8
// editing, the history, auto-indentation and tab completion, compared byte for byte.
#include <cstring>
#include <string>

#include "py/runtime.h"
#include "py/vtstate.h"
#include "shared/readline/readline.h"
#include "shared/runtime/pyexec.h"
#include "shared/runtime/repl.h"
#include "tests/unit/console_script.h"
#include "tests/unit/test_env.h"

namespace {

struct edit_t {
    int result;
    std::string line;
    std::string out;
    size_t extra;
};

class Readline : public VtTest {
protected:
    void SetUp() override {
        VtTest::SetUp();
        readline_init0();
    }
    // One readline call over `keys` with the buffer holding `before` (earlier lines).
    edit_t edit(const std::string &keys, const std::string &before = "", uint8_t indent_state = 0) {
        console_script_t script;
        script.input = keys;
        vstr_t line;
        vstr_init(&line, 32);
        vstr_add_strn(&line, before.data(), before.size());
        if (!before.empty()) {
            rl.auto_indent_state = indent_state;
        }
        int result = -1;
        std::string out = console_run(&script, [&] { result = readline(&line, ">>> "); });
        edit_t e{result, std::string(line.buf, line.len), out, script.extra + (script.input.size() - script.pos)};
        vstr_clear(&line);
        return e;
    }
    void run_defs(const char *src) {
        vstr_t v;
        vstr_init(&v, 64);
        vstr_add_str(&v, src);
        ASSERT_EQ(parse_compile_execute(&v, 1, EXEC_FLAG_SOURCE_IS_VSTR, nullptr), 0);
        vstr_clear(&v);
    }
};

struct key_case_t {
    const char *keys;
    int result;
    const char *line;
    const char *out;  // after the prompt
};

}  // namespace

TEST_F(Readline, KeysAndEscapeSequences) {
    const key_case_t cases[] = {
        {"abc\r", 0, "abc", "abc\r\n"},
        // Control keys end an empty line; on a typed line A and E move, B and D do nothing.
        {"\x01", 1, "", ""},
        {"\x02", 2, "", ""},
        {"\x03", 3, "", ""},
        {"\x04", 4, "", ""},
        {"\x05", 5, "", ""},
        {"ab\x03", 3, "ab", "ab"},
        {"ab\x02\x04\r", 0, "ab", "ab\r\n"},
        {"abc\x01X\r", 0, "Xabc", "abc\b\b\bXabc\b\b\b\r\n"},
        {"abc\x01\x05\r", 0, "abc", "abc\b\b\babc\r\n"},
        {"abcdef\x01\r", 0, "abcdef", "abcdef\x1b[6D\r\n"},
        // Backspace (both codes), in the middle, at the start; Delete.
        {"abc\x08\r", 0, "ab", "abc\b\x1b[K\r\n"},
        {"abc\x7f\x7f\r", 0, "a", "abc\b\x1b[K\b\x1b[K\r\n"},
        {"abc\x1b[D\x08\r", 0, "ac", "abc\b\b\x1b[Kc\b\r\n"},
        {"\x08\x7f\r", 0, "", "\r\n"},
        {"abc\x1b[D\x1b[D\x1b[3~\r", 0, "ac", "abc\b\b\x1b[Kc\b\r\n"},
        {"abc\x1b[3~\r", 0, "abc", "abc\r\n"},
        // Cursor keys step by bytes; left stops at the start, right at the end.
        {"ab\x1b[D\x1b[D\x1b[D\x1b[C\x1b[C\x1b[C\r", 0, "ab", "ab\b\bab\r\n"},
        {"ab\x1b[DX\r", 0, "aXb", "ab\bXb\b\r\n"},
        // Home and End in all their forms.
        {"abc\x1b[H\x1b[F\r", 0, "abc", "abc\b\b\babc\r\n"},
        {"abc\x1b[1~\x1b[4~\r", 0, "abc", "abc\b\b\babc\r\n"},
        {"abc\x1b[7~\x1b[8~\r", 0, "abc", "abc\b\b\babc\r\n"},
        {"abc\x1bOH\x1bOF\r", 0, "abc", "abc\b\b\babc\r\n"},
        // Unknown sequences end without effect; the byte after ESC is consumed.
        {"a\x1b[Zb\r", 0, "ab", "ab\r\n"},
        {"a\x1bxb\r", 0, "ab", "ab\r\n"},
        {"a\x1b[5~b\r", 0, "ab", "ab\r\n"},
        {"a\x1b[2xb\r", 0, "ab", "ab\r\n"},
        {"a\x1bOZb\r", 0, "ab", "ab\r\n"},
        {"a\x1b[1\x03\x03", 3, "a", "a"},  // the first ctrl-C ends the sequence
        // Other control bytes are ignored.
        {"\x07\x0e\x10\x1f" "a\r", 0, "a", "a\r\n"},
        // Ctrl-L clears the screen and shows the line again.
        {"ab\x1b[D\x0c\r", 0, "ab", "ab\b\x1b[;H\x1b[2J>>> ab\b\r\n"},
        // UTF-8: nothing is echoed until the character is complete; editing moves by characters.
        {"\xc3\x03", 3, "\xc3", ""},
        {"\xc3\xa9\r", 0, "\xc3\xa9", "\xc3\xa9\r\n"},
        {"\xc3\xa9\x08\r", 0, "", "\xc3\xa9\b\x1b[K\r\n"},
        {"a\xe2\x82\xac\xf0\x9f\x98\x80\x01\r", 0, "a\xe2\x82\xac\xf0\x9f\x98\x80", "a\xe2\x82\xac\xf0\x9f\x98\x80\b\b\b\r\n"},
        {"a\xe2\x82\xac" "b\x1b[D\x08\r", 0, "ab", "a\xe2\x82\xac" "b\b\b\x1b[Kb\b\r\n"},
        {"\xe2\x82\xac\x1b[H\x1b[3~\r", 0, "", "\xe2\x82\xac\b\x1b[K\r\n"},
        {"b\x1b[D\xc3\xa9\r", 0, "\xc3\xa9" "b", "b\b\xc3\xa9" "b\b\r\n"},
        // A continuation byte without its lead is a character of its own.
        {"\xa9\xa9\r", 0, "\xa9\xa9", "\xa9\xa9\r\n"},
        {"\xc3x\r", 0, "x\xc3", "x\xc3\b\r\n"},
    };
    for (const key_case_t &c : cases) {
        edit_t e = edit(c.keys);
        EXPECT_EQ(e.result, c.result) << console_visible(c.keys);
        EXPECT_EQ(e.line, c.line) << console_visible(c.keys);
        EXPECT_EQ(console_visible(e.out), console_visible(std::string(">>> ") + c.out)) << console_visible(c.keys);
        EXPECT_EQ(e.extra, 0u) << console_visible(c.keys);
    }
}

TEST_F(Readline, History) {
    const char *up = "\x1b[A";
    const char *down = "\x1b[B";
    // An empty history: the arrows do nothing.
    edit_t e = edit(std::string(up) + down + "\r");
    EXPECT_EQ(e.out, ">>> \r\n");
    EXPECT_EQ(VT_STATE_VM(readline_hist)[0], nullptr);  // an empty line is not stored

    for (const char *text : {"one", "two", "two", "three"}) {
        edit(std::string(text) + "\r");
    }
    EXPECT_STREQ(VT_STATE_VM(readline_hist)[0], "three");
    EXPECT_STREQ(VT_STATE_VM(readline_hist)[1], "two");  // the repeat was stored once
    EXPECT_STREQ(VT_STATE_VM(readline_hist)[2], "one");

    struct case_t {
        std::string keys;
        const char *line;
        const char *out;
    };
    const case_t cases[] = {
        {std::string(up) + "\r", "three", "three\r\n"},
        {"xy" + std::string(up) + up + "\r", "two", "xy\b\bthree\x1b[5D\x1b[Ktwo\r\n"},
        {std::string(up) + up + down + "\r", "three", "three\x1b[5D\x1b[Ktwo\b\b\bthree\r\n"},
        {std::string(up) + down + "\r", "", "three\x1b[5D\x1b[K\r\n"},  // the text being typed is not kept
        {std::string(up) + up + up + up + "\r", "one", "three\x1b[5D\x1b[Ktwo\b\b\bone\r\n"},
        {"ab" + std::string(up) + "\x1b[D\x08\r", "thre", nullptr},
    };
    readline_push_history("three");  // unchanged by the recalls below
    for (const case_t &c : cases) {
        e = edit(c.keys);
        EXPECT_EQ(e.line, c.line) << console_visible(c.keys);
        if (c.out != nullptr) {
            EXPECT_EQ(console_visible(e.out), console_visible(std::string(">>> ") + c.out)) << console_visible(c.keys);
        }
        // Recalled lines go back in as entry 0; restore the order for the next case.
        readline_init0();
        for (const char *text : {"one", "two", "three"}) {
            readline_push_history(text);
        }
    }
    // Nine lines: the eight newest can be recalled.
    readline_init0();
    for (int i = 1; i <= 9; i++) {
        readline_push_history(std::to_string(i).c_str());
    }
    std::string keys;
    for (int i = 0; i < 10; i++) {
        keys += up;
    }
    e = edit(keys + "\r");
    EXPECT_EQ(e.line, "2");
}

TEST_F(Readline, AutoIndent) {
    struct case_t {
        const char *before;  // earlier lines of the statement
        const char *keys;
        const char *line;    // the whole buffer afterwards
        const char *out;     // after the prompt
        int result;
    };
    const case_t cases[] = {
        {"for i in x:\n", "print(i)\r", "for i in x:\n    print(i)", "    print(i)\r\n", 0},
        {"for i in x:\n    print(i)\n", "\r", "for i in x:\n    print(i)\n    ", "    \r\n", 0},
        {"for i in x:\n    print(i)\n    \n", "\r", "for i in x:\n    print(i)\n    \n    ", "    \r\n", 0},
        {"for i in x:\n    print(i)\n    \n    \n", "\r", "for i in x:\n    print(i)\n    \n    \n", "\r\n", 0},
        {"if a:\n    if b:\n", "c\r", "if a:\n    if b:\n        c", "        c\r\n", 0},
        {"if a:\n      x\n", "\r", "if a:\n      x\n    ", "    \r\n", 0},  // six spaces: one level
        {"x = (\n", "1\r", "x = (\n1", "1\r\n", 0},
        // Backspace right after the automatic spaces removes all four.
        {"for i in x:\n", "\x08\r", "for i in x:\n", "    \b\b\b\b\x1b[K\r\n", 0},
        // A typed (pasted) space turns them into that one space.
        {"for i in x:\n", "  y\r", "for i in x:\n  y", "    \b\b\b y\r\n", 0},
        // Tab right after them is dropped.
        {"for i in x:\n", "\ty\r", "for i in x:\n    y", "    y\r\n", 0},
        // Ctrl-D on a line holding only automatic spaces is ignored; once they are gone it ends.
        {"for i in x:\n", "\x04\x08\x04", "for i in x:\n", "    \b\b\b\b\x1b[K", 4},
    };
    for (const case_t &c : cases) {
        edit_t e = edit(c.keys, c.before, AUTO_INDENT_ENABLED);
        EXPECT_EQ(e.result, c.result) << c.before;
        EXPECT_EQ(e.line, c.line) << c.before;
        EXPECT_EQ(console_visible(e.out), console_visible(std::string(">>> ") + c.out)) << c.before;
    }
    // After the space, auto-indentation is off for the rest of the statement.
    edit_t e = edit("  y\r", "for i in x:\n", AUTO_INDENT_ENABLED);
    EXPECT_EQ(rl.auto_indent_state, 0);
    e = edit("z\r", "for i in x:\n  y\n", rl.auto_indent_state);
    EXPECT_EQ(e.line, "for i in x:\n  y\nz");
}

TEST_F(Readline, ContinuationRule) {
    struct case_t {
        const char *text;
        bool more;
    };
    const case_t cases[] = {
        {"", false},
        {"x = 1", false},
        {"for i in x:", true},
        {"for i in x:\n    pass\n", false},
        {"if x:", true},
        {"iffy = 1", false},
        {"if(x): pass", true},
        {"while 1: pass", true},
        {"try:", true},
        {"with a:", true},
        {"def f():", true},
        {"class C:", true},
        {"async def f():", true},
        {"@decorator", true},
        {"fortune = 3", false},
        {"x = (1,", true},
        {"x = [1,\n2]", false},
        {"x = {", true},
        {"x = ')'", false},
        {"x = '(", false},
        {"x = \"\"\"doc", true},
        {"x = '''doc'''", false},
        {"x = '''a\"\"\"", true},
        {"x = 'it\\'s ('", false},
        {"x = \"a\\\\\" + (", true},
        {"x = 1 + \\", true},
        {"x = ())", false},
    };
    for (const case_t &c : cases) {
        EXPECT_EQ(vt_repl_continue_with_input(c.text), c.more) << c.text;
    }
}

TEST_F(Readline, TabCompletion) {
    run_defs("import sys\nalpha_one = 1\nalpha_two = 2\n_hidden = 3\nclass Klass:\n    beta_attr = 1\n");
    struct case_t {
        const char *text;
        int result;
        const char *completion;  // the inserted bytes, or the listing
    };
    const case_t cases[] = {
        {"alpha_o", 2, "ne"},
        {"alpha", 1, "_"},
        {"x = alpha_t", 2, "wo"},
        {"alpha_", -1, "\nalpha_one       alpha_two\n"},
        {"sys.ver", 4, "sion"},
        {"Klass.be", 7, "ta_attr"},
        {"Klass.beta_attr.real", 0, ""},  // nothing further starts with "real" after the full name
        {"nosuch.x", 0, ""},
        {"qqqqq", 0, ""},
        {"i", 6, "mport "},
        {"imp", 4, "ort "},
        {"import ", -1, nullptr},
        {"import sy", 1, "s"},
        {"", -1, nullptr},
    };
    for (const case_t &c : cases) {
        std::string listing;
        vt_print_t print{&listing, [](void *d, const char *s, size_t n) { static_cast<std::string *>(d)->append(s, n); }};
        const char *completion = nullptr;
        int r = vt_repl_autocomplete(c.text, std::strlen(c.text), &print, &completion);
        EXPECT_EQ(r, c.result) << c.text;
        if (r > 0 && c.completion != nullptr) {
            EXPECT_EQ(std::string(completion, static_cast<size_t>(r)), c.completion) << c.text;
        }
        if (r < 0 && c.completion != nullptr) {
            EXPECT_EQ(listing, c.completion) << c.text;
        }
        if (r < 0) {
            // Columns of 16, lines of at most 64, a line feed first and last.
            EXPECT_EQ(listing.front(), '\n') << c.text;
            EXPECT_EQ(listing.back(), '\n') << c.text;
            size_t start = 1;
            for (size_t nl; (nl = listing.find('\n', start)) != std::string::npos; start = nl + 1) {
                EXPECT_LE(nl - start, 64u) << c.text;
            }
        }
    }
    // The empty prompt lists __main__'s names without the private ones.
    std::string listing;
    vt_print_t print{&listing, [](void *d, const char *s, size_t n) { static_cast<std::string *>(d)->append(s, n); }};
    const char *completion;
    vt_repl_autocomplete("", 0, &print, &completion);
    EXPECT_NE(listing.find("alpha_one"), std::string::npos);
    EXPECT_NE(listing.find("Klass"), std::string::npos);
    EXPECT_EQ(listing.find("_hidden"), std::string::npos);
    listing.clear();
    vt_repl_autocomplete("import ", 7, &print, &completion);
    EXPECT_NE(listing.find("sys"), std::string::npos);
    EXPECT_NE(listing.find("os"), std::string::npos);

    // Through the editor: one completion is inserted; several are listed and the line shown again;
    // tab after white space inserts four spaces.
    struct key_case_t {
        const char *keys;
        const char *line;
        const char *out;
    };
    const key_case_t keys[] = {
        {"alpha_o\t\r", "alpha_one", ">>> alpha_one\r\n"},
        {"x alpha_\t\r", "x alpha_", ">>> x alpha_\r\nalpha_one       alpha_two\r\n>>> x alpha_\r\n"},
        {"alpha_\x1b[D\x1b[D\t\r", "alpha_a_", nullptr},  // "alph" before the cursor
        {"x = \t1\r", "x =     1", ">>> x =     1\r\n"},
        {"imp\t\r", "import ", ">>> import \r\n"},
        {"qqq\t\r", "qqq", ">>> qqq\r\n"},
    };
    for (const key_case_t &k : keys) {
        edit_t e = edit(k.keys);
        EXPECT_EQ(e.line, k.line) << k.keys;
        if (k.out != nullptr) {
            EXPECT_EQ(console_visible(e.out), console_visible(k.out)) << k.keys;
        }
    }
}

TEST_F(Readline, InputLine) {
    struct case_t {
        const char *keys;
        bool got_line;  // false: end of input
        const char *line;
        bool interrupted;
    };
    const case_t cases[] = {
        {"abc\r", true, "abc", false},
        {"\r", true, "", false},
        {"\x04", false, "", false},
        {"ab\x04\r", true, "ab", false},
        {"\x01", true, "", false},
        {"ab\x03", true, "", true},
    };
    for (const case_t &c : cases) {
        console_script_t script;
        script.input = c.keys;
        vstr_t line;
        vstr_init(&line, 16);
        bool got = false;
        vt_obj_t exc = VT_OBJ_NULL;
        std::string out = console_run(&script, [&] { exc = vt_test_catch([&] { got = readline_input_line(&line); }); });
        EXPECT_EQ(exc != VT_OBJ_NULL, c.interrupted) << console_visible(c.keys);
        if (c.interrupted) {
            EXPECT_EQ(vt_obj_get_type(exc), &vt_type_KeyboardInterrupt);
        } else {
            EXPECT_EQ(got, c.got_line) << console_visible(c.keys);
            EXPECT_EQ(std::string(line.buf, line.len), c.line) << console_visible(c.keys);
        }
        vstr_clear(&line);
    }
    EXPECT_STREQ(VT_STATE_VM(readline_hist)[0], "ab");
}
