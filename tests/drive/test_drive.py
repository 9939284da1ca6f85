"""The drive image through `ferrowick drive`, checked against mtools and fsck.fat.

The image is flash partition 3: the FAT volume starts at its first byte (the
partition record the USB host sees is generated, it is not stored), so mtools
reads it at offset 0.
"""
import os
import random
import subprocess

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
