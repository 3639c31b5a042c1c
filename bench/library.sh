#!/usr/bin/env bash
# The library as programs embed it, against the program.
#
# Usage: bash bench/library.sh [BUILD_DIR]   (default: build of the project)
#
# Needs the build's program, its Python package (BUILD/python) and the
# Python it was built for. Measures, as medians of ROUNDS runs after a
# warm-up:
#   read-1MB        qx2wk1.read() of the 1 MiB report (bench/lib.sh
#                   write_report), in a Python that has imported the module,
#                   against `qx2wk1 -q -f csv` converting it, the process
#                   timed from start to end; the ratio (target: at most 1.5)
#   memory-1MB      qx2wk1.convert() from bytes into bytes against the same
#                   from the file into a file, CSV (informational)
#   threads         32 different documents (reports of 256 to 752 KiB)
#                   converted into memory by 1 thread and by 8 Python
#                   threads; the speed-up (target: at least 5, which the
#                   released GIL allows when the machine has 8 cores to
#                   spare: beside it, what 8 threads of hashing, work that
#                   also releases the GIL, get at the same time)
# Its last lines are `read-ratio:` and `threads-speedup:`.
set -euo pipefail
# shellcheck source=lib.sh source-path=SCRIPTDIR
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

build=$(cd "${1:-$project_dir/build}" 2>/dev/null && pwd) || die "no build folder ${1:-$project_dir/build}"
program=$(resolve_program "$build/qx2wk1")
[ -d "$build/python/qx2wk1" ] || die "no Python package in $build/python (a build with -DQX2WK1_PYTHON=ON)"
python=$(sed -n 's/^Python_EXECUTABLE:[A-Z]*=//p' "$build/CMakeCache.txt")
[ -x "${python:-}" ] || python=/usr/bin/python3
rounds=${ROUNDS:-7}
make_workdir
build_helpers

report="$work/report.qxt"
write_report "$report" 1
mkdir "$work/docs"
for k in $(seq 0 31); do
    awk -v bytes=$((262144 + k * 16384)) -f "$bench_dir/gen_report.awk" >"$work/body"
    {
        printf '[a"Report %d";"Finance"]\n[s1]\n[z0;0;0;0;0;0;0;0;0;0;0;0;0;0]\n' "$k"
        cat "$work/body"
        printf '[nR]\n[Z\n'
    } >"$work/docs/r$k.qxt"
    cp "$bench_dir/dense.@qx" "$work/docs/r$k.@qx"
done

echo "program:  $program"
echo "python:   $python ($build/python)"
echo "document: $(wc -c <"$report") bytes; 32 documents of $(cat "$work"/docs/*.qxt | wc -c) bytes in all"
echo "cores:    $(nproc), load $(cut -d' ' -f1-3 /proc/loadavg)"

# The program's CSV conversion, the whole process.
"$program" -q -f csv "$report" "$work/out.csv" || die "the program failed on the report"
for ((i = 0; i < rounds; i++)); do
    measure -- "$program" -q -f csv "$report" "$work/out.csv"
    echo "$m_wall"
done >"$work/program.times"
program_s=$(median <"$work/program.times")

PYTHONPATH=$build/python "$python" - "$report" "$work/docs" "$rounds" "$program_s" <<'PY'
import hashlib
import os
import statistics
import sys
import threading
import time

import qx2wk1

report, docs_dir, rounds, program_s = sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4])


def median_time(work, rounds):
    work()  # warm-up
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        work()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


sheet = qx2wk1.read(report)
read_s = median_time(lambda: qx2wk1.read(report), rounds)
print(f"read-1MB:       qx2wk1.read {read_s * 1000:.1f} ms ({len(sheet)} cells), "
      f"program to CSV {program_s * 1000:.1f} ms")

doc = open(report, "rb").read()
profile = open(os.path.splitext(report)[0] + ".@qx", "rb").read()
out = os.path.join(os.path.dirname(report), "memory.csv")
memory_s = median_time(lambda: qx2wk1.convert(doc, None, profile=profile, format="csv"), rounds)
files_s = median_time(lambda: qx2wk1.convert(report, out), rounds)
print(f"memory-1MB:     bytes to bytes {memory_s * 1000:.1f} ms, file to file {files_s * 1000:.1f} ms")

names = sorted(n for n in os.listdir(docs_dir) if n.endswith(".qxt"))
docs = []
for n in names:
    base = os.path.join(docs_dir, n[:-4])
    docs.append((open(base + ".qxt", "rb").read(), open(base + ".@qx", "rb").read(), n))


def convert_all(threads):
    jobs = list(range(len(docs)))
    lock = threading.Lock()

    def worker():
        while True:
            with lock:
                if not jobs:
                    return
                i = jobs.pop()
            d, p, n = docs[i]
            qx2wk1.convert(d, None, profile=p, format="wk1", name=n)

    workers = [threading.Thread(target=worker) for _ in range(threads)]
    for t in workers:
        t.start()
    for t in workers:
        t.join()


convert_all(8)  # warm-up


def pool(threads, jobs, work):
    left = list(range(jobs))
    lock = threading.Lock()

    def worker():
        while True:
            with lock:
                if not left:
                    return
                left.pop()
            work()

    workers = [threading.Thread(target=worker) for _ in range(threads)]
    for t in workers:
        t.start()
    for t in workers:
        t.join()


# What the machine gives 8 threads at the moment: the same pool hashing
# (work that releases the GIL and touches no file), timed alternately with
# the conversions.
block = b"x" * (4 << 20)
one, eight, base_one, base_eight = [], [], [], []
for _ in range(max(3, rounds // 2)):
    for times, threads in ((one, 1), (eight, 8)):
        start = time.perf_counter()
        convert_all(threads)
        times.append(time.perf_counter() - start)
    for times, threads in ((base_one, 1), (base_eight, 8)):
        start = time.perf_counter()
        pool(threads, 32, lambda: hashlib.sha256(block).digest())
        times.append(time.perf_counter() - start)
one_s, eight_s = statistics.median(one), statistics.median(eight)
baseline = statistics.median(base_one) / statistics.median(base_eight)
print(f"threads:        1 thread {one_s * 1000:.0f} ms, 8 threads {eight_s * 1000:.0f} ms; "
      f"the machine's 8 threads hashing: {baseline:.2f} x one")
print(f"read-ratio: {read_s / program_s:.2f} (qx2wk1.read / program to CSV; target <= 1.5)")
print(f"threads-speedup: {one_s / eight_s:.2f} (1 thread / 8 threads; target >= 5)")
PY
