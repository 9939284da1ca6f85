// The execution entry: result codes, the result record, end-of-transmission bytes,
// and the interrupt character.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "py/lexer.h"
#include "py/parse.h"
#include "py/runtime.h"
#include "shared/runtime/pyexec.h"
#include "supervisor/shared/reload.h"
#include "tests/unit/test_env.h"

namespace {

// Console output (file descriptor 1) of one execution.
struct captured_t {
    // Return value of parse_compile_execute, for example 0x103 after sys.exit(3).
    int result;
    std::string out;
};

captured_t exec_text(const char *src, int flags, pyexec_result_t *record, int kind = VT_PARSE_FILE_INPUT) {
    // Text still buffered by stdio must leave before descriptor 1 is swapped, or it would end up
    // in the capture file.
    std::fflush(stdout);
    std::FILE *tmp = std::tmpfile();
    // Keeps the real console open, so that it can be put back after the run.
    int saved = dup(1);
    dup2(fileno(tmp), 1);
    vstr_t vstr;
    vstr_init(&vstr, 16);
    vstr_add_str(&vstr, src);
    // An exception in the source comes back as a result code and does not leave this call, so the
    // lines that restore descriptor 1 still run.
    int result = parse_compile_execute(&vstr, kind, flags | EXEC_FLAG_SOURCE_IS_VSTR, record);
    dup2(saved, 1);
    close(saved);
    std::string out;
    // Descriptor 1 shared this file's offset, which now stands after the output.
    std::rewind(tmp);
    char buf[256];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), tmp)) > 0) {
        out.append(buf, n);
    }
    std::fclose(tmp);
    return {result, out};
}

class PyexecTest : public VtTest {};

TEST_F(PyexecTest, ResultCodes) {
    struct case_t {
        const char *src;
        int result;
        // A null pointer means that the output is not compared.
        const char *out;
    };
    // SystemExit gives 0x100 plus the status: 3 makes 0x103, none makes 0x100, and a text is
    // printed and counts as 1. Other exceptions give 1 with a traceback, and KeyboardInterrupt
    // gives 130, also for a subclass.
    const case_t cases[] = {
        {"x = 1\n", 0, ""},
        {"raise SystemExit\n", 0x100, ""},
        {"raise SystemExit(None)\n", 0x100, ""},
        {"import sys\nsys.exit(3)\n", 0x103, ""},
        {"import sys\nsys.exit('bye')\n", 0x101, "bye\r\n"},
        {"raise ValueError('v')\n", 1,
         "Traceback (most recent call last):\r\n  File \"<stdin>\", line 1, in <module>\r\nValueError: v\r\n"},
        {"raise KeyboardInterrupt\n", 130,
         "Traceback (most recent call last):\r\n  File \"<stdin>\", line 1, in <module>\r\nKeyboardInterrupt: \r\n"},
        {"class K(KeyboardInterrupt):\n    pass\nraise K\n", 130, nullptr},
    };
    for (const case_t &c : cases) {
        captured_t r = exec_text(c.src, 0, nullptr);
        EXPECT_EQ(r.result, c.result) << c.src;
        if (c.out != nullptr) {
            EXPECT_EQ(r.out, c.out) << c.src;
        }
    }
}

TEST_F(PyexecTest, RecordOfTheInnermostEntry) {
    // Starts with values no run would produce, so a field left alone can be told from one written.
    pyexec_result_t rec = {77, VT_OBJ_NULL, 5, "unchanged"};
    EXPECT_EQ(exec_text("y = 2\n", 0, &rec).result, 0);
    EXPECT_EQ(rec.return_code, 0);
    EXPECT_EQ(rec.exception_line, 5);  // the other fields are not written
    EXPECT_STREQ(rec.exception_filename, "unchanged");

    EXPECT_EQ(exec_text("def f():\n    raise OSError(1)\n\nf()\n", 0, &rec).result, 1);
    EXPECT_EQ(rec.return_code, 1);
    EXPECT_EQ(rec.exception_line, 2);
    EXPECT_STREQ(rec.exception_filename, "<stdin>");
    EXPECT_EQ(vt_obj_get_type(rec.exception), &vt_type_OSError);

    // The source fails before any of it runs, yet the record is filled as for a raised exception.
    EXPECT_EQ(exec_text("x = )\n", 0, &rec).result, 1);
    EXPECT_EQ(vt_obj_get_type(rec.exception), &vt_type_SyntaxError);
    EXPECT_EQ(rec.exception_line, 1);
    EXPECT_STREQ(rec.exception_filename, "<stdin>");
}

TEST_F(PyexecTest, LongFileNameIsCut) {
    pyexec_result_t rec;
    vt_obj_t exc = vt_obj_new_exception(&vt_type_ValueError);
    const char *name = "a_rather_long_file_name_that_goes_beyond_32.py";
    // The long name enters through the traceback, because source run by exec_text is always called
    // "<stdin>".
    vt_obj_exception_add_traceback(exc, qstr_from_str(name), 9, VT_QSTR__lt_module_gt_);
    VT_STATE_THREAD(vt_pending_exception) = exc;  // raised at the first check
    EXPECT_EQ(exec_text("pass\n", 0, &rec).result, 1);
    EXPECT_EQ(std::string(rec.exception_filename), std::string(name).substr(0, 32));
}

TEST_F(PyexecTest, EndOfTransmissionBytes) {
    EXPECT_EQ(exec_text("print('out')\n", EXEC_FLAG_PRINT_EOF, nullptr).out, "out\r\n\x04\x04");
    captured_t r = exec_text("raise ValueError\n", EXEC_FLAG_PRINT_EOF, nullptr);
    ASSERT_GE(r.out.size(), 2u);
    // On failure one byte comes before the error text and one after it, so a reader can separate
    // program output from the error; after a clean run both follow the output.
    EXPECT_EQ(r.out.front(), '\x04');
    EXPECT_EQ(r.out.back(), '\x04');
    EXPECT_NE(r.out.find("ValueError"), std::string::npos);
}

TEST_F(PyexecTest, ReloadStopsTheProgramSilently) {
    // The request must come before the run, since nothing else would end the endless loop.
    reload_initiate(RUN_REASON_SUPERVISOR_RELOAD);
    captured_t r = exec_text("while True:\n    pass\n", 0, nullptr);
    EXPECT_EQ(r.result, 0x800);
    EXPECT_EQ(r.out, "");
}

TEST_F(PyexecTest, InterruptCharArmedOnlyWhileRunning) {
    // -1 means that no character interrupts.
    EXPECT_EQ(vt_interrupt_char, -1);
    exec_text("import sys\nsys.path.append(1)\n", 0, nullptr);
    EXPECT_EQ(vt_interrupt_char, -1);
    EXPECT_EQ(exec_text("pass\n", EXEC_FLAG_NO_INTERRUPT, nullptr).result, 0);
    EXPECT_EQ(vt_interrupt_char, -1);
}

// State behind a vt_reader_t: hands out text byte by byte and counts the close calls.
struct counting_reader_t {
    const char *text;
    size_t pos;
    int closes;
};

TEST_F(PyexecTest, ReaderSourceIsClosedOnce) {
    // One source runs, one raises and one fails to parse, so the reader must be closed exactly
    // once on each of these paths.
    const char *sources[] = {"x = 1\n", "raise ValueError\n", "x = )\n"};
    for (const char *src : sources) {
        counting_reader_t data = {src, 0, 0};
        vt_reader_t reader = {&data,
                              [](void *d) -> vt_uint_t {
                                  auto *r = static_cast<counting_reader_t *>(d);
                                  char c = r->text[r->pos];
                                  // The position stays on the NUL, so further reads keep reporting
                                  // the end.
                                  if (c == '\0') {
                                      return VT_READER_EOF;
                                  }
                                  r->pos++;
                                  // Without the cast a negative char would widen to a huge value
                                  // instead of a byte.
                                  return static_cast<byte>(c);
                              },
                              [](void *d) { static_cast<counting_reader_t *>(d)->closes++; }};
        std::fflush(stdout);
        int saved = dup(1);
        std::FILE *tmp = std::tmpfile();
        dup2(fileno(tmp), 1);
        parse_compile_execute(&reader, VT_PARSE_FILE_INPUT, EXEC_FLAG_SOURCE_IS_READER, nullptr);
        dup2(saved, 1);
        close(saved);
        std::fclose(tmp);
        EXPECT_EQ(data.closes, 1) << src;
    }
}

TEST_F(PyexecTest, ReplModePrintsExpressions) {
    // The single-input kind together with the REPL flag makes a bare expression print its value.
    captured_t r = exec_text("1 + 2\n", EXEC_FLAG_IS_REPL, nullptr, VT_PARSE_SINGLE_INPUT);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.out, "3\r\n");
}

}  // namespace
