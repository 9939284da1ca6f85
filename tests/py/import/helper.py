print("helper loading", __name__)
VALUE = 41


def bump(x):
    return x + 1
