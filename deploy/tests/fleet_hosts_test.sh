#!/usr/bin/env bash
# ./kit fleet on hosts that are apart (deploy/bench/three_hosts.sh: network namespaces, each with
# its own address and sshd), with Ansible's default SSH settings, whose shared connections
# outlive their tasks. Two fleets on the same hosts at once, each with its own folder and both
# copying one build to the hosts, both complete; in one of them a host's clock is two hours ahead,
# which is named and makes no other host's results older. Then a fleet interrupted while the
# hosts measure: on each host the run is gone within 30 s, its results say it was interrupted,
# no session of the controller is left and the host's lock is free.
#
# usage: fleet_hosts_test.sh SOURCE_DIR BENCHKIT     (exit status 77: skipped)
set -euo pipefail

source_dir=$1
benchkit=$2
hosts_script=$source_dir/deploy/bench/three_hosts.sh

skip() {
    echo "SKIP: $*"
    exit 77
}
[ "$(id -u)" -eq 0 ] || skip "network namespaces need root"
for tool in ip ansible-playbook /usr/sbin/sshd ssh ssh-keygen faketime flock git python3 tar; do
    command -v "$tool" >/dev/null || skip "$tool is not installed (./kit test installs it)"
done
git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1 ||
    skip "$source_dir is not a git checkout (the fleet copies the kit's tracked files)"
probe=kit-probe-$$
ip netns add "$probe" 2>/dev/null || skip "this machine cannot make network namespaces"
ip netns delete "$probe"
[ -z "$(ip netns list | grep '^kit-h[123]\b' || true)" ] ||
    skip "the namespace hosts are up already (a fleet timing may be running)"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/kit-fleet-hosts-test.XXXXXX")
cleanup() {
    [ ! -e "$tmp/hosts/made" ] || "$hosts_script" down "$tmp/hosts" >/dev/null 2>&1 || true
    [ -n "${KIT_FLEET_TEST_KEEP:-}" ] || rm -rf "$tmp"
}
trap cleanup EXIT

# check WHAT COMMAND..., same GOT EXPECTED, end_of_checks
. "$source_dir/tests/support/checks.sh"

mkdir "$tmp/hosts"
"$hosts_script" up "$tmp/hosts" >/dev/null
export ANSIBLE_HOME=$tmp/ansible-home ANSIBLE_LOCAL_TEMP=$tmp/ansible-local ANSIBLE_NOCOLOR=1
unset ANSIBLE_SSH_ARGS ANSIBLE_SSH_CONTROL_PATH_DIR ANSIBLE_CONFIG
export KIT_LOCK_FILE=$tmp/kit.lock
# The controller's temporary files, its shared connections' sockets among them, stay here.
export TMPDIR=$tmp

# h3's clock two hours ahead, for everything the fleet runs there (benchkit's runs too): by their
# start times alone, the other hosts' results would be older by more than an hour.
cat >"$tmp/ahead-python3" <<'EOF'
#!/bin/sh
exec faketime -f +2h /usr/bin/python3 "$@"
EOF
chmod +x "$tmp/ahead-python3"
sed "s|^h3 |h3 ansible_python_interpreter=$tmp/ahead-python3 |" "$tmp/hosts/hosts.ini" >"$tmp/ahead.ini"

short=(--only dhrybench,resizebench --dhrybench-target-ms 2000 --resizebench-target-ms 100)
fleet() {  # OUT INVENTORY OPTION...: in the background; its pid in $!
    local out=$1 inventory=$2
    shift 2
    "$source_dir/kit" fleet "$inventory" --benchkit "$benchkit" --ship-build "$@" \
        -- -e fleet_build_jobs=5 </dev/null >"$out" 2>&1 &
}
ended() {  # PID OUT: its exit status in $status, its output's last lines shown
    status=0
    wait "$1" || status=$?
    echo "--- kit fleet, $2 (exit status $status); last lines:"
    tail -n 12 "$2"
}

# --- two fleets on the same hosts at once ---------------------------------------------------------
fleet "$tmp/a.out" "$tmp/ahead.ini" --fleet-dir "$tmp/fleet-a" "${short[@]}"
a=$!
fleet "$tmp/b.out" "$tmp/hosts/hosts.ini" --fleet-dir "$tmp/fleet-b" "${short[@]}"
b=$!
ended "$a" "$tmp/a.out"
a_status=$status
ended "$b" "$tmp/b.out"
b_status=$status
for f in a b; do
    status_var=${f}_status
    check "two fleets: fleet $f ends 0" test "${!status_var}" -eq 0
    for h in h1 h2 h3; do
        check "two fleets: fleet $f has $h's results" grep -q "^fleet: $h: ok, 1 run(s) fetched" "$tmp/$f.out"
    done
done
check "clock ahead: the host is named with how far" \
    grep -q "^fleet: h3: its clock is 7[12][0-9][0-9] s ahead of the controller's, more than a minute off" "$tmp/a.out"
md_a=$tmp/fleet-a/latest/comparison/comparison.md
check "clock ahead: the comparison names it" \
    grep -q "^- host clocks more than a minute off from the controller's: h3 7[12][0-9][0-9] s ahead;" "$md_a"
check "clock ahead: no host's results are called older" sh -c "! grep -q 'older results' '$md_a'"
check "clock ahead: its run's start is its clock's, two hours after the others'" python3 - \
    "$tmp/fleet-a"/h1/2*/results.json "$tmp/fleet-a"/h3/2*/results.json <<'EOF'
import datetime, json, sys
h1, h3 = (datetime.datetime.fromisoformat(json.load(open(f))["run"]["started"]) for f in sys.argv[1:])
assert 6900 < (h3 - h1).total_seconds() < 7500, (h1, h3)
EOF
check "the right clocks are not named" sh -c "! grep -q 'its clock is' '$tmp/b.out'"

# --- an interrupt while the hosts measure -------------------------------------------------------
host_runs() {  # the hosts on which a benchkit run of the fleet is under way
    pgrep -af -- "$tmp/hosts/work-h[123]/shipped/.*/bin/benchkit run" | grep -o 'work-h[123]' |
        sort -u || true
}
fleet "$tmp/int.out" "$tmp/hosts/hosts.ini" --fleet-dir "$tmp/fleet-b" --only dhrybench \
    --dhrybench-target-ms 30000
fleet_pid=$!
measuring=""
for _ in $(seq 1800); do
    [ "$(host_runs | wc -l)" -eq 3 ] && { measuring=yes; break; }
    kill -0 "$fleet_pid" 2>/dev/null || break
    sleep 0.1
done
check "interrupt: the three hosts were measuring" test -n "$measuring"
kill -INT "$fleet_pid"
ended "$fleet_pid" "$tmp/int.out"
int_status=$status
stopped=$SECONDS
for _ in $(seq 300); do [ -z "$(host_runs)" ] && break; sleep 0.1; done
echo "the hosts' runs were gone $((SECONDS - stopped)) s after the fleet ended"
check "interrupt: ends by SIGINT (exit status 130)" test "$int_status" -eq 130
check "interrupt: no run left on any host within 30 s" test -z "$(host_runs)"
check "interrupt: no shared connection of the fleet left" test -z "$(pgrep -f -- "$tmp/kit-fleet-ssh-" || true)"
for h in h1 h2 h3; do
    listener=$(cat "$tmp/hosts/sshd-$h.pid")
    check "interrupt: $h has no session of the controller left, only its sshd" \
        same "$(ip netns pids "kit-$h" | sort | tr '\n' ' ')" "$listener "
    check "interrupt: $h's run says it was interrupted" python3 - \
        "$(find "$tmp/hosts/work-$h/results" -mindepth 1 -maxdepth 1 -type d -name 'fleet-*' |
            LC_ALL=C sort | tail -n 1)" <<'EOF'
import glob, json, sys
found = glob.glob(sys.argv[1] + "/[0-9]*/results.json")  # not its latest
assert len(found) == 1, found
assert json.load(open(found[0]))["run"]["interrupted"]["signal"] == "SIGTERM", found[0]
EOF
    check "interrupt: $h's lock is free" flock -n "$tmp/hosts/lock-$h" true
done

end_of_checks
