#!/usr/bin/env bash
# Builds the converter for the web page: the library's sources, and the XLSX
# library with its compression library from their Debian source packages,
# compiled to WebAssembly by Debian's emscripten. Writes web/qx2wk1.js and
# web/qx2wk1.wasm beside the page.
#
# Usage: bash web/build.sh [BUILD-FOLDER]   (default: build-web)
# JOBS=N compiles on N cores; QX2WK1_WERROR=ON makes the warnings of the
# converter's own sources errors. The source packages are fetched once into
# BUILD-FOLDER/deps with apt-get source, through a private copy of apt's
# lists (the system's own sources, as deb-src), so nothing of the system's
# apt setup changes and no root is needed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build-web}
mkdir -p "$build"
build=$(cd "$build" && pwd)
jobs=${JOBS:-$(nproc)}
deps=$build/deps
# Debian's emscripten ships its system libraries (C and C++ libraries, with
# and without exceptions) built, in a cache it never writes to
# (/usr/share/emscripten/cache, FROZEN_CACHE): a first build builds none of
# them, and needs no folder of the user's.
# emscripten's JavaScript tools need the modules Debian installs for node,
# which a node from elsewhere does not look for by itself.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}

fetch_sources() {
  local apt=$deps/apt
  rm -rf "$apt" "$deps/src"
  mkdir -p "$apt/parts" "$apt/lists/partial" "$apt/cache/archives/partial" "$deps/src"
  : >"$apt/empty.list"
  # The system's archives, as source archives.
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [[ -f $f ]] && sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f"
  done >"$apt/parts/system.list"
  for f in /etc/apt/sources.list.d/*.sources; do
    [[ -f $f ]] && sed 's/^Types:.*/Types: deb-src/' "$f" >"$apt/parts/$(basename "$f")"
  done
  local opts=(-o "Dir::Etc::SourceList=$apt/empty.list" -o "Dir::Etc::SourceParts=$apt/parts"
    -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache" -o "Debug::NoLocking=1"
    -o "APT::Sandbox::User=root" -qq)
  # An archive without sources (a third party's) may fail here: only the
  # two packages below need to be found.
  apt-get "${opts[@]}" update || echo "web/build.sh: some source lists could not be fetched" >&2
  (cd "$deps/src" && apt-get "${opts[@]}" source libxlsxwriter zlib >/dev/null)
  rm -rf "$apt" "$deps"/src/*.tar.* "$deps"/src/*.dsc
  touch "$deps/sources.stamp"
}

if [[ ! -f $deps/sources.stamp ]]; then
  echo "fetching the source packages of libxlsxwriter and zlib"
  fetch_sources
fi
zlib=$(find "$deps/src" -maxdepth 1 -type d -name 'zlib-*' | head -n 1)
xlsx=$(find "$deps/src" -maxdepth 1 -type d -name 'libxlsxwriter-*' | head -n 1)
[[ -n $zlib && -n $xlsx ]] || { echo "web/build.sh: the source packages are not in $deps/src" >&2; exit 1; }

emcmake cmake -S "$root/web" -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DQX2WK1_ZLIB_SOURCE="$zlib" -DQX2WK1_XLSXWRITER_SOURCE="$xlsx" -DQX2WK1_WERROR="${QX2WK1_WERROR:-OFF}" >/dev/null
cmake --build "$build" -j "$jobs"
cp "$build/qx2wk1.js" "$build/qx2wk1.wasm" "$root/web/"
