#!/bin/bash
# Fuzz the precompiled-file loader and the code verifier with libFuzzer; whatever loads is
# run under a budget of poll points.
#   tools/fuzz_vty.sh [seconds] [extra libFuzzer options...]
# Seeds: tests/fuzz/seeds compiled with vty-cross; crashes: build-fuzz-vty/artifacts/.
# See tools/fuzz_build.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_TO_RUN=${1:-600}
shift || true
. tools/fuzz_build.sh
B=build-fuzz-vty
FUZZED="py/persistentcode.cpp py/bc_verify.cpp py/reader.cpp"
NAME=fuzz_vty
build_fuzzer vty-cross
for s in tests/fuzz/seeds/*.py; do
  "$B/vty-cross" "$s" -o "$B/corpus/$(basename "$s" .py).vty" >/dev/null 2>&1 || true
done
run_fuzzer 8192 "$@"
