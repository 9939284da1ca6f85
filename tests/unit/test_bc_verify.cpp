// The code verifier behind precompiled files: hand-built faulty code blocks are refused
// (or, where only the run time can tell, raise), compiled programs load and run, and
// every single-byte mutant of them loads or is refused and runs without a crash.
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "py/bc_frame.h"
#include "py/bc_verify.h"
#include "py/compile.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/persistentcode.h"
#include "py/runtime.h"
#include "py/showbc.h"
#include "supervisor/shared/background_callback.h"
#include "tests/unit/test_env.h"
#include "tests/unit/vty_test_util.h"

namespace {

// The emitter's own tests feed it instruction sequences that are not programs: the
// check of compiled code (Debug and Sanitize builds) is off while they run.
class SyntheticEmitterTests : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo &info) override {
        vt_bc_verify_compiled_code = std::strcmp(info.test_suite_name(), "EmitBc") != 0;
    }
    void OnTestEnd(const ::testing::TestInfo &) override { vt_bc_verify_compiled_code = true; }
};
const bool listener_installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new SyntheticEmitterTests);
    return true;
}();

const std::string REFUSED = "ValueError: incompatible .vty file";

void put_uint(std::vector<byte> &out, size_t v) {
    byte buf[5];
    size_t n = vt_encode_uint(buf, v);
    out.insert(out.end(), buf, buf + n);
}

// A code block: signature, size header, code info (name and parameter names are
// string 0, no line table), no cells, then the instructions.
struct code_t {
    size_t n_state = 4;
    size_t n_exc = 0;
    size_t flags = 0;
    size_t n_pos = 0;
    size_t n_def = 0;
    std::vector<byte> ops;
};

std::vector<byte> block(const code_t &c) {
    byte buf[16];
    std::vector<byte> out;
    size_t n = vt_bc_encode_signature(buf, c.n_state, c.n_exc, c.flags, c.n_pos, 0, c.n_def);
    out.insert(out.end(), buf, buf + n);
    n = vt_bc_encode_size(buf, 1 + c.n_pos, 0);
    out.insert(out.end(), buf, buf + n);
    out.insert(out.end(), 1 + c.n_pos, 0);
    out.insert(out.end(), c.ops.begin(), c.ops.end());
    return out;
}

// A file of one string ("t.py"), no constants, the top block and its children.
std::vector<byte> vty_file(const code_t &top, const std::vector<code_t> &children) {
    std::vector<byte> out = {'F', 6, 3, 31};
    put_uint(out, 1);
    put_uint(out, 0);
    put_uint(out, 4 << 1);
    out.insert(out.end(), {'t', '.', 'p', 'y', 0});
    std::vector<byte> b = block(top);
    put_uint(out, (b.size() << 3) | (children.empty() ? 0 : 4));
    out.insert(out.end(), b.begin(), b.end());
    if (!children.empty()) {
        put_uint(out, children.size());
        for (const code_t &c : children) {
            std::vector<byte> cb = block(c);
            put_uint(out, cb.size() << 3);
            out.insert(out.end(), cb.begin(), cb.end());
        }
    }
    return out;
}

vt_obj_dict_t *last_globals;  // of the last load_and_run

// Loads the file into fresh globals and runs its top level; the exception, or null.
vt_obj_t load_and_run(const std::vector<byte> &data) {
    vt_obj_dict_t *saved_globals = vt_globals_get();
    vt_obj_dict_t *saved_locals = vt_locals_get();
    vt_obj_t exc = vt_test_catch([&] {
        last_globals = VT_OBJ_TO_PTR<vt_obj_dict_t>(vt_obj_new_dict(0));
        vt_globals_set(last_globals);
        vt_locals_set(last_globals);
        vty_load_and_run(data, last_globals);
    });
    vt_globals_set(saved_globals);
    vt_locals_set(saved_locals);
    return exc;
}

std::string outcome(vt_obj_t exc) { return exc == VT_OBJ_NULL ? "" : vt_test_exception_text(exc); }

class BcVerify : public VtTest {};

// Signed one-byte label: offset + 64.
constexpr byte S(int off) { return static_cast<byte>(off + 64); }
constexpr byte INT(int v) { return static_cast<byte>(0x80 + v); }  // LOAD_CONST_SMALL_INT_MULTI

struct fault_case_t {
    const char *name;
    code_t top;
    std::vector<code_t> children;
    std::string expected;  // "" runs cleanly; otherwise the start of the exception text
};

// One row per fault class, next to a sound variant that shows the check is not
// refusing the construct itself.
const fault_case_t fault_cases[] = {
    {"None returned", {4, 0, 0, 0, 0, {VT_BC_LOAD_CONST_NONE, VT_BC_RETURN_VALUE}}, {}, ""},
    {"defaults that are no tuple",
     {4, 0, 0, 0, 0, {INT(1), INT(2), VT_BC_MAKE_FUNCTION_DEFARGS, 0, VT_BC_RETURN_VALUE}},
     {{4, 0, 0, 1, 1, {VT_BC_LOAD_CONST_NONE, VT_BC_RETURN_VALUE}}},
     REFUSED},
    {"defaults tuple shorter than the signature",
     {4, 0, 0, 0, 0, {INT(1), VT_BC_BUILD_TUPLE, 1, VT_BC_LOAD_NULL, VT_BC_MAKE_FUNCTION_DEFARGS, 0,
                      VT_BC_RETURN_VALUE}},
     {{4, 0, 0, 2, 2, {VT_BC_LOAD_CONST_NONE, VT_BC_RETURN_VALUE}}},
     REFUSED},
    {"defaults as the signature wants",
     {4, 0, 0, 0, 0, {INT(1), VT_BC_BUILD_TUPLE, 1, VT_BC_LOAD_NULL, VT_BC_MAKE_FUNCTION_DEFARGS, 0,
                      VT_BC_CALL_FUNCTION, 0, VT_BC_RETURN_VALUE}},
     {{4, 0, 0, 1, 1, {VT_BC_LOAD_FAST_MULTI, VT_BC_RETURN_VALUE}}},
     ""},
    {"function without the defaults its signature reads",
     {4, 0, 0, 0, 0, {VT_BC_MAKE_FUNCTION, 0, VT_BC_CALL_FUNCTION, 0, VT_BC_RETURN_VALUE}},
     {{4, 0, 0, 1, 1, {VT_BC_LOAD_FAST_MULTI, VT_BC_RETURN_VALUE}}},
     REFUSED},
    {"keyword defaults that are no dict",
     {4, 0, 0, 0, 0, {VT_BC_LOAD_NULL, INT(3), VT_BC_MAKE_FUNCTION_DEFARGS, 0, VT_BC_RETURN_VALUE}},
     {{4, 0, VT_SCOPE_FLAG_DEFKWARGS, 0, 0, {VT_BC_LOAD_CONST_NONE, VT_BC_RETURN_VALUE}}},
     REFUSED},
    // SETUP_FINALLY's handler is the END_FINALLY; the fall-through reaches it with TOP.
    {"end of finally on a small int the code pushed",
     {4, 1, 0, 0, 0, {VT_BC_SETUP_FINALLY, 1, INT(5), VT_BC_END_FINALLY, VT_BC_LOAD_CONST_NONE, VT_BC_RETURN_VALUE}},
     {},
     REFUSED},
    {"end of finally on the None of a fall-through",
     {4, 1, 0, 0, 0,
      {VT_BC_SETUP_FINALLY, 1, VT_BC_LOAD_CONST_NONE, VT_BC_END_FINALLY, VT_BC_LOAD_CONST_NONE, VT_BC_RETURN_VALUE}},
     {},
     ""},
    // A return through a finally block puts the value and the marker in two slots.
    {"return through finally with room for its two slots",
     {2, 1, 0, 0, 0, {VT_BC_SETUP_FINALLY, 2, VT_BC_LOAD_CONST_NONE, VT_BC_RETURN_VALUE, VT_BC_END_FINALLY}},
     {},
     ""},
    {"return through finally without room for its two slots",
     {1, 1, 0, 0, 0, {VT_BC_SETUP_FINALLY, 2, VT_BC_LOAD_CONST_NONE, VT_BC_RETURN_VALUE, VT_BC_END_FINALLY}},
     {},
     REFUSED},
    {"for loop over four ordinary objects",
     {6, 0, 0, 0, 0,
      {VT_BC_LOAD_CONST_NONE, VT_BC_LOAD_CONST_NONE, VT_BC_LOAD_CONST_NONE, VT_BC_LOAD_CONST_NONE, VT_BC_FOR_ITER, 3,
       VT_BC_POP_TOP, VT_BC_JUMP, S(-5), VT_BC_LOAD_CONST_NONE, VT_BC_RETURN_VALUE}},
     {},
     REFUSED},
    {"for loop over an iterator frame",
     {5, 0, 0, 0, 0,
      {VT_BC_BUILD_LIST, 0, VT_BC_GET_ITER_STACK, VT_BC_FOR_ITER, 3, VT_BC_POP_TOP, VT_BC_JUMP, S(-5),
       VT_BC_LOAD_CONST_NONE, VT_BC_RETURN_VALUE}},
     {},
     ""},
    {"iterator frame slot copied",
     {6, 0, 0, 0, 0,
      {VT_BC_BUILD_LIST, 0, VT_BC_GET_ITER_STACK, VT_BC_DUP_TOP, VT_BC_STORE_FAST_MULTI, VT_BC_LOAD_CONST_NONE,
       VT_BC_RETURN_VALUE}},
     {},
     REFUSED},
    {"comprehension store into a non-list",
     {4, 0, 0, 0, 0,
      {VT_BC_LOAD_CONST_NONE, VT_BC_LOAD_CONST_NONE, VT_BC_STORE_COMP, (1 << 2) | 0, VT_BC_RETURN_VALUE}},
     {},
     REFUSED},
    {"comprehension store into a new list",
     {4, 0, 0, 0, 0, {VT_BC_BUILD_LIST, 0, INT(7), VT_BC_STORE_COMP, (1 << 2) | 0, VT_BC_RETURN_VALUE}},
     {},
     ""},
    // Only the run time knows what OrderedDict({...}) calls: a non-dict is stored into by subscript.
    {"map store into an int", {4, 0, 0, 0, 0, {INT(1), INT(2), INT(3), VT_BC_STORE_MAP, VT_BC_RETURN_VALUE}}, {},
     "TypeError"},
    {"null as the function of a call",
     {4, 0, 0, 0, 0, {VT_BC_LOAD_NULL, VT_BC_CALL_FUNCTION, 0, VT_BC_RETURN_VALUE}},
     {},
     REFUSED},
    {"null as an argument", {4, 0, 0, 0, 0, {VT_BC_LOAD_BUILD_CLASS, VT_BC_LOAD_NULL, VT_BC_CALL_FUNCTION, 1,
                                              VT_BC_RETURN_VALUE}},
     {},
     REFUSED},
    {"null returned", {4, 0, 0, 0, 0, {VT_BC_LOAD_NULL, VT_BC_RETURN_VALUE}}, {}, REFUSED},
    // Two paths meet with a null on one and an object on the other, then a call.
    {"join of a null and an object",
     {4, 0, 0, 0, 0,
      {VT_BC_LOAD_CONST_TRUE, VT_BC_POP_JUMP_IF_TRUE, S(3), VT_BC_LOAD_NULL, VT_BC_JUMP, S(1), VT_BC_LOAD_CONST_NONE,
       VT_BC_CALL_FUNCTION, 0, VT_BC_RETURN_VALUE}},
     {},
     REFUSED},
    {"join of two objects",
     {4, 0, 0, 0, 0,
      {VT_BC_LOAD_CONST_TRUE, VT_BC_POP_JUMP_IF_TRUE, S(3), VT_BC_LOAD_CONST_FALSE, VT_BC_JUMP, S(1),
       VT_BC_LOAD_CONST_NONE, VT_BC_CALL_FUNCTION, 0, VT_BC_RETURN_VALUE}},
     {},
     "TypeError"},
    {"value stack overflow",
     {1, 0, 0, 0, 0, {VT_BC_LOAD_CONST_NONE, VT_BC_LOAD_CONST_NONE, VT_BC_POP_TOP, VT_BC_RETURN_VALUE}},
     {},
     REFUSED},
    {"value stack grows into the locals",
     {2, 0, 0, 0, 0,
      {VT_BC_LOAD_CONST_NONE, VT_BC_STORE_FAST_MULTI + 1, VT_BC_LOAD_CONST_NONE, VT_BC_RETURN_VALUE}},
     {},
     REFUSED},
    {"value stack beside the locals",
     {3, 0, 0, 0, 0,
      {VT_BC_LOAD_CONST_NONE, VT_BC_STORE_FAST_MULTI + 1, VT_BC_LOAD_CONST_NONE, VT_BC_RETURN_VALUE}},
     {},
     ""},
    {"value stack underflow", {4, 0, 0, 0, 0, {VT_BC_POP_TOP, VT_BC_LOAD_CONST_NONE, VT_BC_RETURN_VALUE}}, {},
     REFUSED},
    {"a loop that grows the stack",
     {8, 0, 0, 0, 0, {VT_BC_LOAD_CONST_NONE, VT_BC_JUMP, S(-3)}},
     {},
     REFUSED},
    {"handler nesting beyond the exception stack",
     {4, 1, 0, 0, 0,
      {VT_BC_SETUP_EXCEPT, 4, VT_BC_SETUP_EXCEPT, 2, VT_BC_LOAD_CONST_NONE, VT_BC_RETURN_VALUE, VT_BC_POP_TOP,
       VT_BC_LOAD_CONST_NONE, VT_BC_RETURN_VALUE}},
     {},
     REFUSED},
    {"handler nesting within the exception stack",
     {4, 2, 0, 0, 0,
      {VT_BC_SETUP_EXCEPT, 4, VT_BC_SETUP_EXCEPT, 2, VT_BC_LOAD_CONST_NONE, VT_BC_RETURN_VALUE, VT_BC_POP_TOP,
       VT_BC_LOAD_CONST_NONE, VT_BC_RETURN_VALUE}},
     {},
     ""},
    // UNWIND_JUMP's label counts from the end of the label, before its count byte.
    {"unwind jump leaving more handlers than are active",
     {4, 1, 0, 0, 0, {VT_BC_UNWIND_JUMP, S(1), 1, VT_BC_LOAD_CONST_NONE, VT_BC_RETURN_VALUE}},
     {},
     REFUSED},
    {"unwind jump leaving an active handler",
     {4, 1, 0, 0, 0,
      {VT_BC_SETUP_EXCEPT, 5, VT_BC_UNWIND_JUMP, S(1), 1, VT_BC_LOAD_CONST_NONE, VT_BC_RETURN_VALUE,
       VT_BC_RAISE_LAST}},
     {},
     ""},
    {"pop of a handler with none active",
     {4, 1, 0, 0, 0, {VT_BC_POP_EXCEPT_JUMP, 0, VT_BC_LOAD_CONST_NONE, VT_BC_RETURN_VALUE}},
     {},
     REFUSED},
    {"end of finally with no handler active",
     {4, 1, 0, 0, 0, {VT_BC_LOAD_CONST_NONE, VT_BC_END_FINALLY, VT_BC_LOAD_CONST_NONE, VT_BC_RETURN_VALUE}},
     {},
     REFUSED},
    {"with cleanup without a finally marker",
     {6, 0, 0, 0, 0,
      {VT_BC_LOAD_CONST_NONE, VT_BC_LOAD_CONST_NONE, INT(1), VT_BC_WITH_CLEANUP, VT_BC_RETURN_VALUE}},
     {},
     REFUSED},
    {"falling off the end", {4, 0, 0, 0, 0, {VT_BC_LOAD_CONST_NONE}}, {}, REFUSED},
    {"yield outside a generator",
     {4, 0, 0, 0, 0, {VT_BC_LOAD_CONST_NONE, VT_BC_YIELD_VALUE, VT_BC_RETURN_VALUE}},
     {},
     REFUSED},
    {"yield in a generator",
     {4, 0, VT_SCOPE_FLAG_GENERATOR, 0, 0, {VT_BC_LOAD_CONST_NONE, VT_BC_YIELD_VALUE, VT_BC_RETURN_VALUE}},
     {},
     ""},
    {"top level that wants defaults",
     {4, 0, 0, 1, 1, {VT_BC_LOAD_CONST_NONE, VT_BC_RETURN_VALUE}},
     {},
     REFUSED},
    // A raising instruction may already have overwritten its operand slots: a handler
    // whose level keeps one of them would find null or a partial result there.
    {"handler keeping the object of a raising method load",
     {4, 1, 0, 0, 0, {INT(1), VT_BC_SETUP_EXCEPT, 6, VT_BC_LOAD_METHOD, 0, VT_BC_POP_TOP, VT_BC_POP_TOP,
                      VT_BC_LOAD_CONST_NONE, VT_BC_RETURN_VALUE, VT_BC_POP_TOP, VT_BC_RETURN_VALUE}},
     {},
     REFUSED},
    {"handler below the object of a raising method load",
     {4, 1, 0, 0, 0, {VT_BC_SETUP_EXCEPT, 7, INT(1), VT_BC_LOAD_METHOD, 0, VT_BC_POP_TOP, VT_BC_POP_TOP,
                      VT_BC_LOAD_CONST_NONE, VT_BC_RETURN_VALUE, VT_BC_POP_TOP, VT_BC_LOAD_CONST_NONE,
                      VT_BC_RETURN_VALUE}},
     {},
     ""},
    {"handler keeping the sequence of a raising unpack",
     {4, 1, 0, 0, 0, {VT_BC_LOAD_CONST_STRING, 0, VT_BC_SETUP_EXCEPT, 5, VT_BC_UNPACK_SEQUENCE, 1, VT_BC_POP_TOP,
                      VT_BC_LOAD_CONST_NONE, VT_BC_RETURN_VALUE, VT_BC_POP_TOP, VT_BC_RETURN_VALUE}},
     {},
     REFUSED},
    // Free variables arrive as arguments: the cell operations check what they find.
    {"load of a free variable given an int",
     {4, 0, 0, 0, 0, {VT_BC_MAKE_FUNCTION, 0, INT(5), VT_BC_CALL_FUNCTION, 1, VT_BC_RETURN_VALUE}},
     {{4, 0, 0, 1, 0, {VT_BC_LOAD_DEREF, 0, VT_BC_RETURN_VALUE}}},
     "NameError: local variable referenced before assignment"},
    {"store to a free variable given an int",
     {4, 0, 0, 0, 0, {INT(5), VT_BC_MAKE_CLOSURE, 0, 1, VT_BC_CALL_FUNCTION, 0, VT_BC_RETURN_VALUE}},
     {{4, 0, 0, 1, 0, {VT_BC_LOAD_CONST_NONE, VT_BC_STORE_DEREF, 0, VT_BC_LOAD_CONST_NONE, VT_BC_RETURN_VALUE}}},
     "NameError: local variable referenced before assignment"},
    {"delete of a free variable given None",
     {4, 0, 0, 0, 0, {VT_BC_MAKE_FUNCTION, 0, VT_BC_LOAD_CONST_NONE, VT_BC_CALL_FUNCTION, 1, VT_BC_RETURN_VALUE}},
     {{4, 0, 0, 1, 0, {VT_BC_DELETE_DEREF, 0, VT_BC_LOAD_CONST_NONE, VT_BC_RETURN_VALUE}}},
     "NameError: local variable referenced before assignment"},
};

TEST_F(BcVerify, FaultClassesAreRefusedOrRaise) {
    for (const fault_case_t &c : fault_cases) {
        std::string got = outcome(load_and_run(vty_file(c.top, c.children)));
        EXPECT_EQ(got.substr(0, c.expected.size()), c.expected) << c.name << ": got '" << got << "'";
        if (c.expected.empty()) {
            EXPECT_EQ(got, "") << c.name;
        }
    }
}

// ---- Compiled programs and their mutants ----

const char *const programs[] = {
    // try/finally with break, continue and return inside loops
    "def f(n):\n"
    "    out = []\n"
    "    for i in range(n):\n"
    "        try:\n"
    "            if i == 1:\n"
    "                continue\n"
    "            if i == 3:\n"
    "                break\n"
    "            out.append(i)\n"
    "        finally:\n"
    "            out.append(-i)\n"
    "    while n:\n"
    "        try:\n"
    "            n -= 1\n"
    "        finally:\n"
    "            if n < 2:\n"
    "                break\n"
    "    return out\n"
    "def g():\n"
    "    for x in (1, 2):\n"
    "        try:\n"
    "            return x\n"
    "        finally:\n"
    "            pass\n"
    "def k():\n"
    "    try:\n"
    "        pass\n"
    "    finally:\n"
    "        return 5\n"
    "for i in range(3):\n"
    "    try:\n"
    "        pass\n"
    "    finally:\n"
    "        break\n"  // the break opens the finally block at its first instruction
    "r = f(5), g(), k(), i\n",
    // with, raise, except with a name
    "class C:\n"
    "    def __enter__(self):\n"
    "        return self\n"
    "    def __exit__(self, a, b, c):\n"
    "        return a is ValueError\n"
    "def h(v):\n"
    "    with C() as c:\n"
    "        if v:\n"
    "            raise ValueError(v)\n"
    "        return 1\n"
    "    return 2\n"
    "try:\n"
    "    h(0)\n"
    "    h(1)\n"
    "    raise KeyError('k')\n"
    "except KeyError as e:\n"
    "    r = e\n"
    "except ValueError:\n"
    "    r = 0\n",
    // closures, generators, comprehensions
    "def outer(k):\n"
    "    def inner(y):\n"
    "        return y + k\n"
    "    return inner\n"
    "def gen(n):\n"
    "    i = 0\n"
    "    while i < n:\n"
    "        yield i\n"
    "        i += 1\n"
    "    yield from (7, 8)\n"
    "r = [outer(2)(x) for x in gen(4) if x], {a: a for a in 'ab'}, {b for b in (1, 2)}, list(x for x in gen(3))\n",
    // classes, super, defaults, keywords, star calls, slices, unpacking
    "class A:\n"
    "    def m(self, a, b=2, *c, d=4, **e):\n"
    "        return a + b + d\n"
    "class B(A):\n"
    "    def m(self, *args, **kw):\n"
    "        return super().m(*args, **kw) + 1\n"
    "x, *y = [1, 2, 3]\n"
    "r = B().m(1, d=5), A().m(x, *y), B().m(**{'a': 2})\n"
    "s = r[0:1]\n"
    "del s\n",
    // nested handlers: with inside try inside for, returns and breaks through them,
    // a generator with finally, lambdas, globals, else clauses, assert, conditionals
    "class M:\n"
    "    def __enter__(self):\n"
    "        return 3\n"
    "    def __exit__(self, *a):\n"
    "        return False\n"
    "n = 0\n"
    "def w(xs):\n"
    "    global n\n"
    "    for x in xs:\n"
    "        try:\n"
    "            with M() as m:\n"
    "                if x > m:\n"
    "                    return x\n"
    "                if x == 1:\n"
    "                    continue\n"
    "                n += x\n"
    "        except KeyError:\n"
    "            break\n"
    "        finally:\n"
    "            n -= 1\n"
    "    else:\n"
    "        return -1\n"
    "def gf():\n"
    "    try:\n"
    "        yield 1\n"
    "    finally:\n"
    "        yield 2\n"
    "q = lambda a, *b: (a, b)\n"
    "k = 0\n"
    "while k < 3:\n"
    "    k += 1\n"
    "else:\n"
    "    k = -k\n"
    "assert k < 0, 'k'\n"
    "d = {1: 2}\n"
    "d[1] += 1\n"
    "r = w([1, 2, 5]), w([]), list(gf()), q(1, 2), 1 < k < 2 if k else None, n, d\n",
};

// Offsets of the opcode bytes of every code block of a file.
void raw_code_opcodes(const std::vector<byte> &d, const byte **p, std::vector<size_t> *out) {
    size_t v = vt_decode_uint(p);
    const byte *code = *p;
    size_t len = v >> 3;
    vt_bytecode_prelude_t prelude;
    vt_bc_prelude_decode(code, &prelude);
    for (const byte *ip = prelude.opcodes; ip < code + len; ip += vt_bc_instruction_size(ip)) {
        out->push_back(static_cast<size_t>(ip - d.data()));
    }
    *p = code + len;
    if (v & 4) {
        size_t n = vt_decode_uint(p);
        for (size_t i = 0; i < n; ++i) {
            raw_code_opcodes(d, p, out);
        }
    }
}

std::vector<size_t> opcode_offsets(const std::vector<byte> &d) {
    const byte *p = d.data() + vty_raw_code_offset(d);
    std::vector<size_t> out;
    raw_code_opcodes(d, &p, &out);
    return out;
}

// A budget of poll points for each run: the interpreter polls background work at jumps,
// calls and returns, and a keyboard interrupt scheduled from there ends any loop.
background_callback_t budget_cb;
int budget_left;
bool budget_armed;

void budget_tick(void *) {
    if (!budget_armed) {
        return;
    }
    if (--budget_left <= 0) {
        budget_left = 200;
        vt_sched_keyboard_interrupt();
    }
    background_callback_add(&budget_cb, budget_tick, nullptr);
}

vt_obj_t run_with_budget(const std::vector<byte> &data) {
    budget_armed = true;
    budget_left = 200;
    background_callback_add(&budget_cb, budget_tick, nullptr);
    vt_obj_t exc = load_and_run(data);
    budget_armed = false;
    background_callback_run_all();
    VT_STATE_THREAD(vt_pending_exception) = VT_OBJ_NULL;
    return exc;
}

// Every opcode byte value the interpreter accepts.
std::vector<byte> replacement_opcodes() {
    std::vector<byte> ops;
    for (int i = 0; i < 256; ++i) {
        if (vt_bc_opcode_info(static_cast<byte>(i)).name != nullptr) {
            ops.push_back(static_cast<byte>(i));
        }
    }
    return ops;
}

// A development aid: VT_MUTANT_TRACE=1 names each mutant ("program byte value") on stderr
// before it runs, so the last line names one that crashes or hangs; VT_MUTANT_DUMP set to
// such a line prints that mutant's code instead and ends the test.
bool trace_mutant(size_t program, size_t at, byte value, const std::vector<byte> &m) {
    if (getenv("VT_MUTANT_TRACE") == nullptr) {
        return false;
    }
    char name[64];
    std::snprintf(name, sizeof(name), "%zu %zu %d", program, at, value);
    std::fprintf(stderr, "mutant %s\n", name);
    const char *dump = getenv("VT_MUTANT_DUMP");
    if (dump == nullptr || std::strcmp(dump, name) != 0) {
        return false;
    }
    vt_module_context_t *context = m_new0(vt_module_context_t, 1);
    context->module.base.type = &vt_type_module;
    context->module.globals = vt_globals_get();
    vt_compiled_module_t cm = {nullptr, context};
    vt_raw_code_load_mem(m.data(), m.size(), &cm);
    vt_print_t out = {nullptr, [](void *, const char *t, size_t n) { std::fwrite(t, 1, n, stderr); }};
    vt_bc_print_raw_code_tree(&out, cm.raw_code, &context->constants);
    return true;
}

TEST_F(BcVerify, CompiledProgramsLoadAndRun) {
    for (const char *src : programs) {
        std::vector<byte> data;
        ASSERT_EQ(outcome(vt_test_catch([&] { data = vty_compile(src); })), "") << src;
        EXPECT_EQ(outcome(load_and_run(data)), "") << src;
    }
}

// What only the run time can tell is checked where it is used; these programs reached
// a crash or a hang before.
TEST_F(BcVerify, RunTimeChecksBehindTheVerifier) {
    struct {
        const char *src;
        const char *r;  // repr of r, or the exception text
    } cases[] = {
        // OrderedDict({...}) stores into whatever the name returns, by subscript if no dict.
        {"class OD:\n"
         "    def __init__(self):\n"
         "        self.items = []\n"
         "    def __setitem__(self, k, v):\n"
         "        self.items.append((k, v))\n"
         "OrderedDict = OD\n"
         "r = OrderedDict({1: 2, 'k': 3}).items\n",
         "[(1, 2), ('k', 3)]"},
        // A replaced __import__ may return anything; import * wants a module.
        {"import builtins\n"
         "builtins.__import__ = lambda *a: 5\n"
         "from m import *\n",
         "TypeError: "},
        // A break or return that opens a finally block at its first instruction.
        {"for i in range(3):\n"
         "    try:\n"
         "        pass\n"
         "    finally:\n"
         "        break\n"
         "def f():\n"
         "    try:\n"
         "        pass\n"
         "    finally:\n"
         "        return 5\n"
         "r = i, f()\n",
         "(0, 5)"},
    };
    for (const auto &c : cases) {
        std::vector<byte> data;
        ASSERT_EQ(outcome(vt_test_catch([&] { data = vty_compile(c.src); })), "") << c.src;
        vt_obj_t exc = load_and_run(data);
        vt_obj_t r_key = VT_OBJ_NEW_QSTR(qstr_from_str("r"));
        std::string got = exc != VT_OBJ_NULL
                              ? outcome(exc)
                              : vt_test_print(vt_obj_dict_get(VT_OBJ_FROM_PTR(last_globals), r_key), PRINT_REPR);
        EXPECT_EQ(got, c.r) << c.src;
    }
}

// The compiler's async with tells an exception from an unwind marker by matching it against
// the BaseException type held as a constant, which no precompiled file can hold: such code
// cannot be saved, and the verifier trusts the idiom only in the compiler's own output.
TEST_F(BcVerify, AsyncWithCannotBePrecompiled) {
    const char *with = "async def f(m):\n    async with m:\n        pass\n";
    const char *loop = "async def f(m):\n    async for x in m:\n        pass\n";
    std::vector<byte> data;
    EXPECT_EQ(outcome(vt_test_catch([&] { data = vty_compile(with); })), "ValueError: can't save constant");
    ASSERT_EQ(outcome(vt_test_catch([&] { data = vty_compile(loop); })), "");
    EXPECT_EQ(outcome(load_and_run(data)), "");
}

// Each byte of each file is replaced by neighbouring and extreme values, each opcode by
// every other opcode; whatever loads is run under a budget. ASan and UBSan watch.
TEST_F(BcVerify, MutantsOfCompiledProgramsNeverCrash) {
    const std::vector<byte> ops = replacement_opcodes();
    auto start = std::chrono::steady_clock::now();
    size_t n_loaded = 0;
    size_t n_refused = 0;
    for (const char *const &src : programs) {
        std::vector<byte> good;
        ASSERT_EQ(vt_test_catch([&] { good = vty_compile(src); }), VT_OBJ_NULL) << src;
        std::vector<size_t> opcodes = opcode_offsets(good);
        std::vector<bool> is_opcode(good.size(), false);
        for (size_t off : opcodes) {
            is_opcode[off] = true;
        }
        std::vector<byte> m = good;
        for (size_t i = 4; i < good.size(); ++i) {
            byte orig = good[i];
            std::vector<byte> values = {static_cast<byte>(orig + 1), static_cast<byte>(orig - 1), 0, 0xff,
                                        static_cast<byte>(orig ^ 0x80), 0x40};
            if (is_opcode[i]) {
                values = ops;
            }
            for (byte b : values) {
                if (b == orig) {
                    continue;
                }
                m[i] = b;
                if (trace_mutant(static_cast<size_t>(&src - programs), i, b, m)) {
                    return;
                }
                vt_obj_t exc = run_with_budget(m);
                if (outcome(exc) == REFUSED) {
                    ++n_refused;
                } else {
                    ++n_loaded;
                }
            }
            m[i] = orig;
            gc_collect();
        }
    }
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("mutants: %zu loaded and ran, %zu refused, %.1f s\n", n_loaded, n_refused, secs);
    EXPECT_GT(n_refused, 0u);
    EXPECT_GT(n_loaded, 0u);
}

// Files the .vty fuzzer found, whose handlers kept a slot a raising LOAD_METHOD had
// overwritten with null.
TEST_F(BcVerify, FuzzerFindsAreRefused) {
    const char *const files[] = {
        "460600000100000082607c080070707070a970460049061400708970704046004606931400897070404601e24600508f30026"
        "3f76465",
        "460600000100000082603c0800707070a9704600491670704602ec70ec7046004606931400708970d0404601e24600508f3500"
        "63f764",
    };
    for (const char *hex : files) {
        EXPECT_EQ(outcome(load_and_run(vty_from_hex(hex))), REFUSED) << hex;
    }
}

}  // namespace
