// The parser: tree shapes, simplifications, constant folding, errors, deep nesting;
// number conversion of literals; the file reader.
#include <cmath>
#include <cstdio>
#include <unistd.h>
#include <string>

#include "py/gc.h"
#include "py/parse.h"
#include "py/parsenum_float.h"
#include "py/runtime.h"
#include "tests/unit/test_env.h"

namespace {

// A compact form of a tree: leaves as `5`, `x`, `'s'`, `tok:+`, `obj:<repr>`, `_`
// for null; struct nodes as `rule(children)`.
std::string dump(vt_parse_node_t pn) {
    // Null and the leaf kinds are ruled out first, because what remains is read as a pointer to a
    // struct node.
    if (vt_parse_node_is_null(pn)) {
        return "_";
    }
    if (vt_parse_node_is_small_int(pn)) {
        return std::to_string(vt_parse_node_leaf_small_int(pn));
    }
    if (vt_parse_node_is_id(pn)) {
        return qstr_str(vt_parse_node_leaf_arg(pn));
    }
    if (vt_parse_node_is_string(pn)) {
        // The quotes keep a string leaf apart from an identifier with the same text.
        return "'" + std::string(qstr_str(vt_parse_node_leaf_arg(pn))) + "'";
    }
    if (vt_parse_node_is_token(pn)) {
        return std::string("tok:") + vt_token_kind_name(static_cast<vt_token_kind_t>(vt_parse_node_leaf_arg(pn)));
    }
    vt_parse_node_struct_t *pns = vt_parse_node_struct(pn);
    // A constant's node carries an object rather than child nodes, so it must be caught before the
    // loop below treats its contents as nodes.
    if (vt_parse_node_struct_kind(pns) == VT_RULE_const_object) {
        return "obj:" + vt_test_print(vt_parse_node_const_object(pns), PRINT_REPR);
    }
    std::string s = vt_parse_rule_name(vt_parse_node_struct_kind(pns));
    s += "(";
    for (size_t i = 0; i < vt_parse_node_struct_num_nodes(pns); ++i) {
        // The recursion uses C stack in proportion to the depth of the tree, so this helper is
        // unsuitable for measuring the parser on sources whose tree stays deep.
        s += (i ? " " : "") + dump(pns->nodes[i]);
    }
    return s + ")";
}

std::string parse_dump(const std::string &src, vt_parse_input_kind_t kind = VT_PARSE_FILE_INPUT) {
    vt_lexer_t *lex = vt_lexer_new_from_str_len(VT_QSTR__lt_string_gt_, src.data(), src.size(), 0);
    // The lexer is not touched again after this call, since vt_parse frees it on success and on
    // failure.
    vt_parse_tree_t tree = vt_parse(lex, kind);
    std::string s = dump(tree.root);
    // The text has to be built before this, as clearing frees the chunks that hold the nodes.
    vt_parse_tree_clear(&tree);
    return s;
}

// The expression of an eval input (whose final newline makes an eval_input node).
std::string eval_dump(const std::string &src) {
    std::string s = parse_dump(src, VT_PARSE_EVAL_INPUT);
    // For the source x the dump is "eval_input(x eval_input_2())", from which x is returned. A
    // dump of another form is returned whole, so a mismatch shows the full tree.
    const std::string head = "eval_input(", tail = " eval_input_2())";
    // The size test must come before the tail test: with a shorter string, s.size() - tail.size()
    // would wrap round and compare would throw.
    if (s.compare(0, head.size(), head) == 0 && s.size() > head.size() + tail.size() &&
        s.compare(s.size() - tail.size(), tail.size(), tail) == 0) {
        return s.substr(head.size(), s.size() - head.size() - tail.size());
    }
    return s;
}

// The exception text and line of a failing parse: "SyntaxError: invalid syntax @2".
std::string parse_error(const std::string &src, vt_parse_input_kind_t kind = VT_PARSE_FILE_INPUT) {
    vt_obj_t exc = vt_test_catch([&] { parse_dump(src, kind); });
    // A parse that succeeds gives a text that matches no expected error, so the test fails with a
    // readable message.
    if (exc == VT_OBJ_NULL) {
        return "no error";
    }
    size_t n = 0;
    size_t *values = nullptr;
    vt_obj_exception_get_traceback(exc, &n, &values);
    std::string s = vt_test_exception_text(exc);
    // The first value is the source name and the second the line. Without a traceback entry the
    // text carries no @ part and so cannot match an expected line.
    if (n >= 3) {
        s += " @" + std::to_string(values[1]);
        if (values[0] != VT_QSTR__lt_string_gt_) {
            s += " (wrong source name)";
        }
    }
    return s;
}

class ParserTest : public VtTest {};

struct parse_case_t {
    const char *src;
    const char *tree;
};

// A rule left with one child is usually replaced by that child: "x = 1" has no file_input_2 around
// it, two statements do. An underscore marks an optional part that is absent, such as the else
// branch of a while. A constant standing alone as a statement, a docstring included, becomes
// pass_stmt(). A tuple turns into an object only if its items are constants, so (1, 'a') does and
// (1, z) does not.
const parse_case_t file_cases[] = {
    {"", "tok:NEWLINE"},
    {"x = 1", "expr_stmt(x 1)"},
    {"x = 1\ny = 2\n", "file_input_2(expr_stmt(x 1) expr_stmt(y 2))"},
    {"\nx\n", "file_input_2(tok:NEWLINE expr_stmt(x _))"},
    {"'doc'\nx", "file_input_2(pass_stmt() expr_stmt(x _))"},
    {"42", "pass_stmt()"},
    {"def f():\n    'doc'\n    return 1\n",
     "funcdef(f _ _ suite_block_stmts(pass_stmt() return_stmt(1)) _)"},
    {"class C(B):\n    pass\n", "classdef(C B pass_stmt() _)"},
    {"x = 1, 'a'", "expr_stmt(x obj:(1, 'a'))"},
    {"x, y = 1, z", "expr_stmt(testlist_star_expr(x y) testlist_star_expr(1 z))"},
    {"x = y = 3", "expr_stmt(x expr_stmt_assign_list(y 3))"},
    {"x += 2", "expr_stmt(x expr_stmt_augassign(tok:+= 2))"},
    {"a[1, 2]", "expr_stmt(atom_expr_normal(a trailer_bracket(obj:(1, 2))) _)"},
    {"f(x, *y, k=1)", "expr_stmt(atom_expr_normal(f trailer_paren(arglist(x arglist_star(y) argument(k 1)))) _)"},
    {"import a.b as c", "import_name(dotted_as_name(dotted_name(a b) c))"},
    {"from . import x", "import_from(tok:. import_as_name(x _))"},
    {"if x:\n  a\nelif y:\n  b\nelse:\n  c\n",
     "if_stmt(x expr_stmt(a _) if_stmt_elif(y expr_stmt(b _)) expr_stmt(c _))"},
    {"while x: pass", "while_stmt(x pass_stmt() _)"},
    {"y = lambda a, b=2: a", "expr_stmt(y lambdef(varargslist(a varargslist_name(b 2)) a _))"},
    {"@d.e(1)\ndef f(): pass",
     "decorated(decorator(dotted_name(d e) trailer_paren(1)) funcdef(f _ _ pass_stmt() _))"},
    {"x = [i for i in y if i]",
     "expr_stmt(x atom_bracket(testlist_comp(i comp_for(i y comp_if(i _) _))))"},
    {"x = {1: 2, 3: 4}",
     "expr_stmt(x atom_brace(dictorsetmaker(dictorsetmaker_item(1 2) "
     "dictorsetmaker_list(dictorsetmaker_item(3 4)))))"},
};

TEST_F(ParserTest, TreeShapes) {
    for (const parse_case_t &c : file_cases) {
        EXPECT_EQ(parse_dump(c.src), c.tree) << "source: " << c.src;
    }
}

// At the prompt the value of a lone constant is still wanted, so it must not be reduced to
// pass_stmt() as in file input.
TEST_F(ParserTest, LoneConstantsStayAtThePrompt) {
    EXPECT_EQ(parse_dump("42", VT_PARSE_SINGLE_INPUT), "expr_stmt(42 _)");
    EXPECT_EQ(parse_dump("'doc'", VT_PARSE_SINGLE_INPUT), "expr_stmt('doc' _)");
    EXPECT_EQ(parse_dump("\n", VT_PARSE_SINGLE_INPUT), "tok:NEWLINE");
}

// The long arithmetic row checks precedence: 7 // 2 * 3 % 4 << 1 goes 3, 9, 1, 2; 8 ^ 3 & 1 is 8 ^
// 1 = 9; and 2 | 9 is 11. "x + 1 + 2" is not folded, as it means (x + 1) + 2. In "x and 0 and y"
// the y can go because 0 decides the result, but x must stay since it is still evaluated first.
const parse_case_t eval_cases[] = {
    // Parentheses and tuples.
    {"(x)", "x"},
    {"()", "atom_paren(_)"},
    {"(1, 2)", "obj:(1, 2)"},
    {"(1,)", "obj:(1,)"},
    {"(1, 2, 3,)", "obj:(1, 2, 3)"},
    {"((1, 2), 3)", "obj:((1, 2), 3)"},
    {"(1, y)", "atom_paren(testlist_comp(1 y))"},
    {"(a,)", "atom_paren(testlist_comp(a))"},
    {"(a, b, c)", "atom_paren(testlist_comp(a b c))"},
    {"[1, 2, 3]", "atom_bracket(testlist_comp(1 2 3))"},
    {"[a]", "atom_bracket(a)"},
    {"1, 2", "obj:(1, 2)"},
    {"(x for x in y)", "atom_paren(testlist_comp(x comp_for(x y _ _)))"},
    // Arithmetic folding.
    {"2 ** 10 + 1", "1025"},
    {"2 ** -1", "obj:0.5"},
    {"-5", "-5"},
    {"~5", "-6"},
    {"+-+3", "-3"},
    {"7 // 2 * 3 % 4 << 1 | 8 ^ 3 & 1", "11"},
    {"1.5 * 2", "obj:3.0"},
    {"(1 + 2) * 3", "9"},
    {"1 << 40", "obj:1099511627776"},
    {"1 / 0", "term(1 tok:/ 0)"},
    {"2 ** 9999999999", "power(2 obj:9999999999)"},
    {"3 ** 100000", "power(3 100000)"},
    {"1 << 5000", "shift_expr(1 tok:<< 5000)"},
    {"(-1) ** 100000", "1"},
    {"1 @ 2", "term(1 tok:@ 2)"},
    {"1 + 2j", "arith_expr(1 tok:+ obj:2j)"},
    {"~1.5", "factor_2(tok:~ obj:1.5)"},
    {"x + 1 + 2", "arith_expr(x tok:+ 1 tok:+ 2)"},
    {"'a' + 'b'", "arith_expr('a' tok:+ 'b')"},
    // Logical folding.
    {"x or True or y", "or_test(x tok:True)"},
    {"False or x", "x"},
    {"x or 0", "or_test(x 0)"},
    {"x and 0 and y", "and_test(x 0)"},
    {"1 and x", "x"},
    {"not 0", "tok:True"},
    {"not 'a'", "tok:False"},
    {"not ()", "tok:True"},
    {"not x", "not_test_2(x)"},
    // Module constants.
    {"errno.ENOENT", "2"},
    {"errno.NOPE", "atom_expr_normal(errno trailer_period(NOPE))"},
    // Number literals.
    {"1_000", "1000"},
    {"0x1e5", "485"},
    {"0o17 + 0b11", "18"},
    {"1e400", "obj:inf"},
    {"1e128", "obj:inf"},
    {"1e-400", "obj:0.0"},
    {"1e-128", "obj:0.0"},
    {"-1e400", "obj:-inf"},
    {"123456789012", "obj:123456789012"},
    {"1073741823", "1073741823"},
    {"1073741824", "obj:1073741824"},
    // Strings: short ones interned, long ones objects.
    {"'abcdefghijklmnopqrstuvwxyz'", "obj:'abcdefghijklmnopqrstuvwxyz'"},
    {"b'xy'", "obj:b'xy'"},
    {"...", "tok:ELLIPSIS"},
};

// Folding must never make a parse fail or grow huge: 1 / 0 stays in the tree, and so do 3 **
// 100000 and 1 << 5000, whereas (-1) ** 100000 folds because its result is small. Integers up to
// 1073741823 are leaves; the next one up needs an object.
TEST_F(ParserTest, EvalInputAndFolding) {
    for (const parse_case_t &c : eval_cases) {
        EXPECT_EQ(eval_dump(c.src), c.tree) << "source: " << c.src;
    }
}

TEST_F(ParserTest, ConstDefinitions) {
    // The name is replaced by its value in later code, so A + 1 folds to 6, while the assignment
    // to A itself is kept.
    EXPECT_EQ(parse_dump("A = const(5)\nx = A + 1\n"), "file_input_2(expr_stmt(A 5) expr_stmt(x 6))");
    // With a leading underscore the assignment is dropped as well and leaves pass_stmt(), so the
    // name does not exist at run time.
    EXPECT_EQ(parse_dump("_B = const(5)\nx = _B\n"), "file_input_2(pass_stmt() expr_stmt(x 5))");
    EXPECT_EQ(parse_dump("T = const((1, 2))\nx = T\n"), "file_input_2(expr_stmt(T obj:(1, 2)) expr_stmt(x obj:(1, 2)))");
    EXPECT_EQ(parse_error("x = 1\nC = const(f())\n"), "SyntaxError: not a constant @2");
    // const takes exactly one argument; two constants are refused just like a call that is not
    // constant.
    EXPECT_EQ(parse_error("C = const(1, 2)\n"), "SyntaxError: not a constant @1");
}

struct error_case_t {
    const char *src;
    const char *error;
};

const error_case_t error_cases[] = {
    {" x", "IndentationError: unexpected indent @1"},
    {"x\n  y\n", "IndentationError: unexpected indent @2"},
    {"if x:\n    a\n  b\n", "IndentationError: unindent doesn't match any outer indent level @2"},
    {"if x:\nfoo\n", "SyntaxError: invalid syntax @2"},
    {"x = = 1", "SyntaxError: invalid syntax @1"},
    {"a\nb +\n", "SyntaxError: invalid syntax @2"},
    {"x = [\n1\n2]", "SyntaxError: invalid syntax @3"},
    {"'abc", "SyntaxError: invalid syntax @1"},
    {"x = 'a' b'b'", "SyntaxError: invalid syntax @1"},
    {"x = $", "SyntaxError: invalid syntax @1"},
    {"x = (1, 2", "SyntaxError: invalid syntax @2"},
    {")", "SyntaxError: invalid syntax @1"},
    {"def f(:\n  pass", "SyntaxError: invalid syntax @1"},
    {"import a.", "SyntaxError: invalid syntax @1"},
    {"x = 012", "SyntaxError: invalid syntax for integer with base 0 @1"},
    {"x = 0x", "SyntaxError: invalid syntax for integer with base 16 @1"},
    {"\nx = 0b102", "SyntaxError: invalid syntax for integer with base 2 @2"},
    {"x = 1if", "SyntaxError: invalid syntax for integer with base 10 @1"},
    {"x = 1e", "SyntaxError: invalid syntax for number @1"},
    {"x = 1.2.3", "SyntaxError: invalid syntax for number @1"},
};

TEST_F(ParserTest, Errors) {
    for (const error_case_t &c : error_cases) {
        EXPECT_EQ(parse_error(c.src), c.error) << "source: " << c.src;
    }
    // The same text is valid as file input; eval input accepts an expression but no assignment.
    EXPECT_EQ(parse_error("x = 1", VT_PARSE_EVAL_INPUT), "SyntaxError: invalid syntax @1");
    // 255 characters is the longest name accepted, so 256 is the first to fail. The leading
    // newline shows that the line number is right for this error too.
    EXPECT_EQ(parse_error("\nx = " + std::string(256, 'a')), "SyntaxError: name too long @2");
    EXPECT_EQ(parse_dump("x = " + std::string(255, 'a')), "expr_stmt(x " + std::string(255, 'a') + ")");
    // The limit on names does not apply to strings: 300 characters are kept as a string object
    // instead of an interned leaf.
    std::string long_str = "x = '" + std::string(300, 's') + "'";
    EXPECT_EQ(parse_dump(long_str), "expr_stmt(x obj:'" + std::string(300, 's') + "')");
}

TEST_F(ParserTest, ExtractListAndConstQueries) {
    vt_parse_node_t one = vt_parse_node_make_small_int(1);
    vt_parse_node_t *nodes;
    // A node that is not of the wanted list kind counts as a list of one. The result then points
    // at the caller's own variable, so it is valid only as long as that variable is.
    EXPECT_EQ(vt_parse_node_extract_list(&one, VT_RULE_testlist, &nodes), 1u);
    EXPECT_EQ(nodes, &one);
    vt_parse_node_t null = VT_PARSE_NODE_NULL;
    // A null node is an empty list, so callers can loop without testing for null first.
    EXPECT_EQ(vt_parse_node_extract_list(&null, VT_RULE_testlist, &nodes), 0u);
    // None has a false value and the ellipsis a true one, although neither is the False or True
    // token.
    EXPECT_TRUE(vt_parse_node_is_const_false(vt_parse_node_make_token(VT_TOKEN_KW_NONE)));
    EXPECT_TRUE(vt_parse_node_is_const_true(vt_parse_node_make_token(VT_TOKEN_ELLIPSIS)));
    // An identifier is no constant, even when it is the name const.
    EXPECT_FALSE(vt_parse_node_is_const(vt_parse_node_make_leaf(VT_PARSE_NODE_ID, VT_QSTR_const)));
    EXPECT_EQ(vt_parse_node_convert_to_obj(vt_parse_node_make_small_int(-7)), VT_OBJ_NEW_SMALL_INT(-7));
}

// The deepest C-stack use of fn, found by painting the stack below us first.
VT_NOINLINE void paint_stack() {
    // volatile keeps the writes, which nothing reads in this function, from being removed.
    volatile char area[128 * 1024];
    for (size_t i = 0; i < sizeof(area); ++i) {
        area[i] = static_cast<char>(0xa5);
    }
}
// Reads the stack as the call before left it: uninitialised on purpose.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
VT_NOINLINE size_t painted_depth_used() {
    // The size must match paint_stack's, and neither function may be inlined, so that both arrays
    // cover the same stretch of stack.
    volatile char area[128 * 1024];
    size_t i = 0;
    // The stack grows downwards, so index 0 is the deepest byte. Counting the pattern from there
    // finds how much was left untouched; the first changed byte marks the deepest reach.
    while (i < sizeof(area) && area[i] == static_cast<char>(0xa5)) {
        ++i;
    }
    // If 100000 of the 131072 bytes are untouched, 31072 were used. Deeper use than the area
    // cannot be seen, so the result never exceeds 131072.
    return sizeof(area) - i;
}
#pragma GCC diagnostic pop
template <typename F>
size_t stack_used_by(F &&fn) {
    // Painting, the call and the reading must follow each other from this one frame. Another call
    // in between would leave its own marks on the painted area.
    paint_stack();
    fn();
    return painted_depth_used();
}

// Deep sources need big rule stacks: a larger heap.
class ParserDeepTest : public ::testing::Test {
protected:
    // The runtime is started here with its own options, which is why the class derives from the
    // plain gtest fixture and must stop the runtime itself in TearDown.
    void SetUp() override {
        vt_test_options_t opts;
        opts.heap_bytes = 4 * 1024 * 1024;
        vt_test_start(opts);
    }
    void TearDown() override { vt_test_stop(); }
};

TEST_F(ParserDeepTest, DeepNestingUsesConstantCStack) {
    // For n = 2, "(", "1" and ")" give "((1))". An empty close makes a chain of prefix operators
    // or a run of unclosed brackets.
    auto nested = [](const std::string &open, const std::string &mid, const std::string &close, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) {
            s += open;
        }
        s += mid;
        for (int i = 0; i < n; ++i) {
            s += close;
        }
        return s;
    };
    std::string shallow = nested("(", "1", ")", 10);
    std::string deep = nested("(", "1", ")", 5000);
    // Parentheses around a single value vanish from the tree, so the dump is a single leaf and
    // adds no recursion of its own to the measurement. Ten levels set the baseline.
    size_t used_shallow = stack_used_by([&] { EXPECT_EQ(eval_dump(shallow), "1"); });
    size_t used_deep = 0;
    // The catch lets a raised exception, such as running out of heap, be reported with its text by
    // the assertion that follows.
    vt_obj_t exc = vt_test_catch([&] { used_deep = stack_used_by([&] { EXPECT_EQ(eval_dump(deep), "1"); }); });
    ASSERT_EQ(exc, VT_OBJ_NULL) << vt_test_exception_text(exc);
    // There are 4990 more levels than in the baseline, so 2048 extra bytes is less than one byte a
    // level. A parser that recursed for each level would go far beyond that.
    EXPECT_LT(used_deep, used_shallow + 2048) << "shallow " << used_shallow << " deep " << used_deep;

    std::string lists = nested("[", "x", "]", 3000);
    // Unlike parentheses, nested lists stay in the tree. The tree is therefore checked only at its
    // root and outermost list, because dump would recurse 3000 levels.
    size_t used_lists = stack_used_by([&] {
        vt_lexer_t *lex = vt_lexer_new_from_str_len(VT_QSTR__lt_string_gt_, lists.data(), lists.size(), 0);
        vt_parse_tree_t tree = vt_parse(lex, VT_PARSE_EVAL_INPUT);
        ASSERT_TRUE(vt_parse_node_is_struct_kind(tree.root, VT_RULE_eval_input));
        EXPECT_TRUE(vt_parse_node_is_struct_kind(vt_parse_node_struct(tree.root)->nodes[0], VT_RULE_atom_bracket));
        vt_parse_tree_clear(&tree);
    });
    EXPECT_LT(used_lists, used_shallow + 2048);
    // An odd number of signs leaves the value negative, and an odd number of nots turns 0 into
    // True, so one step lost or repeated would flip the result.
    EXPECT_EQ(eval_dump(nested("-", "1", "", 4001)), "-1");
    EXPECT_EQ(eval_dump(nested("not ", "0", "", 3001)), "tok:True");
    EXPECT_EQ(parse_error(nested("(", "1", "", 4000)), "SyntaxError: invalid syntax @2");
}

TEST_F(ParserTest, DebugPrint) {
    const char *src = "x = (1, y)";
    vt_lexer_t *lex = vt_lexer_new_from_str_len(VT_QSTR__lt_string_gt_, src, std::strlen(src), 0);
    vt_parse_tree_t tree = vt_parse(lex, VT_PARSE_FILE_INPUT);
    std::string out;
    // The callback gets the string as its data pointer and appends by length, so the text need not
    // be terminated. A lambda without captures converts to the function pointer needed here.
    vt_print_t print{&out, [](void *d, const char *s, size_t n) { static_cast<std::string *>(d)->append(s, n); }};
    vt_parse_node_print(&print, tree.root, 0);
    vt_parse_tree_clear(&tree);
    // Each struct node shows its line in parentheses and its number of children as n; each level
    // indents by two spaces.
    EXPECT_EQ(out, "expr_stmt(1) (n=2)\n  id(x)\n  atom_paren(1) (n=1)\n    testlist_comp(1) (n=2)\n"
                   "      int(1)\n      id(y)\n");
}

TEST_F(ParserTest, DecimalConversion) {
    struct {
        const char *text;
        float value;
    } cases[] = {
        {"1.5", 1.5f}, {" -2.25 ", -2.25f}, {"1e10", 1e10f}, {"3.4028235e38", 3.4028235e38f},
        {"0.1", 0.1f}, {"1_0.5e1", 105.0f}, {"1.17549435e-38", 1.17549435e-38f}, {"16777217", 16777216.0f},
        {"0.000000000000000000000000000000000000000000001", 1.4e-45f}, {"123456789012345678901234567890", 1.2345679e29f},
    };
    for (auto &c : cases) {
        // The first flag allows an imaginary part: "j" is accepted below with true, while "1j" is
        // an error with false.
        vt_obj_t o = vt_parse_num_decimal(c.text, std::strlen(c.text), false, false, nullptr);
        ASSERT_TRUE(vt_obj_is_float(o)) << c.text;
        // The expected value also goes through a float word, because storing replaces the two low
        // bits. 0.1f would come back as 0x3DCCCCCF, not 0x3DCCCCCD, and a direct comparison would
        // fail. The row 16777217 tests rounding: it is 2^24 + 1, which a float cannot hold, so it
        // becomes 16777216.
        EXPECT_EQ(vt_obj_float_get(o), vt_obj_float_get(vt_obj_new_float(c.value))) << c.text;
    }
    vt_obj_t inf = vt_parse_num_decimal("-Infinity", 9, false, false, nullptr);
    EXPECT_EQ(vt_obj_float_get(inf), -INFINITY);
    // NaN is compared as a word, since as a float it would not equal itself.
    EXPECT_EQ(vt_parse_num_decimal("nan", 3, false, false, nullptr), VT_OBJ_FLOAT_NAN_WORD);
    vt_float_t re, im;
    vt_obj_complex_get(vt_parse_num_decimal("1+2j", 4, true, true, nullptr), &re, &im);
    EXPECT_EQ(re, 1.0f);
    EXPECT_EQ(im, 2.0f);
    // A lone j stands for 1j; im still holds 2 from the call before, so the check also proves that
    // it was written.
    vt_obj_complex_get(vt_parse_num_decimal("j", 1, true, false, nullptr), &re, &im);
    EXPECT_EQ(im, 1.0f);
    for (const char *bad : {"", "1e", "1e+", "abc", "1 2", "1j", "1+2", "."}) {
        EXPECT_RAISES([&] { vt_parse_num_decimal(bad, std::strlen(bad), false, false, nullptr); },
                      vt_type_ValueError, "ValueError: invalid syntax for number");
    }
}

TEST_F(ParserTest, FileReader) {
    // The name must be a writable array, as mkstemp replaces the X characters in place.
    char path[] = "/tmp/vt_parse_test_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    std::string src = "x = 1\n";
    // The 40 lines bring the file to 1756 bytes, so that tokens are split between reads of the
    // file.
    for (int i = 0; i < 40; ++i) {
        src += "y" + std::to_string(i) + " = 'a long enough line to cross buffers'\n";
    }
    ASSERT_EQ(write(fd, src.data(), src.size()), static_cast<ssize_t>(src.size()));
    close(fd);
    qstr name = qstr_from_str(path);
    vt_lexer_t *lex = vt_lexer_new_from_file(name);
    EXPECT_EQ(lex->source_name, name);
    vt_parse_tree_t tree = vt_parse(lex, VT_PARSE_FILE_INPUT);
    EXPECT_TRUE(vt_parse_node_is_struct_kind(tree.root, VT_RULE_file_input_2));
    // The 40 generated lines and the first assignment make 41 statements.
    EXPECT_EQ(vt_parse_node_struct_num_nodes(vt_parse_node_struct(tree.root)), 41u);
    vt_parse_tree_clear(&tree);
    // The file is removed only after parsing, and its name is then used again to provoke the error
    // for a file that cannot be opened.
    unlink(path);
    vt_obj_t exc = vt_test_catch([&] { vt_lexer_new_from_file(name); });
    // ASSERT stops the test here if nothing was raised, so that the type is not looked up on a
    // null word.
    ASSERT_NE(exc, VT_OBJ_NULL);
    EXPECT_EQ(vt_obj_get_type(exc), &vt_type_OSError);
}

}  // namespace

namespace {

// Parsing frees the lexer, its buffers, both stacks and the consts map, and
// vt_parse_tree_clear frees every chunk: nothing stays allocated.
TEST_F(ParserTest, ParseAndClearReleaseEverything) {
    std::string src;
    for (int i = 0; i < 300; ++i) {
        // The remainder by 7 limits the names to a0 to a6, while the 300 statements and their
        // differing numbers make the tree itself large.
        src += "if a" + std::to_string(i % 7) + ":\n    b = (c, d + " + std::to_string(i) + ")\n";
    }
    // Without this first run, the measured parse would also allocate the interned names, which
    // outlive the tree, and the exact comparison of used memory below would fail.
    parse_dump(src);  // interns the names once
    gc_info_t before, after;
    gc_info(&before);
    vt_lexer_t *lex = vt_lexer_new_from_str_len(VT_QSTR__lt_string_gt_, src.data(), src.size(), 0);
    vt_parse_tree_t tree = vt_parse(lex, VT_PARSE_FILE_INPUT);
    EXPECT_EQ(vt_parse_node_struct_num_nodes(vt_parse_node_struct(tree.root)), 300u);
    size_t chunks = 0;
    for (vt_parse_chunk_t *c = tree.chunk; c != nullptr; c = c->union_.next) {
        ++chunks;
        // The size a chunk records for itself must not exceed the heap block that holds it, or
        // nodes could be written past its end.
        EXPECT_LE(c->alloc, gc_nbytes(c));
    }
    EXPECT_GE(chunks, 1u);
    vt_parse_tree_clear(&tree);
    gc_info(&after);
    // No collection runs between the two readings, so equality shows that the memory was freed
    // explicitly and not left to the collector.
    EXPECT_EQ(after.used, before.used);
    // A failing parse frees the lexer too.
    vt_test_catch([&] {
        vt_lexer_t *bad = vt_lexer_new_from_str_len(VT_QSTR__lt_string_gt_, "x = (", 5, 0);
        vt_parse(bad, VT_PARSE_FILE_INPUT);
    });
    // The exception object is garbage by now but was not freed by hand, so it has to be collected
    // before the memory is measured again.
    gc_collect();
    gc_info(&after);
    // The stack is scanned conservatively: a stale word may keep the raised
    // SyntaxError's record alive, but nothing the size of the lexer's buffers.
    EXPECT_LE(after.used, before.used + 32);
}

}  // namespace
