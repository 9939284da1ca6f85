#!/bin/bash
# Fuzz the whole interpreter with libFuzzer: source text is compiled and run under a
# budget of poll points.
#   tools/fuzz_run.sh [seconds] [extra libFuzzer options...]
# Seeds: tests/fuzz/seeds/{source,run}; crashes: build-fuzz-run/artifacts/. See tools/fuzz_build.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_TO_RUN=${1:-600}
shift || true
. tools/fuzz_build.sh
B=build-fuzz-run
NAME=fuzz_run
build_fuzzer
copy_seeds source run
run_fuzzer 4096 "$@"
