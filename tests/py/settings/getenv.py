# os.getenv over this directory's settings.toml: values, defaults and malformed lines.
import os

for key in ("PLAIN", "HASH", "BARE", "QUOTED_INT", "SPACED", "KEYS", "MAYBE", "HUGE", "TWICE", "CRLF"):
    print(key, repr(os.getenv(key)))
print(os.getenv("ESCAPES") == "t\tn\\q\"e\u00e9\U0001F600")
print(len(os.getenv("LONG")))
for key in ("KEY", "EMPTY", "UNTERMINATED", "BAD_HEX", "HUGE_CP", "NOT_UTF8", "BARE_NOT_UTF8", "TRAILING",
            "AFTER", "MISSING", "plain"):
    print(key, os.getenv(key), os.getenv(key, "dflt"), os.getenv(key, default=5))
try:
    os.getenv(1)
except TypeError as e:
    print("TypeError", e)
