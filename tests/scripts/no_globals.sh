#!/usr/bin/env bash
# The library keeps no mutable state outside the conversion it runs: no
# object of ours may sit in a writable data section (.data, .bss and their
# thread-local forms). Read-only data, and the relocated read-only section of
# the constant tables, are fine.
set -euo pipefail
lib="$(dirname "$1")/libqx2wk1.a"
[ -f "$lib" ] || { echo "no library at $lib" >&2; exit 1; }

# Writable objects of an object file or archive, less the references the
# compiler itself adds for exception handling and the sanitizers' own
# bookkeeping in sanitized builds.
writable_objects() {
    objdump -t "$1" | awk '
        / O / {
            for (i = 1; i <= NF; i++) if ($i ~ /^\./) { sec = $i; break }
            if (sec ~ /^\.(data|bss|tdata|tbss)(\.|$)/ && sec !~ /^\.data\.rel\.ro/ && $NF !~ /^(DW\.ref\.|__odr_asan|__asan|__tsan|__ubsan|\.L)/)
                print sec, $NF
        }'
}

# The check must see a global when there is one.
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
printf 'int counter;\nint next() { static int n = 0; return ++n + counter; }\n' > "$probe/p.cpp"
c++ -c -O2 "$probe/p.cpp" -o "$probe/p.o"
if [ "$(writable_objects "$probe/p.o" | wc -l)" -lt 2 ]; then
    echo "the check does not see the globals of a probe object" >&2
    exit 1
fi

found=$(writable_objects "$lib" | sort -u)
if [ -n "$found" ]; then
    echo "mutable globals in the library:" >&2
    while read -r sec sym; do
        echo "  $sec $(c++filt "$sym")" >&2
    done <<<"$found"
    exit 1
fi
echo "no mutable globals in $(basename "$lib")"
