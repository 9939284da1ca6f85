# exp: by hand (the Python package's unpack reads the whole stream as one object)
# msgpack.unpack reads one object and leaves the stream after it, so a log of records
# options: --cstack 65536
# packed one after another reads back record by record; the end raises ValueError.
import io

import msgpack

log = io.BytesIO()
for record in [{"t": 1, "v": 2.5}, [1, "two"], None, msgpack.ExtType(4, b"raw")]:
    msgpack.pack(record, log)
print(len(log.getvalue()))
log.seek(0)
for _ in range(4):
    r = msgpack.unpack(log)
    print(sorted(r.items()) if isinstance(r, dict) else r)
try:
    msgpack.unpack(log)
except ValueError as e:
    print("end:", e)
deep = b"\x91" * 20000 + b"\xc0"
try:
    msgpack.unpackb(deep)
except RuntimeError as e:
    print("deep:", e)
