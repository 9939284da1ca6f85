# options: --ram 67108864
# Padding to a width is one fill, not one append per character: widths of millions come
# out at once, in every formatting path, and a width too big for the heap raises
# MemoryError at once instead of growing the text for ever.
M = 4000000
big = [
    ("%*d", lambda w: "%*d" % (w, 1)),
    ("%-*s", lambda w: "%-*s" % (w, "a")),
    ("%0*d", lambda w: "%0*d" % (w, -5)),
    ("str.format", lambda w: ("{:>%d}" % w).format(1)),
    ("fill char", lambda w: ("{:*^%d}" % w).format("é")),
    ("f-string", lambda w: f"{'x':<{w}}"),
    ("zero groups", lambda w: ("{:0=%d,}" % w).format(5)),
    ("float groups", lambda w: ("{:0=%d,.1f}" % w).format(2.5)),
]
for name, f in big:
    s = f(M)
    print(name, len(s), s[:3], s[-3:])
for name, f in big:
    try:
        ok = len(f(10**8)) >= 10**8  # where the memory is there
    except MemoryError:
        ok = True
    print(name, "huge", ok)
