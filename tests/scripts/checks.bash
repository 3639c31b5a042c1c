# Shared by the script tests (sourced, never run on its own): failed checks
# are printed as they happen and counted in $failures.
failures=0
fail() {
    printf 'FAIL: %s\n' "$*" >&2
    failures=$((failures + 1))
}
