#!/bin/bash
# Fuzz the precompiled-file loader and the code verifier with libFuzzer (clang 14, 32-bit,
# AddressSanitizer); whatever loads is run under a budget of poll points.
#   tools/fuzz_vty.sh [seconds] [extra libFuzzer options...]
# As in tools/fuzz_parse.sh, only the fuzzed files are compiled with clang (coverage +
# ASan); the rest of the firmware is the plain GCC Debug build in build-fuzz-vty.
# Seeds: tests/fuzz/seeds compiled with vty-cross; crashes: build-fuzz-vty/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_TO_RUN=${1:-600}
shift || true
B=build-fuzz-vty
FUZZED="py/persistentcode.cpp py/bc_verify.cpp py/reader.cpp"
if [ ! -f $B/build.ninja ]; then
  cmake -S . -B $B -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
fi
cmake --build $B --target firmware vty-cross -j 6 >/dev/null
FLAGS="-m32 -std=gnu++20 -g -O1 -fno-omit-frame-pointer -fno-exceptions -fno-rtti -fno-strict-aliasing \
  -I. -I$B -Iports/zephyr-fw/host/include -DVT_HOST_BOARD=1"
mkdir -p $B/clang
OBJS=""
EXCLUDE=""
for f in $FUZZED; do
  o=$B/clang/$(basename "$f" .cpp).o
  clang++-14 $FLAGS -fsanitize=fuzzer-no-link,address -c "$f" -o "$o"
  OBJS="$OBJS $o"
  EXCLUDE="$EXCLUDE|$(basename "$f" .cpp)"
done
clang++-14 $FLAGS -fsanitize=address -D__SANITIZE_ADDRESS__=1 -c py/nlrx86.cpp -o $B/clang/nlrx86.o
OBJS="$OBJS $B/clang/nlrx86.o"
REST=$(find $B/CMakeFiles/firmware.dir -name '*.o' | grep -v -E "/py/(nlrx86${EXCLUDE})\.cpp\.o$")
clang++-14 $FLAGS -fsanitize=fuzzer,address tests/fuzz/fuzz_vty.cpp $OBJS $REST -lpthread -lm -o $B/fuzz_vty
mkdir -p $B/corpus $B/artifacts
for s in tests/fuzz/seeds/*.py; do
  $B/vty-cross "$s" -o "$B/corpus/$(basename "$s" .py).vty" >/dev/null 2>&1 || true
done
ASAN_OPTIONS=detect_stack_use_after_return=0:detect_leaks=0 \
  $B/fuzz_vty $B/corpus -max_total_time="$SECONDS_TO_RUN" -max_len=8192 -timeout=10 -rss_limit_mb=1024 \
  -artifact_prefix=$B/artifacts/ -print_final_stats=1 "$@"
