# bytearray shares the text methods of bytes: the results that are texts are
# bytearrays, new objects that never alias self or the arguments.

b = bytearray(b" a,b,,c ")
results = [
    ("split", b.split(b",")),
    ("split ws", bytearray(b" x  y\tz\n").split()),
    ("split max", b.split(b",", 1)),
    ("rsplit", b.rsplit(b",", 1)),
    ("rsplit all", b.rsplit(b",")),
    ("splitlines", bytearray(b"a\nb\r\nc\rd").splitlines()),
    ("splitlines keep", bytearray(b"a\nb\r\n").splitlines(keepends=True)),
    ("replace", b.replace(b",", b"--")),
    ("replace count", b.replace(b",", b"", 2)),
    ("replace empty old", bytearray(b"ab").replace(b"", b".")),
    ("join", bytearray(b", ").join([b"x", bytearray(b"y"), b"z"])),
    ("join empty", bytearray(b"-").join([])),
    ("partition", b.partition(b",")),
    ("rpartition", b.rpartition(b",")),
    ("partition absent", b.partition(b"#")),
    ("rpartition absent", b.rpartition(b"#")),
    ("strip", b.strip()),
    ("strip chars", b.strip(b" ac")),
    ("lstrip rstrip", (b.lstrip(), b.rstrip())),
    ("upper lower", (b.upper(), bytearray(b"AbC").lower())),
    ("center", (bytearray(b"ab").center(6), bytearray(b"ab").center(1))),
    ("count", (b.count(b","), b.count(b""), b.count(b",", 3))),
    ("find", (b.find(b"b"), b.rfind(b","), b.find(b"#"), b.index(b"c"))),
    ("starts ends", (b.startswith(b" a"), b.endswith((b"x", b"c ")), b.startswith(b"a", 1))),
    ("is", [bytearray(t).isspace() for t in (b" \t\n", b"", b" a")]
     + [bytearray(t).isalpha() for t in (b"ab", b"a1")]
     + [bytearray(t).isdigit() for t in (b"09", b"")]
     + [bytearray(b"AB1").isupper(), bytearray(b"ab").islower(), bytearray(b"1").isupper()]),
    ("decode", b.decode()),
    ("fromhex", bytearray.fromhex("0a 0B ff")),
    ("hex", bytearray(b"\x01\xfe").hex()),
]
for name, r in results:
    print(name, r)

# Nothing changed: still a new bytearray, not self.
same = [
    ("strip", lambda x: x.strip()),
    ("replace absent", lambda x: x.replace(b"#", b"!")),
    ("replace count 0", lambda x: x.replace(b"a", b"!", 0)),
    ("replace longer old", lambda x: x.replace(b"abcdef", b"!")),
    ("center narrow", lambda x: x.center(2)),
    ("lower empty", lambda x: x[:0].lower()),
    ("partition absent", lambda x: x.partition(b"#")[0]),
    ("rpartition absent", lambda x: x.rpartition(b"#")[2]),
]
for name, op in same:
    x = bytearray(b"abc")
    r = op(x)
    r.append(33)
    print(name, type(r).__name__, r is x, x)

# The separator part of partition is a new bytearray too; the empty parts are distinct.
sep = bytearray(b",")
parts = bytearray(b"a,b").partition(sep)
print(parts[1] is sep, parts[1] == sep)
parts = bytearray(b"ab").partition(b",")
print(parts[1] is parts[2])
# bytes keeps returning the separator it was given, whatever its type.
print(b"a,b".partition(sep), b"a,b".rpartition(sep)[1] is sep)

errors = [
    ("empty sep split", lambda: b.split(b"")),
    ("empty sep partition", lambda: b.partition(b"")),
    ("empty sep rsplit", lambda: b.rsplit(b"", 1)),
    ("str sep", lambda: b.split(",")),
    ("str join item", lambda: bytearray(b"-").join(["a"])),
    ("str replace arg", lambda: b.replace(",", b";")),
]
for name, f in errors:
    try:
        print(name, "accepted", f())
    except (TypeError, ValueError) as e:
        print(name, type(e).__name__)
