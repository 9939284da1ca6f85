#!/bin/bash
# Fuzz the whole interpreter with libFuzzer: source text is compiled and run under a
# budget of poll points.
#   tools/fuzz_run.sh [seconds] [extra libFuzzer options...]
# Seeds: tests/fuzz/seeds/{source,run}; crashes: build-fuzz-run/artifacts/. See tools/fuzz_build.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/fuzz_build.sh
fuzz_source_target build-fuzz-run fuzz_run 4096 "source run" "$@"
