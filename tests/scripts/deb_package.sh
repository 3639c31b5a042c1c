#!/usr/bin/env bash
# Builds the Debian package from the build folder and checks it: its name
# carries the program's version and the machine's architecture, its
# dependencies name the C and C++ runtimes and, written by hand since the
# program loads it only when it writes XLSX, the package of the libxlsxwriter
# the program loads; once unpacked the program in it converts an example with
# no environment and finds its data files, and writes XLSX and CSV that read
# back with the WK1's cells.
# Usage: bash deb_package.sh BUILD/qx2wk1 SOURCE_DIR
set -uo pipefail
build=$(cd "$(dirname "$1")" && pwd)
top=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck source=checks.bash
. "$(dirname "${BASH_SOURCE[0]}")/checks.bash"

version=$("$build/qx2wk1" --version </dev/null | awk '{ print $2 }')
arch=$(dpkg --print-architecture)
[[ -n $version && -n $arch ]] || {
    fail "no version ('$version') or architecture ('$arch')"
    exit 1
}
if ! (cd "$build" && cpack -G DEB -B "$work/pkg") >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log" >&2
    fail "cpack -G DEB -B $work/pkg in $build"
    exit 1
fi
deb=$work/pkg/qx2wk1_${version}_${arch}.deb
if [[ ! -f $deb ]]; then
    fail "no qx2wk1_${version}_${arch}.deb; cpack made: $(cd "$work/pkg" && echo *.deb)"
    exit 1
fi

# The control fields.
dpkg-deb -I "$deb" >"$work/info" 2>&1 || fail "dpkg-deb -I failed: $(cat "$work/info")"
field() { sed -n "s/^ $1: //p" "$work/info"; }
[[ $(field Package) == qx2wk1 ]] || fail "Package is '$(field Package)'"
[[ $(field Version) == "$version" ]] || fail "Version is '$(field Version)', not $version"
[[ $(field Architecture) == "$arch" ]] || fail "Architecture is '$(field Architecture)', not $arch"
depends=$(field Depends)
# The package names of the Depends line, without their version constraints.
named=" $(sed 's/ *([^)]*)//g; s/ *| */ /g; s/, */ /g' <<<"$depends") "
for lib in libc6 libstdc++6; do
    [[ $named == *" $lib "* ]] || fail "Depends does not name $lib: '$depends'"
done
# The XLSX library: the file the program loads is in the package Depends names.
soname=$(grep -ao 'libxlsxwriter\.so\.[0-9][0-9]*' "$build/qx2wk1" | head -n 1)
if [[ -z $soname ]]; then
    fail "qx2wk1 names no libxlsxwriter.so.N to load"
else
    owner=$(dpkg -S "*/$soname" 2>/dev/null | sed -n '1s/:.*//p')
    if [[ -z $owner ]]; then
        fail "no installed package holds $soname (scripts/setup.sh installs libxlsxwriter-dev)"
    else
        [[ $named == *" $owner "* ]] || fail "Depends does not name $owner, the package of $soname: '$depends'"
    fi
fi

# The unpacked program, its data and its man page.
dpkg-deb -x "$deb" "$work/root" || fail "dpkg-deb -x failed"
for f in usr/share/qx2wk1/bmenus.msg usr/share/man/man1/qx2wk1.1; do
    [[ -s $work/root/$f ]] || fail "$f is not in the package"
done
mkdir "$work/doc"
cp "$top/examples/report.qxt" "$top/examples/report.@qx" "$work/doc/"
rc=0
(cd "$work/doc" && env -i PATH=/usr/bin:/bin "$work/root/usr/bin/qx2wk1" report.qxt report.wk1 \
    </dev/null >/dev/null 2>"$work/err") || rc=$?
if [[ $rc -ne 0 ]]; then
    fail "unpacked usr/bin/qx2wk1 report.qxt report.wk1: exit $rc, stderr: $(cat "$work/err")"
elif ! cmp -s "$work/doc/report.wk1" "$top/tests/examples/report.wk1"; then
    fail "unpacked usr/bin/qx2wk1 wrote a report.wk1 that differs from tests/examples/report.wk1"
fi
# XLSX (through the library the package depends on) and CSV, read back and
# held against the WK1's cells.
for fmt in xlsx csv; do
    rc=0
    (cd "$work/doc" && env -i PATH=/usr/bin:/bin "$work/root/usr/bin/qx2wk1" report.qxt "report.$fmt" \
        </dev/null >/dev/null 2>"$work/err") || rc=$?
    [[ $rc -eq 0 && ! -s $work/err ]] ||
        fail "unpacked usr/bin/qx2wk1 report.qxt report.$fmt: exit $rc, stderr: $(cat "$work/err")"
done
if [[ -s $work/doc/report.xlsx && -s $work/doc/report.csv ]]; then
    "$build/wk1dump" --json "$work/doc/report.wk1" >"$work/doc/report.expect.json" ||
        fail "wk1dump --json report.wk1 failed"
    printf 'report\treport\t-\n' >"$work/cases"
    /usr/bin/python3 "$top/tests/scripts/check_formats.py" "$work/doc" "$work/cases" >"$work/check.log" 2>&1 ||
        fail "the unpacked program's report.xlsx or report.csv does not hold the WK1's cells: $(cat "$work/check.log")"
fi

if [[ $failures -ne 0 ]]; then
    echo "deb_package: $failures check(s) failed" >&2
    exit 1
fi
echo "package $(basename "$deb"): Depends: $depends; the unpacked program converts to WK1, XLSX and CSV"
