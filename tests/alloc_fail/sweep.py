"""Allocation-failure sweep over the Python-level tests of one folder.

Each program runs once to count its allocations, then again with allocation N made
to fail (`ferrowick run --fail-alloc N`) for N = 1 .. count, or for long programs
the first FIRST_ALL values and SPREAD more evenly spaced over the rest. Every run
must end with the normal result or cleanly with a MemoryError: never a signal, a
sanitizer report, a fatal-error reset or a hang. A program that prints its own
tracebacks says "# alloc-fail: any output" (anywhere): a traceback entry without room is dropped,
so only its exit status is checked then. Runs go without address randomisation, so
that a failing N fails the same way again.

usage: sweep.py FERROWICK VTY_CROSS WORK_DIR TEST_FOLDER [JOBS]
"""
import concurrent.futures
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

FIRST_ALL = 200
SPREAD = 100
TIMEOUT = 30
NO_ASLR = ["setarch", os.uname().machine, "-R"] if shutil.which("setarch") else []
SANITIZER_MARKS = ("AddressSanitizer", "LeakSanitizer", "runtime error:", "UndefinedBehaviorSanitizer")


def marks(source):
    """The test's "# name: value" lines, as in cmake/pytest_run.cmake."""
    found = {}
    for line in source.splitlines():
        m = re.match(r"^# (exit|args|options|sigint|vty|board|alloc-fail): (.*)$", line)
        if m:
            found[m.group(1)] = m.group(2)
        elif line == "# trace-bus":
            found["trace-bus"] = ""
    return found


def prepare(test_py, work_dir, vty_cross, found):
    """The directory and file to run: a copy with modules precompiled for "# vty:" tests."""
    test_dir, test_file = os.path.split(test_py)
    if "vty" not in found:
        return test_dir, test_file
    copy_dir = os.path.join(work_dir, test_file + ".root")
    shutil.rmtree(copy_dir, ignore_errors=True)
    shutil.copytree(test_dir, copy_dir)
    for module in shlex.split(found["vty"]):
        module_vty = re.sub(r"\.py$", ".vty", module)
        subprocess.run([vty_cross, module, "-o", module_vty], cwd=copy_dir, check=True)
        if module == test_file:
            test_file = module_vty
        else:
            os.remove(os.path.join(copy_dir, module))
    return copy_dir, test_file


def sample(count):
    if count <= FIRST_ALL + SPREAD:
        return list(range(1, count + 1))
    rest = count - FIRST_ALL
    return list(range(1, FIRST_ALL + 1)) + [FIRST_ALL + (i * rest) // SPREAD for i in range(1, SPREAD + 1)]


def without_traceback(text):
    return [line for line in text.split("\n")
            if line != "Traceback (most recent call last):" and not line.startswith('  File "')]


class Program:
    def __init__(self, ferrowick, test_py, run_dir, run_file, found):
        self.command = NO_ASLR + [ferrowick, "run"] + shlex.split(found.get("options", ""))
        # A folder with a board.toml runs on that virtual board ("# board:" picks another).
        board = os.path.join(run_dir, found.get("board", "board.toml"))
        if "board" in found or os.path.exists(board):
            self.command[len(NO_ASLR) + 2:len(NO_ASLR) + 2] = ["--board", board]
        self.tail = [os.path.join(run_dir, run_file)] + shlex.split(found.get("args", ""))
        self.run_dir = run_dir
        self.own_copy = "vty" in found  # prepare() made run_dir a copy of the test folder
        with open(re.sub(r"\.py$", ".exp", test_py), encoding="utf-8", errors="replace") as f:
            self.expected = f.read()
        if "trace-bus" in found:
            # Run without the bus trace: only the program's own output is compared.
            self.expected = self.expected.split("--- bus trace")[0]
        self.want_status = int(found.get("exit", "0"))
        self.any_output = found.get("alloc-fail", "").startswith("any output")

    def run(self, extra):
        if not self.own_copy:
            return subprocess.run(self.command + extra + self.tail, cwd=self.run_dir, capture_output=True,
                                  timeout=TIMEOUT, stdin=subprocess.DEVNULL)
        # A program that runs in a copy of its folder may write there: each run gets a
        # fresh copy, so runs in parallel and runs cut short do not meet each other's files.
        copy_dir = tempfile.mkdtemp(prefix="run-", dir=os.path.dirname(self.run_dir))
        try:
            shutil.copytree(self.run_dir, copy_dir, dirs_exist_ok=True)
            args = [a.replace(self.run_dir, copy_dir) for a in self.command + extra + self.tail]
            return subprocess.run(args, cwd=copy_dir, capture_output=True, timeout=TIMEOUT,
                                  stdin=subprocess.DEVNULL)
        finally:
            shutil.rmtree(copy_dir, ignore_errors=True)

    def verdict(self, n):
        """None when the run with allocation n failing is acceptable, else what went wrong."""
        try:
            r = self.run(["--fail-alloc", str(n)])
        except subprocess.TimeoutExpired:
            return "hangs"
        out = r.stdout.decode("utf-8", "replace")
        err = r.stderr.decode("utf-8", "replace")
        if any(mark in err for mark in SANITIZER_MARKS):
            return "sanitizer report:\n" + err
        if r.returncode < 0:
            return "killed by signal %d\n%s" % (-r.returncode, err)
        # A traceback entry without room is dropped: the rest must be as normal.
        if r.returncode == self.want_status and without_traceback(out) == without_traceback(self.expected):
            return None
        lines = out.rstrip("\n").split("\n")
        if r.returncode == 1 and lines[-1].startswith("MemoryError"):
            return None
        # The program caught the MemoryError and carried on with its own report.
        caught = "MemoryError" in out or "memory allocation failed" in out
        if r.returncode in (0, 1, self.want_status) and (caught or self.any_output):
            return None
        want = self.expected.split("\n")
        first = next((i for i, (a, b) in enumerate(zip(lines, want)) if a != b), min(len(lines), len(want)))
        return "exit status %d, line %d is %r, expected %r\nstderr:\n%s" % (
            r.returncode, first + 1, lines[first] if first < len(lines) else None,
            want[first] if first < len(want) else None, err)


def sweep(program, name, jobs):
    r = program.run(["--count-allocs"])
    out = r.stdout.decode("utf-8", "replace")
    m = re.search(r"^allocations: (\d+)$", r.stderr.decode("utf-8", "replace"), re.M)
    if r.returncode != program.want_status or out != program.expected or not m:
        return ["%s: the run without failures does not pass (status %d)" % (name, r.returncode)]
    ns = sample(int(m.group(1)))
    faults = []
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        for n, why in zip(ns, pool.map(program.verdict, ns)):
            if why is not None:
                faults.append("%s, allocation %d fails: %s" % (name, n, why))
    print("%s: %d allocations, %d runs, %d faults" % (name, int(m.group(1)), len(ns), len(faults)))
    return faults


def main():
    ferrowick, vty_cross, work_dir, folder = map(os.path.abspath, sys.argv[1:5])
    jobs = int(sys.argv[5]) if len(sys.argv) > 5 else 2
    os.makedirs(work_dir, exist_ok=True)
    faults = []
    for entry in sorted(os.listdir(folder)):
        test_py = os.path.join(folder, entry)
        if not entry.endswith(".py") or not os.path.exists(re.sub(r"\.py$", ".exp", test_py)):
            continue
        with open(test_py, encoding="utf-8", errors="replace") as f:
            found = marks(f.read())
        if "sigint" in found:
            continue  # timed by a signal from outside; its allocations vary from run to run
        run_dir, run_file = prepare(test_py, work_dir, vty_cross, found)
        faults += sweep(Program(ferrowick, test_py, run_dir, run_file, found), entry, jobs)
    for fault in faults:
        print(fault)
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
