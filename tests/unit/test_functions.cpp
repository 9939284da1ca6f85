// Bytecode functions, argument binding, closures and cells, run from source text.
#include <thread>
#include <utility>
#include <vector>

#include "py/gc.h"
#include "supervisor/shared/background_callback.h"
#include "tests/unit/vm_source_env.h"

using vm_source::case_t;
using vm_source::ctrl_c_after;
using vm_source::interrupt_cb_runs;

namespace {

// Runs Python source in a fresh interpreter for each test and compares what it printed. The first
// figure given to vt_test_start is the heap size; the test of loops over Python iterators restarts
// with a larger one.
class Functions : public VtTest {
protected:
    void SetUp() override { vt_test_start({256 * 1024, 16 * 1024}); }
    // The result of a run is the printed output, followed by "!Type: message" if the program ended
    // with an exception. Output from before the exception is kept, as in "1 2\n!TypeError: ...". A
    // mismatch prints the source and the loop goes on with the next row.
    void check(const case_t *cases, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            EXPECT_EQ(vm_source::run(cases[i].src), cases[i].expected) << cases[i].src;
        }
    }
};

TEST_F(Functions, ArgumentBinding) {
    // In the first row, f(1, 5, 6, 7, c=3, d=8, e=9) fills a and b, leaves (6, 7) to args and e to
    // kw. In the second, f(1, c=3) is 1 + 10 + 3 = 14. The error texts are compared exactly and
    // depend on the form of the call: a missing b is reported without its name when no keyword is
    // passed, and with it after f(a=1). For f() the count given is that of the required arguments,
    // so the default of b is left out.
    static const case_t cases[] = {
        {"def f(a, b=2, *args, c, d=4, **kw):\n"
         "    print(a, b, args, c, d, sorted(kw.items()))\n"
         "f(1, c=3)\n"
         "f(1, 5, 6, 7, c=3, d=8, e=9)\n"
         "f(*[1, 2], **{'c': 0})\n",
         "1 2 () 3 4 []\n1 5 (6, 7) 3 8 [('e', 9)]\n1 2 () 0 4 []\n"},
        {"def f(a, b=10, c=20):\n    return a + b + c\nprint(f(1), f(1, 2), f(1, c=3), f(c=1, a=2, b=3))\n",
         "31 23 14 6\n"},
        {"def f(a, b):\n    pass\nf(1, 2, 3)\n", "!TypeError: function takes 2 positional arguments but 3 were given"},
        {"def f(a, b=1):\n    pass\nf()\n", "!TypeError: function takes 1 positional arguments but 0 were given"},
        {"def f(a, *, b):\n    pass\nf(1)\n", "!TypeError: function missing keyword-only argument"},
        {"def f(a, *, b):\n    pass\nf(1, c=2)\n", "!TypeError: unexpected keyword argument 'c'"},
        {"def f(a, *, b):\n    print(a, b)\nf(a=1, b=2)\nf(a=1)\n",
         "1 2\n!TypeError: function missing required keyword argument 'b'"},
        {"def f(a, b):\n    pass\nf(1, a=2)\n", "!TypeError: function got multiple values for argument 'a'"},
        {"def f(a, b, c):\n    pass\nf(c=1)\n", "!TypeError: function missing required positional argument #1"},
        {"def f(**kw):\n    return kw\nprint(f(), f(x=1))\n", "{} {'x': 1}\n"},
        {"def f(*, a=1, b):\n    return a, b\nprint(f(b=2))\n", "(1, 2)\n"},
    };
    // The count is taken from the array itself, so rows can be added freely; this needs a real
    // array and not a pointer.
    check(cases, VT_ARRAY_SIZE(cases));
}

TEST_F(Functions, ClosuresAndCells) {
    // Cells are shared, not copied. The counter adds 1, 1 and 10 to the same n, and the three
    // lambdas all read the last i, which is 2. Deleting x empties the cell that g still refers to,
    // so calling g raises NameError. The repr of a function is cut to its first 12 characters,
    // "<function f ", to leave out the part that can differ between runs.
    static const case_t cases[] = {
        {"def counter():\n"
         "    n = 0\n"
         "    def inc(step=1):\n"
         "        nonlocal n\n"
         "        n += step\n"
         "        return n\n"
         "    return inc\n"
         "c = counter()\n"
         "c(); c(); print(c(10))\n",
         "12\n"},
        // three cells plus three arguments: the argument array goes to the heap
        {"def outer(x, y, z):\n"
         "    def inner(a, b, c):\n"
         "        return x + y + z + a + b + c\n"
         "    return inner\n"
         "print(outer(1, 2, 3)(4, 5, 6), outer(1, 2, 3)(4, 5, c=7))\n",
         "21 22\n"},
        {"fs = [lambda: i for i in range(3)]\nprint([f() for f in fs])\n", "[2, 2, 2]\n"},
        {"def f():\n    x = 1\n    def g():\n        return x\n    del x\n    return g\nf()()\n",
         "!NameError: local variable referenced before assignment"},
        {"def f():\n    print(x)\n    x = 1\nf()\n", "!NameError: local variable referenced before assignment"},
        {"def f():\n    pass\nprint(f.__name__, f.__globals__ is globals())\n", "f True\n"},
        {"def f():\n    pass\nprint(repr(f)[:12])\n", "<function f \n"},
    };
    check(cases, VT_ARRAY_SIZE(cases));
}

// Covers how return, break, continue and exceptions pass through finally blocks, how exceptions
// are chained, and a few statements and operators.
TEST_F(Functions, StatementsAndUnwinding) {
    // In the loop row, i == 1 continues and i == 3 breaks, so "body" is missing for both while
    // "fin" is still printed. A return inside finally replaces the one already under way, giving
    // 2. Raising inside an except block sets __context__ and leaves __cause__ None; "from" sets
    // the cause. In the integer row, division rounds down, so -7 // 2 is -4 and -7 % 2 is 1, and
    // 46341 * 46341 = 2147488281 is just too large for a signed 32-bit number.
    static const case_t cases[] = {
        {"def f():\n"
         "    try:\n"
         "        return 1\n"
         "    finally:\n"
         "        print('fin')\n"
         "print(f())\n",
         "fin\n1\n"},
        {"def f():\n    try:\n        return 1\n    finally:\n        return 2\nprint(f())\n", "2\n"},
        {"for i in range(5):\n"
         "    try:\n"
         "        if i == 1:\n"
         "            continue\n"
         "        if i == 3:\n"
         "            break\n"
         "        print('body', i)\n"
         "    finally:\n"
         "        print('fin', i)\n"
         "print('done')\n",
         "body 0\nfin 0\nfin 1\nbody 2\nfin 2\nfin 3\ndone\n"},
        {"def f():\n"
         "    for i in range(3):\n"
         "        try:\n"
         "            try:\n"
         "                return i\n"
         "            finally:\n"
         "                print('inner')\n"
         "        finally:\n"
         "            print('outer')\n"
         "print(f())\n",
         "inner\nouter\n0\n"},
        {"try:\n"
         "    try:\n"
         "        1 / 0\n"
         "    except ZeroDivisionError as e:\n"
         "        raise ValueError('v')\n"
         "except ValueError as e:\n"
         "    print(type(e.__context__).__name__, e.__cause__)\n",
         "ZeroDivisionError None\n"},
        {"try:\n"
         "    try:\n"
         "        raise KeyError(1)\n"
         "    except KeyError as k:\n"
         "        raise ValueError('x') from k\n"
         "except ValueError as e:\n"
         "    print(repr(e.__cause__))\n",
         "KeyError(1,)\n"},
        {"try:\n    raise\nexcept RuntimeError as e:\n    print(e)\n", "no active exception to reraise\n"},
        {"def f():\n"
         "    try:\n"
         "        raise ValueError(1)\n"
         "    except ValueError:\n"
         "        print('caught')\n"
         "        raise\n"
         "try:\n    f()\nexcept ValueError as e:\n    print('again', e)\n",
         "caught\nagain 1\n"},
        {"x = 0\n"
         "while True:\n"
         "    x += 1\n"
         "    if x < 5:\n"
         "        continue\n"
         "    break\n"
         "else:\n"
         "    print('no')\n"
         "print(x)\n",
         "5\n"},
        {"a, *b, c = range(5)\nprint(a, b, c)\nd = {k: k * k for k in range(3)}\nprint(d, {1, 2} | {3})\n"
         "print([1, 2, 3, 4][1:3], (1, 2, 3)[1:])\n",
         "0 [1, 2, 3] 4\n{0: 0, 1: 1, 2: 4} {1, 2, 3}\n[2, 3] (2, 3)\n"},
        {"def g():\n    global G\n    G = 5\ng()\nprint(G)\n", "5\n"},
        // the interpreter's small-integer shortcuts at their edges
        {"a = 0x3fffffff\n"
         "print(-7 // 2, -7 % 2, 7 // -2, 7 % -3, 5 >> 40, -5 >> 40, a * 2, a + 1, -a - 2, 3 ^ 5, -1 & 0xff,\n"
         "      -(2 ** 30) // -1, 6 | 9, 46341 * 46341)\n",
         "-4 1 -4 -2 0 -1 2147483646 1073741824 -1073741825 6 255 1073741824 15 2147488281\n"},
        {"print(1 // 0)\n", "!ZeroDivisionError: division by zero"},
        // slices used directly for a subscript of a type that allows it are built in the frame
        {"b = bytearray(b'abcdef')\nprint(b[1:3], b[::2])\nb[0:2] = b'XY'\nprint(b)\n",
         "bytearray(b'bc') bytearray(b'ace')\nbytearray(b'XYcdef')\n"},
    };
    check(cases, VT_ARRAY_SIZE(cases));
}

TEST_F(Functions, WithStatements) {
    // __exit__ has to run however the block is left: at its end, by break, by return or by an
    // exception. For the return, "exit ret None" comes before the 7, as the caller prints the
    // value after the block is closed. A true result from __exit__ stops the ValueError, while
    // False lets the KeyError go on to the outer except. In the second program, the iterator
    // raises StopIteration on its fourth step, so the list holds 1, 2 and 3.
    static const case_t cases[] = {
        {"class CM:\n"
         "    def __init__(self, name, swallow=False):\n"
         "        self.name = name\n"
         "        self.swallow = swallow\n"
         "    def __enter__(self):\n"
         "        print('enter', self.name)\n"
         "        return self.name\n"
         "    def __exit__(self, t, v, tb):\n"
         "        print('exit', self.name, t.__name__ if t else None)\n"
         "        return self.swallow\n"
         "with CM('a') as n:\n"
         "    print('body', n)\n"
         "for i in range(3):\n"
         "    with CM('loop'):\n"
         "        break\n"
         "print('after break', i)\n"
         "def f():\n"
         "    with CM('ret'):\n"
         "        return 7\n"
         "print(f())\n"
         "with CM('swallow', True):\n"
         "    raise ValueError\n"
         "try:\n"
         "    with CM('pass'):\n"
         "        raise KeyError\n"
         "except KeyError:\n"
         "    print('propagated')\n",
         "enter a\nbody a\nexit a None\nenter loop\nexit loop None\nafter break 0\nenter ret\nexit ret None\n7\n"
         "enter swallow\nexit swallow ValueError\nenter pass\nexit pass KeyError\npropagated\n"},
        {"class It:\n"
         "    def __init__(self):\n"
         "        self.n = 0\n"
         "    def __iter__(self):\n"
         "        return self\n"
         "    def __next__(self):\n"
         "        self.n += 1\n"
         "        if self.n > 3:\n"
         "            raise StopIteration\n"
         "        return self.n\n"
         "print([x for x in It()])\n"
         "class A:\n"
         "    def m(self, *args, **kw):\n"
         "        return args, kw\n"
         "print(A().m(*[1, 2], **{'k': 3}))\n",
         "[1, 2, 3]\n((1, 2), {'k': 3})\n"},
    };
    check(cases, VT_ARRAY_SIZE(cases));
}

// The (line, block) entries of the traceback of the exception a program ends with.
std::vector<std::pair<size_t, std::string>> traceback_of(const char *src) {
    std::vector<std::pair<size_t, std::string>> entries;
    vt_obj_t exc = vt_test_catch([&] {
        // One dict serves as both globals and locals, as for module-level code, so functions
        // defined by the program can find each other by name.
        vt_obj_t globals = vt_obj_new_dict(2);
        vt_lexer_t *lex = vt_lexer_new_from_str_len(qstr_from_str("tb.py"), src, strlen(src), 0);
        vt_parse_compile_execute(lex, VT_PARSE_FILE_INPUT, VT_OBJ_TO_PTR<vt_obj_dict_t>(globals),
                                 VT_OBJ_TO_PTR<vt_obj_dict_t>(globals));
    });
    // A program that ends normally gives an empty list, which matches none of the expected
    // tracebacks.
    if (exc == VT_OBJ_NULL) {
        return entries;
    }
    size_t n;
    size_t *tb;
    // The traceback is a flat array with three words for each entry: file, line and block name.
    vt_obj_exception_get_traceback(exc, &n, &tb);
    // The bound makes sure a whole entry is left before it is read. With n = 6 the loop visits 0
    // and 3; with n = 0 it does not run.
    for (size_t i = 0; i + 2 < n; i += 3) {
        // Equal strings share one qstr, so comparing the numbers compares the file names.
        EXPECT_EQ(tb[i], qstr_from_str("tb.py"));
        entries.emplace_back(tb[i + 1], qstr_str(tb[i + 2]));
    }
    return entries;
}

TEST_F(Functions, TracebackEntries) {
    using tb_t = std::vector<std::pair<size_t, std::string>>;
    // innermost first
    EXPECT_EQ(traceback_of("def f():\n    1 / 0\n\ndef g():\n    f()\ng()\n"),
              (tb_t{{2, "f"}, {5, "g"}, {6, "<module>"}}));
    // a bare re-raise adds no second entry for its frame
    EXPECT_EQ(traceback_of("def f():\n    try:\n        1 / 0\n    except:\n        raise\nf()\n"),
              (tb_t{{3, "f"}, {6, "<module>"}}));
    // leaving a finally block with its exception adds none either
    EXPECT_EQ(traceback_of("try:\n    x = 1\n    [][0]\nfinally:\n    x = 2\n"), (tb_t{{3, "<module>"}}));
}

TEST_F(Functions, DeepRecursionIsAnError) {
    // f has no end condition, so the run can only finish by reaching a limit. Either the C stack
    // or the Python stack may run out first, so both messages are accepted.
    std::string deep = vm_source::run("def f(n):\n    return f(n + 1)\nf(0)\n");
    EXPECT_TRUE(deep == "!RuntimeError: maximum recursion depth exceeded" || deep == "!RuntimeError: pystack exhausted")
        << deep;
    // Recovers: the Python stack is given back by the non-local return.
    EXPECT_EQ(vm_source::run("def f(n):\n    return n if n == 0 else f(n - 1)\nprint(f(20))\n"), "0\n");
}

TEST_F(Functions, InterruptStopsAnEndlessLoop) {
    // The thread has to be started first, because run does not return until the interrupt arrives.
    std::thread interrupter = ctrl_c_after(50);
    std::string out = vm_source::run("print('start')\nwhile True:\n    pass\n");
    // Joining comes before the counter is read, so the other thread has finished by then.
    // Destroying a std::thread that was not joined would also end the whole test program.
    interrupter.join();
    // "start" shows that the program was running before it was stopped. The exception has no
    // message, so nothing follows the colon.
    EXPECT_EQ(out, "start\n!KeyboardInterrupt: ");
    EXPECT_EQ(interrupt_cb_runs, 1);
}

TEST_F(Functions, InterruptStopsLoopsInCOverPythonIterators) {
    // Each loop runs in C and calls Python code without jumps (which would poll): only the
    // iteration step's own poll can stop it. Should that poll be missing, the iterator
    // ends by ZeroDivisionError (or MemoryError) after a few million steps instead of
    // hanging the test. The heap holds what the loops collect in the time before ctrl-C.
    vt_test_stop();
    // Replaces the interpreter that SetUp started, which is why it is stopped first.
    vt_test_start({8 * 1024 * 1024, 16 * 1024});
    // 1 // (N - self.n) is 0 for almost all steps, 1 at step 2999999 and a division by zero at
    // step 3000000. The zeros keep sum, set and dict small, and S yields empty strings so that
    // join collects no text. n starts as a class attribute, but += stores it on the instance, so
    // each I() counts from 0, also the two inside zip. G has no __iter__; it is iterated by index
    // and never raises IndexError to end the loop.
    static const char prelude[] =
        "N = 3000000\n"
        "class I:\n"
        "    n = 0\n"
        "    def __iter__(self):\n"
        "        return self\n"
        "    def __next__(self):\n"
        "        self.n += 1\n"
        "        return 1 // (N - self.n)\n"
        "class S(I):\n"
        "    def __next__(self):\n"
        "        self.n += 1\n"
        "        return 'x' * (1 // (N - self.n))\n"
        "class G:\n"
        "    def __getitem__(self, i):\n"
        "        return 1 // (N - i)\n";
    // Each entry is one statement appended to the prelude. map, zip and enumerate yield their
    // items on demand, so they are wrapped in list or dict to drive them to the end.
    static const char *const loops[] = {
        "1 in I()",          "any(I())",         "sum(I())",           "list(G())",
        "tuple(I())",        "sorted(I())",      "''.join(S())",       "set(I())",
        "dict(zip(I(), I()))", "max(I())",       "[].extend(I())",     "a, *b = I()",
        "list(map(abs, I()))", "bytearray(I())", "list(enumerate(G()))", "frozenset(I())",
    };
    for (const char *loop : loops) {
        // Each loop needs an interrupt of its own, as the previous one was used up in stopping the
        // loop before it.
        std::thread interrupter = ctrl_c_after(10);
        std::string src = std::string(prelude) + loop + "\n";
        std::string out = vm_source::run(src.c_str());
        interrupter.join();
        // These programs print nothing, so the exception is the whole output. A loop that ran to
        // its own end would give different text and fail here.
        EXPECT_EQ(out, "!KeyboardInterrupt: ") << loop;
        // Expecting 1 after each loop means the count starts afresh every round and does not add
        // up over the loops.
        EXPECT_EQ(interrupt_cb_runs, 1) << loop;
    }
}

}  // namespace
