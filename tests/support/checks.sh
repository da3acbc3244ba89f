# shellcheck shell=bash
# What the shell tests share, sourced by them: each check says "ok: WHAT" or "FAILED: WHAT" on a
# line of its own, and the failures are counted for the test's end.
failures=0

# check WHAT COMMAND...: a check that passes when the command does.
check() {
    local what=$1
    shift
    if "$@"; then
        echo "ok: $what"
    else
        echo "FAILED: $what"
        failures=$((failures + 1))
    fi
}

# same GOT EXPECTED: the two texts are equal; if not, both are shown.
same() {
    test "$1" = "$2" || { printf 'got:      %s\nexpected: %s\n' "$1" "$2"; false; }
}

# The test's end: exit status 1 if a check failed.
end_of_checks() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures check(s) failed"
        exit 1
    fi
    echo "all checks passed"
}
