"""The drive image through `ferrowick drive`, checked against mtools and fsck.fat.

The image is flash partition 3: the FAT volume starts at its first byte (the
partition record the USB host sees is generated, it is not stored), so mtools
reads it at offset 0.
"""
import os
import random
import signal
import struct
import subprocess
import time

import pytest

FERROWICK = os.environ.get("FERROWICK", "ferrowick")
FRESH_ROOT = [".fseventsd", ".metadata_never_index", ".Trashes", ".Trash-1000", "sd",
              "settings.toml", "code.py", "lib"]


def drive(image, *args, check=True):
    r = subprocess.run([FERROWICK, "drive", str(image), *map(str, args)], capture_output=True)
    if check:
        assert r.returncode == 0, r.stderr.decode()
    return r


def mtools(tool, image, *args, check=True):
    r = subprocess.run([tool, "-i", f"{image}@@0", *map(str, args)], capture_output=True,
                       env={**os.environ, "MTOOLS_SKIP_CHECK": "1"})
    if check:
        assert r.returncode == 0, r.stderr.decode()
    return r


def fsck(image):
    r = subprocess.run(["fsck.fat", "-n", str(image)], capture_output=True, text=True)
    complaints = [l for l in r.stdout.splitlines()
                  if not l.startswith("fsck.fat ") and " files, " not in l]
    return r.returncode, complaints


def listing(image, path="/"):
    out = drive(image, "ls", path).stdout.decode().splitlines()
    return [l.rstrip("/").rsplit(" ", 1)[0] if not l.endswith("/") else l.rstrip("/") for l in out]


@pytest.fixture
def image(tmp_path):
    img = tmp_path / "drive.img"
    drive(img, "format")
    return img


def test_fresh_drive(image):
    assert image.stat().st_size == 2 * 1024 * 1024
    assert fsck(image) == (0, [])
    assert listing(image) == FRESH_ROOT
    assert listing(image, "/sd") == ["placeholder.txt"]
    assert listing(image, "/.fseventsd") == ["no_log"]
    assert listing(image, "/lib") == []
    assert drive(image, "label").stdout == b"FERROWICK\n"
    assert b"FERROWICK" in mtools("mlabel", image, "-s", "::").stdout
    assert mtools("mtype", image, "::/code.py").stdout == b'print("Hello World!")\n'
    assert mtools("mtype", image, "::/sd/placeholder.txt").stdout == \
        b"SD cards mounted at /sd will hide this file from Python.\n"
    names = mtools("mdir", image, "-a", "-b", "::/").stdout.decode().split()
    assert sorted(os.path.basename(n.rstrip("/")) for n in names) == sorted(FRESH_ROOT)
    # Every file carries the fixed time 2016-09-01 16:43.
    assert "2016-09-01  16:43" in mtools("mdir", image, "::/").stdout.decode()


@pytest.mark.parametrize("size, fat_bits", [("64K", 12), ("1M", 12), ("8M", 12), ("32M", 16)])
def test_format_size_option(tmp_path, size, fat_bits):
    img = tmp_path / "sized.img"
    drive(img, "--size", size, "format")
    want = int(size[:-1]) * (1024 if size.endswith("K") else 1024 * 1024)
    assert img.stat().st_size == want
    assert fsck(img) == (0, [])
    assert listing(img) == FRESH_ROOT
    assert b"FERROWICK" in mtools("mlabel", img, "-s", "::").stdout
    boot = img.read_bytes()[:62]
    assert boot[54:59] == f"FAT{fat_bits}".encode()


NAMES = ["plain.txt", "A long file name with spaces.bin", "Ünïcödé ✓.dat", "MiXeD.CaSe.py", "x"]


@pytest.mark.parametrize("size", [0, 1, 511, 512, 2048, 2049, 30000])
def test_mcopy_files_read_back_through_our_fat(image, tmp_path, size):
    rng = random.Random(size)
    for i, name in enumerate(NAMES):
        data = bytes(rng.randrange(256) for _ in range(size + i))
        src = tmp_path / f"src{i}"
        src.write_bytes(data)
        mtools("mcopy", image, src, f"::/{name}")
        out = tmp_path / f"out{i}"
        drive(image, "get", f"/{name}", out)
        assert out.read_bytes() == data, name
        assert drive(image, "cat", f"/{name}").stdout == data
    assert fsck(image) == (0, [])


@pytest.mark.parametrize("size", [0, 100, 2048, 5000, 60000])
def test_our_files_read_back_through_mtools(image, tmp_path, size):
    rng = random.Random(size)
    drive(image, "mkdir", "/Deep Directory")
    drive(image, "mkdir", "/Deep Directory/next")
    for i, name in enumerate(NAMES):
        data = bytes(rng.randrange(256) for _ in range(size + i))
        src = tmp_path / f"src{i}"
        src.write_bytes(data)
        drive(image, "put", src, f"/Deep Directory/next/{name}")
        got = mtools("mtype", image, f"::/Deep Directory/next/{name}").stdout
        assert got == data, name
    listed = mtools("mdir", image, "-b", "::/Deep Directory/next").stdout.decode().splitlines()
    assert sorted(os.path.basename(l) for l in listed) == sorted(NAMES)
    assert fsck(image) == (0, [])


def test_overwrite_remove_and_label(image, tmp_path):
    src = tmp_path / "src"
    src.write_bytes(b"a" * 9000)
    drive(image, "put", src, "/code.py")
    src.write_bytes(b"short\n")
    drive(image, "put", src, "/code.py")
    assert mtools("mtype", image, "::/code.py").stdout == b"short\n"
    drive(image, "rm", "/code.py")
    drive(image, "rm", "/lib")
    assert "code.py" not in listing(image) and "lib" not in listing(image)
    drive(image, "label", "newlabel")
    assert b"NEWLABEL" in mtools("mlabel", image, "-s", "::").stdout
    mtools("mlabel", image, "::OTHER")
    assert drive(image, "label").stdout == b"OTHER\n"
    assert fsck(image) == (0, [])


@pytest.mark.parametrize("args, errno_name", [
    (["cat", "/missing.txt"], "ENOENT"),
    (["cat", "/lib"], "EISDIR"),
    (["get", "/nope", "/tmp/x"], "ENOENT"),
    (["rm", "/sd"], "ENOTEMPTY"),
    (["rm", "/no/such/file"], "ENOENT"),
    (["mkdir", "/lib"], "EEXIST"),
    (["mkdir", "/a/b"], "ENOENT"),
    (["put", "/nonexistent-host-file", "/x"], "ENOENT"),
    (["ls", "/code.py/x"], "ENOENT"),
    (["label", "bad*label"], "EINVAL"),
])
def test_errors_name_the_errno_and_change_nothing(image, args, errno_name):
    before = image.read_bytes()
    r = drive(image, *args, check=False)
    assert r.returncode != 0
    assert errno_name in r.stderr.decode()
    assert image.read_bytes() == before


def test_failed_put_on_a_full_drive_leaves_it_consistent(image, tmp_path):
    src = tmp_path / "huge"
    src.write_bytes(os.urandom(3 * 1024 * 1024))
    r = drive(image, "put", src, "/huge.bin", check=False)
    assert r.returncode != 0 and "ENOSPC" in r.stderr.decode()
    assert "huge.bin" not in listing(image)
    assert fsck(image) == (0, [])
    small = tmp_path / "small"
    small.write_bytes(b"fits")
    drive(image, "put", small, "/small.txt")
    assert drive(image, "cat", "/small.txt").stdout == b"fits"


def test_missing_image_and_usage(tmp_path):
    r = drive(tmp_path / "none.img", "ls", check=False)
    assert r.returncode != 0 and "ENOENT" in r.stderr.decode()
    assert drive(tmp_path / "none.img", "frobnicate", check=False).returncode == 2
    blank = tmp_path / "blank.img"
    blank.write_bytes(b"\xff" * (2 * 1024 * 1024))
    r = drive(blank, "ls", check=False)  # a blank partition is only formatted by `format`
    assert r.returncode != 0 and "ENODEV" in r.stderr.decode()
    assert blank.read_bytes() == b"\xff" * (2 * 1024 * 1024)


def fat12_set(image, name83, link):
    """Points the first cluster of root file `name83` (11 bytes) at `link` in every FAT;
    link None means the file's own first cluster (a loop)."""
    data = bytearray(image.read_bytes())
    rsvd, nfats, rootents, fatsz = struct.unpack_from("<HBHxxxH", data, 14)
    root = (rsvd + nfats * fatsz) * 512
    for off in range(root, root + rootents * 32, 32):
        if data[off:off + 11] == name83:
            first = struct.unpack_from("<H", data, off + 26)[0]
            break
    else:
        raise AssertionError(f"{name83} not in the root directory")
    value = first if link is None else link
    for fat in range(nfats):
        at = (rsvd + fat * fatsz) * 512 + first * 3 // 2
        pair = struct.unpack_from("<H", data, at)[0]
        pair = (pair & 0x000F) | (value << 4) if first & 1 else (pair & 0xF000) | value
        struct.pack_into("<H", data, at, pair)
    image.write_bytes(bytes(data))


def fill_root(image, tmp_path):
    names = tmp_path / "names"
    names.mkdir()
    for i in range(600):
        (names / f"F{i:03}.TXT").write_bytes(b"")
    mtools("mcopy", image, *sorted(names.iterdir()), "::/", check=False)


def fill_drive(image, tmp_path):
    """Puts /keep.txt, then filler files until less than 4 KiB is free."""
    src = tmp_path / "keep"
    src.write_bytes(b"the original\n" * 100)
    drive(image, "put", src, "/keep.txt")
    size, n = 1024 * 1024, 0
    while size >= 4096:
        src.write_bytes(bytes(size))
        if drive(image, "put", src, f"/filler{n}.bin", check=False).returncode == 0:
            n += 1
        else:
            size //= 2


# Each case: how the image is prepared, the failing command, the errno it names. A failed
# command leaves every byte of the image as it was, and what it meant to replace survives.
FAILING = {
    "put over a file without room for the new copy": (
        fill_drive, lambda t: ["put", t / "big", "/keep.txt"], "ENOSPC"),
    "put of a new file without room": (
        fill_drive, lambda t: ["put", t / "big", "/new.txt"], "ENOSPC"),
    "mkdir in a full root directory": (
        fill_root, lambda t: ["mkdir", "/newdir"], "EACCES"),
    "put over a file whose chain is broken": (
        lambda img, t: fat12_set(img, b"CODE    PY ", 0), lambda t: ["put", t / "small", "/code.py"], "EIO"),
    "rm of a file whose chain is broken": (
        lambda img, t: fat12_set(img, b"CODE    PY ", 0), lambda t: ["rm", "/code.py"], "EIO"),
    "rm of a file whose chain loops": (
        lambda img, t: fat12_set(img, b"CODE    PY ", None), lambda t: ["rm", "/code.py"], "EIO"),
}


@pytest.mark.parametrize("case", FAILING)
def test_a_failed_command_leaves_the_image_as_it_was(image, tmp_path, case):
    setup, args, errno_name = FAILING[case]
    (tmp_path / "big").write_bytes(os.urandom(3 * 1024 * 1024))
    (tmp_path / "small").write_bytes(b"print(2)\n")
    setup(image, tmp_path)
    before = image.read_bytes()
    listed = listing(image)
    r = drive(image, *args(tmp_path), check=False)
    assert r.returncode != 0 and errno_name in r.stderr.decode(), r.stderr.decode()
    assert image.read_bytes() == before
    assert listing(image) == listed
    if "keep.txt" in listed:
        assert drive(image, "cat", "/keep.txt").stdout == b"the original\n" * 100
    if "broken" not in case and "loops" not in case:
        assert fsck(image) == (0, [])


# Every command opens an existing image as it is: one that is not a drive image by its
# size, or that cannot be read, gets one line naming it and is not touched.
COMMANDS = [["ls"], ["cat", "/code.py"], ["get", "/code.py", "OUT"], ["put", "SRC", "/x"], ["rm", "/code.py"],
            ["mkdir", "/d"], ["label"], ["label", "NEW"]]


@pytest.mark.parametrize("content", [b"", b"hello", b"\xff" * 4097, b"\0" * (60 * 1024), b"\xff" * (2 * 1024 * 1024 + 1)],
                         ids=["empty", "5 bytes", "4097 bytes", "60K", "2M+1"])
def test_images_of_the_wrong_size_are_refused_untouched(tmp_path, content):
    img = tmp_path / "odd.img"
    img.write_bytes(content)
    (tmp_path / "SRC").write_bytes(b"data")
    for args in COMMANDS:
        args = [str(tmp_path / a) if a in ("OUT", "SRC") else a for a in args]
        r = drive(img, *args, check=False)
        err = r.stderr.decode()
        assert r.returncode == 1 and err.count("\n") == 1 and "not a drive image" in err, (args, err)
        assert img.read_bytes() == content
    assert not (tmp_path / "OUT").exists()


@pytest.mark.parametrize("make", ["directory", "missing"])
def test_unreadable_images_are_refused(tmp_path, make):
    img = tmp_path / "img"
    if make == "directory":
        img.mkdir()
    for args in COMMANDS[:1] + COMMANDS[5:6]:
        r = drive(img, *args, check=False)
        assert r.returncode == 1 and r.stderr.decode().count("\n") == 1
    assert img.is_dir() == (make == "directory")


# Output onto the image itself is refused, whatever name reaches it.
@pytest.mark.parametrize("how", ["same path", "hard link", "symbolic link", "cat appending to it"])
def test_output_onto_the_image_itself_is_refused(image, tmp_path, how):
    before = image.read_bytes()
    if how == "cat appending to it":
        with open(image, "ab") as out:
            r = subprocess.run([FERROWICK, "drive", str(image), "cat", "/code.py"], stdout=out, stderr=subprocess.PIPE)
    else:
        target = image
        if how == "hard link":
            target = tmp_path / "hard.img"
            os.link(image, target)
        elif how == "symbolic link":
            target = tmp_path / "sym.img"
            target.symlink_to(image)
        r = drive(image, "get", "/code.py", target, check=False)
    assert r.returncode != 0 and b"is the drive image itself" in r.stderr
    assert image.read_bytes() == before


# ctrl-C, SIGTERM or SIGKILL at any moment of a put: the command finishes or leaves
# nothing (a commit cut short by SIGKILL is completed when the image is next opened).
@pytest.mark.parametrize("sig", [signal.SIGINT, signal.SIGTERM, signal.SIGKILL], ids=["SIGINT", "SIGTERM", "SIGKILL"])
def test_a_put_stopped_by_a_signal_leaves_the_old_or_the_new_file(image, tmp_path, sig):
    old, new = os.urandom(500 * 1024), os.urandom(700 * 1024)
    src = tmp_path / "src"
    src.write_bytes(old)
    drive(image, "put", src, "/keep.bin")
    # The signal comes within the time a whole put takes here: a loaded machine (the
    # sanitizer build beside other tests) may need many times the usual 30 ms.
    start = time.monotonic()
    drive(image, "put", src, "/keep.bin")
    window = max(0.03, 1.5 * (time.monotonic() - start))
    src.write_bytes(new)
    rng = random.Random(int(sig))
    outcomes = set()
    for _ in range(25):
        p = subprocess.Popen([FERROWICK, "drive", str(image), "put", str(src), "/keep.bin"],
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        time.sleep(rng.uniform(0, window))
        p.send_signal(sig)
        p.communicate()
        assert p.returncode in (0, -sig, 128 + sig), p.returncode
        assert listing(image) == FRESH_ROOT + ["keep.bin"]
        assert fsck(image) == (0, [])
        assert sorted(n.name for n in tmp_path.iterdir()) == ["drive.img", "src"]
        got = drive(image, "cat", "/keep.bin").stdout
        assert got in (old, new)
        outcomes.add((p.returncode, got == new))
        if got == new:  # start the next trial from the old content again
            src.write_bytes(old)
            drive(image, "put", src, "/keep.bin")
            src.write_bytes(new)
    assert len(outcomes) > 1, outcomes  # the signal came both before and after the commit


# Host files are written whole or not at all: a get that fails keeps what was there, a
# format that is stopped keeps the old image.
def test_a_failed_get_keeps_the_host_file(image, tmp_path):
    src = tmp_path / "src"
    src.write_bytes(os.urandom(20000))
    drive(image, "put", src, "/data.bin")
    fat12_set(image, b"DATA    BIN", 0)
    out = tmp_path / "out"
    out.write_bytes(b"precious")
    r = drive(image, "get", "/data.bin", out, check=False)
    assert r.returncode != 0 and "EIO" in r.stderr.decode()
    assert out.read_bytes() == b"precious"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["drive.img", "out", "src"]


def test_a_stopped_format_keeps_the_old_image(image, tmp_path):
    before = image.read_bytes()
    for delay in (0.0, 0.002, 0.005, 0.01):
        p = subprocess.Popen([FERROWICK, "drive", str(image), "--size", "64M", "format"], stderr=subprocess.PIPE)
        time.sleep(delay)
        p.send_signal(signal.SIGINT)
        p.communicate()
        if p.returncode == 0:
            break
        assert image.read_bytes() == before
        assert [n.name for n in tmp_path.iterdir()] == ["drive.img"]
