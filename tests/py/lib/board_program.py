# exp: by hand (a board program: the wall clock and files of the drive folder)
# vty: board_program.py
# A typical board program unchanged: a blink loop paced by time.sleep, a JSON config
# read from the drive, struct-packed sensor records appended to a msgpack log, read back.
import json
import math
import random
import struct
import time

import msgpack

with open("config.json", "w") as f:
    json.dump({"interval": 0.02, "samples": 5}, f)
with open("config.json") as f:
    config = json.load(f)

random.seed(7)
start = time.monotonic()
with open("log.bin", "wb") as log:
    for i in range(config["samples"]):
        led = i % 2 == 0  # blink
        reading = 20 + 5 * math.sin(i) + random.random()
        record = struct.pack("<Hf?", i, reading, led)
        msgpack.pack({"t": i, "rec": record}, log)
        time.sleep(config["interval"])
elapsed = time.monotonic() - start
print("paced", 0.09 <= elapsed < 1.0)

with open("log.bin", "rb") as log:
    for _ in range(config["samples"]):
        entry = msgpack.unpack(log)
        i, reading, led = struct.unpack("<Hf?", entry["rec"])
        print(entry["t"], i, "%.2f" % reading, led)
print(time.localtime(time.time()).tm_year >= 2024)
