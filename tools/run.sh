#!/usr/bin/env bash
# Builds the virtual board and starts it. Without arguments it runs the demo
# program; otherwise the arguments go to the program (`run FILE.py`, `drive ...`).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build build -j "$(nproc)" > /dev/null
if [ $# -eq 0 ]; then
  set -- run examples/demo.py
fi
exec build/ferrowick "$@"
