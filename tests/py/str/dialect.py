# exp: by hand
# Where str and bytes here differ from CPython: the error texts, slices with a
# step (refused), ASCII-only case mapping and classes, byte-counted center(),
# start positions clamped to the end, rsplit(None, n), keyword arguments,
# half-up rounding in float formats, which characters repr() escapes,
# encodings that are ignored and big-integer counts refused.
def check(name, f):
    try:
        r = f()
        print(name, "->", repr(r))
    except KeyError as e:
        print(name, "!", type(e).__name__, e.args)
    except Exception as e:
        print(name, "!", type(e).__name__, e)


def store():
    s = "ab"
    s[0] = "x"


cases = [
    ("index past end", lambda: "ab"[5]),
    ("index before start", lambda: "ab"[-3]),
    ("slice past end", lambda: "ab"[1:5]),
    ("slice reversed", lambda: "abc"[2:1]),
    ("slice step 2", lambda: "abc"[::2]),
    ("slice step -1", lambda: "abc"[::-1]),
    ("bytes slice step", lambda: b"abc"[::2]),
    ("bytes index", lambda: b"ab"[2]),
    ("str index type", lambda: "ab"["x"]),
    ("str store", store),
    ("find start clamped", lambda: "abc".find("", 20)),
    ("split empty sep", lambda: "abc".split("")),
    ("rsplit empty sep", lambda: "abc".rsplit("", 1)),
    ("rsplit None n", lambda: "a b c".rsplit(None, 1)),
    ("partition empty", lambda: "abc".partition("")),
    ("rpartition empty", lambda: b"abc".rpartition(b"")),
    ("index missing", lambda: "abc".index("z")),
    ("rindex missing", lambda: b"abc".rindex(b"z")),
    ("find wrong type", lambda: "abc".find(b"a")),
    ("bytes find str", lambda: b"abc".find("a")),
    ("str in bytes", lambda: "a" in b"abc"),
    ("bytes in str", lambda: b"a" in "abc"),
    ("str + bytes", lambda: "a" + b"b"),
    ("str + int", lambda: "a" + 1),
    ("str * str", lambda: "a" * "b"),
    ("join mixed", lambda: ",".join(["a", b"b"])),
    ("join int", lambda: b",".join([1])),
    ("split keyword", lambda: "a b".split(sep=" ")),
    ("upper non-ascii", lambda: "é".upper()),
    ("isalpha non-ascii", lambda: "é".isalpha()),
    ("center bytes count", lambda: "é".center(4)),
    ("fromhex odd", lambda: bytes.fromhex("0")),
    ("fromhex bad", lambda: bytes.fromhex("zz")),
    ("bytes 256", lambda: bytes([256])),
    ("bytes -1", lambda: bytes([-1])),
    ("bytes str", lambda: bytes("x")),
    ("bytes neg len", lambda: bytes(-1)),
    ("bytes 4 args", lambda: bytes("x", "utf-8", "strict", 1)),
    ("str keyword", lambda: str(b"x", encoding="utf-8")),
    ("str bad utf8", lambda: str(b"\xff", "utf-8")),
    ("decode bad utf8", lambda: b"a\xc3".decode()),
    ("repr unlisted", lambda: "\u0378\u00ad\u200b"),
    ("%.1f half", lambda: "%.1f %.0f" % (0.25, 2.5)),
    ("% incomplete", lambda: "abc%" % ()),
    ("% incomplete 2", lambda: "%-" % 1),
    ("% key no dict", lambda: "%(a)s" % 1),
    ("% key open", lambda: "%(a" % {"a": 1}),
    ("% key missing", lambda: "%(b)s" % {"a": 1}),
    ("% more args", lambda: "%d %d" % (1,)),
    ("% star args", lambda: "%*d" % (5,)),
    ("% extra args", lambda: "%d" % (1, 2)),
    ("% bad char", lambda: "ab %y" % 1),
    ("%c bad", lambda: "%c" % "ab"),
    ("%c list", lambda: "%c" % [1]),
    ("format tuple index", lambda: "{} {}".format(1)),
    ("format manual->auto", lambda: "{0}{}".format(1, 2)),
    ("format auto->manual", lambda: "{}{1}".format(1, 2)),
    ("format index", lambda: "{5}".format(1)),
    ("format key", lambda: "{x}".format(y=1)),
    ("format attr", lambda: "{0.real}".format(1)),
    ("format item", lambda: "{0[0]}".format([1])),
    ("format unmatched }", lambda: "a}b".format()),
    ("format lone {", lambda: "ab{".format()),
    ("format conv", lambda: "{!x}".format(1)),
    ("format conv end", lambda: "{!".format(1)),
    ("format conv colon", lambda: "{!rx}".format(1)),
    ("format bad specifier", lambda: "{:5q5}".format(1)),
    ("format sign str", lambda: "{:+}".format("a")),
    ("format sign c", lambda: "{:+c}".format(65)),
    ("format = str", lambda: "{:=5}".format("a")),
    ("format code int", lambda: "{:s}".format(1)),
    ("format code str", lambda: "{:d}".format("a")),
    ("format code float", lambda: "{:x}".format(1.5)),
    ("format fill non-ascii", lambda: "{:é^5}".format("a")),
    ("format None specifier", lambda: "{:>6}".format(None)),
    ("center odd pad", lambda: "ab".center(5)),
    ("hex long sep", lambda: b"\x00\xff".hex(":-")),
    ("encode ignored", lambda: "é".encode("latin-1")),
    ("bytes %s str", lambda: b"%s" % "ab"),
    ("str big index", lambda: "abc"[2 ** 40]),
    ("str * huge", lambda: "ab" * 2 ** 40),
    ("str * huge neg", lambda: "ab" * -(2 ** 40)),
]
for name, f in cases:
    check(name, f)
