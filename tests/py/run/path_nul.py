# A NUL byte in a path is refused before any file is touched: C would end the path there
# ('t.py\x00../x' would open t.py, 'new\x00dir' would make 'new').
import os

calls = [
    ("open", lambda: open("path_nul.py\x00../x")),
    ("open bytes", lambda: open(b"path_nul.py\x00")),
    ("open write", lambda: open("made\x00.txt", "w")),
    ("mkdir", lambda: os.mkdir("new\x00dir")),
    ("rmdir", lambda: os.rmdir("new\x00dir")),
    ("remove", lambda: os.remove("gone\x00.txt")),
    ("rename from", lambda: os.rename("path_nul.py\x00", "renamed.py")),
    ("rename to", lambda: os.rename("path_nul.py", "renamed\x00.py")),
    ("stat", lambda: os.stat("path_nul.py\x00x")),
    ("listdir", lambda: os.listdir(".\x00")),
    ("chdir", lambda: os.chdir("/\x00")),
]
for name, f in calls:
    try:
        f()
        print(name, "accepted")
    except ValueError:
        print(name, "ValueError")
print(sorted(n for n in os.listdir(".") if n.startswith(("made", "new", "renamed"))))
try:
    import storage
except ImportError:
    storage = None
if storage is not None:
    for f in (lambda: storage.getmount("/\x00"), lambda: storage.remount("/\x00", False),
              lambda: storage.umount("/\x00")):
        try:
            f()
            print("storage accepted a NUL")
        except ValueError:
            pass
