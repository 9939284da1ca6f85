# exp: by hand
# slice has a constructor but cannot be a base: the class itself is refused
# ("Cannot subclass slice"; CPython: TypeError "type 'slice' is not an acceptable
# base type"). Types without a constructor keep the general refusal.


def make(how):
    if how == "class":
        class S(slice):
            pass
        return S
    if how == "second base":
        class T(object, slice):
            pass
        return T
    return type("S", (slice,), {})


for how in ("class", "second base", "type()"):
    try:
        print(how, "accepted", make(how))
    except NotImplementedError as e:
        print(how, "NotImplementedError", e)

for base in (type(None), type(len)):
    try:
        class X(base):
            pass
        print("accepted", X)
    except TypeError as e:
        print("TypeError", e)

# slice itself is untouched.
s = slice(1, 5, 2)
print(s, s.indices(3), [0, 1, 2, 3, 4, 5][s])
