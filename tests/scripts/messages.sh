#!/usr/bin/env bash
# What the program tells the user, line by line: an error in a document
# names FILE:LINE:COLUMN (standard input as "standard input") in a single
# run, in the batch's failure line and in its report (line, column), an
# error in a profile FILE:LINE; the
# warnings a user is told of (a document that yields no cell, a profile line
# too long for the parser) name the file and leave the exit status 0, and
# the report lists them; standard output is named in words; a reader that
# goes away ends the run quietly.
# Usage: bash messages.sh BUILD/qx2wk1 SOURCE_DIR
set -uo pipefail
program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
top=$(cd "$2" && pwd)
ex=$top/examples
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck source=checks.bash
. "$(dirname "${BASH_SOURCE[0]}")/checks.bash"
export OKV=$top/catalog/ CONVERT=$top/catalog/ TMPDIR=$work
unset WK1ILCST WK1ILHSW
cd "$work" || exit 1

# The documents of the cases, written by name: KIND is the case's document.
python3 - <<'PY'
zone = b"[z0;0;0;0;0;0;0;0;0;0;0;0;0;0]\n"
docs = {
    "first_line": b'[a"t";"s"][\x80',
    "crlf_lines": b"[s1]\r\n" + b"x\r\n" * 10 + b"abc [\x01 more\r\n",
    "at_the_end": b"[s1]\n[",
    # '[' the last byte of the first 64 KiB block, its letter the first of
    # the next: 1023 lines of 64 bytes, then 63 bytes.
    "block_edge": (b"a" * 63 + b"\n") * 1023 + b"b" * 63 + b"[!",
    "missing_ppd": b"[s1]\n" + zone + b"  [p7]text[N\n[Z",
    "empty": b"",
}
for name, data in docs.items():
    open(name + ".qxt", "wb").write(data)
    open(name + ".@qx", "wb").write(b"END\n")
PY

# Runs the program; its exit status in rc, standard output and error in
# $work/out and $work/err.
run() {
    rc=0
    "$program" "$@" </dev/null >"$work/out" 2>"$work/err" || rc=$?
}

# Errors in a document: the document | the place | the message after it.
bad_command="bad command: '[' must be followed by a letter or digit"
cases=(
    "first_line|1:11|$bad_command"
    "crlf_lines|12:5|$bad_command"
    "at_the_end|2:1|$bad_command"
    "block_edge|1024:64|$bad_command"
    "missing_ppd|3:3|the document names PPD 7, which the profile lacks"
)
for c in "${cases[@]}"; do
    IFS='|' read -r doc place text <<<"$c"
    line=${place%:*} column=${place#*:}
    # A single run.
    run "$doc.qxt" "$doc.wk1"
    expected="qx2wk1: $doc.qxt:$place: $text"
    [[ $rc -eq 255 ]] || fail "$doc: exit $rc, not 255"
    [[ $(cat "$work/err") == "$expected" ]] || fail "$doc: stderr is '$(cat "$work/err")', not '$expected'"
    [[ ! -e $doc.wk1 ]] || fail "$doc: a worksheet was written"
    # Standard input.
    rc=0
    "$program" -p "$doc.@qx" - "$doc.wk1" <"$doc.qxt" >"$work/out" 2>"$work/err" || rc=$?
    expected="qx2wk1: standard input:$place: $text"
    [[ $rc -eq 255 && $(cat "$work/err") == "$expected" ]] ||
        fail "$doc from standard input: exit $rc, stderr '$(cat "$work/err")', not '$expected'"
    # The batch: its failure line and its report.
    run -q -d "out-$doc" --report "$work/report" "$doc.qxt"
    expected="qx2wk1: $doc.qxt:$place: $text"
    [[ $rc -eq 255 ]] || fail "$doc with -d: exit $rc, not 255"
    [[ $(cat "$work/err") == "$expected" ]] || fail "$doc with -d: stderr is '$(cat "$work/err")', not '$expected'"
    python3 - "$work/report" "$doc.qxt:$place: $text" "$line" "$column" <<'PY' ||
import json, sys
report, message, line, column = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
(entry,) = [json.loads(l) for l in open(report, encoding="utf-8")]
assert (entry["status"], entry["message"], entry["line"], entry["column"]) == (255, message, line, column), entry
PY
        fail "$doc with -d: the report is not status 255 with its message, line $line and column $column: $(cat "$work/report")"
done

# An error in a profile names the profile and the line (the memory of the
# process opens as a file, but its first page cannot be read).
run -p /proc/self/mem "$ex/report.qxt" mem.wk1
expected="qx2wk1: /proc/self/mem:1: Input/output error"
[[ $rc -eq 255 && $(cat "$work/err") == "$expected" ]] ||
    fail "a profile that cannot be read: exit $rc, stderr '$(cat "$work/err")', not '$expected'"
cp "$ex/report.qxt" mem.qxt
run -q -p /proc/self/mem -d out-mem --report "$work/report" mem.qxt
python3 - "$work/report" <<'PY' || fail "a profile that cannot be read, with -d: the report is $(cat "$work/report")"
import json, sys
(entry,) = [json.loads(l) for l in open(sys.argv[1], encoding="utf-8")]
assert (entry["message"], entry["line"], entry["column"]) == ("/proc/self/mem:1: Input/output error", 1, None), entry
PY

# Warnings: the exit status stays 0, the worksheet is written, and the one
# line names the file. A profile whose line 14 is too long for the parser
# (as before, its rest is read as a line of its own, here a comment's).
cp "$ex/report.qxt" long.qxt
{
    for _ in $(seq 13); do echo "# note"; done
    printf '# %0120d\n' 0
    cat "$ex/report.@qx"
} >long.@qx
cases=(
    "empty|qx2wk1: empty.qxt: the document yields no cell: the worksheet is empty|NOCELLS"
    "long|qx2wk1: long.@qx:14: the line is over 99 characters with its newline: the rest is read as another line|LONGLINE"
)
for c in "${cases[@]}"; do
    IFS='|' read -r doc expected mnemonic <<<"$c"
    run "$doc.qxt" "$doc.wk1"
    [[ $rc -eq 0 ]] || fail "$doc: exit $rc, not 0"
    [[ -s $doc.wk1 ]] || fail "$doc: no worksheet"
    [[ $(cat "$work/err") == "$expected" ]] || fail "$doc: stderr is '$(cat "$work/err")', not '$expected'"
    run -q -d "out-$doc" --report "$work/report" "$doc.qxt"
    [[ $rc -eq 0 ]] || fail "$doc with -d: exit $rc, not 0"
    python3 - "$work/report" "$mnemonic" <<'PY' || fail "$doc with -d: the report does not list $mnemonic: $(cat "$work/report")"
import json, sys
(entry,) = [json.loads(l) for l in open(sys.argv[1], encoding="utf-8")]
assert entry["status"] == 0 and sys.argv[2] in entry["warnings"], entry
PY
done
cmp -s long.wk1 "$top/tests/examples/report.wk1" || fail "long: the worksheet is not the golden report.wk1"

# Standard output is named in words.
rc=0
"$program" "$ex/report.qxt" - >/dev/full 2>"$work/err" || rc=$?
expected="qx2wk1: standard output: No space left on device"
[[ $rc -eq 255 && $(cat "$work/err") == "$expected" ]] ||
    fail "standard output full: exit $rc, stderr '$(cat "$work/err")', not '$expected'"

# A reader that goes away: the run ends quietly with 141 (128 + SIGPIPE).
{
    head -n 5 "$ex/report.qxt"
    table=$(sed -n '6,12p' "$ex/report.qxt")
    for _ in $(seq 3000); do printf '%s\n' "$table"; done
} >big.qxt
cp "$ex/report.@qx" big.@qx
"$program" big.qxt - -f csv 2>"$work/err" | head -c 10 >/dev/null
rc=${PIPESTATUS[0]}
[[ $rc -eq 141 ]] || fail "broken pipe: exit $rc, not 141"
[[ ! -s $work/err ]] || fail "broken pipe: stderr is '$(cat "$work/err")', not empty"

if [[ $failures -ne 0 ]]; then
    echo "messages: $failures check(s) failed" >&2
    exit 1
fi
echo "messages: FILE:LINE:COLUMN in single runs, from standard input, in -d and its report; warnings; streams"
