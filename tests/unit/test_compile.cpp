/*
 * Checks the compiler from source text to bytecode: a string goes through the lexer, the parser
 * and vt_compile_to_raw_code, and the result is compared as a text listing, as raw bytes or as
 * table contents, while bad sources are compared by the exception they raise. The helpers at the
 * top do the compiling and printing, and two static tables hold source and expected result pairs
 * that loops in the tests walk through. Compiling and printing need a running runtime, so every
 * test uses a fixture: one for ordinary sources and one that starts its own 2 MiB heap for very
 * large ones. Errors leave the compiler as raised exceptions, so each compile runs inside
 * vt_test_catch, which hands back the exception, or VT_OBJ_NULL when there was none.
 */
#include <gtest/gtest.h>

#include "py/gc.h"

#include <cstring>
#include <string>
#include <string_view>

#include "py/compile.h"
#include "py/lexer.h"
#include "py/parse.h"
#include "py/runtime.h"
#include "py/showbc.h"
#include "tests/unit/test_env.h"

namespace {

// Output callback for vt_print_t: data is the std::string given as the first field of the printer.
// The length is passed on to append, so a chunk needs no terminator and may contain zero bytes.
void append_to_string(void *data, const char *str, size_t len) { static_cast<std::string *>(data)->append(str, len); }

// Runs all three stages on src and lets any exception pass out, so callers wrap it in
// vt_test_catch. The kind selects the grammar's start rule, and is_repl is handed only to the
// compile stage. The defaults compile src as a whole file outside the REPL.
vt_compiled_module_t compile_source(std::string_view src, vt_parse_input_kind_t kind = VT_PARSE_FILE_INPUT,
                                    bool is_repl = false) {
    // The lexer gets a pointer and a length, so src need not end in a zero byte. The file name
    // given here and to the compile step is the one tests later expect in string table entry 0 and
    // in tracebacks.
    vt_lexer_t *lex = vt_lexer_new_from_str_len(VT_QSTR__lt_string_gt_, src.data(), src.size(), 0);
    vt_parse_tree_t tree = vt_parse(lex, kind);
    return vt_compile_to_raw_code(&tree, VT_QSTR__lt_string_gt_, is_repl);
}

// Every scope of the module, prelude and code, as text; or the exception raised.
std::string listing(const std::string &src, vt_parse_input_kind_t kind = VT_PARSE_FILE_INPUT, bool is_repl = false) {
    // Declared outside the lambda because the printer appends to it through a pointer while the
    // lambda runs, and the text is needed after it ends.
    std::string out;
    // Compiling and printing share one catch, so an exception from either stage ends up in the
    // same place. The constants table is passed along because operands in the bytecode are indexes
    // into it, and the names in the listing come from there.
    vt_obj_t exc = vt_test_catch([&] {
        vt_compiled_module_t m = compile_source(src, kind, is_repl);
        vt_print_t print{&out, append_to_string};
        vt_bc_print_raw_code_tree(&print, m.raw_code, &m.context->constants);
    });
    // An exception replaces whatever was printed so far. A case that fails to compile therefore
    // shows up in a comparison as "raised SyntaxError: ..." against the expected listing, instead
    // of as a truncated one.
    if (exc != VT_OBJ_NULL) {
        return "raised " + vt_test_exception_text(exc);
    }
    return out;
}

// The instructions of a raw code record.
std::vector<byte> opcodes_of(const vt_raw_code_t *rc) {
    // The decoder reads the header at the start of fun_data and leaves pr.opcodes pointing at the
    // first instruction in that same buffer. The copy runs from there to the end given by
    // fun_data_len, so the header is left out and index 0 of the result is the first opcode.
    vt_bytecode_prelude_t pr;
    vt_bc_prelude_decode(rc->fun_data, &pr);
    return std::vector<byte>(pr.opcodes, rc->fun_data + rc->fun_data_len);
}

// Fixture for tests whose sources are small; it adds nothing to VtTest and gives these tests their
// own suite name.
class Compile : public VtTest {};

// Fixture for sources of thousands of lines or brackets. It derives from the plain gtest class and
// not from VtTest, because it starts the runtime itself with a chosen heap size.
class CompileBig : public ::testing::Test {
protected:
    // Only heap_bytes is changed, to 2 * 1024 * 1024 = 2097152 bytes; the other options keep the
    // defaults of vt_test_options_t. This must finish before the test body compiles anything.
    void SetUp() override {
        vt_test_options_t opts;
        opts.heap_bytes = 2 * 1024 * 1024;
        vt_test_start(opts);
    }
    // Pairs with vt_test_start in SetUp. gtest also runs it after a failed ASSERT in the body, so
    // an early return from a test does not leave this runtime started.
    void TearDown() override { vt_test_stop(); }
};

// One row of the listing table. The fields point to string literals, which live for the whole
// program, so rows can be constant data with no ownership to manage.
struct listing_case_t {
    // Takes no part in the comparison; it is printed on a mismatch to tell which row failed.
    const char *name;
    const char *source;
    // Compared character for character, including the final newline and the trailing blanks. Rows
    // such as "args: * " and "args: " end in a space where a comprehension's hidden parameter has
    // no name to print, so an editor that strips trailing blanks would break them. A change to
    // instruction sizes moves the offsets, the jump targets and the lines row together: in
    // try_finally the handler is at 8 because the instructions before it take 2 + 2 + 2 + 1 + 1
    // bytes.
    const char *expected;
};

// Expected listings of the sequences that are easy to get wrong. Jump operands are
// shown as absolute targets; the lines row is (offset:line) at each step.
const listing_case_t listing_cases[] = {
    {"with",
     R"py(with a as b, c:
    x
)py",
     R"(code <module> state=7 exc=2 flags=0x00 pos=0 kwonly=0 defpos=0
  lines: 11:2
  0000 LOAD_NAME a
  0002 SETUP_WITH 18
  0004 STORE_NAME b
  0006 LOAD_NAME c
  0008 SETUP_WITH 15
  0010 POP_TOP
  0011 LOAD_NAME x
  0013 POP_TOP
  0014 LOAD_CONST_NONE
  0015 WITH_CLEANUP
  0016 END_FINALLY
  0017 LOAD_CONST_NONE
  0018 WITH_CLEANUP
  0019 END_FINALLY
  0020 LOAD_CONST_NONE
  0021 RETURN_VALUE
)"},
    {"try_finally",
     R"py(try:
    f()
finally:
    g()
)py",
     R"(code <module> state=4 exc=1 flags=0x00 pos=0 kwonly=0 defpos=0
  lines: 2:2 8:4
  0000 SETUP_FINALLY 8
  0002 LOAD_NAME f
  0004 CALL_FUNCTION n=0 nkw=0
  0006 POP_TOP
  0007 LOAD_CONST_NONE
  0008 LOAD_NAME g
  0010 CALL_FUNCTION n=0 nkw=0
  0012 POP_TOP
  0013 END_FINALLY
  0014 LOAD_CONST_NONE
  0015 RETURN_VALUE
)"},
    {"try_except_names",
     R"py(try:
    f()
except E as e:
    g(e)
except:
    h()
else:
    i()
)py",
     R"(code <module> state=6 exc=2 flags=0x00 pos=0 kwonly=0 defpos=0
  lines: 2:2 19:4 36:6 43:8
  0000 SETUP_EXCEPT 9
  0002 LOAD_NAME f
  0004 CALL_FUNCTION n=0 nkw=0
  0006 POP_TOP
  0007 POP_EXCEPT_JUMP 43
  0009 DUP_TOP
  0010 LOAD_NAME E
  0012 BINARY_OP exception-match
  0013 POP_JUMP_IF_FALSE 35
  0015 STORE_NAME e
  0017 SETUP_FINALLY 27
  0019 LOAD_NAME g
  0021 LOAD_NAME e
  0023 CALL_FUNCTION n=1 nkw=0
  0025 POP_TOP
  0026 LOAD_CONST_NONE
  0027 LOAD_CONST_NONE
  0028 STORE_NAME e
  0030 DELETE_NAME e
  0032 END_FINALLY
  0033 POP_EXCEPT_JUMP 48
  0035 POP_TOP
  0036 LOAD_NAME h
  0038 CALL_FUNCTION n=0 nkw=0
  0040 POP_TOP
  0041 POP_EXCEPT_JUMP 48
  0043 LOAD_NAME i
  0045 CALL_FUNCTION n=0 nkw=0
  0047 POP_TOP
  0048 LOAD_CONST_NONE
  0049 RETURN_VALUE
)"},
    {"list_comprehension",
     R"py(def f(n):
    return [x * y for x in range(n) if x for y in n]
)py",
     R"(code <module> state=1 exc=0 flags=0x00 pos=0 kwonly=0 defpos=0
  lines:
  0000 MAKE_FUNCTION child 0
  0002 STORE_NAME f
  0004 LOAD_CONST_NONE
  0005 RETURN_VALUE
code f state=4 exc=0 flags=0x00 pos=1 kwonly=0 defpos=0
  args: n
  cells: 0
  lines: 0:2
  0000 LOAD_FAST 0
  0001 MAKE_CLOSURE child 0 n=1
  0004 LOAD_GLOBAL range
  0006 LOAD_DEREF 0
  0008 CALL_FUNCTION n=1 nkw=0
  0010 CALL_FUNCTION n=1 nkw=0
  0012 RETURN_VALUE
code <listcomp> state=15 exc=0 flags=0x00 pos=2 kwonly=0 defpos=0
  args: * 
  lines: 0:2
  0000 BUILD_LIST 0
  0002 LOAD_FAST 1
  0003 GET_ITER_STACK
  0004 FOR_ITER 25
  0006 STORE_FAST 2
  0007 LOAD_FAST 2
  0008 POP_JUMP_IF_FALSE 4
  0010 LOAD_DEREF 0
  0012 GET_ITER_STACK
  0013 FOR_ITER 23
  0015 STORE_FAST 3
  0016 LOAD_FAST 2
  0017 LOAD_FAST 3
  0018 BINARY_OP *
  0019 STORE_COMP list 9
  0021 JUMP 13
  0023 JUMP 4
  0025 RETURN_VALUE
)"},
    {"generator_and_dict_comprehension",
     R"py(g = (i for i in a)
d = {k: v for k, v in a}
)py",
     R"(code <module> state=2 exc=0 flags=0x00 pos=0 kwonly=0 defpos=0
  lines: 9:2
  0000 MAKE_FUNCTION child 0
  0002 LOAD_NAME a
  0004 GET_ITER
  0005 CALL_FUNCTION n=1 nkw=0
  0007 STORE_NAME g
  0009 MAKE_FUNCTION child 1
  0011 LOAD_NAME a
  0013 CALL_FUNCTION n=1 nkw=0
  0015 STORE_NAME d
  0017 LOAD_CONST_NONE
  0018 RETURN_VALUE
code <genexpr> state=7 exc=0 flags=0x01 pos=1 kwonly=0 defpos=0
  args: 
  lines:
  0000 LOAD_NULL
  0001 LOAD_FAST 0
  0002 LOAD_NULL
  0003 LOAD_NULL
  0004 FOR_ITER 12
  0006 STORE_FAST 1
  0007 LOAD_FAST 1
  0008 YIELD_VALUE
  0009 POP_TOP
  0010 JUMP 4
  0012 LOAD_CONST_NONE
  0013 RETURN_VALUE
code <dictcomp> state=10 exc=0 flags=0x00 pos=1 kwonly=0 defpos=0
  args: 
  lines: 0:2
  0000 BUILD_MAP 0
  0002 LOAD_FAST 0
  0003 GET_ITER_STACK
  0004 FOR_ITER 16
  0006 UNPACK_SEQUENCE 2
  0008 STORE_FAST 1
  0009 STORE_FAST 2
  0010 LOAD_FAST 2
  0011 LOAD_FAST 1
  0012 STORE_COMP dict 6
  0014 JUMP 4
  0016 RETURN_VALUE
)"},
    {"closure_cell_parameter",
     R"py(def f(x):
    def g():
        return x
    return g
)py",
     R"(code <module> state=1 exc=0 flags=0x00 pos=0 kwonly=0 defpos=0
  lines:
  0000 MAKE_FUNCTION child 0
  0002 STORE_NAME f
  0004 LOAD_CONST_NONE
  0005 RETURN_VALUE
code f state=3 exc=0 flags=0x00 pos=1 kwonly=0 defpos=0
  args: x
  cells: 0
  lines: 0:2 5:4
  0000 LOAD_FAST 0
  0001 MAKE_CLOSURE child 0 n=1
  0004 STORE_FAST 1
  0005 LOAD_FAST 1
  0006 RETURN_VALUE
code g state=2 exc=0 flags=0x00 pos=1 kwonly=0 defpos=0
  args: *
  lines: 0:3
  0000 LOAD_DEREF 0
  0002 RETURN_VALUE
)"},
    {"nonlocal_global",
     R"py(def f():
    global g
    x = 1
    def h():
        nonlocal x
        x = 2
        g = 3
    return h
)py",
     R"(code <module> state=1 exc=0 flags=0x00 pos=0 kwonly=0 defpos=0
  lines:
  0000 MAKE_FUNCTION child 0
  0002 STORE_NAME f
  0004 LOAD_CONST_NONE
  0005 RETURN_VALUE
code f state=3 exc=0 flags=0x00 pos=0 kwonly=0 defpos=0
  cells: 1
  lines: 0:2 0:3 3:4 8:7 8:8
  0000 LOAD_CONST_SMALL_INT 1
  0001 STORE_DEREF 1
  0003 LOAD_FAST 1
  0004 MAKE_CLOSURE child 0 n=1
  0007 STORE_FAST 0
  0008 LOAD_FAST 0
  0009 RETURN_VALUE
code h state=3 exc=0 flags=0x00 pos=1 kwonly=0 defpos=0
  args: *
  lines: 0:4 0:5 0:6 3:7
  0000 LOAD_CONST_SMALL_INT 2
  0001 STORE_DEREF 0
  0003 LOAD_CONST_SMALL_INT 3
  0004 STORE_FAST 1
  0005 LOAD_CONST_NONE
  0006 RETURN_VALUE
)"},
    {"unpacking",
     R"py(a, *b, c = x
a, b = b, a
a, b, c = c, b, a
[] = y
)py",
     R"(code <module> state=3 exc=0 flags=0x00 pos=0 kwonly=0 defpos=0
  lines: 11:2 20:3 36:4
  0000 LOAD_NAME x
  0002 UNPACK_EX 1 1
  0005 STORE_NAME a
  0007 STORE_NAME b
  0009 STORE_NAME c
  0011 LOAD_NAME b
  0013 LOAD_NAME a
  0015 ROT_TWO
  0016 STORE_NAME a
  0018 STORE_NAME b
  0020 LOAD_NAME c
  0022 LOAD_NAME b
  0024 LOAD_NAME a
  0026 BUILD_TUPLE 3
  0028 UNPACK_SEQUENCE 3
  0030 STORE_NAME a
  0032 STORE_NAME b
  0034 STORE_NAME c
  0036 LOAD_NAME y
  0038 UNPACK_SEQUENCE 0
  0040 LOAD_CONST_NONE
  0041 RETURN_VALUE
)"},
    {"chained_comparison",
     R"py(r = a < b < c
s = a not in b is not c
)py",
     R"(code <module> state=3 exc=0 flags=0x00 pos=0 kwonly=0 defpos=0
  lines: 18:2
  0000 LOAD_NAME a
  0002 LOAD_NAME b
  0004 DUP_TOP
  0005 ROT_THREE
  0006 BINARY_OP <
  0007 JUMP_IF_FALSE_OR_POP 14
  0009 LOAD_NAME c
  0011 BINARY_OP <
  0012 JUMP 16
  0014 ROT_TWO
  0015 POP_TOP
  0016 STORE_NAME r
  0018 LOAD_NAME a
  0020 LOAD_NAME b
  0022 DUP_TOP
  0023 ROT_THREE
  0024 BINARY_OP in
  0025 UNARY_OP not
  0026 JUMP_IF_FALSE_OR_POP 34
  0028 LOAD_NAME c
  0030 BINARY_OP is
  0031 UNARY_OP not
  0032 JUMP 36
  0034 ROT_TWO
  0035 POP_TOP
  0036 STORE_NAME s
  0038 LOAD_CONST_NONE
  0039 RETURN_VALUE
)"},
    {"star_calls",
     R"py(f(*a, k=1, **d)
f(k=1, *args)
o.m(*a)
)py",
     R"(code <module> state=7 exc=0 flags=0x00 pos=0 kwonly=0 defpos=0
  lines: 15:2 27:3
  0000 LOAD_NAME f
  0002 LOAD_NAME a
  0004 LOAD_CONST_STRING k
  0006 LOAD_CONST_SMALL_INT 1
  0007 LOAD_NULL
  0008 LOAD_NAME d
  0010 LOAD_CONST_SMALL_INT 1
  0011 CALL_FUNCTION_VAR_KW n=1 nkw=2
  0014 POP_TOP
  0015 LOAD_NAME f
  0017 LOAD_NAME args
  0019 LOAD_CONST_STRING k
  0021 LOAD_CONST_SMALL_INT 1
  0022 LOAD_CONST_SMALL_INT 1
  0023 CALL_FUNCTION_VAR_KW n=1 nkw=1
  0026 POP_TOP
  0027 LOAD_NAME o
  0029 LOAD_METHOD m
  0031 LOAD_NAME a
  0033 LOAD_CONST_SMALL_INT 1
  0034 CALL_METHOD_VAR_KW n=1 nkw=0
  0036 POP_TOP
  0037 LOAD_CONST_NONE
  0038 RETURN_VALUE
)"},
    {"decorators",
     R"py(@d
@e.f(1)
def g():
    pass
)py",
     R"(code <module> state=3 exc=0 flags=0x00 pos=0 kwonly=0 defpos=0
  lines:
  0000 LOAD_NAME d
  0002 LOAD_NAME e
  0004 LOAD_ATTR f
  0006 LOAD_CONST_SMALL_INT 1
  0007 CALL_FUNCTION n=1 nkw=0
  0009 MAKE_FUNCTION child 0
  0011 CALL_FUNCTION n=1 nkw=0
  0013 CALL_FUNCTION n=1 nkw=0
  0015 STORE_NAME g
  0017 LOAD_CONST_NONE
  0018 RETURN_VALUE
code g state=1 exc=0 flags=0x00 pos=0 kwonly=0 defpos=0
  lines: 0:4
  0000 LOAD_CONST_NONE
  0001 RETURN_VALUE
)"},
    {"defaults_and_kwonly",
     R"py(def f(a, b=1, *c, d, e=2, **g):
    return a
)py",
     R"(code <module> state=4 exc=0 flags=0x00 pos=0 kwonly=0 defpos=0
  lines:
  0000 LOAD_CONST_SMALL_INT 1
  0001 BUILD_TUPLE 1
  0003 BUILD_MAP 0
  0005 LOAD_CONST_SMALL_INT 2
  0006 LOAD_CONST_STRING e
  0008 STORE_MAP
  0009 MAKE_FUNCTION_DEFARGS child 0
  0011 STORE_NAME f
  0013 LOAD_CONST_NONE
  0014 RETURN_VALUE
code f state=7 exc=0 flags=0x0e pos=2 kwonly=2 defpos=1
  args: a b e d
  lines: 0:2
  0000 LOAD_FAST 0
  0001 RETURN_VALUE
)"},
    {"class_super",
     R"py(class A(B):
    def f(self):
        return super().f(1)
)py",
     R"(code <module> state=4 exc=0 flags=0x00 pos=0 kwonly=0 defpos=0
  lines:
  0000 LOAD_BUILD_CLASS
  0001 MAKE_FUNCTION child 0
  0003 LOAD_CONST_STRING A
  0005 LOAD_NAME B
  0007 CALL_FUNCTION n=3 nkw=0
  0009 STORE_NAME A
  0011 LOAD_CONST_NONE
  0012 RETURN_VALUE
code A state=2 exc=0 flags=0x00 pos=0 kwonly=0 defpos=0
  cells: 0
  lines: 8:2
  0000 LOAD_NAME __name__
  0002 STORE_NAME __module__
  0004 LOAD_CONST_STRING A
  0006 STORE_NAME __qualname__
  0008 LOAD_FAST 0
  0009 MAKE_CLOSURE child 0 n=1
  0012 STORE_NAME f
  0014 LOAD_FAST 0
  0015 RETURN_VALUE
code f state=5 exc=0 flags=0x00 pos=2 kwonly=0 defpos=0
  args: * self
  lines: 0:3
  0000 LOAD_GLOBAL super
  0002 LOAD_DEREF 0
  0004 LOAD_FAST 1
  0005 LOAD_SUPER_METHOD f
  0007 LOAD_CONST_SMALL_INT 1
  0008 CALL_METHOD n=1 nkw=0
  0010 RETURN_VALUE
)"},
    {"class_star_bases",
     R"py(class A(*b, metaclass=M):
    pass
)py",
     R"(code <module> state=7 exc=0 flags=0x00 pos=0 kwonly=0 defpos=0
  lines:
  0000 LOAD_BUILD_CLASS
  0001 MAKE_FUNCTION child 0
  0003 LOAD_CONST_STRING A
  0005 LOAD_NAME b
  0007 LOAD_CONST_STRING metaclass
  0009 LOAD_NAME M
  0011 LOAD_CONST_SMALL_INT 4
  0012 CALL_FUNCTION_VAR_KW n=3 nkw=1
  0015 STORE_NAME A
  0017 LOAD_CONST_NONE
  0018 RETURN_VALUE
code A state=1 exc=0 flags=0x00 pos=0 kwonly=0 defpos=0
  lines: 8:2
  0000 LOAD_NAME __name__
  0002 STORE_NAME __module__
  0004 LOAD_CONST_STRING A
  0006 STORE_NAME __qualname__
  0008 LOAD_CONST_NONE
  0009 RETURN_VALUE
)"},
    {"for_loop_break_in_try",
     R"py(for i in x:
    try:
        break
    finally:
        pass
    if i:
        break
    continue
)py",
     R"(code <module> state=10 exc=1 flags=0x00 pos=0 kwonly=0 defpos=0
  lines: 7:2 9:3 12:5 13:6 17:7 23:8
  0000 LOAD_NAME x
  0002 GET_ITER_STACK
  0003 FOR_ITER 25
  0005 STORE_NAME i
  0007 SETUP_FINALLY 12
  0009 UNWIND_JUMP 25 depth=1 for
  0012 END_FINALLY
  0013 LOAD_NAME i
  0015 POP_JUMP_IF_FALSE 23
  0017 POP_TOP
  0018 POP_TOP
  0019 POP_TOP
  0020 POP_TOP
  0021 JUMP 25
  0023 JUMP 3
  0025 LOAD_CONST_NONE
  0026 RETURN_VALUE
)"},
    {"range_loops",
     R"py(for i in range(10, 0, -1):
    pass
for i in range(n):
    pass
else:
    e()
for i in range(n, m, k):
    pass
)py",
     R"(code <module> state=5 exc=0 flags=0x00 pos=0 kwonly=0 defpos=0
  lines: 6:2 14:3 22:4 31:6 40:7 55:8
  0000 LOAD_CONST_SMALL_INT 10
  0001 JUMP 8
  0003 DUP_TOP
  0004 STORE_NAME i
  0006 LOAD_CONST_SMALL_INT -1
  0007 BINARY_OP +=
  0008 DUP_TOP
  0009 LOAD_CONST_SMALL_INT 0
  0010 BINARY_OP >
  0011 POP_JUMP_IF_TRUE 3
  0013 POP_TOP
  0014 LOAD_NAME n
  0016 LOAD_CONST_SMALL_INT 0
  0017 JUMP 24
  0019 DUP_TOP
  0020 STORE_NAME i
  0022 LOAD_CONST_SMALL_INT 1
  0023 BINARY_OP +=
  0024 DUP_TOP_TWO
  0025 ROT_TWO
  0026 BINARY_OP <
  0027 POP_JUMP_IF_TRUE 19
  0029 POP_TOP
  0030 POP_TOP
  0031 LOAD_NAME e
  0033 CALL_FUNCTION n=0 nkw=0
  0035 POP_TOP
  0036 JUMP 40
  0038 POP_TOP
  0039 POP_TOP
  0040 LOAD_NAME range
  0042 LOAD_NAME n
  0044 LOAD_NAME m
  0046 LOAD_NAME k
  0048 CALL_FUNCTION n=3 nkw=0
  0050 GET_ITER_STACK
  0051 FOR_ITER 57
  0053 STORE_NAME i
  0055 JUMP 51
  0057 LOAD_CONST_NONE
  0058 RETURN_VALUE
)"},
    {"while_forms",
     R"py(while True:
    pass
while False:
    pass
else:
    e()
while c:
    pass
)py",
     R"(code <module> state=1 exc=0 flags=0x00 pos=0 kwonly=0 defpos=0
  lines: 0:2 2:3 2:6 7:7 9:8
  0000 JUMP 0
  0002 LOAD_NAME e
  0004 CALL_FUNCTION n=0 nkw=0
  0006 POP_TOP
  0007 JUMP 9
  0009 LOAD_NAME c
  0011 POP_JUMP_IF_TRUE 9
  0013 LOAD_CONST_NONE
  0014 RETURN_VALUE
)"},
    {"conditions",
     R"py(if a and not b or c:
    x()
elif 0:
    y()
else:
    z()
)py",
     R"(code <module> state=1 exc=0 flags=0x00 pos=0 kwonly=0 defpos=0
  lines: 12:2 19:5 19:6
  0000 LOAD_NAME a
  0002 POP_JUMP_IF_FALSE 8
  0004 LOAD_NAME b
  0006 POP_JUMP_IF_FALSE 12
  0008 LOAD_NAME c
  0010 POP_JUMP_IF_FALSE 19
  0012 LOAD_NAME x
  0014 CALL_FUNCTION n=0 nkw=0
  0016 POP_TOP
  0017 JUMP 24
  0019 LOAD_NAME z
  0021 CALL_FUNCTION n=0 nkw=0
  0023 POP_TOP
  0024 LOAD_CONST_NONE
  0025 RETURN_VALUE
)"},
    {"walrus_in_comprehension",
     R"py(def f():
    x = [i for i in range(3) if (last := i)]
    return last
)py",
     R"(code <module> state=1 exc=0 flags=0x00 pos=0 kwonly=0 defpos=0
  lines:
  0000 MAKE_FUNCTION child 0
  0002 STORE_NAME f
  0004 LOAD_CONST_NONE
  0005 RETURN_VALUE
code f state=5 exc=0 flags=0x00 pos=0 kwonly=0 defpos=0
  cells: 1
  lines: 0:2 12:3
  0000 LOAD_FAST 1
  0001 MAKE_CLOSURE child 0 n=1
  0004 LOAD_GLOBAL range
  0006 LOAD_CONST_SMALL_INT 3
  0007 CALL_FUNCTION n=1 nkw=0
  0009 CALL_FUNCTION n=1 nkw=0
  0011 STORE_FAST 0
  0012 LOAD_DEREF 1
  0014 RETURN_VALUE
code <listcomp> state=10 exc=0 flags=0x00 pos=2 kwonly=0 defpos=0
  args: * 
  lines: 0:2
  0000 BUILD_LIST 0
  0002 LOAD_FAST 1
  0003 GET_ITER_STACK
  0004 FOR_ITER 18
  0006 STORE_FAST 2
  0007 LOAD_FAST 2
  0008 DUP_TOP
  0009 STORE_DEREF 0
  0011 POP_JUMP_IF_FALSE 4
  0013 LOAD_FAST 2
  0014 STORE_COMP list 5
  0016 JUMP 4
  0018 RETURN_VALUE
)"},
    {"imports",
     R"py(import a.b.c
import a.b.c as d
from ... import x
from .m import y as z, w
from m import *
)py",
     R"(code <module> state=3 exc=0 flags=0x00 pos=0 kwonly=0 defpos=0
  lines: 6:2 16:3 28:4 46:5
  0000 LOAD_CONST_SMALL_INT 0
  0001 LOAD_CONST_NONE
  0002 IMPORT_NAME a.b.c
  0004 STORE_NAME a
  0006 LOAD_CONST_SMALL_INT 0
  0007 LOAD_CONST_NONE
  0008 IMPORT_NAME a.b.c
  0010 LOAD_ATTR b
  0012 LOAD_ATTR c
  0014 STORE_NAME d
  0016 LOAD_CONST_SMALL_INT 3
  0017 LOAD_CONST_STRING x
  0019 BUILD_TUPLE 1
  0021 IMPORT_NAME 
  0023 IMPORT_FROM x
  0025 STORE_NAME x
  0027 POP_TOP
  0028 LOAD_CONST_SMALL_INT 1
  0029 LOAD_CONST_STRING y
  0031 LOAD_CONST_STRING w
  0033 BUILD_TUPLE 2
  0035 IMPORT_NAME m
  0037 IMPORT_FROM y
  0039 STORE_NAME z
  0041 IMPORT_FROM w
  0043 STORE_NAME w
  0045 POP_TOP
  0046 LOAD_CONST_SMALL_INT 0
  0047 LOAD_CONST_STRING *
  0049 BUILD_TUPLE 1
  0051 IMPORT_NAME m
  0053 IMPORT_STAR
  0054 LOAD_CONST_NONE
  0055 RETURN_VALUE
)"},
    {"augmented_and_subscripts",
     R"py(x[i] += 1
o.a -= 2
del x[i], o.a, (p, q)
y = x[1:2, ::3]
)py",
     R"(code <module> state=5 exc=0 flags=0x00 pos=0 kwonly=0 defpos=0
  lines: 10:2 20:3 37:4
  0000 LOAD_NAME x
  0002 LOAD_NAME i
  0004 DUP_TOP_TWO
  0005 LOAD_SUBSCR
  0006 LOAD_CONST_SMALL_INT 1
  0007 BINARY_OP +=
  0008 ROT_THREE
  0009 STORE_SUBSCR
  0010 LOAD_NAME o
  0012 DUP_TOP
  0013 LOAD_ATTR a
  0015 LOAD_CONST_SMALL_INT 2
  0016 BINARY_OP -=
  0017 ROT_TWO
  0018 STORE_ATTR a
  0020 LOAD_NAME x
  0022 LOAD_NAME i
  0024 LOAD_NULL
  0025 ROT_THREE
  0026 STORE_SUBSCR
  0027 LOAD_NAME o
  0029 LOAD_NULL
  0030 ROT_TWO
  0031 STORE_ATTR a
  0033 DELETE_NAME p
  0035 DELETE_NAME q
  0037 LOAD_NAME x
  0039 LOAD_CONST_SMALL_INT 1
  0040 LOAD_CONST_SMALL_INT 2
  0041 BUILD_SLICE 2
  0043 LOAD_CONST_NONE
  0044 LOAD_CONST_NONE
  0045 LOAD_CONST_SMALL_INT 3
  0046 BUILD_SLICE 3
  0048 BUILD_TUPLE 2
  0050 LOAD_SUBSCR
  0051 STORE_NAME y
  0053 LOAD_CONST_NONE
  0054 RETURN_VALUE
)"},
    {"lambda_generator_yield",
     R"py(g = lambda: (yield)
def h():
    yield from x
    return (yield 1)
)py",
     R"(code <module> state=1 exc=0 flags=0x00 pos=0 kwonly=0 defpos=0
  lines: 4:2
  0000 MAKE_FUNCTION child 0
  0002 STORE_NAME g
  0004 MAKE_FUNCTION child 1
  0006 STORE_NAME h
  0008 LOAD_CONST_NONE
  0009 RETURN_VALUE
code <lambda> state=1 exc=0 flags=0x01 pos=0 kwonly=0 defpos=0
  lines:
  0000 LOAD_CONST_NONE
  0001 YIELD_VALUE
  0002 POP_TOP
  0003 LOAD_CONST_NONE
  0004 RETURN_VALUE
code h state=2 exc=0 flags=0x01 pos=0 kwonly=0 defpos=0
  lines: 0:3 6:4
  0000 LOAD_GLOBAL x
  0002 GET_ITER
  0003 LOAD_CONST_NONE
  0004 YIELD_FROM
  0005 POP_TOP
  0006 LOAD_CONST_SMALL_INT 1
  0007 YIELD_VALUE
  0008 RETURN_VALUE
)"},
    {"assert_raise",
     R"py(assert x, "m"
raise E from F
)py",
     R"(code <module> state=2 exc=0 flags=0x00 pos=0 kwonly=0 defpos=0
  lines: 11:2
  0000 LOAD_NAME x
  0002 POP_JUMP_IF_TRUE 11
  0004 LOAD_GLOBAL AssertionError
  0006 LOAD_CONST_STRING m
  0008 CALL_FUNCTION n=1 nkw=0
  0010 RAISE_OBJ
  0011 LOAD_NAME E
  0013 LOAD_NAME F
  0015 RAISE_FROM
)"},
    {"ordered_dict_literal",
     R"py(d = OrderedDict({1: a, "k": b})
)py",
     R"(code <module> state=3 exc=0 flags=0x00 pos=0 kwonly=0 defpos=0
  lines:
  0000 LOAD_NAME OrderedDict
  0002 CALL_FUNCTION n=0 nkw=0
  0004 LOAD_NAME a
  0006 LOAD_CONST_SMALL_INT 1
  0007 STORE_MAP
  0008 LOAD_NAME b
  0010 LOAD_CONST_STRING k
  0012 STORE_MAP
  0013 STORE_NAME d
  0015 LOAD_CONST_NONE
  0016 RETURN_VALUE
)"},
    {"async_for_and_with",
     R"py(async def f():
    async for x in y:
        g(x)
    async with m as t:
        h(t)
)py",
     R"(code <module> state=1 exc=0 flags=0x00 pos=0 kwonly=0 defpos=0
  lines:
  0000 MAKE_FUNCTION child 0
  0002 STORE_NAME f
  0004 LOAD_CONST_NONE
  0005 RETURN_VALUE
code f state=9 exc=1 flags=0x11 pos=0 kwonly=0 defpos=0
  lines: 0:2 29:3 38:4 51:5
  0000 LOAD_GLOBAL y
  0002 LOAD_METHOD __aiter__
  0004 CALL_METHOD n=0 nkw=0
  0006 SETUP_EXCEPT 19
  0008 DUP_TOP
  0009 LOAD_METHOD __anext__
  0011 CALL_METHOD n=0 nkw=0
  0013 GET_ITER
  0014 LOAD_CONST_NONE
  0015 YIELD_FROM
  0016 STORE_FAST 0
  0017 POP_EXCEPT_JUMP 29
  0019 DUP_TOP
  0020 LOAD_GLOBAL StopAsyncIteration
  0022 BINARY_OP exception-match
  0023 POP_JUMP_IF_FALSE 28
  0025 POP_TOP
  0026 POP_EXCEPT_JUMP 37
  0028 END_FINALLY
  0029 LOAD_GLOBAL g
  0031 LOAD_FAST 0
  0032 CALL_FUNCTION n=1 nkw=0
  0034 POP_TOP
  0035 JUMP 6
  0037 POP_TOP
  0038 LOAD_GLOBAL m
  0040 DUP_TOP
  0041 LOAD_METHOD __aenter__
  0043 CALL_METHOD n=0 nkw=0
  0045 GET_ITER
  0046 LOAD_CONST_NONE
  0047 YIELD_FROM
  0048 STORE_FAST 1
  0049 SETUP_FINALLY 61
  0051 LOAD_GLOBAL h
  0053 LOAD_FAST 1
  0054 CALL_FUNCTION n=1 nkw=0
  0056 POP_TOP
  0057 LOAD_CONST_NONE
  0058 ROT_TWO
  0059 JUMP 105
  0061 DUP_TOP
  0062 LOAD_CONST_OBJ <class 'BaseException'>
  0064 BINARY_OP exception-match
  0065 POP_JUMP_IF_FALSE 90
  0067 DUP_TOP
  0068 ROT_THREE
  0069 ROT_TWO
  0070 LOAD_METHOD __aexit__
  0072 ROT_THREE
  0073 ROT_THREE
  0074 DUP_TOP
  0075 LOAD_ATTR __class__
  0077 ROT_TWO
  0078 LOAD_CONST_NONE
  0079 CALL_METHOD n=3 nkw=0
  0081 GET_ITER
  0082 LOAD_CONST_NONE
  0083 YIELD_FROM
  0084 POP_JUMP_IF_FALSE 116
  0086 POP_TOP
  0087 LOAD_CONST_NONE
  0088 JUMP 116
  0090 ROT_THREE
  0091 ROT_THREE
  0092 LOAD_METHOD __aexit__
  0094 LOAD_CONST_NONE
  0095 LOAD_CONST_NONE
  0096 LOAD_CONST_NONE
  0097 CALL_METHOD n=3 nkw=0
  0099 GET_ITER
  0100 LOAD_CONST_NONE
  0101 YIELD_FROM
  0102 POP_TOP
  0103 JUMP 116
  0105 LOAD_METHOD __aexit__
  0107 LOAD_CONST_NONE
  0108 LOAD_CONST_NONE
  0109 LOAD_CONST_NONE
  0110 CALL_METHOD n=3 nkw=0
  0112 GET_ITER
  0113 LOAD_CONST_NONE
  0114 YIELD_FROM
  0115 POP_TOP
  0116 END_FINALLY
  0117 LOAD_CONST_NONE
  0118 RETURN_VALUE
)"},
};

}  // namespace

// Several rows pin down scope rules as well as opcodes. A comprehension's first iterable is
// evaluated in the enclosing scope and passed as an argument, while an inner one is read inside
// it: in list_comprehension range(n) is called in f, but the inner n is a LOAD_DEREF through a
// cell. In try_except_names, the name e is set to None before DELETE_NAME, so the delete still
// works when the handler has already deleted e.
TEST_F(Compile, Listings) {
    // Loop rows show how break depends on its surroundings. In for_loop_break_in_try the iterator
    // from GET_ITER_STACK takes four stack slots. A break outside the inner try pops those four
    // and jumps to 25, while the break inside it needs UNWIND_JUMP 25 depth=1 so that the finally
    // block runs first.
    for (const auto &c : listing_cases) {
        // EXPECT and not ASSERT, so one differing row does not hide the rows after it, and a
        // change in the emitter shows its whole effect in one run.
        EXPECT_EQ(listing(c.source), c.expected) << "case " << c.name;
    }
}

// Set VT_COMPILE_SRC to print the listing of a source (a development aid).
TEST_F(Compile, DumpFromEnvironment) {
    // The variable holds Python source text, not a path. Setting it to an empty string still
    // counts as set, and the listing of an empty module is printed.
    const char *src = getenv("VT_COMPILE_SRC");
    if (src == nullptr) {
        // GTEST_SKIP returns from the test body, which keeps a null src from reaching the
        // std::string that listing takes.
        GTEST_SKIP();
    }
    // The listing goes through "%s" because it can hold percent signs itself, for example from a
    // modulo operator, which printf would otherwise read as format directives.
    std::printf("%s", listing(src).c_str());
}

// Picks values on both sides of each change in encoded length. Splitting the expected bytes at
// each STORE_NAME shows it: 47 and -16 take one byte, 48 and -17 take two, and 64 takes three. So
// the one-byte form covers -16 to 47, and a change to that range must change these bytes too.
TEST_F(Compile, SmallIntegerEncodings) {
    // Lives outside the lambda so that the compiled module can be inspected after the catch
    // returns. The same pattern is used in the tests below.
    vt_compiled_module_t m{};
    // Must be an ASSERT: if the compile raised, m would still be zeroed and the next line would
    // follow a null raw_code.
    ASSERT_EQ(vt_test_catch([&] { m = compile_source("x = 47\nx = 48\nx = -17\nx = -16\nx = 64\n"); }), VT_OBJ_NULL);
    // Works on raw bytes because the text listing prints LOAD_CONST_SMALL_INT for every length and
    // would hide the difference.
    std::vector<byte> code = opcodes_of(m.raw_code);
    // STORE_NAME x is 0x16 0x02 (the file name is string 0, the module's name 1).
    std::vector<byte> expected = {0xAF, 0x16, 0x02, 0x22, 0x30, 0x16, 0x02, 0x22, 0x6F, 0x16, 0x02,
                                  0x70, 0x16, 0x02, 0x22, 0x80, 0x40, 0x16, 0x02, 0x51, 0x63};
    EXPECT_EQ(code, expected);
    // These three entries explain the operand of the stores: the file name and the module's block
    // name take slots 0 and 1, so x, the first name used by the code, gets slot 2.
    EXPECT_EQ(m.context->constants.qstr_table[0], VT_QSTR__lt_string_gt_);
    EXPECT_EQ(m.context->constants.qstr_table[1], VT_QSTR__lt_module_gt_);
    EXPECT_EQ(m.context->constants.qstr_table[2], VT_QSTR_x);
}

// Checks the function header twice, as the raw first byte and through the decoder.
TEST_F(Compile, PreludeOfAFunction) {
    // n_state 3 (one parameter, one local, stack 1) and one positional argument: 0x11.
    vt_compiled_module_t m{};
    ASSERT_EQ(vt_test_catch([&] { m = compile_source("def f(a):\n    b = a\n    return b\n"); }), VT_OBJ_NULL);
    // Guards the children[0] access on the next line. The module body is the root record, and the
    // single def is its only child.
    ASSERT_EQ(m.raw_code->n_children, 1u);
    const vt_raw_code_t *f = m.raw_code->children[0];
    EXPECT_EQ(f->kind, VT_CODE_BYTECODE);
    // Looks at the stored byte itself, so a change made to the encoder and the decoder together is
    // still noticed here, although the decoded values below would agree.
    EXPECT_EQ(f->fun_data[0], 0x11);
    vt_bytecode_prelude_t pr;
    vt_bc_prelude_decode(f->fun_data, &pr);
    EXPECT_EQ(pr.n_state, 3u);  // a, b and one stack slot
    EXPECT_EQ(pr.n_pos_args, 1u);
    // The header stores the block name as an index into the module's string table, not as a qstr,
    // so it has to be looked up before it is compared.
    EXPECT_EQ(m.context->constants.qstr_table[pr.qstr_block_name_idx], VT_QSTR_f);
}

// One signature with a plain parameter, a starred one and a keyword-only one with a default, in a
// coroutine, so that several flags must be set together.
TEST_F(Compile, SignatureFlagsAndSlots) {
    vt_compiled_module_t m{};
    ASSERT_EQ(vt_test_catch([&] { m = compile_source("async def f(a, *b, c=1):\n    await a\n"); }), VT_OBJ_NULL);
    const vt_raw_code_t *f = m.raw_code->children[0];
    // A coroutine is marked as both generator and async. The listing of async_for_and_with shows
    // the reason: awaiting is done with YIELD_FROM, which needs a frame that can be suspended.
    EXPECT_TRUE(f->is_generator);
    EXPECT_TRUE(f->is_async);
    vt_bytecode_prelude_t pr;
    vt_bc_prelude_decode(f->fun_data, &pr);
    // Compares the whole flag word, so an extra flag fails as surely as a missing one. The cast
    // turns the combined flags into the unsigned type of scope_flags.
    EXPECT_EQ(pr.scope_flags, static_cast<size_t>(VT_SCOPE_FLAG_GENERATOR | VT_SCOPE_FLAG_ASYNC |
                                                  VT_SCOPE_FLAG_VARARGS | VT_SCOPE_FLAG_DEFKWARGS));
    // The starred parameter b is in neither count: a is the one positional argument and c the one
    // keyword-only argument. That b exists is recorded only by the varargs flag.
    EXPECT_EQ(pr.n_pos_args, 1u);
    EXPECT_EQ(pr.n_kwonly_args, 1u);
}

// Equal constants share one slot of the module-wide object table, but Python's == is too loose a
// test for that: 1 == 1.0 == True and 0.0 == -0.0, so merging by plain equality would change a
// constant's type or sign.
TEST_F(Compile, ConstantsAreSharedAcrossScopesButStayStrict) {
    vt_compiled_module_t m{};
    ASSERT_EQ(vt_test_catch([&] {
                  // The functions come first in the source but the table below starts with the
                  // module's own constants, so the order of this text is not the order of the
                  // entries. Both functions use the same two literals to make sharing across
                  // scopes visible.
                  m = compile_source("def f():\n    return [1.5, 'a long text here']\n"
                                     "def g():\n    return [1.5, 'a long text here']\n"
                                     "x = (1, 2)\ny = (1.0, 2)\nz = (True, 2)\nu = 0.0\nw = -0.0\n");
              }),
              VT_OBJ_NULL);
    // 1.5 and the long text once each; the tuples, 0.0 and -0.0 stay apart.
    ASSERT_EQ(m.n_obj, 7u);
    // The checks index the table directly, which the exact count asserted above makes possible.
    // They also fix the order: five entries from the module body, then two from the first function
    // that uses them.
    const vt_obj_t *objs = m.context->constants.obj_table;
    // The module body is emitted first, then the functions.
    EXPECT_EQ(vt_test_print(objs[0], PRINT_REPR), "(1, 2)");
    EXPECT_EQ(vt_test_print(objs[1], PRINT_REPR), "(1.0, 2)");
    EXPECT_EQ(vt_test_print(objs[2], PRINT_REPR), "(True, 2)");
    EXPECT_EQ(vt_test_print(objs[3], PRINT_REPR), "0.0");
    EXPECT_EQ(vt_test_print(objs[4], PRINT_REPR), "-0.0");
    // An exact float comparison is fine here, since 1.5 has an exact binary form.
    EXPECT_EQ(vt_obj_float_get(objs[5]), 1.5f);
    // Printed without PRINT_REPR, so no quotes are expected. This text sits in the object table,
    // unlike the short strings of the listing table, which are loaded with LOAD_CONST_STRING.
    EXPECT_EQ(vt_test_print(objs[6]), "a long text here");
    // Both functions load the same entries.
    for (int i = 0; i < 2; ++i) {
        // Each body starts by loading the two list elements, so bytes 0 to 3 are two pairs of
        // opcode and table index. Indexes 5 and 6 in both functions show that the second one
        // reused the entries of the first.
        std::vector<byte> code = opcodes_of(m.raw_code->children[i]);
        EXPECT_EQ(code[0], VT_BC_LOAD_CONST_OBJ);
        EXPECT_EQ(code[1], 5);
        EXPECT_EQ(code[2], VT_BC_LOAD_CONST_OBJ);
        EXPECT_EQ(code[3], 6);
    }
    // Every name is in the string table once, the file name first.
    EXPECT_EQ(m.context->constants.qstr_table[0], VT_QSTR__lt_string_gt_);
    // Compares each pair once. Starting j at i + 1 keeps an entry from being compared with itself.
    for (size_t i = 0; i < m.n_qstr; ++i) {
        for (size_t j = i + 1; j < m.n_qstr; ++j) {
            EXPECT_NE(m.context->constants.qstr_table[i], m.context->constants.qstr_table[j]);
        }
    }
}

// Compiles expression statements in three ways, to show that the input kind and the REPL flag
// decide what happens to the value.
TEST_F(Compile, ReplPrintsExpressionStatements) {
    // In REPL mode the value is passed to __repl_print__, which is loaded before the expression so
    // that it lies below its argument for the call. The sum 1 + 1 is already folded to the
    // constant 2.
    EXPECT_EQ(listing("1 + 1\n", VT_PARSE_SINGLE_INPUT, true),
              "code <module> state=2 exc=0 flags=0x00 pos=0 kwonly=0 defpos=0\n"
              "  lines:\n"
              "  0000 LOAD_NAME __repl_print__\n"
              "  0002 LOAD_CONST_SMALL_INT 2\n"
              "  0003 CALL_FUNCTION n=1 nkw=0\n"
              "  0005 POP_TOP\n"
              "  0006 LOAD_CONST_NONE\n"
              "  0007 RETURN_VALUE\n");
    // As file input the value is just popped, and the module returns None.
    EXPECT_EQ(listing("x + 1\n"),
              "code <module> state=2 exc=0 flags=0x00 pos=0 kwonly=0 defpos=0\n"
              "  lines:\n"
              "  0000 LOAD_NAME x\n"
              "  0002 LOAD_CONST_SMALL_INT 1\n"
              "  0003 BINARY_OP +\n"
              "  0004 POP_TOP\n"
              "  0005 LOAD_CONST_NONE\n"
              "  0006 RETURN_VALUE\n");
    // As eval input the value itself is returned: there is no POP_TOP and no LOAD_CONST_NONE, and
    // one stack slot is enough.
    EXPECT_EQ(listing("x\n", VT_PARSE_EVAL_INPUT),
              "code <module> state=1 exc=0 flags=0x00 pos=0 kwonly=0 defpos=0\n"
              "  lines:\n"
              "  0000 LOAD_NAME x\n"
              "  0002 RETURN_VALUE\n");
}

TEST_F(Compile, NameResolution) {
    // A store anywhere in a function makes the name local for all of it; module
    // names stay global for nested functions.
    std::string text = listing("y = 1\ndef f():\n    print(x, y)\n    x = 2\n");
    // This is the read of x in the print call, which comes before the assignment in the source. It
    // must be a local load although x has no value yet at that point; treating it as global would
    // depend on the order of the statements.
    EXPECT_NE(text.find("LOAD_FAST 0"), std::string::npos) << text;
    // y is assigned at module level only, so f reads it as a global, in the same way as print,
    // which is not assigned anywhere.
    EXPECT_NE(text.find("LOAD_GLOBAL y"), std::string::npos) << text;
    EXPECT_NE(text.find("LOAD_GLOBAL print"), std::string::npos) << text;
    // A class body reads and writes its namespace.
    text = listing("class C:\n    a = b\n");
    // The NAME forms look in the namespace of the class being built. A FAST slot for a would keep
    // it out of that namespace, so it would not become an attribute of C.
    EXPECT_NE(text.find("LOAD_NAME b"), std::string::npos) << text;
    EXPECT_NE(text.find("STORE_NAME a"), std::string::npos) << text;
    // Locals past 15 use the operand form.
    std::string many = "def f():\n";
    // Builds 17 locals, v0 to v16, which take slots 0 to 16. That gives one store on each side of
    // the change in form: slot 15 is the last short one and slot 16 the first with an operand.
    for (int i = 0; i < 17; ++i) {
        many += "    v" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    }
    text = listing(many);
    // The space before the number matters: the text "STORE_FAST 15" does not match "STORE_FAST_N
    // 15", so this check fails if slot 15 moves to the longer form.
    EXPECT_NE(text.find("STORE_FAST 15"), std::string::npos) << text;
    EXPECT_NE(text.find("STORE_FAST_N 16"), std::string::npos) << text;
}

// The two sources differ in whether g() can run. In the first it directly follows a return in the
// same block; in the second the return is inside an if, so g() is reached when a is false and must
// stay.
TEST_F(Compile, CodeAfterReturnIsDropped) {
    EXPECT_EQ(listing("def f():\n    return 1\n    g()\n").find("LOAD_GLOBAL g"), std::string::npos);
    // A label that nothing jumps to still restarts the output.
    EXPECT_NE(listing("def f(a):\n    if a:\n        return 1\n    g()\n").find("LOAD_GLOBAL g"), std::string::npos);
}

namespace {

// One row of the error table: a source that must be refused, with the message and the position
// expected in the exception.
struct error_case_t {
    const char *source;
    // Holds the message only; the test puts "SyntaxError: " in front before comparing.
    const char *message;
    // Counted from 1, and it names the line the compiler blames, which need not be the last one
    // read. For a bare except followed by except E it is 3, the line of the bare one, and not 5.
    size_t line;
    // Name of the scope being compiled when the error was found, which can differ for errors in
    // the same def line. A repeated parameter name is reported in f, but a missing default is
    // reported in the module, since default values are evaluated in the enclosing scope.
    qstr block;
};

// All rows are compiled as file input outside the REPL. Some sit right next to accepted code: "()
// = x" is refused here while "[] = y" compiles in the unpacking listing, and two starred targets
// are refused while one is fine. A yield inside a list comprehension is reported in the
// comprehension's own block, because that is compiled as a separate scope.
const error_case_t error_cases[] = {
    {"x = 1\nreturn 1\n", "'return' outside function", 2, VT_QSTR__lt_module_gt_},
    {"x = 1\n\nbreak\n", "'break'/'continue' outside loop", 3, VT_QSTR__lt_module_gt_},
    {"def f():\n    continue\n", "'break'/'continue' outside loop", 2, VT_QSTR_f},
    {"f() = 1\n", "can't assign to expression", 1, VT_QSTR__lt_module_gt_},
    {"x + 1 += 2\n", "can't assign to expression", 1, VT_QSTR__lt_module_gt_},
    {"(x for x in y) = 1\n", "can't assign to expression", 1, VT_QSTR__lt_module_gt_},
    {"() = x\n", "can't assign to expression", 1, VT_QSTR__lt_module_gt_},
    {"print((a.b := 1))\n", "can't assign to expression", 1, VT_QSTR__lt_module_gt_},
    {"del f()\n", "can't delete expression", 1, VT_QSTR__lt_module_gt_},
    {"def f(a, a):\n    pass\n", "argument name reused", 1, VT_QSTR_f},
    {"def f(a=1, b):\n    pass\n", "non-default argument follows default argument", 1, VT_QSTR__lt_module_gt_},
    {"def f(**a, b):\n    pass\n", "invalid syntax", 1, VT_QSTR_f},
    {"def f(*a, *b):\n    pass\n", "invalid syntax", 1, VT_QSTR_f},
    {"nonlocal x\n", "can't declare nonlocal in outer code", 1, VT_QSTR__lt_module_gt_},
    {"def f():\n    x = 1\n    global x\n", "identifier redefined as global", 3, VT_QSTR_f},
    {"def f():\n    x = 1\n    def g():\n        x = 2\n        nonlocal x\n", "identifier redefined as nonlocal", 5,
     VT_QSTR_g},
    {"def f():\n    nonlocal y\n", "no binding for nonlocal found", 2, VT_QSTR_f},
    {"def f():\n    from m import *\n", "import * not at module level", 2, VT_QSTR_f},
    {"try:\n    pass\nexcept:\n    pass\nexcept E:\n    pass\n", "default 'except' must be last", 3,
     VT_QSTR__lt_module_gt_},
    {"x = {1: 2, 3}\n", "expecting key:value for dict", 1, VT_QSTR__lt_module_gt_},
    {"x = {1, 2: 3}\n", "expecting just a value for set", 1, VT_QSTR__lt_module_gt_},
    {"a, *b, *c = d\n", "multiple *x in assignment", 1, VT_QSTR__lt_module_gt_},
    {"f(**a, b)\n", "positional arg after **", 1, VT_QSTR__lt_module_gt_},
    {"f(a=1, b)\n", "positional arg after keyword arg", 1, VT_QSTR__lt_module_gt_},
    {"f(**a, *b)\n", "* arg after **", 1, VT_QSTR__lt_module_gt_},
    {"f(1=2)\n", "LHS of keyword arg must be an id", 1, VT_QSTR__lt_module_gt_},
    {"x = 1\nyield 1\n", "'yield' outside function", 2, VT_QSTR__lt_module_gt_},
    {"[(yield) for x in y]\n", "'yield' outside function", 1, VT_QSTR__lt_listcomp_gt_},
    {"await x\n", "'await' outside function", 1, VT_QSTR__lt_module_gt_},
    {"async def f():\n    yield from x\n", "'yield from' inside async function", 2, VT_QSTR_f},
    {"def f():\n    async with a:\n        pass\n", "async for/with outside async function", 2, VT_QSTR_f},
    {"class A:\n    def f():\n        super()\n", "super() can't find self", 3, VT_QSTR_f},
    {"@vantic.foo\ndef f():\n    pass\n", "invalid vantic decorator", 1, VT_QSTR__lt_module_gt_},
    {"x = *a\n", "*x must be assignment target", 1, VT_QSTR__lt_module_gt_},
};

}  // namespace

// For each row, checks the exception type, the full text and the position in the traceback. The
// source is streamed into the messages because rows have no name.
TEST_F(Compile, SyntaxErrors) {
    for (const auto &c : error_cases) {
        vt_obj_t exc = vt_test_catch([&] { compile_source(c.source); });
        // The checks below read the exception object, so a source that compiles by mistake has to
        // stop here. As an ASSERT it ends the whole test, and later rows are not tried in that
        // run.
        ASSERT_NE(exc, VT_OBJ_NULL) << c.source;
        // Compares type pointers, so a subclass of SyntaxError would not pass.
        EXPECT_EQ(vt_obj_get_type(exc), &vt_type_SyntaxError) << c.source;
        EXPECT_EQ(vt_test_exception_text(exc), std::string("SyntaxError: ") + c.message) << c.source;
        size_t n;
        size_t *values;
        // Fills n and values with a flat array in which each traceback entry takes three numbers:
        // file, line and block. The caller only reads it.
        vt_obj_exception_get_traceback(exc, &n, &values);
        // A count of 3 means exactly one entry: the position is added once, even when the error
        // lies in a nested scope. It also guards the three index accesses below.
        ASSERT_EQ(n, 3u) << c.source;
        EXPECT_EQ(values[0], static_cast<size_t>(VT_QSTR__lt_string_gt_));
        EXPECT_EQ(values[1], c.line) << c.source;
        // Compares qstr numbers, so the message adds the text of the block found; a bare number
        // would say little in a failure.
        EXPECT_EQ(values[2], c.block) << c.source << " in " << qstr_str(values[2]);
    }
}

// Nesting this deep must end in an ordinary exception that the caller can catch.
TEST_F(CompileBig, DeepNestingRaisesInsteadOfOverflowingTheStack) {
    // 5000 opening and 5000 closing brackets form a valid expression, so the only reason to refuse
    // it is its depth.
    std::string src = "x = " + std::string(5000, '[') + std::string(5000, ']') + "\n";
    vt_stack_set_limit(32 * 1024);  // a board-sized stack, whatever the host's frame sizes
    vt_obj_t exc = vt_test_catch([&] { compile_source(src); });
    // Raises the limit to 256 KiB before any check. A failed ASSERT returns from the test at once,
    // and with this line after it the 32 KiB limit would still be in force. vt_test_catch returns
    // normally after an exception, so this line is reached in both outcomes.
    vt_stack_set_limit(256 * 1024);
    ASSERT_NE(exc, VT_OBJ_NULL);
    // A RuntimeError and not a SyntaxError, since the source itself is well formed.
    EXPECT_EQ(vt_test_exception_text(exc), "RuntimeError: maximum recursion depth exceeded");
}

// Finds the exact limit from both sides. With 30 plain arguments in front, the starred one has
// index 30 and is refused; with 29 it has index 29 and compiles.
TEST_F(Compile, TooManyStarredArgs) {
    std::string src = "f(";
    for (int i = 0; i < 30; ++i) {
        src += "a, ";
    }
    // Completes the call to "f(a, a, ..., *b)". The trailing comma left by the loop is what
    // separates the last plain argument from the starred one.
    src += "*b)\n";
    vt_obj_t exc = vt_test_catch([&] { compile_source(src); });
    ASSERT_NE(exc, VT_OBJ_NULL);
    EXPECT_EQ(vt_test_exception_text(exc), "SyntaxError: too many args");
    src = "f(";
    for (int i = 0; i < 29; ++i) {
        src += "a, ";
    }
    src += "*b)\n";
    // The accepted side matters as much as the refused one: without it, a compiler that refused
    // every starred call would pass.
    EXPECT_EQ(vt_test_catch([&] { compile_source(src); }), VT_OBJ_NULL);
}

// Both sources have the same shape and differ only in the length of the try body, which is the
// distance the SETUP instruction has to span to its handler.
TEST_F(CompileBig, BytecodeOverflow) {
    // A handler more than 32767 bytes after its SETUP instruction cannot be reached.
    std::string body;
    // 5000 lines give 35000 bytes, past the limit of 32767. The 7 bytes are two LOAD_NAME of 2
    // bytes, a BINARY_OP of 1 and a STORE_NAME of 2, so a change to those sizes means choosing
    // these counts again.
    for (int i = 0; i < 5000; ++i) {
        body += "    x = y + z\n";  // 7 bytes each
    }
    // The body must sit between try and except: SETUP_EXCEPT is emitted before it and its target
    // after it. The same lines outside a try would need no long jump.
    std::string src = "try:\n" + body + "except:\n    pass\n";
    vt_obj_t exc = vt_test_catch([&] { compile_source(src); });
    ASSERT_NE(exc, VT_OBJ_NULL);
    // The compiler has to raise here, because a distance that does not fit its operand would send
    // the exception to the wrong address at run time.
    EXPECT_EQ(vt_test_exception_text(exc), "RuntimeError: bytecode overflow");
    // Just below the limit it compiles.
    body.clear();
    // 4000 lines give 28000 bytes, which fits. The body was cleared first; otherwise these lines
    // would be added to the earlier 5000 and overflow again.
    for (int i = 0; i < 4000; ++i) {
        body += "    x = y + z\n";
    }
    src = "try:\n" + body + "except:\n    pass\n";
    // Shows that the earlier failure came from the distance and not from the size of the source or
    // from running out of heap.
    EXPECT_EQ(vt_test_catch([&] { compile_source(src); }), VT_OBJ_NULL);
}
