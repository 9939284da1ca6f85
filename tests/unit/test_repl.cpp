// The REPLs over a scripted console: the friendly REPL with its banner, continuation
// lines and paste mode; the raw REPL and the raw-paste protocol with its window
// grants; garbage and oversized input. Output is compared byte for byte.
#include <cstring>
#include <random>
#include <string>

#include "py/runtime.h"
#include "py/vtstate.h"
#include "shared/readline/readline.h"
#include "shared/runtime/pyexec.h"
#include "tests/unit/console_script.h"
#include "tests/unit/test_env.h"

namespace {

// What one REPL session left behind: its return value, all console output, and the mode that the
// caller should enter next.
struct session_t {
    int result;
    std::string out;
    // Nonzero if the session did not end exactly with its script; bytes left unread are included.
    size_t extra;
    pyexec_mode_kind_t mode;
};

class Repl : public VtTest {
protected:
    // The history and the mode are global, so without this a test could recall lines or start in a
    // mode left by the one before.
    void SetUp() override {
        VtTest::SetUp();
        readline_init0();
        pyexec_mode_kind = PYEXEC_MODE_FRIENDLY_REPL;
    }
    void TearDown() override {
        pyexec_mode_kind = PYEXEC_MODE_FRIENDLY_REPL;
        VtTest::TearDown();
    }
    // Runs one session of the given REPL over the scripted input. The default interrupt_at is the
    // largest size_t, a position no script reaches, so no interrupt occurs. pyexec_mode_kind is
    // read only after the session, since the session itself may change it.
    session_t run(int (*repl)(), const std::string &input, size_t interrupt_at = std::string::npos) {
        console_script_t script;
        script.input = input;
        script.interrupt_at = interrupt_at;
        int result = -1;
        std::string out = console_run(&script, [&] { result = repl(); });
        return {result, out, script.extra + (script.input.size() - script.pos), pyexec_mode_kind};
    }
};

std::string banner() { return std::string("\r\n") + pyexec_version_banner + "\r\n"; }

// Ends with the prompt of the first pasted line. It is a plain pointer, so expressions that join
// it with a literal need a std::string on one side.
const char *const PASTE_HEADER = "\r\npaste mode; Ctrl-C to cancel, Ctrl-D to finish\r\n=== ";

std::string traceback(const char *error) {
    return std::string("Traceback (most recent call last):\r\n  File \"<stdin>\", line 1, in <module>\r\n") + error +
           "\r\n";
}

}  // namespace

TEST_F(Repl, FriendlyTranscripts) {
    struct case_t {
        const char *name;
        std::string input;
        std::string out;  // after the banner
        // 0 means the mode was switched and the caller should start the other REPL. A soft reboot
        // gives 0x100, and sys.exit adds its code to that: sys.exit(5) gives 0x105.
        int result;
        pyexec_mode_kind_t mode;
    };
    // A block ends at the third blank line after its body: the first two still receive the four
    // automatic spaces, the third receives none and so is truly empty. That is why the loop case
    // has four carriage returns after print(i). The last \x04 in most scripts is the ctrl-D that
    // leaves the REPL at an empty prompt.
    const case_t cases[] = {
        {"expression", "1+1\r\x04", ">>> 1+1\r\n2\r\n>>> \r\n", 0x100, PYEXEC_MODE_FRIENDLY_REPL},
        {"empty lines", "\r  \r\x04", ">>> \r\n>>>   \r\n>>> \r\n", 0x100, PYEXEC_MODE_FRIENDLY_REPL},
        {"loop with auto-indent", "for i in range(2):\rprint(i)\r\r\r\r\x04",
         ">>> for i in range(2):\r\n...     print(i)\r\n...     \r\n...     \r\n... \r\n0\r\n1\r\n>>> \r\n", 0x100,
         PYEXEC_MODE_FRIENDLY_REPL},
        {"ctrl-C drops the statement", "if 1:\r\x03x\r\x04",
         ">>> if 1:\r\n...     \r\n>>> x\r\n" + traceback("NameError: name 'x' isn't defined") + ">>> \r\n", 0x100,
         PYEXEC_MODE_FRIENDLY_REPL},
        {"ctrl-D ends the statement", "if 1:\rx = 3\r\x08\x04x\r\x04",
         ">>> if 1:\r\n...     x = 3\r\n...     \b\b\b\b\x1b[K>>> x\r\n3\r\n>>> \r\n", 0x100, PYEXEC_MODE_FRIENDLY_REPL},
        {"brackets continue", "(1,\r2)\r\x04", ">>> (1,\r\n... 2)\r\n(1, 2)\r\n>>> \r\n", 0x100,
         PYEXEC_MODE_FRIENDLY_REPL},
        {"ctrl-C at the prompt", "ab\x03\x04", ">>> ab\r\n>>> \r\n", 0x100, PYEXEC_MODE_FRIENDLY_REPL},
        {"ctrl-B shows the banner again", "\x02\x04", ">>> \r\n" + banner() + ">>> \r\n", 0x100,
         PYEXEC_MODE_FRIENDLY_REPL},
        {"ctrl-A switches to raw", "\x01", ">>> \r\n", 0, PYEXEC_MODE_RAW_REPL},
        {"an error and its traceback", "1/0\r\x04", ">>> 1/0\r\n" + traceback("ZeroDivisionError: division by zero") + ">>> \r\n",
         0x100, PYEXEC_MODE_FRIENDLY_REPL},
        {"sys.exit ends the REPL", "import sys\rsys.exit(5)\r", ">>> import sys\r\n>>> sys.exit(5)\r\n", 0x105,
         PYEXEC_MODE_FRIENDLY_REPL},
        {"ctrl-A on a continuation line is ignored", "if 1:\r\x08\x01pass\r\r\r\r\x04",
         ">>> if 1:\r\n...     \b\b\b\b\x1b[K\r\n...     pass\r\n...     \r\n...     \r\n... \r\n>>> \r\n", 0x100, PYEXEC_MODE_FRIENDLY_REPL},
        {"history across statements", "7*6\r\x1b[A\r\x04", ">>> 7*6\r\n42\r\n>>> 7*6\r\n42\r\n>>> \r\n", 0x100,
         PYEXEC_MODE_FRIENDLY_REPL},
    };
    // One case leaves raw mode selected and each typed line enters the history, so both are reset
    // to keep the cases independent of their order.
    for (const case_t &c : cases) {
        pyexec_mode_kind = PYEXEC_MODE_FRIENDLY_REPL;
        readline_init0();
        session_t s = run(pyexec_friendly_repl, c.input);
        EXPECT_EQ(console_visible(s.out), console_visible(banner() + c.out)) << c.name;
        EXPECT_EQ(s.result, c.result) << c.name;
        EXPECT_EQ(s.mode, c.mode) << c.name;
        // Catches a REPL that returned before reading its whole script, even when the output
        // happens to match.
        EXPECT_EQ(s.extra, 0u) << c.name;
    }
}

TEST_F(Repl, ExceptionWhileWaitingKeepsTheTypedText) {
    // A keyboard interrupt pending while the prompt waits after "pri".
    session_t s = run(pyexec_friendly_repl, "print(7)\r\x04", 3);
    // The new prompt shows "pri" again and the remaining keys complete it, so the statement runs
    // as if it had not been interrupted.
    EXPECT_EQ(console_visible(s.out),
              console_visible(banner() + ">>> pri\r\nKeyboardInterrupt: \r\n>>> print(7)\r\n7\r\n>>> \r\n"));
    EXPECT_EQ(s.result, 0x100);
    // In paste mode the text is dropped; in the raw REPL nothing is shown and the text is kept.
    s = run(pyexec_friendly_repl, "\x05" "ab\x04", 3);
    // Position 3 is just after ctrl-E, a and b. The final ctrl-D then meets an empty friendly
    // prompt and ends the session, which shows that paste mode was left and "ab" was not kept.
    EXPECT_EQ(console_visible(s.out), console_visible(banner() + ">>> " + PASTE_HEADER + "ab\r\nKeyboardInterrupt: \r\n>>> \r\n"));
    s = run(pyexec_raw_repl, "print(1)\x04\x02", 3);
    EXPECT_EQ(console_visible(s.out), console_visible("raw REPL; CTRL-B to exit\r\n>OK1\r\n\x04\x04>\r\n"));
}

TEST_F(Repl, APromptUnlocksTheHeap) {
    // The statement runs with the heap locked (as a program may leave it) and fails; the
    // next prompt unlocks it.
    console_script_t script;
    script.input = "1+1\r2+2\r\x04";
    // Three bytes cover "1+1", so the heap is already locked when the carriage return starts the
    // statement. The script is built by hand because run() has no parameter for the lock.
    script.lock_heap_at = 3;
    int result = 0;
    std::string out = console_run(&script, [&] { result = pyexec_friendly_repl(); });
    EXPECT_EQ(result, 0x100);
    size_t err = out.find("MemoryError");
    ASSERT_NE(err, std::string::npos);
    // Takes everything from the first prompt after the error to the end, so the wording of the
    // error itself does not matter but the recovery is compared exactly.
    EXPECT_EQ(out.substr(out.find(">>> ", err)), ">>> 2+2\r\n4\r\n>>> \r\n");
    EXPECT_EQ(VT_STATE_THREAD(gc_lock_depth), 0);
}

TEST_F(Repl, PasteMode) {
    struct case_t {
        const char *name;
        std::string input;
        std::string out;  // after the first prompt
    };
    // The control byte is a literal of its own because a hex escape takes every hex digit that
    // follows: "\x05for" would be read as \x05f followed by "or". In the expected output a
    // carriage return is echoed as a new line with a fresh "=== ", while a line feed is echoed as
    // it is. The first ctrl-D runs the block and the second ends the REPL.
    const case_t cases[] = {
        {"runs the block", "\x05" "for i in range(2):\r    print(i)\r\x04\x04",
         std::string(PASTE_HEADER) + "for i in range(2):\r\n===     print(i)\r\n=== \r\n0\r\n1\r\n>>> \r\n"},
        {"line feeds too", "\x05" "a = 1\nprint(a + 1)\n\x04\x04",
         std::string(PASTE_HEADER) + "a = 1\nprint(a + 1)\n\r\n2\r\n>>> \r\n"},
        {"ctrl-C cancels", "\x05" "print(1)\r\x03\x04", std::string(PASTE_HEADER) + "print(1)\r\n=== \r\n>>> \r\n"},
        {"no editing keys", "\x05" "x\x08\x1b[A\x04\x04",
         std::string(PASTE_HEADER) + "x\x08\x1b[A\r\n" +
             "Traceback (most recent call last):\r\n  File \"<stdin>\", line 1\r\nSyntaxError: invalid syntax\r\n>>> \r\n"},
    };
    for (const case_t &c : cases) {
        session_t s = run(pyexec_friendly_repl, c.input);
        EXPECT_EQ(console_visible(s.out), console_visible(banner() + ">>> " + c.out)) << c.name;
        EXPECT_EQ(s.result, 0x100) << c.name;
        EXPECT_EQ(s.extra, 0u) << c.name;
    }
}

TEST_F(Repl, RawRepl) {
    const std::string b = "raw REPL; CTRL-B to exit\r\n";
    struct case_t {
        const char *name;
        std::string input;
        std::string out;
        int result;
        pyexec_mode_kind_t mode;
    };
    // An executed program is answered with OK, its output, \x04, the error text if there is one,
    // \x04, and then the next ">". A program without errors therefore shows two \x04 in a row.
    // sys.exit gives both markers but no further prompt, as the REPL returns at that point.
    const case_t cases[] = {
        {"ctrl-D on an empty buffer soft-reboots", "\x04", b + ">OK\r\n", 0x100, PYEXEC_MODE_RAW_REPL},
        {"ctrl-B goes back", "\x02", b + ">\r\n", 0, PYEXEC_MODE_FRIENDLY_REPL},
        {"a program and its markers", "print('hi')\x04\x02", b + ">OKhi\r\n\x04\x04>\r\n", 0, PYEXEC_MODE_FRIENDLY_REPL},
        {"an error between the markers", "1/0\x04\x02",
         b + ">OK\x04" + traceback("ZeroDivisionError: division by zero") + "\x04>\r\n", 0, PYEXEC_MODE_FRIENDLY_REPL},
        {"no echo, no editing", "x = 1\r\x08\x1b[A\x04\x02",
         b + ">OK\x04Traceback (most recent call last):\r\n  File \"<stdin>\", line 2\r\nSyntaxError: invalid syntax\r\n\x04>\r\n",
         0, PYEXEC_MODE_FRIENDLY_REPL},
        {"ctrl-C empties the buffer", "garbage\x03print(2)\x04\x02", b + ">OK2\r\n\x04\x04>\r\n", 0, PYEXEC_MODE_FRIENDLY_REPL},
        {"ctrl-A shows the banner again", "xyz\x01\x04", b + ">" + b + ">OK\r\n", 0x100, PYEXEC_MODE_RAW_REPL},
        {"sys.exit is returned", "import sys\nsys.exit(3)\x04", b + ">OK\x04\x04", 0x103, PYEXEC_MODE_RAW_REPL},
    };
    for (const case_t &c : cases) {
        // Some cases end in friendly mode, so the mode is set again for each one.
        pyexec_mode_kind = PYEXEC_MODE_RAW_REPL;
        session_t s = run(pyexec_raw_repl, c.input);
        EXPECT_EQ(console_visible(s.out), console_visible(c.out)) << c.name;
        EXPECT_EQ(s.result, c.result) << c.name;
        EXPECT_EQ(s.mode, c.mode) << c.name;
        EXPECT_EQ(s.extra, 0u) << c.name;
    }
}

TEST_F(Repl, RawPasteWithWindowGrants) {
    const std::string b = "raw REPL; CTRL-B to exit\r\n>";
    // R\x01 accepts the request, 0x80 0x00 is the window size with the low byte first (128), and
    // the last \x01 is a first grant. The length is given explicitly because the string contains a
    // zero byte, where a plain conversion would stop.
    const std::string accepted = std::string("R\x01\x80\x00\x01", 5);
    // A program of exactly n bytes.
    auto program = [](size_t n, const char *body) {
        // Pads with a comment, so the size changes but the behaviour does not. n must be at least
        // two more than the length of the body, or resize would cut into the program instead of
        // padding it.
        std::string p = body;
        p += "#";
        p.resize(n - 1, 'x');
        return p + "\n";
    };
    const std::string p300 = program(300, "print('big')");
    const std::string p256 = program(256, "print('two')");
    struct case_t {
        const char *name;
        std::string input;
        std::string out;
    };
    // One \x01 comes back for each full 128 bytes received: 256 and 300 bytes both give 2, and
    // 1000 bytes give 7 (896 bytes). The \x04 after the grants says that reading has ended; what
    // follows has the form of an ordinary raw run without the OK. After a syntax error the print
    // line must leave no trace, since all input up to the end marker belongs to the failed
    // program. The closing ctrl-B leaves the REPL, hence the result 0 for every case.
    const case_t cases[] = {
        {"accepted, run, back at the prompt", std::string("\x05" "A\x01") + "print(5)\x04" + "\x02",
         b + accepted + "\x04" + "5\r\n\x04\x04>\r\n"},
        {"a grant after every 128 bytes", std::string("\x05" "A\x01") + p300 + "\x04\x02",
         b + accepted + "\x01\x01\x04" + "big\r\n\x04\x04>\r\n"},
        {"exactly two windows", std::string("\x05" "A\x01") + p256 + "\x04\x02",
         b + accepted + "\x01\x01\x04" + "two\r\n\x04\x04>\r\n"},
        {"refused for another letter", std::string("\x05" "B\x01") + "\x02", b + std::string("R\x00", 2) + ">\r\n"},
        {"ctrl-C stops the transfer", std::string("\x05" "A\x01") + "print(1)\x03\x02",
         b + accepted + "\x04\x04KeyboardInterrupt: \r\n\x04>\r\n"},
        {"a syntax error drains to the end marker",
         std::string("\x05" "A\x01") + "x = = 1\nprint('never')\x04" + "\x02",
         b + accepted + "\x04\x04Traceback (most recent call last):\r\n  File \"<stdin>\", line 1\r\nSyntaxError: invalid syntax\r\n\x04>\r\n"},
        {"the sender may ignore the window", std::string("\x05" "A\x01") + program(1000, "print('fast')") + "\x04\x02",
         b + accepted + "\x01\x01\x01\x01\x01\x01\x01\x04" + "fast\r\n\x04\x04>\r\n"},
    };
    for (const case_t &c : cases) {
        pyexec_mode_kind = PYEXEC_MODE_RAW_REPL;
        session_t s = run(pyexec_raw_repl, c.input);
        EXPECT_EQ(console_visible(s.out), console_visible(c.out)) << c.name;
        EXPECT_EQ(s.result, 0) << c.name;
        EXPECT_EQ(s.extra, 0u) << c.name;
    }
}

TEST_F(Repl, OversizedInput) {
    // 1 MB pasted, the heap filling up on the way (locked from byte 100000): the rest is
    // read and dropped up to ctrl-D, the error is shown, and the REPL goes on.
    const size_t mb = 1024 * 1024;
    // Whole lines of 13 bytes are added, so the text ends with a complete line slightly above 1
    // MB.
    std::string big;
    while (big.size() < mb) {
        big += "x = 12345678\r";
    }
    console_script_t script;
    script.input = "\x05" + big + "\x04" + "print(9)\r\x04";
    // No unlock is scripted here: the friendly prompt that follows the failure has to release the
    // heap itself.
    script.lock_heap_at = 100000;
    int result = 0;
    std::string out = console_run(&script, [&] { result = pyexec_friendly_repl(); });
    EXPECT_EQ(result, 0x100);
    EXPECT_EQ(script.extra, 0u);
    size_t err = out.find("MemoryError");
    ASSERT_NE(err, std::string::npos);
    // Each 13-byte line is echoed as 18 bytes, because its carriage return becomes "\r\n=== ". The
    // lock at input byte 100000 thus falls near output byte 138000. The limit leaves slack for
    // input that still fits after the lock, yet lies far below the 1.45 million bytes that echoing
    // the whole paste would take.
    EXPECT_LT(err, 300000u);  // nothing echoed after the failure
    EXPECT_NE(out.find(">>> print(9)\r\n9\r\n>>> \r\n", err), std::string::npos);

    // The same in the raw REPL: answered as a run that failed.
    pyexec_mode_kind = PYEXEC_MODE_RAW_REPL;
    // A fresh script also clears the read position and the lock setting of the previous run.
    script = console_script_t();
    script.input = std::string(mb, 'a') + "\x04" + "print(8)\x04\x02";
    script.lock_heap_at = 100000;
    // mb + 1 covers the flood and its ctrl-D, so the failing run is over before the heap is
    // released and print(8) can work.
    script.unlock_heap_at = mb + 1;
    out = console_run(&script, [&] { result = pyexec_raw_repl(); });
    EXPECT_EQ(result, 0);
    // A result of 0 from find means that the output starts with this text: OK, no program output,
    // the first marker, then the error.
    EXPECT_EQ(out.find("raw REPL; CTRL-B to exit\r\n>OK\x04MemoryError"), 0u);
    EXPECT_NE(out.find("\x04>OK8\r\n\x04\x04>\r\n"), std::string::npos);

    // A 100 kB line at the prompt (every byte echoed), then ctrl-C: dropped, and the
    // REPL still answers.
    pyexec_mode_kind = PYEXEC_MODE_FRIENDLY_REPL;
    script = console_script_t();
    const size_t line_len = 100 * 1024;
    script.input = std::string(line_len, 'a') + "\x03" + "print(7)\r\x04";
    out = console_run(&script, [&] { result = pyexec_friendly_repl(); });
    EXPECT_EQ(result, 0x100);
    // The terms are the banner, the 4-byte prompt, one echoed byte for each typed byte, the line
    // end after ctrl-C, and the second statement. An exact size shows that no echo was lost or
    // doubled without comparing the long text itself.
    EXPECT_EQ(out.size(), banner().size() + 4 + line_len + 2 + std::strlen(">>> print(7)\r\n7\r\n>>> \r\n"));
    EXPECT_NE(out.find(">>> print(7)\r\n7\r\n>>> \r\n"), std::string::npos);
}

TEST_F(Repl, BinaryGarbageNeverCrashes) {
    // Half the rounds draw from all bytes, half from the keys and text the editor and
    // the protocols act on.
    static const char keys[] = "\x01\x02\x03\x04\x05\x08\x09\x0c\x0d\x1b\x7f[O~0137ABCDFH :(\"'\\\xc3\xa9\xe2\x82\xf0x=1\n";
    // The seed is fixed and this generator's sequence is set by the C++ standard, so a round
    // number from a failure message leads back to the same input.
    std::mt19937 rng(1234);
    for (int round = 0; round < 200; round++) {
        std::string input;
        size_t n = 50 + rng() % 400;
        for (size_t i = 0; i < n; i++) {
            // Odd rounds draw from keys; the - 1 leaves out the terminating zero of the literal.
            // Even rounds take any byte value, zero included.
            input += round % 2 ? keys[rng() % (sizeof(keys) - 1)] : static_cast<char>(rng() & 0xFF);
        }
        // Whatever the garbage did, these end either REPL.
        input += "\x03\x03\x02\x03\x04";
        // The mode changes every two rounds and the byte source every round, so four rounds in a
        // row cover both REPLs with both kinds of input.
        pyexec_mode_kind = round % 4 < 2 ? PYEXEC_MODE_RAW_REPL : PYEXEC_MODE_FRIENDLY_REPL;
        console_script_t script;
        script.input = input;
        console_run(&script, [&] {
            // Runs REPL sessions as the run cycle does until the script is used up.
            while (script.pos < script.input.size()) {
                // Read anew for each session, because ctrl-A or ctrl-B in the garbage may have
                // switched the mode in the one before.
                if (pyexec_mode_kind == PYEXEC_MODE_RAW_REPL) {
                    pyexec_raw_repl();
                } else {
                    pyexec_friendly_repl();
                }
            }
        });
        // Only a bound, not 0 as in the tables above, since random input does not determine
        // exactly where the last session ends.
        EXPECT_LT(script.extra, 100u) << "round " << round;
    }
}
