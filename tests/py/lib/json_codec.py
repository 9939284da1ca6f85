# json: dumps output byte for byte as CPython's (with and without separators), loads
# from str, bytes and streams, CPython's error texts and positions, and deep nesting.
# Dicts with several keys are OrderedDicts: a plain dict here keeps no insertion order.
# options: --cstack 32768
import io
import json
from collections import OrderedDict

od = OrderedDict([("name", "sensor-1"), ("ok", True), ("vals", [1, -2, 3.5, None]), ("nested", {"k": []})])
values = [None, True, False, 0, -7, 2**70, -2**64, 1.5, -0.25, 1e16, 1e-7, 0.1, float("inf"), float("-inf"),
          float("nan"), "", "plain", 'q"b\\s/', "\n\r\t\b\f\x00\x1f\x7f", "é€😀", [], {}, (), [1, [2, [3]]],
          (1, "a"), {"k": "v"}, {5: 1}, {2.5: 1}, {True: 0}, {None: 1}, od]
for v in values:
    print(json.dumps(v), json.dumps(v, separators=(",", ":")), json.dumps([v, v], separators=(";", "=")))

docs = ['null', ' true ', 'false', '0', '-0', '-12', '12345678901234567890', '1.5', '-2.5e3', '1E2', '1e-2',
        '"a\\"b\\\\c\\/d\\b\\f\\n\\r\\t"', '"\\u00e9\\u20ac\\ud83d\\ude00"', '"é"', '[]', '[1, [2, [3, []]]]',
        '{}', '{"a": {"b": [true, false, null]}}', ' [ 1 , 2 ] ', 'NaN', 'Infinity', '-Infinity',
        '{"a": 1, "a": 2}', '\t\n\r[]']
for d in docs:
    v = json.loads(d)
    print(repr(d), repr(v) if not isinstance(v, float) else "%.6g" % v, repr(json.loads(d.encode())) == repr(v))

bad = ['', ' ', '[1,', '[1 2]', '{"a" 1}', '{1:2}', '"abc', '"a\x01"', '"\\x"', '"\\u12G4"', '[1]x', '01', '-',
       '{"a":1,}', '[1,]', 'nul', '1.e5', 'tru', '[', '{', '{"a"', '{"a":', '\n\n  x', '"é" x', '"\\', '[1}', '{"a":1]']
for d in bad:
    try:
        print(repr(d), json.loads(d))
    except json.JSONDecodeError as e:
        print(repr(d), "JSONDecodeError", isinstance(e, ValueError), e)

s = io.StringIO()
json.dump(od, s, separators=(",", ":"))
print(s.getvalue())
s.seek(0)
print(json.load(s) == json.loads(json.dumps(od)))
print(json.load(io.BytesIO(b'{"x": [1, 2]}')))

deep = []
for _ in range(3000):
    deep = [deep]
for f in [lambda: json.loads("[" * 5000 + "]" * 5000), lambda: json.loads("{\"a\":" * 5000), lambda: json.dumps(deep)]:
    try:
        f()
        print("no error")
    except RuntimeError:
        print("too deep")
for f in [lambda: json.dumps({1, 2}), lambda: json.dumps(b"x"), lambda: json.loads(5), lambda: json.dumps(object())]:
    try:
        f()
        print("no error")
    except TypeError:
        print("TypeError")
