#!/usr/bin/env bash
# ./kit fleet for real, against hosts that are this machine: an sshd of the test's own on a free
# port of 127.0.0.1, with keys made for it, and no other network. Two hosts with their own work
# folders run a short benchmark and are compared side by side; then one host is unreachable and
# the other's results still arrive; then a preset that cannot be built is named with its host, and
# an option that a shell or a template would take for code reaches benchkit as it is.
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
echo "[127.0.0.1]:$port $(cut -d' ' -f1,2 "$tmp/host_key.pub")" >"$tmp/known_hosts"

# Nobody listens there: the unreachable host.
dead_port=$(free_port)

# Ansible's own files stay in the test's folder; no ssh connection outlives its task.
export ANSIBLE_HOME=$tmp/ansible-home ANSIBLE_LOCAL_TEMP=$tmp/ansible-local
export ANSIBLE_SSH_ARGS="-o ControlMaster=no"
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
    local status=0
    "$source_dir/kit" fleet "$@" --benchkit "$benchkit" </dev/null >"$out" 2>&1 || status=$?
    echo "--- kit fleet $* (exit status $status); last lines:"
    tail -n 25 "$out"
    return "$status"
}

runs_of() {  # the run folders fetched for a host
    find "$1" -mindepth 1 -maxdepth 1 -type d -name '[0-9]*-release' | sort
}

# The heading of the comparison's machine table, blanks dropped: "||host-a|host-b|".
machine_columns() {
    local md
    md=$(find "$1" -path '*/compare-*/comparison.md' | sort | tail -n 1)
    awk '/^## Machines/ { getline; getline; gsub(/ /, ""); print; exit }' "$md"
}

# --- two hosts, both reachable ---------------------------------------------------------------
inventory "host-a fleet_work_dir=$tmp/work-a" "host-b fleet_work_dir=$tmp/work-b" >"$tmp/two.ini"
status=0
fleet "$tmp/two.out" "$tmp/two.ini" --fleet-dir "$tmp/fleet" "${short[@]}" || status=$?
check "two hosts: exit status 0" test "$status" -eq 0
for h in host-a host-b; do
    check "$h: one run folder fetched with its results" \
        test "$(runs_of "$tmp/fleet/$h" | wc -l)" -eq 1
    check "$h: its results.json and the programs' output" test -f \
        "$(runs_of "$tmp/fleet/$h")/results.json" -a -f "$(runs_of "$tmp/fleet/$h")/dhrybench.stdout"
    check "$h: built in its own work folder" test -x "$tmp/work-${h#host-}/src/build/release/benchkit/benchkit"
done
check "two hosts: the comparison has the two machines as columns" \
    test "$(machine_columns "$tmp/fleet")" = "||host-a|host-b|"
md=$(find "$tmp/fleet" -path '*/compare-*/comparison.md' | head -n 1)
check "two hosts: each machine's processor heads its column" grep -q '^| processor  *| ' "$md"
check "two hosts: the figures are in the machines' columns" \
    grep -q '^| dmips  *| DMIPS  *|  *[0-9][0-9.]* [^|]*|  *[0-9][0-9.]* ' "$md"
check "two hosts: the report names both hosts ok" \
    grep -q '^fleet: host-b: ok, 1 run(s) fetched' "$tmp/two.out"

# --- one host unreachable, one without Python --------------------------------------------------
# The failing hosts come first: the controller's own steps must not depend on them.
inventory "host-down ansible_port=$dead_port" \
    "host-nopython ansible_python_interpreter=$tmp/no-python3" \
    "host-a fleet_work_dir=$tmp/work-a" >"$tmp/down.ini"
status=0
fleet "$tmp/down.out" "$tmp/down.ini" --fleet-dir "$tmp/fleet-down" "${short[@]}" || status=$?
check "one host down: exit status 1" test "$status" -eq 1
check "one host down: the other's results arrive" \
    test "$(runs_of "$tmp/fleet-down/host-a" | wc -l)" -eq 1
check "one host down: it is named with its reason" \
    grep -q "^fleet: host-down: FAILED: unreachable: .*port $dead_port" "$tmp/down.out"
check "one host without Python: it is named with its reason" \
    grep -q "^fleet: host-nopython: FAILED: cannot run Ansible modules" "$tmp/down.out"
check "one host down: the comparison has the other host's column" \
    test "$(machine_columns "$tmp/fleet-down")" = "||host-a|"

# --- a build that fails ----------------------------------------------------------------------
status=0
fleet "$tmp/nopreset.out" "$tmp/down.ini" --fleet-dir "$tmp/fleet-nopreset" --limit host-a \
    --presets no-such-preset "${short[@]}" || status=$?
check "failed build: exit status 2 (nothing to compare)" test "$status" -eq 2
check "failed build: the host is named with the step and its reason" \
    grep -q "^fleet: host-a: FAILED: build preset no-such-preset.*exit status" "$tmp/nopreset.out"

# --- options reach benchkit as they are ------------------------------------------------------
# Neither a shell nor Ansible's templating may read them: this one would make a file if either did.
trap_option="{{ lookup('pipe', 'touch $tmp/templated') }};touch $tmp/shell"
status=0
fleet "$tmp/option.out" "$tmp/down.ini" --fleet-dir "$tmp/fleet-option" --limit host-a \
    --only "$trap_option" || status=$?
check "odd option: nothing to compare" test "$status" -eq 2
check "odd option: benchkit run got it verbatim and refused it" \
    grep -qF "fleet: host-a: FAILED: benchkit run on release: exit status 2" "$tmp/option.out"
check "odd option: neither templated nor run by a shell" test ! -e "$tmp/templated" -a ! -e "$tmp/shell"

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed; sshd log:"
    cat "$tmp/sshd.log"
    exit 1
fi
echo "all checks passed"
