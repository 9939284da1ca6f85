# exp: by hand (the dialect ends deep recursion with its own message)
def down(n):
    return down(n + 1) + 1


for attempt in range(2):
    try:
        down(0)
    except RuntimeError as e:
        print(str(e) in ("maximum recursion depth exceeded", "pystack exhausted"))


def gen_down(n):
    yield from gen_down(n + 1)


try:
    list(gen_down(0))
except RuntimeError as e:
    print("generators too", str(e) in ("maximum recursion depth exceeded", "pystack exhausted"))
print("still running")
