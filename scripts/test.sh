#!/usr/bin/env bash
# Builds the program and runs every test: the style and static checks, a
# normal build, a build under AddressSanitizer and UndefinedBehaviorSanitizer,
# and a build under ThreadSanitizer. Warnings are errors in every build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)

# The independent WK1 reader the tests read our worksheets back with.
(cd tests/js && npm ci --no-audit --no-fund --loglevel=error)

echo "== format"
git ls-files -- '*.cpp' '*.h' | xargs clang-format --dry-run -Werror

echo "== normal build"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQX2WK1_TESTS=ON -DQX2WK1_WERROR=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== clang-tidy"
git ls-files -- 'src/*.cpp' | xargs -P "$jobs" -n 1 clang-tidy -p build --quiet

echo "== address and undefined-behaviour sanitizers"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DQX2WK1_SANITIZE=ON -DQX2WK1_TESTS=ON -DQX2WK1_WERROR=ON
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

echo "== thread sanitizer"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQX2WK1_TSAN=ON -DQX2WK1_TESTS=ON -DQX2WK1_WERROR=ON
cmake --build build-tsan -j "$jobs"
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure -j "$jobs"
