#!/usr/bin/env bash
# Builds the Debian packages from the build folder and checks them: one
# package for each component (qx2wk1, libqx2wk1-dev, and libqx2wk1-1 and
# python3-qx2wk1 when the build has them), named with the program's version
# and the machine's architecture; their control fields; what is in which;
# stripped programs whose debug symbols are in PACKAGE-dbgsym under their
# build ids; compressed man pages; a copyright file and a changelog in each;
# and, unpacked, the program converts an example with no environment and
# finds its data files.
# Usage: bash deb_package.sh BUILD/qx2wk1 SOURCE_DIR
set -uo pipefail
build=$(cd "$(dirname "$1")" && pwd)
top=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck source=checks.bash
. "$(dirname "${BASH_SOURCE[0]}")/checks.bash"
# shellcheck source=deb_build.bash
. "$(dirname "${BASH_SOURCE[0]}")/deb_build.bash"

deb_build || exit 1
for name in qx2wk1 libqx2wk1-dev; do
    [[ " ${packages[*]} " == *" $name "* ]] || fail "the build makes no package $name: ${packages[*]}"
done

# The control fields of every package.
field() { dpkg-deb --field "${deb[$1]}" "$2"; }
# The package names of a Depends line, without their version constraints.
named() { echo " $(sed 's/ *([^)]*)//g; s/ *| */ /g; s/, */ /g' <<<"$1") "; }
declare -A section=([qx2wk1]=utils [libqx2wk1-dev]=libdevel [libqx2wk1-1]=libs
    [python3-qx2wk1]=python)
for name in "${packages[@]}"; do
    [[ $(field "$name" Version) == "$version" ]] || fail "$name: Version is '$(field "$name" Version)', not $version"
    [[ $(field "$name" Architecture) == "$arch" ]] || fail "$name: Architecture is '$(field "$name" Architecture)'"
    [[ $(field "$name" Section) == "${section[$name]:-}" ]] ||
        fail "$name: Section is '$(field "$name" Section)', not '${section[$name]:-}'"
    [[ $(field "$name" Priority) == optional ]] || fail "$name: Priority is '$(field "$name" Priority)'"
    [[ $(field "$name" Source) == qx2wk1 ]] || fail "$name: Source is '$(field "$name" Source)'"
    [[ -z $(field "$name" Homepage) ]] || fail "$name: a Homepage is given: $(field "$name" Homepage)"
    maintainer=$(field "$name" Maintainer)
    [[ $maintainer =~ ^[^\<]+\ \<[^@\>]+@[^@\>]+\.[^@\>]+\>$ ]] || fail "$name: Maintainer is '$maintainer'"
    # A synopsis, then an extended description of at least two lines.
    description=$(field "$name" Description)
    [[ $(wc -l <<<"$description") -ge 3 ]] || fail "$name: the Description has no extended part: '$description'"
done
depends=$(field qx2wk1 Depends)
for lib in libc6 libstdc++6 libxlsxwriter4; do
    [[ $(named "$depends") == *" $lib "* ]] || fail "qx2wk1: Depends does not name $lib: '$depends'"
done
# The XLSX library: the file the program loads is in the package Depends
# names (written by hand, since the program loads it only to write XLSX).
soname=$(grep -ao 'libxlsxwriter\.so\.[0-9][0-9]*' "$build/qx2wk1" | head -n 1)
if [[ -z $soname ]]; then
    fail "qx2wk1 names no libxlsxwriter.so.N to load"
else
    owner=$(dpkg -S "*/$soname" 2>/dev/null | sed -n '1s/:.*//p')
    if [[ -z $owner ]]; then
        fail "no installed package holds $soname (scripts/setup.sh installs libxlsxwriter-dev)"
    else
        [[ $(named "$depends") == *" $owner "* ]] || fail "Depends does not name $owner, the package of $soname: '$depends'"
    fi
fi
[[ $(named "$(field libqx2wk1-dev Depends)") == *" libxlsxwriter4 "* ]] ||
    fail "libqx2wk1-dev: Depends does not name libxlsxwriter4: '$(field libqx2wk1-dev Depends)'"
if [[ -n ${deb[libqx2wk1-1]:-} ]]; then
    [[ $(field libqx2wk1-dev Depends) == *"libqx2wk1-1 (= $version)"* ]] ||
        fail "libqx2wk1-dev: Depends does not name libqx2wk1-1 (= $version): '$(field libqx2wk1-dev Depends)'"
fi

# What each package holds.
for name in "${packages[@]}"; do
    mkdir -p "$work/x/$name"
    dpkg-deb -x "${deb[$name]}" "$work/x/$name" || fail "dpkg-deb -x ${deb[$name]} failed"
    doc=$work/x/$name/usr/share/doc/$name
    [[ -s $doc/copyright ]] || fail "$name: no usr/share/doc/$name/copyright"
    head -1 "$doc/copyright" | grep -q '^Format: .*copyright-format/1.0/$' ||
        fail "$name: usr/share/doc/$name/copyright is not in the machine-readable format"
    if ! gzip -t "$doc/changelog.gz" 2>/dev/null; then
        fail "$name: no usr/share/doc/$name/changelog.gz"
    elif ! zcat "$doc/changelog.gz" | head -1 | grep -qxF "qx2wk1 ($version) unstable; urgency=medium"; then
        fail "$name: changelog.gz does not begin with the entry of $version: $(zcat "$doc/changelog.gz" | head -1)"
    fi
done
root=$work/x/qx2wk1
for f in usr/bin/qx2wk1 usr/bin/wk1dump usr/share/qx2wk1/bmenus.msg usr/share/qx2wk1/udf.msg \
    usr/share/man/man1/qx2wk1.1.gz usr/share/man/man1/wk1dump.1.gz; do
    [[ -s $root/$f ]] || fail "qx2wk1: $f is not in the package"
done
for f in usr/include usr/lib; do
    [[ ! -e $root/$f ]] || fail "qx2wk1: holds $f, which belongs to the library packages"
done
dev=$work/x/libqx2wk1-dev
for f in usr/include/qx2wk1/qx2wk1.h usr/include/qx2wk1/batch.h; do
    [[ -s $dev/$f ]] || fail "libqx2wk1-dev: $f is not in the package"
done
for f in libqx2wk1.a pkgconfig/qx2wk1.pc cmake/qx2wk1/qx2wk1Config.cmake; do
    [[ -n $(find "$dev/usr/lib" -path "*/$f") ]] || fail "libqx2wk1-dev: no usr/lib/.../$f"
done
# Man pages compressed as Debian compresses them: gzip -9 with no name and
# no time stamp in the header.
for page in "$root"/usr/share/man/man1/*.gz; do
    header=$(od -An -tx1 -N10 "$page" | tr -d ' \n')
    [[ $header == 1f8b0800000000000203 ]] || fail "qx2wk1: $(basename "$page") is not compressed with gzip -9n (header $header)"
done

# Stripped programs and libraries whose debug symbols are in the -dbgsym
# package under their build ids.
for name in "${packages[@]}"; do
    while IFS= read -r -d '' f; do
        [[ $(od -An -c -N4 "$f" | tr -d ' ') == 177ELF ]] || continue
        rel=${f#"$work/x/$name/"}
        if readelf -S "$f" | grep -q '\.debug_'; then
            fail "$name: $rel is not stripped"
        fi
        id=$(readelf -n "$f" | sed -n 's/^ *Build ID: //p')
        if [[ -z $id ]]; then
            fail "$name: $rel has no build id"
        elif [[ -z ${deb[$name-dbgsym]:-} ]]; then
            fail "$name: $rel has no $name-dbgsym package for its debug symbols"
        elif [[ $(dpkg-deb -c "${deb[$name-dbgsym]}") != *" ./usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug"* ]]; then
            fail "$name-dbgsym: no usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug for $rel"
        fi
    done < <(find "$work/x/$name" -type f ! -name '*.a' -print0)
done
if [[ -n ${deb[qx2wk1-dbgsym]:-} ]]; then
    [[ $(field qx2wk1-dbgsym Depends) == "qx2wk1 (= $version)" ]] ||
        fail "qx2wk1-dbgsym: Depends is '$(field qx2wk1-dbgsym Depends)'"
fi

# Small enough: the program's package is its programs and texts, stripped
# (a sanitized build's programs carry their instrumentation).
size=$(field qx2wk1 Installed-Size)
if [[ $sanitized -eq 0 && ! $size -lt 2048 ]]; then
    fail "qx2wk1: Installed-Size is $size KiB, not under 2 MiB"
fi

# The unpacked program, with its data beside it.
mkdir "$work/doc"
cp "$top/examples/report.qxt" "$top/examples/report.@qx" "$work/doc/"
rc=0
(cd "$work/doc" && env -i PATH=/usr/bin:/bin "$root/usr/bin/qx2wk1" report.qxt report.wk1 \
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
    (cd "$work/doc" && env -i PATH=/usr/bin:/bin "$root/usr/bin/qx2wk1" report.qxt "report.$fmt" \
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
echo "packages: ${packages[*]} (and $(cd "$work/pkg" && echo *.ddeb)); qx2wk1 is $size KiB, Depends: $depends; the unpacked program converts to WK1, XLSX and CSV"
