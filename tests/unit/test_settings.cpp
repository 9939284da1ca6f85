// The settings file on the drive: the scanner's results for every kind of line, the
// typed lookups and their printed errors, os.getenv and the interpreter's sizes.
#include <zephyr/storage/flash_map.h>

#include <string>

#include "py/gc.h"
#include "py/runtime.h"
#include "py/vtstate.h"
#include "shared-bindings/os/__init__.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/flash.h"
#include "supervisor/shared/settings.h"
#include "supervisor/shared/vm_memory.h"
#include "tests/unit/test_env.h"
#include "tests/unit/test_util.h"

namespace {

class Settings : public VtTest {
protected:
    // The order matters: the interpreter comes up first, then the flash is attached, the flash
    // layer forgets its earlier state, and only then is the file system initialised on it. A
    // settings file exists afterwards, which is why NoDriveOrNoFile can unlink one without writing
    // it first.
    void SetUp() override {
        VtTest::SetUp();
        ASSERT_EQ(host_flash_attach(nullptr, HOST_FLASH_DEFAULT_PARTITION_SIZE), 0);
        supervisor_flash_reset_for_test();
        ASSERT_TRUE(filesystem_init(true, false));
    }
    // Undoes SetUp in reverse: the flash layer is reset while the flash is still attached, and the
    // mount table and current directory are cleared before the interpreter is torn down, so no
    // mount outlives its drive.
    void TearDown() override {
        supervisor_flash_reset_for_test();
        host_flash_detach();
        VT_STATE_VM(vfs_mount_table) = nullptr;
        VT_STATE_VM(vfs_cur) = nullptr;
        VtTest::TearDown();
    }
    // FA_CREATE_ALWAYS truncates an existing file, so the cases of a table can follow each other
    // without leftovers from a longer predecessor. A failed ASSERT returns from this helper only;
    // the calling test goes on.
    void write_settings(const std::string &text) {
        FIL fp;
        ASSERT_EQ(f_open(&filesystem_ferrowick()->fatfs, &fp, "/settings.toml", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
        UINT n;
        ASSERT_EQ(f_write(&fp, text.data(), static_cast<UINT>(text.size()), &n), FR_OK);
        ASSERT_EQ(f_close(&fp), FR_OK);
    }
    // The scanner into a growing buffer: code, text, quoted.
    struct scanned_t {
        settings_err_t err;
        std::string text;
        bool quoted;
    };
    // The destination names a vstr and no fixed buffer, so a value may outgrow the initial 32
    // bytes. The text is copied into the result before vstr_clear releases the buffer. After an
    // error the text has no defined meaning for the tests, which then look at err alone.
    scanned_t scan(const char *key) {
        vstr_t vstr;
        vstr_init(&vstr, 32);
        settings_dest_t dest = {&vstr, nullptr, 0, 0};
        scanned_t r{SETTINGS_OK, "", false};
        r.err = settings_get_vstr(key, std::strlen(key), &dest, &r.quoted);
        r.text.assign(vstr.buf, vstr.len);
        vstr_clear(&vstr);
        return r;
    }
};

// Indexed by settings_err_t, so the order must follow that enum and a new code needs an entry
// here. Comparing names instead of numbers makes a failed case readable.
const char *const err_name[] = {"OK", "OPEN", "UNICODE", "LENGTH", "NOT_FOUND", "BAD_VALUE"};

}  // namespace

TEST_F(Settings, ScannerResults) {
    struct case_t {
        const char *file;
        settings_err_t err;
        const char *text;  // when OK
        bool quoted;
    };
    // Far longer than the 32 bytes that scan starts with, so the buffer has to grow. The string
    // must live as long as the table below, which keeps a pointer into it.
    const std::string long_line = "K = \"" + std::string(3000, 'z') + "\"\n";
    const case_t cases[] = {
        {"K = \"hello\"\n", SETTINGS_OK, "hello", true},
        {"K = \"a # b\" # comment\n", SETTINGS_OK, "a # b", true},
        {"K = 10 # comment\n", SETTINGS_OK, "10", false},
        {"K = 'single' [x] {y}\n", SETTINGS_OK, "'single' [x] {y}", false},
        {"K = a b \t\r\n", SETTINGS_OK, "a b", false},
        {"K = \"\\b\\f\\n\\r\\t\\v\\\\\\\"\\q\"\n", SETTINGS_OK, "\b\f\n\r\t\v\\\"q", true},
        {"K = \"\\u00e9\"\n", SETTINGS_OK, "\xc3\xa9", true},
        {"K = \"\\u0041\\u07ff\\uffff\"\n", SETTINGS_OK, "A\xdf\xbf\xef\xbf\xbf", true},
        {"K = \"\\U0001F600\"\n", SETTINGS_OK, "\xf0\x9f\x98\x80", true},
        {"K = \"\\U00110000\"\n", SETTINGS_ERR_UNICODE, nullptr, false},
        {"K = \"\\uzzzz\"\n", SETTINGS_ERR_BAD_VALUE, nullptr, false},
        // The hexadecimal digits are read by the C library: a sign or a prefix passes
        // when all the bytes are taken.
        {"K = \"\\u+0e9\"\n", SETTINGS_OK, "\xc3\xa9", true},
        {"K = \"\\U-0000001\"\n", SETTINGS_ERR_UNICODE, nullptr, false},
        {"K = \"\\u00 1\"\n", SETTINGS_ERR_BAD_VALUE, nullptr, false},
        {"K = \"\\u00e\"\n", SETTINGS_ERR_BAD_VALUE, nullptr, false},
        {"K = \"\\u00\n\"\n", SETTINGS_ERR_BAD_VALUE, nullptr, false},
        {"K = \"\\", SETTINGS_ERR_BAD_VALUE, nullptr, false},
        {"K = \"abc\n", SETTINGS_ERR_BAD_VALUE, nullptr, false},
        {"K = \"abc", SETTINGS_ERR_BAD_VALUE, nullptr, false},
        {"K = \"x\" y\n", SETTINGS_ERR_BAD_VALUE, nullptr, false},
        {"K = \"x\"  \r\n", SETTINGS_OK, "x", true},
        {"K =\n", SETTINGS_ERR_BAD_VALUE, nullptr, false},
        {"K =   \r\n", SETTINGS_ERR_BAD_VALUE, nullptr, false},
        {"K = # only a comment\n", SETTINGS_ERR_BAD_VALUE, nullptr, false},
        {"K =", SETTINGS_ERR_BAD_VALUE, nullptr, false},
        {"K", SETTINGS_ERR_NOT_FOUND, nullptr, false},
        {"", SETTINGS_ERR_NOT_FOUND, nullptr, false},
        {"[table]\nK = 1\n", SETTINGS_ERR_NOT_FOUND, nullptr, false},
        {"  [t]\nK = 1\n", SETTINGS_ERR_NOT_FOUND, nullptr, false},
        {"KEY = 1\nK = 2\n", SETTINGS_OK, "2", false},
        {"KS = 1\n", SETTINGS_ERR_NOT_FOUND, nullptr, false},
        {"k = 1\n", SETTINGS_ERR_NOT_FOUND, nullptr, false},
        {"   K=1", SETTINGS_OK, "1", false},
        {"K : 1\nK = 2\n", SETTINGS_OK, "2", false},
        {"# K = 1\nK = 2\n", SETTINGS_OK, "2", false},
        {"K = \"first\"\nK = \"second\"\n", SETTINGS_OK, "first", true},
        {"K = \"bad\nK = \"second\"\n", SETTINGS_ERR_BAD_VALUE, nullptr, false},  // the first line decides
        {"OTHER = \"bad\nK = ok\n", SETTINGS_OK, "ok", false},
        {"X = 1\0K = 2\n", SETTINGS_ERR_NOT_FOUND, nullptr, false},  // a NUL ends the file
        {"K = \"\xff\xfe\"\n", SETTINGS_OK, "\xff\xfe", true},      // bytes as they are
        {long_line.c_str(), SETTINGS_OK, nullptr, true},
    };
    for (const case_t &c : cases) {
        write_settings(c.file);
        scanned_t r = scan("K");
        EXPECT_STREQ(err_name[r.err], err_name[c.err]) << c.file;
        // The quoted flag and the text are compared only after success; a null text, as for the
        // long line, skips the text comparison.
        if (c.err == SETTINGS_OK) {
            EXPECT_EQ(r.quoted, c.quoted) << c.file;
            if (c.text != nullptr) {
                EXPECT_EQ(r.text, c.text) << c.file;
            }
        }
    }
    // The table gave no text for the long line, so its 3000 characters are checked here.
    write_settings(long_line);
    EXPECT_EQ(scan("K").text, std::string(3000, 'z'));
}

// Covers two ways to have no file: first a mounted drive without settings.toml, then no partition
// at all. Both end in SETTINGS_ERR_OPEN.
TEST_F(Settings, NoDriveOrNoFile) {
    ASSERT_EQ(f_unlink(&filesystem_ferrowick()->fatfs, "/settings.toml"), FR_OK);
    EXPECT_EQ(scan("K").err, SETTINGS_ERR_OPEN);
    // The mount made by SetUp is dropped before its partition disappears, so filesystem_init
    // starts without a drive and has to report failure by itself.
    VT_STATE_VM(vfs_mount_table) = nullptr;
    host_flash_remove_partition();
    supervisor_flash_reset_for_test();
    EXPECT_FALSE(filesystem_init(false, false));
    EXPECT_EQ(scan("K").err, SETTINGS_ERR_OPEN);
    vt_int_t v = 7;
    settings_err_t err = SETTINGS_OK;
    // A file that can't be opened prints nothing, unlike a malformed value, and the caller's
    // variable keeps its 7. A caller can therefore load a default into it beforehand.
    EXPECT_EQ(test_util::capture_stdout([&] { err = settings_get_int("K", &v); }), "");
    EXPECT_EQ(err, SETTINGS_ERR_OPEN);
    EXPECT_EQ(v, 7);
}

TEST_F(Settings, FixedBuffersCountWhatDoesNotFit) {
    struct case_t {
        const char *file;
        size_t size;
        settings_err_t err;
        const char *text;
    };
    const case_t cases[] = {
        {"K = \"abc\"\n", 4, SETTINGS_OK, "abc"},
        {"K = \"abcd\"\n", 4, SETTINGS_ERR_LENGTH, nullptr},
        {"K = abc   \n", 4, SETTINGS_OK, "abc"},  // trailing spaces are not counted
        {"K = \"\\u00e9\\u00e9\"\n", 4, SETTINGS_ERR_LENGTH, nullptr},
        {"K = \"\"\n", 1, SETTINGS_OK, ""},
        {"K = x\n", 0, SETTINGS_ERR_LENGTH, nullptr},
    };
    for (const case_t &c : cases) {
        write_settings(c.file);
        char buf[8];
        // The fill shows how far the lookup wrote. The largest size in the table is 4, so
        // buf[c.size] stays inside the 8 bytes, and with size 0 it proves that not even a
        // terminator was stored.
        std::memset(buf, '#', sizeof(buf));
        bool quoted;
        EXPECT_STREQ(err_name[settings_get_buf_terminated("K", buf, c.size, &quoted)], err_name[c.err]) << c.file;
        if (c.text != nullptr) {
            EXPECT_STREQ(buf, c.text) << c.file;
        }
        EXPECT_EQ(buf[c.size], '#') << "wrote past the buffer: " << c.file;
    }
}

TEST_F(Settings, TypedLookupsAndTheirMessages) {
    const char *prefix = "An error occurred while retrieving 'K':\r\n";
    struct case_t {
        const char *file;
        settings_err_t int_err;
        vt_int_t int_value;
        settings_err_t str_err;
        const char *str_value;
        const char *int_msg;  // the reason printed by settings_get_int, or "" for none
    };
    // Integers follow C prefixes: 0x10 is 16, 010 is octal 8, and 09 fails because 9 is no octal
    // digit. Quoting decides the type, so "10" in quotes is a string and never an integer. The
    // integer lookup takes at most 15 characters: sixteen digits give a length error, while
    // fifteen fit but exceed the range and give a bad value. The string lookup reports length
    // first too, so the ten unquoted digits of 2147483647 don't fit its 8 bytes and give LENGTH,
    // not BAD_VALUE.
    const case_t cases[] = {
        {"K = 0x10\n", SETTINGS_OK, 16, SETTINGS_ERR_BAD_VALUE, nullptr, ""},
        {"K = 010\n", SETTINGS_OK, 8, SETTINGS_ERR_BAD_VALUE, nullptr, ""},
        {"K = -42\n", SETTINGS_OK, -42, SETTINGS_ERR_BAD_VALUE, nullptr, ""},
        {"K = +7\f\n", SETTINGS_OK, 7, SETTINGS_ERR_BAD_VALUE, nullptr, ""},
        {"K = \"10\"\n", SETTINGS_ERR_BAD_VALUE, 0, SETTINGS_OK, "10", "Invalid format"},
        {"K = 09\n", SETTINGS_ERR_BAD_VALUE, 0, SETTINGS_ERR_BAD_VALUE, nullptr, "Invalid format"},
        {"K = 12abc\n", SETTINGS_ERR_BAD_VALUE, 0, SETTINGS_ERR_BAD_VALUE, nullptr, "Invalid format"},
        {"K = x\n", SETTINGS_ERR_BAD_VALUE, 0, SETTINGS_ERR_BAD_VALUE, nullptr, "Invalid format"},
        {"K = 1234567890123456\n", SETTINGS_ERR_LENGTH, 0, SETTINGS_ERR_LENGTH, nullptr, "Internal error"},
        {"K = 123456789012345\n", SETTINGS_ERR_BAD_VALUE, 0, SETTINGS_ERR_LENGTH, nullptr, "Invalid format"},
        {"K = 2147483647\n", SETTINGS_OK, 2147483647, SETTINGS_ERR_LENGTH, nullptr, ""},
        {"K = \"\\U00110000\"\n", SETTINGS_ERR_UNICODE, 0, SETTINGS_ERR_UNICODE, nullptr, "Invalid unicode escape"},
        {"K = \"a long text: 16!\"\n", SETTINGS_ERR_LENGTH, 0, SETTINGS_ERR_LENGTH, nullptr, "Internal error"},
        {"X = 1\n", SETTINGS_ERR_NOT_FOUND, 0, SETTINGS_ERR_NOT_FOUND, nullptr, ""},
    };
    for (const case_t &c : cases) {
        write_settings(c.file);
        vt_int_t v = 0;
        settings_err_t err = SETTINGS_OK;
        std::string out = test_util::capture_stdout([&] { err = settings_get_int("K", &v); });
        EXPECT_EQ(err, c.int_err) << c.file;
        // The whole output is compared, so an empty int_msg also proves that success and a missing
        // key print nothing.
        EXPECT_EQ(out, *c.int_msg ? std::string(prefix) + c.int_msg + "\r\n" : "") << c.file;
        if (c.int_err == SETTINGS_OK) {
            EXPECT_EQ(v, c.int_value) << c.file;
        }
        // Leaves room for seven bytes and the terminator, which the expected str_err values depend
        // on.
        char buf[8];
        out = test_util::capture_stdout([&] { err = settings_get_str("K", buf, sizeof(buf)); });
        EXPECT_EQ(err, c.str_err) << c.file;
        // Only the presence of a message is checked here: a missing key is silent, and the other
        // errors in the table print one.
        EXPECT_EQ(out.empty(), c.str_err == SETTINGS_OK || c.str_err == SETTINGS_ERR_NOT_FOUND) << c.file;
        if (c.str_value != nullptr) {
            EXPECT_STREQ(buf, c.str_value);
        }
    }
}

TEST_F(Settings, ObjectsAndGetenv) {
    // One file serves every case, so each lookup must also pass over the other keys, such as N
    // beside NAN. BAD comes last with its quote left open, and the keys before it still resolve.
    write_settings(
        "T = true\nF = false\nH = 0x10\nR = 1.5\nN = -inf\nNAN = nan\nE = 2e3\nM = maybe\nS = \"text\"\n"
        "Q = \"10\"\nBIG = 123456789012345678901234567890\nU = \"\xff\"\nSUR = \"\\ud800\"\nB = True\nBAD = \"x\n");
    struct case_t {
        const char *key;
        settings_err_t err;
        const char *repr;     // of settings_get_obj's object
        const char *getenv;   // os.getenv's text, or null for the default
    };
    // settings_get_obj interprets unquoted text, whereas os.getenv returns it as written: H is the
    // integer 16 for one and "0x10" for the other. Text that is neither true, false nor a number,
    // such as maybe or True, is refused by the first and returned by the second. BIG is too large
    // for an integer and becomes a float. A null repr skips that check, and a null getenv expects
    // the default.
    const case_t cases[] = {
        {"T", SETTINGS_OK, "True", "true"},
        {"F", SETTINGS_OK, "False", "false"},
        {"H", SETTINGS_OK, "16", "0x10"},
        {"R", SETTINGS_OK, "1.5", "1.5"},
        {"N", SETTINGS_OK, "-inf", "-inf"},
        {"NAN", SETTINGS_OK, "nan", "nan"},
        {"E", SETTINGS_OK, "2000.0", "2e3"},
        {"M", SETTINGS_ERR_BAD_VALUE, nullptr, "maybe"},
        {"S", SETTINGS_OK, "'text'", "text"},
        {"Q", SETTINGS_OK, "'10'", "10"},
        {"BIG", SETTINGS_OK, "1.234568e+29", "123456789012345678901234567890"},
        {"U", SETTINGS_ERR_BAD_VALUE, nullptr, nullptr},  // not UTF-8: no str
        {"SUR", SETTINGS_OK, nullptr, "\xed\xa0\x80"},  // a str may hold a lone surrogate, as in Python
        {"B", SETTINGS_ERR_BAD_VALUE, nullptr, "True"},
        {"BAD", SETTINGS_ERR_BAD_VALUE, nullptr, nullptr},
        {"NONE", SETTINGS_ERR_NOT_FOUND, nullptr, nullptr},
    };
    // An integer can't be mistaken for a setting's text, so getting it back shows that the default
    // was used.
    vt_obj_t dflt = vt_obj_new_int(99);
    for (const case_t &c : cases) {
        vt_obj_t o = VT_OBJ_NULL;
        settings_err_t err = SETTINGS_OK;
        std::string out = test_util::capture_stdout([&] { err = settings_get_obj(c.key, &o); });
        EXPECT_EQ(err, c.err) << c.key;
        EXPECT_EQ(out, "") << c.key;
        if (c.repr != nullptr) {
            // The repr form keeps the types apart: the string prints as '10' with quotes, a number
            // without.
            EXPECT_EQ(vt_test_print(o, PRINT_REPR), c.repr) << c.key;
        }
        vt_obj_t v = common_hal_os_getenv(c.key, std::strlen(c.key), dflt);
        if (c.getenv == nullptr) {
            EXPECT_EQ(v, dflt) << c.key;
        } else {
            EXPECT_EQ(vt_test_print(v), c.getenv) << c.key;
        }
    }
}

// A missing key and a missing file both give the default, but a value that is present and
// malformed raises ValueError, so a typing mistake in the file is not silently ignored.
TEST_F(Settings, GetSettingRaisesForBadValues) {
    write_settings("T = true\nR = 1.5\nM = maybe\nS = \"x\"\nU = \"\\U00110000\"\n");
    vt_obj_t dflt = vt_obj_new_int(5);
    EXPECT_EQ(supervisor_get_setting("T", dflt), vt_const_true);
    EXPECT_EQ(vt_test_print(supervisor_get_setting("R", dflt)), "1.5");
    EXPECT_EQ(vt_test_print(supervisor_get_setting("S", dflt)), "x");
    EXPECT_EQ(supervisor_get_setting("NONE", dflt), dflt);
    EXPECT_RAISES([&] { supervisor_get_setting("M", dflt); }, vt_type_ValueError, "ValueError: Invalid value");
    EXPECT_RAISES([&] { supervisor_get_setting("U", dflt); }, vt_type_ValueError, "ValueError: Invalid value");
    // M raised an error a moment ago; with the file gone the same key yields the default.
    ASSERT_EQ(f_unlink(&filesystem_ferrowick()->fatfs, "/settings.toml"), FR_OK);
    EXPECT_EQ(supervisor_get_setting("M", dflt), dflt);
}

TEST_F(Settings, InterpreterSizes) {
    struct case_t {
        const char *file;
        safe_mode_t safe_mode;
        size_t size;
    };
    // The setting counts only outside safe mode and only when positive. Everything else falls back
    // to the default: zero, a negative size, a word, and 99999999999999, whose 14 digits fit the
    // text limit but not the integer range.
    const case_t cases[] = {
        {"FERROWICK_HEAP_START_SIZE = 16384\n", SAFE_MODE_NONE, 16384},
        {"FERROWICK_HEAP_START_SIZE = 16384\n", SAFE_MODE_MANUAL, VT_DEFAULT_HEAP_START_SIZE},
        {"FERROWICK_HEAP_START_SIZE = 0\n", SAFE_MODE_NONE, VT_DEFAULT_HEAP_START_SIZE},
        {"FERROWICK_HEAP_START_SIZE = -5\n", SAFE_MODE_NONE, VT_DEFAULT_HEAP_START_SIZE},
        {"FERROWICK_HEAP_START_SIZE = lots\n", SAFE_MODE_NONE, VT_DEFAULT_HEAP_START_SIZE},
        {"FERROWICK_HEAP_START_SIZE = 99999999999999\n", SAFE_MODE_NONE, VT_DEFAULT_HEAP_START_SIZE},
        {"", SAFE_MODE_NONE, VT_DEFAULT_HEAP_START_SIZE},
    };
    for (const case_t &c : cases) {
        write_settings(c.file);
        vm_memory_block_t b{};
        // Capturing keeps the messages about malformed sizes out of the test output; the result
        // leaves the lambda through b.
        test_util::capture_stdout([&] { b = vm_memory_allocate("FERROWICK_HEAP_START_SIZE", VT_DEFAULT_HEAP_START_SIZE, c.safe_mode); });
        ASSERT_NE(b.block, nullptr) << c.file;
        EXPECT_EQ(b.size, c.size) << c.file;
        // The block belongs to the caller, so each case frees its own before the next allocation.
        port_free(b.block);
    }
}
