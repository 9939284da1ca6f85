# exp: by hand (this dialect's traceback form: no source lines)
# exit: 1
def inner(x):
    return 10 // x


def outer():
    return inner(0)


try:
    outer()
except ZeroDivisionError as e:
    print("caught")
print("before the uncaught one")
outer()
