// Import from a host directory, precompiled files and their refusals, and the
// confinement of the host-directory filesystem.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "ports/zephyr-fw/host/vfs_hostdir.h"
#include "py/compile.h"
#include "py/lexer.h"
#include "py/objmodule.h"
#include "py/persistentcode.h"
#include "py/runtime.h"
#include "tests/unit/test_env.h"
#include "tests/unit/vty_test_util.h"

namespace {

// Runs import statements against a temporary host directory mounted as the root filesystem, and
// feeds precompiled bytes straight to the loader. A test lays files down with write, executes
// source with run and reads the names that source assigned with global or global_str. Runs within
// a test share globals and loaded modules, so a later run sees what an earlier one imported.
// Exceptions come back from run and load_and_run as objects, with null for success, so refusals
// are checked by their text.
class ImportTest : public VtTest {
protected:
    std::string dir;
    // The reader table is a global that outlives the test, so the previous one is kept here and
    // put back in TearDown.
    const vt_reader_file_ops_t *saved_ops = nullptr;

    void SetUp() override {
        // The mount table and sys.path belong to the VM state, so the base set-up has to come
        // before they are touched.
        VtTest::SetUp();
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/vt_import_XXXXXX";
        dir = mkdtemp(tmpl);
        // Has to be read before vt_vfs_reader_install below replaces it.
        saved_ops = vt_reader_file_ops;
        vt_vfs_hostdir_mount_root(vt_vfs_hostdir_new(dir.c_str()));
        vt_vfs_reader_install();
        vt_obj_t path = VT_STATE_VM(sys_mutable)[VT_SYS_MUTABLE_PATH];
        // Appended in search order: a module in the root is found before one of the same name in
        // /lib.
        vt_obj_list_append(path, vt_obj_new_str_from_cstr("/"));
        vt_obj_list_append(path, vt_obj_new_str_from_cstr("/lib"));
        mkdir((dir + "/lib").c_str(), 0755);
    }
    void TearDown() override {
        vt_reader_file_ops = saved_ops;
        VtTest::TearDown();
        std::string cmd = "rm -rf '" + dir + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }
    // Writes rel below the temporary directory, whose subdirectories must already exist because
    // ofstream doesn't create them. The temporary stream closes at the end of the statement, so
    // the file is complete before an import reads it.
    void write(const std::string &rel, const std::string &text) {
        std::ofstream(dir + "/" + rel, std::ios::binary) << text;
    }
    // Run source in __main__; returns the raised exception or null.
    vt_obj_t run(const char *src) {
        // Lexing, compiling and execution all happen inside the catch, so a syntax error is
        // returned in the same way as an exception raised by the running code.
        return vt_test_catch([&] {
            vt_lexer_t *lex = vt_lexer_new_from_str_len(VT_QSTR__lt_stdin_gt_, src, std::strlen(src), 0);
            vt_parse_compile_execute(lex, VT_PARSE_FILE_INPUT, vt_globals_get(), vt_globals_get());
        });
    }
    vt_obj_t global(const char *name) { return vt_load_global(qstr_from_str(name)); }
    std::string global_str(const char *name) { return vt_test_print(global(name)); }
};

// Some built-in modules are fixed and others give way to a file on the search path: sys ignores
// sys.py, while errno is taken from lib/errno.py.
TEST_F(ImportTest, BuiltinTablesAndReplaceableModules) {
    // The file raises when it runs, so picking it over the built-in would fail the ASSERT below.
    write("sys.py", "raise ValueError('file sys used')\n");
    write("lib/errno.py", "REPLACED = 'yes'\n");
    ASSERT_EQ(run("import sys\nimport errno\nr = errno.REPLACED\n"), VT_OBJ_NULL);
    EXPECT_EQ(global_str("r"), "yes");
    // The second argument selects the table: false for the fixed modules, true for the replaceable
    // ones. Each of the two names must be in one table and absent from the other.
    EXPECT_NE(vt_module_get_builtin(VT_QSTR_sys, false), VT_OBJ_NULL);
    EXPECT_EQ(vt_module_get_builtin(VT_QSTR_sys, true), VT_OBJ_NULL);
    EXPECT_NE(vt_module_get_builtin(VT_QSTR_errno, true), VT_OBJ_NULL);
    EXPECT_EQ(vt_module_get_builtin(VT_QSTR_errno, false), VT_OBJ_NULL);
}

// With no errno file on the path, the replaceable built-in answers, and ENOENT is 2.
TEST_F(ImportTest, ReplaceableBuiltinWithoutFile) {
    ASSERT_EQ(run("import errno\nn = errno.ENOENT\n"), VT_OBJ_NULL);
    EXPECT_EQ(global_str("n"), "2");
}

// A directory without __init__.py loses to a source file of the same name, but with no such file
// it becomes a namespace package whose __path__ is "ns".
TEST_F(ImportTest, DirectoryBesideSourceFileAndNamespacePackage) {
    mkdir((dir + "/both").c_str(), 0755);
    write("both.py", "KIND = 'file'\n");
    mkdir((dir + "/ns").c_str(), 0755);
    mkdir((dir + "/ns/inner").c_str(), 0755);
    write("ns/inner/leaf.py", "X = 3\n");
    ASSERT_EQ(run("import both\nk = both.KIND\nimport ns.inner.leaf\nx = ns.inner.leaf.X\np = ns.__path__\n"),
              VT_OBJ_NULL);
    EXPECT_EQ(global_str("k"), "file");
    EXPECT_EQ(global_str("x"), "3");
    EXPECT_EQ(global_str("p"), "ns");
}

TEST_F(ImportTest, FailedImportIsUnregisteredAndParentsStay) {
    mkdir((dir + "/pk").c_str(), 0755);
    write("pk/__init__.py", "COUNT = 1\n");
    // The module leaves a mark in sys.path before it raises, so counting 'ran' afterwards tells
    // how many times its body was executed.
    write("pk/bad.py", "import sys\nsys.path.append('ran')\nraise ValueError('bad module')\n");
    vt_obj_t exc = run("import pk.bad\n");
    ASSERT_NE(exc, VT_OBJ_NULL);
    EXPECT_EQ(vt_test_exception_text(exc), "ValueError: bad module");
    ASSERT_EQ(run("import sys\nhas_pk = 'pk' in sys.modules\nhas_bad = 'pk.bad' in sys.modules\n"), VT_OBJ_NULL);
    EXPECT_EQ(global_str("has_pk"), "True");
    EXPECT_EQ(global_str("has_bad"), "False");
    // Importing it again runs it again.
    ASSERT_NE(run("import pk.bad\n"), VT_OBJ_NULL);
    // A count of 2 shows that the failed module was dropped and run afresh, not answered from
    // sys.modules.
    ASSERT_EQ(run("n = sys.path.count('ran')\n"), VT_OBJ_NULL);
    EXPECT_EQ(global_str("n"), "2");
}

TEST_F(ImportTest, EmptySearchPathForcesBuiltins) {
    write("mod.py", "X = 1\n");
    // mod is imported successfully first, so the refusal below shows that an empty sys.path shuts
    // out even a module that was already loaded from a file.
    ASSERT_EQ(run("import mod\nimport sys\nsys.path = []\n"), VT_OBJ_NULL);
    // run returns the exception instead of letting it escape, so it is raised again for
    // EXPECT_RAISES to examine.
    EXPECT_RAISES([&] { nlr_raise(run("import mod\n")); }, vt_type_ImportError, "ImportError: no module named 'mod'");
}

TEST_F(ImportTest, PathsCannotLeaveTheRoot) {
    // The name extends the root's own path, so a check that compared only the leading characters
    // would take this directory for part of the root.
    std::string outside = dir + "_outside";
    mkdir(outside.c_str(), 0755);
    std::ofstream(outside + "/secret.py") << "LEAK = 1\n";
    // Three kinds of link lead outside: one to a directory, one to an existing file and one to a
    // file that doesn't exist yet.
    symlink(outside.c_str(), (dir + "/link").c_str());
    symlink((outside + "/secret.py").c_str(), (dir + "/secret.py").c_str());
    symlink((outside + "/new.txt").c_str(), (dir + "/dangling.txt").c_str());
    write("inside.txt", "in");
    vt_obj_t fs = VT_STATE_VM(vfs_mount_table)->obj;
    char host[PATH_MAX];
    // Going up from the root stays at the root, so the three ".." steps vanish and the path
    // resolves to inside.txt in the mounted directory.
    EXPECT_TRUE(vt_vfs_hostdir_resolve(fs, "/../../../inside.txt", host, true));
    EXPECT_EQ(std::string(host), dir + "/inside.txt");
    EXPECT_FALSE(vt_vfs_hostdir_resolve(fs, "/link/secret.py", host, true));
    EXPECT_FALSE(vt_vfs_hostdir_resolve(fs, "/secret.py", host, true));
    // False is passed for targets that don't exist yet, as when a file is about to be created, and
    // the link must still be refused.
    EXPECT_FALSE(vt_vfs_hostdir_resolve(fs, "/dangling.txt", host, false));
    EXPECT_FALSE(vt_vfs_hostdir_resolve(fs, "/link/new.txt", host, false));
    EXPECT_EQ(vt_vfs_import_stat("/link/secret.py"), VT_IMPORT_STAT_NO_EXIST);
    EXPECT_RAISES([&] { nlr_raise(run("import secret\n")); }, vt_type_ImportError,
                  "ImportError: no module named 'secret'");
    vt_obj_t exc = run("open('dangling.txt', 'w')\n");
    ASSERT_NE(exc, VT_OBJ_NULL);
    EXPECT_EQ(vt_obj_get_type(exc), &vt_type_OSError);
    struct stat st;
    // Opening the dangling link for writing would have created its target, so the missing file
    // confirms that the refusal came before any host file was made.
    EXPECT_NE(stat((outside + "/new.txt").c_str(), &st), 0);
    ASSERT_EQ(run("with open('../../inside.txt') as f:\n    t = f.read()\n"), VT_OBJ_NULL);
    EXPECT_EQ(global_str("t"), "in");
    // This directory lies beside the temporary one, so TearDown doesn't remove it.
    std::string cmd = "rm -rf '" + outside + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

// ---- Precompiled files ----

vt_obj_t load_and_run(const std::vector<byte> &data) {
    // Runs the code in the current globals, which lets global() read what it assigned.
    return vt_test_catch([&] { vty_load_and_run(data, vt_globals_get()); });
}

TEST_F(ImportTest, SavedCodeLoadsAndRuns) {
    std::vector<byte> data =
        vty_compile("def f(a, b=2):\n    return (a, b, 'k', 1.5, 10**30, None, 2.5j, 3+4j, -0.5j)\nr = f(1)\n");
    ASSERT_GE(data.size(), 4u);
    // The four header bytes are the magic letter, the version, a byte whose low two bits hold the
    // sub-version, and the width of small integers in bits.
    EXPECT_EQ(data[0], 'F');
    EXPECT_EQ(data[1], 6);
    EXPECT_EQ(data[2], 3);
    EXPECT_EQ(data[3], 31);
    ASSERT_EQ(load_and_run(data), VT_OBJ_NULL);
    // The last item prints as (-0-0.5j) because negating 0.5j negates its zero real part as well.
    EXPECT_EQ(vt_test_print(global("r"), PRINT_REPR),
              "(1, 2, 'k', 1.5, 1000000000000000000000000000000, None, 2.5j, (3+4j), (-0-0.5j))");
}

TEST_F(ImportTest, ForeignAndCorruptFilesAreRefused) {
    std::vector<byte> good = vty_compile("x = 'abc'\ny = b'by'\nz = 1.5\ndef g():\n    return x\n");
    struct case_t {
        const char *what;
        size_t offset;
        byte value;
        const char *text;
    };
    // Every row changes one byte of a good file. In byte 2 the architecture sits above the
    // sub-version, so 0x03 | (6 << 2) is 27. Native code gets its own message only when the
    // sub-version is 3; with 2 the general refusal wins.
    const case_t cases[] = {
        {"interpreter family's magic", 0, 'V', "ValueError: Vantic .vty file; use Ferrowick vty-cross"},
        {"other magic", 0, 'X', "ValueError: incompatible .vty file"},
        {"version 5", 1, 5, "ValueError: incompatible .vty file"},
        {"native architecture, sub-version 3", 2, 0x03 | (6 << 2), "ValueError: native code in .vty unsupported"},
        {"native architecture, sub-version 2", 2, 0x02 | (6 << 2), "ValueError: incompatible .vty file"},
        {"flag bit 6", 2, 0x43, "ValueError: incompatible .vty file"},
        {"63-bit small integers", 3, 63, "ValueError: incompatible .vty file"},
    };
    for (const case_t &c : cases) {
        std::vector<byte> bad = good;
        bad[c.offset] = c.value;
        vt_obj_t exc = load_and_run(bad);
        ASSERT_NE(exc, VT_OBJ_NULL) << c.what;
        EXPECT_EQ(vt_test_exception_text(exc), c.text) << c.what;
    }
    // Every truncation is refused.
    for (size_t len = 0; len < good.size(); len++) {
        std::vector<byte> cut(good.begin(), good.begin() + len);
        vt_obj_t exc = load_and_run(cut);
        ASSERT_NE(exc, VT_OBJ_NULL) << "truncated to " << len;
        EXPECT_EQ(vt_test_exception_text(exc), "ValueError: incompatible .vty file") << "truncated to " << len;
    }
    // Corrupted headers and constant tables are refused or load; none crashes. (The
    // loader checks the code's indices and bounds, not its stack discipline.)
    size_t code_start = vty_raw_code_offset(good);
    // Starts after the header, which the table above covers, and stops where the code begins,
    // since altered instructions could load and then be executed.
    for (size_t i = 4; i < code_start; i++) {
        for (byte v : {byte(0x00), byte(0x7f), byte(0xff), byte(good[i] ^ 0x01)}) {
            std::vector<byte> bad = good;
            bad[i] = v;
            // The result is ignored on purpose, because either a refusal or a successful load is
            // acceptable here.
            load_and_run(bad);
        }
    }
    std::vector<byte> native = good;
    native[2] = 0x03 | (6 << 2);
    native[3] = 31;
    EXPECT_EQ(vt_test_exception_text(load_and_run(native)), "ValueError: native code in .vty unsupported");
}

// Every length and count in a file is checked against what the file holds before it
// sizes an allocation: such files are refused, none wraps a size or allocates it.
TEST_F(ImportTest, LengthsAndCountsBeyondTheFileAreRefused) {
    // Header, 3 strings ("p4.py", <module>, print) and one constant, then the constant
    // and the rest of a small module.
    const std::string head = "4606031f03010a70342e7079000f8177";
    const std::string rest = "0060080201110223003401595163";
    // Each middle part is spliced between the same head and rest, so only the constant differs
    // between rows. The longest resulting file is 42 bytes, far below every size claimed. The
    // nested tuples repeat an oversized count at three levels.
    const char *const cases[][2] = {
        {"str of length 2**32 - 1", "058fffffff7f6100"},
        {"bytes of length 2**31 - 1", "0687ffffff7f6100"},
        {"int text of length 2**28", "078180808000313200"},
        {"float text of length 2**30", "0884808080803100"},
        {"complex text of length 2**30", "0984808080803100"},
        {"tuple of 2**30 - 1 items", "0a83ffffff7f070131"},
        {"tuple of 65535 nested tuples", "0a83ff7f0a83ff7f0a83ff7f"},
    };
    for (const auto &c : cases) {
        std::vector<byte> data = vty_from_hex((head + c[1] + rest).c_str());
        EXPECT_EQ(vt_test_exception_text(load_and_run(data)), "ValueError: incompatible .vty file") << c[0];
    }
    // These counts and lengths lie outside the constant table and can't be spliced in, so each row
    // is a whole file.
    const char *const files[][2] = {
        {"65535 strings and 65535 constants claimed", "4606031f83ff7f83ff7f0f"},
        {"code of length 2**29 - 1", "4606031f00008fffffff78"},
        {"65535 children", "4606031f00001c60000083ff7f"},
    };
    for (const auto &c : files) {
        EXPECT_EQ(vt_test_exception_text(load_and_run(vty_from_hex(c[1]))), "ValueError: incompatible .vty file")
            << c[0];
    }
}

// No pre.py exists, so the import has to settle for the precompiled file, and __file__ shows both
// that choice and the /lib entry that found it.
TEST_F(ImportTest, VtyFileImportsBeforeMissingSource) {
    std::vector<byte> data = vty_compile("V = 'precompiled'\n");
    // Written in binary so the bytes reach the loader unchanged, through a temporary stream that
    // is closed before the import below.
    std::ofstream(dir + "/lib/pre.vty", std::ios::binary).write(reinterpret_cast<const char *>(data.data()),
                                                                 static_cast<std::streamsize>(data.size()));
    ASSERT_EQ(run("import pre\nv = pre.V\nf = pre.__file__\n"), VT_OBJ_NULL);
    EXPECT_EQ(global_str("v"), "precompiled");
    EXPECT_EQ(global_str("f"), "/lib/pre.vty");
}

}  // namespace
