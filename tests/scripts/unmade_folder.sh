#!/usr/bin/env bash
# With -d, a subfolder of the output folder that cannot be made fails its
# documents with the reason it could not be made, in the failure line and in
# the report, and not with the missing folder's "No such file or directory".
# The output folder is one the subfolder cannot be made in: read-only for a
# user, a read-only bind mount in a mount namespace of the test's own for
# root. Without either (root, and no namespace to be had) the test says why
# and is skipped (exit status 77).
# Usage: bash unmade_folder.sh BUILD/qx2wk1 SOURCE_DIR
set -uo pipefail
program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
top=$(cd "$2" && pwd)
ex=$top/examples
work=$(mktemp -d)
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
export OKV=$top/catalog/ CONVERT=$top/catalog/ TMPDIR=$work
unset WK1ILCST WK1ILHSW
cd "$work" || exit 1

mkdir -p archive/2020 out
cp "$ex/report.qxt" archive/2020/a.qxt
cp "$ex/report.@qx" archive/2020/a.@qx
run=(bash -c 'cd "$1" && shift && "$@"' _ "$work" "$program" -q -d out --report "$work/report" archive)
if [[ $(id -u) -ne 0 ]]; then
    chmod 555 out
    reason="Permission denied"
else
    command -v unshare >/dev/null || { echo "unmade_folder: skipped: root, and no unshare for a read-only mount"; exit 77; }
    unshare -m true 2>"$work/unshare.log" ||
        { echo "unmade_folder: skipped: root, and no mount namespace: $(head -n 1 "$work/unshare.log")"; exit 77; }
    run=(unshare -m bash -c 'mount --make-rprivate / 2>/dev/null; mount --bind "$1/out" "$1/out" &&
        mount -o remount,bind,ro "$1/out" && cd "$1" && shift && "$@"' _ "$work" "$program" -q -d out
        --report "$work/report" archive)
    reason="Read-only file system"
fi
rc=0
"${run[@]}" </dev/null >"$work/stdout" 2>"$work/err" || rc=$?
expected="qx2wk1: archive/2020/a.qxt: out/2020: cannot create the folder: $reason"
status=0
if [[ $rc -ne 255 ]]; then
    echo "FAIL: exit $rc, not 255: $(cat "$work/err")" >&2
    status=1
fi
if [[ $(cat "$work/err") != "$expected" ]]; then
    echo "FAIL: stderr is '$(cat "$work/err")', not '$expected'" >&2
    status=1
fi
python3 - "$work/report" "out/2020: cannot create the folder: $reason" <<'PY' || status=1
import json, sys
(entry,) = [json.loads(l) for l in open(sys.argv[1], encoding="utf-8")]
if (entry["status"], entry["error"], entry["message"]) != (255, "BADFIL", sys.argv[2]):
    sys.exit(f"FAIL: the report is {entry}, not BADFIL with '{sys.argv[2]}'")
PY
[[ $status -eq 0 ]] && echo "unmade_folder: '$reason' named for out/2020, in the failure line and the report"
exit "$status"
