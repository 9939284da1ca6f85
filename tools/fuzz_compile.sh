#!/bin/bash
# Fuzz the lexer, parser and compiler with libFuzzer (clang 14, 32-bit, AddressSanitizer).
#   tools/fuzz_compile.sh [seconds] [extra libFuzzer options...]
# As in tools/fuzz_parse.sh, only the fuzzed files are compiled with clang (coverage +
# ASan); the rest of the firmware is the plain GCC Debug build in build-fuzz-compile.
# Seeds: tests/fuzz/seeds; crashes: build-fuzz-compile/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_TO_RUN=${1:-600}
shift || true
B=build-fuzz-compile
FUZZED="py/lexer.cpp py/reader.cpp py/parse.cpp py/parsenum_float.cpp py/compile.cpp py/compile_stmt.cpp \
  py/compile_expr.cpp py/scope.cpp py/emitbc.cpp py/emitglue.cpp py/bc.cpp"
if [ ! -f $B/build.ninja ]; then
  cmake -S . -B $B -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
fi
cmake --build $B --target firmware -j 6 >/dev/null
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
clang++-14 $FLAGS -fsanitize=fuzzer,address tests/fuzz/fuzz_compile.cpp $OBJS $REST -lpthread -lm -o $B/fuzz_compile
mkdir -p $B/corpus $B/artifacts
cp -n tests/fuzz/seeds/* $B/corpus/ 2>/dev/null || true
ASAN_OPTIONS=detect_stack_use_after_return=0:detect_leaks=0 \
  $B/fuzz_compile $B/corpus -max_total_time="$SECONDS_TO_RUN" -max_len=4096 -timeout=10 -rss_limit_mb=1024 \
  -artifact_prefix=$B/artifacts/ -print_final_stats=1 "$@"
