#!/usr/bin/env bash
# Installs what building and testing need, when it is missing (Debian packages).
set -euo pipefail
need=()
have_cmd() { command -v "$1" >/dev/null; }
have_file() { [ -e "$1" ]; }
have_cmd cmake || need+=(cmake)
have_cmd g++ || need+=(g++)
have_cmd node || need+=(nodejs)
have_cmd npm || need+=(npm)
have_cmd clang++ || need+=(clang)
have_cmd clang-format || need+=(clang-format)
have_cmd clang-tidy || need+=(clang-tidy)
have_cmd parallel || need+=(parallel)
have_cmd strace || need+=(strace)
have_cmd ip || need+=(iproute2)
have_cmd ssh || need+=(openssh-client)
have_file /usr/sbin/sshd || need+=(openssh-server)
have_cmd rsync || need+=(rsync)
have_cmd mandoc || need+=(mandoc)
have_cmd groff || need+=(groff)
have_cmd dpkg-deb || need+=(dpkg)
have_cmd dpkg-shlibdeps || need+=(dpkg-dev)
have_cmd lintian || need+=(lintian)
have_cmd pkg-config || need+=(pkgconf)
have_cmd file || need+=(file)
have_cmd objcopy || need+=(binutils)
# The web page: the converter built for WebAssembly, and the browser its
# test drives (the one $CHROMIUM names, else chromium on PATH).
have_cmd emcc || need+=(emscripten)
{ [ -n "${CHROMIUM:-}" ] || have_cmd chromium; } || need+=(chromium)
have_file /usr/bin/python3 || need+=(python3)
have_file /usr/include/gtest/gtest.h || need+=(libgtest-dev)
have_file /usr/include/nlohmann/json.hpp || need+=(nlohmann-json3-dev)
have_file /usr/include/xlsxwriter.h || need+=(libxlsxwriter-dev)
have_file /usr/include/zlib.h || need+=(zlib1g-dev)
/usr/bin/python3 -c 'import openpyxl' 2>/dev/null || need+=(python3-openpyxl)
# The Python module: pybind11 and the Python headers to build it, pytest to
# test it, pandas for its data frames.
ls /usr/include/python3*/Python.h >/dev/null 2>&1 || need+=(python3-dev)
/usr/bin/python3 -c 'import pybind11' 2>/dev/null || need+=(python3-pybind11)
/usr/bin/python3 -c 'import pytest' 2>/dev/null || need+=(python3-pytest)
/usr/bin/python3 -c 'import pandas' 2>/dev/null || need+=(python3-pandas)
have_cmd pkg-config || need+=(pkg-config)
ls /usr/lib/llvm-*/lib/libFuzzer.a >/dev/null 2>&1 || need+=(libfuzzer-14-dev)
if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing: ${need[*]} (install them, or run this as root)" >&2
    exit 1
  fi
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}"
fi
