#!/usr/bin/env bash
# The controller's memory while the fleet's steps run on N generated hosts at once: a playbook
# whose hosts reach nothing (connection local) runs the role's --max-fail-percentage check (or
# the tasks file given) and then a step that lasts a few seconds on every host, during which
# the Ansible processes (the playbook and its forks; the steps' own commands left out) are
# summed: RSS (what each process holds, shared pages counted in each), PSS (shared pages split
# between the processes that share them) and USS (each one's own). Each fork is a copy of the
# controller, its pages shared until either writes them.
#
# usage: controller_memory.sh [--hosts N] [--forks F] [--tasks FILE]
#        (defaults: 24 hosts, 50 forks, the role's check)
set -euo pipefail

deploy=$(cd "$(dirname "$0")/.." && pwd)
hosts=24 forks=50 tasks=$deploy/roles/benchkit_host/tasks/max_fail.yml
# shellcheck source=generated_fleet.sh
. "$deploy/bench/generated_fleet.sh"
bench_options controller_memory.sh 10,11 hosts forks tasks -- "$@"
tmp=$(mktemp -d "${TMPDIR:-/tmp}/kit-controller-memory.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

generated_inventory "$tmp/hosts.ini" "$hosts" "ansible_python_interpreter=$(command -v python3)"
cat >"$tmp/play.yml" <<EOF
- hosts: all
  gather_facts: false
  strategy: free
  tasks:
    - ansible.builtin.set_fact:
        fleet_started: true
    - ansible.builtin.include_tasks: $tasks
    - ansible.builtin.command: sleep 12
EOF
rm -f "$tmp/tally.json"
ANSIBLE_FORKS=$forks ANSIBLE_CALLBACK_PLUGINS=$deploy/callback_plugins \
    KIT_FLEET_TALLY=$tmp/tally.json ANSIBLE_HOME=$tmp/home ANSIBLE_LOCAL_TEMP=$tmp/local \
    setsid ansible-playbook -i "$tmp/hosts.ini" "$tmp/play.yml" >"$tmp/out" 2>&1 &
play=$!
# The most at once while every host's step sleeps, sampled each second.
python3 - "$play" "$hosts" "$forks" <<'EOF'
import os, sys, time
play, hosts, forks = int(sys.argv[1]), sys.argv[2], sys.argv[3]

def group_processes():
    out = []
    for p in os.listdir("/proc"):
        if not p.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % p) as f:
                stat = f.read()
            if int(stat[stat.rindex(")") + 2:].split()[2]) != play:  # process group
                continue
            with open("/proc/%s/comm" % p) as f:
                if not f.read().startswith("ansible-playboo"):
                    continue
            mem = {}
            with open("/proc/%s/smaps_rollup" % p) as f:
                for line in f:
                    parts = line.split()
                    if parts[0] in ("Rss:", "Pss:", "Private_Clean:", "Private_Dirty:"):
                        mem[parts[0]] = int(parts[1])
            out.append(mem)
        except (OSError, ValueError, IndexError):
            pass
    return out

best = None
deadline = time.monotonic() + 120
while time.monotonic() < deadline:
    try:
        os.kill(play, 0)
    except ProcessLookupError:
        break
    ps = group_processes()
    if ps and (best is None or len(ps) > best[0]):
        rss = sum(m.get("Rss:", 0) for m in ps)
        pss = sum(m.get("Pss:", 0) for m in ps)
        uss = sum(m.get("Private_Clean:", 0) + m.get("Private_Dirty:", 0) for m in ps)
        best = (len(ps), rss, pss, uss)
    time.sleep(1)
if best is None:
    sys.exit("controller_memory.sh: no Ansible process seen")
n, rss, pss, uss = best
mib = lambda kib: kib / 1024.0
print("hosts %s, %s forks: %d Ansible processes at once: RSS %.0f MiB (%.1f each), PSS %.0f MiB "
      "(%.1f each), USS %.0f MiB (%.1f each)" % (hosts, forks, n, mib(rss), mib(rss) / n,
      mib(pss), mib(pss) / n, mib(uss), mib(uss) / n))
EOF
wait "$play" || { cat "$tmp/out" >&2; exit 1; }
