# exp: by hand (this system's traceback form: no source lines)
# exit: 1
# An uncaught exception raised from another while handling a third: the run
# prints each exception of the chain once, the innermost first.
def parse(text):
    return int(text)


def load(text):
    try:
        return parse(text)
    except ValueError as e:
        raise KeyError("bad " + text) from e


def main():
    try:
        load("x")
    except KeyError:
        raise RuntimeError("giving up")


print("start")
main()
