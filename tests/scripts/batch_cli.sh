#!/usr/bin/env bash
# The batch mode on the command line: a line per failed document and the
# summary on standard error (none with -q), old outputs kept, duplicate
# outputs refused, folders walked with their layout, the report on standard
# output, one profile for all, the progress line on a terminal, and a signal
# that stops a worker waiting on a pipe.
# Usage: bash batch_cli.sh BUILD/qx2wk1 SOURCE_DIR
set -uo pipefail
program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
top=$(cd "$2" && pwd)
ex=$top/examples
work=$(mktemp -d)
pid=
cleanup() {
    exec 3>&-
    [[ -n $pid ]] && kill -KILL "$pid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
# shellcheck source=checks.bash
. "$(dirname "${BASH_SOURCE[0]}")/checks.bash"
export OKV=$top/catalog/ CONVERT=$top/catalog/ TMPDIR=$work
unset WK1ILCST WK1ILHSW

# A fresh folder for one case, the current folder from here on.
n=0
fresh() {
    n=$((n + 1))
    dir=$work/case$n
    mkdir "$dir" && cd "$dir" || exit 1
}
# place NAME KIND: the example KIND as NAME.qxt with its profile beside it.
place() {
    mkdir -p "$(dirname "$1")"
    cp "$ex/$2.qxt" "$1.qxt"
    cp "$ex/$2.@qx" "$1.@qx"
}
# same OUTPUT KIND: the output is the example's golden worksheet.
same() { cmp -s "$1" "$top/tests/examples/$2.wk1" || fail "case $n: $1 is not the golden $2.wk1"; }
run() {
    rc=0
    "$program" "$@" </dev/null >"$work/out" 2>"$work/err" || rc=$?
}
summary_re='^qx2wk1: [0-9]+ converted \([0-9]+ with dropped cells\), [0-9]+ failed, [0-9]+\.[0-9]{2} s$'

# Failures among good documents: a missing profile and a file that cannot
# be opened. Their outputs stay as they were, the others are written.
fresh
place a report
place b memo
cp "$ex/pricelist.qxt" c.qxt
ln -s loop.qxt loop.qxt
mkdir out
echo OLD >out/c.wk1
echo OLD >out/loop.wk1
for quiet in "" -q; do
    run $quiet -d out -j 3 a.qxt b.qxt c.qxt loop.qxt
    [[ $rc -eq 255 ]] || fail "failures$quiet: exit $rc, not 255"
    same out/a.wk1 report
    same out/b.wk1 memo
    for f in c loop; do [[ $(cat out/$f.wk1) == OLD ]] || fail "failures$quiet: out/$f.wk1 was replaced"; done
    grep -v '^qx2wk1: [0-9]* converted' "$work/err" | sort >"$work/lines"
    printf '%s\n' "qx2wk1: c.qxt: c.@qx (or .@tf): No such file or directory" \
        "qx2wk1: loop.qxt: Too many levels of symbolic links" >"$work/expected"
    diff "$work/expected" "$work/lines" >/dev/null || fail "failures$quiet: stderr is: $(cat "$work/err")"
    if [[ -z $quiet ]]; then
        [[ $(wc -l <"$work/err") -eq 3 ]] || fail "failures: not three lines on stderr: $(cat "$work/err")"
        tail -n 1 "$work/err" | grep -Eq "$summary_re" || fail "failures: no summary: $(cat "$work/err")"
        tail -n 1 "$work/err" | grep -q '^qx2wk1: 2 converted (0 with dropped cells), 2 failed' ||
            fail "failures: wrong counts: $(tail -n 1 "$work/err")"
    else
        [[ $(wc -l <"$work/err") -eq 2 ]] || fail "failures -q: a summary was printed: $(cat "$work/err")"
    fi
    [[ ! -s $work/out ]] || fail "failures$quiet: wrote to stdout"
    [[ -z $(find out -name '.*qx2wk1-*') ]] || fail "failures$quiet: temporary files left: $(ls -A out)"
done

# Two documents for one output: the later one fails, the first is written.
fresh
place x/a report
place y/a memo
run -d out x/a.qxt y/a.qxt
[[ $rc -eq 255 ]] || fail "duplicate: exit $rc, not 255"
[[ $(head -n 1 "$work/err") == "qx2wk1: y/a.qxt: same output as x/a.qxt (out/a.wk1)" ]] ||
    fail "duplicate: stderr is: $(cat "$work/err")"
same out/a.wk1 report

# A folder is walked for its documents (any case of the extension) and its
# layout kept under the output folder.
fresh
place archive/2020/a report
place archive/2020/sub/B memo
cp "$ex/pricelist.qxt" archive/c.Qxt
cp "$ex/pricelist.@qx" archive/c.@qx
echo "not a document" >archive/readme.txt
run -d out/new archive
[[ $rc -eq 0 ]] || fail "folder: exit $rc: $(cat "$work/err")"
[[ $(cd out/new && find . -type f | sort | tr '\n' ' ') == "./2020/a.wk1 ./2020/sub/B.wk1 ./c.wk1 " ]] ||
    fail "folder: outputs are: $(cd out/new && find . | sort | tr '\n' ' ')"
same out/new/2020/a.wk1 report
same out/new/2020/sub/B.wk1 memo
same out/new/c.wk1 pricelist

# The report on standard output: a JSON object per line and document.
run -q -d out2 --report - archive missing.qxt
[[ $rc -eq 255 ]] || fail "report: exit $rc, not 255"
python3 - "$work/out" <<'PY' || fail "report: standard output is not one JSON object per document"
import json, sys
lines = [json.loads(l) for l in open(sys.argv[1], encoding="utf-8")]
assert len(lines) == 4, lines
assert sorted(l["status"] for l in lines) == [0, 0, 0, 255], lines
PY

# A report, or a worksheet, that would take the place of a document or a
# profile (by any path or link) is refused before anything is written; the
# report is put in place only when the batch ran to its end.
fresh
place a report
place b memo
ln -s a.qxt a-link.txt
cp a.qxt a.before
cp b.@qx b.before
echo '{"old": "report"}' >old.jsonl
for report in a.qxt b.@qx a-link.txt; do
    run -q -d out --report "$report" a.qxt b.qxt
    [[ $rc -eq 255 ]] || fail "report over $report: exit $rc, not 255"
    grep -q "^qx2wk1: $report: would replace the " "$work/err" || fail "report over $report: stderr is: $(cat "$work/err")"
    cmp -s a.qxt a.before && cmp -s b.@qx b.before || fail "report over $report: a document or a profile was changed"
    [[ -z $(ls -A out 2>/dev/null) ]] || fail "report over $report: worksheets were written: $(ls -A out)"
done
# A worksheet that is a link to another document's profile.
mkdir -p out2
ln -s ../b.@qx out2/a.wk1
run -q -d out2 --report old.jsonl a.qxt b.qxt
[[ $rc -eq 255 ]] || fail "worksheet over a profile: exit $rc, not 255"
[[ $(cat "$work/err") == "qx2wk1: a.qxt: out2/a.wk1: the worksheet would replace the profile b.@qx" ]] ||
    fail "worksheet over a profile: stderr is: $(cat "$work/err")"
cmp -s b.@qx b.before || fail "worksheet over a profile: the profile was changed"
same out2/b.wk1 memo
# The batch ran to its end (one document failed): the report is the new one.
python3 - old.jsonl <<'PY' || fail "worksheet over a profile: the report is not the new one: $(cat old.jsonl)"
import json, sys
lines = [json.loads(l) for l in open(sys.argv[1], encoding="utf-8")]
assert sorted(l["status"] for l in lines) == [0, 255], lines
PY
[[ -z $(find . -name '.qx2wk1-*') ]] || fail "report: temporary files left: $(find . -name '.qx2wk1-*')"

# More jobs than documents, far more than processors: as many workers as
# documents, no more than four for each processor.
fresh
place a report
place b memo
run -q -d out -j 999999999 a.qxt b.qxt
[[ $rc -eq 0 ]] || fail "-j 999999999: exit $rc: $(cat "$work/err")"
same out/a.wk1 report
same out/b.wk1 memo

# One profile for every document with -p.
fresh
cp "$ex/report.qxt" x.qxt
cp "$ex/report.qxt" y.QXT
run -p "$ex/report.@qx" -d out x.qxt y.QXT
[[ $rc -eq 0 ]] || fail "-p: exit $rc: $(cat "$work/err")"
same out/x.wk1 report
same out/y.wk1 report

# On a terminal: the progress line redrawn in place, the failure above it,
# the summary at the end.
fresh
place a report
cat >"$work/on_tty.py" <<'PY'
import os, pty, subprocess, sys
master, slave = pty.openpty()
child = subprocess.Popen(sys.argv[2:], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=slave)
os.close(slave)
seen = b""
while True:
    try:
        block = os.read(master, 4096)
    except OSError:
        break
    if not block:
        break
    seen += block
status = child.wait()
open(sys.argv[1], "wb").write(seen)
sys.exit(status)
PY
rc=0
python3 "$work/on_tty.py" "$work/tty" "$program" -d out -j 2 a.qxt missing.qxt || rc=$?
[[ $rc -eq 255 ]] || fail "terminal: exit $rc, not 255"
grep -q $'\r[0-9]*/2 done, [0-9] failed, .* MB/s, .* left\e\[K' "$work/tty" ||
    fail "terminal: no progress line: $(cat -v "$work/tty")"
# What stays on the screen: the progress line cleared, one line per failure and the summary.
python3 - "$work/tty" <<'PY' || fail "terminal: the screen does not end with the failure and the summary: $(cat -v "$work/tty")"
import re, sys
screen = []
line = ""
for piece in re.split(rb"(\r\n|\r|\n|\x1b\[K)", open(sys.argv[1], "rb").read()):
    if piece in (b"\r\n", b"\n"):
        screen.append(line)
        line = ""
    elif piece == b"\r":
        line = ""
    elif piece != b"\x1b[K":
        line += piece.decode()
assert line == "", line
assert len(screen) == 2, screen
assert screen[0] == "qx2wk1: missing.qxt: No such file or directory", screen
assert re.fullmatch(r"qx2wk1: 1 converted \(0 with dropped cells\), 1 failed, \d+\.\d\d s", screen[1]), screen
PY
same out/a.wk1 report

# A signal stops the batch, also a worker waiting for its input from a pipe
# that stays open: exit 128+N, the old output kept, no temporary file.
fresh
place a report
mkfifo slow.qxt
cp "$ex/report.@qx" slow.@qx
mkdir out
echo OLD >out/slow.wk1
{
    head -n 6 "$ex/report.qxt"
    for _ in $(seq 600); do sed -n '7,12p' "$ex/report.qxt"; done
} >"$work/start.qxt"
cat >"$work/default_signals.py" <<'PY'
import os, signal, sys
for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGPIPE):
    signal.signal(s, signal.SIG_DFL)
os.execv(sys.argv[1], sys.argv[1:])
PY
echo OLD >report.jsonl
python3 "$work/default_signals.py" "$program" -q -d out -j 2 --report report.jsonl a.qxt slow.qxt </dev/null >/dev/null 2>"$work/err" &
pid=$!
exec 3>slow.qxt
# More than a pipe holds: once it is all sent, the worker has read most of it
# and waits for the rest.
cat "$work/start.qxt" >&3
sleep 0.2
kill -INT "$pid"
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then
    fail "signal: the batch did not stop while its input stayed open"
    kill -KILL "$pid"
fi
rc=0
wait "$pid" || rc=$?
pid=
exec 3>&-
[[ $rc -eq 130 ]] || fail "signal: exit $rc, not 130: $(cat "$work/err")"
[[ $(cat "$work/err") == "qx2wk1: Interrupt" ]] || fail "signal: stderr is: $(cat "$work/err")"
[[ $(cat out/slow.wk1) == OLD ]] || fail "signal: the old output was replaced"
[[ $(cat report.jsonl) == OLD ]] || fail "signal: the old report was replaced"
[[ -z $(find . "$work" -name '.*qx2wk1-*' -o -name 'qx2wk1-cells-*') ]] || fail "signal: temporary files left"
[[ ! -e out/a.wk1 ]] || same out/a.wk1 report

# A document that yields no cell, and one that loses cells past the last
# row, each get a line of their own (exit 0 and 1); -q keeps them back.
fresh
place report report
printf '[s1][Z' >empty.qxt
cp report.@qx empty.@qx
{ printf '[s1][z0;0;0;0;0;0;0;0;0;0;0;0;0;0]'; for ((r = 0; r < 8300; r++)); do printf '[p2]row %d[N' "$r"; done; printf '[Z'; } >long.qxt
cp report.@qx long.@qx
rc=0
"$program" -d out empty.qxt long.qxt report.qxt 2>"$work/err" || rc=$?
[[ $rc -eq 1 ]] || fail "lost cells: exit $rc, not 1"
grep -qx 'qx2wk1: empty.qxt: the document yields no cell: the worksheet is empty' "$work/err" ||
    fail "no line for the empty document: $(cat "$work/err")"
grep -Eq '^qx2wk1: long\.qxt: Cells past the worksheet.s last row \(8191\) were left out: [0-9]+ cells$' "$work/err" ||
    fail "no line for the document that lost cells: $(cat "$work/err")"
grep -q 'report.qxt' "$work/err" && fail "a line for the document that lost nothing: $(cat "$work/err")"
rc=0
"$program" -q -d out empty.qxt long.qxt report.qxt 2>"$work/err" || rc=$?
[[ $rc -eq 1 && ! -s $work/err ]] || fail "lost cells -q: exit $rc, stderr: $(cat "$work/err")"

if [[ $failures -gt 0 ]]; then
    echo "batch_cli: $failures failures" >&2
    exit 1
fi
echo "batch_cli: failures, duplicates, folders, report, files not to be replaced, -p, terminal, signal and documents that lost cells"
