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


# Generator frames live on the heap: the heap or the C stack runs out first,
# depending on the build's frame sizes.
try:
    list(gen_down(0))
except (RuntimeError, MemoryError) as e:
    print("generators stopped")
print("still running")
