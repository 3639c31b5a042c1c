#!/usr/bin/env bash
# Benchmark (not a test): generates a large document, a table of LINES rows
# with numbers in every column and a prose paragraph after every 50 rows, and
# times its conversion. Rows past the worksheet's last row are left out, so
# the run ends with status 1 and the dropped-cell message.
# Usage: bash bench/convert_large.sh PATH-TO-QX2WK1 [LINES]   (default 100000)
set -euo pipefail
program=${1:?usage: convert_large.sh QX2WK1 [LINES]}
lines=${2:-100000}
src=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cp "$src/examples/report.@qx" "$work/large.@qx"
awk -v n="$lines" 'BEGIN {
    printf "[a\"Large\";\"Bench\"][s1][z0;0;0;0;0;0;0;0;0;0;0;0;0;0]\n"
    printf "[c1;20]Benchmark document[N\n"
    for (i = 1; i <= n; i++) {
        if (i % 50 == 1) printf "[p2]Block %d of the generated figures follows in the table below.[N\n[e3]", i
        printf "[b1;\"\";0;0]Item %d[b2;\"\";0;0]%d[b3;\"\";0;0]$%d,%03d.%02d[b4;\"\";0;0]%d.%d%%", i, i % 9000, i % 900, i % 1000, i % 100, i % 50, i % 10
        printf (i % 50 == 0 || i == n) ? "[N\n" : "[R\n"
    }
    printf "[nR][Z"
}' >"$work/large.qxt"

size=$(wc -c <"$work/large.qxt")
echo "document: $lines table lines, $size bytes"
timer=()
if /usr/bin/time -f "" true 2>/dev/null; then timer=(/usr/bin/time -f "elapsed %e s, peak memory %M KiB"); fi
start=$(date +%s.%N)
rc=0
OKV="$src/catalog/" CONVERT="$src/catalog/" "${timer[@]}" "$program" "$work/large.qxt" "$work/large.wk1" </dev/null || rc=$?
end=$(date +%s.%N)
echo "exit status $rc, output $(wc -c <"$work/large.wk1") bytes, $(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }') s"
