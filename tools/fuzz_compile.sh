#!/bin/bash
# Fuzz the lexer, parser and compiler with libFuzzer.
#   tools/fuzz_compile.sh [seconds] [extra libFuzzer options...]
# Seeds: tests/fuzz/seeds/{source,compile}; crashes: build-fuzz-compile/artifacts/. See tools/fuzz_build.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/fuzz_build.sh
fuzz_source_target build-fuzz-compile fuzz_compile 4096 "source compile" "$@"
