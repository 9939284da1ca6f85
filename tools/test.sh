#!/usr/bin/env bash
# Builds the release and the sanitizer builds with GCC and a release build with clang
# (warnings are errors there), runs every test in all three, and runs the static checks
# (tools/static_checks.sh) on the clang build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
bash tools/check_format.sh
jobs=$(nproc)

run_build() {
  local dir=$1 type=$2
  shift 2
  mkdir -p "$dir"
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@" > "$dir/configure.log" 2>&1 || { cat "$dir/configure.log"; exit 1; }
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 600
}

run_build build Release
run_build build-sanitize Sanitize
run_build build-clang Release -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_C_COMPILER=clang-14 \
  -DCMAKE_CXX_FLAGS=-Werror -DCMAKE_C_FLAGS=-Werror
bash tools/static_checks.sh build-clang
