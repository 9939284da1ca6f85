if x:
	y = 1
        z = 2
with open(f) as g: pass
assert x, "m"
nonlocal a
x += 1; y -= 2; z @= 3
a, *b = c
