#!/usr/bin/env bash
# Many small documents: the converter's batch mode at 1, 2, 4, 8 and all
# processors, against one process per document, on the disk and on tmpfs.
#
# Usage: bash bench/batch.sh [PROGRAM]   (default: build/qx2wk1 of the project)
#
# Generates 5000 documents of about 4 KB, of the bundled examples' kinds,
# each with its profile beside it, once in a folder on the disk (under /tmp,
# or BENCH_DISK) and once on tmpfs (/dev/shm, or BENCH_TMPFS); the
# worksheets go to one folder beside them, and the cell spools (TMPDIR) to
# one more, on the same file system. Then, in rounds, on each file system:
#   -j N     PROGRAM -d OUTDIR -j N INPUT...     for N = 1, 2, 4, 8, nproc
#   xargs    xargs -P nproc running one `PROGRAM IN OUT` per document
# and prints, side by side, the median rate of each (documents a second),
# its ratio to -j 1, and the ratio of -j nproc to xargs. When the program has
# no batch mode only xargs is measured.
set -euo pipefail
# shellcheck source=lib.sh source-path=SCRIPTDIR
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

program=$(resolve_program "${1:-}")
make_workdir
build_helpers

count=${BENCH_COUNT:-5000}
rounds=${BENCH_ROUNDS:-3}
cores=$(nproc)
jobs=(1 2 4 8)
[ "$cores" -gt 8 ] && jobs+=("$cores")

# The two places, each a scratch folder removed at the end.
disk_dir=$(mktemp -d "${BENCH_DISK:-/tmp}/qx2wk1-bench-disk.XXXXXX")
places=(disk)
dirs=("$disk_dir")
if tmpfs_dir=$(mktemp -d "${BENCH_TMPFS:-/dev/shm}/qx2wk1-bench-tmpfs.XXXXXX" 2>/dev/null); then
    places+=(tmpfs)
    dirs+=("$tmpfs_dir")
else
    echo "tmpfs: no folder can be made in ${BENCH_TMPFS:-/dev/shm}; the disk only"
fi
trap 'rm -rf "$work" "${dirs[@]}"' EXIT

for dir in "${dirs[@]}"; do
    mkdir "$dir/docs" "$dir/tmp"
    awk -v count="$count" -v dir="$dir/docs" -v examples="$project_dir/examples" -f "$bench_dir/gen_small.awk"
    (cd "$dir/docs" && for input in *.qxt; do printf '%s %s\n' "$input" "../out/${input%.qxt}.wk1"; done) >"$dir/pairs"
done
# Short relative names keep the command line small; every run starts in docs/.
cd "$disk_dir/docs"
inputs=(*.qxt)
[ "${#inputs[@]}" = "$count" ] || die "generated ${#inputs[@]} documents instead of $count"
kib=$(cat "${inputs[@]}" | wc -c | awk '{ printf "%.0f", $1 / 1024 }')

echo "program:   $program"
echo "documents: $count, $kib KiB in all, one output folder"
echo "cores:     $cores"
echo "places:    $(for i in "${!places[@]}"; do printf '%s %s (%s)  ' "${places[$i]}" "${dirs[$i]}" "$(stat -f -c %T "${dirs[$i]}")"; done)"

# run_side DIR SIDE: one timed run of SIDE in DIR; sets m_wall and checks
# that every worksheet was written.
run_side() {
    local dir=$1 side=$2
    rm -rf "$dir/out"
    mkdir "$dir/out"
    cd "$dir/docs"
    case $side in
        xargs) TMPDIR=$dir/tmp measure -i "$dir/pairs" -o "$work/log" -- xargs -P "$cores" -n 2 "$program" ;;
        *) TMPDIR=$dir/tmp measure -o "$work/log" -- "$program" -d ../out -j "$side" "${inputs[@]}" ;;
    esac
    local written
    written=$(find "$dir/out" -name '*.wk1' | wc -l)
    if [ "$m_status" != 0 ] || [ "$written" != "$count" ]; then
        echo "$side in $dir: status $m_status, $written of $count worksheets written:" >&2
        head -n 5 "$work/log" >&2
        exit 1
    fi
    : >"$work/log"
}

# The batch mode exists when it converts one document into the given folder.
probe="$work/probe"
mkdir "$probe"
(cd "$disk_dir/docs" && "$work/rusage" -o "$work/probe.log" "$program" -d "$probe" -j 1 "${inputs[0]}") >"$work/probe.status"
read -r probe_status _ <"$work/probe.status"
sides=(xargs)
if [ -f "$probe/${inputs[0]%.qxt}.wk1" ] && { [ "$probe_status" = 0 ] || [ "$probe_status" = 1 ]; }; then
    sides+=("${jobs[@]}")
else
    echo "batch mode: not supported by this program (-d OUTDIR -j N exited $probe_status: $(head -n 1 "$work/probe.log")); measuring xargs only"
fi

# Warm-up: the documents in the page cache, and every side must write the
# worksheets that one process per document writes.
for i in "${!places[@]}"; do
    dir=${dirs[$i]}
    for side in "${sides[@]}"; do
        run_side "$dir" "$side"
        if [ "$side" = xargs ]; then
            rm -rf "$dir/out-xargs"
            mv "$dir/out" "$dir/out-xargs"
        elif ! diff -rq "$dir/out-xargs" "$dir/out" >/dev/null; then
            echo "outputs:   -j $side on ${places[$i]} DIFFERS from one process per document" >&2
            exit 1
        fi
    done
    rm -rf "$dir/out-xargs"
done
[ "${#sides[@]}" -gt 1 ] && echo "outputs:   every -j writes the worksheets one process per document writes"

declare -A walls
for ((r = 0; r < rounds; r++)); do
    for i in "${!places[@]}"; do
        for side in "${sides[@]}"; do
            run_side "${dirs[$i]}" "$side"
            walls[${places[$i]},$side]+="$m_wall "
        done
    done
done

declare -A rate
for place in "${places[@]}"; do
    for side in "${sides[@]}"; do
        wall=$(tr ' ' '\n' <<<"${walls[$place,$side]}" | median)
        rate[$place,$side]=$(awk -v w="$wall" -v n="$count" 'BEGIN { printf "%.0f", n / w }')
    done
done

echo
printf '%-14s' ""
for place in "${places[@]}"; do printf '%24s' "$place"; done
echo
printf '%-14s' ""
for place in "${places[@]}"; do printf '%14s %9s' "docs/s" "x -j 1"; done
echo
for side in "${sides[@]}"; do
    if [ "$side" = xargs ]; then label="xargs -P $cores"; else label="-j $side"; fi
    printf '%-14s' "$label"
    for place in "${places[@]}"; do
        if [ "${#sides[@]}" -gt 1 ]; then
            printf '%14s %9s' "${rate[$place,$side]}" \
                "$(awk -v a="${rate[$place,$side]}" -v b="${rate[$place,1]}" 'BEGIN { printf "%.2f", a / b }')"
        else
            printf '%14s %9s' "${rate[$place,$side]}" "-"
        fi
    done
    echo
done
echo "(medians of $rounds rounds)"
if [ "${#sides[@]}" -gt 1 ]; then
    all=${jobs[-1]}
    printf '%-14s' "-j $all / xargs"
    for place in "${places[@]}"; do
        printf '%24s' "$(awk -v a="${rate[$place,$all]}" -v b="${rate[$place,xargs]}" 'BEGIN { printf "%.2f", a / b }')"
    done
    echo
    echo "targets: -j $all at least 8x -j 1 on tmpfs and 5x on the disk; at least 15x xargs"
fi
