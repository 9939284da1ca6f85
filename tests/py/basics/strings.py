s = "Hello, World"
print(s.lower(), s.upper(), len(s))
print(s[0], s[-1], s[1:5], s[-5:], s[:2])
print(s.split(", "), "-".join(["a", "b", "c"]))
print(s.replace("World", "There"), s.find("World"), s.startswith("Hell"))
print("  pad  ".strip() + "|", "x" * 3, "ab" + "cd")
print("%d-%s-%r" % (5, "five", "5"))
print("{} and {}".format(1, "two"), "{0}{1}{0}".format("a", "b"))
print("abc" < "abd", "b" in "abc", str(12) + "3")
print(b"bytes" + b"!", len(b"\x00\x01"), b"abc"[1])
for ch in "hi":
    print(ch)
