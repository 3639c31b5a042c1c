#!/usr/bin/env bash
# Converts every bundled example and checks its worksheet against the
# expectation written by hand beside the goldens (tests/examples/NAME.expected:
# the range, the column widths, every cell with its kind, format, protection
# and value), read from the worksheet with wk1dump --json. The goldens are
# written by regenerate.sh from the build, so a fault that changes the code
# and the goldens alike would pass the golden tests; these files are not
# written by any program. Also checks that the check itself sees a changed
# cell, width or range, and a cell too many or too few.
# Usage: bash examples_expected.sh PATH-TO-QX2WK1 SOURCE-DIR (wk1dump lies beside qx2wk1)
set -uo pipefail
program=${1:?usage: examples_expected.sh QX2WK1 SOURCE_DIR}
src=$(cd "${2:?usage: examples_expected.sh QX2WK1 SOURCE_DIR}" && pwd)
dump=$(dirname "$program")/wk1dump
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck source=checks.bash
. "$(dirname "${BASH_SOURCE[0]}")/checks.bash"

# compare.py EXPECTED JSON: prints each difference, exits 1 when there is one.
cat >"$work/compare.py" <<'PY'
import json
import re
import sys

expected_path, json_path = sys.argv[1:3]
sheet = json.load(open(json_path, encoding="utf-8"))
problems = []
want_range = None
want_widths = {}
want_cells = {}
line_re = re.compile(r"^([A-Z]+[0-9]+) (label|integer|number) (\S+) (protected|open) (.+)$")
for n, line in enumerate(open(expected_path, encoding="utf-8"), 1):
    line = line.rstrip("\n")
    if not line or line.startswith("#"):
        continue
    words = line.split()
    if words[0] == "range" and len(words) == 2:
        want_range = words[1]
        continue
    if words[0] == "width" and len(words) == 3:
        want_widths[words[1]] = int(words[2])
        continue
    m = line_re.match(line)
    if not m:
        sys.exit(f"{expected_path}:{n}: not a line of an expectation: {line}")
    address, kind, fmt, protection, value = m.groups()
    if address in want_cells:
        sys.exit(f"{expected_path}:{n}: {address} a second time")
    want_cells[address] = (kind, fmt, protection, json.loads(value) if kind == "label" else float(value), n)

got_range = f"{sheet['range']['from']}:{sheet['range']['to']}"
if want_range is None:
    problems.append("no range line")
elif got_range != want_range:
    problems.append(f"range {got_range}, expected {want_range}")
got_widths = sheet["column_widths"]
for col in sorted(set(want_widths) | set(got_widths), key=lambda c: (len(c), c)):
    if col not in got_widths:
        problems.append(f"column {col}: no width, expected {want_widths[col]}")
    elif col not in want_widths:
        problems.append(f"column {col}: width {got_widths[col]}, not in the expectation")
    elif got_widths[col] != want_widths[col]:
        problems.append(f"column {col}: width {got_widths[col]}, expected {want_widths[col]}")

seen = set()
for cell in sheet["cells"]:
    address = cell["address"]
    seen.add(address)
    if cell["type"] == "label":
        fmt = cell["align"]
    else:
        fmt = f"{cell['format']}.{cell['decimals'] if cell['decimals'] is not None else 0}"
    got = (cell["type"], fmt, "protected" if cell["protected"] else "open")
    if address not in want_cells:
        problems.append(f"{address}: {' '.join(got)} {cell['value']!r}, not in the expectation")
        continue
    kind, want_fmt, protection, value, n = want_cells[address]
    if got != (kind, want_fmt, protection):
        problems.append(f"{address} (line {n}): {' '.join(got)}, expected {kind} {want_fmt} {protection}")
    if kind == "label":
        if cell["value"] != value:
            problems.append(f"{address} (line {n}): text {cell['value']!r}, expected {value!r}")
    elif abs(float(cell["value"]) - value) > 1e-9 * max(1.0, abs(value)):
        problems.append(f"{address} (line {n}): value {cell['value']}, expected {value}")
for address, (kind, fmt, protection, value, n) in want_cells.items():
    if address not in seen:
        problems.append(f"{address} (line {n}): no such cell, expected {kind} {fmt} {protection} {value!r}")

for p in problems:
    print(p)
sys.exit(1 if problems else 0)
PY

# The worksheet of an example, as wk1dump --json shows it, in $work/NAME.json.
convert() {
    local name=$1 rc=0
    env -u WK1ILCST -u WK1ILHSW OKV="$src/catalog/" CONVERT="$src/catalog/" TMPDIR="$work" \
        "$program" "$src/examples/$name.qxt" "$work/$name.wk1" </dev/null >/dev/null 2>"$work/$name.log" || rc=$?
    if [[ $rc -ne 0 ]]; then
        fail "$name: qx2wk1 exited with $rc: $(cat "$work/$name.log")"
        return 1
    fi
    if ! "$dump" --json "$work/$name.wk1" >"$work/$name.json" 2>"$work/$name.log"; then
        fail "$name: wk1dump --json: $(cat "$work/$name.log")"
        return 1
    fi
}

names=()
for expected in "$src"/tests/examples/*.expected; do
    name=$(basename "$expected" .expected)
    names+=("$name")
    [[ -f $src/examples/$name.qxt ]] || {
        fail "$name.expected has no examples/$name.qxt"
        continue
    }
    convert "$name" || continue
    if ! /usr/bin/python3 "$work/compare.py" "$expected" "$work/$name.json" >"$work/$name.diff" 2>&1; then
        fail "$name: the worksheet differs from tests/examples/$name.expected:"
        sed 's/^/    /' "$work/$name.diff" >&2
    fi
done
# Every example has its expectation.
for doc in "$src"/examples/*.qxt; do
    name=$(basename "$doc" .qxt)
    [[ -f $src/tests/examples/$name.expected ]] || fail "examples/$name.qxt has no tests/examples/$name.expected"
done

# The check sees what it is there for: each change of the report's
# expectation, one at a time, is a difference.
# what is changed | sed expression on report.expected
mutations=(
    "a label's text|s/^A6 label left protected \"Revenue\"/A6 label left protected \"Revenues\"/"
    "a number's value|s/^C6 number currency.2 protected 48210.5/C6 number currency.2 protected 48210.05/"
    "a number's format|s/^C6 number currency.2/C6 number comma.2/"
    "a number's decimals|s/^D6 number percent.1/D6 number percent.2/"
    "an integer taken for a number|s/^B8 integer fixed.0/B8 number fixed.0/"
    "the protection|s/^B6 integer comma.0 protected/B6 integer comma.0 open/"
    "an alignment|s/^B9 label right/B9 label left/"
    "a width|s/^width C 12/width C 11/"
    "the range|s/^range A1:D14/range A1:D13/"
    "a cell left out|/^D11 /d"
    "a cell too many|\$a E20 label left protected \"extra\""
)
if [[ -s $work/report.json ]]; then
    for m in "${mutations[@]}"; do
        what=${m%%|*}
        sed -e "${m#*|}" "$src/tests/examples/report.expected" >"$work/mutated.expected"
        if cmp -s "$work/mutated.expected" "$src/tests/examples/report.expected"; then
            fail "self-check: the change of $what does not apply to report.expected"
        elif /usr/bin/python3 "$work/compare.py" "$work/mutated.expected" "$work/report.json" >/dev/null 2>&1; then
            fail "self-check: the check does not see $what"
        fi
    done
else
    fail "no report.json for the self-check"
fi

if [[ $failures -ne 0 ]]; then
    echo "examples_expected: $failures check(s) failed" >&2
    exit 1
fi
echo "examples_expected: ${names[*]} are as written by hand; the check sees each of ${#mutations[@]} changes"
