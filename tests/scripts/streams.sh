#!/usr/bin/env bash
# The command line around the conversion: standard input and output as '-',
# the profile option in its forms, usage errors (which write nothing), the
# refusal to write a worksheet to a terminal, the status line and -q on a
# terminal, and the diagnostics for a missing input, a missing profile and an
# output that cannot be created.
# Usage: bash streams.sh BUILD/qx2wk1 SOURCE_DIR
set -uo pipefail
program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
top=$(cd "$2" && pwd)
ex=$top/examples
golden=$top/tests/examples/report.wk1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck source=checks.bash
. "$(dirname "${BASH_SOURCE[0]}")/checks.bash"
# The shipped catalogs, whatever may be installed on this machine.
export OKV=$top/catalog/ CONVERT=$top/catalog/

# A fresh, empty folder for one case.
n=0
fresh() {
    n=$((n + 1))
    dir=$work/case$n
    mkdir "$dir"
}

# Runs the program in $dir with the given standard input; sets rc and leaves
# standard output and error in $work/out and $work/err.
run_in() {
    local input=$1
    shift
    rc=0
    (cd "$dir" && "$program" "$@" <"$input" >"$work/out" 2>"$work/err") || rc=$?
}

# Runs the program with standard output (mode out) or standard error (mode
# err) on a new terminal; what reached the terminal goes to $work/tty, the
# other stream to $work/other. Standard input is inherited: give it as a
# redirection, not through a pipe, so that rc is set here. A program that
# has not ended after 60 s (waiting for a key, say) is killed: exit 124.
cat >"$work/on_tty.py" <<'PY'
import os, pty, select, subprocess, sys, time
mode, tty_file, other_file, cwd = sys.argv[1:5]
master, slave = pty.openpty()
with open(other_file, "wb") as other:
    streams = {"stdout": slave, "stderr": other} if mode == "out" else {"stdout": other, "stderr": slave}
    child = subprocess.Popen(sys.argv[5:], cwd=cwd, **streams)
    os.close(slave)
    seen = b""
    deadline = time.monotonic() + 60
    timed_out = False
    while True:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([master], [], [], left)[0]:
            timed_out = True
            child.kill()
            break
        try:
            block = os.read(master, 4096)
        except OSError:  # the terminal is gone once the program has ended
            break
        if not block:
            break
        seen += block
    status = child.wait()
    if timed_out:
        status = 124
with open(tty_file, "wb") as f:
    f.write(seen)
sys.exit(status if status >= 0 else 128 - status)
PY
run_on_tty() {
    local mode=$1
    shift
    rc=0
    /usr/bin/python3 "$work/on_tty.py" "$mode" "$work/tty" "$work/other" "$dir" "$program" "$@" || rc=$?
}
# The status line's states as they were drawn, one a line.
refreshes() { tr '\r' '\n' <"$work/tty" | sed 's/\x1b\[K//g' | grep -v '^ *$'; }

# Conversions through the standard streams and the profile option's forms.
# name | arguments (EX is the example folder) | stdin | the worksheet written
cases=(
    "-p, stdin to a file|-p EX/report.@qx - out.wk1|EX/report.qxt|out.wk1"
    "--profile, stdin to stdout|--profile EX/report.@qx - -|EX/report.qxt|-"
    "--profile=, stdin to stdout|--profile=EX/report.@qx - -|EX/report.qxt|-"
    "-p, input without a profile beside it|-p EX/report.@qx report.qxt out.wk1|/dev/null|out.wk1"
    "bundled -qp, its value the next word|-qp EX/report.@qx - out.wk1|EX/report.qxt|out.wk1"
    "-pFILE and -fwk1|-fwk1 -pEX/report.@qx - out.wk1|EX/report.qxt|out.wk1"
    "a long option cut short|--prof=EX/report.@qx --q --form wk1 - out|EX/report.qxt|out"
    "options after the operands|report.qxt out.wk1 -p EX/report.@qx|/dev/null|out.wk1"
    "-- before an operand like an option|-p EX/report.@qx -- - out.wk1|EX/report.qxt|out.wk1"
)
for c in "${cases[@]}"; do
    IFS='|' read -r name args input written <<<"$c"
    fresh
    cp "$ex/report.qxt" "$dir/"
    read -r -a argv <<<"${args//EX/$ex}"
    run_in "${input//EX/$ex}" "${argv[@]}"
    result=$dir/$written
    [[ $written == - ]] && result=$work/out
    [[ $rc -eq 0 ]] || fail "$name: qx2wk1 $args: exit $rc: $(cat "$work/err")"
    [[ ! -s $work/err ]] || fail "$name: qx2wk1 $args wrote to stderr: $(cat "$work/err")"
    cmp -s "$result" "$golden" || fail "$name: qx2wk1 $args: the worksheet is not the golden report.wk1"
done

# The profile beside a document: its path without the last extension of the
# file name, plus .@qx, else .@tf; a leading '.' of the name is no extension.
# A decoy profile lies where the first dot of the name would lead.
# document | the profile used | the decoy (empty: none)
cases=(
    "q3.final.qxt|q3.final.@qx|q3.@qx"
    "q3.final.qxt|q3.final.@tf|q3.@qx"
    ".hidden.qxt|.hidden.@qx|.@qx"
    "report|report.@qx|"
)
for c in "${cases[@]}"; do
    IFS='|' read -r doc profile decoy <<<"$c"
    fresh
    cp "$ex/report.qxt" "$dir/$doc"
    cp "$ex/report.@qx" "$dir/$profile"
    [[ -n $decoy ]] && printf 'not a profile\n' >"$dir/$decoy"
    run_in /dev/null "$doc" out.wk1
    [[ $rc -eq 0 && ! -s $work/err ]] || fail "$doc with $profile beside it: exit $rc: $(cat "$work/err")"
    cmp -s "$dir/out.wk1" "$golden" || fail "$doc with $profile beside it: the worksheet is not the golden one"
done

# Usage errors: exit 255, the usage text and the pointer to --help, a word
# on what is wrong, and no file written.
# name | arguments | what stderr names first (empty: only the usage)
usage_line="Usage: qx2wk1 [OPTIONS] INPUT OUTPUT  (qx_text document to WK1 worksheet)"
help_line="Try 'qx2wk1 --help' for more information."
cases=(
    "no arguments||"
    "one argument|in.qxt|"
    "an unknown option|in.qxt --frobnicate out.wk1|'--frobnicate'"
    "standard input without a profile|- out.wk1|--profile"
    "-p without its value|in.qxt out.wk1 -p|option requires an argument -- 'p'"
    "--profile without its value|in.qxt out.wk1 --profile|option '--profile' requires an argument"
    "an ambiguous prefix|--p x in.qxt out.wk1|option '--p' is ambiguous; possibilities: '--profile' '--pause'"
    "a value given to --quiet|--quiet=yes in.qxt out.wk1|option '--quiet' doesn't allow an argument"
    "an unknown letter in a bundle|-qz in.qxt out.wk1|invalid option -- 'z'"
)
for c in "${cases[@]}"; do
    IFS='|' read -r name args named <<<"$c"
    fresh
    cp "$ex/report.qxt" "$dir/in.qxt"
    read -r -a argv <<<"$args"
    run_in "$ex/report.qxt" "${argv[@]}"
    [[ $rc -eq 255 ]] || fail "$name: exit $rc, not 255"
    grep -qxF -- "$usage_line" "$work/err" || fail "$name: no usage line on stderr: $(cat "$work/err")"
    grep -qxF -- "$help_line" "$work/err" || fail "$name: no pointer to --help on stderr"
    if [[ -n $named ]]; then
        head -n 1 "$work/err" | grep -qF -- "$named" || fail "$name: stderr does not name '$named': $(cat "$work/err")"
    else
        [[ $(head -n 1 "$work/err") == "$usage_line" ]] || fail "$name: stderr does not begin with the usage line"
    fi
    [[ ! -s $work/out ]] || fail "$name: wrote to stdout"
    [[ $(ls -A "$dir") == in.qxt ]] || fail "$name: files were written: $(ls -A "$dir" | tr '\n' ' ')"
done

# A worksheet is not written to a terminal.
fresh
run_on_tty out -p "$ex/report.@qx" - - <"$ex/report.qxt"
[[ $rc -eq 255 ]] || fail "output - on a terminal: exit $rc, not 255"
[[ ! -s $work/tty ]] || fail "output - on a terminal: the terminal got $(wc -c <"$work/tty") bytes"
grep -q terminal "$work/other" || fail "output - on a terminal: stderr does not say why: $(cat "$work/other")"
grep -qxF -- "$usage_line" "$work/other" || fail "output - on a terminal: no usage line on stderr"
[[ -z $(ls -A "$dir") ]] || fail "output - on a terminal: files were written"

# -q: nothing on a terminal's standard error.
fresh
cp "$ex/report.qxt" "$ex/report.@qx" "$dir/"
run_on_tty err -q report.qxt out.wk1 < <(:)
[[ $rc -eq 0 ]] || fail "-q with stderr on a terminal: exit $rc"
[[ ! -s $work/tty ]] || fail "-q with stderr on a terminal: the terminal got: $(cat -v "$work/tty")"
cmp -s "$dir/out.wk1" "$golden" || fail "-q with stderr on a terminal: the worksheet is not the golden one"

# The status line: a file's progress is a percentage that ends at 100%; a
# pipe's, once it has been read from, the bytes read.
fresh
cp "$ex/report.qxt" "$ex/report.@qx" "$dir/"
run_on_tty err report.qxt out.wk1 < <(:)
[[ $rc -eq 0 ]] || fail "status line for a file: exit $rc: $(cat -v "$work/tty")"
refreshes | grep -q 'report' || fail "status line for a file: the document's name is not shown: $(cat -v "$work/tty")"
[[ $(refreshes | tail -n 1) =~ [^0-9]100%\ *$ ]] ||
    fail "status line for a file: the last state is not 100%: $(refreshes | tail -n 1)"
cmp -s "$dir/out.wk1" "$golden" || fail "status line for a file: the worksheet is not the golden one"

fresh
cp "$ex/report.@qx" "$dir/"
run_on_tty err -p report.@qx - out.wk1 < <(cat "$ex/report.qxt")
[[ $rc -eq 0 ]] || fail "status line for a pipe: exit $rc: $(cat -v "$work/tty")"
[[ $(refreshes | wc -l) -ge 2 ]] || fail "status line for a pipe: fewer than two states: $(cat -v "$work/tty")"
refreshes | tail -n +2 | grep -q '%' &&
    fail "status line for a pipe: a percentage after the first state: $(refreshes | tail -n +2 | tr '\n' '|')"
refreshes | tail -n +2 | grep -Eq '[0-9] (B|KB|MB)\b' ||
    fail "status line for a pipe: no bytes figure: $(refreshes | tr '\n' '|')"
cmp -s "$dir/out.wk1" "$golden" || fail "status line for a pipe: the worksheet is not the golden one"

# Diagnostics naming the file concerned.
fresh
run_in /dev/null nosuch.qxt out.wk1
[[ $rc -eq 255 ]] || fail "missing input: exit $rc, not 255"
[[ $(cat "$work/err") == "qx2wk1: nosuch.qxt: No such file or directory" ]] ||
    fail "missing input: stderr is '$(cat "$work/err")'"
[[ -z $(ls -A "$dir") ]] || fail "missing input: files were written"

fresh
cp "$ex/report.qxt" "$dir/doc.qxt"
run_in /dev/null doc.qxt out
[[ $rc -eq 255 ]] || fail "missing profile: exit $rc, not 255"
grep -qF 'doc.@qx' "$work/err" || fail "missing profile: stderr does not name doc.@qx: $(cat "$work/err")"
[[ $(ls -A "$dir") == doc.qxt ]] || fail "missing profile: files were written"

# An output folder that cannot be written in: missing, a file, or (when the
# tests do not run as root) without write permission.
# output path | the reason named
cases=("nodir/out.wk1|No such file or directory" "afile/out.wk1|Not a directory")
[[ $(id -u) -ne 0 ]] && cases+=("readonly/out.wk1|Permission denied")
for c in "${cases[@]}"; do
    IFS='|' read -r output reason <<<"$c"
    fresh
    cp "$ex/report.qxt" "$ex/report.@qx" "$dir/"
    : >"$dir/afile"
    mkdir "$dir/readonly"
    chmod 555 "$dir/readonly"
    run_in /dev/null report.qxt "$output"
    [[ $rc -eq 255 ]] || fail "output $output: exit $rc, not 255"
    grep -qF -- "$output" "$work/err" || fail "output $output: stderr does not name it: $(cat "$work/err")"
    grep -qF -- "$reason" "$work/err" || fail "output $output: stderr does not say '$reason': $(cat "$work/err")"
    chmod 755 "$dir/readonly"
    [[ -z $(ls -A "$dir/readonly") && ! -s $dir/afile ]] || fail "output $output: files were written"
done

if [[ $failures -ne 0 ]]; then
    echo "streams: $failures check(s) failed" >&2
    exit 1
fi
echo "streams: '-' for input and output, profile options, usage errors, terminals and diagnostics"
