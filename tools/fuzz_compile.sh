#!/bin/bash
# Fuzz the lexer, parser and compiler with libFuzzer.
#   tools/fuzz_compile.sh [seconds] [extra libFuzzer options...]
# Seeds: tests/fuzz/seeds; crashes: build-fuzz-compile/artifacts/. See tools/fuzz_build.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_TO_RUN=${1:-600}
shift || true
. tools/fuzz_build.sh
B=build-fuzz-compile
FUZZED="py/lexer.cpp py/reader.cpp py/parse.cpp py/parsenum_float.cpp py/compile.cpp py/compile_stmt.cpp \
  py/compile_expr.cpp py/scope.cpp py/emitbc.cpp py/emitglue.cpp py/bc.cpp"
NAME=fuzz_compile
build_fuzzer
cp -n tests/fuzz/seeds/* "$B/corpus/" 2>/dev/null || true
run_fuzzer 4096 "$@"
