#!/usr/bin/env bash
# Installs the build into a temporary prefix and builds programs outside the
# tree against the installed library: through find_package, one against the
# static library (qx2wk1::qx2wk1) with the program's options and one against
# the shared one (qx2wk1::shared) converting from memory into memory; through
# pkg-config, a C program and a C++ one. Each converts an example: the
# worksheet must match the one the program writes. The installed Python
# module, where the build has one, does the same.
set -euo pipefail
build=$(cd "$(dirname "$1")" && pwd)
top=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
golden=$top/tests/examples/report.wk1
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null
for header in qx2wk1.h converter.h error_codes.h export.h version.h qx2wk1_c.h batch.h; do
    test -f "$prefix/include/qx2wk1/$header" || { echo "include/qx2wk1/$header is not installed" >&2; exit 1; }
done
pc=$(find "$prefix" -name qx2wk1.pc -path '*/pkgconfig/*')
test -n "$pc" || { echo "no qx2wk1.pc installed" >&2; exit 1; }
libdir=$(dirname "$(dirname "$pc")")
for lib in libqx2wk1.a libqx2wk1.so libqx2wk1.so.1; do
    test -e "$libdir/$lib" || { echo "$lib is not installed in $libdir" >&2; exit 1; }
done
test -f "$prefix/share/man/man3/qx2wk1.3" || { echo "the library's manual is not installed" >&2; exit 1; }

mkdir -p "$work/consumer"
cat > "$work/consumer/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(consumer LANGUAGES C CXX)
set(CMAKE_CXX_STANDARD 20)
find_package(qx2wk1 1.0 REQUIRED)
add_executable(consumer main.cpp)
target_link_libraries(consumer PRIVATE qx2wk1::qx2wk1)
add_executable(consumer_shared memory.cpp)
target_link_libraries(consumer_shared PRIVATE qx2wk1::shared)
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
# From memory into memory, the cells counted too; writes the worksheet.
cat > "$work/consumer/memory.cpp" <<'CPP'
#include <qx2wk1/qx2wk1.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

static std::string slurp(const char* path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

int main(int argc, char** argv) {
    if (argc != 4 || std::string(qx2wk1::version()) != QX2WK1_VERSION_STRING) return 2;
    const std::string doc = slurp(argv[1]), profile = slurp(argv[2]);
    std::string wk1;
    qx2wk1::Converter c;
    c.input(qx2wk1::Source::bytes(doc)).profile(qx2wk1::Source::bytes(profile));
    qx2wk1::Result r = c.output(qx2wk1::Destination::buffer(wk1)).convert();
    long cells = 0;
    qx2wk1::Result counted = c.output(qx2wk1::Destination::cells([&](const qx2wk1::Cell&) { cells++; })).convert();
    if (r.status != 0 || counted.status != 0 || cells != r.cells_written) return 1;
    std::FILE* out = std::fopen(argv[3], "wb");
    std::fwrite(wk1.data(), 1, wk1.size(), out);
    return std::fclose(out) == 0 ? 0 : 1;
}
CPP
cmake -S "$work/consumer" -B "$work/consumer/build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/consumer/build" >/dev/null

"$work/consumer/build/consumer" "$top/examples/report.qxt" "$work/report.wk1" "$top/catalog/"
cmp "$work/report.wk1" "$golden"
"$work/consumer/build/consumer_shared" "$top/examples/report.qxt" "$top/examples/report.@qx" "$work/shared.wk1"
cmp "$work/shared.wk1" "$golden"
ldd "$work/consumer/build/consumer_shared" | grep "libqx2wk1.so.1 => $libdir/libqx2wk1.so.1" >/dev/null || {
    echo "consumer_shared does not load the installed libqx2wk1.so.1:" >&2
    ldd "$work/consumer/build/consumer_shared" >&2
    exit 1
}

# pkg-config: a C program and a C++ one, with nothing but what it gives.
export PKG_CONFIG_PATH=$(dirname "$pc")
cat > "$work/use.c" <<'C'
#include <qx2wk1/qx2wk1_c.h>
#include <stdio.h>
#include <string.h>
int main(int argc, char** argv) {
    if (argc != 3 || strcmp(qx2wk1_version(), QX2WK1_VERSION_STRING) != 0) return 2;
    qx2wk1_options* o = qx2wk1_options_new();
    qx2wk1_options_set_input_path(o, argv[1]);
    qx2wk1_result* r = qx2wk1_convert_to_buffer(o);
    size_t size = 0;
    const void* data = qx2wk1_result_data(r, &size);
    int status = qx2wk1_result_status(r);
    FILE* out = fopen(argv[2], "wb");
    if (data != NULL) fwrite(data, 1, size, out);
    fclose(out);
    qx2wk1_result_free(r);
    qx2wk1_options_free(o);
    return status;
}
C
cat > "$work/use.cpp" <<'CPP'
#include <qx2wk1/qx2wk1.h>
int main(int argc, char** argv) {
    if (argc != 3) return 2;
    return qx2wk1::Converter()
        .input(qx2wk1::Source::path(argv[1]))
        .output(qx2wk1::Destination::path(argv[2]))
        .convert()
        .status;
}
CPP
# shellcheck disable=SC2046 # pkg-config's words are separate arguments
cc -std=c99 -Wall -Wextra -Werror -o "$work/use_c" "$work/use.c" $(pkg-config --cflags --libs qx2wk1)
# shellcheck disable=SC2046
c++ -std=c++20 -Wall -Wextra -Werror -o "$work/use_cpp" "$work/use.cpp" $(pkg-config --cflags --libs qx2wk1)
for user in use_c use_cpp; do
    rm -f "$work/pc.wk1"
    LD_LIBRARY_PATH=$libdir "$work/$user" "$top/examples/report.qxt" "$work/pc.wk1"
    cmp "$work/pc.wk1" "$golden"
done
[[ $(pkg-config --modversion qx2wk1) == "$("$build/qx2wk1" --version | awk 'NR == 1 { print $2 }')" ]] || {
    echo "pkg-config --modversion qx2wk1 is not the program's version" >&2
    exit 1
}

# The Python module, where this build has one (normal builds).
python_note=""
module=$(find "$prefix" -name '_qx2wk1*.so' -path '*/qx2wk1/*' | head -n 1)
if grep -q '^QX2WK1_PYTHON:BOOL=ON' "$build/CMakeCache.txt"; then
    test -n "$module" || { echo "the Python module is not installed" >&2; exit 1; }
    python=$(sed -n 's/^Python_EXECUTABLE:[A-Z]*=//p' "$build/CMakeCache.txt")
    PYTHONPATH=$(dirname "$(dirname "$module")") "$python" - "$top/examples/report.qxt" "$work/py.wk1" <<'PY'
import os
import sys
import qx2wk1
assert qx2wk1.__file__.startswith(os.environ["PYTHONPATH"]), qx2wk1.__file__
qx2wk1.convert(sys.argv[1], sys.argv[2])
PY
    cmp "$work/py.wk1" "$golden"
    python_note=", the installed Python module"
fi
echo "installed library converts report.qxt like the program does: static and shared through CMake, C and C++ through pkg-config$python_note"
