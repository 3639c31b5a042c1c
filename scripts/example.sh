#!/usr/bin/env bash
# Builds the program and converts the bundled financial report into
# report.wk1 (and shows it as a grid). JOBS=N builds on N cores (default:
# all of them).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
if ! [[ $jobs =~ ^[1-9][0-9]*$ ]]; then
  echo "JOBS must be a number of cores, 1 or more (not '$jobs')" >&2
  exit 2
fi
bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQX2WK1_TESTS=OFF
cmake --build build -j "$jobs" --target qx2wk1 wk1dump
./build/qx2wk1 examples/report.qxt report.wk1
./build/wk1dump --sheet report.wk1
echo "wrote report.wk1 (its records: ./build/wk1dump report.wk1)"
