// The lexer: token kinds, literal forms, indentation, f-string rewriting.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "py/lexer.h"
#include "py/runtime.h"
#include "tests/unit/test_env.h"

namespace {

// Feeds small source texts to the lexer and compares the resulting tokens, flattened to one
// string, with expected strings. lex_all walks a lexer from its first token to END and renders
// each one through token_text, while lex_lines records kinds with line numbers instead. Both
// collect into a fixed static buffer, because a raise in the middle of the walk would skip the
// destructor of a string. Two tables hold the plain and the f-string cases; the other tests cover
// line ends, indentation, positions, a raising escape and arbitrary bytes.
std::string token_text(vt_lexer_t *lex) {
    std::string s = vt_token_kind_name(lex->tok_kind);
    switch (lex->tok_kind) {
        case VT_TOKEN_NAME:
        case VT_TOKEN_INTEGER:
        case VT_TOKEN_FLOAT_OR_IMAG:
        case VT_TOKEN_STRING:
        case VT_TOKEN_BYTES:
            // Only these kinds carry text of their own; for keywords and operators the kind name
            // already says everything. The length is passed explicitly, so a zero byte inside a
            // literal does not cut the text short.
            s += "<" + std::string(lex->vstr.buf, lex->vstr.len) + ">";
            break;
        default:
            break;
    }
    return s;
}

// The helpers gather text in a plain buffer: the lexer may raise between tokens, and a
// raise skips destructors.
struct lex_text_t {
    char buf[64 * 1024];
    size_t len;
};

// Copies at most what still fits, so len never passes sizeof(buf) and excess text is dropped
// silently. With len at 65530, a 10-byte piece adds 6 bytes and the next call adds none.
void lex_text_add(lex_text_t *t, std::string_view s) {
    size_t n = s.size() < sizeof(t->buf) - t->len ? s.size() : sizeof(t->buf) - t->len;
    std::memcpy(t->buf + t->len, s.data(), n);
    t->len += n;
}

// All tokens of a source, space separated, END excluded.
std::string lex_all(std::string_view src) {
    // Static keeps 64 KiB off the stack. All calls share the buffer, so len is reset on entry,
    // which also discards what a call ended by a raise left behind.
    static lex_text_t out;
    out.len = 0;
    vt_lexer_t *lex = vt_lexer_new_from_str_len(VT_QSTR__lt_string_gt_, src.data(), src.size(), 0);
    // A new lexer already holds its first token, so the loop reads before it advances. The bound
    // of 10000 ends the walk if the lexer never reaches END.
    for (int n = 0; lex->tok_kind != VT_TOKEN_END && n < 10000; ++n) {
        if (out.len != 0) {
            lex_text_add(&out, " ");
        }
        // The temporary std::string dies at the end of this statement, before vt_lexer_to_next
        // gets a chance to raise.
        lex_text_add(&out, token_text(lex));
        vt_lexer_to_next(lex);
    }
    vt_lexer_free(lex);
    return std::string(out.buf, out.len);
}

// Kinds and lines: "NAME@1 NEWLINE@1 ...".
std::string lex_lines(std::string_view src) {
    static lex_text_t out;
    out.len = 0;
    vt_lexer_t *lex = vt_lexer_new_from_str_len(VT_QSTR__lt_string_gt_, src.data(), src.size(), 0);
    for (int n = 0; lex->tok_kind != VT_TOKEN_END && n < 10000; ++n) {
        lex_text_add(&out, vt_token_kind_name(lex->tok_kind));
        char line[24];
        // Every token ends with a space, so expected strings need the trailing one too. A 32-bit
        // line number takes at most 13 bytes here with the terminator.
        std::snprintf(line, sizeof(line), "@%u ", static_cast<unsigned>(lex->tok_line));
        lex_text_add(&out, line);
        vt_lexer_to_next(lex);
    }
    vt_lexer_free(lex);
    return std::string(out.buf, out.len);
}

class LexerTest : public VtTest {};

// One source and the exact lex_all output for it. src is measured as a C string, so a row cannot
// contain a zero byte; BinaryInputNeverCrashes builds a std::string for that.
struct lex_case_t {
    const char *src;
    const char *tokens;
};

// Every token kind and literal form.
const lex_case_t lex_cases[] = {
    {"x", "NAME<x> NEWLINE"},
    {"_a1 \xc3\xa9t\xc3\xa9", "NAME<_a1> NAME<\xc3\xa9t\xc3\xa9> NEWLINE"},
    {"False None True and as assert async await break class continue def del elif else except finally for",
     "False None True and as assert async await break class continue def del elif else except finally for "
     "NEWLINE"},
    {"from global if import in is lambda nonlocal not or pass raise return try while with yield",
     "from global if import in is lambda nonlocal not or pass raise return try while with yield NEWLINE"},
    {"__debug__ Truex iff", "True NAME<Truex> NAME<iff> NEWLINE"},
    {":= ~ < > == <= >= != | ^ & << >> + - * @ // / % **",
     ":= ~ < > == <= >= != | ^ & << >> + - * @ // / % ** NEWLINE"},
    {"|= ^= &= <<= >>= += -= *= @= //= /= %= **=", "|= ^= &= <<= >>= += -= *= @= //= /= %= **= NEWLINE"},
    {"( ) [ ] { } , : . ; = -> ...", "( ) [ ] { } , : . ; = -> ELLIPSIS NEWLINE"},
    {"a->b", "NAME<a> -> NAME<b> NEWLINE"},
    {"x<<=1", "NAME<x> <<= INTEGER<1> NEWLINE"},
    {"a<>b", "NAME<a> < > NAME<b> NEWLINE"},
    {"..", ". . NEWLINE"},
    {"a ! b", "NAME<a> INVALID NAME<b> NEWLINE"},
    {"$ ?", "INVALID INVALID NEWLINE"},
    {"0x1e5 1e5 1.5j .5 1_000 0b101 1E+3 2e-1 1if", "INTEGER<0x1e5> FLOAT_OR_IMAG<1e5> FLOAT_OR_IMAG<1.5j> "
     "FLOAT_OR_IMAG<.5> INTEGER<1000> INTEGER<0b101> FLOAT_OR_IMAG<1E+3> FLOAT_OR_IMAG<2e-1> INTEGER<1if> NEWLINE"},
    {"'abc' 'def'", "STRING<abcdef> NEWLINE"},
    {"'abc' b'def'", "STRING<abc> BYTES<def> NEWLINE"},
    {"'' '''''' \"\"", "STRING<> NEWLINE"},
    {"'''a'b''c\nd'''", "STRING<a'b''c\nd> NEWLINE"},
    {"'abc", "LONELY_STRING_OPEN NEWLINE"},
    {"'''abc\nx", "LONELY_STRING_OPEN"},
    {"b'\\u1234'", "BYTES<\\u1234> NEWLINE"},
    {"'\\u00e9\\U0001F600'", "STRING<\xc3\xa9\xf0\x9f\x98\x80> NEWLINE"},
    {"'\\x41\\101\\7' b'\\xff'", "STRING<AA\x07> BYTES<\xff> NEWLINE"},
    {"b'\\777'", "INVALID NEWLINE"},
    {"'\\x4g'", "INVALID NEWLINE"},
    {"'\\U00110000'", "INVALID NEWLINE"},
    {"'\\q\\\\\\'\\\"'", "STRING<\\q\\'\"> NEWLINE"},
    {"'\\a\\b\\t\\n\\v\\f\\r'", "STRING<\x07\x08\t\n\x0b\x0c\r> NEWLINE"},
    {"'a\\\nb'", "STRING<ab> NEWLINE"},
    {"r'\\'' r'\\n' rb'\\x' br'a' u'u'", "STRING<\\'\\n> BYTES<\\xa> STRING<u> NEWLINE"},
    {"U'x' ur'x' bf'x'", "NAME<U> STRING<x> NAME<ur> STRING<x> NAME<bf> STRING<x> NEWLINE"},
    {"(1,\n 2)\n", "( INTEGER<1> , INTEGER<2> ) NEWLINE"},
    {"x = 1 \\\n  + 2", "NAME<x> = INTEGER<1> + INTEGER<2> NEWLINE"},
    {"a # comment\n\n  # indented comment\nb", "NAME<a> NEWLINE NAME<b> NEWLINE"},
    {")\nx\n", ") NAME<x>"},  // a stray bracket: newlines are skipped
    // Source text must be UTF-8 where it becomes a str: literals and names; bytes and comments
    // may hold any byte. A leading byte-order mark is skipped.
    {"'a\xf0' 'b'", "INVALID NEWLINE"},
    {"'\xc3' x", "INVALID NAME<x> NEWLINE"},
    {"b'\xff\xfe' # \xff", "BYTES<\xff\xfe> NEWLINE"},
    {"caf\xc3 = 1", "INVALID = INTEGER<1> NEWLINE"},
    {"\xef\xbb\xbfx", "NAME<x> NEWLINE"},
    {"\xef\xbb\xbf", "NEWLINE"},
};

// A mismatch does not stop the loop, so one run reports every failing row together with its
// source. The __debug__ row depends on the optimisation level, which the next test changes.
TEST_F(LexerTest, TokenTable) {
    for (const lex_case_t &c : lex_cases) {
        EXPECT_EQ(lex_all(c.src), c.tokens) << "source: " << c.src;
    }
}

// The lexer itself turns __debug__ into a True or False token, so the setting has to be in place
// before the text is lexed.
TEST_F(LexerTest, DebugIsFalseAtOtherOptimisationLevels) {
    VT_STATE_VM(vt_optimise_value) = 1;
    EXPECT_EQ(lex_all("__debug__"), "False NEWLINE");
    // Put back so that the changed level does not outlast this test.
    VT_STATE_VM(vt_optimise_value) = 0;
}

// An f-string comes out as ordinary tokens: a template string, then .format( and its arguments. In
// the first row x!r:>4 leaves {!r:>4} in the template, y= leaves y={}, and each expression becomes
// a parenthesised argument followed by a comma. Doubled braces stay doubled, since format()
// reduces them later. A nested field such as {w} is emptied too, and its argument follows that of
// the field around it.
const lex_case_t fstring_cases[] = {
    {"f'a{x!r:>4}b{y=}'", "STRING<a{!r:>4}by={}> . NAME<format> ( ( NAME<x> ) , ( NAME<y> ) , ) NEWLINE"},
    {"f'{{}}'", "STRING<{{}}> . NAME<format> ( ) NEWLINE"},
    {"f'{{'", "STRING<{{> . NAME<format> ( ) NEWLINE"},
    {"f'{d[0]:>{w}}'", "STRING<{:>{}}> . NAME<format> ( ( NAME<d> [ INTEGER<0> ] ) , ( NAME<w> ) , ) NEWLINE"},
    {"f'plain'", "STRING<plain> . NAME<format> ( ) NEWLINE"},
    {"f'{a}' 'b' f'{c}'", "STRING<{}b{}> . NAME<format> ( ( NAME<a> ) , ( NAME<c> ) , ) NEWLINE"},
    {"f'{x!s}' + 1", "STRING<{!s}> . NAME<format> ( ( NAME<x> ) , ) + INTEGER<1> NEWLINE"},
    {"f'{a!=b}'", "STRING<{}> . NAME<format> ( ( NAME<a> != NAME<b> ) , ) NEWLINE"},
    {"f'{d[\"k\"]}'", "STRING<{}> . NAME<format> ( ( NAME<d> [ STRING<k> ] ) , ) NEWLINE"},
    // In a raw f-string a backslash keeps the next character, even a brace.
    {"rf'\\{x}'", "STRING<\\{x}> . NAME<format> ( ) NEWLINE"},
};

TEST_F(LexerTest, FStringRewriting) {
    for (const lex_case_t &c : fstring_cases) {
        EXPECT_EQ(lex_all(c.src), c.tokens) << "source: " << c.src;
    }
}

TEST_F(LexerTest, LineEndsAreEquivalent) {
    std::string lf = lex_lines("a\nb\n\nc");
    EXPECT_EQ(lf, "NAME@1 NEWLINE@1 NAME@2 NEWLINE@2 NAME@4 NEWLINE@4 ");
    EXPECT_EQ(lex_lines("a\r\nb\r\n\r\nc\r\n"), lf);
    // Here \r\r is two line ends, whereas each \r\n pair above counts as one.
    EXPECT_EQ(lex_lines("a\rb\r\rc\r"), lf);
}

TEST_F(LexerTest, Indentation) {
    // z is indented without a colon before it and still gets an INDENT: the lexer reports widths
    // and does not judge grammar. w then closes both levels with two DEDENTs.
    EXPECT_EQ(lex_all("if x:\n    y\n        z\nw\n"),
              "if NAME<x> : NEWLINE INDENT NAME<y> NEWLINE INDENT NAME<z> NEWLINE DEDENT DEDENT NAME<w> NEWLINE");
    // One tab, eight spaces, and four spaces plus a tab all indent to column 9.
    EXPECT_EQ(lex_all("if x:\n\ty\n        z\n    \tw\n"),
              "if NAME<x> : NEWLINE INDENT NAME<y> NEWLINE NAME<z> NEWLINE NAME<w> NEWLINE DEDENT");
    // Dedent to a width between two levels.
    EXPECT_EQ(lex_all("if x:\n    if y:\n        z\n  w\n"),
              "if NAME<x> : NEWLINE INDENT if NAME<y> : NEWLINE INDENT NAME<z> DEDENT_MISMATCH DEDENT DEDENT "
              "NAME<w> NEWLINE");
    // Blank and comment-only lines in a block produce nothing; the end closes all levels.
    EXPECT_EQ(lex_all("if x:\n  a\n\n     # c\n  b"),
              "if NAME<x> : NEWLINE INDENT NAME<a> NEWLINE NAME<b> NEWLINE DEDENT");
    // Many levels: the indentation stack grows.
    std::string deep;
    std::string expect;
    // Line i has i spaces, so every line but the first opens a level. The loop gives 29 INDENTs
    // and y the 30th, matched by 30 DEDENTs at the end.
    for (int i = 0; i < 30; ++i) {
        deep += std::string(i, ' ') + "if x:\n";
        expect += std::string(i ? " INDENT " : "") + "if NAME<x> : NEWLINE";
    }
    deep += std::string(30, ' ') + "y\n";
    expect += " INDENT NAME<y> NEWLINE";
    for (int i = 0; i < 30; ++i) {
        expect += " DEDENT";
    }
    EXPECT_EQ(lex_all(deep), expect);
}

TEST_F(LexerTest, FirstLine) {
    EXPECT_EQ(lex_all(" x"), "INDENT NEWLINE");
    // A blank or comment-only first line does give a NEWLINE, unlike such lines further down a
    // text.
    EXPECT_EQ(lex_all("  \nx"), "NEWLINE NAME<x> NEWLINE");
    EXPECT_EQ(lex_all("  # c\nx"), "NEWLINE NAME<x> NEWLINE");
    EXPECT_EQ(lex_all(""), "NEWLINE");  // the window starts as zeros: an empty text reads as one line end
}

TEST_F(LexerTest, TokenPositions) {
    const char *src = "ab  cd\n\tef";
    vt_lexer_t *lex = vt_lexer_new_from_str_len(VT_QSTR__lt_string_gt_, src, std::strlen(src), 0);
    EXPECT_EQ(lex->tok_line, 1u);
    EXPECT_EQ(lex->tok_column, 1u);
    vt_lexer_to_next(lex);
    // Columns count from 1: two letters and two spaces put cd at column 5.
    EXPECT_EQ(lex->tok_column, 5u);
    vt_lexer_to_next(lex);  // NEWLINE
    vt_lexer_to_next(lex);  // INDENT
    EXPECT_EQ(lex->tok_kind, VT_TOKEN_INDENT);
    vt_lexer_to_next(lex);
    EXPECT_EQ(lex->tok_line, 2u);
    // The tab fills columns 1 to 8, so ef starts at column 9, not 2.
    EXPECT_EQ(lex->tok_column, 9u);
    vt_lexer_free(lex);
}

TEST_F(LexerTest, UnicodeNameEscapeRaises) {
    // The raise leaves lex_all in the middle of its work; the raw string below then runs through
    // the same buffer and must come out right.
    EXPECT_RAISES([] { lex_all("'\\N{DASH}'"); }, vt_type_NotImplementedError,
                  "NotImplementedError: unicode name escapes");
    EXPECT_EQ(lex_all("r'\\N'"), "STRING<\\N> NEWLINE");
}

TEST_F(LexerTest, BinaryInputNeverCrashes) {
    std::string src;
    for (int i = 0; i < 256; ++i) {
        // Pairs every byte value with its complement, so each value occurs twice in 512 bytes,
        // zero bytes included.
        src += static_cast<char>(i);
        src += static_cast<char>(255 - i);
    }
    // The results are ignored; what counts is that each call returns. The second call starts
    // inside a replacement field and the third inside an unclosed triple-quoted string, to reach
    // those scanners as well.
    lex_all(src);
    lex_all("f'{" + src);
    lex_all("'''" + src);
}

}  // namespace
