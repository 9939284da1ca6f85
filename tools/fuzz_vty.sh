#!/bin/bash
# Fuzz the precompiled-file loader and the code verifier with libFuzzer; whatever loads is
# run under a budget of poll points.
#   tools/fuzz_vty.sh [seconds] [extra libFuzzer options...]
# Seeds: tests/fuzz/seeds/vty, and tests/fuzz/seeds/source compiled with vty-cross;
# crashes: build-fuzz-vty/artifacts/.
# See tools/fuzz_build.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_TO_RUN=${1:-600}
shift || true
. tools/fuzz_build.sh
B=build-fuzz-vty
NAME=fuzz_vty
build_fuzzer vty-cross
copy_seeds vty
# A source seed's first byte is its input kind, not text.
for s in tests/fuzz/seeds/source/*.py; do
  tail -c +2 "$s" > "$B/seed.py"
  "$B/vty-cross" "$B/seed.py" -o "$B/corpus/$(basename "$s" .py).vty" >/dev/null 2>&1 || true
done
run_fuzzer 8192 "$@"
