# An async with that is left by an exception, a return or a break, in a module that rebinds
# BaseException: the exit path must not depend on what the name means.
BaseException = ValueError

class Manager:
    async def __aenter__(self):
        return self
    async def __aexit__(self, t, v, tb):
        print("aexit", t.__name__ if t else None)
        return False

async def raises():
    async with Manager():
        raise KeyError("k")

async def returns():
    async with Manager():
        return 5

async def breaks():
    for i in range(3):
        async with Manager():
            break
    return i

def drive(coro):
    try:
        coro.send(None)
    except StopIteration as s:
        return "returned %r" % (s.value,)
    except KeyError as e:
        return "KeyError %r" % (e.args,)

print(drive(raises()))
print(drive(returns()))
print(drive(breaks()))
