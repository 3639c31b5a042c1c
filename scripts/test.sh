#!/usr/bin/env bash
# Builds the program and runs every test: the style and static checks, a
# normal build, a build under AddressSanitizer and UndefinedBehaviorSanitizer,
# and a build under ThreadSanitizer. Warnings are errors in every build.
#
# JOBS=N runs the builds and the tests on N cores (default: all of them).
# A test that was skipped fails the run, since scripts/setup.sh has installed
# everything the tests need. Tests that need what it cannot provide (root, a
# kernel that lets a test mount or make namespaces) may be named, by their
# ctest names, in QX2WK1_ALLOWED_SKIPS, e.g.
#   QX2WK1_ALLOWED_SKIPS="script.disk_full" bash scripts/test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=${JOBS:-$(nproc)}
if ! [[ $jobs =~ ^[1-9][0-9]*$ ]]; then
  echo "JOBS must be a number of cores, 1 or more (not '$jobs')" >&2
  exit 2
fi
allowed=" ${QX2WK1_ALLOWED_SKIPS:-} "

# The independent WK1 reader the tests read our worksheets back with.
(cd tests/js && npm ci --no-audit --no-fund --loglevel=error)

skipped=()
# Runs the tests of a build folder; the skipped ones are noted, each with the
# last line of its output, which says why.
run_tests() {
  local build=$1
  rm -f "$build/ctest-junit.xml"
  ctest --test-dir "$build" --output-on-failure -j "$jobs" --output-junit ctest-junit.xml
  if [[ ! -s $build/ctest-junit.xml ]]; then
    echo "ctest wrote no $build/ctest-junit.xml: cannot tell which tests were skipped" >&2
    exit 1
  fi
  local line
  while IFS= read -r line; do
    [[ -n $line ]] && skipped+=("$build: $line")
  done < <(/usr/bin/python3 - "$build/ctest-junit.xml" "$allowed" <<'PY'
import sys
import xml.etree.ElementTree as ET

allowed = sys.argv[2].split()
for case in ET.parse(sys.argv[1]).getroot().iter("testcase"):
    if case.find("skipped") is None:
        continue
    name = case.get("name")
    out = case.findtext("system-out") or ""
    why = [l for l in out.splitlines() if l.strip() and not l.startswith("[")]
    line = f"{name}: {why[-1] if why else 'no reason given'}"
    if name in allowed:
        print(f"skipped, as QX2WK1_ALLOWED_SKIPS lets it: {line}", file=sys.stderr)
    else:
        print(line)
PY
)
}

echo "== format"
git ls-files -- '*.cpp' '*.h' | xargs clang-format --dry-run -Werror

echo "== normal build"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQX2WK1_TESTS=ON -DQX2WK1_WERROR=ON
cmake --build build -j "$jobs"
run_tests build

echo "== clang-tidy"
# Its findings are errors and stay; its count of the warnings it looked at
# and hid ("12345 warnings generated.") goes.
git ls-files -- 'src/*.cpp' | xargs -P "$jobs" -n 1 clang-tidy -p build --quiet 2>&1 |
  { grep -Ev '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$' || true; }

echo "== address and undefined-behaviour sanitizers"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DQX2WK1_SANITIZE=ON -DQX2WK1_TESTS=ON -DQX2WK1_WERROR=ON
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_tests build-asan

echo "== thread sanitizer"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQX2WK1_TSAN=ON -DQX2WK1_TESTS=ON -DQX2WK1_WERROR=ON
cmake --build build-tsan -j "$jobs"
TSAN_OPTIONS=halt_on_error=1 run_tests build-tsan

echo "== web page"
# The converter built for WebAssembly (web/build.sh), and the page driven in
# headless Chromium, its grid and downloads held to the normal build's
# program and wk1dump.
QX2WK1_WERROR=ON bash web/build.sh build-web
# Its shortest form of doubles (web/src/compat.h), held to this C++ library's.
g++ -std=c++20 -O2 -Wall -Wextra -Werror -o build-web/to_chars_check tests/web/to_chars_check.cpp
build-web/to_chars_check 50000
(cd tests/web && npm ci --no-audit --no-fund --loglevel=error)
node tests/web/check_page.js --web web --program build/qx2wk1 --wk1dump build/wk1dump \
  --examples examples --out build-web/test

if [[ ${#skipped[@]} -gt 0 ]]; then
  echo "== skipped tests: ${#skipped[@]} (everything they need is installed, so each is a fault;" >&2
  echo "   one that needs what scripts/setup.sh cannot install may go in QX2WK1_ALLOWED_SKIPS)" >&2
  printf '  %s\n' "${skipped[@]}" >&2
  exit 1
fi
echo "== every test ran and passed"
