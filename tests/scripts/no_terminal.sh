#!/usr/bin/env bash
# The library shows nothing and reads no key: its objects refer to none of
# the standard streams and to none of the calls that write to the terminal,
# ask whether a descriptor is one, set it up for a key, or end the process.
# The program's own layer (src/cli) does all of that. The one exception is
# _exit, which the XLSX sink's worker process ends with (a child of fork may
# end in no other way); the process that runs the conversion never calls it.
set -euo pipefail
lib="$(dirname "$1")/libqx2wk1.a"
[ -f "$lib" ] || { echo "no library at $lib" >&2; exit 1; }
forbidden='^(stdin|stdout|stderr|isatty|ttyname|tcgetattr|tcsetattr|printf|vprintf|puts|putchar|perror|getchar|exit|_Exit|quick_exit)$'

# The check must see such a reference when there is one.
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
printf '#include <cstdio>\n#include <unistd.h>\nint f() { std::fputs("x", stderr); return isatty(2); }\n' >"$probe/p.cpp"
c++ -c -O2 "$probe/p.cpp" -o "$probe/p.o"
if [ "$(nm -u "$probe/p.o" | awk '{ print $NF }' | grep -cE "$forbidden")" -lt 2 ]; then
    echo "the check does not see the references of a probe object" >&2
    exit 1
fi

found=$(nm -u "$lib" | awk '{ print $NF }' | grep -E "$forbidden" | sort -u || true)
if [ -n "$found" ]; then
    echo "the library refers to what only the program may use:" >&2
    sed 's/^/  /' <<<"$found" >&2
    exit 1
fi
echo "no terminal, standard stream or exit in $(basename "$lib")"
