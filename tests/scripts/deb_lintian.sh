#!/usr/bin/env bash
# Builds the Debian packages from the build folder and runs lintian on all
# of them together (the -dbgsym packages too): no error and no warning. The
# overrides the packages ship (packaging/lintian/PACKAGE) each follow a
# comment line that gives the reason.
# Usage: bash deb_lintian.sh BUILD/qx2wk1 SOURCE_DIR
set -uo pipefail
build=$(cd "$(dirname "$1")" && pwd)
top=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck source=checks.bash
. "$(dirname "${BASH_SOURCE[0]}")/checks.bash"
# shellcheck source=deb_build.bash
. "$(dirname "${BASH_SOURCE[0]}")/deb_build.bash"

if ! command -v lintian >/dev/null; then
    fail "lintian is not installed (scripts/setup.sh installs it)"
    exit 1
fi
deb_build || exit 1

rc=0
lintian --fail-on error,warning --tag-display-limit 0 "${files[@]}" >"$work/lintian" 2>"$work/lintian.err" || rc=$?
tags=$(grep -E '^[EW]: ' "$work/lintian")
[[ -z $tags ]] || fail "lintian: $tags"
# lintian says on standard error that it runs as root; anything else there
# is a failure of its own.
other=$(grep -v 'running with root privileges is not recommended' "$work/lintian.err")
[[ $rc -eq 0 && -z $other ]] || fail "lintian exited $rc: $other"

for f in "$top"/packaging/lintian/*; do
    [[ -f $f ]] || continue
    previous=
    while IFS= read -r line; do
        if [[ -n $line && $line != \#* && $previous != \#* ]]; then
            fail "$(basename "$f"): the override '$line' has no comment line with its reason before it"
        fi
        previous=$line
    done <"$f"
done

if [[ $failures -ne 0 ]]; then
    echo "deb_lintian: $failures check(s) failed" >&2
    exit 1
fi
echo "lintian: no errors or warnings in $(cd "$work/pkg" && echo *.*deb)"
