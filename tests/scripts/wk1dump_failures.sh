#!/usr/bin/env bash
# Checks how wk1dump fails, in each of its views (the record listing, --sheet
# and --json): for every file it cannot read or refuses, one line on standard
# error, "wk1dump: FILE: reason" with the system's reason where there is one,
# and exit status 1 (truncated, malformed, too large) or 2 (cannot be read,
# standard output cannot be written), never an abort; what was read before a
# fault is printed, and nothing when nothing was read.
# Usage: bash wk1dump_failures.sh PATH-TO-QX2WK1 SOURCE-DIR (wk1dump lies beside qx2wk1)
set -euo pipefail
program=${1:?usage: wk1dump_failures.sh QX2WK1 SOURCE_DIR}
src=${2:?usage: wk1dump_failures.sh QX2WK1 SOURCE_DIR}
dump=$(dirname "$program")/wk1dump
report=$src/tests/examples/report.wk1
python=/usr/bin/python3
# shellcheck source=checks.bash
. "$(dirname "${BASH_SOURCE[0]}")/checks.bash"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The files. The report's NUMBER at 000670 is where it is cut.
mkdir "$work/dir"
: >"$work/empty.wk1"
head -c $((0x670 + 9)) "$report" >"$work/cut-body.wk1"
head -c $((0x670 + 2)) "$report" >"$work/cut-header.wk1"
size=$(wc -c <"$report")
head -c $((size - 4)) "$report" >"$work/no-eof.wk1"
{ cat "$report"; printf '\001\000\000\000'; } >"$work/after-eof.wk1"
tail -c +7 "$report" >"$work/no-bof.wk1"
truncate -s 300M "$work/huge.wk1"  # sparse: no disk, all zeros
"$python" - "$work" <<'PY'
import struct, sys
folder = sys.argv[1]
def rec(op, body): return struct.pack('<HH', op, len(body)) + body
bof, eof = rec(0, b'\x06\x04'), rec(1, b'')
bodies = {
    'no-nul': rec(0x0F, b'\xff\x00\x00\x00\x00\'abc'),  # a LABEL without its closing 0x00
    'outside': rec(0x0E, b'\xff' + struct.pack('<HHd', 0, 8192, 1.0)),  # row 8193
    'wide': rec(7, struct.pack('<HHBBH', 0, 0, 0x71, 0, 300) + bytes(24)),  # default width 300
    'short-code': rec(0x10, b'\xff' + struct.pack('<HHdH', 0, 0, 1.0, 9) + b'\x03'),  # 9 bytes of code said, 1 there
    'wks-window': rec(7, bytes(30)),  # a WINDOW1 of 30 bytes; WKS has 31
}
for name, body in bodies.items():
    version = b'\x04\x04' if name.startswith('wks') else b'\x06\x04'
    with open(f'{folder}/{name}.wk1', 'wb') as f:
        f.write(rec(0, version) + rec(0x0E, b'\xf1' + struct.pack('<HHd', 0, 0, 5.0)) + body + eof)
PY

# As root every file can be opened: a file that cannot be is had by running
# as nobody, who cannot enter the work folder, where that is possible.
: >"$work/locked.wk1"
chmod 000 "$work/locked.wk1"
as_other=()
if [ "$(id -u)" -eq 0 ]; then
    as_other=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    "${as_other[@]}" "$dump" --version >/dev/null 2>&1 || as_other=(skip)
fi

# One failure a line: a name, standard input ("<FILE" read from a file,
# "|COMMAND" a pipe from the command, "-" none), the arguments before the
# view, the exit status, whether anything is printed (+ or -) and the line
# expected on standard error. Each runs in every view.
table=$(
    cat <<EOF
directory|-|$work/dir|2|-|wk1dump: $work/dir: Is a directory
missing|-|$work/missing.wk1|2|-|wk1dump: $work/missing.wk1: No such file or directory
no permission|-|$work/locked.wk1|2|-|wk1dump: $work/locked.wk1: Permission denied
read error|-|/proc/self/mem|2|-|wk1dump: /proc/self/mem: Input/output error
empty|-|$work/empty.wk1|1|-|wk1dump: $work/empty.wk1: malformed at offset 000000: empty file
no BOF|-|$work/no-bof.wk1|1|-|wk1dump: $work/no-bof.wk1: malformed at offset 000000: the file does not start with a BOF record
zeros|-|/dev/zero|1|-|wk1dump: /dev/zero: malformed at offset 000000: body of 0 bytes, 2 needed
cut in a body|-|$work/cut-body.wk1|1|+|wk1dump: $work/cut-body.wk1: malformed at offset 000670: record body cut off (13 bytes announced, 5 left)
cut in a header|-|$work/cut-header.wk1|1|+|wk1dump: $work/cut-header.wk1: malformed at offset 000670: record header cut off
no EOF|-|$work/no-eof.wk1|1|+|wk1dump: $work/no-eof.wk1: malformed at offset $(printf %06X $((size - 4))): no EOF record at the end
after EOF|-|$work/after-eof.wk1|1|+|wk1dump: $work/after-eof.wk1: malformed at offset $(printf %06X "$size"): bytes after the EOF record
label without 0x00|-|$work/no-nul.wk1|1|+|wk1dump: $work/no-nul.wk1: malformed at offset 000017: label text without its closing 0x00
cell outside|-|$work/outside.wk1|1|+|wk1dump: $work/outside.wk1: malformed at offset 000017: cell at column 0, row 8192 is outside the worksheet
default width|-|$work/wide.wk1|1|+|wk1dump: $work/wide.wk1: malformed at offset 000017: default column width 300 past 255
formula code cut|-|$work/short-code.wk1|1|+|wk1dump: $work/short-code.wk1: malformed at offset 000017: formula code of 9 bytes, 1 in the record
WKS window|-|$work/wks-window.wk1|1|+|wk1dump: $work/wks-window.wk1: malformed at offset 000017: body of 30 bytes, 31 needed
too large|-|$work/huge.wk1|1|-|wk1dump: $work/huge.wk1: too large: over 256 MiB, more than a worksheet file holds
stdin directory|<$work/dir|-|2|-|wk1dump: standard input: Is a directory
stdin cut|<$work/cut-body.wk1|-|1|+|wk1dump: standard input: malformed at offset 000670: record body cut off (13 bytes announced, 5 left)
pipe cut|cat $work/cut-header.wk1|-|1|+|wk1dump: standard input: malformed at offset 000670: record header cut off
endless pipe|$python $work/endless.py|-|1|+|wk1dump: standard input: too large: over 256 MiB, more than a worksheet file holds
EOF
)
# A stream of records without end: a BOF, a number, then records of a kind
# no view keeps, 64 KiB each, until the reader stops taking them.
cat >"$work/endless.py" <<'PY'
import struct, sys
out = sys.stdout.buffer
block = (struct.pack('<HH', 0x00FF, 65535) + bytes(65535)) * 16
try:
    out.write(struct.pack('<HHH', 0, 2, 0x0406) + struct.pack('<HHBHHd', 0x0E, 13, 0xF1, 0, 0, 5.0))
    while True:
        out.write(block)
except BrokenPipeError:
    sys.stderr.close()  # nothing to say: the reader has stopped, as it should
PY

cases=0 failed=0
while IFS='|' read -r name input target want printed message; do
    runner=()
    if [ "$name" = "no permission" ]; then
        runner=("${as_other[@]}")
        if [ "${runner[*]}" = skip ]; then
            echo "skipped: $name (cannot run as another user here)"
            continue
        fi
    fi
    for view in listing --sheet --json; do
        args=()
        if [ "$view" != listing ]; then args+=("$view"); fi
        if [ "$target" = - ]; then args+=(-); else args+=("$target"); fi
        what="$name ($view)"
        before=$failures
        rc=0
        case $input in
            -) "${runner[@]}" "$dump" "${args[@]}" >"$work/out" 2>"$work/err" </dev/null || rc=$? ;;
            \<*) "$dump" "${args[@]}" >"$work/out" 2>"$work/err" <"${input#<}" || rc=$? ;;
            *)
                # shellcheck disable=SC2086  # the command's words
                $input | "$dump" "${args[@]}" >"$work/out" 2>"$work/err" || rc=$?
                ;;
        esac
        [ "$rc" -eq "$want" ] || fail "$what: exit status $rc, expected $want"
        if [ "$(cat "$work/err")" != "$message" ]; then
            fail "$what: standard error is not '$message':"
            head -c 2000 "$work/err" >&2
        fi
        if [ "$printed" = - ] && [ -s "$work/out" ]; then
            fail "$what: printed $(wc -c <"$work/out") bytes though nothing was read"
        elif [ "$printed" = + ] && [ ! -s "$work/out" ]; then
            fail "$what: printed nothing of what was read"
        fi
        # The JSON of what was read is a whole document that names the fault.
        if [ "$view" = --json ] && [ -s "$work/out" ] &&
            ! "$python" -c 'import json, sys; d = json.load(open(sys.argv[1])); sys.exit(d["fault"] is None)' \
                "$work/out"; then
            fail "$what: the JSON is not a document with its fault"
        fi
        cases=$((cases + 1))
        if [ "$failures" -gt "$before" ]; then failed=$((failed + 1)); fi
    done
done <<<"$table"

# Standard output that cannot be written: the reason, exit status 2.
for view in listing --sheet --json --version; do
    args=("$report")
    if [ "$view" = --version ]; then args=(--version); elif [ "$view" != listing ]; then args=("$view" "$report"); fi
    before=$failures
    rc=0
    "$dump" "${args[@]}" >/dev/full 2>"$work/err" || rc=$?
    [ "$rc" -eq 2 ] || fail "full disk ($view): exit status $rc, expected 2"
    [ "$(cat "$work/err")" = "wk1dump: standard output: No space left on device" ] ||
        fail "full disk ($view): standard error: $(cat "$work/err")"
    cases=$((cases + 1))
    if [ "$failures" -gt "$before" ]; then failed=$((failed + 1)); fi
done

echo "$((cases - failed)) passed, $failed failed"
[ "$failures" -eq 0 ]
