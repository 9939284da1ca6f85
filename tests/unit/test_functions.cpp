// Bytecode functions, argument binding, closures and cells, run from source text.
#include <thread>

#include "py/gc.h"
#include "tests/unit/vm_source_env.h"

using vm_source::case_t;

namespace {

class Functions : public VtTest {
protected:
    void SetUp() override { vt_test_start({256 * 1024, 16 * 1024}); }
    void check(const case_t *cases, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            EXPECT_EQ(vm_source::run(cases[i].src), cases[i].expected) << cases[i].src;
        }
    }
};

TEST_F(Functions, ArgumentBinding) {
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
    check(cases, VT_ARRAY_SIZE(cases));
}

TEST_F(Functions, ClosuresAndCells) {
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

TEST_F(Functions, StatementsAndUnwinding) {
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
    };
    check(cases, VT_ARRAY_SIZE(cases));
}

TEST_F(Functions, WithStatements) {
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

TEST_F(Functions, TracebackEntries) {
    vt_obj_t exc = vt_test_catch([] {
        vt_obj_t globals = vt_obj_new_dict(2);
        const char *src = "def f():\n    1 / 0\n\ndef g():\n    f()\ng()\n";
        vt_lexer_t *lex = vt_lexer_new_from_str_len(qstr_from_str("tb.py"), src, strlen(src), 0);
        vt_parse_compile_execute(lex, VT_PARSE_FILE_INPUT, VT_OBJ_TO_PTR<vt_obj_dict_t>(globals),
                                 VT_OBJ_TO_PTR<vt_obj_dict_t>(globals));
    });
    ASSERT_NE(exc, VT_OBJ_NULL);
    size_t n;
    size_t *tb;
    vt_obj_exception_get_traceback(exc, &n, &tb);
    ASSERT_EQ(n, 9u);
    qstr file = qstr_from_str("tb.py");
    // innermost first: f at line 2, g at line 5, the module at line 6
    EXPECT_EQ(tb[0], file);
    EXPECT_EQ(tb[1], 2u);
    EXPECT_EQ(tb[2], qstr_from_str("f"));
    EXPECT_EQ(tb[4], 5u);
    EXPECT_EQ(tb[5], qstr_from_str("g"));
    EXPECT_EQ(tb[7], 6u);
    EXPECT_EQ(tb[8], VT_QSTR__lt_module_gt_);
}

TEST_F(Functions, DeepRecursionIsAnError) {
    std::string deep = vm_source::run("def f(n):\n    return f(n + 1)\nf(0)\n");
    EXPECT_TRUE(deep == "!RuntimeError: maximum recursion depth exceeded" || deep == "!RuntimeError: pystack exhausted")
        << deep;
    // Recovers: the Python stack is given back by the non-local return.
    EXPECT_EQ(vm_source::run("def f(n):\n    return n if n == 0 else f(n - 1)\nprint(f(20))\n"), "0\n");
}

TEST_F(Functions, InterruptStopsAnEndlessLoop) {
    std::thread interrupter([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        VT_STATE_THREAD(vt_pending_exception) = VT_OBJ_FROM_PTR(&VT_STATE_VM(vt_kbd_exception));
    });
    std::string out = vm_source::run("print('start')\nwhile True:\n    pass\n");
    interrupter.join();
    EXPECT_EQ(out, "start\n!KeyboardInterrupt: ");
}

}  // namespace
