#!/usr/bin/env bash
# The controller's side of ./kit fleet (deploy/fleet.py) with stand-ins for ansible-playbook and
# the comparing benchkit: the options it refuses and why, the settings and arguments the playbook
# gets, and the exit status from how the playbook and the comparison ended. The real thing,
# through SSH, is fleet_e2e_test.sh.
#
# usage: fleet_options_test.sh SOURCE_DIR     (exit status 77: skipped)
set -euo pipefail

source_dir=$1
command -v python3 >/dev/null || { echo "SKIP: python3 is not installed"; exit 77; }
tmp=$(mktemp -d "${TMPDIR:-/tmp}/kit-fleet-options-test.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
tmp=$(cd "$tmp" && pwd -P)

# check WHAT COMMAND..., same GOT EXPECTED, end_of_checks
. "$source_dir/tests/support/checks.sh"

# The playbook's stand-in notes its arguments, environment and settings, writes the runs to
# compare (KIT_TEST_RUNS) and a report into the run's folder (where its settings file is), and
# ends with KIT_TEST_PLAYED, or first waits for a signal with KIT_TEST_HOLD.
mkdir "$tmp/bin"
cat >"$tmp/bin/ansible-playbook" <<EOF
#!/bin/sh
printf '%s\n' "\$@" >"$tmp/playbook.args"
echo "ANSIBLE_CONFIG=\$ANSIBLE_CONFIG KIT_FLEET_LOG_DIR=\$KIT_FLEET_LOG_DIR" >"$tmp/playbook.env"
for a; do case \$a in @*) settings=\${a#@}; cp "\$settings" "$tmp/playbook.settings" ;; esac; done
run_dir=\$(dirname "\$settings")
[ -z "\${KIT_TEST_RUNS:-}" ] || printf '%s\n' \$KIT_TEST_RUNS >"\$run_dir/compare.list"
echo "fleet: host-a: the report" >"\$run_dir/summary.txt"
[ -z "\${KIT_TEST_FACTS:-}" ] || echo '{"not_answered": [], "kept": [], "clocks": []}' >"\$run_dir/fleet-run.json"
if [ -n "\${KIT_TEST_HOLD:-}" ]; then
    echo \$\$ >"$tmp/playbook.pid"
    sleep 60 &
    echo \$! >"$tmp/playbook-child.pid"
    wait
fi
exit "\${KIT_TEST_PLAYED:-0}"
EOF
# benchkit's stand-in: its options check ends with KIT_TEST_CHECKED, its plan gives the time
# budget KIT_TEST_BUDGET (or prints KIT_TEST_PLAN), its comparison ends with KIT_TEST_COMPARED.
cat >"$tmp/bin/benchkit" <<EOF
#!/bin/sh
if [ "\$1 \$2" = "run --check-options" ]; then
    echo "benchkit \$*" >"$tmp/benchkit.checked"
    [ "\${KIT_TEST_CHECKED:-0}" = 0 ] || echo "--repeat: a whole number of at least 1" >&2
    exit "\${KIT_TEST_CHECKED:-0}"
fi
if [ "\$1 \$2" = "run --plan" ]; then
    echo "benchkit \$*" >"$tmp/benchkit.planned"
    if [ -n "\${KIT_TEST_PLAN:-}" ]; then
        echo "\$KIT_TEST_PLAN"
    else
        echo "{\"budget_seconds\": \${KIT_TEST_BUDGET:-1000.5}}"
    fi
    exit 0
fi
echo "benchkit \$*" >"$tmp/benchkit.args"
echo "benchkit \$*" >>"$tmp/benchkit.calls"
case \$1 in history) exit "\${KIT_TEST_STORED:-0}" ;; esac
exit "\${KIT_TEST_COMPARED:-0}"
EOF
chmod +x "$tmp/bin"/*
export PATH=$tmp/bin:$PATH
unset ANSIBLE_CONFIG
inv=$tmp/inventory.ini
: >"$inv"

# fleet NAME ARGUMENT...: deploy/fleet.py from the kit's folder, as ./kit fleet starts it.
fleet() {
    local name=$1
    shift
    rm -f "$tmp/playbook.args" "$tmp/benchkit.args" "$tmp/benchkit.calls"
    local status=0
    (cd "$source_dir" && python3 deploy/fleet.py "$@") >"$tmp/$name.out" 2>"$tmp/$name.err" \
        </dev/null || status=$?
    echo "$status" >"$tmp/$name.status"
}
usage=$(sed -n '/^USAGE = """\\$/,/^"""$/p' "$source_dir/deploy/fleet.py" | sed '1d;$d')

# --- help and refused options -----------------------------------------------------------------
fleet none
check "no inventory given: exit status 2, the usage on standard error" \
    same "$(cat "$tmp/none.status") $(cat "$tmp/none.err")" "2 $usage"
for form in --help -h; do
    fleet "help$form" "$form"
    check "$form: exit status 0, the usage on standard output" \
        same "$(cat "$tmp/help$form.status") $(cat "$tmp/help$form.out")" "0 $usage"
done
check "the usage's first line" same "$(head -n 1 "$tmp/help-h.out")" \
    "usage: ./kit fleet INVENTORY [options] [benchkit run options] [-- ansible-playbook options]"

# Each case: the arguments|what is said on standard error.
own="is the fleet's to set (each host builds --presets, and the run folders land in --fleet-dir)"
list="--presets takes preset names separated by commas, not"
refused=(
    "no-such.ini|kit fleet: no inventory no-such.ini"
    "$inv --presets|kit fleet: --presets needs a value"
    "$inv --limit|kit fleet: --limit needs a value"
    "$inv --repeat 2 --fleet-dir|kit fleet: --fleet-dir needs a value"
    "$inv --benchkit|kit fleet: --benchkit needs a value"
    "$inv --out x|kit fleet: --out $own"
    "$inv --build=x|kit fleet: --build=x $own"
    "$inv --presets release,,clang|kit fleet: $list 'release,,clang'"
    "$inv --presets=-x|kit fleet: $list '-x'"
)
for case in "${refused[@]}"; do
    read -r -a args <<<"${case%%|*}"
    fleet refused "${args[@]}"
    check "refused: ${case%%|*}" \
        same "$(cat "$tmp/refused.status") $(cat "$tmp/refused.err")" "2 ${case#*|}"
    check "refused before the playbook: ${case%%|*}" test ! -e "$tmp/playbook.args"
done

# --- what the playbook and the comparison get -------------------------------------------------
mkdir "$tmp/fleet"
KIT_TEST_RUNS="$tmp/fleet/host-a/1 $tmp/fleet/host-b/2" fleet played "$inv" \
    --fleet-dir "$tmp/fleet" --benchkit "$tmp/bin/benchkit" --presets=release,clang \
    --limit host-a --only 'a b' --dhrybench-target-ms 2500 '{{ x }}' '"quoted"' --serial 2 \
    -- --tags measure,fetch -v
check "played: exit status 0" same "$(cat "$tmp/played.status")" 0
settings_file=$(sed -n 's/^@//p' "$tmp/playbook.args")
run_dir=$(dirname "$settings_file")
check "the run's own folder: runs/<date>-<time> in the fleet folder" \
    same "$(dirname "$run_dir") $(basename "$run_dir" | tr 0-9 N)" "$tmp/fleet/runs NNNNNNNN-NNNNNN"
check "the playbook's arguments, those after -- last" same "$(cat "$tmp/playbook.args")" "-i
$inv
deploy/fleet.yml
-e
@$run_dir/settings.yml
--limit
host-a
--tags
measure,fetch
-v"
check "the playbook reads deploy/ansible.cfg and logs into the run's folder" \
    same "$(cat "$tmp/playbook.env")" "ANSIBLE_CONFIG=deploy/ansible.cfg KIT_FLEET_LOG_DIR=$run_dir/logs"
check "the settings, every string marked !unsafe; the measuring step's limit benchkit's plan" \
    same "$(sed 's/^\(fleet_run_key: .*-\)[0-9a-f]\{8\}"$/\1HEX"/' "$tmp/playbook.settings")" \
"fleet_dir: !unsafe \"$tmp/fleet\"
fleet_run_dir: !unsafe \"$run_dir\"
fleet_run_id: !unsafe \"$(basename "$run_dir")\"
fleet_run_key: !unsafe \"$(basename "$run_dir")-HEX\"
fleet_measure_timeout: $((2001 + 600))
fleet_serial: 2
fleet_keep_runs: 10
fleet_max_fail_percentage: 100
fleet_ship_build: 0
fleet_presets: [!unsafe \"release\", !unsafe \"clang\"]
fleet_benchkit_args: [!unsafe \"--only\", !unsafe \"a b\", !unsafe \"--dhrybench-target-ms\", \
!unsafe \"2500\", !unsafe \"{{ x }}\", !unsafe \"\\\"quoted\\\"\"]"
check "benchkit run checked the options first" same "$(cat "$tmp/benchkit.checked")" \
    "benchkit run --check-options --only a b --dhrybench-target-ms 2500 {{ x }} \"quoted\""
out=$(sed -n 's/^kit fleet: comparison in //p' "$tmp/played.err")
check "the comparison is in the run's folder" same "$out" "$run_dir/comparison"
check "the comparison takes the fetched runs" same "$(cat "$tmp/benchkit.args")" \
    "benchkit compare --fleet --out $out -- $tmp/fleet/host-a/1 $tmp/fleet/host-b/2"
check "the fetched runs join the fleet's history store first" \
    same "$(head -n 1 "$tmp/benchkit.calls")" \
    "benchkit history import --history $tmp/fleet/history.sqlite -- $tmp/fleet/host-a/1 \
$tmp/fleet/host-b/2"
check "the report after the comparison" same "$(tail -n 3 "$tmp/played.err")" "
fleet: host-a: the report
kit fleet: comparison in $out"
check "latest names the complete run" same "$(readlink "$tmp/fleet/latest")" \
    "runs/$(basename "$run_dir")"
complete_run=$(readlink "$tmp/fleet/latest")

# The timeout is benchkit's plan of a run with the same options, for each preset, and ten
# minutes more.
KIT_TEST_BUDGET=3600 KIT_TEST_RUNS=$tmp/fleet/host-a/1 fleet timed "$inv" --fleet-dir "$tmp/fleet" \
    --benchkit "$tmp/bin/benchkit" --only dhrybench,sortbench,resizebench --time-limit 60 \
    --repeat=5 --warmup 1 --ship-build --copies 1,all
check "the measuring step's limit from benchkit's plan" \
    grep -qx "fleet_measure_timeout: $((3600 + 600))" "$tmp/playbook.settings"
check "the plan is of the run's own options" same "$(cat "$tmp/benchkit.planned")" \
    "benchkit run --plan --only dhrybench,sortbench,resizebench --time-limit 60 --repeat=5 \
--warmup 1 --copies 1,all"
# A plan without a budget stops the fleet before any host is touched.
rm -f "$tmp/playbook.args"
KIT_TEST_PLAN='{"programs": []}' fleet unplanned "$inv" --fleet-dir "$tmp/fleet" \
    --benchkit "$tmp/bin/benchkit"
check "no budget: exit status 2 and why" \
    same "$(cat "$tmp/unplanned.status") $(cat "$tmp/unplanned.err")" "2 kit fleet: benchkit \
run --plan gave no time budget for the options ($tmp/bin/benchkit run --plan, exit status 0); no \
host was touched"
check "no budget: no playbook" test ! -e "$tmp/playbook.args"
check "--ship-build is the fleet's, not benchkit's" \
    sh -c "grep -qx 'fleet_ship_build: 1' '$tmp/playbook.settings' &&
           ! grep -q 'ship' '$tmp/benchkit.checked'"

# Options benchkit run refuses stop the fleet before the playbook.
rm -f "$tmp/playbook.args"
KIT_TEST_CHECKED=2 fleet unchecked "$inv" --fleet-dir "$tmp/fleet" --benchkit "$tmp/bin/benchkit" \
    --repeat 0
check "refused by benchkit run: exit status 2 and why" \
    same "$(cat "$tmp/unchecked.status") $(cat "$tmp/unchecked.err")" "2 --repeat: a whole number \
of at least 1
kit fleet: benchkit run refused the options above ($tmp/bin/benchkit run --check-options); no \
host was touched"
check "refused by benchkit run: no playbook" test ! -e "$tmp/playbook.args"

# How the playbook and the comparison ended -> the fleet's exit status.
endings=("0 0 0 0" "2 0 0 1" "0 1 0 1" "4 1 0 1" "0 2 0 2" "2 3 0 2" "0 0 2 1" "0 2 2 2")
previous_latest=$(readlink "$tmp/fleet/latest")
for ending in "${endings[@]}"; do
    read -r played compared stored expected <<<"$ending"
    KIT_TEST_RUNS=$tmp/fleet/host-a/1 KIT_TEST_PLAYED=$played KIT_TEST_COMPARED=$compared \
        KIT_TEST_STORED=$stored fleet ending "$inv" --fleet-dir "$tmp/fleet" \
        --benchkit "$tmp/bin/benchkit"
    check "playbook $played, comparison $compared, store $stored: exit status $expected" \
        same "$(cat "$tmp/ending.status")" "$expected"
    # A comparison that ends 1 (a host failed its checks) is of a complete run all the same.
    ended_run=runs/$(basename "$(dirname "$(sed -n 's/^@//p' "$tmp/playbook.args")")")
    if [ "$compared" -lt 2 ]; then
        check "comparison $compared: latest names this run" \
            same "$(readlink "$tmp/fleet/latest")" "$ended_run"
    else
        check "comparison $compared: latest still names the run before" \
            same "$(readlink "$tmp/fleet/latest")" "$previous_latest"
    fi
    previous_latest=$(readlink "$tmp/fleet/latest")
done
complete_run=$(readlink "$tmp/fleet/latest")

# Nothing fetched: no comparison, and latest still names the last complete run.
KIT_TEST_PLAYED=4 fleet nothing "$inv" --fleet-dir "$tmp/fleet" \
    --benchkit "$tmp/bin/benchkit"
check "nothing fetched: exit status 2, the reason and the report" \
    same "$(cat "$tmp/nothing.status") $(sed '$d' "$tmp/nothing.err")" "2 kit fleet: no host's \
results were fetched (ansible-playbook exit status 4)
fleet: host-a: the report"
check "nothing fetched: no comparison" test ! -e "$tmp/benchkit.args"
check "nothing fetched: latest unchanged" same "$(readlink "$tmp/fleet/latest")" "$complete_run"

# --- two runs on one fleet folder, and an interrupt -------------------------------------------
(cd "$source_dir" && KIT_TEST_HOLD=1 KIT_TEST_RUNS=$tmp/fleet/host-a/1 exec python3 deploy/fleet.py \
    "$inv" --fleet-dir "$tmp/fleet" --benchkit "$tmp/bin/benchkit") \
    >"$tmp/held.out" 2>"$tmp/held.err" </dev/null &
held=$!
for _ in $(seq 100); do [ -s "$tmp/playbook-child.pid" ] && break; sleep 0.1; done
held_run=$(dirname "$(sed -n 's/^@//p' "$tmp/playbook.args")")
fleet second "$inv" --fleet-dir "$tmp/fleet" --benchkit "$tmp/bin/benchkit"
check "a second run on the same fleet folder is refused with the reason" \
    same "$(cat "$tmp/second.status") $(cat "$tmp/second.err")" "2 kit fleet: another ./kit fleet \
is running on $tmp/fleet (run $(basename "$held_run"), pid $held); wait for it to end, or give \
this one a --fleet-dir of its own"
status=0
kill -TERM "$held"
wait "$held" || status=$?
check "interrupted: it ends by the signal (exit status 143)" test "$status" -eq 143
check "interrupted: the playbook and what it started are gone" \
    sh -c "! kill -0 $(cat "$tmp/playbook.pid") 2>/dev/null && ! kill -0 $(cat "$tmp/playbook-child.pid") 2>/dev/null"
check "interrupted: this run's folder removed" test ! -e "$held_run"
check "interrupted: latest unchanged" same "$(readlink "$tmp/fleet/latest")" "$complete_run"
check "interrupted: the operator is told what was stopped and kept" same "$(cat "$tmp/held.err")" \
"kit fleet: interrupted by SIGTERM: the playbook and its SSH connections, shared ones included, \
were stopped; each host stops its benchkit run when its connection ends and releases its lock
kit fleet: no results were fetched; $tmp/fleet is as it was
kit fleet: removed this run's report, logs and packed copies ($held_run)"

# --- batches: any count of hosts, or a share of them ------------------------------------------
for serial in "200|fleet_serial: 200" "1000|fleet_serial: 1000" "25%|fleet_serial: !unsafe \"25%\"" \
    "100%|fleet_serial: !unsafe \"100%\""; do
    fleet serial "$inv" --fleet-dir "$tmp/fleet" --benchkit "$tmp/bin/benchkit" \
        --serial "${serial%%|*}" --keep-host-runs 3
    check "--serial ${serial%%|*}: taken, and reaches the playbook" \
        sh -c "grep -qxF '${serial#*|}' '$tmp/playbook.settings' && grep -qx 'fleet_keep_runs: 3' '$tmp/playbook.settings'"
done

# --- what the comparison is told of the fleet run ------------------------------------------------
KIT_TEST_RUNS=$tmp/fleet/host-a/1 KIT_TEST_FACTS=1 fleet facts "$inv" --fleet-dir "$tmp/fleet" \
    --benchkit "$tmp/bin/benchkit"
facts_run=$(dirname "$(sed -n 's/^@//p' "$tmp/playbook.args")")
check "the playbook's facts of the run reach the comparison" same "$(cat "$tmp/benchkit.args")" \
    "benchkit compare --fleet --out $facts_run/comparison --fleet-run $facts_run/fleet-run.json -- \
$tmp/fleet/host-a/1"

# --- fleet settings refused ---------------------------------------------------------------------
serial="--serial takes a whole number of hosts, or a percentage from 1% to 100%, not"
for case in "--serial x|$serial 'x'" "--serial 0%|$serial '0%'" "--serial 101%|$serial '101%'" \
    "--serial %|$serial '%'" "--serial ²|$serial '²'" "--serial=-1|$serial '-1'" \
    "--keep-host-runs x|--keep-host-runs takes a whole number, not 'x'" \
    "--max-fail-percentage 101|--max-fail-percentage takes a whole number from 0 to 100, not '101'" \
    "--ship-build=yes|--ship-build takes no value"; do
    read -r -a args <<<"${case%%|*}"
    fleet refused "$inv" "${args[@]}"
    check "refused: ${case%%|*}" \
        same "$(cat "$tmp/refused.status") $(cat "$tmp/refused.err")" "2 kit fleet: ${case#*|}"
done

# --- a shared history store: the hosts store there, and the controller imports there too -------
url="postgresql://lab@db.invalid/bench"
KIT_TEST_RUNS=$tmp/fleet/host-a/1 fleet shared "$inv" --fleet-dir "$tmp/fleet" \
    --benchkit "$tmp/bin/benchkit" --history "$url"
check "--history URL: exit status 0" same "$(cat "$tmp/shared.status")" 0
check "--history URL: each host's benchkit run is given the store" \
    grep -qF "!unsafe \"--history\", !unsafe \"$url\"" "$tmp/playbook.settings"
check "--history URL: the fetched runs go to the fleet's store, then to the shared one" \
    same "$(grep '^benchkit history' "$tmp/benchkit.calls")" \
"benchkit history import --history $tmp/fleet/history.sqlite -- $tmp/fleet/host-a/1
benchkit history import --history $url -- $tmp/fleet/host-a/1"
for secret in "postgresql://lab:s3cret@db.invalid/bench" "postgres://db.invalid/bench?password=s3cret"; do
    fleet secret "$inv" --fleet-dir "$tmp/fleet" --benchkit "$tmp/bin/benchkit" --history "$secret"
    check "--history with a password in the URL is refused: $secret" \
        same "$(cat "$tmp/secret.status") $(grep -c s3cret "$tmp/secret.err")" "2 0"
    check "--history with a password: no playbook" test ! -e "$tmp/playbook.args"
done

end_of_checks
