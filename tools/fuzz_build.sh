# Sourced by the tools/fuzz_*.sh scripts: builds one libFuzzer program (clang 14, 32-bit,
# AddressSanitizer) into $B/$NAME.
#   B=build-dir FUZZED="files compiled with clang" NAME=harness build_fuzzer [extra cmake targets]
# The firmware relies on GCC's initialisation of flexible array members (the type records),
# which clang rejects, so only the fuzzed files are compiled with clang (coverage + ASan);
# the rest of the firmware is the plain GCC Debug build in $B. The harness is tests/fuzz/$NAME.cpp.
build_fuzzer() {
  if [ ! -f "$B/build.ninja" ]; then
    cmake -S . -B "$B" -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
  fi
  cmake --build "$B" --target firmware "$@" -j 6 >/dev/null
  FLAGS="-m32 -std=gnu++20 -g -O1 -fno-omit-frame-pointer -fno-exceptions -fno-rtti -fno-strict-aliasing \
    -I. -I$B -Iports/zephyr-fw/host/include -DVT_HOST_BOARD=1"
  mkdir -p "$B/clang" "$B/corpus" "$B/artifacts"
  local objs="" exclude="nlrx86" f o
  for f in $FUZZED; do
    o=$B/clang/$(basename "$f" .cpp).o
    clang++-14 $FLAGS -fsanitize=fuzzer-no-link,address -c "$f" -o "$o"
    objs="$objs $o"
    exclude="$exclude|$(basename "$f" .cpp)"
  done
  # The jump primitive must tell ASan when it abandons (instrumented) frames; clang does
  # not define __SANITIZE_ADDRESS__, which the primitive tests.
  clang++-14 $FLAGS -fsanitize=address -D__SANITIZE_ADDRESS__=1 -c py/nlrx86.cpp -o "$B/clang/nlrx86.o"
  objs="$objs $B/clang/nlrx86.o"
  local rest
  rest=$(find "$B/CMakeFiles/firmware.dir" -name '*.o' | grep -v -E "/py/(${exclude})\.cpp\.o$")
  clang++-14 $FLAGS -fsanitize=fuzzer,address "tests/fuzz/$NAME.cpp" $objs $rest -lpthread -lm -o "$B/$NAME"
}

# Runs $B/$NAME on its corpus for SECONDS_TO_RUN seconds; crashes go to $B/artifacts/.
run_fuzzer() {
  local max_len=$1
  shift
  ASAN_OPTIONS=detect_stack_use_after_return=0:detect_leaks=0 \
    "$B/$NAME" "$B/corpus" -max_total_time="$SECONDS_TO_RUN" -max_len="$max_len" -timeout=10 -rss_limit_mb=1024 \
    -artifact_prefix="$B/artifacts/" -print_final_stats=1 "$@"
}
