#!/bin/bash
# Fuzz a library decoder with libFuzzer: json (json.loads), zlib (zlib.decompress) or
# msgpack (msgpack.unpackb).
#   tools/fuzz_lib.sh NAME [seconds] [extra libFuzzer options...]
# Crashes go to build-fuzz/artifacts/. Built as tools/fuzz_build.sh builds (the decoder
# compiled with clang for coverage and ASan, the rest of the firmware by GCC), here with
# mbedcrypto linked and the decoders outside py/ excluded from the GCC objects.
set -euo pipefail
cd "$(dirname "$0")/.."
WHAT=${1:?json, zlib or msgpack}
SECONDS_TO_RUN=${2:-180}
shift 2 || shift || true
B=build-fuzz
case "$WHAT" in
  json) FUZZED="py/modjson.cpp" ;;
  zlib) FUZZED="shared-module/zlib/inflate.cpp" ;;
  msgpack) FUZZED="shared-module/msgpack/__init__.cpp" ;;
  *) echo "unknown target $WHAT" >&2; exit 2 ;;
esac
NAME=fuzz_$WHAT
if [ ! -f "$B/build.ninja" ]; then
  cmake -S . -B "$B" -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
fi
cmake --build "$B" --target firmware -j 6 >/dev/null
FLAGS="-m32 -std=gnu++20 -g -O1 -fno-omit-frame-pointer -fno-exceptions -fno-rtti -fno-strict-aliasing \
  -I. -I$B -Iports/zephyr-fw/host/include -DVT_HOST_BOARD=1"
mkdir -p "$B/clang" "$B/corpus-$WHAT" "$B/artifacts"
objs="" exclude="py/nlrx86.cpp"
for f in $FUZZED; do
  o=$B/clang/$(echo "$f" | tr / _).o
  clang++-14 $FLAGS -fsanitize=fuzzer-no-link,address -c "$f" -o "$o"
  objs="$objs $o"
  exclude="$exclude|$f"
done
clang++-14 $FLAGS -fsanitize=address -D__SANITIZE_ADDRESS__=1 -c py/nlrx86.cpp -o "$B/clang/nlrx86.o"
objs="$objs $B/clang/nlrx86.o"
rest=$(find "$B/CMakeFiles/firmware.dir" -name '*.o' | grep -v -E "firmware.dir/(${exclude//./\\.})\.o$")
clang++-14 $FLAGS -fsanitize=fuzzer,address "tests/fuzz/$NAME.cpp" $objs $rest -lmbedcrypto -lpthread -lm -o "$B/$NAME"
ASAN_OPTIONS=detect_stack_use_after_return=0:detect_leaks=0 \
  "$B/$NAME" "$B/corpus-$WHAT" -max_total_time="$SECONDS_TO_RUN" -max_len=4096 -timeout=10 -rss_limit_mb=1024 \
  -artifact_prefix="$B/artifacts/$WHAT-" -print_final_stats=1 "$@"
