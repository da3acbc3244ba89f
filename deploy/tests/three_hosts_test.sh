#!/usr/bin/env bash
# The fleet's test hosts in network namespaces (deploy/bench/three_hosts.sh): up makes three
# hosts that answer Ansible each at an address of its own, refuses a second set-up beside them,
# and down leaves no namespace, interface or sshd of them behind.
#
# usage: three_hosts_test.sh SOURCE_DIR     (exit status 77: skipped)
set -euo pipefail

source_dir=$1
hosts_script=$source_dir/deploy/bench/three_hosts.sh

skip() {
    echo "SKIP: $*"
    exit 77
}
[ "$(id -u)" -eq 0 ] || skip "network namespaces need root"
for tool in ip ansible /usr/sbin/sshd ssh-keygen python3; do
    command -v "$tool" >/dev/null || skip "$tool is not installed (./kit test installs it)"
done
probe=kit-probe-$$
ip netns add "$probe" 2>/dev/null || skip "this machine cannot make network namespaces"
ip netns delete "$probe"
[ -z "$(ip netns list | grep '^kit-h[123]\b' || true)" ] ||
    skip "the namespace hosts are up already (a fleet timing may be running)"
[ -d /run/sshd ] || mkdir -m 0755 /run/sshd 2>/dev/null || skip "sshd needs /run/sshd and it cannot be made"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/kit-three-hosts-test.XXXXXX")
cleanup() {
    [ ! -e "$tmp/hosts/made" ] || "$hosts_script" down "$tmp/hosts" >/dev/null 2>&1 || true
    rm -rf "$tmp"
}
trap cleanup EXIT

# check WHAT COMMAND..., same GOT EXPECTED, end_of_checks
. "$source_dir/tests/support/checks.sh"

mkdir "$tmp/hosts" "$tmp/second"
check "up: exit status 0" "$hosts_script" up "$tmp/hosts"
export ANSIBLE_HOME=$tmp/ansible-home ANSIBLE_LOCAL_TEMP=$tmp/ansible-local ANSIBLE_NOCOLOR=1
# Each host's own view of its network: only its own address, and the controller through the bridge.
ansible all -i "$tmp/hosts/hosts.ini" -o -m ansible.builtin.shell \
    -a 'ip -4 -o addr show scope global | awk "{print \$4}"; ip route get 10.77.0.1 >/dev/null && echo reaches' \
    >"$tmp/addresses" 2>&1 || true
for n in 1 2 3; do
    check "up: h$n answers over SSH at its own address alone" \
        grep -q "^h$n | CHANGED | rc=0 | (stdout) 10.77.0.1$n/24\\\\nreaches\$" "$tmp/addresses"
done
check "up: each host has a work folder and lock of its own" \
    same "$(grep -o 'fleet_work_dir=[^ ]*\|fleet_lock_file=[^ ]*' "$tmp/hosts/hosts.ini" | sort -u | wc -l)" 6

status=0
"$hosts_script" up "$tmp/second" 2>"$tmp/second.err" || status=$?
check "a second up: refused" test "$status" -ne 0
check "a second up: says what is taken" grep -q "is there already" "$tmp/second.err"

check "down: exit status 0" "$hosts_script" down "$tmp/hosts"
check "down: no namespace of them left" sh -c "! ip netns list | grep -q '^kit-h[123]'"
check "down: no bridge or host interface left" sh -c "! ip link show kit-br0 2>/dev/null && ! ip link show kit-h1 2>/dev/null"
# A function, not sh -c: the shell's own command line would name the folder.
no_sshd_left() { ! pgrep -f -- "$tmp/hosts/" >/dev/null; }
check "down: no sshd of them left" no_sshd_left

end_of_checks
