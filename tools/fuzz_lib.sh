#!/bin/bash
# Fuzz a library decoder with libFuzzer: json (json.loads), zlib (zlib.decompress) or
# msgpack (msgpack.unpackb).
#   tools/fuzz_lib.sh NAME [seconds] [extra libFuzzer options...]
# Seeds: tests/fuzz/seeds/NAME; crashes go to build-fuzz/artifacts/NAME-*. See tools/fuzz_build.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
WHAT=${1:?json, zlib or msgpack}
SECONDS_TO_RUN=${2:-180}
shift 2 || shift || true
case "$WHAT" in
  json | zlib | msgpack) ;;
  *) echo "unknown target $WHAT" >&2; exit 2 ;;
esac
. tools/fuzz_build.sh
B=build-fuzz
NAME=fuzz_$WHAT
build_fuzzer
mkdir -p "$B/corpus-$WHAT"
[ -d "tests/fuzz/seeds/$WHAT" ] && cp -n "tests/fuzz/seeds/$WHAT"/* "$B/corpus-$WHAT/" 2>/dev/null || true
ASAN_OPTIONS=detect_stack_use_after_return=0:detect_leaks=0 \
  "$B/$NAME" "$B/corpus-$WHAT" -max_total_time="$SECONDS_TO_RUN" -max_len=4096 -timeout=10 -rss_limit_mb=1024 \
  -artifact_prefix="$B/artifacts/$WHAT-" -print_final_stats=1 "$@" < /dev/null
