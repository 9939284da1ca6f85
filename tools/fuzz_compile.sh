#!/bin/bash
# Fuzz the lexer, parser and compiler with libFuzzer.
#   tools/fuzz_compile.sh [seconds] [extra libFuzzer options...]
# Seeds: tests/fuzz/seeds/{source,compile}; crashes: build-fuzz-compile/artifacts/. See tools/fuzz_build.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_TO_RUN=${1:-600}
shift || true
. tools/fuzz_build.sh
B=build-fuzz-compile
NAME=fuzz_compile
build_fuzzer
copy_seeds source compile
run_fuzzer 4096 "$@"
