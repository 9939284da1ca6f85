#!/bin/bash
# Fuzz the lexer and parser with libFuzzer.
#   tools/fuzz_parse.sh [seconds] [extra libFuzzer options...]
# Seeds: tests/fuzz/seeds; crashes: build-fuzz/artifacts/. See tools/fuzz_build.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_TO_RUN=${1:-600}
shift || true
. tools/fuzz_build.sh
B=build-fuzz
FUZZED="py/lexer.cpp py/reader.cpp py/parse.cpp py/parsenum_float.cpp"
NAME=fuzz_parse
build_fuzzer
cp -n tests/fuzz/seeds/* "$B/corpus/" 2>/dev/null || true
run_fuzzer 4096 "$@"
