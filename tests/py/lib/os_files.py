# exp: by hand (the board's uname, "/" as the program's folder, ilistdir)
# vty: os_files.py
# os: uname, sep, urandom and every file function of the mount table, in a copy of
# this folder. CPython differs in uname's values, the paths (its cwd is the host's)
# and ilistdir, which it lacks; utime and statvfs need the FAT drive, the host folder
# refuses them with EOPNOTSUPP.
import os

u = os.uname()
print(u.sysname, u.nodename, u.release == u[2], u.machine, len(u), isinstance(u, tuple), os.sep)
print(type(os.urandom(16)), len(os.urandom(16)), os.urandom(0), os.urandom(16) != os.urandom(16))

os.mkdir("scratch")
print(os.getcwd(), "scratch" in os.listdir(), "scratch" in os.listdir("/"))
os.chdir("scratch")
print(os.getcwd(), os.listdir())
with open("a.txt", "w") as f:
    f.write("hello")
os.mkdir("sub")
st = os.stat("a.txt")
print(st[0] == 0o100000, st[6], os.stat("sub")[0] == 0o040000, sorted(os.listdir()))
print(sorted((n, t) for n, t, _ in os.ilistdir()), sorted(n for n, *_ in os.ilistdir("/scratch")))
os.rename("a.txt", "sub/b.txt")
print(os.listdir(), os.listdir("sub"), open("sub/b.txt").read())
try:
    vfs = os.statvfs("/")
    print("statvfs", len(vfs), vfs[0] > 0)
except OSError as e:
    print("statvfs", e.errno)
os.sync()
try:
    os.utime("sub/b.txt", (1000000000, 1000000000))
    print("utime", os.stat("sub/b.txt")[8])
except OSError as e:
    print("utime", e.errno)
for bad in [lambda: os.rmdir("sub"), lambda: os.remove("nope"), lambda: os.rmdir("nope"), lambda: os.stat("nope"),
            lambda: os.listdir("nope"), lambda: os.mkdir("sub"), lambda: os.chdir("nope"),
            lambda: os.rename("nope", "x")]:
    try:
        bad()
        print("no error")
    except OSError as e:
        print(type(e).__name__, e.errno)
os.unlink("sub/b.txt")
os.rmdir("sub")
os.chdir("..")
os.rmdir("scratch")
print(os.getcwd(), "scratch" in os.listdir())
