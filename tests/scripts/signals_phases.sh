#!/usr/bin/env bash
# Every phase of a run ends on a stop signal, not only the reading of the
# document (signals.sh): reading the message catalog or the profile, each a
# FIFO whose writer sends a line now and then and never ends, and making the
# workbook in the XLSX worker process. The run must exit 128+N with the one
# line naming the signal within a bounded wait, the old output as it was and
# nothing left in TMPDIR. A catalog or profile that never ends without
# waiting (a link to /dev/zero) is refused once it is larger than any
# catalog (1 MiB) or profile (64 MiB), naming the file.
# Usage: bash signals_phases.sh BUILD/qx2wk1 SOURCE_DIR
set -uo pipefail
program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
top=$(cd "$2" && pwd)
work=$(mktemp -d)
pid=
writer=
cleanup() {
    [[ -n $pid ]] && kill -KILL "$pid" 2>/dev/null
    [[ -n $writer ]] && kill -KILL "$writer" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
# shellcheck source=checks.bash
. "$(dirname "${BASH_SOURCE[0]}")/checks.bash"

# The program with the default action for the signals (a shell starts
# background commands with SIGINT ignored), and an alarm that ends it should
# it never end on its own, so that every wait is bounded.
limit=20
cat >"$work/default_signals.py" <<'PY'
import os, signal, sys
for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGPIPE):
    signal.signal(s, signal.SIG_DFL)
signal.alarm(int(sys.argv[1]))
os.execv(sys.argv[2], sys.argv[2:])
PY
golden=$top/tests/examples/report.wk1
doc=$top/examples/report.qxt
profile=$top/examples/report.@qx

# The phase | the signal | its exit status | its line. The FIFO is the
# catalog bmenus.msg in OKV, or the profile.
cases=(
    "catalog|INT|130|qx2wk1: Interrupt"
    "catalog|TERM|143|qx2wk1: Terminated"
    "profile|INT|130|qx2wk1: Interrupt"
    "profile|HUP|129|qx2wk1: Hangup"
)
n=0
for c in "${cases[@]}"; do
    IFS='|' read -r phase sig status line <<<"$c"
    n=$((n + 1))
    name="SIG$sig while the $phase is read"
    dir=$work/case$n
    mkdir -p "$dir/okv" "$dir/out" "$dir/tmp"
    cp "$golden" "$dir/out/old.wk1"
    if [[ $phase == catalog ]]; then
        fifo=$dir/okv/bmenus.msg
        args=(-q -p "$profile" "$doc" "$dir/out/old.wk1")
        filler='FILLER "a line the catalog holds again and again"'
    else
        fifo=$dir/profile.@qx
        args=(-q -p "$fifo" "$doc" "$dir/out/old.wk1")
        filler='# a comment'
    fi
    mkfifo "$fifo"
    OKV=$dir/okv/ CONVERT=$top/catalog/ TMPDIR=$dir/tmp \
        /usr/bin/python3 "$work/default_signals.py" "$limit" "$program" "${args[@]}" </dev/null >/dev/null 2>"$dir/err" &
    pid=$!
    # The first line goes out once the run has opened the FIFO.
    { printf '%s\n' "$filler" && : >"$dir/started" && while sleep 0.05; do printf '%s\n' "$filler"; done; } >"$fifo" &
    writer=$!
    for _ in $(seq 200); do
        [[ -e $dir/started ]] && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.02
    done
    if [[ ! -e $dir/started ]]; then
        fail "$name: the run never opened the $phase: $(cat "$dir/err")"
    else
        sleep 0.2
        kill -0 "$pid" 2>/dev/null || fail "$name: the run ended before the signal: $(cat "$dir/err")"
        kill -"$sig" "$pid"
        # A bounded wait for the signal's effect.
        for _ in $(seq 100); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.02
        done
        kill -0 "$pid" 2>/dev/null && fail "$name: still running 2 s after the signal"
    fi
    rc=0
    wait "$pid" || rc=$?
    pid=
    kill -KILL "$writer" 2>/dev/null
    wait "$writer" 2>/dev/null
    writer=
    [[ $rc -eq $status ]] || fail "$name: exit $rc, not $status"
    [[ $(cat "$dir/err") == "$line" ]] || fail "$name: stderr is '$(cat "$dir/err")', not '$line'"
    cmp -s "$dir/out/old.wk1" "$golden" || fail "$name: old.wk1 was changed"
    [[ $(ls -A "$dir/out") == old.wk1 ]] || fail "$name: the output folder holds $(ls -A "$dir/out" | tr '\n' ' ')"
    [[ -z $(ls -A "$dir/tmp") ]] || fail "$name: TMPDIR holds $(ls -A "$dir/tmp" | tr '\n' ' ')"
done

# The workbook's making, in the XLSX worker process: a signal once its
# folder of temporary files is there ends the run as promptly, the worker
# and its files gone.
awk 'BEGIN {
    printf "[a\"Big\";\"Test\"]\n[s1]\n[z0;0;0;0;0;0;0;0;0;0;0;0;0;0]\n[p3]"
    for (i = 1; i <= 300000; i++) printf "1 2 3 4 5[R\n"
    printf "6[N\n[nR]\n[Z\n"
}' >"$work/big.qxt"
dir=$work/xlsx
mkdir -p "$dir/out" "$dir/tmp"
printf 'an older workbook\n' >"$dir/out/old.xlsx"
OKV=$top/catalog/ CONVERT=$top/catalog/ TMPDIR=$dir/tmp /usr/bin/python3 "$work/default_signals.py" "$limit" \
    "$program" -q -p "$top/examples/memo.@qx" "$work/big.qxt" "$dir/out/old.xlsx" </dev/null >/dev/null 2>"$dir/err" &
pid=$!
seen=
for _ in $(seq 2000); do
    if compgen -G "$dir/tmp/qx2wk1-xlsx-*" >/dev/null; then
        seen=1
        break
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.005
done
if [[ -z $seen ]]; then
    fail "SIGINT while the workbook is made: the XLSX library's folder never appeared: $(cat "$dir/err")"
else
    kill -INT "$pid"
    for _ in $(seq 100); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.02
    done
    kill -0 "$pid" 2>/dev/null && fail "SIGINT while the workbook is made: still running 2 s after the signal"
fi
rc=0
wait "$pid" || rc=$?
pid=
[[ $rc -eq 130 ]] || fail "SIGINT while the workbook is made: exit $rc, not 130"
[[ $(cat "$dir/err") == "qx2wk1: Interrupt" ]] || fail "SIGINT while the workbook is made: stderr is '$(cat "$dir/err")'"
[[ $(cat "$dir/out/old.xlsx") == "an older workbook" ]] || fail "SIGINT while the workbook is made: old.xlsx was changed"
[[ $(ls -A "$dir/out") == old.xlsx ]] || fail "SIGINT while the workbook is made: the output folder holds $(ls -A "$dir/out" | tr '\n' ' ')"
[[ -z $(ls -A "$dir/tmp") ]] || fail "SIGINT while the workbook is made: TMPDIR holds $(ls -A "$dir/tmp" | tr '\n' ' ')"
sleep 0.1
pgrep -f "$work/big.qxt" >/dev/null && fail "SIGINT while the workbook is made: a process of the run is left"

# Files that never end without waiting: refused at the most a catalog or a
# profile holds.
mkdir -p "$work/zero"
ln -s /dev/zero "$work/zero/bmenus.msg"
while IFS='|' read -r what okv prof message; do
    rc=0
    OKV=$okv CONVERT=$top/catalog/ TMPDIR=$work/zero /usr/bin/python3 "$work/default_signals.py" "$limit" \
        "$program" -q -p "$prof" "$doc" "$work/zero.wk1" </dev/null >/dev/null 2>"$work/err" || rc=$?
    [[ $rc -eq 255 ]] || fail "$what: exit $rc, not 255 (142: it never ended)"
    [[ $(cat "$work/err") == "qx2wk1: $message" ]] || fail "$what: stderr is '$(cat "$work/err")', not 'qx2wk1: $message'"
    [[ ! -e $work/zero.wk1 ]] || fail "$what: a worksheet was written"
done <<EOF
a catalog that is a link to /dev/zero|$work/zero/|$profile|$work/zero/bmenus.msg: larger than 1 MiB, more than a catalog holds
-p /dev/zero|$top/catalog/|/dev/zero|/dev/zero: larger than 64 MiB, more than a profile holds
EOF

if [[ $failures -ne 0 ]]; then
    echo "signals_phases: $failures check(s) failed" >&2
    exit 1
fi
echo "signals_phases: a signal ends the reading of a catalog or a profile and the making of a workbook; endless ones are refused"
