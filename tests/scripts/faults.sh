#!/usr/bin/env bash
# Injected faults: a preloaded shim (tests/faults/shim.c) makes the K-th
# call of one kind fail: opening a file, reading, writing, syncing,
# renaming, removing, allocating memory, linking, setting permissions. A run of the bundled report, into a
# folder that holds an older worksheet, is first made with the shim only
# counting; then, for every kind and every K up to its count, the run with
# that call failing must
#   - end with 255 and say why on standard error, in one line starting with
#     "qx2wk1: " (for memory, exactly "qx2wk1: Out of memory");
#   - leave the older worksheet byte for byte as it was;
#   - leave no temporary file beside it or in TMPDIR.
# A read error is never taken for the end of the input: it ends the run.
# A few calls fail without harm, because the program does without them; a
# run whose failed call is one of those (TOLERATED below) may instead finish
# with 0 and the correct worksheet. One call fails once the worksheet is in
# place (IN_PLACE below): the run then fails, but the worksheet there is the
# whole new one.
#
# A kind with many calls (memory, or a stream read or written a byte at a
# time) is tested at every K up to 200 and then at a spread of about 150
# more, the last call included.
#
# A second scenario makes the kernel's nameless spool file unavailable, so
# that the spool is created with a name and unlinked at once: each of those
# unlinks failing must still leave nothing behind. A third makes the output's
# folder refuse nameless files, so that the worksheet is written to a
# temporary file with a name and renamed: every call of that run failing.
# A fourth makes a new worksheet, where nothing may be left at all. A fifth
# converts the report with the batch mode (-d, its worksheets synced in a
# group by a thread of their own, then linked into place by the worker), with
# every allocation, sync, open, rename and link failing in turn: the run ends
# with 255 and a message, the older worksheet as it was (or, for a call made
# once it was in place, the new one whole), and nothing left behind; a sync
# that fails never lets the unsynced worksheet replace the older one.
#
# Only in the normal build: the sanitizers of the other builds intercept the
# allocator and the file calls themselves.
# Usage: bash faults.sh PATH-TO-QX2WK1 SOURCE-DIR
set -euo pipefail
program=${1:?usage: faults.sh QX2WK1 SOURCE_DIR}
src=${2:?usage: faults.sh QX2WK1 SOURCE_DIR}
build=$(cd "$(dirname "$program")" && pwd)
case $build in
    *-asan | *-tsan)
        echo "faults: sanitizer build, skipped (the sanitizers intercept the calls the shim fails)"
        exit 0
        ;;
esac
if ! command -v cc >/dev/null; then
    echo "FAIL: no C compiler (cc) to build the fault shim" >&2
    exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A copy of its own: the counts must hold for every run, and the build
# folder's program may be relinked meanwhile (by a test that packages it).
cp "$program" "$work/qx2wk1"
program=$work/qx2wk1
shim=$work/shim.so
cc -shared -fPIC -O2 -Wall -Wextra -Werror -o "$shim" "$src/tests/faults/shim.c" -ldl

mkdir -p "$work/in"
cp "$src/examples/report.qxt" "$src/examples/report.@qx" "$work/in/"
golden=$src/tests/examples/report.wk1
printf 'an older worksheet\n' >"$work/old.wk1"

# Calls the program does without, as "KIND PATTERN -- REASON": PATTERN is an
# extended regular expression on what the shim says of the call ("open
# /run/tmp/ O_TMPFILE", "malloc 4096 by libc.so.6 _IO_file_doallocate <
# libc.so.6 _IO_doallocbuf").
TOLERATED=(
    "open ^open [^ ]*/tmp/ O_TMPFILE$ -- the spool is then a file made by mkostemp and unlinked at once"
    "open ^f?open /proc/self/status$ -- the umask is then read with umask()"
    "read ^(fgets|getc|read) /proc/([0-9]+|self)/status$ -- the umask is then read with umask()"
    "alloc ^malloc [0-9]+ by libc\.so\.6 _IO_file_doallocate < -- glibc then gives the stream a one-byte buffer"
    "alloc ^malloc [0-9]+ by (libstdc\+\+\.so\.6|qx2wk1) _Znwm < (libstdc\+\+\.so\.6|qx2wk1) _ZnwmRKSt9nothrow_t$ -- a nothrow new, whose caller (stable_sort's buffer) does without"
    "open ^fopen [^ ]*/catalog/(bmenus|udf)\.msg$ -- with -d the catalogs are read once; failing that, each conversion reads them itself"
    "alloc ^malloc [0-9]+ by libc\.so\.6 \? < qx2wk1 \?$ -- likewise (the stream of a catalog)"
    "open ^open [^ ]*/out$ -- with -d the planner reads the output folder; failing that, each worker looks up its output itself"
    "alloc ^malloc [0-9]+ by libc\.so\.6 \? < libc\.so\.6 fdopendir$ -- likewise"
    "alloc ^calloc [0-9]+ by ld-linux[^ ]* \? < ld-linux[^ ]* _dl_allocate_tls$ -- a thread the system does not give: the batch does with fewer"
)

# Calls made once the worksheet is in place, as TOLERATED: a failure ends the
# run with 255, and the worksheet in place is the new one, whole.
IN_PLACE=(
    "fsync ^fsync [^ ]*/out$ -- the folder's sync after the link or rename: the name may not last"
)

tolerated() {
    local kind=$1 what=$2 entry rest pattern
    local -n list=${3:-TOLERATED}
    for entry in "${list[@]}"; do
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

# Whether the output folder holds an older worksheet ("yes"), or the run
# makes a new one ("no"); whether the run is a single one or the batch mode.
older=yes
mode=single

# One run with the fault settings in the environment given: its exit status
# in $rc, the failed call in $failed.
run() {
    local operands=("$work/in/report.qxt" "$work/out/report.wk1")
    [ "$mode" = single ] || operands=(-q -d "$work/out" -j 1 "$work/in/report.qxt")
    rm -rf "$work/out" "$work/tmp" "$work/log" "$work/stdout" "$work/stderr"
    mkdir -p "$work/out" "$work/tmp"
    [ "$older" = no ] || cp "$work/old.wk1" "$work/out/report.wk1"
    rc=0
    # (A run killed by a signal is reported below, not by the shell.)
    { env -u WK1ILCST -u WK1ILHSW OKV="$src/catalog/" CONVERT="$src/catalog/" TMPDIR="$work/tmp" \
        LD_PRELOAD="$shim" QX2WK1_FAULT_LOG="$work/log" "$@" \
        "$program" "${operands[@]}" </dev/null >"$work/stdout" 2>"$work/stderr"; } 2>/dev/null || rc=$?
    failed=$(cat "$work/log" 2>/dev/null || true)
}

# What the folders hold besides the worksheet.
leftovers() {
    (cd "$work/out" && find . -mindepth 1 ! -name report.wk1)
    (cd "$work/tmp" && find . -mindepth 1)
}

# Checks the last run, made with a call of KIND failing; WHAT names the case.
check_run() {
    local what=$1 kind=$2
    local call=${failed#* * }
    local left
    left=$(leftovers)
    if [ -z "$failed" ]; then
        fail "$what: the call to fail was never made (the run made fewer calls than the counting run); exit status $rc; stderr: $(head -c 300 "$work/stderr" | tr "\n" " ")"
        return 0
    fi
    if [ -n "$left" ]; then
        fail "$what ($call): left behind: $(tr '\n' ' ' <<<"$left")"
    fi
    if [ -s "$work/stdout" ]; then
        fail "$what ($call): printed on standard output"
    fi
    if [ "$rc" -eq 0 ] && tolerated "$kind" "$call"; then
        cmp -s "$work/out/report.wk1" "$golden" || fail "$what ($call): finished, but the worksheet is wrong"
        [ -s "$work/stderr" ] && fail "$what ($call): finished with a message: $(head -n 1 "$work/stderr")"
        [ -z "$left" ] && tolerated_runs=$((tolerated_runs + 1))
        [ -n "${FAULTS_VERBOSE:-}" ] && echo "faults: $what ($call) finished without it"
        return 0
    fi
    if [ "$rc" -ne 255 ]; then
        fail "$what ($call): exit status $rc, expected 255; stderr: $(head -c 300 "$work/stderr" | tr "\n" " ")"
        return 0
    fi
    if [ "$mode" = batch ]; then
        # A call after the worksheet went into place (the last sync, for its
        # name; memory, for its report) may leave the new one there, whole.
        if ! cmp -s "$work/out/report.wk1" "$work/old.wk1"; then
            if [ "$kind" = fsync ] && [ "${failed#fsync 1 }" != "$failed" ]; then
                fail "$what ($call): the group's sync failed, yet the worksheet replaced the older one"
            elif [ "$kind" != alloc ] && [ "$kind" != fsync ]; then
                fail "$what ($call): the older worksheet was changed"
            elif ! cmp -s "$work/out/report.wk1" "$golden"; then
                fail "$what ($call): the worksheet is neither the older one nor the new one"
            fi
        fi
        [ -s "$work/stderr" ] || fail "$what ($call): a failed batch said nothing"
        if grep -qv '^qx2wk1: .' "$work/stderr"; then
            fail "$what ($call): standard error has a line not starting with 'qx2wk1: ': $(head -c 300 "$work/stderr")"
        fi
        return 0
    fi
    if tolerated "$kind" "$call" IN_PLACE; then
        cmp -s "$work/out/report.wk1" "$golden" || fail "$what ($call): the worksheet in place is not the new one"
    elif [ "$older" = no ]; then
        [ ! -e "$work/out/report.wk1" ] || fail "$what ($call): a failed run left a worksheet"
    else
        cmp -s "$work/out/report.wk1" "$work/old.wk1" || fail "$what ($call): the older worksheet was changed"
    fi
    local first
    first=$(head -n 1 "$work/stderr")
    if [ "$kind" = alloc ]; then
        [ "$(cat "$work/stderr")" = "qx2wk1: Out of memory" ] ||
            fail "$what ($call): standard error is not 'qx2wk1: Out of memory' but: $(head -c 300 "$work/stderr")"
    elif [[ $first != "qx2wk1: "?* ]]; then
        fail "$what ($call): standard error does not start with 'qx2wk1: ': $(head -c 300 "$work/stderr")"
    elif [ "$(wc -l <"$work/stderr")" -ne 1 ]; then
        fail "$what ($call): more than one line on standard error: $(head -c 300 "$work/stderr")"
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

# The counting run: it must itself convert the report correctly.
run QX2WK1_FAULT_COUNT=1 QX2WK1_FAULT_TRACE="$work/trace"
counts=$(grep '^qx2wk1-fault-counts:' "$work/stderr" || true)
if [ "$rc" -ne 0 ] || ! cmp -s "$work/out/report.wk1" "$golden" || [ -z "$counts" ]; then
    echo "FAIL: the counting run did not convert the report (exit status $rc):" >&2
    cat "$work/stderr" >&2
    exit 1
fi
echo "faults: calls of the report's run: ${counts#qx2wk1-fault-counts: }"

runs=0
tolerated_runs=0
for kind in open read write fsync rename unlink alloc link chmod; do
    count=$(grep -oE " $kind=[0-9]+" <<<"$counts" | cut -d= -f2)
    errnos=(default)
    [ "$kind" = open ] && errnos=(ENOENT EACCES)
    for e in "${errnos[@]}"; do
        for k in $(ks "$count"); do
            if [ "$e" = default ]; then
                run QX2WK1_FAULT="$kind" QX2WK1_FAULT_AT="$k"
            else
                run QX2WK1_FAULT="$kind" QX2WK1_FAULT_AT="$k" QX2WK1_FAULT_ERRNO="$e"
            fi
            label="$kind #$k"
            [ "$e" = default ] || label+=" $e"
            check_run "$label" "$kind"
            runs=$((runs + 1))
        done
    done
done

# The spool with a name: the nameless spool's open fails (which the program
# does without), so the spool is made by name and unlinked.
tmpfile_open=$(awk '$1 == "open" && $3 == "open" && $4 ~ /\/tmp\/$/ && $5 == "O_TMPFILE" { print $2; exit }' "$work/trace")
if [ -n "$tmpfile_open" ]; then
    run QX2WK1_FAULT="open@$tmpfile_open" QX2WK1_FAULT_COUNT=1
    unlinks=$(grep -oE ' unlink=[0-9]+' "$work/stderr" | cut -d= -f2 || true)
    if [ "$rc" -ne 0 ] || [ "${unlinks:-0}" -lt 1 ] || [ -n "$(leftovers)" ]; then
        fail "the spool made by name: exit status $rc, ${unlinks:-no} unlinks, left: $(leftovers | tr '\n' ' ')"
    else
        for ((k = 1; k <= unlinks; k++)); do
            run QX2WK1_FAULT="open@$tmpfile_open,unlink@$k"
            failed=${failed##*$'\n'}
            check_run "unlink #$k of the spool made by name" unlink
            runs=$((runs + 1))
        done
    fi
fi

# The output's folder refuses nameless files (as some file systems do): the
# worksheet goes to a temporary file with a short name beside it, which is
# renamed over the older one. Every call of that run fails in turn.
output_open=$(awk '$1 == "open" && $3 == "open" && $4 ~ /\/out\/$/ && $5 == "O_TMPFILE" { print $2; exit }' "$work/trace")
if [ -z "$output_open" ]; then
    fail "the output is not made as a nameless file in its folder"
else
    refused="open@$output_open:EOPNOTSUPP"
    run QX2WK1_FAULT="$refused" QX2WK1_FAULT_COUNT=1 QX2WK1_FAULT_TRACE="$work/trace.named"
    named=$(grep '^qx2wk1-fault-counts:' "$work/stderr" || true)
    if [ "$rc" -ne 0 ] || ! cmp -s "$work/out/report.wk1" "$golden" || [ -n "$(leftovers)" ] ||
        ! grep -q '^rename [0-9]* rename [^ ]*/out/\.qx2wk1-' "$work/trace.named"; then
        fail "a folder without nameless files: exit status $rc, left: $(leftovers | tr '\n' ' ')"
    else
        while read -r kind k; do
            run QX2WK1_FAULT="$refused,$kind@$k"
            failed=${failed##*$'\n'}
            check_run "$kind #$k with a named temporary file" "$kind"
            runs=$((runs + 1))
        done < <(awk -v skip="$output_open" '$1 ~ /^(open|write|fsync|rename|unlink|chmod)$/ && !($1 == "open" && $2 == skip) { print $1, $2 }' \
            "$work/trace.named")
    fi
fi

# A new worksheet: the umask is read for its permissions, and a failed run
# leaves no worksheet at all. The calls that differ from the runs above:
# opening, syncing, renaming, linking, setting permissions and reading the
# process's status.
older=no
run QX2WK1_FAULT_COUNT=1 QX2WK1_FAULT_TRACE="$work/trace.new"
if [ "$rc" -ne 0 ] || ! cmp -s "$work/out/report.wk1" "$golden"; then
    fail "a new worksheet: the counting run ended with $rc: $(head -c 300 "$work/stderr" | tr '\n' ' ')"
else
    while read -r kind k; do
        for e in default $([ "$kind" = open ] && echo EACCES); do
            if [ "$e" = default ]; then
                run QX2WK1_FAULT="$kind" QX2WK1_FAULT_AT="$k"
            else
                run QX2WK1_FAULT="$kind" QX2WK1_FAULT_AT="$k" QX2WK1_FAULT_ERRNO="$e"
            fi
            label="$kind #$k of a new worksheet"
            [ "$e" = default ] || label+=" $e"
            check_run "$label" "$kind"
            runs=$((runs + 1))
        done
    done < <(awk '$1 ~ /^(open|fsync|rename|link|chmod)$/ || ($1 == "read" && $4 ~ /^\/proc\/[0-9]+\/status$/) { print $1, $2 }' \
        "$work/trace.new")
fi

# The batch mode over an older worksheet.
older=yes
mode=batch
run QX2WK1_FAULT_COUNT=1 QX2WK1_FAULT_TRACE="$work/trace.batch"
batch_counts=$(grep '^qx2wk1-fault-counts:' "$work/stderr" || true)
if [ "$rc" -ne 0 ] || ! cmp -s "$work/out/report.wk1" "$golden" || [ -z "$batch_counts" ] || [ -n "$(leftovers)" ]; then
    fail "the batch's counting run ended with $rc: $(head -c 300 "$work/stderr" | tr '\n' ' ')"
else
    echo "faults: calls of the batch's run: ${batch_counts#qx2wk1-fault-counts: }"
    grep -q '^fsync 1 syncfs ' "$work/trace.batch" || fail "the batch's run syncs its worksheet otherwise than by syncfs"
    for kind in alloc fsync open rename link; do
        count=$(grep -oE " $kind=[0-9]+" <<<"$batch_counts" | cut -d= -f2)
        for k in $(ks "$count"); do
            run QX2WK1_FAULT="$kind" QX2WK1_FAULT_AT="$k"
            if [ -z "$failed" ] && [ "$rc" -eq 0 ] && cmp -s "$work/out/report.wk1" "$golden" &&
                [ -z "$(leftovers)" ]; then
                # The threads' calls interleave as the machine lets them: a
                # run that finished correctly without reaching the call is
                # made once more, and the call must be reached then.
                echo "faults: $kind #$k in the batch mode: the run finished before the call; run again"
                run QX2WK1_FAULT="$kind" QX2WK1_FAULT_AT="$k"
            fi
            check_run "$kind #$k in the batch mode" "$kind"
            runs=$((runs + 1))
        done
    done
fi

echo "faults: $runs runs with one failing call, $tolerated_runs of them finished correctly without the call"
exit "$status"
