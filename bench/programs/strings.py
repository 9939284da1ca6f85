# Strings: concatenation, join, split, replace, find, case changes,
# slicing, str() of integers, % formatting and str.format.

def build_words(n):
    words = []
    for i in range(n):
        words.append("w" + str(i * 7919 % 1000) + "x")
    return words

def checksum(s):
    c = 0
    for ch in s:
        c = (c * 31 + ord(ch)) & 0xFFFFFF
    return c

def main():
    words = build_words(60000)
    text = " ".join(words)
    print("len", len(text))
    parts = text.split(" ")
    print("split", len(parts))
    up = text.upper()
    print("upper", up.count("W"), up.find("W999X"), up.rfind("W1X"))
    rep = text.replace("x w", "-")
    print("replace", len(rep))
    print("checksum", checksum(rep[:300000]))

    acc = ""
    for i in range(450000):
        acc += chr(97 + i % 26)
        if len(acc) > 1000:
            acc = acc[500:]
    print("concat", len(acc), acc[:10])

    n = 0
    for i in range(220000):
        s = "%d:%s:%x" % (i, "ab", i)
        t = "{}-{}".format(i, s)
        n += len(t)
    print("format", n)

    hits = 0
    line = "the quick brown fox jumps over the lazy dog " * 4
    for i in range(150000):
        if line.startswith("the") and line.endswith("dog "):
            hits += 1
        if "lazy" in line:
            hits += 1
        hits += line.index("fox") + len(line.strip().split())
    print("search", hits)

    total = 0
    for i in range(90000):
        s = str(i)
        head, sep, tail = (s + "." + s).partition(".")
        total += int(head[1:] + tail[:1]) if len(s) > 1 else int(tail)
        total += len(s.center(8)) + s.count("1")
    print("slices", total)

main()
