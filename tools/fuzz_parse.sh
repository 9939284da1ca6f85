#!/bin/bash
# Fuzz the lexer and parser with libFuzzer.
#   tools/fuzz_parse.sh [seconds] [extra libFuzzer options...]
# Seeds: tests/fuzz/seeds/{source,parse}; crashes: build-fuzz/artifacts/. See tools/fuzz_build.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/fuzz_build.sh
fuzz_source_target build-fuzz fuzz_parse 4096 "source parse" "$@"
