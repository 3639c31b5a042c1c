#!/usr/bin/env bash
# Builds the Debian packages from the build folder and installs all of them
# with dpkg into an empty root (whose missing C and C++ runtimes this
# system's stand in for; apt checks on this system that every dependency
# can be met). In that root the installed program converts an example, a
# small C++ program builds against libqx2wk1-dev with pkg-config and
# converts the same example, and the Python module imports when there is a
# python3-qx2wk1 package. Purging the packages then leaves nothing behind.
# Usage: bash deb_install.sh BUILD/qx2wk1 SOURCE_DIR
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
# A .ddeb is a .deb by another name; apt takes only the latter.
mkdir "$work/apt"
for f in "${files[@]}"; do
    ln -s "$f" "$work/apt/$(basename "${f%.ddeb}").deb"
done
if ! apt-get install -s -q "$work"/apt/*.deb >"$work/apt.log" 2>&1; then
    fail "apt-get install -s: the packages' dependencies cannot be met here: $(cat "$work/apt.log")"
fi

root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: >"$root/var/lib/dpkg/status"
rootdpkg() { dpkg --root="$root" --log="$work/dpkg.log" "$@"; }
if ! rootdpkg --force-depends --install "${files[@]}" >"$work/install.log" 2>&1; then
    cat "$work/install.log" >&2
    fail "dpkg --root --install of ${files[*]##*/}"
    exit 1
fi
names=$(dpkg-deb --field "${files[0]}" Package)
for f in "${files[@]:1}"; do names+=" $(dpkg-deb --field "$f" Package)"; done
for name in $names; do
    [[ $(dpkg-query --admindir="$root/var/lib/dpkg" -W -f '${Status}' "$name" 2>/dev/null) == "install ok installed" ]] ||
        fail "$name is not installed in the root"
done

# The installed program.
mkdir "$work/doc"
cp "$top/examples/report.qxt" "$top/examples/report.@qx" "$work/doc/"
rc=0
(cd "$work/doc" && env -i PATH=/usr/bin:/bin "$root/usr/bin/qx2wk1" report.qxt report.wk1 \
    </dev/null >/dev/null 2>"$work/err") || rc=$?
if [[ $rc -ne 0 ]]; then
    fail "installed qx2wk1 report.qxt report.wk1: exit $rc, stderr: $(cat "$work/err")"
elif ! cmp -s "$work/doc/report.wk1" "$top/tests/examples/report.wk1"; then
    fail "installed qx2wk1 wrote a report.wk1 that differs from tests/examples/report.wk1"
fi

# The shared library, when there is one, is found in the root too.
runlibs=()
lib=$(dpkg-query --admindir="$root/var/lib/dpkg" -L libqx2wk1-1 2>/dev/null | grep '/libqx2wk1\.so\.' | head -1)
[[ -n $lib ]] && runlibs=(LD_LIBRARY_PATH="$(dirname "$root$lib")")

# A consumer of the installed library, built with what pkg-config says.
pc=$(dpkg-query --admindir="$root/var/lib/dpkg" -L libqx2wk1-dev | grep '/pkgconfig/qx2wk1\.pc$')
if [[ -z $pc ]]; then
    fail "libqx2wk1-dev installs no qx2wk1.pc"
else
    export PKG_CONFIG_SYSROOT_DIR=$root PKG_CONFIG_LIBDIR=$root$(dirname "$pc")
    if ! flags=$(pkg-config --cflags --libs qx2wk1 2>"$work/err"); then
        fail "pkg-config --cflags --libs qx2wk1: $(cat "$work/err")"
    else
        cat >"$work/consumer.cpp" <<'CPP'
#include <qx2wk1/qx2wk1.h>
int main(int argc, char** argv) {
    if (argc < 4) return 2;
    qx2wk1::Options o;
    o.input = argv[1];
    o.output = argv[2];
    o.home_dirs = o.convert_dirs = {argv[3]};
    return qx2wk1::convert(o).status;
}
CPP
        # shellcheck disable=SC2086 # the flags are words
        if ! g++ -std=c++20 -o "$work/consumer" "$work/consumer.cpp" $flags 2>"$work/err"; then
            fail "g++ consumer.cpp $flags: $(cat "$work/err")"
        else
            rc=0
            env "${runlibs[@]}" "$work/consumer" "$top/examples/report.qxt" "$work/consumer.wk1" "$root/usr/share/qx2wk1/" \
                >/dev/null 2>"$work/err" || rc=$?
            if [[ $rc -ne 0 ]]; then
                fail "consumer report.qxt: exit $rc, stderr: $(cat "$work/err")"
            elif ! cmp -s "$work/consumer.wk1" "$top/tests/examples/report.wk1"; then
                fail "the consumer built with pkg-config wrote a report.wk1 that differs from tests/examples/report.wk1"
            fi
        fi
    fi
fi

# The Python module, imported from the root and nowhere else.
if [[ -n ${deb[python3-qx2wk1]:-} ]]; then
    module=$(dpkg-query --admindir="$root/var/lib/dpkg" -L python3-qx2wk1 |
        grep -E '/qx2wk1([.][^/]*)?[.]so$|/qx2wk1[.]py$|/qx2wk1/__init__[.]py$' | head -1)
    if [[ -z $module ]]; then
        fail "python3-qx2wk1 installs no module qx2wk1"
    else
        dir=$(dirname "$root$module")
        [[ $module == */qx2wk1/__init__.py ]] && dir=$(dirname "$dir")
        rc=0
        env -i PATH=/usr/bin:/bin PYTHONPATH="$dir" PYTHONNOUSERSITE=1 PYTHONDONTWRITEBYTECODE=1 "${runlibs[@]}" python3 -c \
            'import sys, qx2wk1; sys.exit(0 if qx2wk1.__file__.startswith(sys.argv[1]) else 3)' "$dir" \
            >/dev/null 2>"$work/err" || rc=$?
        [[ $rc -eq 0 ]] || fail "python3 -c 'import qx2wk1' from the root: exit $rc, $(cat "$work/err")"
    fi
else
    echo "note: the build makes no python3-qx2wk1; its import is not tried"
fi

# Purged, the packages leave nothing behind but dpkg's own files.
# shellcheck disable=SC2086 # the names are words
if ! rootdpkg --purge $names >"$work/purge.log" 2>&1; then
    cat "$work/purge.log" >&2
    fail "dpkg --root --purge $names"
fi
left=$(cd "$root" && find . -mindepth 1 ! -path './var' ! -path './var/lib' ! -path './var/lib/dpkg' \
    ! -path './var/lib/dpkg/*')
[[ -z $left ]] || fail "left in the root after the purge: $left"
left=$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f '${Package} ' 2>/dev/null)
[[ -z $left ]] || fail "dpkg still knows of: $left"

if [[ $failures -ne 0 ]]; then
    echo "deb_install: $failures check(s) failed" >&2
    exit 1
fi
echo "installed $names into an empty root; the program and a pkg-config consumer convert; purged without a trace"
