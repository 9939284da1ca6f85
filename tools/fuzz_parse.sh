#!/bin/bash
# Fuzz the lexer and parser with libFuzzer.
#   tools/fuzz_parse.sh [seconds] [extra libFuzzer options...]
# Seeds: tests/fuzz/seeds/{source,parse}; crashes: build-fuzz/artifacts/. See tools/fuzz_build.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_TO_RUN=${1:-600}
shift || true
. tools/fuzz_build.sh
B=build-fuzz
NAME=fuzz_parse
build_fuzzer
copy_seeds source parse
run_fuzzer 4096 "$@"
