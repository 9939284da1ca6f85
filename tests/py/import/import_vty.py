# exp: by hand (__file__ names the precompiled files)
# vty: compiled.py pkg/mod.py
import compiled
print(compiled.describe(), compiled.CONSTS)
print(compiled.__file__.endswith(".vty"))
import pkg.mod
print(pkg.mod.NAME, pkg.mod.__file__)
g = compiled.gen(3)
print(list(g))
