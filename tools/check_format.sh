#!/usr/bin/env bash
# Checks that the C++ lines changed since the branch left main (or, on main itself, in the
# last commit) are formatted as .clang-format says. Lines nobody touched are not checked, and
# a moved file only for the lines that changed with the move.
#   tools/check_format.sh [--fix]   (--fix rewrites those lines instead)
set -euo pipefail
cd "$(dirname "$0")/.."

head=$(git rev-parse HEAD)
base=""
for ref in origin/main main; do
  if git rev-parse -q --verify "$ref^{commit}" > /dev/null; then
    base=$(git merge-base HEAD "$ref")
    break
  fi
done
if [ -z "$base" ] || [ "$base" = "$head" ]; then
  base=$(git rev-parse -q --verify "HEAD~1^{commit}" || true)
fi
if [ -z "$base" ]; then
  echo "Format check skipped: no earlier commit to compare with."
  exit 0
fi

exec python3 - "$base" "${1:-}" <<'PY'
import re
import subprocess
import sys

base, fix = sys.argv[1], sys.argv[2] == "--fix"
# The changed line ranges of each file, in its new numbering; -M follows moved files.
diff = subprocess.run(["git", "diff", "-U0", "-M", "--no-color", "--no-ext-diff", "--diff-filter=AMR", base,
                       "--", "*.cpp", "*.h"], check=True, capture_output=True, text=True).stdout
ranges = {}
path = None
for line in diff.splitlines():
    if line.startswith("+++ "):
        path = line[6:] if line.startswith("+++ b/") else None
    elif line.startswith("@@") and path:
        m = re.match(r"@@ -\S+ \+(\d+)(?:,(\d+))? @@", line)
        start, count = int(m.group(1)), int(m.group(2) or "1")
        if count:
            ranges.setdefault(path, []).append(f"--lines={start}:{start + count - 1}")

bad = []
for path, lines in sorted(ranges.items()):
    formatted = subprocess.run(["clang-format-14", *lines, path], check=True, capture_output=True).stdout
    with open(path, "rb") as f:
        original = f.read()
    if formatted == original:
        continue
    bad.append(path)
    if fix:
        with open(path, "wb") as f:
            f.write(formatted)
    else:
        shown = subprocess.run(["diff", "-u", "--label", f"a/{path}", "--label", f"b/{path}", path, "-"],
                               input=formatted, capture_output=True).stdout
        sys.stdout.write(shown.decode(errors="replace"))

short = base[:7]
if not bad:
    print(f"Format check passed (lines changed since {short}).")
elif fix:
    print("Reformatted the changed lines of: " + ", ".join(bad))
else:
    print(f"\nFormat check failed: the lines above, changed since {short}, do not follow .clang-format.")
    print("Fix them with: bash tools/check_format.sh --fix")
    sys.exit(1)
PY
