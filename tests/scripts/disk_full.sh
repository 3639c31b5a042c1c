#!/usr/bin/env bash
# A disk that fills up for real: a 300 KB tmpfs, mounted in a mount
# namespace of the test's own, holds an older worksheet; a document whose
# worksheet is several times that size is converted into it. The run must
# end with 255 and one line on standard error, which names the full place
# and the system's reason (never a line of the XLSX library's own), keep the
# older worksheet as it was and leave nothing else on the tmpfs. With the
# cell spool on the tmpfs too (TMPDIR there), which fills while the document
# is read, and with the spool elsewhere, so that the worksheet itself does
# not fit; in each format whose worksheet does not fit.
# Needs root and a kernel that lets it mount a tmpfs; otherwise it says why
# and is skipped (exit status 77).
# Usage: bash disk_full.sh PATH-TO-QX2WK1 SOURCE-DIR
set -euo pipefail
program=${1:?usage: disk_full.sh QX2WK1 SOURCE_DIR}
src=${2:?usage: disk_full.sh QX2WK1 SOURCE_DIR}

skip() {
    echo "disk_full: skipped: $*"
    exit 77
}
[ "$(id -u)" -eq 0 ] || skip "not running as root"
command -v unshare >/dev/null || skip "no unshare to make a private mount"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/full" "$work/spool"
# The mount happens in a namespace of its own, so that nothing outside sees
# it and it goes away with the test.
unshare -m bash -c 'mount --make-rprivate / 2>/dev/null; mount -t tmpfs -o size=300k tmpfs "$1"' _ "$work/full" \
    2>"$work/mount.log" || skip "cannot mount a tmpfs: $(head -n 1 "$work/mount.log")"

# A memo of 7800 lines of 160 characters: a worksheet of about 1.3 MB, more
# than the WK1 writer holds in memory before its spool.
cp "$src/examples/memo.@qx" "$work/big.@qx"
awk 'BEGIN {
    print "[s1]"
    print "[z0;0;0;0;0;0;0;0;0;0;0;0;0;0]"
    printf "[p3]"
    for (i = 1; i <= 7800; i++) printf "Line %05d of a long memo that fills the disk with its labels, one a row, each of them long enough for the cells to pass through the spool on their way.[R\n", i
    print "end[N"
    print "[Z"
}' >"$work/big.qxt"
cp "$src/tests/examples/report.wk1" "$work/old.wk1"

# The worksheet does fit where there is room.
rc=0
OKV="$src/catalog/" CONVERT="$src/catalog/" TMPDIR="$work/spool" \
    "$program" "$work/big.qxt" "$work/roomy.wk1" </dev/null >/dev/null 2>"$work/roomy.log" || rc=$?
size=$(stat -c %s "$work/roomy.wk1" 2>/dev/null || echo 0)
if [ "$rc" -ne 0 ] || [ "$size" -lt $((500 * 1024)) ]; then
    echo "FAIL: the big document does not convert where there is room (exit status $rc, $size bytes):" >&2
    cat "$work/roomy.log" >&2
    exit 1
fi

# One conversion onto a fresh tmpfs: SPOOL is "tmpfs" or "elsewhere", FORMAT
# the worksheet's. Prints the outcome as lines the caller checks.
cat >"$work/case.sh" <<'EOF'
set -euo pipefail
work=$1 program=$2 src=$3 spool=$4 format=$5
mnt=$work/full
mount --make-rprivate / 2>/dev/null || true
mount -t tmpfs -o size=300k tmpfs "$mnt"
mkdir -p "$mnt/out" "$mnt/tmp"
cp "$work/old.wk1" "$mnt/out/big.wk1"
tmp=$mnt/tmp
[ "$spool" = elsewhere ] && tmp=$work/spool
rc=0
OKV="$src/catalog/" CONVERT="$src/catalog/" TMPDIR="$tmp" \
    "$program" -f "$format" "$work/big.qxt" "$mnt/out/big.wk1" </dev/null >"$work/stdout" 2>"$work/stderr" || rc=$?
echo "status $rc"
cmp -s "$mnt/out/big.wk1" "$work/old.wk1" && echo "old kept" || echo "old changed"
(cd "$mnt" && find . -mindepth 1 ! -path ./out ! -path ./tmp ! -path ./out/big.wk1) | sed 's/^/left /'
[ "$spool" = elsewhere ] && (cd "$work/spool" && find . -mindepth 1 ! -name . | sed 's/^/left spool /')
echo "used $(df -k --output=used "$mnt" | tail -n 1 | tr -d ' ') KB"
EOF

# spool | format | what the line names (FULL is the tmpfs). The zipped
# workbook of the document fits on the tmpfs: XLSX fails only there with
# its spool.
cases=(
    "tmpfs|wk1|FULL/tmp"
    "elsewhere|wk1|FULL/out/big.wk1"
    "tmpfs|xlsx|cell spool in FULL/tmp"
    "tmpfs|csv|cell spool in FULL/tmp"
    "elsewhere|csv|FULL/out/big.wk1"
)
status=0
for c in "${cases[@]}"; do
    IFS='|' read -r spool format named <<<"$c"
    named=${named//FULL/$work/full}
    rm -rf "${work:?}/spool/"* "$work/stdout" "$work/stderr"
    outcome=$(unshare -m bash "$work/case.sh" "$work" "$program" "$src" "$spool" "$format" 2>&1) || {
        echo "FAIL: $format, spool $spool: the case did not run: $outcome" >&2
        status=1
        continue
    }
    problems=()
    grep -qx 'status 255' <<<"$outcome" || problems+=("$(grep '^status' <<<"$outcome"), expected 255")
    grep -qx 'old kept' <<<"$outcome" || problems+=("the older worksheet was changed")
    if grep -q '^left ' <<<"$outcome"; then problems+=("left behind: $(grep '^left ' <<<"$outcome" | tr '\n' ' ')"); fi
    first=$(head -n 1 "$work/stderr")
    [[ $first == "qx2wk1: "?* ]] || problems+=("standard error does not start with 'qx2wk1: ': $first")
    [ "$(wc -l <"$work/stderr")" -le 1 ] || problems+=("more than one line on standard error: $(cat "$work/stderr")")
    [[ $first == *"$named"*": No space left on device" ]] ||
        problems+=("standard error does not name '$named' and the reason: $first")
    [ -s "$work/stdout" ] && problems+=("printed on standard output")
    if [ "${#problems[@]}" -gt 0 ]; then
        for p in "${problems[@]}"; do echo "FAIL: $format, spool $spool: $p" >&2; done
        status=1
    else
        echo "disk_full: $format, spool $spool: 255, '$first', the older worksheet kept, nothing left ($(grep '^used' <<<"$outcome"))"
    fi
done
exit "$status"
