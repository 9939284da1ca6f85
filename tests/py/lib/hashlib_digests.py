# hashlib: sha1 and sha256 digests of a table of inputs (empty, one block, across block
# edges, 1 MB fed in pieces), new() by name, copy() and the hash attributes.
import hashlib

inputs = [b"", b"abc", b"a" * 55, b"a" * 56, b"a" * 64, b"a" * 65, bytes(range(256)), bytearray(b"board"),
          memoryview(b"view"), b"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"]
for data in inputs:
    print(len(data), hashlib.sha1(data).hexdigest(), hashlib.sha256(data).hexdigest(),
          hashlib.new("sha256", data).digest() == hashlib.sha256(data).digest())

# 1 MiB in pieces of 1000 bytes and a last one of 576 (the board's heap holds no 1 MiB object).
piece = bytes(range(250)) * 4
for name in ["sha1", "SHA256"]:
    h = hashlib.new(name)
    for i in range(1048):
        h.update(piece)
    h.update(piece[:576])
    print(h.name, h.digest_size, h.block_size, h.hexdigest())

h = hashlib.sha256(b"part one, ")
c = h.copy()
c.update(b"part two")
h.update(b"other")
print(c.hexdigest() == hashlib.sha256(b"part one, part two").hexdigest(), h.hexdigest() == hashlib.sha256(b"part one, other").hexdigest())
d = hashlib.sha1()
print(d.hexdigest() == d.hexdigest(), d.digest() == hashlib.sha1(b"").digest())
for bad in [lambda: hashlib.new("md7"), lambda: hashlib.sha256("text"), lambda: hashlib.sha1(5)]:
    try:
        bad()
    except (ValueError, TypeError) as e:
        print(type(e).__name__)
