#!/usr/bin/env bash
# Benchmark (not a test): one document of about 5 MiB converted to WK1 by the
# program and by the web page (the converter as WebAssembly, in headless
# Chromium), side by side in one run, and the web page's size.
#
# Usage: bash bench/web.sh [PROGRAM] [MIB]   (default: build/qx2wk1, 5)
#
# Needs the page built (bash web/build.sh) and tests/web's packages
# (npm ci there). Prints the median of three rounds each, after a warm-up:
# the program's wall time; the page's conversion in its worker (the bytes
# handed in, converted, handed back) and the time from the page's file
# chooser handing it the files to the grid's first rows shown, as the page
# measures them; the ratios to the program; then the page's files and their
# gzip size against the aims: the conversion within 3 times the program's
# time, and at most 1.5 MB compressed.
set -euo pipefail
# shellcheck source=lib.sh source-path=SCRIPTDIR
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

program=$(resolve_program "${1:-}")
mib=${2:-5}
make_workdir
build_helpers
web="$project_dir/web"
[ -f "$web/qx2wk1.wasm" ] || die "the page is not built: bash web/build.sh"
[ -d "$project_dir/tests/web/node_modules" ] || die "no packages in tests/web: (cd tests/web && npm ci)"

doc="$work/report.qxt"
write_report "$doc" "$mib"
echo "program:  $program"
echo "browser:  $(chromium --version 2>/dev/null | head -n 1 || echo "${CHROMIUM:-chromium}")"
echo "machine:  $(nproc) cores, $(uname -r)"
echo "document: $(awk -v b="$(wc -c <"$doc")" 'BEGIN { printf "%.1f MiB", b / 1048576 }')"
echo

walls=()
for round in 0 1 2 3; do
    measure -o "$work/log" -- "$program" "$doc" "$work/report.wk1"
    if [ "$m_status" != 0 ] && [ "$m_status" != 1 ]; then
        tail -n 5 "$work/log" >&2
        die "the program failed with status $m_status"
    fi
    [ "$round" = 0 ] || walls+=("$m_wall")
done
native=$(printf '%s\n' "${walls[@]}" | median)

node "$project_dir/tests/web/bench_page.js" --web "$web" --document "$doc" --profile "${doc%.*}.@qx" \
    --rounds 4 >"$work/page"
tail -n +2 "$work/page" >"$work/rounds"
in_worker=$(awk '{ print $1 / 1000 }' "$work/rounds" | median)
to_grid=$(awk '{ print $2 / 1000 }' "$work/rounds" | median)

printf '%-34s %9s %7s\n' "" "seconds" "ratio"
printf '%-34s %9.3f %7s\n' "program (native)" "$native" "1.00"
printf '%-34s %9.3f %7.2f\n' "page: conversion in the worker" "$in_worker" "$(awk -v a="$in_worker" -v b="$native" 'BEGIN { print a / b }')"
printf '%-34s %9.3f %7.2f\n' "page: files chosen to grid shown" "$to_grid" "$(awk -v a="$to_grid" -v b="$native" 'BEGIN { print a / b }')"
echo

total=0
gz_total=0
printf '%-16s %10s %10s\n' "file" "bytes" "gzip -9"
for f in index.html style.css app.js zip.js worker.js favicon.svg qx2wk1.js qx2wk1.wasm; do
    raw=$(wc -c <"$web/$f")
    gz=$(gzip -9c "$web/$f" | wc -c)
    total=$((total + raw))
    gz_total=$((gz_total + gz))
    printf '%-16s %10d %10d\n' "$f" "$raw" "$gz"
done
printf '%-16s %10d %10d\n' "all" "$total" "$gz_total"
echo
awk -v a="$in_worker" -v b="$native" 'BEGIN { r = a / b; printf "aim: conversion within 3x the program: %.2fx, %s\n", r, r <= 3 ? "met" : "NOT met" }'
awk -v g="$gz_total" 'BEGIN { printf "aim: at most 1.5 MB compressed: %.2f MB, %s\n", g / 1e6, g <= 1500000 ? "met" : "NOT met" }'
