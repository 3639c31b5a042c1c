#!/usr/bin/env bash
# Injected faults in single XLSX and CSV runs, as tests/scripts/faults.sh
# makes them for WK1: the preloaded shim of tests/faults/shim.c fails the
# K-th call of one kind (every kind it has: open, read, write, fsync,
# rename, unlink, allocation, ...). The bundled report is converted with
# -f xlsx and with -f csv into a folder that holds an older output; a first
# run traces every call, then each K of each kind (all up to 200, then a
# spread of about 150 more, the last included) fails in turn. Every run must
#   - end by no signal;
#   - end with 255, one line on standard error starting with "qx2wk1: "
#     (for memory, just "qx2wk1: Out of memory"), and the older output byte
#     for byte as it was; or with 0 and the correct output, without a word:
#     never with 0 and a wrong one. The calls the program is known to do
#     without are listed in TOLERATED; a run that finished correctly though
#     another call failed (one that had nothing to do: a write of no bytes,
#     an allocation the loader does without) is counted and shown;
#   - leave nothing beside the output, nor in TMPDIR.
# The workbook is made by a process of its own (see src/writer/sinks/
# xlsx_sink.cpp), which counts the calls it makes from the count at its
# start, as the shim's counts are the process's: the K-th call of a kind can
# fail in both processes of one run, and the calls of both are traced. An
# XLSX output is correct when its parts are the reference's, the creation
# time in the document properties aside. The counting run also shows that
# every file the XLSX library makes lies in TMPDIR.
#
# Only in the normal build: the sanitizers of the other builds intercept the
# allocator and the file calls themselves.
# Usage: bash faults_formats.sh PATH-TO-QX2WK1 SOURCE-DIR
set -euo pipefail
program=${1:?usage: faults_formats.sh QX2WK1 SOURCE_DIR}
src=${2:?usage: faults_formats.sh QX2WK1 SOURCE_DIR}
build=$(cd "$(dirname "$program")" && pwd)
case $build in
    *-asan | *-tsan)
        echo "faults_formats: sanitizer build, skipped (the sanitizers intercept the calls the shim fails)"
        exit 0
        ;;
esac
command -v cc >/dev/null || {
    echo "FAIL: no C compiler (cc) to build the fault shim" >&2
    exit 1
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A copy of its own: the build folder's program may be relinked meanwhile.
cp "$program" "$work/qx2wk1"
program=$work/qx2wk1
shim=$work/shim.so
cc -shared -fPIC -O2 -Wall -Wextra -Werror -o "$shim" "$src/tests/faults/shim.c" -ldl
mkdir -p "$work/in"
cp "$src/examples/report.qxt" "$src/examples/report.@qx" "$work/in/"
printf 'an older output\n' >"$work/old"

# Calls the program does without, as "KIND PATTERN -- REASON" (PATTERN: an
# extended regular expression on what the shim says of the call).
TOLERATED=(
    "open ^open [^ ]*/tmp/ O_TMPFILE$ -- the spool is then a file made by mkostemp and unlinked at once"
    "open ^f?open /proc/self/status$ -- the umask is then read with umask()"
    "read ^(fgets|getc|read) /proc/([0-9]+|self)/status$ -- the umask is then read with umask()"
    "alloc ^malloc [0-9]+ by libc\.so\.6 _IO_file_doallocate < -- glibc then gives the stream a one-byte buffer"
    "alloc ^malloc [0-9]+ by (libstdc\+\+\.so\.6|qx2wk1) _Znwm < (libstdc\+\+\.so\.6|qx2wk1) _ZnwmRKSt9nothrow_t$ -- a nothrow new, whose caller (stable_sort's buffer) does without"
    "unlink ^(unlink|remove) [^ ]*/qx2wk1-xlsx-[^/ ]*/[^/ ]+$ -- the XLSX library's temporary file is then removed with its folder"
)

tolerated() {
    local kind=$1 what=$2 entry rest pattern
    for entry in "${TOLERATED[@]}"; do
        rest=${entry#* }
        pattern=${rest%% -- *}
        [ "${entry%% *}" = "$kind" ] && [[ $what =~ $pattern ]] && return 0
    done
    return 1
}

status=0
fail() {
    echo "FAIL: $*" >&2
    status=1
}

# One run of FORMAT with the fault settings given: its exit status in $rc,
# the calls made to fail in $failed, one a line ("KIND K WHAT").
run() {
    local fmt=$1
    shift
    rm -rf "$work/out" "$work/tmp" "$work/log" "$work/stdout" "$work/stderr"
    mkdir -p "$work/out" "$work/tmp"
    cp "$work/old" "$work/out/report.$fmt"
    rc=0
    # (A run ended by a signal is reported below, not by the shell.)
    { env -u WK1ILCST -u WK1ILHSW OKV="$src/catalog/" CONVERT="$src/catalog/" TMPDIR="$work/tmp" \
        LD_PRELOAD="$shim" QX2WK1_FAULT_LOG="$work/log" "$@" \
        "$program" -f "$fmt" "$work/in/report.qxt" "$work/out/report.$fmt" \
        </dev/null >"$work/stdout" 2>"$work/stderr"; } 2>/dev/null || rc=$?
    failed=$(cat "$work/log" 2>/dev/null || true)
}

leftovers() {
    (cd "$work/out" && find . -mindepth 1 ! -name "report.$1")
    (cd "$work/tmp" && find . -mindepth 1)
}

# Whether the output is the correct one: the CSV golden, or the reference
# workbook part by part (the creation time aside).
correct() {
    if [ "$1" = csv ]; then
        cmp -s "$work/out/report.csv" "$src/tests/examples/report.csv"
        return
    fi
    python3 - "$work/out/report.xlsx" "$work/reference.xlsx" <<'PY'
import re, sys, zipfile
def parts(path):
    z = zipfile.ZipFile(path)
    if z.testzip() is not None:
        raise ValueError("a damaged member")
    got = {n: z.read(n) for n in z.namelist()}
    got["docProps/core.xml"] = re.sub(rb"<dcterms:(created|modified)[^<]*<", b"<", got.get("docProps/core.xml", b""))
    return got
try:
    sys.exit(0 if parts(sys.argv[1]) == parts(sys.argv[2]) else 1)
except Exception:
    sys.exit(1)
PY
}

runs=0 tolerated_runs=0 harmless_runs=0
check_run() {
    local fmt=$1 what=$2 kind=$3
    local calls left line all_tolerated=yes
    if [ -z "$failed" ]; then
        fail "$fmt $what: the call to fail was never made"
        return 0
    fi
    calls=$(while read -r line; do printf '%s; ' "${line#* * }"; done <<<"$failed")
    while read -r line; do
        tolerated "${line%% *}" "${line#* * }" || all_tolerated=no
    done <<<"$failed"
    left=$(leftovers "$fmt")
    [ -z "$left" ] || fail "$fmt $what ($calls): left behind: $(tr '\n' ' ' <<<"$left")"
    [ ! -s "$work/stdout" ] || fail "$fmt $what ($calls): printed on standard output"
    if [ "$rc" -eq 0 ]; then
        if ! correct "$fmt"; then
            fail "$fmt $what ($calls): exit status 0 with a wrong output"
        elif [ "$all_tolerated" = yes ]; then
            tolerated_runs=$((tolerated_runs + 1))
        else
            harmless_runs=$((harmless_runs + 1))
            echo "faults_formats: $fmt $what ($calls): finished correctly all the same"
        fi
        [ ! -s "$work/stderr" ] || fail "$fmt $what ($calls): finished with a message: $(head -n 1 "$work/stderr")"
        return 0
    fi
    if [ "$rc" -ne 255 ]; then
        fail "$fmt $what ($calls): exit status $rc, expected 255; stderr: $(head -c 300 "$work/stderr" | tr '\n' ' ')"
        return 0
    fi
    # A failed sync of the folder after the link leaves the new, complete
    # worksheet in place (its name may not last); any other fault the old one.
    if [[ $calls == "fsync "*"/out" ]] || [[ $calls == "fsync "*"/out; "* ]]; then
        cmp -s "$work/out/report.$fmt" "$work/old" || correct "$fmt" ||
            fail "$fmt $what ($calls): neither the old output nor a correct new one"
    else
        cmp -s "$work/out/report.$fmt" "$work/old" || fail "$fmt $what ($calls): the older output was changed"
    fi
    if [ "$kind" = alloc ]; then
        [ "$(cat "$work/stderr")" = "qx2wk1: Out of memory" ] ||
            fail "$fmt $what ($calls): standard error is not 'qx2wk1: Out of memory' but: $(head -c 300 "$work/stderr")"
    elif [[ $(head -n 1 "$work/stderr") != "qx2wk1: "?* ]]; then
        fail "$fmt $what ($calls): standard error does not start with 'qx2wk1: ': $(head -c 300 "$work/stderr")"
    elif [ "$(wc -l <"$work/stderr")" -ne 1 ]; then
        fail "$fmt $what ($calls): more than one line on standard error: $(head -c 300 "$work/stderr")"
    fi
}

# The K values tested for a count: all up to 200, then about 150 spread over
# the rest, the last one included.
ks() {
    local count=$1 k step
    for ((k = 1; k <= count && k <= 200; k++)); do echo "$k"; done
    if ((count > 200)); then
        step=$(((count - 200 + 149) / 150))
        for ((k = 200 + step; k < count; k += step)); do echo "$k"; done
        echo "$count"
    fi
}

for fmt in xlsx csv; do
    # The counting run: it must itself convert the report correctly. The
    # kinds are those the shim counts; the highest K of each is the trace's,
    # the worker's calls included.
    run "$fmt" QX2WK1_FAULT_COUNT=1 QX2WK1_FAULT_TRACE="$work/trace.$fmt"
    [ "$fmt" = csv ] || cp "$work/out/report.xlsx" "$work/reference.xlsx"
    counts=$(grep '^qx2wk1-fault-counts:' "$work/stderr" || true)
    read -ra kinds <<<"$(grep -oE ' [a-z]+=' <<<"$counts" | tr -d ' =' | tr '\n' ' ')"
    if [ "$rc" -ne 0 ] || ! correct "$fmt" || [ ! -s "$work/trace.$fmt" ] || [ "${#kinds[@]}" -eq 0 ]; then
        echo "FAIL: the counting run of $fmt did not convert the report (exit status $rc):" >&2
        cat "$work/stderr" >&2
        exit 1
    fi
    if [ "$fmt" = xlsx ]; then
        # Every file the run makes lies in TMPDIR or beside the output.
        made=$(awk '$1 == "open" && / O_(CREAT|TMPFILE)$/ { print $4 }' "$work/trace.xlsx" |
            grep -vE "^($work/tmp|$work/out)/" || true)
        [ -z "$made" ] || fail "xlsx: files made outside TMPDIR and the output's folder: $(tr '\n' ' ' <<<"$made")"
        grep -qE "^open [0-9]+ open $work/tmp/qx2wk1-xlsx-[^/ ]+/[^ ]+ O_CREAT$" "$work/trace.xlsx" ||
            fail "xlsx: the XLSX library made no file in a folder of its own in TMPDIR"
    fi
    summary=""
    for kind in "${kinds[@]}"; do
        count=$(awk -v k="$kind" '$1 == k && $2 > n { n = $2 } END { print n + 0 }' "$work/trace.$fmt")
        summary+=" $kind=$count"
        errnos=(default)
        [ "$kind" = open ] && errnos=(ENOENT EACCES)
        for e in "${errnos[@]}"; do
            for k in $(ks "$count"); do
                if [ "$e" = default ]; then
                    run "$fmt" QX2WK1_FAULT="$kind" QX2WK1_FAULT_AT="$k"
                else
                    run "$fmt" QX2WK1_FAULT="$kind" QX2WK1_FAULT_AT="$k" QX2WK1_FAULT_ERRNO="$e"
                fi
                label="$kind #$k"
                [ "$e" = default ] || label+=" $e"
                check_run "$fmt" "$label" "$kind"
                runs=$((runs + 1))
            done
        done
    done
    echo "faults_formats: calls of the $fmt run:$summary"
done

echo "faults_formats: $runs runs with failing calls; finished correctly: $tolerated_runs without a call" \
    "the program does without, $harmless_runs with a failed call that had nothing to do"
exit "$status"
