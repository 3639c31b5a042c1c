#!/usr/bin/env bash
# The program at a terminal, driven through a pseudo-terminal: the status
# line is drawn only once the input is open and is ended before any other
# line; an error is its message on a line of its own and never waits for a
# key, unless --pause asks for it (then the prompt follows the message and
# the program waits for one key, on a terminal only); a warning and a
# signal's line come after the status line is ended.
# Usage: bash terminal.sh BUILD/qx2wk1 SOURCE_DIR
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

printf '[a"t";"s"][\x80' >bad.qxt
printf 'END\n' >bad.@qx
: >empty.qxt
printf 'END\n' >empty.@qx
cp "$ex/report.qxt" "$ex/report.@qx" .
{
    head -n 5 "$ex/report.qxt"
    table=$(sed -n '6,12p' "$ex/report.qxt")
    for _ in $(seq 400); do printf '%s\n' "$table"; done
} >part.qxt

# Runs the program with standard error on a new terminal and standard input
# on it too (tty), empty (null), or a pipe given the file's bytes and kept
# open (pipe:FILE). --key: once the prompt is shown, waits up to a second
# for the program to end (it must not), then presses a key. --interrupt:
# once the status line shows the bytes read, sends SIGINT. Everything is
# bounded: a program that has not ended after 30 s is killed. Prints what
# reached the terminal, as Python bytes, and the exit status.
cat >"$work/drive.py" <<'PY'
import os, pty, select, signal, subprocess, sys, time
stdin_mode, action = sys.argv[1], sys.argv[2]
command = sys.argv[3:]
master, slave = pty.openpty()
feed = None
if stdin_mode == "tty":
    stdin = slave
elif stdin_mode == "null":
    stdin = subprocess.DEVNULL
else:
    stdin = subprocess.PIPE
    feed = open(stdin_mode.split(":", 1)[1], "rb").read()
def default_signals():
    for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGPIPE):
        signal.signal(s, signal.SIG_DFL)
child = subprocess.Popen(command, stdin=stdin, stdout=subprocess.DEVNULL, stderr=slave,
                         preexec_fn=default_signals)
os.close(slave)
if feed is not None:
    child.stdin.write(feed)
    child.stdin.flush()
seen = b""
deadline = time.monotonic() + 30
acted = False
waited = None
while time.monotonic() < deadline:
    ready = select.select([master], [], [], 0.05)[0]
    if ready:
        try:
            block = os.read(master, 4096)
        except OSError:  # the terminal is gone once the program has ended
            break
        if not block:
            break
        seen += block
    if not acted and action == "key" and b"Press any key" in seen:
        acted = True
        try:
            child.wait(timeout=1)
            waited = False
        except subprocess.TimeoutExpired:
            waited = True
            os.write(master, b"x")
    if not acted and action == "interrupt" and (b" B\x1b[K" in seen or b"KB\x1b[K" in seen):
        acted = True
        child.send_signal(signal.SIGINT)
    if child.poll() is not None and not ready:
        break
else:
    child.kill()
status = child.wait()
if child.stdin:
    child.stdin.close()
print(repr(seen))
print(124 if time.monotonic() >= deadline else (status if status >= 0 else 128 - status))
print({None: "-", True: "waited", False: "did not wait"}[waited])
PY
# drive STDIN ACTION ARGS...: sets tty (what reached the terminal, as a
# Python bytes literal), rc and waited.
drive() {
    local out
    out=$(/usr/bin/python3 "$work/drive.py" "$@") || { fail "the driver failed: $out"; return; }
    tty=$(sed -n 1p <<<"$out")
    rc=$(sed -n 2p <<<"$out")
    waited=$(sed -n 3p <<<"$out")
}
# expect NAME PATTERN: the terminal's bytes match the Python regular
# expression (on the bytes literal's text).
expect() {
    /usr/bin/python3 - "$tty" "$2" <<'PY' || fail "$1: the terminal got $tty"
import ast, re, sys
seen = ast.literal_eval(sys.argv[1])
sys.exit(0 if re.fullmatch(sys.argv[2].encode(), seen, re.S) else 1)
PY
}

bold_bad="\\x1b\\[1mqx2wk1: bad\\.qxt:1:11: bad command: '\\[' must be followed by a letter or digit\\x1b\\[0m\\r\\n"
status_line="\\r Source: [^\\r\\n]*Status: converting +Done: +[ 0-9]+%\\x1b\\[K"
prompt="\\x1b\\[1mPress any key to continue\\x1b\\[0m\\r\\n"

# A mistyped name: the message alone, no status line, no prompt, no wait.
drive tty none "$program" reprot.qxt out.wk1
[[ $rc -eq 255 ]] || fail "a mistyped name: exit $rc, not 255"
expect "a mistyped name" "\\x1b\\[1mqx2wk1: reprot\\.qxt: No such file or directory\\x1b\\[0m\\r\\n"

# An error in the document: the status line, ended, then the message.
drive tty none "$program" bad.qxt out.wk1
[[ $rc -eq 255 ]] || fail "a bad command: exit $rc, not 255"
expect "a bad command" "$status_line\\r\\n$bold_bad"

# --pause: the prompt after the message, and a wait for one key.
drive tty key "$program" --pause bad.qxt out.wk1
[[ $rc -eq 255 ]] || fail "--pause: exit $rc, not 255"
[[ $waited == waited ]] || fail "--pause: the program $waited for a key"
expect "--pause" "$status_line\\r\\n$bold_bad$prompt"

# --pause with standard input no terminal: nobody can press a key.
drive null none "$program" --pause bad.qxt out.wk1
[[ $rc -eq 255 ]] || fail "--pause without a terminal for input: exit $rc, not 255"
expect "--pause without a terminal for input" "$status_line\\r\\n$bold_bad"

# A warning: the status line is ended first.
drive tty none "$program" empty.qxt out.wk1
[[ $rc -eq 0 ]] || fail "a warning: exit $rc, not 0"
expect "a warning" "$status_line\\r\\nqx2wk1: empty\\.qxt: the document yields no cell: the worksheet is empty\\r\\n"

# A finished run: the status line ends at 100%, on a line of its own.
drive tty none "$program" report.qxt out.wk1
[[ $rc -eq 0 ]] || fail "a finished run: exit $rc, not 0"
expect "a finished run" "($status_line)+\\r Source: report +Status: converting +Done: +100%\\x1b\\[K\\r\\n"
cmp -s out.wk1 "$top/tests/examples/report.wk1" || fail "a finished run: the worksheet is not the golden one"

# SIGINT while the input comes through a pipe that stays open: the status
# line (the bytes read) is ended before the signal's line.
drive pipe:part.qxt interrupt "$program" -p report.@qx - out.wk1
[[ $rc -eq 130 ]] || fail "SIGINT: exit $rc, not 130"
expect "SIGINT" "\\r Source: - .*B\\x1b\\[K\\r\\nqx2wk1: Interrupt\\r\\n"

if [[ $failures -ne 0 ]]; then
    echo "terminal: $failures check(s) failed" >&2
    exit 1
fi
echo "terminal: status line after the input is open, messages on lines of their own, --pause, warnings, SIGINT"
