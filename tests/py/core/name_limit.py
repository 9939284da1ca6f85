# exp: by hand
# options: --ram 32000000
# Names are numbered in 16 bits (type records and the string tables of compiled code
# hold them so): interning past the last number raises MemoryError instead of wrapping,
# which once made exec'd code read and store the wrong names.
class O:
    pass


o = O()
try:
    for i in range(70000):
        getattr(o, "name_%d" % i, None)
except MemoryError as e:
    print("MemoryError", e, i > 60000)
g = {}
try:
    exec("brand_new_name = 5\n", g)
except MemoryError as e:
    print("exec of a new name: MemoryError", e)
exec("name_7 = 5\nclass name_8:\n    pass\nprint(name_7 + len([1]), name_8.__name__)\n", g)
print(sorted(k for k in g if not k.startswith("__")))
