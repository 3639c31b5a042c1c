#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks the installed tree:
# every file is where it belongs, the installed program converts an example
# with no environment at all, and it reads its catalogs in the order OKV's
# folder, the installed data folder beside the program, the compiled-in
# folder, the built-in texts. Also checks that the man pages lint clean and
# render.
# Usage: bash install_tree.sh BUILD/qx2wk1 SOURCE_DIR
set -uo pipefail
build=$(cd "$(dirname "$1")" && pwd)
top=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck source=checks.bash
. "$(dirname "${BASH_SOURCE[0]}")/checks.bash"

prefix=$work/prefix
if ! cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
    cat "$work/install.log" >&2
    fail "cmake --install $build --prefix $prefix"
    exit 1
fi

# The installed files, and that the data files are the shipped ones.
for f in bin/qx2wk1 bin/wk1dump; do
    [[ -f $prefix/$f && -x $prefix/$f ]] || fail "$f is not installed as a program"
done
while read -r installed shipped; do
    if [[ ! -f $prefix/$installed ]]; then
        fail "$installed is not installed"
    elif ! cmp -s "$prefix/$installed" "$top/$shipped"; then
        fail "$installed differs from $shipped"
    fi
done <<'FILES'
share/qx2wk1/bmenus.msg catalog/bmenus.msg
share/qx2wk1/udf.msg catalog/udf.msg
share/man/man1/qx2wk1.1 man/qx2wk1.1
share/man/man1/wk1dump.1 man/wk1dump.1
share/doc/qx2wk1/README.md README.md
include/qx2wk1/qx2wk1.h include/qx2wk1/qx2wk1.h
FILES
# The libraries' folder is lib/ARCH-TRIPLET on Debian (QX2WK1_INSTALL_LIBDIR).
libdir=$(sed -n 's/^QX2WK1_INSTALL_LIBDIR:[A-Z]*=//p' "$build/CMakeCache.txt")
[[ -n $libdir ]] || fail "no QX2WK1_INSTALL_LIBDIR in $build/CMakeCache.txt"
[[ -s $prefix/$libdir/libqx2wk1.a ]] || fail "$libdir/libqx2wk1.a is not installed"
# qx2wk1.pc names the prefix installed to.
pc=$prefix/$libdir/pkgconfig/qx2wk1.pc
if [[ ! -s $pc ]]; then
    fail "$libdir/pkgconfig/qx2wk1.pc is not installed"
else
    [[ $(sed -n 's/^prefix=//p' "$pc") == "$prefix" ]] || fail "qx2wk1.pc: $(grep '^prefix=' "$pc"), not prefix=$prefix"
    flags=$(PKG_CONFIG_LIBDIR=$(dirname "$pc") pkg-config --cflags --libs qx2wk1 2>&1) ||
        fail "pkg-config --cflags --libs qx2wk1: $flags"
    [[ " $flags " == *" -I$prefix/include "* && " $flags " == *" -L$prefix/$libdir -lqx2wk1 "* ]] ||
        fail "pkg-config --cflags --libs qx2wk1: '$flags'"
fi

# A conversion somewhere else, with an empty environment.
mkdir "$work/doc"
cp "$top/examples/report.qxt" "$top/examples/report.@qx" "$work/doc/"
rc=0
(cd "$work/doc" && env -i PATH=/usr/bin:/bin "$prefix/bin/qx2wk1" report.qxt report.wk1 \
    </dev/null >"$work/out" 2>"$work/err") || rc=$?
if [[ $rc -ne 0 ]]; then
    fail "installed qx2wk1 report.qxt report.wk1: exit $rc, stderr: $(cat "$work/err")"
elif ! cmp -s "$work/doc/report.wk1" "$top/tests/examples/report.wk1"; then
    fail "installed qx2wk1 wrote a report.wk1 that differs from tests/examples/report.wk1"
fi

# Which catalog is read shows in the text of the error a bad command gives.
printf '[a"t";"s"][\x80' >"$work/doc/bad.qxt"
printf 'END\n' >"$work/doc/bad.@qx"
qxparse_text() { sed -n 's/^QXPARSE *"\(.*\)"$/\1/p' "$1"; }
shipped=$(qxparse_text "$top/catalog/bmenus.msg")
[[ -n $shipped ]] || fail "no QXPARSE line in catalog/bmenus.msg"
changed="Installed catalog text for a bad command"
sed -i "s/^QXPARSE .*/QXPARSE   \"$changed\"/" "$prefix/share/qx2wk1/bmenus.msg"
[[ $(qxparse_text "$prefix/share/qx2wk1/bmenus.msg") == "$changed" ]] ||
    fail "could not change the installed catalog"
mkdir "$work/empty"

# Without the installed folder the compiled-in one comes next; it is only
# empty of catalogs when nothing was installed at the configured prefix.
configured=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
fallback=$shipped
if [[ -f $configured/share/qx2wk1/bmenus.msg ]]; then
    fallback=$(qxparse_text "$configured/share/qx2wk1/bmenus.msg")
    echo "note: $configured/share/qx2wk1/bmenus.msg exists; it is the expected fallback"
fi

# what is set or removed | the text expected
cases=(
    "no OKV|$changed"
    "OKV=$top/catalog/|$shipped"
    "OKV=$work/empty/|$changed"
    "no installed data folder|$fallback"
)
for c in "${cases[@]}"; do
    setting=${c%%|*}
    expected=${c#*|}
    vars=()
    [[ $setting == OKV=* ]] && vars=("$setting")
    [[ $setting == "no installed data folder" ]] && rm -rf "$prefix/share/qx2wk1"
    rc=0
    (cd "$work/doc" && env -i PATH=/usr/bin:/bin "${vars[@]}" "$prefix/bin/qx2wk1" bad.qxt bad.wk1 \
        </dev/null >/dev/null 2>"$work/err") || rc=$?
    [[ $rc -eq 255 ]] || fail "$setting: a bad command gave exit $rc, not 255"
    [[ $(cat "$work/err") == "qx2wk1: bad.qxt:1:11: $expected" ]] ||
        fail "$setting: stderr is '$(cat "$work/err")', not 'qx2wk1: bad.qxt:1:11: $expected'"
    [[ ! -e $work/doc/bad.wk1 ]] || fail "$setting: a failed run left bad.wk1"
done

# The man pages: no warnings from either formatter, and man renders them.
for page in "$top"/man/*.1; do
    name=$(basename "$page")
    out=$(groff -man -ww -z "$page" 2>&1) || fail "groff -man -ww -z $name failed"
    [[ -z $out ]] || fail "groff -man -ww -z $name: $out"
    out=$(mandoc -T lint "$page" 2>&1) || fail "mandoc -T lint $name failed"
    [[ -z $out ]] || fail "mandoc -T lint $name: $out"
    rc=0
    MANPAGER=cat man -l "$page" >"$work/man.txt" 2>"$work/man.err" || rc=$?
    [[ $rc -eq 0 ]] || fail "man -l $name: exit $rc: $(cat "$work/man.err")"
    title=$(basename "$page" .1 | tr '[:lower:]' '[:upper:]')
    grep -q "^$title(1)" "$work/man.txt" || fail "man -l $name: no $title(1) heading in the rendering"
done

if [[ $failures -ne 0 ]]; then
    echo "install_tree: $failures check(s) failed" >&2
    exit 1
fi
echo "install tree: files in place, installed program converts, catalogs in order, man pages clean"
