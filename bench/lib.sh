# shellcheck shell=bash
# Shared by the benchmark scripts (sourced, not run): the project's paths,
# the program under test, a scratch directory, the measuring helpers and the
# generated documents.

bench_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
project_dir=$(cd "$bench_dir/.." && pwd)

# The converter reads its message catalogs from these directories.
export OKV="$project_dir/catalog/"
export CONVERT="$project_dir/catalog/"

die() {
    echo "$(basename "$0"): $*" >&2
    exit 2
}

# The program to measure as an absolute path: the argument as given (relative
# to the current directory, or looked up on PATH when it has no slash), by
# default build/qx2wk1 of the project.
resolve_program() {
    local given=${1:-}
    local path
    if [ -z "$given" ]; then
        path="$project_dir/build/qx2wk1"
    elif [[ $given == */* ]]; then
        path="$(cd "$(dirname "$given")" 2>/dev/null && pwd)" || die "no such program: $given"
        path="$path/$(basename "$given")"
    else
        path=$(command -v "$given") || die "no such program: $given"
    fi
    if [ ! -f "$path" ] || [ ! -x "$path" ]; then die "not an executable file: $path (build it, or pass the program to measure)"; fi
    printf '%s\n' "$path"
}

# A scratch directory under /tmp, removed when the script ends.
make_workdir() {
    work=$(mktemp -d /tmp/qx2wk1-bench.XXXXXX)
    trap 'rm -rf "$work"' EXIT
}

# Builds the measuring helper (and the byte loop) with the project's flags.
build_helpers() {
    local cc=${CC:-cc}
    "$cc" -O2 -g -Wall -Wextra -o "$work/rusage" "$bench_dir/rusage.c" || die "cannot build rusage.c"
    "$cc" -O2 -g -Wall -Wextra -o "$work/byteloop" "$bench_dir/byteloop.c" || die "cannot build byteloop.c"
}

# measure [RUSAGE-OPTIONS] -- COMMAND...: runs COMMAND once and sets
# m_status, m_wall, m_cpu (seconds) and m_rss (KiB) for the caller.
# shellcheck disable=SC2034
measure() {
    local opts=()
    while [ "$1" != "--" ]; do opts+=("$1"); shift; done
    shift
    read -r m_status m_wall m_cpu m_rss < <("$work/rusage" "${opts[@]}" "$@") || die "cannot run $1"
}

# The median of the numbers on standard input.
median() {
    sort -g | awk 'NF { v[++n] = $1 } END { if (n == 0) exit 1; print (n % 2) ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2 }'
}

# write_report FILE COPIES: the long report, its body of about 1 MiB repeated
# COPIES times between one header and one trailer, with its profile beside
# it. The body is generated once per scratch directory.
write_report() {
    local file=$1 copies=$2 i
    [ -f "$work/report-body" ] || awk -v bytes=1048576 -f "$bench_dir/gen_report.awk" >"$work/report-body"
    {
        printf '[a"Regional report";"Finance"]\n[s1]\n[z0;0;0;0;0;0;0;0;0;0;0;0;0;0]\n'
        for ((i = 0; i < copies; i++)); do cat "$work/report-body"; done
        printf '[nR]\n[Z\n'
    } >"$file"
    cp "$bench_dir/dense.@qx" "${file%.*}.@qx"
    # The document goes to the disk now, not while conversions are measured.
    sync
}
