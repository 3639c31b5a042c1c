#!/usr/bin/env bash
# Installs the build into a temporary prefix, builds a small program outside
# the tree against the installed library through find_package, and converts
# an example with it: the worksheet must match the one the program writes.
set -euo pipefail
build=$(dirname "$1")
top=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
test -f "$work/prefix/include/qx2wk1/qx2wk1.h"

mkdir -p "$work/consumer"
cat > "$work/consumer/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(consumer LANGUAGES CXX)
set(CMAKE_CXX_STANDARD 20)
find_package(qx2wk1 REQUIRED)
add_executable(consumer main.cpp)
target_link_libraries(consumer PRIVATE qx2wk1::qx2wk1)
CMAKE
cat > "$work/consumer/main.cpp" <<'CPP'
#include <qx2wk1/qx2wk1.h>
int main(int argc, char** argv) {
    qx2wk1::Options o;
    o.input = argv[1];
    o.output = argv[2];
    if (argc > 3) o.home_dirs = o.convert_dirs = {argv[3]};
    return qx2wk1::convert(o).status;
}
CPP
cmake -S "$work/consumer" -B "$work/consumer/build" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/consumer/build" >/dev/null

"$work/consumer/build/consumer" "$top/examples/report.qxt" "$work/report.wk1" "$top/catalog/"
cmp "$work/report.wk1" "$top/tests/examples/report.wk1"
echo "installed library converts report.qxt like the program does"
