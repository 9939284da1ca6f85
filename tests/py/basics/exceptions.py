try:
    1 / 0
except ZeroDivisionError as e:
    print("caught", type(e).__name__)
try:
    raise ValueError("bad", 3)
except (TypeError, ValueError) as e:
    print(e.args)
finally:
    print("finally")


def f():
    try:
        return "from try"
    finally:
        print("in finally")


print(f())


class MyError(Exception):
    pass


try:
    raise MyError("mine")
except Exception as e:
    print(isinstance(e, MyError), e)
for i in range(3):
    try:
        if i == 1:
            continue
        print("body", i)
    finally:
        print("fin", i)
try:
    try:
        raise KeyError("k")
    except KeyError:
        raise RuntimeError("again")
except RuntimeError as e:
    print("outer", e)
with open("exceptions.py") as fh:
    print(fh.readline().strip())
