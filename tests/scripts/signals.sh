#!/usr/bin/env bash
# A run stopped by a signal half-way through its input: it exits 128+N with
# one line naming the signal (none for SIGPIPE), leaves the old output as it was, and leaves no
# temporary file behind, neither beside the output nor in TMPDIR (the cell
# spool never has a name there, not even while the run goes on).
# Usage: bash signals.sh BUILD/qx2wk1 SOURCE_DIR
set -uo pipefail
program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
top=$(cd "$2" && pwd)
golden=$top/tests/examples/report.wk1
work=$(mktemp -d)
pid=
writer=
cleanup() {
    exec 3>&-
    [[ -n $pid ]] && kill -KILL "$pid" 2>/dev/null
    [[ -n $writer ]] && kill -KILL "$writer" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
# shellcheck source=checks.bash
. "$(dirname "${BASH_SOURCE[0]}")/checks.bash"

# The first part of a long document: the report's opening, then its table
# many times over. The writer sends it and keeps the pipe open, so the run
# cannot end before the signal comes.
profile=$top/examples/report.@qx
{
    head -n 5 "$top/examples/report.qxt"
    table=$(sed -n '6,12p' "$top/examples/report.qxt")
    for _ in $(seq 400); do printf '%s\n' "$table"; done
} >"$work/part1.qxt"

# Starts the program with the default action for every signal it is tested
# with: a shell starts background commands with SIGINT ignored, and a
# signal ignored at the start stays ignored. An alarm, which the program
# leaves at its default action, ends it should it never end on its own (a
# signal it no longer stops on, say), so that every wait below is bounded.
limit=20
cat >"$work/default_signals.py" <<'PY'
import os, signal, sys
for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGPIPE):
    signal.signal(s, signal.SIG_DFL)
signal.alarm(int(sys.argv[1]))
os.execv(sys.argv[2], sys.argv[2:])
PY

# signal | exit status | the line on stderr (none for SIGPIPE: a reader that
# went away ends the run quietly, as it ends any program) | the output: old
# (an existing worksheet) or new (a path with no file yet)
cases=(
    "INT|130|qx2wk1: Interrupt|old"
    "TERM|143|qx2wk1: Terminated|old"
    "HUP|129|qx2wk1: Hangup|old"
    "PIPE|141||old"
    "TERM|143|qx2wk1: Terminated|new"
)
n=0
stuck=
for c in "${cases[@]}"; do
    IFS='|' read -r sig status line kind <<<"$c"
    n=$((n + 1))
    name="SIG$sig, $kind output"
    dir=$work/case$n
    mkdir -p "$dir/out" "$dir/tmp"
    mkfifo "$dir/fifo"
    if [[ $kind == old ]]; then
        cp "$golden" "$dir/out/old.wk1"
        output=$dir/out/old.wk1
        before=old.wk1
    else
        output=$dir/out/new.wk1
        before=
    fi
    TMPDIR=$dir/tmp /usr/bin/python3 "$work/default_signals.py" "$limit" "$program" -q -p "$profile" - "$output" \
        <"$dir/fifo" >/dev/null 2>"$dir/err" &
    pid=$!
    exec 3>"$dir/fifo"
    { cat "$work/part1.qxt" >&3 && : >"$dir/sent"; } &
    writer=$!

    # Mid-way (the pipe took all but its own capacity of the first part):
    # the output's file is open in its folder, the spool is not.
    # The output is written to a file without a name in its folder (or, on a
    # file system without such files, to a temporary file with one).
    temp=
    for _ in $(seq 100); do
        temp=$(ls -l "/proc/$pid/fd" 2>/dev/null | grep -F -- "-> $dir/out/")
        [[ -n $temp && -e $dir/sent ]] && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.05
    done
    if [[ -z $temp || ! -e $dir/sent ]]; then
        fail "$name: the first part was not read, or no file was open in the output's folder; out holds: $(ls -A "$dir/out" | tr '\n' ' ')"
        kill -KILL "$pid" 2>/dev/null
        stuck=1
    else
        kill -0 "$pid" 2>/dev/null || fail "$name: the run ended before the signal"
        [[ -z $(ls -A "$dir/tmp") ]] || fail "$name: TMPDIR holds files mid-way: $(ls -A "$dir/tmp" | tr '\n' ' ')"
        # Where the file system makes files without names, the output's has none.
        [[ $(ls -A "$dir/out") == "$before" ]] ||
            fail "$name: the output folder holds '$(ls -A "$dir/out" | tr '\n' ' ')' mid-way, not '$before'"
        # ... though the run holds it open there, so TMPDIR is the one used.
        ls -l "/proc/$pid/fd" 2>/dev/null | grep -qF -- "-> $dir/tmp/" ||
            fail "$name: no open file in TMPDIR mid-way: $(ls -l "/proc/$pid/fd" 2>&1 | sed -n 's/.*-> //p' | tr '\n' ' ')"
        kill -"$sig" "$pid"
    fi
    rc=0
    wait "$pid" || rc=$?
    pid=
    exec 3>&-
    wait "$writer" 2>/dev/null
    writer=

    if [[ $rc -eq $((128 + 14)) ]]; then
        fail "$name: the run did not end within $limit s (ended by SIGALRM)"
    else
        [[ $rc -eq $status ]] || fail "$name: exit $rc, not $status"
    fi
    if [[ -z $line ]]; then
        [[ ! -s $dir/err ]] || fail "$name: stderr is '$(cat "$dir/err")', not empty"
    else
        [[ $(cat "$dir/err") == "$line" && $(wc -l <"$dir/err") -eq 1 ]] ||
            fail "$name: stderr is '$(cat "$dir/err")', not the one line '$line'"
    fi
    [[ $(ls -A "$dir/out") == "$before" ]] ||
        fail "$name: the output folder holds '$(ls -A "$dir/out" | tr '\n' ' ')', not '$before'"
    if [[ $kind == old ]]; then
        cmp -s "$output" "$golden" || fail "$name: old.wk1 was changed"
    fi
    [[ -z $(ls -A "$dir/tmp") ]] || fail "$name: TMPDIR holds files: $(ls -A "$dir/tmp" | tr '\n' ' ')"
    # A run that never got mid-way would not for the other signals either.
    [[ -z $stuck ]] || break
done

if [[ $failures -ne 0 ]]; then
    echo "signals: $failures check(s) failed" >&2
    exit 1
fi
echo "signals: INT, TERM, HUP and PIPE stop a run cleanly, its output untouched, nothing left behind"
