#!/usr/bin/env bash
# Runs clang-tidy (the checks of .clang-tidy, with its static analyser checks) over the
# firmware and the host programs, in parallel, from the compile commands of a clang build.
#   tools/static_checks.sh build-dir
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$1
root=$PWD
run-clang-tidy-14 -j "$(nproc)" -p "$dir" -quiet \
  "^$root/((py|extmod|lib|shared|supervisor|shared-bindings|shared-module|ports|wip_stubs|tools/host)/|main\.cpp)" \
  > "$dir/clang-tidy.log" 2>&1 || { sed 's/\x1b\[[0-9;]*m//g' "$dir/clang-tidy.log" | grep -A4 -E "(warning|error): "; exit 1; }
