#!/usr/bin/env bash
# The hosts' side of a fleet interrupt: a command run by deploy/on_host/stop_with_connection.py
# under a stand-in for the SSH session (a shell whose command name is sshd) is stopped, with what
# it started in its group, soon after that session is gone, and runs to its end while it stays.
#
# usage: stop_with_connection_test.sh SOURCE_DIR     (exit status 77: skipped)
set -euo pipefail

source_dir=$1
command -v python3 >/dev/null || { echo "SKIP: python3 is not installed"; exit 77; }
tmp=$(mktemp -d "${TMPDIR:-/tmp}/kit-stop-with-connection-test.XXXXXX")
trap 'pkill -KILL -f -- "$tmp/" 2>/dev/null || true; rm -rf "$tmp"' EXIT

# check WHAT COMMAND..., same GOT EXPECTED, end_of_checks
. "$source_dir/tests/support/checks.sh"

cp "$(command -v bash)" "$tmp/sshd"
watch=$source_dir/deploy/on_host/stop_with_connection.py

# The command: a shell that records the signal it got, with a child of its own.
cat >"$tmp/work.sh" <<EOF
trap 'echo TERM >"$tmp/got"; kill \$child 2>/dev/null; exit 143' TERM
sleep 300 &
child=\$!
echo "\$child" >"$tmp/child"
wait
EOF

# --- the session ends: the command is stopped by SIGTERM, its child with it --------------------
"$tmp/sshd" -c "python3 '$watch' bash '$tmp/work.sh'; echo \$? >'$tmp/status'" &
session=$!
for _ in $(seq 100); do [ -s "$tmp/child" ] && break; sleep 0.1; done
started=$SECONDS
kill -KILL "$session"
wait "$session" 2>/dev/null || true
for _ in $(seq 100); do [ -s "$tmp/got" ] && break; sleep 0.1; done
check "session gone: the command got SIGTERM" same "$(cat "$tmp/got" 2>/dev/null)" TERM
check "session gone: within 5 s" test $((SECONDS - started)) -le 5
# Gone, or a zombie its new parent has yet to reap.
gone() { ! kill -0 "$1" 2>/dev/null || [ "$(awk '{print $3}' /proc/"$1"/stat 2>/dev/null)" = Z ]; }
for _ in $(seq 50); do gone "$(cat "$tmp/child")" && break; sleep 0.1; done
check "session gone: its child is gone too" gone "$(cat "$tmp/child")"
none_left() { ! pgrep -f -- "$tmp/work.sh" >/dev/null; }
check "session gone: nothing of it left" none_left

# --- the session stays past the deadline (a controller gone silent): stopped all the same ------
rm -f "$tmp/got" "$tmp/child"
started=$SECONDS
"$tmp/sshd" -c "python3 '$watch' --deadline 1 bash '$tmp/work.sh' 2>'$tmp/err'; echo \$? >'$tmp/status'"
check "deadline: the command got SIGTERM" same "$(cat "$tmp/got" 2>/dev/null)" TERM
check "deadline: it ended by it, and said why" same "$(cat "$tmp/status") $(cat "$tmp/err")" \
    "143 past the step's time limit of 1 s: stopping bash"
check "deadline: within 5 s" test $((SECONDS - started)) -le 5
check "deadline: nothing of it left" none_left
"$tmp/sshd" -c "python3 '$watch' --deadline 0 sh -c 'sleep 1; exit 4'; echo \$? >'$tmp/status'"
check "deadline 0: none" same "$(cat "$tmp/status")" 4
"$tmp/sshd" -c "python3 '$watch' --deadline soon true 2>'$tmp/err'; echo \$? >'$tmp/status'"
check "deadline not a number: usage" same "$(cat "$tmp/status")" 2

# --- the session stays: the command's own exit status --------------------------------------------
"$tmp/sshd" -c "python3 '$watch' sh -c 'exit 3'; echo \$? >'$tmp/status'"
check "session there: the command's exit status" same "$(cat "$tmp/status")" 3
"$tmp/sshd" -c "python3 '$watch' sh -c 'kill -TERM \$\$'; echo \$? >'$tmp/status'"
check "session there: a command ended by a signal: 128 + its number" same "$(cat "$tmp/status")" 143
"$tmp/sshd" -c "python3 '$watch' /nonexistent/command 2>'$tmp/err'; echo \$? >'$tmp/status'"
check "no such command: 127 and the reason" same "$(cat "$tmp/status") $(cat "$tmp/err")" \
    "127 stop_with_connection.py: /nonexistent/command: No such file or directory"

end_of_checks
