"""The board's UART connected to a TCP port and to a pseudo-terminal: bytes both
ways, and ctrl-C from the far end interrupting the program."""
import os
import re
import socket
import subprocess
import termios
import tty

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
FERROWICK = os.environ["FERROWICK"]


def start(tmp_path, connect):
    board = tmp_path / "board.toml"
    board.write_text('[uart]\nconnect = "%s"\n%s' % (connect, "port = 0\n" if connect == "tcp" else ""))
    proc = subprocess.Popen([FERROWICK, "run", "--board", str(board), os.path.join(HERE, "echo_upper.py")],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    line = proc.stderr.readline().decode()
    m = re.match(r"FLEXCOMM3: (\S+)", line)
    assert m, line
    return proc, m.group(1)


def finish(proc):
    try:
        out, err = proc.communicate(timeout=10)
    except subprocess.TimeoutExpired:
        proc.kill()
        raise
    assert proc.returncode == 130, err
    assert b"KeyboardInterrupt" in out


def read_until(read, want):
    got = b""
    while not got.endswith(want):
        chunk = read()
        assert chunk, got
        got += chunk
    return got


def test_tcp(tmp_path):
    proc, where = start(tmp_path, "tcp")
    host, port = where.split(":")
    assert host == "127.0.0.1"
    with socket.create_connection((host, int(port)), timeout=10) as s:
        s.sendall(b"hello over tcp\n")
        assert read_until(lambda: s.recv(100), b"\n") == b"HELLO OVER TCP\n"
        s.sendall(b"\x03")
        finish(proc)


def test_pty(tmp_path):
    proc, path = start(tmp_path, "pty")
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
    try:
        tty.setraw(fd)
        os.write(fd, b"hello over a pty\n")
        assert read_until(lambda: os.read(fd, 100), b"\n") == b"HELLO OVER A PTY\n"
        os.write(fd, b"\x03")
        finish(proc)
    finally:
        os.close(fd)


def test_tcp_port_in_use(tmp_path):
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        s.listen(1)
        port = s.getsockname()[1]
        board = tmp_path / "board.toml"
        board.write_text('[uart]\nconnect = "tcp"\nport = %d\n' % port)
        r = subprocess.run([FERROWICK, "run", "--board", str(board), os.path.join(HERE, "echo_upper.py")],
                           capture_output=True, timeout=10)
        assert r.returncode == 1
        assert b"can't listen on 127.0.0.1:%d" % port in r.stderr
