#!/usr/bin/env bash
# The shared library gives other programs its API and nothing else: every
# name nm -D lists as defined in it is the C interface's (qx2wk1_...) or the
# C++ API's (qx2wk1::...), none of the internals (qx2wk1::detail), and the
# main entry points are among them. Its soname is libqx2wk1.so.1.
# Usage: bash library_exports.sh BUILD/qx2wk1 SOURCE_DIR
set -euo pipefail
lib="$(dirname "$1")/libqx2wk1.so.1"
[ -f "$lib" ] || { echo "no shared library at $lib" >&2; exit 1; }

# The defined dynamic names of a shared object, demangled, that are not ours.
foreign_names() {
    nm -D --defined-only "$1" | awk '{ $1 = ""; $2 = ""; sub(/^  /, ""); print }' | c++filt |
        grep -Ev '^(qx2wk1_[a-z0-9_]+|qx2wk1::[A-Za-z].*)$' | grep -E . || true
}

# The check must see a name that is not ours.
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
printf 'int qx2wk1_probe(void) { return 1; }\nint other(void) { return 2; }\n' >"$probe/p.c"
cc -shared -fPIC -o "$probe/p.so" "$probe/p.c"
if [ "$(foreign_names "$probe/p.so")" != "other" ]; then
    echo "the check does not tell a foreign name in a probe library: '$(foreign_names "$probe/p.so")'" >&2
    exit 1
fi

status=0
soname=$(objdump -p "$lib" | awk '$1 == "SONAME" { print $2 }')
if [ "$soname" != libqx2wk1.so.1 ]; then
    echo "the soname is '$soname', not libqx2wk1.so.1" >&2
    status=1
fi
found=$(foreign_names "$lib")
if [ -n "$found" ]; then
    echo "the shared library exports names that are not the API's:" >&2
    sed 's/^/  /' <<<"$found" >&2
    status=1
fi
names=$(nm -D --defined-only "$lib" | awk '{ print $NF }' | c++filt)
if grep -q 'qx2wk1::detail' <<<"$names"; then
    echo "the shared library exports internals:" >&2
    grep 'qx2wk1::detail' <<<"$names" | sed 's/^/  /' >&2
    status=1
fi
for name in qx2wk1_convert_to_cells qx2wk1_options_new 'qx2wk1::convert(qx2wk1::Options const&)' \
    'qx2wk1::Converter::convert() const' 'qx2wk1::version()' 'qx2wk1::run_batch('; do
    grep -qF "$name" <<<"$names" || { echo "the shared library does not export $name" >&2; status=1; }
done
[ "$status" -eq 0 ] && echo "$(basename "$lib"): $(wc -l <<<"$names") names, all of the API"
exit "$status"
