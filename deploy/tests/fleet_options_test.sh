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
# compare (KIT_TEST_RUNS) and a report into the fleet folder, and ends with KIT_TEST_PLAYED.
mkdir "$tmp/bin"
cat >"$tmp/bin/ansible-playbook" <<EOF
#!/bin/sh
printf '%s\n' "\$@" >"$tmp/playbook.args"
echo "ANSIBLE_CONFIG=\$ANSIBLE_CONFIG" >"$tmp/playbook.env"
for a; do case \$a in @*) cp "\${a#@}" "$tmp/playbook.settings" ;; esac; done
[ -z "\${KIT_TEST_RUNS:-}" ] || printf '%s\n' \$KIT_TEST_RUNS >"$tmp/fleet/compare.list"
echo "fleet: host-a: the report" >"$tmp/fleet/summary.txt"
exit "\${KIT_TEST_PLAYED:-0}"
EOF
cat >"$tmp/bin/benchkit" <<EOF
#!/bin/sh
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
    "usage: ./kit fleet INVENTORY [options] [benchkit run options]"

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
    --limit host-a --only 'a b' --dhrybench-target-ms 2500 '{{ x }}' '"quoted"'
check "played: exit status 0" same "$(cat "$tmp/played.status")" 0
settings_file=$(sed -n 's/^@//p' "$tmp/playbook.args")
check "the playbook's arguments" same "$(cat "$tmp/playbook.args")" "-i
$inv
deploy/fleet.yml
-e
@$settings_file
--limit
host-a"
check "the playbook's settings file is gone afterwards" test ! -e "$settings_file"
check "the playbook reads deploy/ansible.cfg" same "$(cat "$tmp/playbook.env")" \
    "ANSIBLE_CONFIG=deploy/ansible.cfg"
check "the settings, every string marked !unsafe" same "$(cat "$tmp/playbook.settings")" \
    "fleet_dir: !unsafe \"$tmp/fleet\"
fleet_presets: [!unsafe \"release\", !unsafe \"clang\"]
fleet_benchkit_args: [!unsafe \"--only\", !unsafe \"a b\", !unsafe \"--dhrybench-target-ms\", \
!unsafe \"2500\", !unsafe \"{{ x }}\", !unsafe \"\\\"quoted\\\"\"]"
out=$(sed -n 's/^kit fleet: comparison in //p' "$tmp/played.err")
check "the comparison's folder: compare-<date>-<time> in the fleet folder" \
    same "$(dirname "$out") $(basename "$out" | tr 0-9 N)" "$tmp/fleet compare-NNNNNNNN-NNNNNN"
check "the comparison takes the fetched runs" same "$(cat "$tmp/benchkit.args")" \
    "benchkit compare --fleet --out $out -- $tmp/fleet/host-a/1 $tmp/fleet/host-b/2"
check "the fetched runs join the fleet's history store first" \
    same "$(head -n 1 "$tmp/benchkit.calls")" \
    "benchkit history import --history $tmp/fleet/history.sqlite -- $tmp/fleet/host-a/1 \
$tmp/fleet/host-b/2"
check "the report after the comparison" same "$(tail -n 3 "$tmp/played.err")" "
fleet: host-a: the report
kit fleet: comparison in $out"

# How the playbook and the comparison ended -> the fleet's exit status.
endings=("0 0 0 0" "2 0 0 1" "0 1 0 1" "4 1 0 1" "0 2 0 2" "2 3 0 2" "0 0 2 1" "0 2 2 2")
for ending in "${endings[@]}"; do
    read -r played compared stored expected <<<"$ending"
    KIT_TEST_RUNS=$tmp/fleet/host-a/1 KIT_TEST_PLAYED=$played KIT_TEST_COMPARED=$compared \
        KIT_TEST_STORED=$stored fleet ending "$inv" --fleet-dir "$tmp/fleet" \
        --benchkit "$tmp/bin/benchkit"
    check "playbook $played, comparison $compared, store $stored: exit status $expected" \
        same "$(cat "$tmp/ending.status")" "$expected"
done

# Nothing fetched: a list left by an earlier run does not count.
echo "$tmp/fleet/host-a/old" >"$tmp/fleet/compare.list"
KIT_TEST_PLAYED=4 fleet nothing "$inv" --fleet-dir "$tmp/fleet" \
    --benchkit "$tmp/bin/benchkit"
check "nothing fetched: exit status 2, the reason and the report" \
    same "$(cat "$tmp/nothing.status") $(cat "$tmp/nothing.err")" "2 kit fleet: no host's results \
were fetched (ansible-playbook exit status 4)
fleet: host-a: the report"
check "nothing fetched: no comparison" test ! -e "$tmp/benchkit.args"

end_of_checks
