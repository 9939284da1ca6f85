# Attribute-heavy classes: instances with many attributes, read, written and
# added after creation; class attributes through instances; getattr and
# setattr by name; hasattr and getattr with a default on missing names.

class Particle:
    kind = "p"
    scale = 3

    def __init__(self, i):
        self.x = i
        self.y = i * 2
        self.z = i * 3
        self.vx = 1
        self.vy = 2
        self.vz = 3
        self.mass = i % 7 + 1
        self.charge = i % 3 - 1

    def step(self):
        self.x += self.vx
        self.y += self.vy
        self.z += self.vz
        self.vx = (self.vx + self.charge) & 15
        return self.x + self.y + self.z

    def energy(self):
        return self.mass * (self.vx * self.vx + self.vy * self.vy + self.vz * self.vz) * self.scale


def main():
    ps = [Particle(i) for i in range(200)]
    tot = 0
    for r in range(3000):
        for p in ps:
            tot = (tot + p.step()) & 0xFFFFFF
    print("step", tot)

    e = 0
    for r in range(3000):
        for p in ps:
            e += p.energy()
    print("energy", e)

    names = ["x", "y", "z", "vx", "vy", "vz", "mass", "charge"]
    s = 0
    for r in range(1200):
        for p in ps:
            for n in names:
                s += getattr(p, n)
            setattr(p, "tag", r)
    print("byname", s % 1000003, ps[5].tag)

    miss = 0
    for r in range(1500):
        for p in ps:
            if not hasattr(p, "colour"):
                miss += 1
            miss += getattr(p, "spin", 2)
    print("missing", miss)


main()
