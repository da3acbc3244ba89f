#!/usr/bin/env bash
# What the --max-fail-percentage check costs the controller for a fleet of generated hosts: a
# playbook on N hosts that reach nothing (each starts, one in ten fails) runs the role's check
# (roles/benchkit_host/tasks/max_fail.yml, or the tasks file given) in batches, and again
# without it; the difference is the check's cost. Only the controller works: no host is
# connected to.
#
# usage: max_fail_bench.sh [--hosts N] [--serial S] [--forks F] [--tasks FILE]
#        (defaults: 500 hosts, batches of 50, 50 forks, the role's check)
set -euo pipefail

deploy=$(cd "$(dirname "$0")/.." && pwd)
hosts=500 serial=50 forks=50 tasks=$deploy/roles/benchkit_host/tasks/max_fail.yml
# shellcheck source=generated_fleet.sh
. "$deploy/bench/generated_fleet.sh"
bench_options max_fail_bench.sh 8,9 hosts serial forks tasks -- "$@"
tmp=$(mktemp -d "${TMPDIR:-/tmp}/kit-max-fail-bench.XXXXXX")
trap '[ -n "${KEEP:-}" ] || rm -rf "$tmp"' EXIT

generated_inventory "$tmp/hosts.ini" "$hosts"
: >"$tmp/none.yml"
for check in "$tasks" "$tmp/none.yml"; do
    cat >"$tmp/play-$(basename "$check")" <<EOF
- hosts: all
  gather_facts: false
  strategy: free
  serial: $serial
  tasks:
    - ansible.builtin.set_fact:
        fleet_started: true
    - ansible.builtin.set_fact:
        fleet_failure: planted
      when: inventory_hostname is search('0\$')
    - ansible.builtin.include_tasks: $check
EOF
done

timed() {  # the playbook's wall seconds
    local started ended
    started=$(date +%s.%N)
    rm -f "$tmp/tally.json"
    ANSIBLE_FORKS=$forks ANSIBLE_CALLBACK_PLUGINS=$deploy/callback_plugins \
        KIT_FLEET_TALLY=$tmp/tally.json ANSIBLE_HOME=$tmp/home ANSIBLE_LOCAL_TEMP=$tmp/local \
        ansible-playbook -i "$tmp/hosts.ini" "$1" >"$tmp/out" 2>&1 || { cat "$tmp/out" >&2; exit 1; }
    ended=$(date +%s.%N)
    python3 -c "import sys; print(float(sys.argv[2]) - float(sys.argv[1]))" "$started" "$ended"
}
with=$(timed "$tmp/play-$(basename "$tasks")")
without=$(timed "$tmp/play-none.yml")
python3 -c '
import sys
h, s, f, w, wo = sys.argv[1:]
print("hosts %s, batches of %s, %s forks: %.1f s with the check, %.1f s without: the check %.1f s"
      % (h, s, f, float(w), float(wo), float(w) - float(wo)))' "$hosts" "$serial" "$forks" "$with" "$without"
