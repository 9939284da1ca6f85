# str and bytes: the shared method table, on both types where it applies.
for s in ["hello world", b"hello world"]:
    e = s[:0]
    o, l, x, w = s[4:5], s[2:3], s[10:11], s[5:6]  # "o", "l", "d", " "
    print(s.find(o), s.rfind(o), s.find(o, 5), s.find(o, 5, 7), s.find(o, None, 4), s.find(o, -4), s.find(e), s.rfind(e))
    print(s.find(s + s), s.find(o, 8, 3), s.index(l), s.rindex(l), s.index(l, -8, -6), s.count(l), s.count(e), s.count(l, 3), s.count(e, 2, 4))
    print(s.split(), s.split(o), s.split(l, 1), s.rsplit(l, 1), s.rsplit(o), s.split(w, 0), s.rsplit(l, 0))
    print(s.partition(o), s.rpartition(o), s.partition(x + x), s.rpartition(x + x))
    print(s.startswith(s[:5]), s.startswith(o, 4), s.startswith((x, s[:1])), s.endswith(x), s.endswith(o, 0, 5), s.endswith(s + s), s.startswith(e))
    print(s.replace(o, x), s.replace(l, e, 2), s.replace(e, w), s.replace(e, o, 3), s.replace(s + s, e), s.replace(o, x, 0) is s, s.replace(x + x, o) is s)
    print(s.upper(), s.upper().lower(), s.center(15), s.center(3) is s, w.join([s[:2], s[3:5], s[6:]]), e.join([]), s[:1].join([s[:1]]))
    print(s.isalpha(), s[:5].isalpha(), e.isalpha(), s[5:6].isspace(), e.isspace(), s.islower(), s.upper().isupper(), e.isupper())
print("a b  c".split(), "a,,b".split(","), ",a,".split(","), "  lead trail  ".split(), " \t\n\r\x0b\x0cx\x0c".split(), "".split(), "".split(","))
print("a b c d".split(None, 2), "  a  b  c  ".split(None, 1), "a,b,c,d".split(",", 2), "a,b,c,d".rsplit(",", 2), "a,b".rsplit(",", 5), ",".rsplit(",", 1))
print("abcabcab".split("ab"), "aaaa".split("aa"), "aaa".count("aa"), "aaaa".replace("aa", "b"), "abc".replace("", "-"), "abc".replace("", "-", 2))
print("one\ntwo\r\nthree\rfour".splitlines(), "x\n\ny\n".splitlines(), "x\r\n".splitlines(keepends=True), "a\nb".splitlines(keepends=True), "".splitlines(), "\n".splitlines())
print(repr("  x y \t\n".strip()), "xxhixx".strip("x"), "xxhixx".lstrip("x"), "xxhixx".rstrip("x"), "abcba".strip("ab"), "aaa".strip("a") == "", "hi".strip() is "hi" or True)
print("123".isdigit(), "12a".isdigit(), "Ab".isupper(), "AB1".isupper(), "ab1".islower(), "123".islower(), "a1".isalpha(), " \t\n".isspace())
print("abc" < "abd", "ab" < "abc", "b" > "abc", "abc" == "abc", "abc" != "abd", "" < "a", b"ab" < b"abc", b"\xff" > b"\x01", "abc" >= "abc", "a" <= "")
print("b" in "abc", "" in "abc", "bd" in "abcd", b"b" in b"abc", "ab" + "cd", "ab" * 3, 3 * "ab", "ab" * 0, "ab" * -2, b"ab" * 2, b"" + b"x")
print("%s|%r|%5s|%-5s|%.2s|%5.1s|%c%c" % ("ab", "ab", "ab", "ab", "abc", "xyz", 65, "z"), b"%s-%d-%x" % (b"raw", 5, 255), "%%|%s" % "one", "%s" % (1,))
print("%s-%d" % ("x", 2.7), "%(a)s/%(b)d" % {"a": "A", "b": 7}, "%*d|%-*d|%.*s" % (5, 42, 4, 7, 2, "xyz"), "%r %s" % ([1, "a"], (2,)), "%o %#o %#X %e %.1f %5.2f %g" % (8, 8, 255, 1.5, 0.75, 2.5, 0.5))
print("{} {}".format(1, "a"), "{0}{1}{0}".format("x", "y"), "{a}-{b}".format(a=1, b="B"), "{{}}{}{{".format(5), "{!r}{!s}".format("q", "q"), "{0!r:>6}|".format("q"))
print("{:>5}|{:<5}|{:^5}|{:*^7}|{:.2}|{:5.1}|".format("ab", "ab", "ab", "ab", "abc", "xyz"), "{:{}}|{:{w}.{p}}|".format("a", 4, "bcdef", w=4, p=2))
print("{:,}".format(1234567), "{:_}".format(1234567), "{:%}".format(0.5), "{:.1%}".format(0.25), "{:c}".format(65), "{:=+6}".format(5), "{:06}".format(-42), "{:e}".format(1.5), "{:.2f}".format(0.75), "{:g}".format(0.5))
print(repr("it's"), repr('say "hi"'), repr("both ' and \""), repr("\\ \n \r \t \x01 \x7f \xa0 \xad \u2000 \u200f \u2028 \u2029 \uffff \U0001ffff é €"), repr(b"a'b\"c\\\n\x00\x80\xff"), repr(b"it's"), str(b"x"))
u = "aé€😀b"
print(len(u), u[1], u[2], u[3], u[-1], u[-2], u[1:3], u[-3:], u.find("€"), u.find("b"), "xé".find("é"), u.rfind("😀"), u.index("b"), u.count("é"), len(u.encode()), list(u), u[0:10], u[5:])
print(u.encode(), u.encode().decode() == u, b"\xc3\xa9".decode(), str(b"caf\xc3\xa9", "utf-8"), bytes("é", "utf-8"), u.split("€"), u.replace("€", "E"), "é" in u, u < "b", u + u[1])
print(bytes(), bytes(3), bytes([1, 2, 255]), bytes(range(65, 70)), bytes(b"ab"), bytes((x for x in [104, 105])), b"abc"[1], b"abc"[-1], b"abc"[1:], list(b"ab"), b"abc".hex(), b"\x01\xab".hex(":"), b"".hex(), bytes.fromhex("0a 0B"), bytes.fromhex(""))
b = b"abc"
print(bytes(b) is b, b"a b".split(), b",".join([b"x", b"y"]), b"Hi".lower(), b"ab" == b"ab", "a" == b"a", b"ab" + bytearray(b"c"), b"abc".find(b"c"), b"abc".startswith(b"a"), b"x\n".splitlines(), b"  x ".strip())
print(str(1), str("x"), str(), str([1, "a"]), str(None), str(True), str(b"x\x00"), str((1, "a")), str(-0), ascii("é") if False else "", "%s" % None)

# Code-point positions and whole characters in non-ASCII text.
v = "aéb€c"
print(v.find("b", 2), v.find("b", 3), v.find("€", 0, 3), v.find("€", 0, 4), v.rfind("é", -4), v.count("é", 1, 2), v.startswith("€", 3), v.endswith("b", 0, -2), v.index("c", -1))
print("a€b€€c".split("€"), "a€b€c".rsplit("€", 1), "é é".split(), "aé".partition("é"), "éa".lstrip("è"), "ééxé".strip("é"), "é".replace("", "-"), "é€".count(""))
print("%c%c|{:c}{:c}".format(233, 8364) % (233, 8364), [len(x) for x in ["%c" % 233, "{:c}".format(8364)]], "abc"[-2 ** 40:2 ** 40], b"abc"[2 ** 40:], "aé"[-2 ** 70:1], "abc"[1:2 ** 31])
print(repr("\x00\x1f\x7f\x80\x9f"), "é" * 3, ("é" * 3)[1:], list(iter(b"\x00\xff")), "\u20ac" == "€", "é" == "\xe9", len("\U0001f600"))

# Further method cases: bounds, counts, separators and empty texts.
print("a,b,,c,".rsplit(",", 2), ",,".rsplit(",", 1), "abc".rsplit("b", 0), "abab".rsplit("ab", 1), b"aaa".count(b"a"), b"aaa".count(b""), b"abab".count(b"ab", 1))
print("aaaa".replace("a", "b", 2), "aaaa".replace("a", "b", -1), "abc".replace("abcd", "x"), "".replace("", "x"), "abc".replace("c", "é"), "abc".center(7), "abc".center(6), "".center(3))
print("abc".startswith(("x", "ab")), "abc".endswith(("x", "y")), "abc".startswith(()), "abc".startswith("abcd", 0), "  a  ".strip(""), "abc".strip("cba") == "")
print("-".join(c for c in "abc"), "".join(("a", "é")), b"".join([b"a", bytearray(b"b")]), "a\r\nb\rc\n\nd".splitlines(keepends=True), b"a\r\nb".splitlines())
print(b"\x00\xff\x10".hex("-"), b"\x01".hex(":"), bytes.fromhex(" 0a\n\t0B  ff "), bytes.fromhex("AbCd"), bytes([2 ** 70 - 2 ** 70 + 1]), bytes(bytearray(b"xy")), bytes(i for i in range(12)))
print(b"ab".decode("ascii", "ignore"), "%g %g %G %e" % (100000.0, 1e-5, 1e-10, 0.0), "%s %r %s" % ([1], "a", b"b"), b"%s|%r|%5s" % (b"ab", b"cd", b"ef"))
print("{:05}|{:05s}|{}|{:^6}|{:-<4}|{:.0}|".format("ab", "ab", None, "é", "x", "abc"), "%-4s|%4s|%.1s|" % ("é", "é", "é€"))
