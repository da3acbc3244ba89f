#!/usr/bin/env bash
# ./kit fleet for real, against hosts that are this machine: an sshd of the test's own on a free
# port of 127.0.0.1 and 127.0.0.2, with keys made for it, and no other network. Ansible's SSH
# keeps its default settings (a shared connection per host that outlives its tasks), as an
# operator's does; the two hosts' addresses give each its own. Two hosts with their own work
# folders run a short benchmark and are compared side by side, in the same run as a host that is
# unreachable and one without Python, which are named; then a preset that cannot be built is named
# with its host, and an option that a shell or a template would take for code reaches benchkit as
# it is (both on the first run's warm build). With --ship-build one host builds for the others.
#
# usage: fleet_e2e_test.sh SOURCE_DIR BENCHKIT     (exit status 77: skipped)
set -euo pipefail

source_dir=$1
benchkit=$2

skip() {
    echo "SKIP: $*"
    exit 77
}
for tool in ansible-playbook /usr/sbin/sshd ssh ssh-keygen flock git python3 tar; do
    command -v "$tool" >/dev/null || skip "$tool is not installed (./kit test installs it)"
done
git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1 ||
    skip "$source_dir is not a git checkout (the fleet copies the kit's tracked files)"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/kit-fleet-test.XXXXXX")
sshd_pid=""
cleanup() {
    [ -z "$sshd_pid" ] || kill "$sshd_pid" 2>/dev/null || true
    [ -z "$sshd_pid" ] || wait "$sshd_pid" 2>/dev/null || true
    [ -n "${KIT_FLEET_TEST_KEEP:-}" ] || rm -rf "$tmp"
}
trap cleanup EXIT

# check WHAT COMMAND..., same GOT EXPECTED, end_of_checks
. "$source_dir/tests/support/checks.sh"

free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# --- an sshd of our own ----------------------------------------------------------------------
port=$(free_port)
ssh-keygen -q -t ed25519 -N '' -C kit-fleet-test-host -f "$tmp/host_key"
ssh-keygen -q -t ed25519 -N '' -C kit-fleet-test-client -f "$tmp/client_key"
cp "$tmp/client_key.pub" "$tmp/authorized_keys"
cat >"$tmp/sshd_config" <<EOF
Port $port
ListenAddress 127.0.0.1
ListenAddress 127.0.0.2
HostKey $tmp/host_key
PidFile $tmp/sshd.pid
AuthorizedKeysFile $tmp/authorized_keys
UsePAM no
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
StrictModes no
Subsystem sftp internal-sftp
LogLevel ERROR
EOF
# sshd needs its privilege separation folder, which only its own service start makes.
[ -d /run/sshd ] || mkdir -m 0755 /run/sshd 2>/dev/null || skip "sshd needs /run/sshd and it cannot be made"
/usr/sbin/sshd -D -e -f "$tmp/sshd_config" 2>"$tmp/sshd.log" &
sshd_pid=$!
for _ in $(seq 100); do
    python3 -c 'import socket, sys; socket.create_connection(("127.0.0.1", int(sys.argv[1])), 1)' \
        "$port" 2>/dev/null && break
    kill -0 "$sshd_pid" 2>/dev/null || { cat "$tmp/sshd.log"; exit 1; }
    sleep 0.1
done
for address in 127.0.0.1 127.0.0.2; do
    echo "[$address]:$port $(cut -d' ' -f1,2 "$tmp/host_key.pub")"
done >"$tmp/known_hosts"

# Nobody listens there: the unreachable host.
dead_port=$(free_port)

# Ansible's own files stay in the test's folder.
export ANSIBLE_HOME=$tmp/ansible-home ANSIBLE_LOCAL_TEMP=$tmp/ansible-local
unset ANSIBLE_SSH_ARGS ANSIBLE_SSH_CONTROL_PATH_DIR
export ANSIBLE_NOCOLOR=1
# The controller takes the same lock as the hosts, which are this machine.
export KIT_LOCK_FILE=$tmp/kit.lock

inventory() {
    echo "[fleet]"
    printf '%s\n' "$@"
    cat <<EOF
[fleet:vars]
ansible_host=127.0.0.1
ansible_port=$port
ansible_user=$(id -un)
ansible_ssh_private_key_file=$tmp/client_key
ansible_ssh_common_args='-F /dev/null -o UserKnownHostsFile=$tmp/known_hosts -o StrictHostKeyChecking=yes -o BatchMode=yes -o IdentitiesOnly=yes -o ConnectTimeout=10'
ansible_python_interpreter=/usr/bin/python3
ansible_remote_tmp=$tmp/ansible-remote
fleet_lock_file=$tmp/kit.lock
fleet_build_jobs=5
EOF
}

# Short figures: dhrybench at its 2-second minimum, resizebench for 100 ms.
short=(--only dhrybench,resizebench --dhrybench-target-ms 2000 --resizebench-target-ms 100)

fleet() {
    local out=$1
    shift
    local status=0 started=$SECONDS
    "$source_dir/kit" fleet "$1" --benchkit "$benchkit" "${@:2}" </dev/null >"$out" 2>&1 || status=$?
    echo "--- kit fleet $* (exit status $status, $((SECONDS - started)) s); last lines:"
    tail -n 25 "$out"
    return "$status"
}

runs_of() {  # the run folders fetched for a host
    find "$1" -mindepth 1 -maxdepth 1 -type d -name '[0-9]*-release' | sort
}

# The heading of the comparison's machine table, blanks dropped: "||host-a|host-b|".
# The machines heading the Machines table's columns, in order, across the parts it is split into
# where it is wider than the page: host-a|host-b.
machine_columns() {
    local md
    md=$(readlink -f "$1/latest")/comparison/comparison.md
    awk '/^## / { inside = ($0 == "## Machines"); next }
         inside && /^\|/ && blank { n = split($0, cell, "|")
             for (i = 3; i < n; ++i) { gsub(/ /, "", cell[i]); out = out (out == "" ? "" : "|") cell[i] } }
         { blank = ($0 == "") }
         END { print out }' "$md"
}

# comparison.md with its wrapped paragraphs and list items each on one line again.
unwrapped() {
    awk 'function flush() { if (buf != "") print buf; buf = "" }
         /^$/ { flush(); print ""; next }
         /^\|/ || /^#/ { flush(); print; next }
         /^- / { flush(); buf = $0; next }
         { line = $0; sub(/^ +/, "", line); buf = buf == "" ? line : buf " " line }
         END { flush() }' "$1"
}
# unwrapped_has FILE PATTERN: a grep of the unwrapped comparison.
unwrapped_has() { unwrapped "$1" | grep -q -- "$2"; }

# --- two hosts reachable, one down, one without Python: one run, the costly set-up once --------
# The failing hosts come first: the controller's own steps must not depend on them.
inventory "host-down ansible_port=$dead_port" \
    "host-nopython ansible_python_interpreter=$tmp/no-python3" \
    "host-a fleet_work_dir=$tmp/work-a" "host-b ansible_host=127.0.0.2 fleet_work_dir=$tmp/work-b" \
    >"$tmp/hosts.ini"
status=0
fleet "$tmp/hosts.out" "$tmp/hosts.ini" --fleet-dir "$tmp/fleet" "${short[@]}" || status=$?
check "hosts down: exit status 1" test "$status" -eq 1
for h in host-a host-b; do
    check "$h: one run folder fetched with its results" \
        test "$(runs_of "$tmp/fleet/$h" | wc -l)" -eq 1
    check "$h: its results.json and the programs' output" test -f \
        "$(runs_of "$tmp/fleet/$h")/results.json" -a -f "$(runs_of "$tmp/fleet/$h")/dhrybench.stdout"
    check "$h: built in its own work folder" test -x "$tmp/work-${h#host-}/src/build/release/benchkit/benchkit"
    check "$h: the report names it ok" grep -q "^fleet: $h: ok, 1 run(s) fetched" "$tmp/hosts.out"
done
check "one host down: it is named with its reason" \
    grep -q "^fleet: host-down: FAILED: unreachable (127.0.0.1 port $dead_port): ." "$tmp/hosts.out"
check "one host without Python: it is named with its reason" \
    grep -q "^fleet: host-nopython: FAILED: cannot run Ansible modules" "$tmp/hosts.out"
for h in host-down host-nopython; do
    check "$h: no run folder fetched" test "$(runs_of "$tmp/fleet/$h" 2>/dev/null | wc -l)" -eq 0
done
check "the comparison has the two reachable machines as columns, and only them" \
    test "$(machine_columns "$tmp/fleet")" = "host-a|host-b"
md=$tmp/fleet/latest/comparison/comparison.md
check "each machine's processor heads its column" grep -q '^| processor  *| ' "$md"
check "the figures are in the machines' columns" \
    grep -q '^| dmips  *| DMIPS  *|  *[0-9][0-9.]* [^|]*|  *[0-9][0-9.]* ' "$md"
check "the comparison names the hosts asked that did not answer, with why" \
    unwrapped_has "$md" "^- not compared: 2 of the hosts asked did not answer: host-down (unreachable (127.0.0.1 port $dead_port): .*; host-nopython (cannot run Ansible modules"
check "a log per host in the run's folder, with its benchkit run" \
    grep -q "Run benchkit on the build: ok" "$tmp/fleet/latest/logs/host-a.log"
check "the lost hosts' logs say why" grep -q "unreachable" "$tmp/fleet/latest/logs/host-down.log"
first_latest=$(cat "$tmp/fleet/host-a/latest")

# --- one build, copied: host-a builds for the three, host-c (a fresh host) builds nothing ------
inventory "host-a fleet_work_dir=$tmp/work-a" "host-b ansible_host=127.0.0.2 fleet_work_dir=$tmp/work-b" \
    "host-c fleet_work_dir=$tmp/work-c" >"$tmp/ship.ini"
status=0
fleet "$tmp/ship.out" "$tmp/ship.ini" --fleet-dir "$tmp/fleet-ship" --ship-build "${short[@]}" ||
    status=$?
check "ship-build: exit status 0" test "$status" -eq 0
check "ship-build: the report names the host that built, for which kind and for whom" \
    grep -q "^fleet: --ship-build: host-a built for $(uname -m), .*, for host-a, host-b, host-c$" \
    "$tmp/ship.out"
ship_id=$(sed -n 's/^fleet_run_key: !unsafe "\(.*\)"$/\1/p' "$tmp/fleet-ship/latest/settings.yml")
check "ship-build: host-c built nothing" test ! -e "$tmp/work-c/src/build"
for h in host-a host-b host-c; do
    run=$(runs_of "$tmp/fleet-ship/$h")
    check "ship-build: $h ran the copied build of this run, which says where it was built" \
        python3 - "$run/results.json" \
        "$tmp/work-${h#host-}/shipped/$ship_id/release/libexec/benchkit/release" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))
assert r["run"]["settings"]["build"] == sys.argv[2], r["run"]["settings"]["build"]
assert r["build"]["origin"].startswith("built on host-a ("), r["build"]
assert r["build"]["origin"].endswith("), copied by ./kit fleet --ship-build"), r["build"]
PY
done
check "ship-build: the comparison says the hosts ran one copied build" \
    unwrapped_has "$tmp/fleet-ship/latest/comparison/comparison.md" \
    "^Programs: one build per kind of host, copied to the others: built on host-a ("
check "ship-build: no packed copy left in the run's folder, nor the builds on the hosts" \
    test ! -e "$tmp/fleet-ship/latest/shipped" -a ! -e "$tmp/work-a/ship-$ship_id.tar.gz" \
    -a -z "$(ls -A "$tmp/work-c/shipped")"

# The host that builds for the others fails: they are named with it, and nothing is compared.
status=0
fleet "$tmp/shipfail.out" "$tmp/ship.ini" --fleet-dir "$tmp/fleet-shipfail" --ship-build \
    --limit host-a,host-c --presets no-such-preset "${short[@]}" || status=$?
check "ship-build, failed build: nothing to compare" test "$status" -eq 2
check "ship-build, failed build: the builder is named with its step" \
    grep -q "^fleet: host-a: FAILED: build preset no-such-preset.*exit status" "$tmp/shipfail.out"
check "ship-build, failed build: the host it built for is named with it" \
    grep -q "^fleet: host-c: FAILED: receive the builds from host-a: no build was made for it: host-a, which builds for .*, failed" \
    "$tmp/shipfail.out"

# --- a build that fails ----------------------------------------------------------------------
status=0
fleet "$tmp/nopreset.out" "$tmp/hosts.ini" --fleet-dir "$tmp/fleet-nopreset" --limit host-a \
    --presets no-such-preset "${short[@]}" || status=$?
check "failed build: exit status 2 (nothing to compare)" test "$status" -eq 2
check "failed build: the host is named with the step and its reason" \
    grep -q "^fleet: host-a: FAILED: build preset no-such-preset.*exit status" "$tmp/nopreset.out"

# --- options reach benchkit as they are ------------------------------------------------------
# Neither a shell nor Ansible's templating may read them: this one would make a file if either did.
# The controller's check accepts a processor list it cannot judge; the host's benchkit refuses it.
trap_option="{{ lookup('pipe', 'touch $tmp/templated') }};touch $tmp/shell"
status=0
fleet "$tmp/option.out" "$tmp/hosts.ini" --fleet-dir "$tmp/fleet-option" --limit host-a \
    --only resizebench --copies 1 --cpus "$trap_option" || status=$?
check "odd option: nothing to compare" test "$status" -eq 2
check "odd option: benchkit run got it verbatim and refused it" \
    grep -qF "fleet: host-a: FAILED: benchkit run on release: exit status 2" "$tmp/option.out"
check "odd option: neither templated nor run by a shell" test ! -e "$tmp/templated" -a ! -e "$tmp/shell"

# --- options benchkit refuses stop the fleet on the controller ---------------------------------
status=0
fleet "$tmp/refused.out" "$tmp/hosts.ini" --fleet-dir "$tmp/fleet-refused" --limit host-a \
    --only nosuchbench || status=$?
check "refused option: exit status 2" test "$status" -eq 2
check "refused option: said before any host" \
    grep -q "^kit fleet: benchkit run refused the options above" "$tmp/refused.out"
check "refused option: no host touched" test ! -e "$tmp/fleet-refused/runs"

# --- Ansible's own options, after --: measure and fetch again on the builds already there ---------
# Each host keeps its last fleet run's results folder here, and names those it removed.
older_host_runs=$(cd "$tmp/work-a/results" && ls -d fleet-* | LC_ALL=C sort -r | sed 's|^|results/|' |
    paste -sd, | sed 's/,/, /g')
status=0
fleet "$tmp/tags.out" "$tmp/hosts.ini" --fleet-dir "$tmp/fleet" --limit host-a "${short[@]}" \
    --keep-host-runs 1 -- --tags measure,fetch || status=$?
check "tags measure,fetch: exit status 0" test "$status" -eq 0
check "keep 1: the older results folders on the host are named as removed" \
    grep -qxF "fleet: host-a: removed the results of older fleet runs from the host, keeping the last 1: $older_host_runs" \
    "$tmp/tags.out"
tags_id=$(basename "$(readlink -f "$tmp/fleet/latest")")
check "keep 1: one results folder left on the host, this run's" \
    test "$(cd "$tmp/work-a/results" && ls -d fleet-* | sed "s/^fleet-$tags_id-.*/this run's/")" = "this run's"
check "tags measure,fetch: the comparison says host-b's results are kept from an earlier fleet run" \
    unwrapped_has "$tmp/fleet/latest/comparison/comparison.md" \
    "^- older results: host-b (run [0-9]\{8\}-[0-9]\{6\}-release, started [^)]*) kept from an earlier fleet run"
check "tags measure,fetch: a second run folder fetched" \
    test "$(runs_of "$tmp/fleet/host-a" | wc -l)" -eq 2
check "tags measure,fetch: nothing copied or built" \
    sh -c "! grep -q 'Build benchkit\|Send the kit' '$tmp/fleet/latest/logs/host-a.log'"
check "tags measure,fetch: host-b's kept results are named with their run" \
    grep -q "^fleet: host-b: not run this time; its latest fetched results are compared (run [0-9]\{8\}-[0-9]\{6\}-release)" "$tmp/tags.out"
kept_latest=$(cat "$tmp/fleet/host-a/latest")

# No benchmark of the fleet's left on the hosts (they are this machine).
host_work_processes() {
    pgrep -f -- "$tmp/work-[ab]/src/build/" || true
}
wait_for_host_work() {  # seconds: until both hosts' benchkit runs are under way
    for _ in $(seq $(($1 * 10))); do
        pgrep -f -- "$tmp/work-a/src/build/release/benchkit/benchkit run" >/dev/null &&
            pgrep -f -- "$tmp/work-b/src/build/release/benchkit/benchkit run" >/dev/null &&
            return 0
        sleep 0.1
    done
    return 1
}

# --- an interrupt while the hosts measure ---------------------------------------------------------
# With connection sharing on: each host's shared connection must end too, or its session and
# the run in it go on. The controller's temporary files (its connections' sockets) are kept in
# the test's folder, to see that none is left.
TMPDIR=$tmp "$source_dir/kit" fleet "$tmp/hosts.ini" --fleet-dir "$tmp/fleet" --limit host-a,host-b \
    --benchkit "$benchkit" "${short[@]}" -- --tags measure,fetch \
    </dev/null >"$tmp/interrupt.out" 2>&1 &
fleet_pid=$!
status=0
if wait_for_host_work 120; then
    kill -INT "$fleet_pid"
    wait "$fleet_pid" || status=$?
    for _ in $(seq 300); do [ -z "$(host_work_processes)" ] && break; sleep 0.1; done
else
    wait "$fleet_pid" || status=$?
fi
echo "--- interrupted kit fleet (exit status $status); last lines:"
tail -n 8 "$tmp/interrupt.out"
check "interrupt: ends by SIGINT (exit status 130)" test "$status" -eq 130
check "interrupt: no benchmark left on any host within 30 s" test -z "$(host_work_processes)"
check "interrupt: no shared connection of the fleet left" \
    test -z "$(pgrep -f -- "$tmp/kit-fleet-ssh-" || true)" -a -z "$(ls -d "$tmp"/kit-fleet-ssh-* 2>/dev/null)"
# The two hosts share this machine's lock: one measured, the other waited for the lock. The run
# under way says it was interrupted; none ran to its end.
check "interrupt: the run under way says it was interrupted, and no run went on to its end" \
    python3 - "$(find "$tmp/work-a/results" -mindepth 1 -maxdepth 1 -type d -name 'fleet-*' |
        LC_ALL=C sort | tail -n 1)" "$(find "$tmp/work-b/results" -mindepth 1 -maxdepth 1 \
        -type d -name 'fleet-*' | LC_ALL=C sort | tail -n 1)" <<'PY'
import glob, json, sys
found = [f for d in sys.argv[1:] for f in glob.glob(d + "/[0-9]*/results.json")]  # not latest
assert found, sys.argv[1:]
for f in found:
    assert json.load(open(f))["run"]["interrupted"]["signal"] == "SIGTERM", f
PY
check "interrupt: the hosts' latest results intact" \
    same "$(cat "$tmp/fleet/host-a/latest")" "$kept_latest"
check "interrupt: the operator is told what was stopped" \
    grep -q "^kit fleet: interrupted by SIGINT: the playbook and its SSH connections, shared ones included, were stopped" \
    "$tmp/interrupt.out"
check "interrupt: no run folder of it left" \
    test "$(find "$tmp/fleet/runs" -mindepth 1 -maxdepth 1 | wc -l)" -eq 2
check "interrupt: latest still names the last complete run" \
    grep -q "^kit fleet: comparison in $(readlink -f "$tmp/fleet/latest")/comparison" "$tmp/tags.out"

# --- a host that stops answering while it measures --------------------------------------------
# Its SSH session is stopped: keepalives 2 s apart find it lost, and host-a goes on.
inventory "host-a fleet_work_dir=$tmp/work-a" \
    "host-b ansible_host=127.0.0.2 fleet_work_dir=$tmp/work-b ansible_ssh_extra_args='-o ServerAliveInterval=2 -o ServerAliveCountMax=3'" \
    >"$tmp/lost.ini"
"$source_dir/kit" fleet "$tmp/lost.ini" --fleet-dir "$tmp/fleet" --benchkit "$benchkit" \
    "${short[@]}" -- --tags measure,fetch </dev/null >"$tmp/lost.out" 2>&1 &
fleet_pid=$!
stopped="" tied=""
for _ in $(seq 1200); do
    pid=$(pgrep -f -- "$tmp/work-b/src/build/release/benchkit/benchkit run" | head -n 1 || true)
    while [ -n "$pid" ] && [ "$pid" -gt 1 ]; do  # up to the session's sshd
        [ "$(cat /proc/"$pid"/comm 2>/dev/null)" = sshd ] && { stopped=$pid; break 2; }
        case $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null) in
        *stop_with_connection.py*) tied=$(tr '\0' ' ' <"/proc/$pid/cmdline") ;;
        esac
        pid=$(awk '{print $4}' /proc/"$pid"/stat 2>/dev/null || echo 1)
    done
    sleep 0.1
done
started=$SECONDS
[ -z "$stopped" ] || kill -STOP "$stopped"
status=0
wait "$fleet_pid" || status=$?
waited=$((SECONDS - started))
echo "--- kit fleet with host-b lost (exit status $status, $waited s after it stopped); last lines:"
tail -n 8 "$tmp/lost.out"
check "lost host: its session was found and stopped" test -n "$stopped"
# Were the controller gone without a word, the host would stop the run a minute past its limit.
limit=$(sed -n 's/^fleet_measure_timeout: //p' "$(readlink -f "$tmp/fleet/latest")/settings.yml")
check "lost host: the run is tied to its session, and to the step's time limit and a minute" \
    grep -q -- "stop_with_connection.py --deadline $((limit + 60)) " <<<"$tied"
check "lost host: the fleet ends within 90 s of it" test "$waited" -lt 90
check "lost host: exit status 1" test "$status" -eq 1
check "lost host: named with the step it was lost in" \
    grep -q "^fleet: host-b: FAILED: connection lost during benchkit run on release" "$tmp/lost.out"
check "lost host: host-a's results arrive" grep -q "^fleet: host-a: ok, 1 run(s) fetched" "$tmp/lost.out"
# The controller is gone for that session: the host stops its own benchmark.
[ -z "$stopped" ] || kill -KILL "$stopped" 2>/dev/null || true
for _ in $(seq 300); do [ -z "$(host_work_processes)" ] && break; sleep 0.1; done
check "lost host: its benchmark stops once its session is gone" test -z "$(host_work_processes)"

# --- a step past its time limit ---------------------------------------------------------------
status=0
fleet "$tmp/timeout.out" "$tmp/hosts.ini" --fleet-dir "$tmp/fleet-timeout" --limit host-a \
    "${short[@]}" -- --tags measure,fetch -e fleet_measure_timeout=2 || status=$?
check "time limit: nothing to compare" test "$status" -eq 2
check "time limit: the host is named with the step" \
    grep -q "^fleet: host-a: FAILED: benchkit run on release: .*time" "$tmp/timeout.out"
for _ in $(seq 300); do [ -z "$(host_work_processes)" ] && break; sleep 0.1; done
check "time limit: its benchmark stopped" test -z "$(host_work_processes)"

# --- batches: once too many hosts failed, no further batch starts ---------------------------
inventory "host-down ansible_port=$dead_port" "host-a fleet_work_dir=$tmp/work-a" >"$tmp/serial.ini"
status=0
fleet "$tmp/serial.out" "$tmp/serial.ini" --fleet-dir "$tmp/fleet-serial" --serial 1 \
    --max-fail-percentage 0 "${short[@]}" -- --tags measure,fetch || status=$?
check "serial: nothing to compare" test "$status" -eq 2
check "serial: the host after the failed one is not started, and says why" \
    grep -q "^fleet: host-a: FAILED: not started: 1 of 1 hosts before it failed, more than --max-fail-percentage 0" \
    "$tmp/serial.out"

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed; sshd log:"
    cat "$tmp/sshd.log"
    exit 1
fi
echo "all checks passed"
