// Generators: send, throw, close, pend_throw, yield from, run from source text.
#include "tests/unit/vm_source_env.h"

using vm_source::case_t;

namespace {

// Runs short programs given as source text and compares the text that comes back with an expected
// string, to pin how generators and coroutines start, suspend, finish and fail. Every test is a
// table of source and expectation pairs that a loop hands to vm_source::run, so a new behaviour is
// a new row. An expectation that starts with "!" names the exception that ended the program; the
// others are its printed output. The fixture starts the environment once per test, before the
// first row runs.
class Generators : public VtTest {
protected:
    // Replaces VtTest::SetUp without calling it, so these tests run with the sizes given here,
    // 262144 and 16384.
    void SetUp() override { vt_test_start({256 * 1024, 16 * 1024}); }
};

// Several rows go on after the first outcome, because the state left behind matters. The return
// value 5 arrives with the first StopIteration and the next one carries None; a second close()
// doesn't run the finally block again; a throw into an unstarted generator finishes it.
TEST_F(Generators, Protocol) {
    // In the echo row the refused send(1) leaves the generator unstarted, so send(None) still
    // reaches the first yield and gives 0; then 3 gives 6 and 10 gives 20. The pend_throw row
    // never prints 'started', since the stored exception is raised on the first resume, before the
    // body runs.
    static const case_t cases[] = {
        {"def gen():\n    yield 1\n    yield 2\n    return 5\n"
         "print(list(gen()))\n"
         "g = gen()\nprint(next(g), next(g))\n"
         "try:\n    next(g)\nexcept StopIteration as e:\n    print('stop', e.value)\n"
         "try:\n    next(g)\nexcept StopIteration as e:\n    print('again', e.value)\n",
         "[1, 2]\n1 2\nstop 5\nagain None\n"},
        {"def echo():\n    x = 0\n    while True:\n        x = yield x * 2\n"
         "g = echo()\n"
         "try:\n    g.send(1)\nexcept TypeError as e:\n    print(e)\n"
         "print(g.send(None), g.send(3), g.send(10))\n",
         "can't send non-None value to a just-started generator\n0 6 20\n"},
        {"def gen():\n    try:\n        yield 1\n    finally:\n        print('cleanup')\n"
         "g = gen()\nnext(g)\nprint(g.close())\nprint(g.close())\n",
         "cleanup\nNone\nNone\n"},
        {"def gen():\n    try:\n        yield 1\n    except GeneratorExit:\n        yield 2\n"
         "g = gen()\nnext(g)\ng.close()\n",
         "!RuntimeError: generator ignored GeneratorExit"},
        {"def gen():\n    yield 1\n"
         "g = gen()\n"
         "try:\n    g.throw(ValueError)\nexcept ValueError:\n    print('raised')\n"
         "try:\n    next(g)\nexcept StopIteration:\n    print('finished')\n",
         "raised\nfinished\n"},
        {"def gen():\n    while True:\n        try:\n            yield 1\n        except KeyError as e:\n"
         "            print('got', repr(e))\n"
         "g = gen()\nnext(g)\nprint(g.throw(KeyError(7)))\n",
         "got KeyError(7,)\n1\n"},
        {"def gen():\n    print('started')\n    yield 1\n"
         "g = gen()\nprint(g.pend_throw(KeyError()))\n"
         "try:\n    next(g)\nexcept KeyError:\n    print('pending thrown')\n",
         "None\npending thrown\n"},
        {"def gen():\n    raise StopIteration\n    yield\n"
         "try:\n    next(gen())\nexcept RuntimeError as e:\n    print(e)\n",
         "generator raised StopIteration\n"},
        {"def gen():\n    g.send(None)\n    yield\ng = gen()\nnext(g)\n",
         "!ValueError: generator already executing"},
        {"def gen():\n    yield\nprint(repr(gen())[:26])\n", "<generator object 'gen' at\n"},
    };
    for (const auto &c : cases) {
        // The source is streamed into the message because the rows share one assertion, and EXPECT
        // lets the later rows run after a failure.
        EXPECT_EQ(vm_source::run(c.src), c.expected) << c.src;
    }
}

TEST_F(Generators, CoroutinesAndExpressions) {
    // The repr is cut at 28 characters, just after "at", because the address that follows varies.
    // In the loop row the break at v == 1 leaves the generator suspended inside its try, so 'f 0'
    // is printed but no 'f 1' comes before 'end'.
    static const case_t cases[] = {
        {"async def inner():\n    return 5\n"
         "async def outer():\n    x = await inner()\n    return x + 1\n"
         "c = outer()\nprint(repr(c)[:28])\n"
         "try:\n    c.send(None)\nexcept StopIteration as e:\n    print('value', e.value)\n",
         "<coroutine object 'outer' at\nvalue 6\n"},
        {"print(sum(x * x for x in range(5)), list(x for x in 'ab'))\n", "30 ['a', 'b']\n"},
        {"def gen():\n    yield x\n    x = 1\nnext(gen())\n", "!NameError: local variable referenced before assignment"},
        {"def gen(n):\n    for i in range(n):\n        try:\n            yield i\n        finally:\n"
         "            print('f', i)\n"
         "for v in gen(3):\n    if v == 1:\n        break\nprint('end')\n",
         "f 0\nend\n"},
        // a generator kept alive across many collections keeps its frame
        {"def gen():\n    data = [str(i) for i in range(50)]\n    for d in data:\n        yield d\n"
         "g = gen()\nout = []\nfor v in g:\n    out.append(v)\n    junk = [[j] * 20 for j in range(30)]\n"
         "print(len(out), out[-1])\n",
         "50 49\n"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(vm_source::run(c.src), c.expected) << c.src;
    }
}

// In the first row send('s') passes through outer and becomes x in inner, and inner's return value
// 'r' becomes the value of the yield from expression.
TEST_F(Generators, YieldFrom) {
    // Delegation has to work for plain iterables too, and close() and throw() must reach the inner
    // generator: its finally block runs, and what its handler yields is the result of throw().
    static const case_t cases[] = {
        {"def inner():\n    x = yield 1\n    print('inner got', x)\n    yield 2\n    return 'r'\n"
         "def outer():\n    r = yield from inner()\n    print('returned', r)\n    yield 3\n"
         "g = outer()\nprint(next(g))\nprint(g.send('s'))\nprint(next(g))\n",
         "1\ninner got s\n2\nreturned r\n3\n"},
        {"def outer():\n    yield from [1, 2]\n    yield from range(3, 5)\nprint(list(outer()))\n",
         "[1, 2, 3, 4]\n"},
        {"def inner():\n    try:\n        yield 1\n    finally:\n        print('inner closed')\n"
         "def outer():\n    yield from inner()\n"
         "g = outer()\nnext(g)\ng.close()\nprint('ok')\n",
         "inner closed\nok\n"},
        {"def inner():\n    try:\n        yield 1\n    except ValueError:\n        yield 'handled'\n"
         "def outer():\n    yield from inner()\n"
         "g = outer()\nnext(g)\nprint(g.throw(ValueError))\n",
         "handled\n"},
        {"def inner():\n    return 4\n    yield\n"
         "def outer():\n    x = yield from inner()\n    yield x\nprint(list(outer()))\n",
         "[4]\n"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(vm_source::run(c.src), c.expected) << c.src;
    }
}

}  // namespace
