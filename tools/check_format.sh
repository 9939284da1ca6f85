#!/usr/bin/env bash
# Checks that the C++ lines changed since the branch left main (or, on main itself, in the
# last commit) are formatted as .clang-format says. Lines nobody touched are not checked.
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

# git clang-format exits with 0 either way: a clean result is one of its two messages.
out=$(git clang-format-14 --binary clang-format-14 --extensions cpp,h --diff "$base" 2>&1)
if [ "$out" != "no modified files to format" ] && [ "$out" != "clang-format did not modify any files" ]; then
  echo "$out"
  echo
  echo "Format check failed: the lines above, changed since $(git rev-parse --short "$base"), do not follow"
  echo ".clang-format. Fix them with: git clang-format-14 --binary clang-format-14 $(git rev-parse --short "$base")"
  exit 1
fi
echo "Format check passed (lines changed since $(git rev-parse --short "$base"))."
