# Sourced by the tools/fuzz_*.sh scripts: builds one libFuzzer program (clang 14, 32-bit,
# AddressSanitizer) into $B/$NAME.
#   B=build-dir NAME=fuzz_<target> build_fuzzer [extra cmake targets]
# or, for a target whose seeds are files of tests/fuzz/seeds as they are:
#   fuzz_source_target build-dir fuzz_<target> max-len "seed folders" [seconds] [libFuzzer options...]
# $B is a Fuzz build (CMakeLists.txt): the whole firmware is compiled by clang with
# coverage and address checks; the harness is tests/fuzz/$NAME.cpp.
build_fuzzer() {
  if [ ! -f "$B/build.ninja" ]; then
    cmake -S . -B "$B" -G Ninja -DCMAKE_BUILD_TYPE=Fuzz -DCMAKE_CXX_COMPILER=clang++-14 \
      -DCMAKE_C_COMPILER=clang-14 >/dev/null
  fi
  cmake --build "$B" --target "$NAME" "$@" -j 6 >/dev/null
  mkdir -p "$B/corpus" "$B/artifacts"
}

# Copies the seeds of the named folders of tests/fuzz/seeds into the corpus.
copy_seeds() {
  local dir
  for dir in "$@"; do
    [ -d "tests/fuzz/seeds/$dir" ] && cp -n "tests/fuzz/seeds/$dir"/* "$B/corpus/" 2>/dev/null || true
  done
}

# Runs $B/$NAME on its corpus for SECONDS_TO_RUN seconds; crashes go to $B/artifacts/.
# The programs never read the console: stdin is empty.
run_fuzzer() {
  local max_len=$1
  shift
  ASAN_OPTIONS=detect_stack_use_after_return=0:detect_leaks=0 \
    "$B/$NAME" "$B/corpus" -max_total_time="$SECONDS_TO_RUN" -max_len="$max_len" -timeout=10 -rss_limit_mb=1024 \
    -artifact_prefix="$B/artifacts/" -print_final_stats=1 "$@" < /dev/null
}

fuzz_source_target() {
  B=$1 NAME=$2
  local max_len=$3 seeds=$4
  shift 4
  SECONDS_TO_RUN=${1:-600}
  shift || true
  build_fuzzer
  # shellcheck disable=SC2086
  copy_seeds $seeds
  run_fuzzer "$max_len" "$@"
}
